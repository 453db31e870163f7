/*
 * Draws each icon as vector strokes on a 24 by 24 grid, renders the drawing into pixmaps at fixed
 * sizes and gathers them into a QIcon. Render gives every pixmap its own painter, scaled so the
 * grid fills the pixmap, with a round-capped 1.8-unit pen and no brush. Draw then strokes the
 * shape for the kind. MakeIcon adds normal pixmaps in eight sizes and faded disabled ones in
 * three. The overload with onSelection adds selected-mode pixmaps in the same eight sizes.
 */
#include "Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace quillo {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Draw relies on Render's setup: grid scaling, pen and an empty brush. Only FavoriteFilled changes
// the brush, and that change ends with Render's painter.
void Draw(QPainter& p, QuIcon kind)
{
    // Drawn on a 24 x 24 grid.
    switch (kind) {
    case QuIcon::Back:
        p.drawPolyline(QPolygonF({QPointF(15, 4), QPointF(7, 12), QPointF(15, 20)}));
        break;
    case QuIcon::Menu:
        for (int y : {6, 12, 18})
            p.drawLine(QPointF(4, y), QPointF(20, y));
        break;
    case QuIcon::Add:
        p.drawLine(QPointF(12, 4), QPointF(12, 20));
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        break;
    case QuIcon::Done:
        p.drawPolyline(QPolygonF({QPointF(4, 12), QPointF(10, 18), QPointF(20, 6)}));
        break;
    case QuIcon::Sync: {
        // Arc angles are in sixteenths of a degree, counted anticlockwise from three o'clock. The
        // two 150-degree arcs cover 30 to 180 and 210 to 360, leaving two 30-degree gaps near the
        // arrowheads.
        p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 150 * 16);
        p.drawArc(QRectF(4, 4, 16, 16), 210 * 16, 150 * 16);
        p.drawPolyline(QPolygonF({QPointF(15, 4.5), QPointF(19, 5.5), QPointF(18.5, 9.5)}));
        p.drawPolyline(QPolygonF({QPointF(9, 19.5), QPointF(5, 18.5), QPointF(5.5, 14.5)}));
        break;
    }
    case QuIcon::Edit:
        p.drawPolygon(QPolygonF({QPointF(5, 19), QPointF(6, 15), QPointF(16, 5),
                                 QPointF(19, 8), QPointF(9, 18)}));
        break;
    case QuIcon::Notebook:
        p.drawRect(QRectF(6, 4, 13, 16));
        p.drawLine(QPointF(9, 4), QPointF(9, 20));
        p.drawLine(QPointF(4, 8), QPointF(7, 8));
        p.drawLine(QPointF(4, 12), QPointF(7, 12));
        p.drawLine(QPointF(4, 16), QPointF(7, 16));
        break;
    case QuIcon::Arrow:
        p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
        break;
    case QuIcon::Eye:
        // Two arcs drawn from rectangles offset by two units make the upper and lower lids, and
        // the circle in the middle is the pupil.
        p.drawArc(QRectF(3, 6, 18, 14), 20 * 16, 140 * 16);
        p.drawArc(QRectF(3, 4, 18, 14), 200 * 16, 140 * 16);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        break;
    case QuIcon::Logo: {
        p.drawRoundedRect(QRectF(4, 3, 16, 18), 3, 3);
        p.drawLine(QPointF(8, 9), QPointF(16, 9));
        p.drawLine(QPointF(8, 13), QPointF(16, 13));
        p.drawLine(QPointF(8, 17), QPointF(13, 17));
        break;
    }
    case QuIcon::Open:
        p.drawPolyline(QPolygonF({QPointF(3, 19), QPointF(3, 5), QPointF(9, 5), QPointF(11, 7),
                                  QPointF(19, 7), QPointF(19, 10)}));
        p.drawPolygon(QPolygonF({QPointF(3, 19), QPointF(6, 11), QPointF(22, 11), QPointF(19, 19)}));
        break;
    case QuIcon::Create:
        p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(5, 3), QPointF(5, 21), QPointF(19, 21),
                                  QPointF(19, 8), QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)}));
        p.drawLine(QPointF(12, 11), QPointF(12, 18));
        p.drawLine(QPointF(8.5, 14.5), QPointF(15.5, 14.5));
        break;
    case QuIcon::Option:
        p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
        // Eight rays run from radius 6 to 9, one every 45 degrees. save and restore reset the
        // transform for each ray, so the rotations do not add up.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(12, 12);
            p.rotate(i * 45);
            p.drawLine(QPointF(0, -6), QPointF(0, -9));
            p.restore();
        }
        p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
        break;
    case QuIcon::MultiSelect:
        p.drawRect(QRectF(4, 4, 7, 7));
        p.drawRect(QRectF(4, 13, 7, 7));
        p.drawPolyline(QPolygonF({QPointF(5.5, 7.5), QPointF(7.5, 9.5), QPointF(10.5, 5.5)}));
        p.drawLine(QPointF(14, 7.5), QPointF(21, 7.5));
        p.drawLine(QPointF(14, 16.5), QPointF(21, 16.5));
        break;
    case QuIcon::FavoriteFilled:
        // The brush takes the pen's colour and the case falls through to the star, so the same
        // outline is drawn filled.
        p.setBrush(p.pen().color());
        [[fallthrough]];
    case QuIcon::Favorite: {
        QPolygonF star;
        // Ten points alternate between the outer radius 8.5 and the inner radius 3.8, 36 degrees
        // apart, starting straight up. For example, i=0 gives (12, 4), and i=1 at -54 degrees
        // gives about (14.2, 9.4). The centre at y 12.5 lowers the star by half a unit.
        for (int i = 0; i < 10; ++i) {
            const double r = (i % 2) ? 3.8 : 8.5;
            const double a = -kPi / 2 + i * kPi / 5;
            star << QPointF(12 + r * std::cos(a), 12.5 + r * std::sin(a));
        }
        p.drawPolygon(star);
        break;
    }
    case QuIcon::Delete:
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawPolyline(QPolygonF({QPointF(6, 6), QPointF(7, 20), QPointF(17, 20), QPointF(18, 6)}));
        p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(9, 3.5), QPointF(15, 3.5), QPointF(15, 6)}));
        break;
    case QuIcon::Search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        p.drawLine(QPointF(15, 15), QPointF(20, 20));
        break;
    }
}

QPixmap Render(QuIcon kind, const QColor& color, int size)
{
    // A new pixmap's contents are undefined, so it is cleared to transparent before drawing.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The factor maps the 24-unit grid onto the pixmap: size 48 gives 2, so the 1.8 pen becomes
    // 3.6 pixels wide.
    p.scale(size / 24.0, size / 24.0);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    Draw(p, kind);
    return pixmap;
}

} // namespace

QIcon MakeIcon(QuIcon kind, const QColor& color)
{
    // Sizes up to twice the largest one the window shows (the about page's
    // 64-pixel logo), so no pixmap is scaled up on a doubled screen.
    QIcon icon;
    for (int size : {16, 24, 32, 44, 48, 64, 96, 128})
        icon.addPixmap(Render(kind, color, size));
    QColor disabled = color;
    // Disabled pixmaps use the same colour at alpha 90 of 255, and only at sizes 24, 44 and 48.
    disabled.setAlpha(90);
    for (int size : {24, 44, 48})
        icon.addPixmap(Render(kind, disabled, size), QIcon::Disabled);
    return icon;
}

QIcon MakeIcon(QuIcon kind, const QColor& color, const QColor& onSelection)
{
    QIcon icon = MakeIcon(kind, color);
    for (int size : {16, 24, 32, 44, 48, 64, 96, 128})
        icon.addPixmap(Render(kind, onSelection, size), QIcon::Selected);
    return icon;
}

} // namespace quillo
