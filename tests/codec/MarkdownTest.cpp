// Markdown rendering: the dialect and pathological nesting.
#include "codec/Markdown.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

using namespace quillo;

// Headings need no space after the hashes. Raw HTML passes through, and extensions are off:
// strikethrough, bare URLs, task boxes and pipe tables stay as text. Only angle-bracket autolinks
// become anchors.
TEST(Markdown, Dialect) {
  struct Case {
    const char* markdown;
    const char* html;
  } cases[] = {
      {"# Title", "<h1>Title</h1>\n"},
      {"#Title", "<h1>Title</h1>\n"},
      {"##Sub", "<h2>Sub</h2>\n"},
      {"plain *em* **strong**", "<p>plain <em>em</em> <strong>strong</strong></p>\n"},
      // Raw HTML passes through unchanged, as a block and inline.
      {"<div class=\"x\">raw</div>", "<div class=\"x\">raw</div>\n"},
      {"a <span style=\"color:red\">b</span> c",
       "<p>a <span style=\"color:red\">b</span> c</p>\n"},
      // No extensions.
      {"~~gone~~", "<p>~~gone~~</p>\n"},
      {"see https://example.org now", "<p>see https://example.org now</p>\n"},
      {"www.example.org", "<p>www.example.org</p>\n"},
      {"- [ ] task", "<ul>\n<li>[ ] task</li>\n</ul>\n"},
      {"a|b\n-|-\nc|d", "<p>a|b\n-|-\nc|d</p>\n"},
      {"<https://example.org>", "<p><a href=\"https://example.org\">https://example.org</a></p>\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MarkdownToHtmlUtf8(c.markdown), c.html) << c.markdown;
  // A null input gives an empty string, the same as empty text.
  EXPECT_EQ(MarkdownToHtmlUtf8(nullptr), "");
  // A fragment: no page head.
  EXPECT_EQ(MarkdownToHtmlUtf8("text").find("<html"), std::string::npos);
}

namespace {

// Carries the input into the render thread and the HTML back out. It lives on the caller's stack,
// so it must outlive the thread.
struct Job {
  std::string input;
  std::string output;
};

// Matches the void*(void*) signature that pthread_create requires.
void* Render(void* arg) {
  auto* job = static_cast<Job*>(arg);
  job->output = MarkdownToHtmlUtf8(job->input.c_str());
  return nullptr;
}

// Renders on a thread with a small stack, so that recursion would show.
std::string RenderOnSmallStack(const std::string& input) {
  Job job{input, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The stack is 256 KiB, which is 262144 bytes. At a depth of 200000, a renderer that spent more
  // than about one byte of stack per nesting level would overflow it and crash the process.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  EXPECT_EQ(pthread_create(&thread, &attr, &Render, &job), 0);
  // Joining before reading job.output ensures the thread has finished writing it.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return job.output;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  // Reserving the full size avoids repeated reallocation; the largest input here, "1. " repeated
  // 200000 times, is 600000 bytes.
  out.reserve(s.size() * size_t(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

// Each input nests one construct 200000 levels deep: quotes with and without spaces, both list
// kinds, a mix, brackets, unclosed links, emphasis runs, angle brackets and backticks. Only
// non-empty output is required.
TEST(Markdown, DeepNestingNeedsLittleStack) {
  const int depth = 200000;
  const std::string inputs[] = {
      Repeat(">", depth) + " x\n> y\n",
      Repeat("> ", depth) + "x",
      Repeat("- ", depth) + "x",
      Repeat("1. ", depth) + "x",
      Repeat("> - 1) ", depth / 3) + "x",
      Repeat("[", depth) + "x" + Repeat("]", depth),
      Repeat("[a](", depth),
      Repeat("**_", depth),
      Repeat("<", depth),
      Repeat("`", depth),
  };
  for (const auto& input : inputs) {
    const std::string html = RenderOnSmallStack(input);
    // Only the first 20 bytes are printed, because the inputs run to hundreds of kilobytes.
    EXPECT_FALSE(html.empty()) << input.substr(0, 20);
  }
  const std::string quotes = RenderOnSmallStack(Repeat(">", depth) + " x");
  // The first 24 characters show two opened quote levels. This proves the run of '>' was parsed as
  // nested quotes, not as paragraph text.
  EXPECT_EQ(quotes.substr(0, 24), "<blockquote>\n<blockquote");
}
