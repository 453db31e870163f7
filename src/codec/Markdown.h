// Markdown to HTML (md4c with its HTML renderer). Plain C++, no Qt.
#pragma once

#include "Codec.h"

namespace quillo {

// Renders CommonMark without extensions into an HTML fragment. Raw HTML
// passes through unchanged; "#Title" is a heading. Deeply nested input is
// rendered in bounded time and stack.
Utf8String MarkdownToHtmlUtf8(const char* markdown);

}  // namespace quillo
