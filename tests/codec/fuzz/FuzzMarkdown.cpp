// MarkdownToHtmlUtf8 renders any text without a crash, a leak or a hang.
#include "FuzzInput.h"
#include "codec/Markdown.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = quillo_fuzz::Text(data, size);
  const quillo::Utf8String html = quillo::MarkdownToHtmlUtf8(text.c_str());
  (void)html;
  return 0;
}
