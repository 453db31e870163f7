#pragma once
// What the window shows of a sync: the needs-sync dot on the sync button, a
// looping rotation for the sync icon, the spinning icon over the pages and
// the notebook rows of the notebook list.
#include <QIcon>
#include <QVariantAnimation>
#include <QWidget>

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
    int m_angle = 0;
};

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

// Turns a tool button's icon with an animation while it runs.
void SpinToolIcon(QToolButton* button, const QIcon& icon, QuSpinAnimation* animation);

// The overlay shown over the pages while a full sync runs from another
// page than the record list: a box with the turning sync icon over the
// middle of the widget it covers (a sibling, whose place it follows). It
// lets clicks through.
class QuSyncOverlay : public QWidget {
    Q_OBJECT
public:
    QuSyncOverlay(QWidget* covered, const QIcon& icon);
    QuSpinAnimation* Animation() const { return m_animation; }
    // A line shown under the icon (plain text; empty for none).
    void SetText(const QString& text);
    QString Text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_covered;
    QIcon m_icon;
    QuSpinAnimation* m_animation;
    QString m_text;
};

} // namespace quillo
