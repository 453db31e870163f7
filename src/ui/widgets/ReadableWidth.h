#pragma once
// Keeps a page's content to a readable width on a large window: the page's
// layout gets side margins that centre a column of at most maxWidth, on top
// of the margins the page was built with.
class QWidget;

namespace quillo {

// The widest column a page's content takes.
constexpr int kReadableWidth = 680;

void KeepReadableWidth(QWidget* page, int maxWidth = kReadableWidth);

} // namespace quillo
