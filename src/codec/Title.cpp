// Note title and the two search keys.
#include "Codec.h"

#include <algorithm>
#include <cstring>

namespace quillo {

namespace {

// The note is cut to 127 bytes first, then to at most 120 bytes, stopping before any UTF-8
// sequence that would cross that budget.
constexpr size_t kNoteCut = 127;
constexpr int32_t kTitleBudget = 120;
constexpr size_t kFallbackThreshold = 120;
constexpr int32_t kSearchKeyClip = 128;
constexpr int32_t kClearPrefixBudget = 5;

// Drops blank segments ending in `separator` from the front of `work`; gives
// the first non-blank one (trimmed), or "" when none ends inside `work`.
Utf8String FirstSegment(Utf8String& work, char separator) {
  for (;;) {
    const size_t pos = work.find(separator);
    if (pos == Utf8String::npos) return Utf8String();
    Utf8String segment = work.substr(0, pos);
    TrimSpaces(segment);
    if (!segment.empty()) return segment;
    work.erase(0, pos + 1);
  }
}

}  // namespace

Utf8String TitleFromNoteUtf8(const char* note) {
  if (!note) return Utf8String();
  const size_t n = std::strlen(note);
  if (n == 0) return Utf8String();

  Utf8String work(note, std::min(n, kNoteCut));
  work = Utf8Prefix(work.c_str(), kTitleBudget);
  ReplaceAll(work, "\t", " ");
  TrimSpaces(work);
  // Leading '#' and space characters are removed; min keeps the erase in range when nothing else
  // is left, which empties work.
  work.erase(0, std::min(work.find_first_not_of("# "), work.size()));
  if (work.empty()) return Utf8String();
  // A "\r\n" ending thus yields a blank segment, which FirstSegment skips.
  ReplaceAll(work, "\r", "\n");

  Utf8String line = FirstSegment(work, '\n');
  // Comma and period split only notes over 120 bytes; for example, a 300-byte note without a line
  // break takes its text before the first comma in the window.
  if (line.empty() && n > kFallbackThreshold) line = FirstSegment(work, ',');
  if (line.empty() && n > kFallbackThreshold) line = FirstSegment(work, '.');
  if (!line.empty()) return line;
  if (!work.empty()) return work;
  // Reached when every segment in the window was blank; for example, "#\n\n" loses its '#', both
  // newlines are dropped as blank segments, and work ends empty.
  return "Title";
}

Utf8String TitleSearchKeyUtf8(const char* text, const char* key) {
  Utf8String copy(text ? text : "");
  if (copy.empty()) return copy;
  TrimAndClip(copy, kSearchKeyClip);
  Utf8String prefix = Utf8Prefix(copy.c_str(), kClearPrefixBudget);
  ReplaceAll(prefix, "'", "");
  // Only ASCII letters are lowered, after the prefix was taken, so the prefix keeps its case.
  for (char& c : copy) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return prefix + CryptFieldUtf8(copy.c_str(), key, true);
}

Utf8String UrlSearchKeyUtf8(const char* url, const char* key) {
  const Utf8String host = UrlHost(url);
  return TitleSearchKeyUtf8(host.c_str(), key);
}

}  // namespace quillo
