// One-pass conversions between UTF-8 and UTF-16 for well-formed text.
#include "TextConvert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillo::text_convert {

namespace {

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes of the sequence that a leading byte starts; 0 for a byte that
// starts none.
int SequenceLength(unsigned char c) {
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  if (c < 0xF5) return 4;
  return 0;
}

bool HighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool LowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::ptrdiff_t DecodeUtf8Units(const unsigned char* p, std::size_t size, char16_t* d) {
  const unsigned char* const end = p + size;
  char16_t* const start = d;
  while (p < end) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const int mask = _mm_movemask_epi8(v);
      // Sixteen units fit: at least sixteen bytes are left, each one unit
      // at most. Written behind the load, and at most 16 bytes beyond the
      // byte read next, which the caller's gap keeps clear of the bytes.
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
      return -1;
    } else if (c < 0xE0) {
      if (end - p < 2 || !Continuation(p[1])) return -1;
      const unsigned u = ((c & 0x1F) << 6) | (p[1] & 0x3Fu);
      p += 2;
      *d++ = static_cast<char16_t>(u);
    } else if (c < 0xF0) {
      if (end - p < 3 || !Continuation(p[1]) || !Continuation(p[2])) return -1;
      const unsigned u = ((c & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF)) return -1;
      p += 3;
      *d++ = static_cast<char16_t>(u);
    } else if (c < 0xF5) {
      if (end - p < 4 || !Continuation(p[1]) || !Continuation(p[2]) || !Continuation(p[3]))
        return -1;
      const unsigned u =
          ((c & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      if (u < 0x10000 || u > 0x10FFFF) return -1;
      p += 4;
      *d++ = static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
      *d++ = static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
    } else {
      return -1;
    }
  }
  return d - start;
}

bool DecodeUtf8(const char* bytes, std::size_t size, QString* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  // The library drops a leading byte-order mark.
  if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return false;
  // At most one unit a byte.
  QString result(static_cast<qsizetype>(size), Qt::Uninitialized);
  const std::ptrdiff_t units = DecodeUtf8Units(p, size, reinterpret_cast<char16_t*>(result.data()));
  if (units < 0) return false;
  result.truncate(units);
  *out = std::move(result);
  return true;
}

bool EncodeUtf8(const QString& text, QByteArray* out) {
  const auto* s = reinterpret_cast<const char16_t*>(text.utf16());
  const std::size_t n = static_cast<std::size_t>(text.size());
  // First the length: up to the first U+0000, refusing a lone surrogate.
  std::size_t i = 0;
  std::size_t bytes = 0;
  while (i < n) {
#if defined(__SSE2__)
    // Eight units at a time, three bytes each less one below U+0800 and
    // one more below U+0080, summed lane by lane (at most 2 a block, so a
    // lane holds the sum of 16,000 blocks); a block with a surrogate or a
    // U+0000 goes unit by unit.
    const __m128i zero = _mm_setzero_si128();
    const __m128i above7f = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i above7ff = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    const __m128i ones = _mm_set1_epi16(1);
    while (n - i >= 8) {
      __m128i less = zero;  // minus the bytes below three a unit
      std::size_t blocks = 0;
      for (; blocks < 16000 && n - i >= 8; ++blocks) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i top = _mm_and_si128(v, above7ff);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(top, surrogate), _mm_cmpeq_epi16(v, zero))))
          break;
        less = _mm_add_epi16(less, _mm_cmpeq_epi16(top, zero));
        less = _mm_add_epi16(less, _mm_cmpeq_epi16(_mm_and_si128(v, above7f), zero));
        i += 8;
      }
      const __m128i sums = _mm_madd_epi16(less, ones);
      alignas(16) int32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
      bytes += blocks * 24 - std::size_t(-(std::int64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3]));
      if (blocks < 16000) break;
    }
#endif
    if (i >= n) break;
    const char16_t u = s[i];
    if (u == 0) break;
    if (u < 0x80) {
      bytes += 1;
      ++i;
    } else if (u < 0x800) {
      bytes += 2;
      ++i;
    } else if (HighSurrogate(u)) {
      if (i + 1 >= n || !LowSurrogate(s[i + 1])) return false;
      bytes += 4;
      i += 2;
    } else if (LowSurrogate(u)) {
      return false;
    } else {
      bytes += 3;
      ++i;
    }
  }
  const std::size_t units = i;
  QByteArray result(static_cast<qsizetype>(bytes), Qt::Uninitialized);
  auto* d = reinterpret_cast<unsigned char*>(result.data());
  for (i = 0; i < units;) {
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (units - i >= 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
      // Sixteen bytes fit: at least sixteen units are left, each one byte
      // at least; those behind the first unit beyond ASCII are written over.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(a, b));
      const int ascii = _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(a, high), zero),
                                                          _mm_cmpeq_epi16(_mm_and_si128(b, high), zero)));
      if (ascii != 0xFFFF) {
        const int k = __builtin_ctz(~unsigned(ascii));
        i += std::size_t(k);
        d += k;
        break;
      }
      i += 16;
      d += 16;
    }
#endif
    if (i >= units) break;
    const unsigned u = s[i];
    if (u < 0x80) {
      *d++ = static_cast<unsigned char>(u);
      ++i;
    } else if (u < 0x800) {
      *d++ = static_cast<unsigned char>(0xC0 | (u >> 6));
      *d++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
      ++i;
    } else if (HighSurrogate(static_cast<char16_t>(u))) {
      const unsigned c = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
      *d++ = static_cast<unsigned char>(0xF0 | (c >> 18));
      *d++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      *d++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      *d++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
      i += 2;
    } else {
      *d++ = static_cast<unsigned char>(0xE0 | (u >> 12));
      *d++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      *d++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
      ++i;
    }
  }
  *out = std::move(result);
  return true;
}

Utf16Collector::Utf16Collector(qsizetype reserveUnits) noexcept {
  // Exactly as many units: resize() would round the room up.
  try {
    m_text = QString(std::max<qsizetype>(reserveUnits, 16), Qt::Uninitialized);
  } catch (...) {
    m_failed = true;
  }
}

void Utf16Collector::Flush() noexcept {
  if (m_failed || m_staged == 0) return;
  // A sequence cut at the stage's end waits for the bytes behind it.
  std::size_t body = m_staged;
  std::size_t lead = body;
  for (int back = 0; lead > 0 && back < 4; ++back) {
    --lead;
    if (!Continuation(m_stage[lead])) {
      const int length = SequenceLength(m_stage[lead]);
      if (length > 1 && body - lead < std::size_t(length)) body = lead;
      break;
    }
  }
  // At most one unit a byte.
  const qsizetype need = m_used + static_cast<qsizetype>(body);
  if (need > m_text.size()) {
    try {
      const qsizetype grown = std::max(need, m_text.size() + m_text.size() / 2);
      m_text.reserve(grown);
      m_text.resize(grown);
    } catch (...) {
      m_failed = true;
      return;
    }
  }
  const std::ptrdiff_t units =
      DecodeUtf8Units(m_stage, body, reinterpret_cast<char16_t*>(m_text.data()) + m_used);
  if (units < 0) {
    m_failed = true;
    return;
  }
  m_used += units;
  const std::size_t rest = m_staged - body;
  std::memmove(m_stage, m_stage + body, rest);
  m_staged = rest;
}

void Utf16Collector::Append(const char* text, std::size_t size) noexcept {
  while (size > 0 && !m_failed) {
    const std::size_t n = std::min(size, kStage - m_staged);
    std::memcpy(m_stage + m_staged, text, n);
    m_staged += n;
    text += n;
    size -= n;
    if (m_staged == kStage) Flush();
  }
}

bool Utf16Collector::Finish(QString* out) noexcept {
  Flush();
  if (m_failed || m_staged > 0) return false;
  m_text.truncate(m_used);
  // Give back what the estimate or the growth left over when it is much
  // (a shrink in place); room that was never written costs no memory.
  try {
    if (m_text.capacity() - m_used > m_used / 2 + 4096) m_text.squeeze();
  } catch (...) {
  }
  *out = std::move(m_text);
  return true;
}

}  // namespace quillo::text_convert
