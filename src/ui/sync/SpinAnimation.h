#pragma once
// The looping rotation of the sync icons, and a tool button whose icon it
// turns.
#include <QIcon>
#include <QVariantAnimation>

class QToolButton;

namespace quillo {

// A rotation from 0 to 360 degrees that repeats while it runs (one turn a
// second). SetEnabled starts or stops it; stopping returns it to 0.
class QuSpinAnimation : public QVariantAnimation {
    Q_OBJECT
public:
    explicit QuSpinAnimation(QObject* parent);
    void SetEnabled(bool on);
    bool IsEnabled() const { return state() == QAbstractAnimation::Running; }
    int Angle() const { return m_angle; }

signals:
    void angleChanged(int degrees);

protected:
    void updateCurrentValue(const QVariant& value) override;

private:
    static constexpr int kStep = 15; // degrees
    int m_angle = 0;
};

// Turns a tool button's icon with an animation while it runs.
void SpinToolIcon(QToolButton* button, const QIcon& icon, QuSpinAnimation* animation);

} // namespace quillo
