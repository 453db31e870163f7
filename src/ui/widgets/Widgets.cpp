/*
 * Helpers for line edits, labels and menus. The Enter filter is a child of its edit, so it lives
 * and dies with it. A password edit's reveal action is found through the "quRevealAction"
 * property. Keyed menu items store their key in "quKey" and show the key itself as their caption
 * at first.
 */
#include "Widgets.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

namespace quillo {

namespace {

class EnterFilter : public QObject {
public:
    EnterFilter(QObject* parent, std::function<void()> action)
        : QObject(parent), m_action(std::move(action))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                if (!key->isAutoRepeat())
                    m_action();
                // Every Enter or Return press is consumed, repeats included, so the edit itself
                // never receives it.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

} // namespace

void OnEnterPressed(QWidget* edit, std::function<void()> action)
{
    edit->installEventFilter(new EnterFilter(edit, std::move(action)));
}

QAction* RevealActionOf(const QLineEdit* edit)
{
    // Null when the property is unset or holds something that is not a QAction.
    return qobject_cast<QAction*>(edit->property("quRevealAction").value<QObject*>());
}

void MaskPasswordEdit(QLineEdit* edit, bool masked)
{
    if (QAction* reveal = RevealActionOf(edit)) {
        // Signals are blocked so that unchecking the action fires none of its signals.
        reveal->blockSignals(true);
        reveal->setChecked(false);
        reveal->blockSignals(false);
        reveal->setVisible(masked);
    }
    edit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

QLabel* MakePassiveLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Clicks pass through to whatever lies under the label.
    label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    return label;
}

QAction* MakeKeyedAction(QMenu* menu, const char* name, const char* key)
{
    // The key is the first caption; the "quKey" property lets captions be replaced with
    // translations later.
    QAction* action = menu->addAction(QLatin1String(key));
    action->setObjectName(QLatin1String(name));
    action->setProperty("quKey", QLatin1String(key));
    return action;
}

QMenu* MakeKeyedMenu(QMenu* menu, const char* name, const char* key)
{
    QMenu* submenu = menu->addMenu(QLatin1String(key));
    submenu->setObjectName(QLatin1String(name));
    submenu->menuAction()->setProperty("quKey", QLatin1String(key));
    return submenu;
}

} // namespace quillo
