// Password envelope, RC4, random bytes and zstd compression.
#include "Codec.h"
#include "CodecInternal.h"
#include "codec/CodecSettings.h"

#include <mbedtls/aes.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/platform_util.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_findDecompressedSize
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace quillo {

namespace {

constexpr int32_t kSaltLength = 33;
constexpr int32_t kRc4KeyLength = 18;
// The asserts hold the fixed settings to their lengths. sizeof counts the terminating NUL, hence
// the + 1.
static_assert(sizeof(codec_settings::kEnvelopeSalt) == kSaltLength + 1,
              "envelope salt must be 33 characters");
static_assert(sizeof(codec_settings::kEnvelopeRc4Key) == kRc4KeyLength + 1,
              "envelope RC4 key must be 18 characters");
static_assert(sizeof(codec_settings::kDrbgPersonalisation) == 19 + 1,
              "personalisation text must be 19 characters");

// The salt piece that an envelope type selects.
void SaltPiece(uint32_t type, const char** piece, size_t* length) {
  // Envelope types 0 to 4 each take an 8-character piece of the salt from their own start, so type
  // 1 uses characters 9 to 16. Any other type uses the whole 33-character salt.
  static const int32_t kStarts[] = {0, 9, 17, 25, 21};
  if (type < sizeof(kStarts) / sizeof(kStarts[0])) {
    *piece = codec_settings::kEnvelopeSalt + kStarts[type];
    *length = 8;
  } else {
    *piece = codec_settings::kEnvelopeSalt;
    *length = kSaltLength;
  }
}

// Key and IV of an envelope under a (non-empty) password.
void EnvelopeKey(const char* password, int32_t type, uint8_t key[32],
                 uint8_t iv[16]) {
  const char* piece = nullptr;
  size_t pieceLength = 0;
  SaltPiece(static_cast<uint32_t>(type), &piece, &pieceLength);
  // The IV is the MD5 of the salt piece alone, so it depends only on the type and never on the
  // password.
  Md5(reinterpret_cast<const uint8_t*>(piece), int32_t(pieceLength), iv);

  const size_t passwordLength = std::strlen(password);
  std::string material;
  material.reserve(passwordLength + pieceLength);
  material.append(password, passwordLength);
  material.append(piece, pieceLength);
  uint8_t k[16];
  // The AES-256 key comes from k = MD5(password + piece). Its first half is k run through RC4
  // under the default key (Rc4 given no key). Its second half is k itself.
  Md5(reinterpret_cast<const uint8_t*>(material.data()), int32_t(material.size()), k);
  mbedtls_platform_zeroize(&material[0], material.size());

  std::memcpy(key, k, 16);
  Rc4(key, 16, nullptr, 0);
  std::memcpy(key + 16, k, 16);
  mbedtls_platform_zeroize(k, sizeof k);
}

// The length trailer is written and read byte by byte in little-endian order, so the stored form
// is the same on any host. For example, 20 is written as 14 00 00 00.
void WriteLittleEndian32(uint8_t* out, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  out[0] = uint8_t(v);
  out[1] = uint8_t(v >> 8);
  out[2] = uint8_t(v >> 16);
  out[3] = uint8_t(v >> 24);
}

int32_t ReadLittleEndian32(const uint8_t* in) {
  const uint32_t v = uint32_t(in[0]) | (uint32_t(in[1]) << 8) |
                     (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
  return static_cast<int32_t>(v);
}

}  // namespace

// Rounds up to whole AES blocks: 20 gives 32, 16 stays 16, and zero or a negative count gives 0.
int32_t PadTo16(int32_t n) {
  if (n <= 0) return 0;
  return n % 16 == 0 ? n : (n / 16 + 1) * 16;
}

// A length that is a multiple of 16 has no trailer, so every decrypted byte counts, zero padding
// included. Otherwise the last four bytes state the plain length, capped at the decrypted part.
// For 36 bytes with trailer 20 the result is 20; a trailer above 32 gives 32.
int32_t EnvelopePlainLength(const uint8_t* data, int32_t length) {
  if (length % 16 == 0) return length;
  if (!data || length <= 4) return 0;
  const int32_t trailer = ReadLittleEndian32(data + length - 4);
  const int32_t decrypted = length / 16 * 16;
  return trailer <= decrypted ? trailer : decrypted;
}

// RC4 in place. Running it twice under the same key restores the buffer. A null or empty key falls
// back to the fixed default key.
bool Rc4(uint8_t* buffer, int32_t length, const uint8_t* key,
         int32_t keyLength) {
  if (!buffer || length < 1) return false;
  if (keyLength <= 0 || !key) {
    key = reinterpret_cast<const uint8_t*>(codec_settings::kEnvelopeRc4Key);
    keyLength = kRc4KeyLength;
  }
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = uint8_t(j + s[i] + key[i % keyLength]);
    std::swap(s[i], s[j]);
  }
  uint8_t a = 0;
  uint8_t b = 0;
  for (int32_t n = 0; n < length; ++n) {
    a = uint8_t(a + 1);
    b = uint8_t(b + s[a]);
    std::swap(s[a], s[b]);
    buffer[n] ^= s[uint8_t(s[a] + s[b])];
  }
  mbedtls_platform_zeroize(s, sizeof s);
  return true;
}

// Seals or opens `in` into `out`, which may be the same buffer when opening. An empty password
// copies the bytes unchanged and reports them as the result.
bool PasswordEnvelope(const uint8_t* in, int32_t length, uint8_t* out,
                      int32_t* outLength, const char* password, bool encrypt,
                      int32_t type) {
  if (!in || !out || !outLength || length <= 0) return false;
  if (!password || !*password) {
    std::memcpy(out, in, size_t(length));
    *outLength = length;
    return true;
  }
  uint8_t key[32];
  uint8_t iv[16];
  EnvelopeKey(password, type, key, iv);
  *outLength = 0;

  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  bool ok = false;
  if (encrypt) {
    // The plain bytes are zero-padded to whole blocks and CBC-encrypted, so out needs
    // PadTo16(length) + 4 bytes. When padding was added, the true length follows as a 4-byte
    // trailer. For example, 20 bytes give 32 cipher bytes plus the trailer, 36 in all, while 16
    // bytes give 16 with no trailer.
    const int32_t padded = PadTo16(length);
    std::memcpy(out, in, size_t(length));
    std::memset(out + length, 0, size_t(padded - length));
    if (mbedtls_aes_setkey_enc(&aes, key, 256) == 0 &&
        mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, size_t(padded), iv,
                              out, out) == 0) {
      if (padded > length) {
        WriteLittleEndian32(out + padded, length);
        *outLength = padded + 4;
      } else {
        *outLength = padded;
      }
      ok = true;
    }
  } else {
    // Opening treats the whole length as blocks when it is a multiple of 16, and otherwise all but
    // the 4-byte trailer. A length that leaves no whole block fails, as 17 or 4 bytes do.
    const int32_t blocks = length % 16 == 0 ? length : length - 4;
    if (blocks > 0 && blocks % 16 == 0 &&
        mbedtls_aes_setkey_dec(&aes, key, 256) == 0 &&
        mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_DECRYPT, size_t(blocks), iv,
                              in, out) == 0) {
      // The plain length is read from `in` after decryption. Only `blocks` bytes are written, so
      // the trailer behind them is intact even when in and out are the same buffer. A negative
      // trailer gives a length that fails the check below.
      const int32_t plain = EnvelopePlainLength(in, length);
      if (plain > 0) {
        *outLength = plain;
        ok = true;
      }
    }
  }
  // The context is freed and the key wiped on every path, success or failure.
  mbedtls_aes_free(&aes);
  mbedtls_platform_zeroize(key, sizeof key);
  return ok;
}

// Each call seeds a fresh CTR-DRBG from the platform entropy source, with the personalisation text
// minus its terminator. An n of zero succeeds without touching the buffer; a negative n fails.
bool RandomBytes(uint8_t* buffer, int32_t n) {
  if (!buffer || n < 0) return false;
  if (n == 0) return true;
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context drbg;
  mbedtls_entropy_init(&entropy);
  mbedtls_ctr_drbg_init(&drbg);
  bool ok = mbedtls_ctr_drbg_seed(
                &drbg, mbedtls_entropy_func, &entropy,
                reinterpret_cast<const unsigned char*>(codec_settings::kDrbgPersonalisation),
                sizeof(codec_settings::kDrbgPersonalisation) - 1) == 0;
  if (ok) {
    // Draw into a scratch buffer so that a failure leaves the caller's alone.
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[size_t(n)]);
    ok = scratch != nullptr;
    for (int32_t done = 0; ok && done < n;) {
      // mbedtls_ctr_drbg_random refuses requests above MBEDTLS_CTR_DRBG_MAX_REQUEST, so a larger n
      // is drawn in chunks of at most that size.
      const int32_t chunk = std::min<int32_t>(n - done, MBEDTLS_CTR_DRBG_MAX_REQUEST);
      ok = mbedtls_ctr_drbg_random(&drbg, scratch.get() + done, size_t(chunk)) == 0;
      done += chunk;
    }
    if (ok) std::memcpy(buffer, scratch.get(), size_t(n));
    // The scratch copy is wiped whether or not the draw succeeded.
    if (scratch) mbedtls_platform_zeroize(scratch.get(), size_t(n));
  }
  mbedtls_ctr_drbg_free(&drbg);
  mbedtls_entropy_free(&entropy);
  return ok;
}

// ZSTD_compressBound is the most one compression call can need, so a single level-1 call always
// fits; the buffer is then shrunk to the frame's size. The result is empty on null input, a
// negative length, a failed allocation or a zstd error.
ByteArray ZstdCompress(const uint8_t* data, int32_t length) {
  ByteArray out;
  if (!data || length < 0) return out;
  try {
    out.resize(ZSTD_compressBound(size_t(length)));
  } catch (const std::bad_alloc&) {
    return ByteArray();
  }
  const size_t n = ZSTD_compress(out.data(), out.size(), data, size_t(length), 1);
  if (ZSTD_isError(n)) return ByteArray();
  out.resize(n);
  return out;
}

namespace codec_internal {

size_t ZstdStatedSize(const uint8_t* data, int32_t length) {
  if (!data || length <= 0) return 0;
  // ZSTD_findDecompressedSize adds up the sizes stated by every frame in the data. A frame with no
  // stated size, malformed data and a stated size of zero all give 0, which callers read as a
  // frame not taken.
  const unsigned long long stated = ZSTD_findDecompressedSize(data, size_t(length));
  if (stated == ZSTD_CONTENTSIZE_UNKNOWN || stated == ZSTD_CONTENTSIZE_ERROR) return 0;
  // Never allocate on the word of a header beyond the largest note we take.
  if (stated > static_cast<unsigned long long>(kZstdMaxContentSize)) return 0;
  return size_t(stated);
}

bool ZstdDecompressTo(const uint8_t* data, int32_t length, uint8_t* out, size_t size) {
  // One decompression context per thread: making one for every note costs
  // more than decompressing a short note. A one-shot decompression starts
  // each frame afresh, so what comes out is what a new context gives.
  struct FreeContext {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
  };
  // thread_local gives each thread its own context, freed at thread exit. If creation failed, the
  // context is null and the one-shot ZSTD_decompress is used instead.
  thread_local const std::unique_ptr<ZSTD_DCtx, FreeContext> context(ZSTD_createDCtx());
  const size_t n = context ? ZSTD_decompressDCtx(context.get(), out, size, data, size_t(length))
                           : ZSTD_decompress(out, size, data, size_t(length));
  // Success needs exactly `size` bytes, so a frame yielding fewer bytes than its header states is
  // rejected.
  return !ZSTD_isError(n) && n == size;
}

int32_t OpenContentInPlace(ByteArray& sealed, const char* key) {
  int32_t plainLength = 0;
  // Under an empty key the content codec keeps the text itself: nothing
  // to open here.
  if (!key || !*key || sealed.empty() || sealed.size() > size_t(INT32_MAX) ||
      !PasswordEnvelope(sealed.data(), int32_t(sealed.size()), sealed.data(), &plainLength, key,
                        false, 1))
    return 0;
  return plainLength;
}

template <typename Container>
bool ZstdDecompressInto(const uint8_t* data, int32_t length, Container& out) {
  out.clear();
  const size_t stated = ZstdStatedSize(data, length);
  if (stated == 0) return false;
  try {
    out.resize(stated);
  } catch (const std::bad_alloc&) {
    // On failure out is reset to an empty container, so no partly filled content remains.
    out = Container();
    return false;
  }
  // &out[0] is valid here because stated is at least 1.
  if (!ZstdDecompressTo(data, length, reinterpret_cast<uint8_t*>(&out[0]), out.size())) {
    out = Container();
    return false;
  }
  return true;
}

// These are explicit instantiations for the two containers callers use, since the template's body
// lives only in this source.
template bool ZstdDecompressInto<ByteArray>(const uint8_t*, int32_t, ByteArray&);
template bool ZstdDecompressInto<Utf8String>(const uint8_t*, int32_t, Utf8String&);

}  // namespace codec_internal

ByteArray ZstdDecompress(const uint8_t* data, int32_t length) {
  ByteArray out;
  codec_internal::ZstdDecompressInto(data, length, out);
  return out;
}

// Seals as envelope type 1 and encodes the result as Base64Url. sealed gets length + 20 bytes
// because padding adds at most 15 and the trailer 4, and the bound on length keeps that sum within
// int32_t. Under an empty password the envelope copies the bytes, so the result is their plain
// Base64Url.
Utf8String EncryptToBase64Url(const uint8_t* data, int32_t length,
                              const char* password) {
  if (!data || length <= 0 || length > INT32_MAX - 20) return Utf8String();
  ByteArray sealed;
  try {
    sealed.assign(size_t(length) + 20, 0);
  } catch (const std::bad_alloc&) {
    return Utf8String();
  }
  int32_t sealedLength = 0;
  if (!PasswordEnvelope(data, length, sealed.data(), &sealedLength, password,
                        true, 1))
    return Utf8String();
  return Base64UrlEncode(sealed.data(), sealedLength);
}

}  // namespace quillo
