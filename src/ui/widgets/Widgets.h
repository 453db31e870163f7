#pragma once
// Small helpers for the window's edits, labels and menu items.
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;

namespace quillo {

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
// A submenu whose caption is the translation of key, in the same way.
QMenu* MakeKeyedMenu(QMenu* menu, const char* name, const char* key);

} // namespace quillo
