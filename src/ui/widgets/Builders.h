#pragma once
// The makers of the window's controls, shared by the frame and its screens.
// Controls carry their names as objectName; a control whose design text is
// a translation key keeps the key in the property "quKey" (an edit's prompt
// in "quPromptKey"), and the window's ApplyCaptions gives it the key's text.
#include <QLatin1String>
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

// A line edit with a rounded frame; a masked one has a reveal button at its
// end (its property "quRevealAction"), and the window guards what is copied
// from it while revealed (every such edit, once all pages are built).
QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* promptKey, bool masked);

QPushButton* MakeButton(QWidget* parent, const char* name, const char* key, const char* style);

// An options row captioned key, with a detail line of detailKey unless it
// is empty (its key in the property "quDetailKey").
QuListBoxItem* MakeListItem(QWidget* parent, const char* name, const char* key, const char* detailKey);

// A page's column with its margin on every side.
QVBoxLayout* PageLayout(QWidget* page, int margin);

} // namespace quillo
