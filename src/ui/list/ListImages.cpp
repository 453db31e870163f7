/*
 * Paints the list's icons with QPainter at run time. ListImagePicture makes a transparent square
 * image at the pixel size and scales the painter so that a 48-unit grid fills it. Draw then picks
 * the drawing routines: a record image is a base picture, note or link, with badges laid over it.
 * Each combination of image, size and ratio is painted once and kept in a static hash.
 */
#include "ListImages.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quillo {

namespace {

constexpr double kPi = 3.14159265358979323846;

const QColor kNoteGreen(0x2e, 0x8b, 0x57);
const QColor kLinkBlue(0x2f, 0x76, 0xd2);
const QColor kStarGold(0xf4, 0xb4, 0x00);
const QColor kLockGrey(0x4a, 0x4f, 0x57);
const QColor kTagOrange(0xe6, 0x7e, 0x22);

// Everything is drawn on a 48 x 48 grid.

void DrawNote(QPainter& p)
{
    // The page outline, with its top right corner cut off for the fold and small rounded corners
    // at the other three.
    QPainterPath sheet;
    sheet.moveTo(11, 5);
    sheet.lineTo(30, 5);
    sheet.lineTo(39, 14);
    sheet.lineTo(39, 41);
    sheet.quadTo(39, 43, 37, 43);
    sheet.lineTo(11, 43);
    sheet.quadTo(9, 43, 9, 41);
    sheet.lineTo(9, 7);
    sheet.quadTo(9, 5, 11, 5);
    p.setPen(QPen(kNoteGreen, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xf1, 0xf8, 0xf3));
    p.drawPath(sheet);
    // The folded corner.
    QPainterPath fold;
    fold.moveTo(30, 5);
    fold.lineTo(30, 14);
    fold.lineTo(39, 14);
    p.setBrush(QColor(0xc9, 0xe6, 0xd3));
    p.drawPath(fold);
    p.setPen(QPen(kNoteGreen, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(15, 21), QPointF(33, 21));
    p.drawLine(QPointF(15, 28), QPointF(33, 28));
    p.drawLine(QPointF(15, 35), QPointF(26, 35));
}

void DrawLink(QPainter& p)
{
    const QPointF centre(24, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(kLinkBlue);
    // A filled blue disc, then white meridians, the equator and two latitude arcs drawn over it.
    p.drawEllipse(centre, 18, 18);
    p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 7.5, 17);
    p.drawLine(QPointF(24, 7), QPointF(24, 41));
    p.drawLine(QPointF(6.5, 24), QPointF(41.5, 24));
    // Qt angles are in sixteenths of a degree. This arc starts at 200 degrees and spans 140, the
    // lower part of the upper ellipse; the next one spans 20 to 160, the upper part of the lower
    // ellipse.
    p.drawArc(QRectF(9, 6, 30, 16), 200 * 16, 140 * 16);
    p.drawArc(QRectF(9, 26, 30, 16), 20 * 16, 140 * 16);
}

// Badges sit on a white ring, so they read on any picture below them.
void DrawStar(QPainter& p)
{
    QPolygonF star;
    const QPointF centre(36, 36.5);
    // Ten points around (36, 36.5), alternating between an outer radius of 10 and an inner radius
    // of 4.6. They start straight up at -π/2 and step 36 degrees, so the five tips are the even
    // points.
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2) ? 4.6 : 10.0;
        const double a = -kPi / 2 + i * kPi / 5;
        star << QPointF(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
    }
    // The wide white stroke makes the ring; the thin dark outline drawn over it then edges the
    // gold.
    p.setPen(QPen(Qt::white, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kStarGold);
    p.drawPolygon(star);
    p.setPen(QPen(QColor(0xd1, 0x8f, 0x00), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolygon(star);
}

void DrawLock(QPainter& p, bool left)
{
    // With a star at the bottom right, the lock moves to the left corner: x is 2 instead of 28.
    const double x = left ? 2 : 28;
    const QRectF body(x + 1, 33, 17, 13);
    // The shackle and body are first drawn wide in white for the ring, then in grey over it.
    p.setPen(QPen(Qt::white, 6.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(x + 4.5, 25, 10, 14), 0, 180 * 16);
    p.setPen(QPen(Qt::white, 3.0));
    p.setBrush(Qt::white);
    p.drawRoundedRect(body, 3, 3);
    p.setPen(QPen(kLockGrey, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(x + 4.5, 25, 10, 14), 0, 180 * 16);
    p.drawLine(QPointF(x + 4.5, 32), QPointF(x + 4.5, 34));
    p.drawLine(QPointF(x + 14.5, 32), QPointF(x + 14.5, 34));
    p.setPen(Qt::NoPen);
    p.setBrush(kLockGrey);
    p.drawRoundedRect(body, 3, 3);
    p.setBrush(Qt::white);
    // The keyhole: a white dot with a slot below it.
    p.drawEllipse(QPointF(x + 9.5, 38.5), 1.8, 1.8);
    p.drawRect(QRectF(x + 8.8, 38.5, 1.4, 4));
}

void DrawTag(QPainter& p)
{
    // restore undoes the rotation, so the caller's painter is left as it was.
    p.save();
    p.translate(24, 24);
    p.rotate(-45);
    QPainterPath tag;
    tag.moveTo(-19, -9);
    tag.lineTo(9, -9);
    tag.lineTo(19, 0);
    tag.lineTo(9, 9);
    tag.lineTo(-19, 9);
    tag.quadTo(-21, 9, -21, 7);
    tag.lineTo(-21, -7);
    tag.quadTo(-21, -9, -19, -9);
    p.setPen(QPen(QColor(0xb9, 0x5d, 0x0f), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kTagOrange);
    p.drawPath(tag);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(9, 0), 3, 3);
    p.setPen(QPen(QColor(255, 255, 255, 200), 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-14, -3), QPointF(0, -3));
    p.drawLine(QPointF(-14, 3), QPointF(-4, 3));
    p.restore();
}

void DrawNotebook(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kNoteGreen);
    p.drawRoundedRect(QRectF(11, 4, 29, 40), 4, 4);
    p.setBrush(QColor(0x25, 0x6f, 0x46));
    p.drawRect(QRectF(11, 4, 6, 40));
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawRoundedRect(QRectF(22, 12, 13, 8), 1.5, 1.5);
    // The rings of the binding.
    p.setPen(QPen(QColor(0x55, 0x55, 0x55), 2.2, Qt::SolidLine, Qt::RoundCap));
    for (int y : {11, 19, 27, 35})
        p.drawLine(QPointF(8, y), QPointF(15, y));
}

void Draw(QPainter& p, QuListImage image)
{
    // Record images are bit sets: 4 is link, 2 is favourite and 1 is locked. The tag and the
    // notebook are matched first. Example: 7 is a link with a star and a lock at the left; 1 is a
    // note with a lock at the right.
    const int index = static_cast<int>(image);
    if (image == QuListImage::Tag) {
        DrawTag(p);
        return;
    }
    if (image == QuListImage::Notebook) {
        DrawNotebook(p);
        return;
    }
    const bool link = index & 4;
    const bool favorite = index & 2;
    const bool locked = index & 1;
    if (link)
        DrawLink(p);
    else
        DrawNote(p);
    if (favorite)
        DrawStar(p);
    if (locked)
        DrawLock(p, favorite);
}

} // namespace

QImage ListImagePicture(QuListImage image, int size, qreal devicePixelRatio)
{
    // Images, not pixmaps: the cache outlives the application object.
    static QHash<QString, QImage> cache;
    const QString key = QStringLiteral("%1:%2:%3").arg(static_cast<int>(image)).arg(size).arg(devicePixelRatio);
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    // At least one pixel. Size 24 at ratio 2 gives 48 pixels and a painter scale of 1; size 16 at
    // ratio 1.5 gives 24 pixels and a scale of 0.5.
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        // The painter lives in this block, so it has ended before the image is marked and stored.
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(pixels / 48.0, pixels / 48.0);
        Draw(p, image);
    }
    // The ratio makes the image count as size logical pixels when it is drawn.
    picture.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, picture);
    return picture;
}

} // namespace quillo
