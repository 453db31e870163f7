#pragma once
// The makers of the window's controls: a control carries its name as
// objectName; one whose design text is a translation key keeps the key in
// the property "quKey" (an edit's prompt in "quPromptKey", a row's detail in
// "quDetailKey"), and the window's ApplyCaptions gives it the key's text.
#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quillo {

class QuListBoxItem;

template <class W>
W* Make(QWidget* parent, const char* name)
{
    auto* widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Marks a control whose text is the translation of key.
template <class W>
W* Keyed(W* widget, const char* key)
{
    widget->setProperty("quKey", QLatin1String(key));
    widget->setText(QLatin1String(key));
    return widget;
}

// An edit of the round-corner style prompting promptKey; a masked one is a
// password edit with a reveal button at its end, and what is copied from it
// while revealed counts as a password.
QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* promptKey, bool masked);
QPushButton* MakeButton(QWidget* parent, const char* name, const char* key, const char* style);
// An options row captioned key, with a detail line of detailKey unless it
// is empty.
QuListBoxItem* MakeListItem(QWidget* parent, const char* name, const char* key,
                            const char* detailKey);
// A page's column with margin on every side.
QVBoxLayout* PageLayout(QWidget* page, int margin);

} // namespace quillo
