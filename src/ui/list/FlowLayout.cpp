/*
 * Keeps its own list of owned layout items and places them with Arrange. Arrange moves the items
 * in setGeometry and only measures in heightForWidth, so the measured height and the placement
 * always agree.
 */
#include "FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace quillo {

QuFlowLayout::QuFlowLayout(QWidget* parent, int horizontalGap, int verticalGap)
    : QLayout(parent), m_horizontalGap(horizontalGap), m_verticalGap(verticalGap)
{
}

QuFlowLayout::~QuFlowLayout()
{
    // The layout owns its items; takeAt hands ownership of an item back to the caller.
    for (QLayoutItem* item : m_items)
        delete item;
}

void QuFlowLayout::addItem(QLayoutItem* item)
{
    m_items.push_back(item);
}

int QuFlowLayout::count() const
{
    return static_cast<int>(m_items.size());
}

QLayoutItem* QuFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_items[static_cast<size_t>(index)] : nullptr;
}

QLayoutItem* QuFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = m_items[static_cast<size_t>(index)];
    m_items.erase(m_items.begin() + index);
    invalidate();
    return item;
}

Qt::Orientations QuFlowLayout::expandingDirections() const
{
    return {};
}

bool QuFlowLayout::hasHeightForWidth() const
{
    return true;
}

int QuFlowLayout::heightForWidth(int width) const
{
    // A dry run at the given width: nothing moves, and only the height is measured.
    return Arrange(QRect(0, 0, width, 0), false);
}

QSize QuFlowLayout::minimumSize() const
{
    // Takes the largest minimum width and the largest minimum height among the items, since any
    // item can stand alone on a line, and adds the margins.
    QSize size;
    for (QLayoutItem* item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize QuFlowLayout::sizeHint() const
{
    return minimumSize();
}

void QuFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    Arrange(rect, true);
}

int QuFlowLayout::Arrange(const QRect& rect, bool apply) const
{
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // A new line when this one is full (never before the line's first).
        if (x > area.x() && x + size.width() > area.right() + 1) {
            // Example: with an area from x 0 to 99, items 60 wide and a gap of 20, the second item
            // would start at 80; 80 + 60 passes 100, so it starts a new line at x 0.
            x = area.x();
            y += lineHeight + m_verticalGap;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), size.boundedTo(QSize(area.width(), size.height()))));
        x += size.width() + m_horizontalGap;
        lineHeight = std::max(lineHeight, size.height());
    }
    return y + lineHeight - rect.y() + margins.bottom();
}

} // namespace quillo
