// The sync screen's frame side: the guard and the sync calls of the other
// areas, forwarded to the screen; what the screen asks of the window (the
// head toolbar's sync indicators, the password page, the list, the note, the
// store jobs, the program's end); and the frame's controls that act on it.
#include "MainForm.h"

#include "ui/sync/SyncDot.h"
#include "ui/sync/SyncOverlay.h"
#include "ui/widgets/Drawer.h"
#include "ui/widgets/Widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace quillo {

bool TMainForm::IsSyncing()
{
    return m_sync->IsSyncing();
}

QString TMainForm::BusyMessage(bool syncHeld) const
{
    return m_sync->BusyMessage(syncHeld);
}

void TMainForm::SaveDeferredNote()
{
    m_note->SaveDeferredNote();
}

void TMainForm::CheckServerChanges()
{
    m_sync->CheckServerChanges();
}

void TMainForm::UpdateSyncDot()
{
    m_sync->UpdateSyncDot();
}

void TMainForm::toolSyncClick()
{
    m_sync->toolSyncClick();
}

void TMainForm::ChooseNotebookWithPassword(const QString& notebookUuid, const QString& password)
{
    m_sync->ChooseNotebookWithPassword(notebookUuid, password);
}

void TMainForm::RenewNotebookWithPassword(const QString& password)
{
    m_sync->RenewNotebookWithPassword(password);
}

void TMainForm::ConnectSyncHandlers()
{
    // The head toolbar's notebook button and the options page's sign-out
    // act on the sync screen.
    ConnectGuarded(*this, "toolNotebookClick", toolNotebook, &QToolButton::clicked, this,
                   [this](auto&&...) { m_sync->Notebooks().toolNotebookClick(); });
    ConnectGuarded(*this, "ButtonSignOutClick", m_options, &QuOptionsScreen::SignOutClicked, this,
                   [this](auto&&...) { m_sync->ButtonSignOutClick(); });
}

// ------------------------------------------------------------ QuSyncHost

void TMainForm::ShowSyncDot(bool shown)
{
    RoundRectSyncFlag->setVisible(shown);
}

void TMainForm::AnimateSync(bool on)
{
    FloatAnimationSyncButton->SetEnabled(on);
    FloatAnimationSyncPage->SetEnabled(on);
    if (!on)
        LayoutSyncFlag->hide();
}

void TMainForm::ShowSyncOverlay()
{
    LayoutSyncFlag->show();
    LayoutSyncFlag->raise();
}

bool TMainForm::DrawerShown() const
{
    return !MultiViewMain->isHidden();
}

void TMainForm::SetPasswordTitle(const QString& title)
{
    m_password->SetLabel(title);
}

void TMainForm::ClearPasswordEdit()
{
    m_password->ClearInput();
}

void TMainForm::ShowNotebookHeader()
{
    ShowDatabaseHeader(GetFileName(m_uiState.Path));
}

void TMainForm::RelistRecords()
{
    ListCurrentView();
}

QString TMainForm::StoreJobMessage() const
{
    switch (RunningStoreJob()) {
    case QuStoreJob::CsvImport:
    case QuStoreJob::CsvExport:
        return QStringLiteral("msgCsvRunning");
    case QuStoreJob::Delete:
        return QStringLiteral("msgDeleteRunning");
    case QuStoreJob::None:
        break;
    }
    return QString();
}

void TMainForm::OpenUrl(const QString& address)
{
    // A desktop without a browser or handler for the address says so here
    // (or, through the launcher's Failed, once xdg-open has found none).
    if (!quillo::OpenUrl(address))
        ShowToast(QStringLiteral("msgCannotOpenUrl"));
}

} // namespace quillo
