#pragma once
// An on/off switch: a check box drawn as a sliding knob in a rounded track,
// green when on. It keeps QCheckBox's signals and check state.
#include <QCheckBox>

namespace quillo {

class QuSwitch : public QCheckBox {
    Q_OBJECT
public:
    explicit QuSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

} // namespace quillo
