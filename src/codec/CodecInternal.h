// Helpers shared by the codec's own sources; not part of its interface.
#pragma once

#include "Codec.h"

namespace quillo {
namespace codec_internal {

// ZstdDecompress into a byte container of the caller's type (so that the
// content codec can decompress straight into its result text). False, with
// `out` empty, for every case in which ZstdDecompress gives an empty result.
template <typename Container>
bool ZstdDecompressInto(const uint8_t* data, int32_t length, Container& out);

}  // namespace codec_internal
}  // namespace quillo
