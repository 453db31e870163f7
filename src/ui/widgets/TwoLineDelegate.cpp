/*
 * Rows with no detail data are painted and sized by QStyledItemDelegate as usual. For rows with a
 * detail, the style paints only the background, selection and focus. The delegate then draws the
 * icon, the title in the top half of the text area and the smaller grey detail in the bottom half,
 * each elided to the width. sizeHint gives detail rows the fixed row height passed to the
 * constructor.
 */
#include "TwoLineDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace quillo {

QuTwoLineDelegate::QuTwoLineDelegate(QObject* parent, int rowHeight,
                                     Qt::TextElideMode detailElide)
    : QStyledItemDelegate(parent), m_rowHeight(rowHeight), m_detailElide(detailElide)
{
}

void QuTwoLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    const QVariant detail = index.data(kRoleDetail);
    if (!detail.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // initStyleOption fills in the model's text and icon; the text is saved and then cleared so
    // the style draws no text.
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    const QString text = base.text;
    base.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The picture is drawn here: the style would tint it with the accent,
    // the colour of the selection under it. On an active selection (the
    // accent) it takes its selected colours, elsewhere (the pale inactive
    // selection too) its own.
    const QIcon icon = base.icon;
    QRect iconRect;
    // The icon's rect is taken while the option still carries the icon, because the style places
    // the decoration from it.
    if (!icon.isNull())
        iconRect = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &base, widget);
    base.icon = QIcon();
    base.features &= ~QStyleOptionViewItem::HasDecoration;
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);
    // The text area is inset 12 left, 8 right and 4 at top and bottom; with an icon, it starts 8
    // px past the icon.
    QRect area = option.rect.adjusted(12, 4, -8, -4);
    if (!icon.isNull()) {
        const bool onAccent = (option.state & QStyle::State_Selected) && (option.state & QStyle::State_Active);
        // Disabled wins, then an active selection; an inactive selection draws the icon in Normal
        // mode.
        const QIcon::Mode mode = !(option.state & QStyle::State_Enabled) ? QIcon::Disabled
                                 : onAccent                              ? QIcon::Selected
                                                                         : QIcon::Normal;
        icon.paint(painter, iconRect, base.decorationAlignment, mode, QIcon::Off);
        area.setLeft(iconRect.right() + 8);
    }
    painter->save();
    QFont font = option.font;
    painter->setFont(font);
    painter->setPen(option.palette.color(QPalette::Text));
    const QFontMetrics fm(font);
    // Example: an area 40 high gives 20 px to each line; with an odd height the detail gets the
    // extra pixel.
    const int half = area.height() / 2;
    painter->drawText(QRect(area.left(), area.top(), area.width(), half),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      fm.elidedText(text, Qt::ElideRight, area.width()));
    font = DetailFont(font);
    painter->setFont(font);
    painter->setPen(DetailColor());
    const QFontMetrics small(font);
    painter->drawText(QRect(area.left(), area.top() + half, area.width(), area.height() - half),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      small.elidedText(detail.toString(), m_detailElide, area.width()));
    painter->restore();
}

QFont QuTwoLineDelegate::DetailFont(const QFont& title)
{
    constexpr double kScale = 0.82;
    QFont font = title;
    // A font set in pixels (by the style sheet) has pixelSize > 0; 14 px becomes qRound(11.48) =
    // 11, and never below 1. A 10 pt font becomes 8.2 pt. A font with neither size positive is
    // returned unchanged.
    if (title.pixelSize() > 0)
        font.setPixelSize(qMax(1, qRound(title.pixelSize() * kScale)));
    else if (title.pointSizeF() > 0)
        font.setPointSizeF(title.pointSizeF() * kScale);
    return font;
}

QColor QuTwoLineDelegate::DetailColor()
{
    return QColor(0x99, 0x99, 0x99);
}

QSize QuTwoLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Only the height changes; the width stays the base delegate's.
    if (index.data(kRoleDetail).isValid())
        size.setHeight(m_rowHeight);
    return size;
}

} // namespace quillo
