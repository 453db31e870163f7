// Markdown to HTML (md4c with its HTML renderer). Plain C++, no Qt.
#pragma once

#include "Codec.h"

#include <cstddef>

namespace quillo {

// Renders CommonMark without extensions into an HTML fragment. Raw HTML
// passes through unchanged; "#Title" is a heading. Deeply nested input is
// rendered in bounded time and stack.
Utf8String MarkdownToHtmlUtf8(const char* markdown);

// The same rendering of `length` bytes of Markdown, its HTML handed to
// `sink` piece by piece (a piece may end inside a UTF-8 sequence; the sink
// must not throw). False when the renderer fails.
using HtmlSink = void (*)(const char* html, unsigned size, void* userdata);
bool MarkdownToHtmlPieces(const char* markdown, size_t length, HtmlSink sink, void* userdata);

}  // namespace quillo
