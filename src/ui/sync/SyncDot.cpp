/*
 * Draws a 10-pixel red dot with a white rim on a tool button. It keeps the dot 6 pixels in from
 * the button's top right corner by watching the button's resizes.
 */
#include "SyncDot.h"

#include <QEvent>
#include <QPainter>
#include <QToolButton>

namespace quillo {

QuSyncDot::QuSyncDot(QToolButton* button) : QWidget(button), m_button(button)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setFixedSize(10, 10);
    button->installEventFilter(this);
    Place();
}

void QuSyncDot::Place()
{
    // Example: a 32-wide button puts the dot at x = 32 - 10 - 6 = 16, y = 6.
    move(m_button->width() - width() - 6, 6);
}

bool QuSyncDot::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_button && event->type() == QEvent::Resize)
        Place();
    return QWidget::eventFilter(watched, event);
}

void QuSyncDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(0xff, 0xff, 0xff), 1.2));
    painter.setBrush(QColor(0xe0, 0x22, 0x22));
    painter.drawEllipse(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6));
}

} // namespace quillo
