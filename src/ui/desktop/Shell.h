#pragma once
// The window's place on the desktop: the tray icon and its menu, hiding
// instead of closing, the event hook with the end signals and the session's
// save request, edge docking with its roll, the first-run slide, start at
// login, the notebook file type and the quit roads. The shell works on the
// window it is given and asks its host for what lies beyond the desktop
// (the editor's note, the jobs that hold the store, the sync).
#include "ui/desktop/DockGeometry.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>

class QAction;
class QCloseEvent;
class QEvent;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;
class QWindow;

namespace quillo {

class QuFrame;
class TaskHost;

// What the shell asks of the window that holds it.
class QuShellHost {
public:
    // Settles the editor's note before a quit: false when the note cannot be
    // stored and the user keeps it (the quit is then off).
    virtual bool SettleNoteBeforeQuit() = 0;
    // Ends the running jobs (EndRunningJobs), saves the window state and
    // the open note.
    virtual void SaveBeforeQuit() = 0;
    // Tells every job that holds the store to end: the sync sessions under
    // way see their cancel signal (later ones get a fresh one), a store job
    // stops at its next progress report.
    virtual void EndJobs() = 0;
    // A sync session, a store job or a use of the store's connection has not
    // handed its end back yet.
    virtual bool JobsRunning() = 0;
    // Shows ("msgSaving" over the pages) or hides what the window shows
    // while the quit waits for the jobs' ends.
    virtual void ShowJobsEnding(bool on) = 0;
    // The tray's sync entry: the sync button's command.
    virtual void Synchronize() = 0;

protected:
    ~QuShellHost() = default;
};

class QuShell : public QObject {
    Q_OBJECT

public:
    // window: the program's window (the shell's Qt parent, which outlives
    // it); tasks: where the file type's worker runs.
    QuShell(QWidget& window, QuFrame& frame, QuShellHost& host, TaskHost& tasks);
    ~QuShell() override;

    // ==== set-up, tray, hook (Shell.cpp)
    // The control hints on, the window's icon, and the mouse watch and the
    // roll timer started.
    void SetupDesktopUi();
    void SetToolHints(bool on);
    void HideApplicationWindow();
    // Installs or removes the window's event hook (MainWndProc), the end
    // signals' hand-off and the session's save request.
    void HookWndProc(bool hook);
    bool MainWndProc(QObject* watched, QEvent* event);
    void SetTrayIcon(bool add);
    // The destroy handler: the hook and the tray icon go.
    void FormDestroy();
    void MenuItemMainClick();
    void MenuItemSyncClick();
    void MenuItemExitClick();

    // ==== quit (Shell.cpp)
    // The window's close event: true when the window closes, false when it
    // was only hidden to the tray or a kept note holds it open.
    bool CloseRequested(QCloseEvent* event);
    // Saves (SaveBeforeQuit, once for all roads) and ends the event loop.
    void QuitProgram();
    // Ends what holds the store before the program goes: the host's jobs
    // (EndJobs) and the file type's worker; waits for their ends with the
    // host showing that it does (ShowJobsEnding), running only their
    // hand-backs and painting meanwhile.
    void EndRunningJobs();
    // EndRunningJobs waits: what ends now leads nowhere.
    bool EndingJobs() const { return m_endingJobs; }
    // A quit road has closed the window for good.
    bool Quitting() const { return m_quitting; }
    // The state and the note were saved for the quit.
    bool QuitSaved() const { return m_quitSaved; }
    // Makes the next quit road save and end again, as at a fresh start (for
    // a window that lives on after its event loop ended).
    void ForgetQuit();
    // At start: a notice kept by the last quit is told once the window is
    // shown (at once when it is).
    void ShowQuitNoticeWhenShown();
    // The window's show and paint events, after the window's own handling.
    void WindowShown();
    void WindowPainted();

    // ==== start at login, the file type, the startup file (Shell.cpp)
    bool IsAutoStartEnabled();
    // 0 on success, else the error code of the autostart entry's write.
    int32_t SetAutoStart(bool on);
    // Looks for what the notebook type lacks and writes it, on a worker so
    // that the window never waits for the desktop's folders and tools; the
    // window's first paint after EnsureFileAssociationAfterPaint starts it.
    // FileAssociationDone tells the end.
    void EnsureFileAssociation();
    void EnsureFileAssociationAfterPaint() { m_fileTypeDue = true; }
    bool FileAssociationRunning() const { return m_fileTypeRunning; }
    // A notebook named on the command line, and its absolute path (empty
    // when none was named).
    void SetStartupFile(const QString& path) { m_startupFile = path; }
    QString StartupFile() const;

    // ==== docking, roll and slide (ShellDock.cpp)
    void StartWelcomeSlide();
    void TimerMouseCaptureTimer();
    void FormMouseMove();
    void TimerRollTimer();
    void TimerWelcomeTimer();
    // Where the window is seen: its frame, or for a window behind an edge
    // or on its way there, where the roll out puts it.
    QRect ShownWindowRect() const;
    // A native window is about to be mapped: when it is a dialog of this
    // window (or of none), a window behind an edge rolls out and the dialog
    // is placed over it, on the screen it is on.
    void PlaceDialog(QWindow* window);
    // The edge the window is docked at (QuDockEdge), whether it is rolled in
    // behind it, whether a roll in is under way, and whether the first-run
    // slide has begun.
    int32_t DockEdge() const { return m_dockEdge; }
    bool RolledIn() const { return m_rolledIn; }
    bool RollingIn() const;
    bool WelcomeSliding() const { return m_welcomeSliding; }

signals:
    // The look for the notebook file type and the writing of what it lacked
    // have ended; ok when nothing is lacking now.
    void FileAssociationDone(bool ok);

private:
    // The tray exists: close and minimise hide the window instead.
    bool HidesToTray() const;
    // What a CSV job ended at the last quit did: told once, when the window
    // is first shown after the start.
    void ShowQuitNotice();
    void TryDock();
    void RollOut();
    void RollOutIfDocked();
    // The frame rectangle the dock rules see, and the screen it is on.
    QRect DockWindowRect() const;
    QRect DockScreenRect() const;
    // A menu, a popup or a dialog of the program is open: the mouse watch
    // holds the window out meanwhile.
    bool MenuOrDialogOpen() const;

    QWidget& m_window;
    QuFrame& m_frame;
    QuShellHost& m_host;
    TaskHost& m_tasks;

    // The controls, by their object names.
    QTimer* TimerMouseCapture = nullptr;
    QTimer* TimerRoll = nullptr;
    QTimer* TimerWelcome = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    QMenu* PopupMenuTray = nullptr;
    QAction* MenuItemMain = nullptr;
    QAction* MenuItemSync = nullptr;
    QAction* MenuItemExit = nullptr;
    // Shows the controls' hints while m_toolHints is on.
    QObject* m_hintFilter = nullptr;

    bool m_rolledIn = false;
    bool m_rollIn = false;
    bool m_welcomeSliding = false;
    int32_t m_dockEdge = DockNone;
    // The running roll and slide.
    QuMoveRun m_roll;
    QuMoveRun m_slide;
    bool m_hooked = false;
    bool m_skipTaskbar = false;
    bool m_quitSaved = false;
    bool m_quitting = false;
    // EndRunningJobs waits; a quit asked meanwhile comes after it.
    bool m_endingJobs = false;
    bool m_quitAsked = false;
    // A CSV job's outcome from the last quit waits to be told.
    bool m_quitNoticePending = false;
    bool m_toolHints = false;
    QString m_startupFile;
    // The notebook type is looked at after the window's first paint, once.
    bool m_fileTypeDue = false;
    bool m_fileTypeRunning = false;

    // The hook's event filter, the end signals' hand-off and the
    // application's filter that places dialogs.
    std::unique_ptr<QObject> m_wndProcHook;
    std::unique_ptr<QObject> m_signalHandOff;
    std::unique_ptr<QObject> m_dialogPlacer;
};

} // namespace quillo
