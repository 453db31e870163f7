#include "SyncOverlay.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace quillo {

QuSyncOverlay::QuSyncOverlay(QWidget* covered, const QIcon& icon)
    : QWidget(covered->parentWidget()), m_covered(covered), m_icon(icon), m_animation(new QuSpinAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    connect(m_animation, &QuSpinAnimation::angleChanged, this, [this] { update(); });
    covered->installEventFilter(this);
    setGeometry(covered->geometry());
}

void QuSyncOverlay::SetText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

bool QuSyncOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_covered && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        setGeometry(m_covered->geometry());
    return QWidget::eventFilter(watched, event);
}

void QuSyncOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The icon turns: a smooth transform keeps its edges from breaking up.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const int box = 72;
    const QRectF frame((width() - box) / 2.0, (height() - box) / 3.0, box, box);
    QPainterPath path;
    path.addRoundedRect(frame, 12, 12);
    painter.fillPath(path, QColor(0x2e, 0x8b, 0x57, 220));
    if (!m_text.isEmpty()) {
        const QFontMetrics metrics(font());
        const int textWidth = metrics.horizontalAdvance(m_text) + 24;
        const QRectF line((width() - textWidth) / 2.0, frame.bottom() + 8, textWidth, metrics.height() + 12);
        QPainterPath back;
        back.addRoundedRect(line, 8, 8);
        painter.fillPath(back, QColor(0x2e, 0x8b, 0x57, 220));
        painter.setPen(Qt::white);
        painter.drawText(line, Qt::AlignCenter, m_text);
    }
    const int side = 36;
    painter.translate(frame.center());
    painter.rotate(m_animation->Angle());
    m_icon.paint(&painter, QRect(-side / 2, -side / 2, side, side));
}

} // namespace quillo
