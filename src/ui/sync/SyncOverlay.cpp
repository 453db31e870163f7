#include "SyncOverlay.h"

#include <QEvent>
#include <QPaintEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace quillo {

QuSyncOverlay::QuSyncOverlay(QWidget* covered, const QIcon& icon)
    : QWidget(covered->parentWidget()), m_covered(covered), m_icon(icon), m_animation(new QuSpinAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Only the box turns: the pages under the rest of the overlay are not
    // painted again at every step of the turn.
    connect(m_animation, &QuSpinAnimation::angleChanged, this, [this] { update(BoxRect()); });
    covered->installEventFilter(this);
    setGeometry(covered->geometry());
}

void QuSyncOverlay::SetText(const QString& text)
{
    if (text == m_text)
        return;
    const QRect before = TextRect();
    m_text = text;
    m_textWidth = m_text.isEmpty() ? 0 : QFontMetrics(font()).horizontalAdvance(m_text);
    update(before.united(TextRect()));
}

QRectF QuSyncOverlay::BoxFrame() const
{
    return QRectF((width() - kBox) / 2.0, (height() - kBox) / 3.0, kBox, kBox);
}

QRectF QuSyncOverlay::TextFrame() const
{
    if (m_text.isEmpty())
        return QRectF();
    const int textWidth = m_textWidth + 24;
    return QRectF((width() - textWidth) / 2.0, BoxFrame().bottom() + 8, textWidth, QFontMetrics(font()).height() + 12);
}

QRect QuSyncOverlay::BoxRect() const
{
    // The antialiased edge may touch the pixel beyond the frame.
    return BoxFrame().toAlignedRect().adjusted(-1, -1, 1, 1);
}

QRect QuSyncOverlay::TextRect() const
{
    const QRectF line = TextFrame();
    return line.isNull() ? QRect() : line.toAlignedRect().adjusted(-1, -1, 1, 1);
}

void QuSyncOverlay::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange && !m_text.isEmpty())
        m_textWidth = QFontMetrics(font()).horizontalAdvance(m_text);
    QWidget::changeEvent(event);
}

bool QuSyncOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_covered && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        setGeometry(m_covered->geometry());
    return QWidget::eventFilter(watched, event);
}

void QuSyncOverlay::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The icon turns: a smooth transform keeps its edges from breaking up.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF frame = BoxFrame();
    QPainterPath path;
    path.addRoundedRect(frame, 12, 12);
    painter.fillPath(path, QColor(0x2e, 0x8b, 0x57, 220));
    // A step of the turn repaints the box alone: the line is laid out and
    // drawn again only when it changed (or the overlay is painted whole).
    if (!m_text.isEmpty() && event->rect().intersects(TextRect())) {
        const QRectF line = TextFrame();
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
