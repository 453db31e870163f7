#pragma once
// An option row of the window's list pages.
#include <QAbstractButton>

class QLabel;

namespace quillo {

// A list-box row with a text and a detail line under it; clickable.
class QuListBoxItem : public QAbstractButton {
    Q_OBJECT
public:
    explicit QuListBoxItem(QWidget* parent = nullptr);
    void SetDetail(const QString& detail);
    QString Detail() const;
    void setText(const QString& text);
    QString text() const;
    QSize sizeHint() const override;
    // A control at the row's right end (a switch); the row keeps room for it.
    void SetAccessory(QWidget* accessory);
    QWidget* Accessory() const { return m_accessory; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Gives both lines the height of a line that mixes Chinese and Latin
    // text, so rows of one page match whatever script their texts use.
    void KeepLineHeights();

    QLabel* m_text;
    QLabel* m_detail;
    QWidget* m_accessory = nullptr;
};

} // namespace quillo
