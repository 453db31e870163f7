// Password envelope arithmetic, RC4, random bytes and zstd framing.
#include "codec/Codec.h"

#include <gtest/gtest.h>

#include <zstd.h>

#include <cstring>
#include <string>

using namespace quillo;

namespace {

// Sizes the output buffer as the plain length rounded up to 16 plus 4 trailer bytes, the most a
// sealed form can take, then trims it to the length the call reports. For example, 17 bytes get a
// 36-byte buffer, and 16 bytes get 20 bytes trimmed back to 16.
ByteArray Seal(const ByteArray& plain, const char* password, int32_t type) {
  ByteArray out(size_t(PadTo16(int32_t(plain.size()))) + 4);
  int32_t n = -1;
  EXPECT_TRUE(PasswordEnvelope(plain.data(), int32_t(plain.size()), out.data(), &n,
                               password, true, type));
  out.resize(size_t(n));
  return out;
}

// Opens an envelope; false when the opening fails.
bool Open(const ByteArray& sealed, const char* password, int32_t type, ByteArray* plain) {
  // Leaves 16 spare bytes beyond the sealed length. The opened bytes in these tests are never
  // longer than the sealed input: 20 sealed bytes open to at most 16.
  ByteArray out(sealed.size() + 16);
  int32_t n = -1;
  if (!PasswordEnvelope(sealed.data(), int32_t(sealed.size()), out.data(), &n,
                        password, false, type))
    return false;
  out.resize(size_t(n));
  *plain = out;
  return true;
}

// Deterministic bytes (i=0 gives 1, i=1 gives 8), so two calls with the same n compare equal,
// which every round trip below relies on.
ByteArray Pattern(size_t n) {
  ByteArray out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(i * 7 + 1);
  return out;
}

// Appends the trailer as four little-endian bytes of its two's-complement form, so -5 becomes FB
// FF FF FF and 100 becomes 64 00 00 00.
ByteArray WithTrailer(ByteArray bytes, int32_t trailer) {
  const uint32_t v = uint32_t(trailer);
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  return bytes;
}

}  // namespace

// Rounds up to the next multiple of 16, and zero stays zero rather than becoming a full block.
TEST(Envelope, PadTo16) {
  const int32_t cases[][2] = {{0, 0}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {32, 32}};
  for (const auto& c : cases) EXPECT_EQ(PadTo16(c[0]), c[1]) << c[0];
}

// A length that is not a multiple of 16 gains a 4-byte trailer after the padded blocks: 1→16+4=20,
// 17→32+4=36, 33→48+4=52. Exact multiples (16, 32) are stored as bare blocks.
TEST(Envelope, SealedLengthsAndTrailer) {
  struct Case {
    size_t plain;
    size_t sealed;
  } cases[] = {{1, 20}, {15, 20}, {16, 16}, {17, 36}, {32, 32}, {33, 52}};
  for (const auto& c : cases) {
    const ByteArray sealed = Seal(Pattern(c.plain), "pw", 1);
    ASSERT_EQ(sealed.size(), c.sealed) << c.plain;
    if (c.plain % 16 != 0) {
      // Every plain length here is below 256, so the whole length sits in the trailer's first byte
      // and the higher bytes checked are zero.
      EXPECT_EQ(sealed[sealed.size() - 4], uint8_t(c.plain));
      EXPECT_EQ(sealed[sealed.size() - 3], 0);
      EXPECT_EQ(sealed[sealed.size() - 1], 0);
    }
    ByteArray plain;
    ASSERT_TRUE(Open(sealed, "pw", 1, &plain));
    EXPECT_EQ(plain, Pattern(c.plain));
  }
}

TEST(Envelope, OpeningReadsTheTrailer) {
  // Type 0 is sealed from 16 bytes, so there is no trailer of its own; each case then appends a
  // forged 4-byte trailer to the same blocks.
  const ByteArray blocks = Seal(Pattern(16), "pw", 0);  // 16 bytes, no trailer
  struct Case {
    int32_t trailer;
    bool ok;
    size_t plain;
  } cases[] = {{1, true, 1}, {16, true, 16}, {100, true, 16}, {0, false, 0}, {-5, false, 0}};
  for (const auto& c : cases) {
    ByteArray plain;
    EXPECT_EQ(Open(WithTrailer(blocks, c.trailer), "pw", 0, &plain), c.ok) << c.trailer;
    if (c.ok) {
      EXPECT_EQ(plain.size(), c.plain) << c.trailer;
    }
  }
  // The trailer is read from the last 4 bytes and capped at the block bytes before it (20−4=16),
  // but a negative value comes back unchanged. With a multiple of 16 no trailer is read and the
  // length itself is returned, which is why a null pointer with 32 gives 32.
  EXPECT_EQ(EnvelopePlainLength(WithTrailer(blocks, 100).data(), 20), 16);
  EXPECT_EQ(EnvelopePlainLength(WithTrailer(blocks, -3).data(), 20), -3);
  EXPECT_EQ(EnvelopePlainLength(blocks.data(), 4), 0);
  EXPECT_EQ(EnvelopePlainLength(nullptr, 20), 0);
  EXPECT_EQ(EnvelopePlainLength(nullptr, 32), 32);
}

TEST(Envelope, RejectsBadArgumentsAndLengths) {
  ByteArray plain;
  // A valid sealed length is a multiple of 16, or 16k+4 with at least one block. So 4 (no blocks)
  // and 17, 19 and 21 are refused, while 16 and 32 open as bare blocks of the same length.
  for (size_t n : {4u, 17u, 19u, 21u}) EXPECT_FALSE(Open(Pattern(n), "pw", 1, &plain)) << n;
  for (size_t n : {16u, 32u}) {
    ASSERT_TRUE(Open(Pattern(n), "pw", 1, &plain)) << n;
    EXPECT_EQ(plain.size(), n);
  }
  uint8_t in[16] = {1};
  uint8_t out[40] = {};
  int32_t n = 7;
  EXPECT_FALSE(PasswordEnvelope(in, 0, out, &n, "pw", true, 0));
  EXPECT_FALSE(PasswordEnvelope(in, -1, out, &n, "pw", true, 0));
  EXPECT_FALSE(PasswordEnvelope(nullptr, 16, out, &n, "pw", true, 0));
  EXPECT_FALSE(PasswordEnvelope(in, 16, nullptr, &n, "pw", true, 0));
  EXPECT_FALSE(PasswordEnvelope(in, 16, out, nullptr, "pw", true, 0));
  // Each refused call (length zero or negative, null input, output or length pointer) leaves the
  // reported length untouched.
  EXPECT_EQ(n, 7);
}

// With a null or empty password the bytes are copied as they are: 5 stay 5, with no padding and no
// trailer, and nothing is written past them.
TEST(Envelope, EmptyPasswordIsTheIdentity) {
  const ByteArray data = Pattern(5);
  for (const char* password : {static_cast<const char*>(nullptr), ""}) {
    for (bool encrypt : {true, false}) {
      uint8_t out[32] = {};
      int32_t n = 0;
      ASSERT_TRUE(PasswordEnvelope(data.data(), 5, out, &n, password, encrypt, 1));
      EXPECT_EQ(n, 5);
      EXPECT_EQ(ByteArray(out, out + 5), data);
      EXPECT_EQ(out[5], 0);
    }
  }
}

TEST(Envelope, TypesPasswordsAndDeterminism) {
  const ByteArray plain = Pattern(16);
  // Sealing is deterministic, with no random salt, so equal inputs give equal bytes. The type
  // changes the result.
  EXPECT_EQ(Seal(plain, "pw", 1), Seal(plain, "pw", 1));
  EXPECT_NE(Seal(plain, "pw", 0), Seal(plain, "pw", 1));
  EXPECT_NE(Seal(plain, "pw", 1), Seal(plain, "pw2", 1));
  // Every other type uses the whole salt.
  EXPECT_EQ(Seal(plain, "pw", 5), Seal(plain, "pw", 100));
  EXPECT_EQ(Seal(plain, "pw", 5), Seal(plain, "pw", -1));
  // Type 4 seals differently from 5, while 5, 100 and -1 agree, so 4 is handled apart from them.
  EXPECT_NE(Seal(plain, "pw", 5), Seal(plain, "pw", 4));
  // A wrong password opens without an error and gives other bytes.
  ByteArray other;
  // Opening has no integrity check, so a wrong password cannot be detected here: only the length
  // survives.
  ASSERT_TRUE(Open(Seal(plain, "pw", 1), "wrong", 1, &other));
  EXPECT_EQ(other.size(), plain.size());
  EXPECT_NE(other, plain);
}

TEST(Envelope, Rc4) {
  // The classic "Key" / "Plaintext" vector.
  uint8_t text[] = {'P', 'l', 'a', 'i', 'n', 't', 'e', 'x', 't'};
  const uint8_t key[] = {'K', 'e', 'y'};
  // Rc4 works in place on the buffer. A null buffer or a zero length is refused.
  ASSERT_TRUE(Rc4(text, 9, key, 3));
  EXPECT_EQ(HexEncode(text, 9), "BBF316E8D940AF0AD3");
  EXPECT_FALSE(Rc4(nullptr, 9, key, 3));
  EXPECT_FALSE(Rc4(text, 0, key, 3));
  // Key length 0 uses the envelope key: applying it twice restores the bytes.
  uint8_t zeros[16] = {};
  // With the same key the RC4 keystream is XORed in both times, so the second pass cancels the
  // first.
  ASSERT_TRUE(Rc4(zeros, 16, nullptr, 0));
  EXPECT_NE(HexEncode(zeros, 16), std::string(32, '0'));
  ASSERT_TRUE(Rc4(zeros, 16, nullptr, 0));
  EXPECT_EQ(HexEncode(zeros, 16), std::string(32, '0'));
}

TEST(Envelope, RandomBytes) {
  uint8_t a[32] = {};
  uint8_t b[32] = {};
  // Two 32-byte draws must differ, and neither may be all zeros.
  ASSERT_TRUE(RandomBytes(a, 32));
  ASSERT_TRUE(RandomBytes(b, 32));
  EXPECT_NE(std::memcmp(a, b, 32), 0);
  EXPECT_NE(HexEncode(a, 32), std::string(64, '0'));
  // Larger than one generator request.
  ByteArray big(5000);
  ASSERT_TRUE(RandomBytes(big.data(), int32_t(big.size())));
  EXPECT_NE(big, ByteArray(5000));
  EXPECT_FALSE(RandomBytes(nullptr, 8));
}

// Sizes cover a single byte, a small input and one above 64 KiB. An empty result is how
// ZstdDecompress reports any failure.
TEST(Zstd, RoundTripAndFraming) {
  for (size_t n : {1u, 100u, 70000u}) {
    const ByteArray data = Pattern(n);
    const ByteArray frame = ZstdCompress(data.data(), int32_t(n));
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(ZstdDecompress(frame.data(), int32_t(frame.size())), data) << n;
    // Truncated, or followed by extra bytes: refused.
    EXPECT_TRUE(ZstdDecompress(frame.data(), int32_t(frame.size()) - 1).empty());
    ByteArray extra = frame;
    extra.push_back(0);
    EXPECT_TRUE(ZstdDecompress(extra.data(), int32_t(extra.size())).empty());
  }
  // Two frames that both state their sizes give both contents joined.
  const ByteArray a = Pattern(10);
  const ByteArray b = Pattern(20);
  ByteArray joined = ZstdCompress(a.data(), 10);
  const ByteArray second = ZstdCompress(b.data(), 20);
  joined.insert(joined.end(), second.begin(), second.end());
  ByteArray expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(ZstdDecompress(joined.data(), int32_t(joined.size())), expected);
  // Null input, a zero length and bytes that are not a frame all give empty.
  EXPECT_TRUE(ZstdDecompress(nullptr, 10).empty());
  EXPECT_TRUE(ZstdDecompress(a.data(), 0).empty());
  EXPECT_TRUE(ZstdDecompress(a.data(), 10).empty());
}

// Builds a frame through the zstd API with the content-size flag off. ZSTD_compressBound gives a
// buffer large enough for any output of 100 bytes.
TEST(Zstd, FrameWithoutContentSizeIsRefused) {
  const ByteArray data = Pattern(100);
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
  ByteArray frame(ZSTD_compressBound(100));
  const size_t n = ZSTD_compress2(cctx, frame.data(), frame.size(), data.data(), 100);
  ZSTD_freeCCtx(cctx);
  ASSERT_FALSE(ZSTD_isError(n));
  EXPECT_TRUE(ZstdDecompress(frame.data(), int32_t(n)).empty());
}

TEST(Zstd, RefusesHugeStatedSizes) {
  // A frame header that claims 1 GiB behind a few bytes of data must not be
  // allocated; 64 MiB of zeros is still accepted.
  const size_t limit = size_t(kZstdMaxContentSize);
  // The zeros compress to a small frame whose stated size is one past the limit, so the refusal
  // comes from the stated size, not from the frame's length.
  ByteArray zeros(limit + 1, 0);
  const ByteArray over = ZstdCompress(zeros.data(), int32_t(zeros.size()));
  ASSERT_FALSE(over.empty());
  EXPECT_TRUE(ZstdDecompress(over.data(), int32_t(over.size())).empty());
  // Exactly at the limit is accepted, so the bound is inclusive.
  const ByteArray at = ZstdCompress(zeros.data(), int32_t(limit));
  EXPECT_EQ(ZstdDecompress(at.data(), int32_t(at.size())).size(), limit);

  // Hand-made header: magic, descriptor with an 8-byte content size of 1 GiB,
  // window byte, then one empty raw last block.
  ByteArray forged = {0x28, 0xB5, 0x2F, 0xFD, 0xC0, 0x00, 0x00, 0x00, 0x00,
                      0x40, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
  EXPECT_TRUE(ZstdDecompress(forged.data(), int32_t(forged.size())).empty());
}

TEST(Envelope, EncryptToBase64UrlLengths) {
  const ByteArray data = Pattern(32);
  // Sealing 5 bytes gives 16+4=20 bytes, and 20 bytes in unpadded base64url take 27 characters. 16
  // bytes stay 16 (22 characters), and 32 stay 32 (43 characters).
  EXPECT_EQ(EncryptToBase64Url(data.data(), 5, "pw").size(), 27u);
  EXPECT_EQ(EncryptToBase64Url(data.data(), 16, "pw").size(), 22u);
  EXPECT_EQ(EncryptToBase64Url(data.data(), 32, "pw").size(), 43u);
  EXPECT_EQ(EncryptToBase64Url(data.data(), 5, ""), Base64UrlEncode(data.data(), 5));
  // A zero length is refused by the envelope, which shows here as an empty string.
  EXPECT_EQ(EncryptToBase64Url(data.data(), 0, "pw"), "");
}
