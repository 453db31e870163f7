#pragma once
// How a row of the record list is laid out and painted. One layout function
// gives the rectangles of every part of a row; the delegate paints by it and
// the list view hit-tests by it, so what is clicked is what is drawn.
//
//   +--------------------------------------------------------------+
//   | [x] [icon] title ......................................  (…)  |
//   |  32x32     detail line ......   [tag 1] [tag 0]               |
//   +--------------------------------------------------------------+
//
// The check box shows only in multiple selection, on record rows; the
// accessory (…) and the tag buttons only on record rows; a swiped row shows
// its delete button over the right end.
#include "RecordListModel.h"

#include <QFont>
#include <QRect>
#include <QStyledItemDelegate>

#include <vector>

namespace quillo {

constexpr int kRecordRowHeight = 56;

// The fonts of a row, in pixels.
struct QuRowFonts {
    QFont text;   // the title, 14 px
    QFont detail; // the detail line, 12 px
    QFont tag;    // the tag buttons, 12 px
    static QuRowFonts From(const QFont& base);
};

struct QuRowTagButton {
    QString name; // "ItemButtonTag0", "ItemButtonTag1", ...
    QString tag;
    QRect rect;
};

struct QuRowLayout {
    QRect check;        // null unless the row shows a check box
    QRect image;        // the picture as drawn
    QRect imageHit;     // where a click counts as one on the picture
    QRect linkBand;     // where the pointer becomes a hand over a link
    QRect text;
    QRect detail;
    QRect accessory;    // null on rows without one
    QRect deleteButton; // null unless the row is swiped
    std::vector<QuRowTagButton> tagButtons; // the ones that fit, index order
};

// The parts of a row a click can hit, in the order they are tested.
enum class QuRowPart { None, DeleteButton, Check, TagButton, Image, Accessory, Plain };

struct QuRowHit {
    QuRowPart part = QuRowPart::None;
    int tagIndex = -1; // for TagButton: index into tagButtons
    QString tag;       // for TagButton: its tag
};

// Width of a tag button for a tag: its text width + 18.
int TagButtonWidth(const QFontMetrics& metrics, const QString& tag);

// The layout of row in rect (the row's rectangle in the list's viewport).
QuRowLayout LayoutRecordRow(const QRect& rect, const QuRecordRow& row, const QuRowFonts& fonts,
                            bool editMode, bool swiped);

// The part of a row under point (viewport coordinates). Tag buttons come
// before the picture and the accessory; the picture counts only on a link.
QuRowHit HitTestRecordRow(const QuRowLayout& layout, const QuRecordRow& row, const QPoint& point,
                          bool editMode);

class QuRecordListView;

class QuRecordListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit QuRecordListDelegate(QuRecordListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Painted rows since the last reset (the scrolling benchmark reads it).
    long PaintedRows() const { return m_painted; }
    void ResetPaintedRows() { m_painted = 0; }

private:
    QuRecordListView* m_view;
    mutable long m_painted = 0;
};

} // namespace quillo
