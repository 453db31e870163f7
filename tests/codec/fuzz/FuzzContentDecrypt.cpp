// The content-codec decrypt of any text (first byte: the compress flag)
// gives a text or the empty text, without a crash or a leak.
#include "codec/Codec.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillo_fuzz;
  static const char kKey[] = "fuzz-session-key-0123456789abcdefghijklmnop";
  if (size == 0) return 0;
  const bool compress = (data[0] & 1) != 0;
  const std::string text = Text(data + 1, size - 1);
  const quillo::Utf8String plain =
      quillo::CryptContentUtf8(text.c_str(), kKey, false, compress);
  Require(plain.find('\0') == quillo::Utf8String::npos);
  return 0;
}
