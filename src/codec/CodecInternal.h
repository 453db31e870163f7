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

// The size a zstd frame states for its content, when ZstdDecompressInto
// would take the frame (stated, not 0, not above kZstdMaxContentSize);
// else 0.
size_t ZstdStatedSize(const uint8_t* data, int32_t length);
// Decompresses the frame into out[0..size), size being ZstdStatedSize;
// true when the frame gives exactly that many bytes.
bool ZstdDecompressTo(const uint8_t* data, int32_t length, uint8_t* out, size_t size);

// Base64UrlDecode of at most `length` units: the first unit outside the
// alphabet (the NUL, and every unit beyond ASCII) ends the text.
template <typename Unit>
ByteArray Base64UrlDecodeUnits(const Unit* text, size_t length);

// Opens a content envelope (type 1) in its own bytes: AES-CBC decrypts
// each block from a copy of it, and the trailer behind the blocks is read
// after them, untouched. Gives the plain length, or 0 on failure and for
// an empty key.
int32_t OpenContentInPlace(ByteArray& sealed, const char* key);

}  // namespace codec_internal
}  // namespace quillo
