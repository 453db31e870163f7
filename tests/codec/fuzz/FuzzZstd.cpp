// ZstdDecompress of any bytes gives the content or nothing, never more than
// the size limit.
#include "codec/Codec.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillo_fuzz;
  const quillo::ByteArray content = quillo::ZstdDecompress(data, int32_t(size));
  Require(int64_t(content.size()) <= quillo::kZstdMaxContentSize);
  if (!content.empty()) {
    const quillo::ByteArray frame =
        quillo::ZstdCompress(content.data(), int32_t(content.size()));
    Require(quillo::ZstdDecompress(frame.data(), int32_t(frame.size())) == content);
  }
  return 0;
}
