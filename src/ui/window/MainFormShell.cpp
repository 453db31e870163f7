// The frame's side of the desktop shell (ui/desktop/Shell.h): the controls'
// desktop look, the window's events handed to the shell, the calls of the
// window's other parts, and what the shell asks of the window (the note
// before a quit, the jobs that hold the store, the sync).
#include "MainForm.h"

#include "ui/sync/SyncOverlay.h"
#include "ui/widgets/Widgets.h"

#include "platform/core/DebugLog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

namespace quillo {

void TMainForm::SetupDesktopUi()
{
    m_note->SetupDesktopUi();
    ImageLogo->hide();
    m_options->ShowDesktopRows();
    ButtonOpenDb->setVisible(true);
    // The switch is the options page's; it shows what the entry says.
    m_options->ShowAutoStart(m_shell->IsAutoStartEnabled());
    m_shell->SetupDesktopUi();
}

void TMainForm::HideApplicationWindow() { m_shell->HideApplicationWindow(); }
void TMainForm::HookWndProc(bool hook) { m_shell->HookWndProc(hook); }
void TMainForm::SetTrayIcon(bool add) { m_shell->SetTrayIcon(add); }
void TMainForm::FormDestroy() { m_shell->FormDestroy(); }
void TMainForm::StartWelcomeSlide() { m_shell->StartWelcomeSlide(); }
void TMainForm::MenuItemMainClick() { m_shell->MenuItemMainClick(); }
void TMainForm::EndRunningJobs() { m_shell->EndRunningJobs(); }
bool TMainForm::IsAutoStartEnabled() { return m_shell->IsAutoStartEnabled(); }
int32_t TMainForm::SetAutoStart(bool on) { return m_shell->SetAutoStart(on); }
QRect TMainForm::ShownWindowRect() const { return m_shell->ShownWindowRect(); }
void TMainForm::SetStartupFile(const QString& path) { m_shell->SetStartupFile(path); }

void TMainForm::ApplyStartupFile()
{
    const QString path = m_shell->StartupFile();
    if (!path.isEmpty())
        SetDatabasePath(path);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (m_shell->CloseRequested(event))
        QWidget::closeEvent(event);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_shell->WindowShown();
}

void TMainForm::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    m_shell->WindowPainted();
}

// ---- QuShellHost

bool TMainForm::SettleNoteBeforeQuit()
{
    // A refusal for a sync that holds the store is no reason to stay: the
    // quit ends the sync and saves the note after it.
    return SettleOpenNote(true) || m_note->LastNoteRefusal() == QuNoteScreen::NoteRefusal::Syncing;
}

void TMainForm::EndJobs()
{
    // Every session under way sees its cancel signal (a check too, which
    // would keep the program waiting for its server when it goes); later
    // ones get a fresh signal.
    m_sync->CancelSessions();
    if (m_jobCancel)
        m_jobCancel->store(true);
}

bool TMainForm::JobsRunning()
{
    return m_sync->State() == QuSyncState::FullSync || StoreJobRunning() || m_data.IsConnectionBusy();
}

void TMainForm::ShowJobsEnding(bool on)
{
    if (on) {
        TimerJobProgress->stop();
        LayoutOverlays();
        LayoutSyncFlag->SetText(Tr(QStringLiteral("msgSaving")));
        LayoutSyncFlag->show();
        LayoutSyncFlag->raise();
        FloatAnimationSyncPage->SetEnabled(true);
        return;
    }
    LayoutSyncFlag->SetText(QString());
    FloatAnimationSyncPage->SetEnabled(false);
    LayoutSyncFlag->hide();
}

void TMainForm::Synchronize()
{
    toolSyncClick();
}

} // namespace quillo
