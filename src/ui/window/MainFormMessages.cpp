// Translation lookup, the captions, the toast, the error-code table and the
// confirmation dialog.
#include "MainForm.h"

#include "AboutScreen.h"

#include "ui/list/RecordListView.h"
#include "ui/widgets/ListBoxItem.h"
#include "ui/widgets/Widgets.h"

#include "platform/core/DebugLog.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

namespace quillo {

// Looks the key up in the translation table; Caption below uses the caption table of the same
// object.
QString TMainForm::Tr(const QString& key) const
{
    return m_translation.Lookup(key);
}

QString TMainForm::Caption(const QString& key) const
{
    return m_translation.Caption(key);
}

// The language is set first, so that ApplyCaptions reads every caption in the new language.
void TMainForm::TranslateUi()
{
    m_translation.SetLanguage(QStringLiteral("cn"));
    ApplyCaptions();
}

void TMainForm::ApplyCaptions()
{
    // Stock dialogs and buttons speak the window's language too.
    if (!UseQtTranslations(m_translation.Language()))
        DebugLog(QStringLiteral("Qt's own translations for the window language are missing"));

    // Controls whose design text is a key show that key's text.
    const auto widgets = findChildren<QWidget*>();
    // Each child widget is checked for three separate properties, so one widget can take a text, a
    // detail and a placeholder. For the text, the first matching type wins, and a widget of none
    // of these types keeps its design text.
    for (QWidget* widget : widgets) {
        const QVariant key = widget->property("quKey");
        if (key.isValid()) {
            const QString text = Caption(key.toString());
            if (auto* item = qobject_cast<QuListBoxItem*>(widget))
                item->setText(text);
            else if (auto* label = qobject_cast<QLabel*>(widget))
                label->setText(text);
            else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                button->setText(text);
        }
        // The detail key is used only by list-box items; on any other widget it is ignored.
        const QVariant detail = widget->property("quDetailKey");
        if (detail.isValid()) {
            if (auto* item = qobject_cast<QuListBoxItem*>(widget))
                item->SetDetail(Caption(detail.toString()));
        }
        const QVariant prompt = widget->property("quPromptKey");
        if (prompt.isValid()) {
            if (auto* edit = qobject_cast<QLineEdit*>(widget))
                edit->setPlaceholderText(Caption(prompt.toString()));
        }
    }
    // Menu items whose caption is a key (a submenu's title is its action's).
    const auto actions = findChildren<QAction*>();
    for (QAction* action : actions) {
        const QVariant key = action->property("quKey");
        if (key.isValid())
            action->setText(Caption(key.toString()));
    }
    // Each view-combo item keeps its caption key as item data, and its text is rebuilt from that
    // key.
    for (int i = 0; i < ComboBoxView->count(); ++i)
        ComboBoxView->setItemText(i, Caption(ComboBoxView->itemData(i).toString()));
    // The recent-files group header keeps its key in Qt::UserRole, not in a property.
    ListBoxGroupHeaderRecent->setText(Caption(ListBoxGroupHeaderRecent->data(Qt::UserRole).toString()));

    // The captions of the window's own table.
    setWindowTitle(Tr(QStringLiteral("Caption")));
    // The options, about and list screens set their own captions after the window's, each given
    // the window itself.
    m_options->ApplyCaptions(*this);
    m_about->ApplyCaptions(*this);
    m_list->ApplyCaptions(*this);
    // The tray menu's captions are set with the tray (SetTrayIcon).
}

void TMainForm::ShowToast(const QString& key)
{
    // An empty key shows nothing; a toast already shown stays, and its timer keeps running.
    if (key.isEmpty())
        return;
    ShowToastText(key, Tr(key));
}

void TMainForm::ShowToastText(const QString& key, const QString& text)
{
    // The timer is stopped before it is restarted, so a new toast replaces the current one and
    // gets the full display time. The overlay is laid out and raised before the text can show.
    TimerMessage->stop();
    LabelMessage->setText(text);
    LayoutOverlays();
    LayoutMessage->show();
    LayoutMessage->raise();
    TimerMessage->start();
    // The prompts object is told the key and the text only after the toast is visible.
    m_prompts->ToastShown(key, text);
}

void TMainForm::TimerMessageTimer()
{
    // Hiding the overlay ends the toast; stopping the timer keeps it from firing again.
    TimerMessage->stop();
    LayoutMessage->hide();
}

QString TMainForm::ErrorKey(int32_t code)
{
    // Both 1 and 1002 give "account-unavailable", and both 2 and 1003 give "password-needed". Any
    // code not listed, including 0, falls to "unknown-error", the key Guarded also uses.
    switch (code) {
    case 1:
    case 1002:
        return QStringLiteral("account-unavailable");
    case 2:
    case 1003:
        return QStringLiteral("password-needed");
    case 3:
        return QStringLiteral("msgInvalidDatabase");
    case 4:
        return QStringLiteral("msgInvalidCounts");
    case 1000:
        return QStringLiteral("msgInvalidVersion");
    case 1004:
        return QStringLiteral("login-try-more");
    case 1005:
        return QStringLiteral("msgNoNotebooks");
    case 1006:
        return QStringLiteral("msgInvalidServerCounts");
    case 1007:
        return QStringLiteral("msgInvalidServerData");
    case 1009:
        return QStringLiteral("msgUpdateClient");
    case 1011:
        return QStringLiteral("msgRedisNoResponse");
    case 1015:
        return QStringLiteral("msgPermissionDenied");
    case 6666:
        return QStringLiteral("msgSyncSuccess");
    default:
        return QStringLiteral("unknown-error");
    }
}

void TMainForm::ShowErrorToast(int32_t code)
{
    // For example, code 1003 gives the key "password-needed", and the toast shows Tr of that key.
    ShowToast(ErrorKey(code));
}

void TMainForm::Confirm(int32_t code, const QString& text)
{
    // The code is stored before the dialog opens, because ConfirmAccepted reads it to choose the
    // action.
    m_confirmCode = code;
    // Modal: the OK action has run when this returns.
    if (m_prompts->Confirm(this, text))
        ConfirmAccepted();
}

void TMainForm::ConfirmAccepted()
{
    // Runs under Guarded: a thrown exception is logged and shown as the unknown-error toast. The
    // delete and restore cases do nothing while a sync runs. The old-version case only sets its
    // flag, even during a sync, and unlisted codes do nothing.
    Guarded("ConfirmAccepted", [this] {
        switch (m_confirmCode) {
        case ConfirmDelete:
            if (IsSyncing())
                return;
            m_list->DeleteRecord(m_currentUuid);
            break;
        case ConfirmDeleteChecked:
            if (IsSyncing())
                return;
            m_list->DeleteCheckedRecords();
            break;
        case ConfirmOldVersion:
            m_oldVersionAccepted = true;
            break;
        case ConfirmRestoreVersion:
            if (IsSyncing())
                return;
            // Restores the version the list currently has selected, for the current record.
            RestoreVersion(m_currentUuid, m_list->VersionId());
            break;
        default:
            break;
        }
    });
}

} // namespace quillo
