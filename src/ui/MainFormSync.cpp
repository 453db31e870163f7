// The syncing guard and the account and sync pages.
#include "MainForm.h"

namespace quillo {

bool TMainForm::IsSyncing()
{
    // A request chain of the account or sync client, or any task that holds
    // the store's connection: the store serves one thread at a time.
    const bool busy = m_syncing || m_data.IsConnectionBusy();
    if (busy)
        ShowToast(QStringLiteral("msgSyncing"));
    return busy;
}

void TMainForm::CheckServerChanges() {}

void TMainForm::UpdateSyncDot() {}

void TMainForm::toolSyncClick()
{
    if (IsSyncing())
        return;
    ShowPage(19);
}

void TMainForm::RequestQrLogin()
{
    RequestWechatQrLogin(*m_tasks, *this);
}

void TMainForm::ChooseNotebookWithPassword(const QString& notebookUuid, const QString& password)
{
    // A notebook-choice request: the store's connection belongs to its
    // chain until the answer has been handled.
    m_syncing = true;
    SetDefaultNotebook(*m_tasks, *this, m_data.GetConfig()->token, notebookUuid, password);
}

void TMainForm::RenewNotebookWithPassword(const QString& password)
{
    RenewNotebook(*m_tasks, *this, m_data.GetConfig()->token, password);
}

void TMainForm::HandleLoginResult(const LOGIN_RESULT& result)
{
    // The account pages handle each answer; until then a finished choice
    // or renewal must not leave the window refusing its actions.
    if (result.type == kLoginSetNotebook || result.type == kLoginRenewNotebook)
        m_syncing = false;
}

} // namespace quillo
