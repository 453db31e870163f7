#pragma once
// The needs-sync dot of the sync button.
#include <QWidget>

class QToolButton;

namespace quillo {

// The red needs-sync dot at the top right corner of a tool button; it lets
// clicks through to the button.
class QuSyncDot : public QWidget {
    Q_OBJECT
public:
    explicit QuSyncDot(QToolButton* button);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();
    QToolButton* m_button;
};

} // namespace quillo
