// Markdown to HTML through md4c and its HTML renderer.
//
// md4c keeps its block and inline nesting on heap stacks and is linear in
// the input, so deeply nested quotes and lists need no depth limit of ours.
#include "Markdown.h"

#include <md4c-html.h>
#include <md4c.h>

#include <cstring>
#include <new>
#include <utility>

namespace quillo {

namespace {

// CommonMark without extensions; raw HTML is kept; "#Title" is a heading.
constexpr unsigned kParserFlags = MD_FLAG_PERMISSIVEATXHEADERS;
constexpr unsigned kRendererFlags = 0;

struct Sink {
  Utf8String html;
  bool failed = false;
};

// Called from C: must not let an exception out.
void Append(const MD_CHAR* text, MD_SIZE size, void* userdata) {
  auto* sink = static_cast<Sink*>(userdata);
  if (sink->failed) return;
  try {
    sink->html.append(text, size);
  } catch (...) {
    sink->failed = true;
  }
}

}  // namespace

Utf8String MarkdownToHtmlUtf8(const char* markdown) {
  if (!markdown || !*markdown) return Utf8String();
  const size_t length = std::strlen(markdown);
  if (length > 0xFFFFFFFFu) return Utf8String();
  Sink sink;
  try {
    sink.html.reserve(length + length / 4 + 16);
  } catch (const std::bad_alloc&) {
    return Utf8String();
  }
  if (!MarkdownToHtmlPieces(markdown, length, &Append, &sink) || sink.failed) return Utf8String();
  return std::move(sink.html);
}

bool MarkdownToHtmlPieces(const char* markdown, size_t length, HtmlSink sink, void* userdata) {
  if (!markdown || length > 0xFFFFFFFFu) return false;
  return md_html(markdown, static_cast<MD_SIZE>(length), sink, userdata, kParserFlags,
                 kRendererFlags) == 0;
}

}  // namespace quillo
