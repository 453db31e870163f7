/*
 * Provides the sync visuals: a looping rotation that reports whole degrees, a corner dot on a tool
 * button, a helper that redraws a button icon at each angle, and an overlay with a turning icon
 * and optional text over a sibling widget. The animation's angleChanged signal drives both the
 * button icon and the overlay's repaint. The dot and the overlay follow their target through event
 * filters.
 */
#include "SyncIndicators.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace quillo {

QuSpinAnimation::QuSpinAnimation(QObject* parent) : QVariantAnimation(parent)
{
    setStartValue(0);
    setEndValue(360);
    setDuration(1000);
    // -1 loops until stop(), so IsEnabled stays true until SetEnabled(false).
    setLoopCount(-1);
}

void QuSpinAnimation::SetEnabled(bool on)
{
    if (on == IsEnabled())
        return;
    if (on) {
        start();
        return;
    }
    stop();
    // stop() leaves the last angle in m_angle; resetting it and emitting 0 lets listeners show the
    // unturned icon.
    m_angle = 0;
    emit angleChanged(0);
}

void QuSpinAnimation::updateCurrentValue(const QVariant& value)
{
    // % 360 folds the end value 360 to 0, and repeats are skipped, so listeners hear each whole
    // degree once rather than every frame.
    const int angle = value.toInt() % 360;
    if (angle == m_angle)
        return;
    m_angle = angle;
    emit angleChanged(angle);
}

QuSyncDot::QuSyncDot(QToolButton* button) : QWidget(button), m_button(button)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setFixedSize(10, 10);
    button->installEventFilter(this);
    Place();
}

void QuSyncDot::Place()
{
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

namespace {

QPixmap Rotated(const QIcon& icon, const QSize& size, qreal ratio, int degrees)
{
    // The canvas is sized in device pixels while the painter works in logical ones, so the turned
    // icon stays sharp on high-density screens.
    QPixmap canvas(size * ratio);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Translating to the center, rotating and translating back turns the icon about its center,
    // not its top-left corner.
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    painter.rotate(degrees);
    painter.translate(-size.width() / 2.0, -size.height() / 2.0);
    icon.paint(&painter, QRect(QPoint(0, 0), size));
    return canvas;
}

} // namespace

void SpinToolIcon(QToolButton* button, const QIcon& icon, QuSpinAnimation* animation)
{
    button->setIcon(icon);
    QObject::connect(animation, &QuSpinAnimation::angleChanged, button, [button, icon](int degrees) {
        // At 0 the original icon is restored instead of a rendered copy.
        if (degrees == 0) {
            button->setIcon(icon);
            return;
        }
        button->setIcon(QIcon(Rotated(icon, button->iconSize(), button->devicePixelRatioF(), degrees)));
    });
}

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
    // Example: a 400x300 overlay puts the 72-pixel box at (164, 76); a third of the spare height
    // sets it above the middle.
    const QRectF frame((width() - box) / 2.0, (height() - box) / 3.0, box, box);
    QPainterPath path;
    path.addRoundedRect(frame, 12, 12);
    painter.fillPath(path, QColor(0x2e, 0x8b, 0x57, 220));
    if (!m_text.isEmpty()) {
        const QFontMetrics metrics(font());
        // Adds 12 pixels of padding on each side of the text.
        const int textWidth = metrics.horizontalAdvance(m_text) + 24;
        const QRectF line((width() - textWidth) / 2.0, frame.bottom() + 8, textWidth, metrics.height() + 12);
        QPainterPath back;
        back.addRoundedRect(line, 8, 8);
        painter.fillPath(back, QColor(0x2e, 0x8b, 0x57, 220));
        painter.setPen(Qt::white);
        painter.drawText(line, Qt::AlignCenter, m_text);
    }
    const int side = 36;
    // Painted last, after the transform, so the box and the text stay upright.
    painter.translate(frame.center());
    painter.rotate(m_animation->Angle());
    m_icon.paint(&painter, QRect(-side / 2, -side / 2, side, side));
}

} // namespace quillo
