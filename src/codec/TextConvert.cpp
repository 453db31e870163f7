// One-pass UTF-8 to UTF-16 conversion for well-formed text.
#include "TextConvert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillo::text_convert {

bool DecodeUtf8(const char* bytes, std::size_t size, QString* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  const auto* const end = p + size;
  // The library drops a leading byte-order mark.
  if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return false;
  // At most one unit a byte.
  QString result(static_cast<qsizetype>(size), Qt::Uninitialized);
  auto* d = reinterpret_cast<char16_t*>(result.data());
  auto* const start = d;
  auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  while (p < end) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const int mask = _mm_movemask_epi8(v);
      // Sixteen units fit: at least sixteen bytes are left, each one unit
      // at most.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(v, zero));
      if (mask != 0) {
        const int ascii = __builtin_ctz(static_cast<unsigned>(mask));
        p += ascii;
        d += ascii;
        break;
      }
      p += 16;
      d += 16;
    }
#endif
    if (p >= end) break;
    const unsigned c = *p;
    if (c < 0x80) {
      *d++ = static_cast<char16_t>(c);
      ++p;
    } else if (c < 0xC2) {
      return false;
    } else if (c < 0xE0) {
      if (end - p < 2 || !continuation(p[1])) return false;
      *d++ = static_cast<char16_t>(((c & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
    } else if (c < 0xF0) {
      if (end - p < 3 || !continuation(p[1]) || !continuation(p[2])) return false;
      const unsigned u = ((c & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF)) return false;
      *d++ = static_cast<char16_t>(u);
      p += 3;
    } else if (c < 0xF5) {
      if (end - p < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return false;
      const unsigned u =
          ((c & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      if (u < 0x10000 || u > 0x10FFFF) return false;
      *d++ = static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
      *d++ = static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
      p += 4;
    } else {
      return false;
    }
  }
  result.truncate(d - start);
  *out = std::move(result);
  return true;
}

}  // namespace quillo::text_convert
