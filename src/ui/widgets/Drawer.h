#pragma once
// The window's drawer.
#include <QWidget>

namespace quillo {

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

} // namespace quillo
