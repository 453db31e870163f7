// MarkdownToHtmlUtf8 renders any text without a crash, a leak or a hang;
// the UTF-16 adapter, which collects the HTML by a road of its own, gives
// what the engine's HTML decodes to.
#include "FuzzInput.h"
#include "codec/CodecAdapters.h"
#include "codec/Markdown.h"
#include "platform/core/Utf8Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = quillo_fuzz::Text(data, size);
  const quillo::Utf8String html = quillo::MarkdownToHtmlUtf8(text.c_str());
  (void)html;
  const QString markdown = QString::fromUtf8(text.c_str());
  quillo_fuzz::Require(quillo::MarkdownToHtml(markdown) ==
          quillo::TextFromUtf8(quillo::MarkdownToHtmlUtf8(markdown.toUtf8().constData()).c_str()));
  return 0;
}
