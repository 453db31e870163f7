// The wiring of the password, options and about screens to the window:
// their signals and what they ask of it.
#include "MainForm.h"

#include "AboutScreen.h"

#include "ui/list/RecordListModel.h"

#include <QToolButton>

namespace quillo {

void TMainForm::ConnectScreenHandlers()
{
    // A click on toolDone always goes to the modify-password screen, whatever page is showing.
    connect(toolDone, &QToolButton::clicked, this, [this] { m_modifyPassword->toolDoneClick(); });
    connect(m_about, &QuAboutScreen::StartClicked, this, [this] { OpenStartupDatabase(); });
    connect(m_about, &QuAboutScreen::UrlAsked, this, [this](const QString& address) { OpenUrl(address); });
}

QString TMainForm::CurrentRecordUuid() const
{
    return m_currentUuid;
}

void TMainForm::DatabaseOpenedWithPassword()
{
    // The note is saved only when it was the one waiting for this password.
    if (m_note->NotePendingPassword())
        SaveNoteAfterPassword();
}

void TMainForm::RecordOpenedWithPassword(const QuRecord& record, const QString& password)
{
    // The password is handed to the note screen before ShowRecord, so the screen has it when the
    // record is shown.
    m_note->SetRecordPassword(password);
    ShowRecord(record);
}

void TMainForm::NotebookChoicePassword(const QString& password)
{
    // The notebook is the one the sync screen has chosen at the moment the password arrives.
    ChooseNotebookWithPassword(m_sync->ChosenNotebook(), password);
}

void TMainForm::NotebookRenewalPassword(const QString& password)
{
    RenewNotebookWithPassword(password);
}

void TMainForm::NewFilePasswordAsked()
{
    // Only the page code changes; the tab, the title and the head tools stay as they are.
    m_pageCode = QuPageNewFilePassword;
}

void TMainForm::RecordLockChanged(const QString& uuid, bool locked)
{
    UpdateSyncDot();
    SetItemFlag(uuid, kFlagLocked, locked);
}

bool TMainForm::AutoStartEnabled()
{
    return IsAutoStartEnabled();
}

int32_t TMainForm::ChangeAutoStart(bool on)
{
    return SetAutoStart(on);
}

} // namespace quillo
