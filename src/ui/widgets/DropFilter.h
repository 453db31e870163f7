#pragma once
// One event filter for every control that takes drops. A drag over a target
// is offered as a copy when usable() says its data gives something, and is
// refused otherwise; a drop on a target goes to dropped() with the target.
// A drag that starts inside a target (text moved within an editor) is left
// to the target itself.
#include <QHash>
#include <QObject>

#include <functional>

class QMimeData;
class QWidget;

namespace quillo {

class QuDropFilter : public QObject {
    Q_OBJECT
public:
    using Usable = std::function<bool(const QMimeData* data)>;
    using Dropped = std::function<void(QWidget* target, const QMimeData* data)>;

    QuDropFilter(QObject* parent, Usable usable, Dropped dropped);
    // Makes widget a target; a scroll area's viewport takes its events.
    void AddTarget(QWidget* widget);
    // The target whose events arrive at receiver; null for none.
    QWidget* TargetOf(QObject* receiver) const { return m_targets.value(receiver, nullptr); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Usable m_usable;
    Dropped m_dropped;
    QHash<QObject*, QWidget*> m_targets; // receiver -> target
};

} // namespace quillo
