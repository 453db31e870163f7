// Record ids, field cipher, content codec, digests, masks and the wrap.
#include "codec/Codec.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

using namespace quillo;

namespace {
// A 43-character key shared by every test in this file.
const char kKey[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFG";
}

TEST(RecordId, FromHex) {
  // Exactly 32 characters are required, so 31, 33 or null give an empty id.
  EXPECT_EQ(RecordIdFromHex(std::string(31, 'A').c_str()), "");
  EXPECT_EQ(RecordIdFromHex(std::string(33, 'A').c_str()), "");
  EXPECT_EQ(RecordIdFromHex(nullptr), "");
  // 32 hex characters are 16 bytes, which come out as 22 characters. Lower-case hex is expected to
  // throw instead.
  EXPECT_EQ(RecordIdFromHex("00112233445566778899AABBCCDDEEFF").size(), 22u);
  EXPECT_THROW(RecordIdFromHex("00112233445566778899aabbccddeeff"), std::invalid_argument);
}

TEST(FieldCipher, LengthRanges) {
  EXPECT_EQ(CryptFieldUtf8("", kKey, true), "");
  EXPECT_EQ(CryptFieldUtf8("", kKey, false), "");
  const std::string t999(999, 'q');
  // Each byte becomes two hex characters, so 999 bytes give 1998.
  EXPECT_EQ(CryptFieldUtf8(t999.c_str(), kKey, true).size(), 1998u);
  const std::string t1000(1000, 'q');
  // From 1000 bytes up a field is stored as it stands, not enciphered.
  EXPECT_EQ(CryptFieldUtf8(t1000.c_str(), kKey, true), t1000);
  const std::string h2048(2048, 'A');
  // 2048 characters lie beyond the decrypt range and come back unchanged.
  EXPECT_EQ(CryptFieldUtf8(h2048.c_str(), kKey, false), h2048);
  EXPECT_EQ(CryptFieldUtf8(nullptr, kKey, false), "");
}

TEST(FieldCipher, RoundTripAndPositionIndependence) {
  std::string text;
  // Every length from 1 to 40, then steps of 97 up to 999. Bytes run 1..255 and are never zero,
  // because a decoded zero would end the text.
  for (int n = 1; n <= 999; n += (n < 40 ? 1 : 97)) {
    text.assign(size_t(n), 'a');
    for (int i = 0; i < n; ++i) text[size_t(i)] = char(1 + (i * 53) % 255);
    const Utf8String cipher = CryptFieldUtf8(text.c_str(), kKey, true);
    EXPECT_EQ(CryptFieldUtf8(cipher.c_str(), kKey, false), text) << n;
  }
  const Utf8String abc = CryptFieldUtf8("abc", kKey, true);
  // Each byte is enciphered alone, independent of its position: the cipher of "b" sits at offset
  // 2, the second byte's pair of hex characters in "abc".
  EXPECT_EQ(abc.find(CryptFieldUtf8("b", kKey, true)), 2u);
  EXPECT_NE(CryptFieldUtf8("A", kKey, true), CryptFieldUtf8("a", kKey, true));
  EXPECT_NE(CryptFieldUtf8("abc", "another key", true), abc);
}

TEST(FieldCipher, DecryptOfNonCipherTextGivesItBack) {
  // Plain texts of 1000 to 2047 bytes are stored as they are, and a peer may
  // send anything: decrypting them must give them back, never throw.
  const std::string long1000(1000, 'x');
  const std::string long2047(2047, 'Y');
  const std::string longHex(1500, 'A');
  const char* cases[] = {"0a", "ABC", "GG", "hello", "A B ", "\xC3\xA4\xC3\xB6",
                         long1000.c_str(), long2047.c_str()};
  for (const char* text : cases) {
    Utf8String plain;
    EXPECT_NO_THROW(plain = CryptFieldUtf8(text, kKey, false));
    EXPECT_EQ(plain, text);
  }
  // 1000 bytes of A: even-length hex, decoded as cipher text.
  EXPECT_EQ(CryptFieldUtf8(longHex.c_str(), kKey, false).size(), 750u);
}

TEST(FieldCipher, DecodedNulEndsTheText) {
  const uint8_t k = FieldKeyByte(kKey);
  // The middle byte XORs back to zero, so decoding stops after "a".
  const uint8_t bytes[] = {uint8_t('a' ^ k), k, uint8_t('b' ^ k)};
  EXPECT_EQ(CryptFieldUtf8(HexEncode(bytes, 3).c_str(), kKey, false), "a");
}

TEST(ContentCodec, EmptyKeyAndEmptyText) {
  for (bool encrypt : {true, false})
    for (bool compress : {true, false}) {
      // An empty or null key passes the text through in both directions. An empty or null text
      // gives empty whatever the key.
      EXPECT_EQ(CryptContentUtf8("plain", "", encrypt, compress), "plain");
      EXPECT_EQ(CryptContentUtf8("plain", nullptr, encrypt, compress), "plain");
      EXPECT_EQ(CryptContentUtf8("", kKey, encrypt, compress), "");
      EXPECT_EQ(CryptContentUtf8(nullptr, kKey, encrypt, compress), "");
    }
}

TEST(ContentCodec, RoundTripsAndFailures) {
  const std::string big(300000, 'n');
  for (const char* text : {"abc", "x", "\xE7\xAC\x94\xE8\xAE\xB0", big.c_str()}) {
    for (bool compress : {true, false}) {
      const Utf8String form = CryptContentUtf8(text, kKey, true, compress);
      ASSERT_FALSE(form.empty());
      EXPECT_EQ(CryptContentUtf8(form.c_str(), kKey, false, compress), text);
    }
  }
  EXPECT_EQ(CryptContentUtf8("abc", kKey, true, false).size(), 27u);
  const Utf8String plainForm = CryptContentUtf8("abc", kKey, true, false);
  // The compress flag must match on both sides: a plain form opened as compressed fails and gives
  // empty.
  EXPECT_EQ(CryptContentUtf8(plainForm.c_str(), kKey, false, true), "");
  EXPECT_EQ(CryptContentUtf8("!", kKey, false, false), "");
  EXPECT_EQ(CryptContentUtf8("AAAAA", kKey, false, false), "");  // 3 bytes: no envelope
  const Utf8String packed = CryptContentUtf8(big.c_str(), kKey, true, true);
  // 300000 repeated bytes pack below 3000 characters.
  EXPECT_LT(packed.size(), big.size() / 100);
  // Unlike a bare envelope, a wrong key fails here and gives empty instead of other bytes.
  EXPECT_EQ(CryptContentUtf8(packed.c_str(), "wrong key", false, true), "");
}

TEST(RecordDigest, Order) {
  // Even an all-empty record yields a 22-character digest.
  const Utf8String empty = RecordMd5Utf8("", "", "");
  EXPECT_EQ(empty.size(), 22u);
  // The three arguments are not interchangeable: swapping them changes the digest.
  EXPECT_NE(RecordMd5Utf8("a", "b", ""), RecordMd5Utf8("b", "a", ""));
  EXPECT_NE(RecordMd5Utf8("a", "", ""), RecordMd5Utf8("", "", "a"));
}

TEST(PasswordMask, MakeAndCheck) {
  EXPECT_EQ(MakePasswordMaskUtf8(""), "");
  EXPECT_EQ(MakePasswordMaskUtf8(nullptr), "");
  const Utf8String a = MakePasswordMaskUtf8("secret");
  const Utf8String b = MakePasswordMaskUtf8("secret");
  ASSERT_EQ(a.size(), 22u);
  // Each mask is salted anew, so two masks of one password differ, yet both check.
  EXPECT_NE(a, b);
  EXPECT_EQ(CheckPasswordMaskUtf8("secret", a.c_str()), 1);
  EXPECT_EQ(CheckPasswordMaskUtf8("secret", b.c_str()), 1);
  EXPECT_EQ(CheckPasswordMaskUtf8("Secret", a.c_str()), 0);

  // An empty or null mask accepts any password.
  EXPECT_EQ(CheckPasswordMaskUtf8("", ""), 1);
  EXPECT_EQ(CheckPasswordMaskUtf8("any", nullptr), 1);
  EXPECT_EQ(CheckPasswordMaskUtf8("", a.c_str()), 0);
  EXPECT_EQ(CheckPasswordMaskUtf8(nullptr, a.c_str()), 0);
  // A mask one character short or long rejects even the right password.
  EXPECT_EQ(CheckPasswordMaskUtf8("secret", a.substr(0, 21).c_str()), 0);
  EXPECT_EQ(CheckPasswordMaskUtf8("secret", (a + "A").c_str()), 0);
}

TEST(SessionKey, NewAndUnwrap) {
  const Utf8String stored = NewSessionKeyUtf8();
  ASSERT_EQ(stored.size(), 43u);
  // Each call draws a new key.
  EXPECT_NE(stored, NewSessionKeyUtf8());
  const Utf8String key = UnwrapSessionKeyUtf8(stored.c_str());
  ASSERT_EQ(key.size(), 43u);
  // Unwrapping yields a 43-character key different from the stored form.
  EXPECT_NE(key, stored);
  // The stored form must be exactly 43 characters, so 42 or 44 give no key.
  EXPECT_EQ(UnwrapSessionKeyUtf8(stored.substr(0, 42).c_str()), "");
  EXPECT_EQ(UnwrapSessionKeyUtf8((stored + "A").c_str()), "");
  EXPECT_EQ(UnwrapSessionKeyUtf8(nullptr), "");
  // 43 characters with a foreign one inside decode short: no key.
  Utf8String broken = stored;
  broken[20] = '=';
  EXPECT_EQ(UnwrapSessionKeyUtf8(broken.c_str()), "");
  EXPECT_EQ(WrapPassword().size(), 44u);
}
