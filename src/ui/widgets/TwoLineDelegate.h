#pragma once
// The item delegate of lists whose rows carry a detail line.
#include <QStyledItemDelegate>

namespace quillo {

// Item data role of a list row's detail line.
constexpr int kRoleDetail = Qt::UserRole + 2;

// Draws list rows that carry a detail line (kRoleDetail) as a text over a
// smaller grey detail, each cut to the width; other rows as usual.
class QuTwoLineDelegate : public QStyledItemDelegate {
public:
    QuTwoLineDelegate(QObject* parent, int rowHeight, Qt::TextElideMode detailElide);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The detail line's font: a smaller cut of the title's, whether the
    // title's size is given in points or (by the style sheet) in pixels.
    static QFont DetailFont(const QFont& title);
    // The detail line's light grey.
    static QColor DetailColor();

private:
    int m_rowHeight;
    Qt::TextElideMode m_detailElide;
};

} // namespace quillo
