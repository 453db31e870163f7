#include "SpinAnimation.h"

#include <QPainter>
#include <QToolButton>

namespace quillo {

QuSpinAnimation::QuSpinAnimation(QObject* parent) : QVariantAnimation(parent)
{
    setStartValue(0);
    setEndValue(360);
    setDuration(1000);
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
    m_angle = 0;
    emit angleChanged(0);
}

void QuSpinAnimation::updateCurrentValue(const QVariant& value)
{
    // The turn moves in steps of kStep degrees (24 a second): each step
    // repaints the box and what lies under it, so a step at every frame of
    // the animation timer would cost the window more than twice as much
    // while a store job or a sync runs.
    const int angle = value.toInt() / kStep * kStep % 360;
    if (angle == m_angle)
        return;
    m_angle = angle;
    emit angleChanged(angle);
}

namespace {

QPixmap Rotated(const QIcon& icon, const QSize& size, qreal ratio, int degrees)
{
    QPixmap canvas(size * ratio);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setRenderHint(QPainter::Antialiasing, true);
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
        if (degrees == 0) {
            button->setIcon(icon);
            return;
        }
        button->setIcon(QIcon(Rotated(icon, button->iconSize(), button->devicePixelRatioF(), degrees)));
    });
}

} // namespace quillo
