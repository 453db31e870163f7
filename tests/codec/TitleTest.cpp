// Note titles and search keys: the documented examples as tables.
#include "codec/Codec.h"

#include <gtest/gtest.h>

#include <string>

using namespace quillo;

namespace {

// The same key is passed to both TitleSearchKeyUtf8 and CryptFieldUtf8, so the expected digits
// match the real output.
const char kKey[] = "session-key-text";

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kHan = "\xE4\xB8\xAD";  // a three-byte character

}  // namespace

// Text that is empty, all blanks or all '#' gives "", but a note with a line break and no usable
// line gives "Title". '#' is stripped only on the very first line, so "\n# Heading" keeps it.
// Leading spaces on later lines also stay. A line longer than 120 bytes is cut at its first ',' or
// '.', even inside "2.5". Empty pieces before a comma are skipped, so ", x, y..." gives "x".
TEST(TitleFromNote, Examples) {
  const std::string longComma =
      "Dear team, the meeting " + Repeat("moves to Thursday afternoon ", 5);
  const std::string longDot = "Version 2.5 is out " + Repeat("with many fixes and speedups ", 5);
  const std::string longPlain = Repeat("abcdefghij", 13);
  const std::string leadingComma = ", x, y" + Repeat(" words and words", 10);
  const std::string commaThenText = ", " + Repeat("wordswords", 15);
  const std::string longFirstLine = "First line, with comma\n" + Repeat("body text ", 20);
  const std::string chinese = Repeat(kHan + "\xEF\xBC\x8C" + kHan + "\xE3\x80\x82" + kHan, 10);
  struct Case {
    std::string note;
    std::string title;
  } cases[] = {
      {"", ""},
      {"  \t \t", ""},
      {"#", ""},
      {"# ", ""},
      {"###", ""},
      {"# # #", ""},
      {"#\t#", ""},
      {"#\n", "Title"},
      {"\n\n\n", "Title"},
      {"\r\n\r\n", "Title"},
      {" \n \n", "Title"},
      {"#\nBody", "Body"},
      {"#\n\nHello", "Hello"},
      {"# Heading\nBody", "Heading"},
      {"## Heading ##", "Heading ##"},
      {"#Tag1 #Tag2", "Tag1 #Tag2"},
      {"   # Title", "Title"},
      {"\t# Title", "Title"},
      {"Issue #12", "Issue #12"},
      {"Intro\n# Heading", "Intro"},
      {"\n# Heading", "# Heading"},
      {"Title\r\nBody", "Title"},
      {"Title\rBody", "Title"},
      {"First\n\nSecond", "First"},
      {"\n\nSecond line", "Second line"},
      {"  Hello  ", "Hello"},
      {"Hello\tworld", "Hello world"},
      {"\n   abc", "   abc"},
      {" \n  \n Hello", " Hello"},
      {"**Bold** title", "**Bold** title"},
      {"- item", "- item"},
      {"> quote", "> quote"},
      {"\xE3\x80\x80Indented", "\xE3\x80\x80Indented"},
      {"\vTab", "\vTab"},
      {"Dear team, hello.", "Dear team, hello."},
      {longComma, "Dear team"},
      {longDot, "Version 2"},
      {longPlain, longPlain.substr(0, 120)},
      {leadingComma, "x"},
      {commaThenText, commaThenText.substr(1, 120 - 1)},
      {longFirstLine, "First line, with comma"},
      {chinese, chinese.substr(0, 120)},
      {std::string(119, 'a') + "\xC3\xA4", std::string(119, 'a')},
      {std::string(118, 'a') + kHan, std::string(118, 'a')},
      {std::string(100, ','), std::string(100, ',')},
      {std::string(130, ','), "Title"},
      {Repeat("\r\n", 60) + "text below", "Title"},
      {std::string(119, '\n') + "text", "t"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TitleFromNoteUtf8(c.note.c_str()), c.title) << "note: " << c.note;
  EXPECT_EQ(TitleFromNoteUtf8(nullptr), "");
}

// These inputs cover tabs with CRLF, blank-comma runs, a 5,000,000-byte line, multi-byte text and
// a long gap before a period.
TEST(TitleFromNote, Bounds) {
  // Whatever the note, the title is at most 120 bytes, holds no tab, CR or
  // LF and does not end in a blank.
  const std::string notes[] = {
      Repeat("a\tb\r\nc ", 40), Repeat(" ,", 100), std::string(5000000, 'z'),
      Repeat(kHan, 100), "x" + std::string(200, ' ') + ".",
  };
  for (const auto& note : notes) {
    const Utf8String title = TitleFromNoteUtf8(note.c_str());
    EXPECT_LE(title.size(), 120u);
    EXPECT_EQ(title.find_first_of("\t\r\n"), Utf8String::npos);
    if (!title.empty()) {
      EXPECT_NE(title.back(), ' ');
    }
  }
}

// The key is the first five bytes of the trimmed text with apostrophes removed afterwards,
// followed by the encrypted lowercase text with apostrophes kept. So "O'Nei" becomes "ONei". The
// encrypted part is two characters per input byte: 11 bytes give 22, and 5+22=27. Long text is cut
// at '/' and at 128 bytes, giving 5+256.
TEST(SearchKey, Examples) {
  auto digits = [](const char* lower) { return CryptFieldUtf8(lower, kKey, true); };
  const std::string a200(200, 'A');
  const std::string slash = std::string(100, 'B') + "/" + std::string(99, 'C');
  struct Case {
    std::string text;
    std::string key;
  } cases[] = {
      {"", ""},
      {"    ", ""},
      {"Hello World", "Hello" + digits("hello world")},
      {"hello world", "hello" + digits("hello world")},
      {"It's", "Its" + digits("it's")},
      {"O'Neil", "ONei" + digits("o'neil")},
      {"'''''abc", digits("'''''abc")},
      {Repeat(kHan, 4), kHan + digits(Repeat(kHan, 4).c_str())},
      {"ab" + kHan, "ab" + kHan + digits(("ab" + kHan).c_str())},
      {"  Mixed Case  ", "Mixed" + digits("mixed case")},
      {a200, "AAAAA" + digits(std::string(128, 'a').c_str())},
      {slash, "BBBBB" + digits(std::string(100, 'b').c_str())},
  };
  for (const auto& c : cases) EXPECT_EQ(TitleSearchKeyUtf8(c.text.c_str(), kKey), c.key) << c.text;
  EXPECT_EQ(TitleSearchKeyUtf8("Hello World", kKey).size(), 27u);
  EXPECT_EQ(TitleSearchKeyUtf8(a200.c_str(), kKey).size(), 5u + 256u);
  EXPECT_EQ(TitleSearchKeyUtf8(nullptr, kKey), "");
}

// URL keys apply the same rule to UrlHost's result, so case survives in the five-byte prefix and
// the port counts as host text. For a 15-byte host the size is 5+30=35.
TEST(SearchKey, UrlExamples) {
  auto digits = [](const char* lower) { return CryptFieldUtf8(lower, kKey, true); };
  struct Case {
    std::string url;
    std::string key;
  } cases[] = {
      {"https://www.Example.com/path?q=1", "www.E" + digits("www.example.com")},
      {"  https://Abcdefghijklmno/x  ", "Abcde" + digits("abcdefghijklmno")},
      {"xyz://Host:8080/p", "Host:" + digits("host:8080")},
      {"", ""},
      {"abc://", ""},
      {"localhost:", ""},
      {"a:b", ""},
      {"example.org", "examp" + digits("example.org")},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlSearchKeyUtf8(c.url.c_str(), kKey), c.key) << c.url;
  EXPECT_EQ(UrlSearchKeyUtf8("https://Abcdefghijklmno/", kKey).size(), 35u);
}
