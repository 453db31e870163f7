// Byte and text primitives: base64url, hex, MD5 and the UTF-8 helpers.
#include "Codec.h"
#include "CodecInternal.h"

#include <mbedtls/md5.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace quillo {

const char Base64UrlAlphabet[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Value of each byte as a base64url character, -1 outside the alphabet
// (the NUL included, so a scan stops at the end of the text).
struct Base64UrlTable {
  int8_t values[256];
  constexpr Base64UrlTable() : values() {
    for (int i = 0; i < 256; ++i) values[i] = -1;
    for (int i = 0; i < 64; ++i)
      values[static_cast<unsigned char>(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"[i])] = int8_t(i);
  }
  constexpr int8_t operator[](unsigned char c) const { return values[c]; }
};
constexpr Base64UrlTable kBase64UrlValues;

// Value of an upper-case hex digit, or -1.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Counted length of the sequence that a leading byte starts: 1 below 0x80,
// else 2 plus the run of 1-bits from bit 5 downward.
int SequenceLength(unsigned char c) {
  if (c < 0x80) return 1;
  int n = 2;
  for (int bit = 5; bit >= 0 && (c & (1u << bit)); --bit) ++n;
  return n;
}

}  // namespace

Utf8String Base64UrlEncode(const uint8_t* bytes, int32_t length) {
  Utf8String out;
  if (!bytes || length <= 0) return out;
  const size_t n = size_t(length);
  out.resize((n * 4 + 2) / 3);
  char* o = &out[0];
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) |
                       uint32_t(bytes[i + 2]);
    *o++ = Base64UrlAlphabet[(v >> 18) & 63];
    *o++ = Base64UrlAlphabet[(v >> 12) & 63];
    *o++ = Base64UrlAlphabet[(v >> 6) & 63];
    *o++ = Base64UrlAlphabet[v & 63];
  }
  const size_t rest = n - i;
  if (rest > 0) {
    uint32_t v = uint32_t(bytes[i]) << 16;
    if (rest == 2) v |= uint32_t(bytes[i + 1]) << 8;
    *o++ = Base64UrlAlphabet[(v >> 18) & 63];
    *o++ = Base64UrlAlphabet[(v >> 12) & 63];
    if (rest == 2) *o++ = Base64UrlAlphabet[(v >> 6) & 63];
  }
  return out;
}

namespace codec_internal {

template <typename Unit>
ByteArray Base64UrlDecodeUnits(const Unit* text, size_t length) {
  ByteArray out;
  if (!text) return out;
  // Value of a unit of the alphabet, or -1 (a NUL or a unit beyond ASCII
  // included).
  auto value = [text](size_t i) -> int32_t {
    const auto u = static_cast<std::make_unsigned_t<Unit>>(text[i]);
    return u < 0x80 ? kBase64UrlValues[static_cast<unsigned char>(u)] : -1;
  };
  // Length of the run of alphabet characters; the first other one ends it.
  size_t n = 0;
  while (n < length && value(n) >= 0) ++n;
  out.resize(n / 4 * 3 + (n % 4 >= 2 ? n % 4 - 1 : 0));
  uint8_t* o = out.data();
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint32_t v = (uint32_t(value(i)) << 18) | (uint32_t(value(i + 1)) << 12) |
                       (uint32_t(value(i + 2)) << 6) | uint32_t(value(i + 3));
    *o++ = uint8_t(v >> 16);
    *o++ = uint8_t(v >> 8);
    *o++ = uint8_t(v);
  }
  const size_t rest = n - i;
  if (rest >= 2) {
    uint32_t v = (uint32_t(value(i)) << 18) | (uint32_t(value(i + 1)) << 12);
    if (rest == 3) v |= uint32_t(value(i + 2)) << 6;
    *o++ = uint8_t(v >> 16);
    if (rest == 3) *o++ = uint8_t(v >> 8);
  }
  return out;
}

template ByteArray Base64UrlDecodeUnits<char>(const char*, size_t);
template ByteArray Base64UrlDecodeUnits<char16_t>(const char16_t*, size_t);

}  // namespace codec_internal

ByteArray Base64UrlDecode(const char* text) {
  // The NUL is outside the alphabet: the scan ends at the end of the text.
  return codec_internal::Base64UrlDecodeUnits(text, SIZE_MAX);
}

Utf8String HexEncode(const uint8_t* bytes, int32_t length) {
  Utf8String out;
  if (!bytes || length <= 0) return out;
  out.reserve(static_cast<size_t>(length) * 2);
  for (int32_t i = 0; i < length; ++i) {
    out += kHexDigits[bytes[i] >> 4];
    out += kHexDigits[bytes[i] & 15];
  }
  return out;
}

bool HexDecode(const char* text, ByteArray& out) {
  if (!text) return false;
  const size_t n = std::strlen(text);
  if (n % 2 != 0) throw std::invalid_argument("odd length");
  ByteArray bytes;
  bytes.reserve(n / 2);
  for (size_t i = 0; i < n; i += 2) {
    const int hi = HexValue(static_cast<unsigned char>(text[i]));
    if (hi < 0) throw std::invalid_argument("not a hex digit");
    const int lo = HexValue(static_cast<unsigned char>(text[i + 1]));
    if (lo < 0) throw std::invalid_argument("not a hex digit");
    bytes.push_back(uint8_t(hi * 16 + lo));
  }
  out.insert(out.end(), bytes.begin(), bytes.end());
  return true;
}

Utf8String HexToBase64Url(const char* hex) {
  if (!hex) return Utf8String();
  ByteArray bytes;
  HexDecode(hex, bytes);
  return Base64UrlEncode(bytes.data(), int32_t(bytes.size()));
}

void Md5(const uint8_t* bytes, int32_t length, uint8_t out[16]) {
  static const uint8_t kNothing = 0;
  mbedtls_md5_ret(bytes && length > 0 ? bytes : &kNothing,
                  length > 0 ? size_t(length) : 0, out);
}

Utf8String Md5Base64Url(const uint8_t* bytes, int32_t length) {
  uint8_t digest[16] = {};
  Md5(bytes, length, digest);
  return Base64UrlEncode(digest, 16);
}

Utf8String Utf8Prefix(const char* text, int32_t budget) {
  if (!text || budget <= 0) return Utf8String();
  const size_t n = std::strlen(text);
  size_t pos = 0;
  while (pos < n) {
    const size_t len = size_t(SequenceLength(static_cast<unsigned char>(text[pos])));
    if (pos + len > size_t(budget)) break;
    pos += len;
  }
  // A cut-short last sequence that fits the budget takes the whole text.
  return Utf8String(text, pos < n ? pos : n);
}

void TrimSpaces(Utf8String& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == Utf8String::npos) {
    text.clear();
    return;
  }
  const size_t last = text.find_last_not_of(' ');
  text = text.substr(first, last - first + 1);
}

void ReplaceAll(Utf8String& text, const Utf8String& pattern,
                const Utf8String& replacement) {
  if (pattern.empty()) return;
  const size_t patternLength = pattern.size();
  const size_t replacementLength = replacement.size();
  size_t pos = text.find(pattern);
  if (pos == Utf8String::npos) return;
  Utf8String out;
  out.reserve(text.size());
  size_t from = 0;
  while (pos != Utf8String::npos) {
    out.append(text, from, pos - from);
    out.append(replacement, 0, replacementLength);
    from = pos + patternLength;
    pos = text.find(pattern, from);
  }
  out.append(text, from, Utf8String::npos);
  text.swap(out);
}

void TrimAndClip(Utf8String& text, int32_t limit) {
  TrimSpaces(text);
  if (limit < 0) limit = 0;
  if (text.size() <= size_t(limit)) return;
  const size_t slash = text.rfind('/', size_t(limit));
  text.resize(slash != Utf8String::npos ? slash : size_t(limit));
}

Utf8String UrlHost(const char* text) {
  Utf8String host(text ? text : "");
  TrimAndClip(host, 255);
  if (host.empty()) return host;
  const size_t colon = host.find(':');
  if (colon != Utf8String::npos) {
    // Drop the ":" and the two bytes behind it, or what there is of them.
    host.erase(0, std::min(host.size(), colon + 3));
  }
  const size_t slash = host.find('/');
  if (slash != Utf8String::npos) host.resize(slash);
  return host;
}

}  // namespace quillo
