// The field-cipher decrypt of any text gives a text and never throws; a
// value it really decoded encrypts back to a prefix of the input.
#include "codec/Codec.h"
#include "FuzzInput.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillo_fuzz;
  static const char kKey[] = "fuzz-session-key-0123456789abcdefghijklmnop";
  const std::string text = Text(data, size);
  const quillo::Utf8String plain = quillo::CryptFieldUtf8(text.c_str(), kKey, false);
  const std::string input(text.c_str());
  // Decoded values short enough to encrypt again.
  if (plain != input && !plain.empty() && plain.size() <= 999) {
    const quillo::Utf8String cipher = quillo::CryptFieldUtf8(plain.c_str(), kKey, true);
    Require(input.compare(0, cipher.size(), cipher) == 0);
  }
  return 0;
}
