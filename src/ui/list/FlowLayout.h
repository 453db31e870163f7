#pragma once
// A layout that places its widgets left to right at their size hints and
// starts a new line when the next one would pass the right edge; its
// height follows the width (height for width).
#include <QLayout>

#include <vector>

namespace quillo {

class QuFlowLayout : public QLayout {
public:
    // horizontalGap and verticalGap: the room between neighbours.
    explicit QuFlowLayout(QWidget* parent, int horizontalGap = 20, int verticalGap = 10);
    ~QuFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in rect (moving them only when apply); the height used.
    int Arrange(const QRect& rect, bool apply) const;

    std::vector<QLayoutItem*> m_items;
    int m_horizontalGap;
    int m_verticalGap;
};

} // namespace quillo
