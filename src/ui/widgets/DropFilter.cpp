/*
 * Implements the shared drop filter. AddTarget records which receiving widget stands for which
 * target and watches that receiver. eventFilter then takes drag enter, move and drop on the
 * receivers, except drags that started inside the target.
 */
#include "DropFilter.h"

#include <QAbstractScrollArea>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace quillo {

QuDropFilter::QuDropFilter(QObject* parent, Usable usable, Dropped dropped)
    : QObject(parent), m_usable(std::move(usable)), m_dropped(std::move(dropped))
{
}

void QuDropFilter::AddTarget(QWidget* widget)
{
    QWidget* receiver = widget;
    // A scroll area gets drag events on its viewport, so the viewport is watched and both widgets
    // accept drops.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
        receiver = area->viewport();
    widget->setAcceptDrops(true);
    receiver->setAcceptDrops(true);
    m_targets.insert(receiver, widget);
    receiver->installEventFilter(this);
    // Removing the entry when the receiver is destroyed keeps the map free of dead receivers.
    connect(receiver, &QObject::destroyed, this,
            [this, receiver] { m_targets.remove(receiver); });
}

bool QuDropFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QObject::eventFilter(watched, event);
    QWidget* target = TargetOf(watched);
    if (!target)
        return QObject::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event);
    // A drag whose source is the target or one of its children is passed on unfiltered, so the
    // target handles it.
    if (auto* source = qobject_cast<QWidget*>(drop->source());
        source && (source == target || target->isAncestorOf(source)))
        return QObject::eventFilter(watched, event);
    const QMimeData* data = drop->mimeData();
    if (!m_usable(data)) {
        drop->ignore();
        // The event is consumed even when refused, so the target's own drop handling never sees
        // unusable data.
        return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop)
        m_dropped(target, data);
    return true;
}

} // namespace quillo
