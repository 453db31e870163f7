/*
 * Lays out, hit-tests and paints one row of the record list. LayoutRecordRow computes every
 * rectangle from the row's rect, its kind, multiple selection and the swipe state;
 * HitTestRecordRow and paint both work from that layout, so the areas that take clicks are the
 * ones drawn. paint reads the row from the view's model, lays it out anew each time and draws it
 * in fixed colours, and sizeHint gives every row the same height.
 */
#include "RecordListDelegate.h"

#include "ListImages.h"
#include "RecordListView.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quillo {

namespace {

const QColor kTitleColor(0x22, 0x22, 0x22);
const QColor kDetailColor(0x9a, 0x9a, 0x9a);
const QColor kSeparatorColor(0xec, 0xec, 0xec);
const QColor kTagFill(0xe8, 0xf3, 0xec);
const QColor kTagBorder(0xb5, 0xd9, 0xc3);
const QColor kTagText(0x2a, 0x75, 0x4b);
const QColor kAccessoryColor(0xa8, 0xa8, 0xa8);
const QColor kCheckColor(0x2e, 0x8b, 0x57);
const QColor kDeleteColor(0xd9, 0x3b, 0x30);

// Pixel sizes of the row layout; kCheckShift moves the picture and text right to make room for the
// check box.
constexpr int kTagButtonHeight = 20;
constexpr int kTagButtonBottomGap = 6;
constexpr int kTagButtonGap = 10;
constexpr int kRightSpace = 8;
constexpr int kAccessorySize = 24;
constexpr int kTextX = 50;
constexpr int kCheckShift = 34;
constexpr int kDeleteButtonWidth = 84;

// A checked box is a filled rounded square with a white tick drawn as a three-point polyline; an
// unchecked one is a white rounded square with an outline; the 1-pixel inset keeps the pen inside
// box.
void PaintCheck(QPainter& p, const QRect& box, bool checked)
{
    const QRectF r = QRectF(box).adjusted(1, 1, -1, -1);
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(kCheckColor);
        p.drawRoundedRect(r, 4, 4);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(r.left() + 4, r.center().y()),
                                  QPointF(r.left() + 7.5, r.bottom() - 4.5),
                                  QPointF(r.right() - 3.5, r.top() + 4.5)}));
    } else {
        p.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 1.5));
        p.setBrush(Qt::white);
        p.drawRoundedRect(r, 4, 4);
    }
}

// A ring of radius 10 around three dots 5 px apart, all centred in box.
void PaintAccessory(QPainter& p, const QRect& box)
{
    const QPointF centre = QRectF(box).center();
    p.setPen(QPen(kAccessoryColor, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccessoryColor);
    for (int i = -1; i <= 1; ++i)
        p.drawEllipse(QPointF(centre.x() + i * 5, centre.y()), 1.7, 1.7);
}

} // namespace

// Title 14 px, detail and tag 12 px; everything else comes from base.
QuRowFonts QuRowFonts::From(const QFont& base)
{
    QuRowFonts fonts;
    fonts.text = base;
    fonts.text.setPixelSize(14);
    fonts.detail = base;
    fonts.detail.setPixelSize(12);
    fonts.tag = base;
    fonts.tag.setPixelSize(12);
    return fonts;
}

int TagButtonWidth(const QFontMetrics& metrics, const QString& tag)
{
    // 18 px of padding beyond the text; LayoutRecordRow uses this width both to place a button and
    // to test whether it fits.
    return metrics.horizontalAdvance(tag) + 18;
}

QuRowLayout LayoutRecordRow(const QRect& rect, const QuRecordRow& row, const QuRowFonts& fonts,
                            bool editMode, bool swiped)
{
    QuRowLayout layout;
    const bool record = row.kind == QuRowKind::Record;
    const int left = rect.left();
    const int top = rect.top();
    int shift = 0;
    // Only record rows get a check box in multiple selection, and only then do the picture and
    // text shift right by kCheckShift.
    if (editMode && record) {
        layout.check = QRect(left + 10, top + (rect.height() - 20) / 2, 20, 20);
        shift = kCheckShift;
    }
    layout.image = QRect(left + 4 + shift, top + 12, 32, 32);
    layout.imageHit = layout.image;
    if (!editMode) {
        // 0 < x < 45 and top + 12 < y < top + 43.
        layout.linkBand = QRect(left + 1, top + 13, 44, 30);
        // Outside multiple selection the link picture's hit area covers both the picture and the
        // band beside it.
        layout.imageHit = layout.image.united(layout.linkBand);
    }

    // Example: a row 320 wide at left 0 starts with contentRight 312; a record outside multiple
    // selection gets its accessory at x 288 to 311, and contentRight becomes 280.
    int contentRight = left + rect.width() - kRightSpace;
    if (record && !editMode) {
        layout.accessory = QRect(contentRight - kAccessorySize, top + (rect.height() - kAccessorySize) / 2,
                                 kAccessorySize, kAccessorySize);
        contentRight = layout.accessory.left() - kRightSpace;
    }
    const int textX = left + kTextX + shift;
    // A record's title takes a 22-px band at the top, leaving room for the detail line below.
    if (record)
        layout.text = QRect(textX, top + 4, std::max(1, contentRight - textX), 22);
    else // tag rows carry no detail: the title sits in the middle
        layout.text = QRect(textX, top, std::max(1, contentRight - textX), rect.height());

    int detailRight = contentRight;
    if (record) {
        const QFontMetrics tagMetrics(fonts.tag);
        const QFontMetrics detailMetrics(fonts.detail);
        // The buttons leave the detail line its room; the ones that do not
        // fit are not shown.
        const int floor = textX + detailMetrics.horizontalAdvance(row.detail) + 8;
        const int buttonTop = top + rect.height() - kTagButtonBottomGap - kTagButtonHeight;
        // Buttons go from the right edge leftward in tag order, kTagButtonGap apart; the first
        // empty tag or the first one crossing floor ends the loop, so later tags are dropped even
        // when narrower. Example: a first tag 40 wide at contentRight 280 spans 240 to 279, and
        // the next starts from x 230.
        int x = contentRight;
        const QStringList parts = row.tags.split(QLatin1Char(','));
        for (int i = 0; i < parts.size(); ++i) {
            const QString& tag = parts[i];
            if (tag.isEmpty())
                break;
            const int width = TagButtonWidth(tagMetrics, tag);
            const QRect button(x - width, buttonTop, width, kTagButtonHeight);
            if (button.left() < floor)
                break;
            // Each button's name carries its index in the tag list.
            layout.tagButtons.push_back({QStringLiteral("ItemButtonTag%1").arg(i), tag, button});
            // The detail line stops 8 px short of the leftmost button placed.
            detailRight = button.left() - 8;
            x -= width + kTagButtonGap;
        }
        // With no buttons the detail runs to contentRight; every width is at least 1.
        layout.detail = QRect(textX, top + 26, std::max(1, detailRight - textX), 20);
    }
    // The delete button covers the row's right 84 px, only for the swiped record row outside
    // multiple selection.
    if (swiped && record && !editMode)
        layout.deleteButton = QRect(left + rect.width() - kDeleteButtonWidth, top, kDeleteButtonWidth,
                                    rect.height());
    return layout;
}

QuRowHit HitTestRecordRow(const QuRowLayout& layout, const QuRecordRow& row, const QPoint& point,
                          bool editMode)
{
    QuRowHit hit;
    const bool record = row.kind == QuRowKind::Record;
    // The delete button wins over every other part; then come multiple selection, the tag buttons,
    // the link picture and the accessory, and anything else is Plain.
    if (!layout.deleteButton.isNull() && layout.deleteButton.contains(point)) {
        hit.part = QuRowPart::DeleteButton;
        return hit;
    }
    if (editMode) {
        // In multiple selection a click anywhere on a record row checks it.
        hit.part = record ? QuRowPart::Check : QuRowPart::Plain;
        return hit;
    }
    for (size_t i = 0; i < layout.tagButtons.size(); ++i) {
        if (layout.tagButtons[i].rect.contains(point)) {
            hit.part = QuRowPart::TagButton;
            hit.tagIndex = static_cast<int>(i);
            hit.tag = layout.tagButtons[i].tag;
            return hit;
        }
    }
    // The picture counts as a link only for records with kFlagLink; elsewhere a click on it is
    // Plain.
    if (record && (row.flags & kFlagLink) && layout.imageHit.contains(point)) {
        hit.part = QuRowPart::Image;
        return hit;
    }
    if (!layout.accessory.isNull() && layout.accessory.contains(point)) {
        hit.part = QuRowPart::Accessory;
        return hit;
    }
    hit.part = QuRowPart::Plain;
    return hit;
}

QuRecordListDelegate::QuRecordListDelegate(QuRecordListView* view)
    : QStyledItemDelegate(view), m_view(view)
{
}

void QuRecordListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    const QuRecordListModel* model = m_view->RecordModel();
    if (!model || index.row() < 0 || index.row() >= model->rowCount())
        return;
    ++m_painted;
    const QuRecordRow& row = model->Row(index.row());
    const bool editMode = m_view->EditMode();
    const QuRowFonts fonts = m_view->RowFonts();
    // Only the view's swiped row is laid out with its delete button.
    const QuRowLayout layout = LayoutRecordRow(option.rect, row, fonts, editMode,
                                               m_view->SwipedRow() == index.row());
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(option.rect, Qt::white);
    p.setPen(QPen(kSeparatorColor, 1));
    // The separator starts at the text's left edge, so it is inset past the picture.
    p.drawLine(QPoint(layout.text.left(), option.rect.bottom()),
               QPoint(option.rect.right(), option.rect.bottom()));

    if (!layout.check.isNull())
        PaintCheck(p, layout.check, row.checked);

    // Without a paint device the picture is rendered at ratio 1.0.
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    p.drawImage(layout.image, ListImagePicture(ImageOfRow(row), layout.image.width(), ratio));

    p.setFont(fonts.text);
    p.setPen(kTitleColor);
    const QFontMetrics titleMetrics(fonts.text);
    // The title is cut with an ellipsis to the text rect's width.
    p.drawText(layout.text, Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(row.title, Qt::ElideRight, layout.text.width()));

    if (!layout.detail.isNull()) {
        p.setFont(fonts.detail);
        p.setPen(kDetailColor);
        const QFontMetrics detailMetrics(fonts.detail);
        p.drawText(layout.detail, Qt::AlignLeft | Qt::AlignVCenter,
                   detailMetrics.elidedText(row.detail, Qt::ElideRight, layout.detail.width()));
    }

    if (!layout.tagButtons.empty()) {
        p.setFont(fonts.tag);
        for (const QuRowTagButton& button : layout.tagButtons) {
            // The half-pixel inset puts the 1-pixel border on pixel centres; a radius of half the
            // height rounds the ends fully.
            const QRectF r = QRectF(button.rect).adjusted(0.5, 0.5, -0.5, -0.5);
            p.setPen(QPen(kTagBorder, 1));
            p.setBrush(kTagFill);
            p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
            p.setPen(kTagText);
            p.drawText(button.rect, Qt::AlignCenter, button.tag);
        }
    }

    if (!layout.accessory.isNull())
        PaintAccessory(p, layout.accessory);

    if (!layout.deleteButton.isNull()) {
        p.fillRect(layout.deleteButton, kDeleteColor);
        p.setFont(fonts.text);
        p.setPen(Qt::white);
        p.drawText(layout.deleteButton, Qt::AlignCenter, m_view->DeleteText());
    }
    p.restore();
}

QSize QuRecordListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Width follows the option rect, or 300 when it has none yet; the height is always
    // kRecordRowHeight.
    return QSize(option.rect.width() > 0 ? option.rect.width() : 300, kRecordRowHeight);
}

} // namespace quillo
