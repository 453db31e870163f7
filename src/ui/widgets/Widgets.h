#pragma once
// Small widgets of the main window that Qt has no ready match for.
#include <QAbstractButton>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QLabel;

class QAction;
class QLineEdit;
class QMenu;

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

// The drawer: a panel sliding over the left of the window on a dimmed
// backdrop; a click on the backdrop closes it.
class QuDrawer : public QWidget {
    Q_OBJECT
public:
    explicit QuDrawer(QWidget* parent, int panelWidth);
    QWidget* Panel() const { return m_panel; }
    void Open();
    void Close();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_panel;
    int m_panelWidth;
};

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

// Runs action when Enter or Return is pressed in edit: once per press, a
// held key's repeats do nothing. The filter lives as long as the edit.
void OnEnterPressed(QWidget* edit, std::function<void()> action);

// Masks a password edit (masked) or shows its text as a plain field: its
// reveal button (the property "quRevealAction") is let go and shows only
// on a masked edit.
void MaskPasswordEdit(QLineEdit* edit, bool masked);
// The reveal button of a password edit (null for an edit without one).
QAction* RevealActionOf(const QLineEdit* edit);

// A label that lets mouse events through and draws nothing but its text.
QLabel* MakePassiveLabel(QWidget* parent, const char* name);

// A menu item whose caption is the translation of key (the window's
// ApplyCaptions gives it that text).
QAction* MakeKeyedAction(QMenu* menu, const char* name, const char* key);

} // namespace quillo
