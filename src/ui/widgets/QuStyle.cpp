/*
 * Makes Qt's Fusion style the application's base style and changes two things in it: the palette's
 * selection and link colours become the accent, and check box indicators are painted here as
 * rounded squares with a vector tick or dash, so they stay sharp at any scale. Every other element
 * is passed straight to Fusion. UseWindowStyle installs the style once per application.
 * WindowStyleSheet reads the sheet from the resources and gives an empty string if it can't.
 */
#include "QuStyle.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace quillo {

QColor AccentColour()
{
    return QColor(0x2e, 0x8b, 0x57);
}

// QProxyStyle takes ownership of the Fusion style created here.
QuStyle::QuStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    setObjectName(QStringLiteral("QuStyle"));
}

void QuStyle::polish(QPalette& palette)
{
    QProxyStyle::polish(palette);
    // Selections everywhere, stock dialogs included, take the accent.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, AccentColour());
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    // With no group given, the link colour applies to every colour group.
    palette.setColor(QPalette::Link, AccentColour());
}

void QuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                            QPainter* painter, const QWidget* widget) const
{
    // Only plain check boxes and check marks inside item views are painted here.
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorItemViewItemCheck) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool enabled = option->state & State_Enabled;
    const bool on = option->state & State_On;
    // State_NoChange is the partly checked state of a tristate box; it is drawn as a dash and wins
    // over State_On.
    const bool partly = option->state & State_NoChange;
    const bool hover = enabled && (option->state & State_MouseOver);
    const bool sunken = enabled && (option->state & State_Sunken);
    const QColor accent = AccentColour();
    const QColor grey(0xb8, 0xbf, 0xbb);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The box is a square on the shorter edge less 2, centred in the rect. For example, a 16x20
    // rect gives side 14 and corner radius 2.8.
    const qreal side = qMin(option->rect.width(), option->rect.height()) - 2;
    QRectF box(0, 0, side, side);
    box.moveCenter(QRectF(option->rect).center());
    const qreal radius = side / 5.0;
    QColor fill = Qt::white;
    QColor border = hover || sunken ? accent : grey;
    if (on || partly) {
        fill = sunken ? accent.darker(120) : hover ? accent.lighter(112) : accent;
        border = fill;
    }
    // This runs after the checked colours, so a disabled box is grey whatever its hover, press or
    // check state.
    if (!enabled) {
        fill = (on || partly) ? grey : QColor(0xf0, 0xf0, 0xf0);
        border = grey;
    }
    painter->setPen(QPen(border, 1.2));
    painter->setBrush(fill);
    // Inset by half the 1.2 pen width so the stroke stays inside the square.
    painter->drawRoundedRect(box.adjusted(0.6, 0.6, -0.6, -0.6), radius, radius);
    if (on || partly) {
        // The mark's width grows with the box but never drops below 1.6; side 14 gives 1.75.
        QPen mark(Qt::white, qMax<qreal>(1.6, side / 8.0), Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin);
        painter->setPen(mark);
        painter->setBrush(Qt::NoBrush);
        QPainterPath path;
        if (partly) {
            path.moveTo(box.left() + side * 0.28, box.center().y());
            path.lineTo(box.right() - side * 0.28, box.center().y());
        } else {
            // The tick's points are fractions of side, so its shape stays the same at any size.
            path.moveTo(box.left() + side * 0.25, box.top() + side * 0.52);
            path.lineTo(box.left() + side * 0.43, box.top() + side * 0.70);
            path.lineTo(box.left() + side * 0.76, box.top() + side * 0.32);
        }
        painter->drawPath(path);
    }
    painter->restore();
}

void UseWindowStyle()
{
    // Does nothing without an application or when QuStyle is already active, so later calls never
    // replace it; setStyle takes ownership of the new style.
    if (!qApp || qobject_cast<QuStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new QuStyle());
}

QString WindowStyleSheet()
{
    QFile style(QStringLiteral(":/quillo/styles/main.qss"));
    // A missing resource gives an empty sheet rather than an error.
    if (!style.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(style.readAll());
}

} // namespace quillo
