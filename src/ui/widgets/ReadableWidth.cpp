/*
 * An event filter, parented to the page so it is deleted with it, remembers the layout's margins
 * when it is created. On each resize or show it widens only the left and right margins, so the
 * content column is no wider than maxWidth.
 */
#include "ReadableWidth.h"

#include <QEvent>
#include <QLayout>
#include <QWidget>

namespace quillo {

namespace {

class ReadableWidthFilter : public QObject {
public:
    ReadableWidthFilter(QWidget* page, int maxWidth)
        : QObject(page), m_page(page), m_maxWidth(maxWidth)
    {
        // The base margins are taken once; if the page has no layout yet, they stay zero.
        if (QLayout* layout = page->layout())
            m_base = layout->contentsMargins();
        Apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_page && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            Apply();
        // Events are never consumed; the page still gets every resize and show.
        return QObject::eventFilter(watched, event);
    }

private:
    void Apply()
    {
        QLayout* layout = m_page->layout();
        if (!layout)
            return;
        // Example: width 1000 with base sides 20 and 20 gives room 960 and extra 280 for maxWidth
        // 680, so each side becomes 160. When extra is odd, the right side gets the odd pixel.
        const int room = m_page->width() - m_base.left() - m_base.right();
        const int extra = qMax(0, room - m_maxWidth);
        const int left = m_base.left() + extra / 2;
        const int right = m_base.right() + extra - extra / 2;
        const QMargins wanted(left, m_base.top(), right, m_base.bottom());
        // Margins are set only when they change, so an unchanged size causes no extra relayout.
        if (layout->contentsMargins() != wanted)
            layout->setContentsMargins(wanted);
    }

    QWidget* m_page;
    int m_maxWidth;
    QMargins m_base;
};

} // namespace

void KeepReadableWidth(QWidget* page, int maxWidth)
{
    page->installEventFilter(new ReadableWidthFilter(page, maxWidth));
}

} // namespace quillo
