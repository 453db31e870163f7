/*
 * A check box painted as a rounded 44x24 track with a white round knob that sits at the right end
 * when checked. The widget's fixed size leaves 2 px on every side for the focus outline, and the
 * whole widget area toggles on a click.
 */
#include "QuSwitch.h"

#include <QPainter>

namespace quillo {

namespace {

constexpr int kTrackWidth = 44;
constexpr int kTrackHeight = 24;

} // namespace

QuSwitch::QuSwitch(QWidget* parent) : QCheckBox(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// 48x28: the track plus 2 px on each side, room for the outline drawn 1 px outside the track.
QSize QuSwitch::sizeHint() const
{
    return QSize(kTrackWidth + 4, kTrackHeight + 4);
}

bool QuSwitch::hitButton(const QPoint& pos) const
{
    // The whole widget counts as the button, not only QCheckBox's indicator and label.
    return rect().contains(pos);
}

void QuSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF track((width() - kTrackWidth) / 2.0, (height() - kTrackHeight) / 2.0,
                       kTrackWidth, kTrackHeight);
    const bool on = isChecked();
    QColor fill = on ? QColor(0x2e, 0x8b, 0x57) : QColor(0xc8, 0xc8, 0xc8);
    if (!isEnabled())
        fill = fill.lighter(130);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    // The knob's diameter is 20, inset 2 px; when checked, x = right - 22 puts it at the right
    // end.
    const qreal knob = kTrackHeight - 4;
    const qreal x = on ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(QColor(0xff, 0xff, 0xff));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    // The focus ring uses a darker shade of the current fill, 1 px outside the track.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(fill.darker(130), 1.5));
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), kTrackHeight / 2.0 + 1,
                                kTrackHeight / 2.0 + 1);
    }
}

} // namespace quillo
