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

void TMainForm::RequestQrLogin() {}

void TMainForm::ChooseNotebookWithPassword(const QString& notebookUuid, const QString& password)
{
    (void)notebookUuid;
    (void)password;
}

void TMainForm::RenewNotebookWithPassword(const QString& password)
{
    (void)password;
}

} // namespace quillo
