// The shell's set-up, the tray icon and its menu, hiding instead of closing,
// the event hook with the end signals and the session's save request, the
// quit roads, start at login and the notebook file type. Docking, the roll
// and the slide are in ShellDock.cpp.
#include "ui/desktop/Shell.h"

#include "ui/desktop/DesktopEntries.h"
#include "ui/desktop/DesktopPlatform.h"
#include "ui/desktop/SignalHandOff.h"
#include "ui/widgets/Frame.h"
#include "ui/widgets/Prompts.h"

#include "platform/core/DebugLog.h"
#include "platform/core/Task.h"
#include "settings/Settings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <csignal>
#include <thread>

namespace quillo {

namespace {

// Hands the window's events to QuShell::MainWndProc.
class QuWndProcHook : public QObject {
public:
    explicit QuWndProcHook(QuShell* shell) : m_shell(shell) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return m_shell->MainWndProc(watched, event);
    }

private:
    QuShell* m_shell;
};

// Hands every native window about to be mapped to QuShell::PlaceDialog.
// By then a dialog has taken its size and the place Qt gives it (centred on
// its parent's widget, which for a window behind an edge lies off the
// screen, and left for the window manager to choose); a place set now is
// the one the window manager is asked to keep.
class QuDialogPlacer : public QObject {
public:
    explicit QuDialogPlacer(QuShell* shell) : m_shell(shell) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWindowType())
            m_shell->PlaceDialog(static_cast<QWindow*>(watched));
        return false;
    }

private:
    QuShell* m_shell;
};

// Shows a control's hint (its "quHintKey" in the window's language) while
// on says so, and none while it does not.
class QuHintFilter : public QObject {
public:
    QuHintFilter(QObject* parent, const QuFrame& frame, const bool& on)
        : QObject(parent), m_frame(frame), m_on(on) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        const QString text = m_on && widget ? m_frame.Tr(widget->property("quHintKey").toString())
                                            : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, widget);
        return true;
    }

private:
    const QuFrame& m_frame;
    const bool& m_on;
};

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/quillo/icons/quillo-%1.png").arg(size), QSize(size, size));
    return icon;
}

QString ProgramPath()
{
    return QCoreApplication::applicationFilePath();
}

} // namespace

QuShell::QuShell(QWidget& window, QuFrame& frame, QuShellHost& host, TaskHost& tasks)
    : QObject(&window), m_window(window), m_frame(frame), m_host(host), m_tasks(tasks)
{
    setObjectName(QStringLiteral("Shell"));
    TimerMouseCapture = new QTimer(this);
    TimerMouseCapture->setObjectName(QStringLiteral("TimerMouseCapture"));
    TimerMouseCapture->setInterval(200);
    TimerRoll = new QTimer(this);
    TimerRoll->setObjectName(QStringLiteral("TimerRoll"));
    TimerRoll->setInterval(20);
    TimerWelcome = new QTimer(this);
    TimerWelcome->setObjectName(QStringLiteral("TimerWelcome"));
    TimerWelcome->setInterval(1000);
    // A timer's signal carries a tag of its class that the handlers ignore.
    ConnectGuarded(m_frame, "TimerMouseCaptureTimer", TimerMouseCapture, &QTimer::timeout, this,
                   [this](auto&&...) { TimerMouseCaptureTimer(); });
    ConnectGuarded(m_frame, "TimerRollTimer", TimerRoll, &QTimer::timeout, this,
                   [this](auto&&...) { TimerRollTimer(); });
    ConnectGuarded(m_frame, "TimerWelcomeTimer", TimerWelcome, &QTimer::timeout, this,
                   [this](auto&&...) { TimerWelcomeTimer(); });

    PopupMenuTray = new QMenu(&m_window);
    PopupMenuTray->setObjectName(QStringLiteral("PopupMenuTray"));
    MenuItemMain = PopupMenuTray->addAction(QStringLiteral("Quillo"));
    MenuItemMain->setObjectName(QStringLiteral("MenuItemMain"));
    MenuItemSync = PopupMenuTray->addAction(QStringLiteral("Synchronize"));
    MenuItemSync->setObjectName(QStringLiteral("MenuItemSync"));
    MenuItemExit = PopupMenuTray->addAction(QStringLiteral("Exit"));
    MenuItemExit->setObjectName(QStringLiteral("MenuItemExit"));
    ConnectGuarded(m_frame, "MenuItemMainClick", MenuItemMain, &QAction::triggered, this,
                   [this](bool) { MenuItemMainClick(); });
    ConnectGuarded(m_frame, "MenuItemSyncClick", MenuItemSync, &QAction::triggered, this,
                   [this](bool) { MenuItemSyncClick(); });
    ConnectGuarded(m_frame, "MenuItemExitClick", MenuItemExit, &QAction::triggered, this,
                   [this](bool) { MenuItemExitClick(); });
}

QuShell::~QuShell() = default;

void QuShell::SetupDesktopUi()
{
    SetToolHints(true);
    m_window.setWindowIcon(ProgramIcon());
    // Both run from the start; the roll's first tick finds no edge.
    if (!IsWaylandOnly())
        TimerMouseCapture->start();
    TimerRoll->start();
}

void QuShell::SetToolHints(bool on)
{
    m_toolHints = on;
    // The controls by their object names, and their hints' keys.
    const struct { const char* control; const char* key; } hints[] = {
        {"toolAdd", "Add"},
        {"toolSync", "Synchronize"},
        {"toolEdit", "Expand"},
        {"toolBack", "Back"},
        {"toolView", "Data view"},
        {"toolDone", "Done"},
        {"EditInputPwd", "Password"},
        {"ButtonInputPwd", "Ok"},
        {"ButtonAllSelect", "Select all"},
        {"ButtonAllFavorite", "Sign for favorite"},
        {"ButtonAllDelete", "Delete"},
        {"ButtonAllUnFavorite", "Remove favorite sign"},
        {"ButtonOption", "Setting"},
        {"ButtonMultiSelect", "Multi select"},
    };
    if (!m_hintFilter)
        m_hintFilter = new QuHintFilter(this, m_frame, m_toolHints);
    for (const auto& hint : hints) {
        QWidget* control = m_window.findChild<QWidget*>(QLatin1String(hint.control));
        if (control && !control->property("quHintKey").isValid()) {
            control->setProperty("quHintKey", QLatin1String(hint.key));
            control->installEventFilter(m_hintFilter);
        }
    }
}

void QuShell::HideApplicationWindow()
{
    // The tray icon is then the program's only place in the taskbar. With
    // no tray host the window keeps its taskbar button, so that a minimised
    // window can always be found again.
    if (!IsTrayAvailable())
        return;
    m_skipTaskbar = true;
    if (m_window.isVisible())
        SetSkipTaskbar(&m_window, true);
}

void QuShell::HookWndProc(bool hook)
{
    if (hook && !m_hooked) {
        auto filter = std::make_unique<QuWndProcHook>(this);
        m_window.installEventFilter(filter.get());
        QObject* context = filter.get();
        // The session ends: a running job is ended and the state and the
        // note are saved (the session then ends the program by one of its
        // quit roads).
        ConnectGuarded(m_frame, "commitDataRequest", qApp, &QGuiApplication::commitDataRequest, context,
                       [this](QSessionManager&) {
                           m_host.SaveBeforeQuit();
                           if (m_quitAsked)
                               QuitProgram();
                       });
        ConnectGuarded(m_frame, "aboutToQuit", qApp, &QCoreApplication::aboutToQuit, context, [this](auto&&...) {
            if (!m_quitSaved) {
                m_quitSaved = true;
                m_host.SaveBeforeQuit();
            }
        });
        auto handOff = std::make_unique<QuSignalHandOff>(std::initializer_list<int>{SIGTERM, SIGINT, SIGHUP});
        ConnectGuarded(m_frame, "signal", handOff.get(), &QuSignalHandOff::Received, this, [this](int number) {
            DebugLog(QStringLiteral("Signal %1: quitting").arg(number));
            QuitProgram();
        });
        m_wndProcHook = std::move(filter);
        m_signalHandOff = std::move(handOff);
        m_dialogPlacer = std::make_unique<QuDialogPlacer>(this);
        qApp->installEventFilter(m_dialogPlacer.get());
        m_hooked = true;
        DebugLog(QStringLiteral("Hook wndproc here!"));
    } else if (!hook && m_hooked) {
        m_window.removeEventFilter(m_wndProcHook.get());
        m_wndProcHook.reset();
        qApp->removeEventFilter(m_dialogPlacer.get());
        m_dialogPlacer.reset();
        m_signalHandOff.reset();
        m_hooked = false;
        DebugLog(QStringLiteral("Unhook wndproc here!"));
    }
}

bool QuShell::MainWndProc(QObject* watched, QEvent* event)
{
    if (watched != &m_window)
        return false;
    switch (event->type()) {
    case QEvent::Enter:
        // The pointer reached the window, also its strip behind an edge.
        FormMouseMove();
        m_frame.Guarded("RollOutIfDocked", [this] { RollOutIfDocked(); });
        break;
    case QEvent::MouseMove:
        FormMouseMove();
        break;
    case QEvent::WindowStateChange:
        if (m_window.isMinimized()) {
            if (HidesToTray()) {
                QTimer::singleShot(0, &m_window, [this] {
                    m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
                    m_window.hide();
                });
            } else if (m_skipTaskbar) {
                // The tray host has gone: a minimised window needs its button.
                SetSkipTaskbar(&m_window, false);
            }
        }
        break;
    case QEvent::Show:
        // Before the window is mapped, so the window manager reads it there.
        if (m_skipTaskbar)
            SetSkipTaskbar(&m_window, IsTrayAvailable());
        break;
    default:
        break;
    }
    return false;
}

bool QuShell::HidesToTray() const
{
    return TrayIcon && IsTrayAvailable();
}

void QuShell::SetTrayIcon(bool add)
{
    if (!add) {
        if (TrayIcon) {
            TrayIcon->hide();
            delete TrayIcon;
            TrayIcon = nullptr;
        }
        return;
    }
    MenuItemMain->setText(m_frame.Caption(QStringLiteral("Quillo")));
    MenuItemSync->setText(m_frame.Caption(QStringLiteral("Synchronize")));
    MenuItemExit->setText(m_frame.Caption(QStringLiteral("Exit")));
    if (!IsTrayAvailable())
        DebugLog(QStringLiteral("No system tray: closing the window ends the program"));
    if (!TrayIcon) {
        TrayIcon = new QSystemTrayIcon(ProgramIcon(), this);
        TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
        TrayIcon->setContextMenu(PopupMenuTray);
        connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                m_frame.Guarded("MenuItemMainClick", [this] { MenuItemMainClick(); });
        });
    }
    TrayIcon->setToolTip(TrayTipText(m_frame.Tr(QStringLiteral("Caption"))));
    // On X11 shown also without a tray host now: the icon appears when one
    // starts. Platforms without windows of their own have no tray at all.
    if (QGuiApplication::platformName() == QLatin1String("xcb") || QSystemTrayIcon::isSystemTrayAvailable())
        TrayIcon->show();
}

void QuShell::FormDestroy()
{
    HookWndProc(false);
    SetTrayIcon(false);
}

void QuShell::MenuItemMainClick()
{
    m_window.show();
    // A platform without windows of its own cannot raise one.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("offscreen")))
        m_window.raise();
    m_window.activateWindow();
    if (m_dockEdge > 0)
        RollOut();
}

void QuShell::MenuItemSyncClick()
{
    m_host.Synchronize();
    MenuItemMainClick();
}

void QuShell::MenuItemExitClick()
{
    QuitProgram();
}

// ---- quit

bool QuShell::CloseRequested(QCloseEvent* event)
{
    if (!m_quitting && HidesToTray()) {
        event->ignore();
        m_window.hide();
        return false;
    }
    if (!m_quitSaved) {
        // A note that cannot be stored is the user's to keep or drop first.
        if (!m_host.SettleNoteBeforeQuit()) {
            event->ignore();
            return false;
        }
        m_quitSaved = true;
        m_host.SaveBeforeQuit();
    }
    return true;
}

void QuShell::QuitProgram()
{
    // A quit road taken while the jobs are being ended goes on after them.
    if (m_endingJobs) {
        m_quitAsked = true;
        return;
    }
    if (!m_quitSaved) {
        // A note that cannot be stored is the user's to keep or drop first:
        // kept, the program goes on with the note in the editor.
        if (!m_host.SettleNoteBeforeQuit()) {
            MenuItemMainClick();
            return;
        }
        m_quitSaved = true;
        m_host.SaveBeforeQuit();
    }
    m_quitting = true;
    m_window.close();
    // A window that taskbars skip does not end the program by closing.
    QCoreApplication::quit();
}

void QuShell::ForgetQuit()
{
    m_quitSaved = false;
    m_quitting = false;
}

void QuShell::EndRunningJobs()
{
    if (m_endingJobs)
        return;
    m_host.EndJobs();
    // The desktop set-up is short and stops between two files: it ends too.
    const auto busy = [this] { return m_host.JobsRunning() || m_fileTypeRunning; };
    if (!busy())
        return;
    m_endingJobs = true;
    DebugLog(QStringLiteral("Ending the running jobs before the note is saved"));
    m_host.ShowJobsEnding(true);
    // Their hand-backs run here; what the user does waits for the loop.
    while (busy()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (busy())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_host.ShowJobsEnding(false);
    m_endingJobs = false;
}

void QuShell::ShowQuitNotice()
{
    int32_t arg = -1;
    const QString key = GetQuitNotice(&arg);
    if (key.isEmpty())
        return;
    SetQuitNotice(QString(), -1);
    QString text = m_frame.Tr(key);
    if (text.isEmpty())
        return;
    if (arg >= 0)
        text = text.arg(arg);
    m_frame.Prompts().Message(&m_window, text, m_frame.Caption(QStringLiteral("Ok")));
}

void QuShell::ShowQuitNoticeWhenShown()
{
    m_quitNoticePending = !GetQuitNotice(nullptr).isEmpty();
    if (m_quitNoticePending && m_window.isVisible()) {
        m_quitNoticePending = false;
        QTimer::singleShot(0, this, [this] { m_frame.Guarded("ShowQuitNotice", [this] { ShowQuitNotice(); }); });
    }
}

void QuShell::WindowShown()
{
    if (m_quitNoticePending) {
        m_quitNoticePending = false;
        // Once the window is on the screen, for the question to sit over it.
        QTimer::singleShot(0, this, [this] { m_frame.Guarded("ShowQuitNotice", [this] { ShowQuitNotice(); }); });
    }
}

void QuShell::WindowPainted()
{
    if (!m_fileTypeDue)
        return;
    // The desktop set-up waits until the window is on the screen.
    m_fileTypeDue = false;
    QTimer::singleShot(0, this, [this] {
        m_frame.Guarded("EnsureFileAssociation", [this] { EnsureFileAssociation(); });
    });
}

// ---- start at login

bool QuShell::IsAutoStartEnabled()
{
    return IsAutostartEntryEnabled(AutostartEntryPath(), ProgramPath());
}

int32_t QuShell::SetAutoStart(bool on)
{
    return WriteAutostartEntry(AutostartEntryPath(), ProgramPath(), on);
}

// ---- the notebook file type and the startup file

void QuShell::EnsureFileAssociation()
{
    // Once the quit has begun, the next start does it.
    if (m_fileTypeRunning || m_quitSaved)
        return;
    m_fileTypeRunning = true;
    // The folders and the program are read here; the worker reads and
    // writes files only, and a quit stops it between two files.
    const QuDesktopFolders folders = QuDesktopFolders::FromEnvironment();
    const QString program = ProgramPath();
    m_tasks.Start([this, folders, program](TaskContext& context) {
        bool ok = false;
        try {
            // One look through the data folders decides and names what to write.
            const QuNotebookTypeNeeds needs = NotebookTypeNeeds(folders, program);
            ok = (!needs.package && !needs.entry) ||
                 WriteNotebookTypeFiles(folders, program, needs, true,
                                        [&context] { return context.StopRequested(); });
        } catch (...) {
            ok = false;
        }
        context.Synchronize([this, ok] {
            m_fileTypeRunning = false;
            if (!ok)
                DebugLog(QStringLiteral("Could not write the notebook file type"));
            emit FileAssociationDone(ok);
        });
    });
}

QString QuShell::StartupFile() const
{
    return m_startupFile.isEmpty() ? QString() : QFileInfo(m_startupFile).absoluteFilePath();
}

} // namespace quillo
