// Base64url, hex, MD5 and the UTF-8 text helpers.
#include "codec/Codec.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace quillo;

namespace {

// Each int is narrowed to uint8_t, so tables can list byte values without casts.
ByteArray Bytes(std::initializer_list<int> values) {
  ByteArray out;
  for (int v : values) out.push_back(uint8_t(v));
  return out;
}

Utf8String Encode(const ByteArray& bytes) {
  // Narrows the size to int32_t, the length type Base64UrlEncode takes.
  return Base64UrlEncode(bytes.data(), int32_t(bytes.size()));
}

}  // namespace

// The output uses the URL alphabet with no padding: 1, 2, 3 and 4 bytes give 2, 3, 4 and 6
// characters. For 0xFF, the bits 111111 and 11 (filled out with 0000) give indexes 63 and 48,
// which encode as "_w".
TEST(Base64Url, EncodeBoundaries) {
  struct Case {
    ByteArray bytes;
    const char* text;
  } cases[] = {
      {{}, ""},
      {Bytes({0x00}), "AA"},
      {Bytes({0xFF}), "_w"},
      {Bytes({0xFB, 0xFF}), "-_8"},
      {Bytes({0x00, 0x00, 0x00}), "AAAA"},
      {Bytes({'M', 'a', 'n'}), "TWFu"},
      {Bytes({'M', 'a', 'n', 'M'}), "TWFuTQ"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.bytes), c.text);
  // A null pointer with a positive length gives an empty string and does not read.
  EXPECT_EQ(Base64UrlEncode(nullptr, 5), "");
  for (int n : {16, 32}) {
    const Utf8String text = Encode(ByteArray(size_t(n), 0xAB));
    // Unpadded length is ceil(n*4/3): 16 bytes give 22 characters and 32 bytes give 43.
    EXPECT_EQ(text.size(), n == 16 ? 22u : 43u);
    EXPECT_EQ(text.find('='), Utf8String::npos);
  }
}

// Decoding ends at the first character outside the URL alphabet, such as '=', '+', '/', a space or
// a non-ASCII byte. Complete groups before it are kept. Two leftover characters give one byte,
// three give two, and one gives nothing. So in "TW+u" only "TW" is decoded, giving 'M'.
TEST(Base64Url, DecodeStopsAtFirstForeignCharacter) {
  struct Case {
    const char* text;
    ByteArray bytes;
  } cases[] = {
      {"", {}},
      {"TWFu", Bytes({'M', 'a', 'n'})},
      {"TWE", Bytes({'M', 'a'})},
      {"TWE=", Bytes({'M', 'a'})},
      {"TQ==", Bytes({'M'})},
      {"TWFuT", Bytes({'M', 'a', 'n'})},  // a single left-over character adds nothing
      {"_w", Bytes({0xFF})},
      {"-_8", Bytes({0xFB, 0xFF})},
      {"TW+u", Bytes({'M'})},              // "+" ends the input inside the first group
      {"TWFu/TWFu", Bytes({'M', 'a', 'n'})},
      {"TWFu TWFu", Bytes({'M', 'a', 'n'})},
      {"TWFu\xC3\xA4TWFu", Bytes({'M', 'a', 'n'})},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64UrlDecode(c.text), c.bytes) << c.text;
  EXPECT_TRUE(Base64UrlDecode(nullptr).empty());
}

TEST(Base64Url, RoundTripsEveryLength) {
  ByteArray bytes;
  // Lengths 0 to 69 cover every remainder mod 3 many times. Bytes are n*37+11, truncated to 8
  // bits, so the values vary.
  for (int n = 0; n < 70; ++n) {
    EXPECT_EQ(Base64UrlDecode(Encode(bytes).c_str()), bytes);
    bytes.push_back(uint8_t(n * 37 + 11));
  }
}

TEST(Hex, EncodeAndDecode) {
  const ByteArray bytes = Bytes({0x0A, 0xFF, 0x00, 0x7B});
  // Output uses uppercase digits; a length of 0 gives an empty string.
  EXPECT_EQ(HexEncode(bytes.data(), 4), "0AFF007B");
  EXPECT_EQ(HexEncode(bytes.data(), 0), "");

  ByteArray out;
  EXPECT_TRUE(HexDecode("0AFF007B", out));
  EXPECT_EQ(out, bytes);
  out.clear();
  EXPECT_TRUE(HexDecode("", out));
  EXPECT_TRUE(out.empty());
  // A null text returns false instead of throwing.
  EXPECT_FALSE(HexDecode(nullptr, out));
  // Appends behind what the array held.
  out = Bytes({1});
  EXPECT_TRUE(HexDecode("02", out));
  EXPECT_EQ(out, Bytes({1, 2}));
}

// Errors are std::invalid_argument with these exact messages. Length is checked first, so "00 01"
// (five bytes) reports odd length. Lowercase digits and spaces count as "not a hex digit".
TEST(Hex, DecodeErrors) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"ABC", "odd length"},      {"0aff", "not a hex digit"},
      {"0G", "not a hex digit"},  {"G0", "not a hex digit"},
      {"00 0", "not a hex digit"}, {"00 01", "odd length"},
      {"  ", "not a hex digit"},
  };
  for (const auto& c : cases) {
    ByteArray out = Bytes({9});
    try {
      HexDecode(c.text, out);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
    // The array was pre-filled with 9 and must be unchanged. This shows the whole text is checked
    // before anything is appended.
    EXPECT_EQ(out, Bytes({9})) << "nothing appended for " << c.text;
  }
  // Lowercase input raises the same error through HexToBase64Url, and null gives an empty string.
  // "FF" decodes to the byte 0xFF, which encodes as "_w".
  EXPECT_THROW(HexToBase64Url("0a"), std::invalid_argument);
  EXPECT_EQ(HexToBase64Url(nullptr), "");
  EXPECT_EQ(HexToBase64Url("FF"), "_w");
}

TEST(Md5, KnownDigests) {
  // RFC 1321 test suite.
  EXPECT_EQ(Md5Base64Url(nullptr, 0), "1B2M2Y8AsgTpgAmY7PhCfg");
  const char* abc = "abc";
  uint8_t digest[16];
  Md5(reinterpret_cast<const uint8_t*>(abc), 3, digest);
  EXPECT_EQ(HexEncode(digest, 16), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(Md5Base64Url(reinterpret_cast<const uint8_t*>(abc), 3).size(), 22u);
}

// Whole UTF-8 sequences are taken, with each length counted from its lead byte, until the next one
// would pass the budget. With "abcd" followed by a three-byte lead and budget 5, 4+3=7 exceeds 5,
// so the result is "abcd". The lone "\xFF" counts as 8, so budget 7 gives nothing and budget 8
// takes it.
TEST(Utf8Prefix, BudgetAndSequenceBoundaries) {
  struct Case {
    const char* text;
    int32_t budget;
    const char* prefix;
  } cases[] = {
      {"abcde\xE2\x82\xAC", 5, "abcde"},
      {"ab\xE2\x82\xAC" "cd", 5, "ab\xE2\x82\xAC"},
      {"abc", 0, ""},
      {"abc", 100, "abc"},
      {"", 5, ""},
      {"a\xC3\xA4", 2, "a"},
      {"a\xC3\xA4", 3, "a\xC3\xA4"},
      {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98\x80x", 3, ""},
      // A cut-short last sequence whose counted length fits is taken whole.
      {"ab\xE2\x82", 5, "ab\xE2\x82"},
      {"ab\xE2", 5, "ab\xE2"},
      // ... and one that does not fit is left out, never read beyond the end.
      {"abcd\xE2", 5, "abcd"},
      {"\xFF", 7, ""},
      {"\xFF", 8, "\xFF"},
      // Continuation bytes as leading bytes use the counting rule.
      {"\x80\x80x", 3, "\x80\x80x"},
      {"\xBF" "abcdefg", 8, "\xBF" "abcdefg"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Utf8Prefix(c.text, c.budget), c.prefix) << c.text << " / " << c.budget;
  EXPECT_EQ(Utf8Prefix(nullptr, 5), "");
}

TEST(TextHelpers, TrimSpaces) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"  a b  ", "a b"}, {"\ta\t", "\ta\t"}, {"   ", ""}, {"", ""}, {"x", "x"}};
  for (const auto& c : cases) {
    Utf8String s = c.in;
    TrimSpaces(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

// Each match is replaced once, left to right, and the output is not scanned again. So "aaa"
// becomes six a's without looping, and removing "ab" from "aabb" leaves "ab". Matching is
// case-sensitive.
TEST(TextHelpers, ReplaceAll) {
  struct Case {
    const char* in;
    const char* pattern;
    const char* replacement;
    const char* out;
  } cases[] = {
      {"aaa", "a", "aa", "aaaaaa"},
      {"aabb", "ab", "", "ab"},
      {"a\tb\t", "\t", " ", "a b "},
      {"abc", "x", "y", "abc"},
      {"", "a", "b", ""},
      {"AbAB", "ab", "x", "AbAB"},
  };
  for (const auto& c : cases) {
    Utf8String s = c.in;
    ReplaceAll(s, c.pattern, c.replacement);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

// With limit 5, text is cut at the first '/' and clipped to 5 bytes. Outer spaces are trimmed from
// the input, but spaces left at the end by the '/' cut stay: "a  /bcdefg" gives "a  ".
TEST(TextHelpers, TrimAndClip) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"abcdefgh", "abcde"}, {"ab/cdefgh", "ab"}, {"abcde/gh", "abcde"},
      {"a/b/cdef", "a/b"},   {"/abcdefg", ""},    {"  abc  ", "abc"},
      {"abcde", "abcde"},    {"a  /bcdefg", "a  "},
  };
  for (const auto& c : cases) {
    Utf8String s = c.in;
    TrimAndClip(s, 5);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

// After trimming, two bytes after the first ':' are skipped and the host runs to the next '/'. So
// "abc:1234/x" gives "34". Without a ':', the host runs from the start. When fewer than two bytes
// follow the ':', the result is empty.
TEST(TextHelpers, UrlHost) {
  struct Case {
    const char* in;
    const char* host;
  } cases[] = {
      {"abc://def/ghi", "def"},
      {"def/ghi", "def"},
      {"def", "def"},
      {"abc:1234/x", "34"},
      {"abc://", ""},
      {"  https://example.org/x  ", "example.org"},
      {"  plain  ", "plain"},
      {"", ""},
      {"   ", ""},
      // Fewer than two bytes behind the first ":": what there is is dropped.
      {"localhost:", ""},
      {"a:b", ""},
      {":", ""},
      {"ab:/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlHost(c.in), c.host) << c.in;
  EXPECT_EQ(UrlHost(nullptr), "");
}
