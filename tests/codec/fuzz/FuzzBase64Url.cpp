// Base64UrlDecode of any text never fails, and re-encoding what it decoded
// gives back a prefix of the text.
#include "codec/Codec.h"
#include "FuzzInput.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillo_fuzz;
  const std::string text = Text(data, size);
  const quillo::ByteArray bytes = quillo::Base64UrlDecode(text.c_str());
  const size_t length = std::strlen(text.c_str());
  Require(bytes.size() <= length * 3 / 4);
  const quillo::Utf8String again =
      quillo::Base64UrlEncode(bytes.data(), int32_t(bytes.size()));
  Require(again.size() <= length);
  // Only the last character may differ (its unused low bits are dropped).
  if (!again.empty())
    Require(text.compare(0, again.size() - 1, again, 0, again.size() - 1) == 0);
  return 0;
}
