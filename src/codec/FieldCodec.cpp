// Record field codec: record ids, field cipher, content codec, record
// digest, password mask and the session-key wrap.
#include "Codec.h"
#include "CodecInternal.h"
#include "codec/CodecSettings.h"

#include <mbedtls/platform_util.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace quillo {

namespace {

constexpr size_t kFieldSaltLength = 10;
static_assert(sizeof(codec_settings::kFieldSalt) == kFieldSaltLength + 1,
              "field salt must be 10 characters");
static_assert(sizeof(codec_settings::kWrapPasswordHead) == 16 + 1 &&
                  sizeof(codec_settings::kWrapPasswordTail) == 28 + 1,
              "wrap password pieces must be 16 and 28 characters");

// Encryption covers texts of 1 to 999 bytes, giving 2 to 1998 hex digits. Decryption accepts
// even-length upper-case hex of up to 2047 digits. So a plain text of 1000 to 2047 such digits is
// kept as it stands on encryption but read back as a cipher.
constexpr size_t kFieldEncryptMax = 999;
constexpr size_t kFieldDecryptMax = 2047;

// Odd lengths and lower-case digits are rejected.
bool IsUpperHex(const char* text, size_t length) {
  if (length % 2 != 0) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The bytes before the first NUL (all of them when none is NUL).
Utf8String UpToNul(const uint8_t* bytes, size_t length) {
  const void* nul = std::memchr(bytes, 0, length);
  const size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - bytes) : length;
  return Utf8String(reinterpret_cast<const char*>(bytes), n);
}

}  // namespace

// The field cipher's single key byte is byte 6 of MD5(key + field salt); a null key counts as
// empty.
uint8_t FieldKeyByte(const char* key) {
  std::string material(key ? key : "");
  material.append(codec_settings::kFieldSalt, kFieldSaltLength);
  uint8_t digest[16];
  Md5(reinterpret_cast<const uint8_t*>(material.data()), int32_t(material.size()),
      digest);
  mbedtls_platform_zeroize(&material[0], material.size());
  return digest[6];
}

Utf8String RecordIdFromHex(const char* hex) {
  if (!hex || std::strlen(hex) != 32) return Utf8String();
  return HexToBase64Url(hex);
}

// This overload derives the key byte on every call, whereas FieldCipher derives it once.
Utf8String CryptFieldUtf8(const char* text, const char* key, bool encrypt) {
  return CryptFieldUtf8(text, FieldKeyByte(key), encrypt);
}

Utf8String CryptFieldUtf8(const char* text, uint8_t k, bool encrypt) {
  if (!text) return Utf8String();
  const size_t n = std::strlen(text);
  if (encrypt) {
    // Empty and over-long texts are returned unchanged.
    if (n < 1 || n > kFieldEncryptMax) return Utf8String(text, n);
    uint8_t work[kFieldEncryptMax];
    // Each byte is XORed with k and written as two hex digits, so "abc" becomes 6 digits.
    for (size_t i = 0; i < n; ++i) work[i] = uint8_t(uint8_t(text[i]) ^ k);
    return HexEncode(work, int32_t(n));
  }
  // A value that is not the cipher form (a long plain text stored as is, or
  // bad data from a peer) is taken for the plain value.
  if (n < 1 || n > kFieldDecryptMax || !IsUpperHex(text, n)) return Utf8String(text, n);
  ByteArray bytes;
  bytes.reserve(n / 2);
  HexDecode(text, bytes);
  for (uint8_t& b : bytes) b ^= k;
  // A cipher byte equal to k decrypts to NUL and ends the value. Encryption of a NUL-free text
  // never writes such a byte.
  return UpToNul(bytes.data(), bytes.size());
}

bool FieldCipherKeepsUtf8(const char* text) {
  if (!text) return true;
  const size_t n = std::strlen(text);
  // False only for 1000 to 2047 upper-case hex digits of even count.
  return n <= kFieldEncryptMax || n > kFieldDecryptMax || !IsUpperHex(text, n);
}

bool FieldCipherHidesUtf8(const char* text) {
  if (!text) return false;
  const size_t n = std::strlen(text);
  return n >= 1 && n <= kFieldEncryptMax;
}

Utf8String CryptContentUtf8(const char* text, const char* key, bool encrypt,
                            bool compress) {
  // An empty key returns the text as is, and a null text as an empty one; an empty text gives an
  // empty result.
  if (!key || !*key) return Utf8String(text ? text : "");
  if (!text || !*text) return Utf8String();
  if (encrypt) {
    // The stored form carries the text's NUL byte.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    // The stored bytes include the NUL. For example, "hi" gives 3 bytes, sealed as 16 plus a
    // 4-byte trailer, 20 bytes in all, before Base64Url.
    const int32_t length = int32_t(std::strlen(text) + 1);
    if (!compress) return EncryptToBase64Url(bytes, length, key);
    const ByteArray packed = ZstdCompress(bytes, length);
    if (packed.empty()) return Utf8String();
    return EncryptToBase64Url(packed.data(), int32_t(packed.size()), key);
  }
  const ByteArray sealed = Base64UrlDecode(text);
  if (sealed.empty()) return Utf8String();
  ByteArray plain;
  try {
    // Decryption writes at most sealed.size() bytes, so this buffer always has room.
    plain.resize(sealed.size() + 20);
  } catch (const std::bad_alloc&) {
    return Utf8String();
  }
  int32_t plainLength = 0;
  if (!PasswordEnvelope(sealed.data(), int32_t(sealed.size()), plain.data(),
                        &plainLength, key, false, 1))
    return Utf8String();
  // Cutting at the first NUL drops the stored NUL and any zero padding.
  if (!compress) return UpToNul(plain.data(), size_t(plainLength));
  Utf8String unpacked;
  if (!codec_internal::ZstdDecompressInto(plain.data(), plainLength, unpacked)) return Utf8String();
  unpacked.resize(std::strlen(unpacked.c_str()));  // up to the first NUL
  return unpacked;
}

Utf8String RecordMd5Utf8(const char* a, const char* b, const char* c) {
  // Each text, null taken as empty, gets a tag character appended and is hashed to an MD5
  // Base64Url. The three hashes are joined and hashed again, so swapping a and b changes the
  // digest.
  auto part = [](const char* text, char tag) {
    std::string s(text ? text : "");
    s += tag;
    return Md5Base64Url(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
  };
  const std::string joined = part(a, '0') + part(b, '2') + part(c, '3');
  return Md5Base64Url(reinterpret_cast<const uint8_t*>(joined.data()),
                      int32_t(joined.size()));
}

Utf8String MakePasswordMaskUtf8(const char* password) {
  if (!password || !*password) return Utf8String();
  uint8_t block[16] = {};
  if (!RandomBytes(block, 8)) return Utf8String();
  // Eight random bytes, repeated in the second half, fill one AES block. Sealing 16 bytes under
  // type 0 adds no trailer, so the mask is the 16 cipher bytes as 22 Base64Url characters.
  std::memcpy(block + 8, block, 8);
  uint8_t sealed[20] = {};
  int32_t sealedLength = 0;
  const bool ok = PasswordEnvelope(block, 16, sealed, &sealedLength, password, true, 0);
  mbedtls_platform_zeroize(block, sizeof block);
  if (!ok || sealedLength != 16) return Utf8String();
  return Base64UrlEncode(sealed, 16);
}

int32_t CheckPasswordMaskUtf8(const char* password, const char* mask) {
  if (!mask || !*mask) return 1;
  if (!password || !*password || std::strlen(mask) != 22) return 0;
  uint8_t block[16] = {};
  const ByteArray decoded = Base64UrlDecode(mask);
  // A decoded mask shorter than 16 bytes leaves the rest of the block zero.
  std::memcpy(block, decoded.data(), std::min<size_t>(decoded.size(), 16));
  uint8_t opened[16] = {};
  int32_t openedLength = 0;
  if (!PasswordEnvelope(block, 16, opened, &openedLength, password, false, 0))
    return 0;
  // The password matches when both halves agree after decryption; a wrong password yields
  // unrelated halves.
  return std::memcmp(opened, opened + 8, 8) == 0 ? 1 : 0;
}

Utf8String WrapPassword() {
  // The wrap password is the two fixed pieces joined, 44 characters.
  Utf8String password(codec_settings::kWrapPasswordHead);
  password += codec_settings::kWrapPasswordTail;
  return password;
}

Utf8String WrapRandomKey() {
  uint8_t key[32] = {};
  // The 32 random bytes are two whole blocks, so sealing adds no trailer and the 32 cipher bytes
  // encode to 43 Base64Url characters.
  if (!RandomBytes(key, 32)) return Utf8String();
  uint8_t sealed[36] = {};
  int32_t sealedLength = 0;
  const bool ok = PasswordEnvelope(key, 32, sealed, &sealedLength,
                                   WrapPassword().c_str(), true, 0);
  mbedtls_platform_zeroize(key, sizeof key);
  if (!ok || sealedLength != 32) return Utf8String();
  return Base64UrlEncode(sealed, 32);
}

Utf8String NewSessionKeyUtf8() { return WrapRandomKey(); }

Utf8String UnwrapSessionKeyUtf8(const char* stored) {
  // The 43 characters decode to the 32 sealed bytes, and the opened key is re-encoded as 43
  // Base64Url characters.
  if (!stored || std::strlen(stored) != 43) return Utf8String();
  const ByteArray sealed = Base64UrlDecode(stored);
  if (sealed.empty()) return Utf8String();
  uint8_t opened[64] = {};
  int32_t openedLength = 0;
  if (!PasswordEnvelope(sealed.data(), int32_t(sealed.size()), opened,
                        &openedLength, WrapPassword().c_str(), false, 0) ||
      openedLength != 32)
    return Utf8String();
  Utf8String key = Base64UrlEncode(opened, 32);
  mbedtls_platform_zeroize(opened, sizeof opened);
  return key;
}

}  // namespace quillo
