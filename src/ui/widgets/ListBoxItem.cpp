/*
 * Implements the list row as a button holding two labels in a vertical layout: the caption and a
 * word-wrapped detail line that shows only when its text is non-empty. An optional accessory sits
 * outside the layout. It is placed by hand at the right and recentred on every resize, while the
 * layout's right margin widens to leave room for it. On polish both labels get the height of a
 * sample line. Painting draws the styled background, then tints the row when it is pressed or
 * hovered.
 */
#include "ListBoxItem.h"
#include "Widgets.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

namespace quillo {

QuListBoxItem::QuListBoxItem(QWidget* parent) : QAbstractButton(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 6, 14, 6);
    layout->setSpacing(2);
    m_text = MakePassiveLabel(this, "text");
    m_detail = MakePassiveLabel(this, "detail");
    m_detail->setWordWrap(true);
    layout->addWidget(m_text);
    layout->addWidget(m_detail);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(44);
}

void QuListBoxItem::SetDetail(const QString& detail)
{
    m_detail->setText(detail);
    m_detail->setVisible(!detail.isEmpty());
}

QString QuListBoxItem::Detail() const { return m_detail->text(); }

void QuListBoxItem::setText(const QString& text)
{
    m_text->setText(text);
    // setText is not virtual, so a call through a QAbstractButton pointer sets only the base text
    // and leaves the label unchanged.
    QAbstractButton::setText(text);
}

QString QuListBoxItem::text() const { return m_text->text(); }

void QuListBoxItem::SetAccessory(QWidget* accessory)
{
    m_accessory = accessory;
    accessory->setParent(this);
    const QSize size = accessory->sizeHint();
    accessory->resize(size);
    QMargins margins = layout()->contentsMargins();
    // The right margin becomes the left margin plus the accessory width plus 8: with the default
    // 14 and a 40-wide accessory, that is 62.
    margins.setRight(margins.left() + size.width() + 8);
    layout()->setContentsMargins(margins);
    accessory->show();
}

bool QuListBoxItem::event(QEvent* event)
{
    const bool handled = QAbstractButton::event(event);
    // The base class handles Polish first, so the style sheet's fonts are in place before the
    // lines are measured.
    if (event->type() == QEvent::Polish)
        KeepLineHeights();
    return handled;
}

void QuListBoxItem::KeepLineHeights()
{
    static const QString sample = QStringLiteral("\u6c49Ag");
    for (QLabel* line : {m_text, m_detail}) {
        line->ensurePolished();
        const QFontMetrics metrics(line->font());
        // The sample is measured as a single line inside a generous box, and the height of its
        // bounding rectangle becomes each label's minimum.
        line->setMinimumHeight(
            metrics.boundingRect(QRect(0, 0, 1000, 1000), Qt::TextSingleLine, sample).height());
    }
}

void QuListBoxItem::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    if (m_accessory)
        m_accessory->move(width() - layout()->contentsMargins().left() - m_accessory->width(),
                          (height() - m_accessory->height()) / 2);
}

QSize QuListBoxItem::sizeHint() const
{
    // The hint never falls below 100 by 44, with or without a layout.
    return layout() ? layout()->sizeHint().expandedTo(QSize(100, 44)) : QSize(100, 44);
}

void QuListBoxItem::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    if (isDown() || underMouse())
        painter.fillRect(rect(), isDown() ? QColor(0xe6, 0xf2, 0xeb) : QColor(0xf1, 0xf8, 0xf4));
}

} // namespace quillo
