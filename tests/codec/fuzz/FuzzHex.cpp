// HexDecode either decodes, and re-encodes to the same text, or raises its
// invalid-argument error; nothing else.
#include "codec/Codec.h"
#include "FuzzInput.h"

#include <cstring>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillo_fuzz;
  const std::string text = Text(data, size);
  quillo::ByteArray bytes;
  try {
    Require(quillo::HexDecode(text.c_str(), bytes));
    Require(quillo::HexEncode(bytes.data(), int32_t(bytes.size())) ==
            std::string(text.c_str()));
  } catch (const std::invalid_argument& e) {
    Require(bytes.empty());
    Require(std::strcmp(e.what(), "odd length") == 0 ||
            std::strcmp(e.what(), "not a hex digit") == 0);
  }
  return 0;
}
