// The window's place on the desktop: the tray icon and its menu, hiding
// instead of closing, the event hook with the end signals and the session's
// save request, edge docking with its roll, the first-run slide, start at
// login and the notebook file type.
#include "MainForm.h"

#include "ui/desktop/DesktopEntries.h"
#include "ui/desktop/DesktopPlatform.h"
#include "ui/desktop/DockGeometry.h"
#include "ui/desktop/SignalHandOff.h"
#include "ui/sync/SyncIndicators.h"
#include "ui/widgets/Widgets.h"

#include "platform/core/DebugLog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

#include <chrono>
#include <csignal>
#include <thread>

namespace quillo {

namespace {

// Hands the window's events to TMainForm::MainWndProc.
class QuWndProcHook : public QObject {
public:
    explicit QuWndProcHook(TMainForm* form) : m_form(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return m_form->MainWndProc(watched, event);
    }

private:
    TMainForm* m_form;
};

// Hands every native window about to be mapped to TMainForm::PlaceDialog.
// By then a dialog has taken its size and the place Qt gives it (centred on
// its parent's widget, which for a window behind an edge lies off the
// screen, and left for the window manager to choose); a place set now is
// the one the window manager is asked to keep.
class QuDialogPlacer : public QObject {
public:
    explicit QuDialogPlacer(TMainForm* form) : m_form(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWindowType())
            m_form->PlaceDialog(static_cast<QWindow*>(watched));
        return false;
    }

private:
    TMainForm* m_form;
};

// The usable part of the screen that a rectangle overlaps most.
QRect UsableAreaOf(const QRect& rect)
{
    QScreen* best = QGuiApplication::primaryScreen();
    qint64 bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(rect);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    return best ? best->availableGeometry() : rect;
}

// Shows a control's hint (its "quHintKey" in the window's language) while
// the window's hints are on, and none while they are off.
class QuHintFilter : public QObject {
public:
    explicit QuHintFilter(TMainForm* form) : QObject(form), m_form(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        const QString text = m_form->m_toolHints && widget
                                 ? m_form->Tr(widget->property("quHintKey").toString())
                                 : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, widget);
        return true;
    }

private:
    TMainForm* m_form;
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

void TMainForm::BuildShell()
{
    TimerMouseCapture = new QTimer(this);
    TimerMouseCapture->setObjectName(QStringLiteral("TimerMouseCapture"));
    TimerMouseCapture->setInterval(200);
    TimerRoll = new QTimer(this);
    TimerRoll->setObjectName(QStringLiteral("TimerRoll"));
    TimerRoll->setInterval(20);
    TimerWelcome = new QTimer(this);
    TimerWelcome->setObjectName(QStringLiteral("TimerWelcome"));
    TimerWelcome->setInterval(1000);
    connect(TimerMouseCapture, &QTimer::timeout, this,
            [this] { Guarded("TimerMouseCaptureTimer", [this] { TimerMouseCaptureTimer(); }); });
    connect(TimerRoll, &QTimer::timeout, this,
            [this] { Guarded("TimerRollTimer", [this] { TimerRollTimer(); }); });
    connect(TimerWelcome, &QTimer::timeout, this,
            [this] { Guarded("TimerWelcomeTimer", [this] { TimerWelcomeTimer(); }); });

    PopupMenuTray = new QMenu(this);
    PopupMenuTray->setObjectName(QStringLiteral("PopupMenuTray"));
    MenuItemMain = PopupMenuTray->addAction(QStringLiteral("Quillo"));
    MenuItemMain->setObjectName(QStringLiteral("MenuItemMain"));
    MenuItemSync = PopupMenuTray->addAction(QStringLiteral("Synchronize"));
    MenuItemSync->setObjectName(QStringLiteral("MenuItemSync"));
    MenuItemExit = PopupMenuTray->addAction(QStringLiteral("Exit"));
    MenuItemExit->setObjectName(QStringLiteral("MenuItemExit"));
    connect(MenuItemMain, &QAction::triggered, this,
            [this] { Guarded("MenuItemMainClick", [this] { MenuItemMainClick(); }); });
    connect(MenuItemSync, &QAction::triggered, this,
            [this] { Guarded("MenuItemSyncClick", [this] { MenuItemSyncClick(); }); });
    connect(MenuItemExit, &QAction::triggered, this,
            [this] { Guarded("MenuItemExitClick", [this] { MenuItemExitClick(); }); });
}

void TMainForm::SetupDesktopUi()
{
    for (QLineEdit* edit : {EditUrl, EditLogin, EditPwd}) {
        edit->setProperty("quStyle", QStringLiteral("EditStyleQuRoundCorner"));
        const QMargins margins = edit->contentsMargins();
        edit->setContentsMargins(margins.left(), 0, margins.right(), margins.bottom());
    }
    ImageLogo->hide();
    m_options->ShowDesktopRows();
    ButtonOpenDb->setVisible(true);
    SetToolHints(true);
    // The switch is the options page's; it shows what the entry says.
    m_options->ShowAutoStart(IsAutoStartEnabled());
    setWindowIcon(ProgramIcon());
    // Both run from the start; the roll's first tick finds no edge.
    if (!IsWaylandOnly())
        TimerMouseCapture->start();
    TimerRoll->start();
}

void TMainForm::SetToolHints(bool on)
{
    m_toolHints = on;
    const struct { QWidget* control; const char* key; } hints[] = {
        {toolAdd, "Add"},
        {toolSync, "Synchronize"},
        {toolEdit, "Expand"},
        {toolBack, "Back"},
        {toolView, "Data view"},
        {toolDone, "Done"},
        {m_password->InputEdit(), "Password"},
        {m_password->InputButton(), "Ok"},
        {ButtonAllSelect, "Select all"},
        {ButtonAllFavorite, "Sign for favorite"},
        {ButtonAllDelete, "Delete"},
        {ButtonAllUnFavorite, "Remove favorite sign"},
        {ButtonOption, "Setting"},
        {ButtonMultiSelect, "Multi select"},
    };
    // Found again by its name: the filter class has no meta-object of its
    // own, so a cast by type would take any child.
    QObject* filter = findChild<QObject*>(QStringLiteral("QuHintFilter"), Qt::FindDirectChildrenOnly);
    if (!filter) {
        filter = new QuHintFilter(this);
        filter->setObjectName(QStringLiteral("QuHintFilter"));
    }
    for (const auto& hint : hints) {
        if (!hint.control->property("quHintKey").isValid()) {
            hint.control->setProperty("quHintKey", QLatin1String(hint.key));
            hint.control->installEventFilter(filter);
        }
    }
}

void TMainForm::HideApplicationWindow()
{
    // The tray icon is then the program's only place in the taskbar. With
    // no tray host the window keeps its taskbar button, so that a minimised
    // window can always be found again.
    if (!IsTrayAvailable())
        return;
    m_skipTaskbar = true;
    if (isVisible())
        SetSkipTaskbar(this, true);
}

void TMainForm::HookWndProc(bool hook)
{
    if (hook && !m_hooked) {
        auto filter = std::make_unique<QuWndProcHook>(this);
        installEventFilter(filter.get());
        QObject* context = filter.get();
        // The session ends: a running job is ended and the state and the
        // note are saved (the session then ends the program by one of its
        // quit roads).
        connect(qApp, &QGuiApplication::commitDataRequest, context, [this](QSessionManager&) {
            Guarded("commitDataRequest", [this] {
                SaveBeforeQuit();
                if (m_quitAsked)
                    QuitProgram();
            });
        });
        connect(qApp, &QCoreApplication::aboutToQuit, context, [this] {
            Guarded("aboutToQuit", [this] {
                if (!m_quitSaved) {
                    m_quitSaved = true;
                    SaveBeforeQuit();
                }
            });
        });
        auto handOff = std::make_unique<QuSignalHandOff>(std::initializer_list<int>{SIGTERM, SIGINT, SIGHUP});
        connect(handOff.get(), &QuSignalHandOff::Received, this, [this](int number) {
            Guarded("signal", [this, number] {
                DebugLog(QStringLiteral("Signal %1: quitting").arg(number));
                QuitProgram();
            });
        });
        m_wndProcHook = std::move(filter);
        m_signalHandOff = std::move(handOff);
        m_dialogPlacer = std::make_unique<QuDialogPlacer>(this);
        qApp->installEventFilter(m_dialogPlacer.get());
        m_hooked = true;
        DebugLog(QStringLiteral("Hook wndproc here!"));
    } else if (!hook && m_hooked) {
        removeEventFilter(m_wndProcHook.get());
        m_wndProcHook.reset();
        qApp->removeEventFilter(m_dialogPlacer.get());
        m_dialogPlacer.reset();
        m_signalHandOff.reset();
        m_hooked = false;
        DebugLog(QStringLiteral("Unhook wndproc here!"));
    }
}

bool TMainForm::MainWndProc(QObject* watched, QEvent* event)
{
    if (watched != this)
        return false;
    switch (event->type()) {
    case QEvent::Enter:
        // The pointer reached the window, also its strip behind an edge.
        FormMouseMove();
        Guarded("RollOutIfDocked", [this] { RollOutIfDocked(); });
        break;
    case QEvent::MouseMove:
        FormMouseMove();
        break;
    case QEvent::WindowStateChange:
        if (isMinimized()) {
            if (HidesToTray()) {
                QTimer::singleShot(0, this, [this] {
                    setWindowState(windowState() & ~Qt::WindowMinimized);
                    hide();
                });
            } else if (m_skipTaskbar) {
                // The tray host has gone: a minimised window needs its button.
                SetSkipTaskbar(this, false);
            }
        }
        break;
    case QEvent::Show:
        // Before the window is mapped, so the window manager reads it there.
        if (m_skipTaskbar)
            SetSkipTaskbar(this, IsTrayAvailable());
        break;
    default:
        break;
    }
    return false;
}

bool TMainForm::HidesToTray() const
{
    return TrayIcon && IsTrayAvailable();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (!m_quitting && HidesToTray()) {
        event->ignore();
        hide();
        return;
    }
    if (!m_quitSaved) {
        // A note that cannot be stored is the user's to keep or drop first.
        if (!SettleOpenNote(true) && m_noteRefusal != NoteRefusal::Syncing) {
            event->ignore();
            return;
        }
        m_quitSaved = true;
        SaveBeforeQuit();
    }
    QWidget::closeEvent(event);
}

void TMainForm::QuitProgram()
{
    // A quit road taken while the jobs are being ended goes on after them.
    if (m_endingJobs) {
        m_quitAsked = true;
        return;
    }
    if (!m_quitSaved) {
        // A note that cannot be stored is the user's to keep or drop first:
        // kept, the program goes on with the note in the editor.
        if (!SettleOpenNote(true) && m_noteRefusal != NoteRefusal::Syncing) {
            MenuItemMainClick();
            return;
        }
        m_quitSaved = true;
        SaveBeforeQuit();
    }
    m_quitting = true;
    close();
    // A window that taskbars skip does not end the program by closing.
    QCoreApplication::quit();
}

void TMainForm::EndRunningJobs()
{
    if (m_endingJobs)
        return;
    // Every session under way sees its cancel signal (a check too, which
    // would keep the program waiting for its server when it goes); later
    // ones get a fresh signal.
    const std::shared_ptr<tcp::CancelSignal> cancel = m_syncCancel;
    m_syncCancel = NewSessionCancel();
    RaiseSessionCancel(*cancel);
    // The desktop set-up is short and stops between two files: it ends too.
    const auto busy = [this] {
        return m_syncRunning || StoreJobRunning() || m_data.IsConnectionBusy() || m_fileTypeRunning;
    };
    if (!busy())
        return;
    m_endingJobs = true;
    DebugLog(QStringLiteral("Ending the running jobs before the note is saved"));
    if (m_jobCancel)
        m_jobCancel->store(true);
    TimerJobProgress->stop();
    LayoutOverlays();
    LayoutSyncFlag->SetText(Tr(QStringLiteral("msgSaving")));
    LayoutSyncFlag->show();
    LayoutSyncFlag->raise();
    FloatAnimationSyncPage->SetEnabled(true);
    // Their hand-backs run here; what the user does waits for the loop.
    while (busy()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (busy())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    LayoutSyncFlag->SetText(QString());
    FloatAnimationSyncPage->SetEnabled(false);
    LayoutSyncFlag->hide();
    m_endingJobs = false;
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_quitNoticePending) {
        m_quitNoticePending = false;
        // Once the window is on the screen, for the question to sit over it.
        QTimer::singleShot(0, this, [this] { Guarded("ShowQuitNotice", [this] { ShowQuitNotice(); }); });
    }
}

void TMainForm::ShowQuitNotice()
{
    int32_t arg = -1;
    const QString key = GetQuitNotice(&arg);
    if (key.isEmpty())
        return;
    SetQuitNotice(QString(), -1);
    QString text = Tr(key);
    if (text.isEmpty())
        return;
    if (arg >= 0)
        text = text.arg(arg);
    m_prompts->Message(this, text, Caption(QStringLiteral("Ok")));
}

void TMainForm::SetTrayIcon(bool add)
{
    if (!add) {
        if (TrayIcon) {
            TrayIcon->hide();
            delete TrayIcon;
            TrayIcon = nullptr;
        }
        return;
    }
    MenuItemMain->setText(Caption(QStringLiteral("Quillo")));
    MenuItemSync->setText(Caption(QStringLiteral("Synchronize")));
    MenuItemExit->setText(Caption(QStringLiteral("Exit")));
    if (!IsTrayAvailable())
        DebugLog(QStringLiteral("No system tray: closing the window ends the program"));
    if (!TrayIcon) {
        TrayIcon = new QSystemTrayIcon(ProgramIcon(), this);
        TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
        TrayIcon->setContextMenu(PopupMenuTray);
        connect(TrayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        Guarded("MenuItemMainClick", [this] { MenuItemMainClick(); });
                });
    }
    TrayIcon->setToolTip(TrayTipText(Tr(QStringLiteral("Caption"))));
    // On X11 shown also without a tray host now: the icon appears when one
    // starts. Platforms without windows of their own have no tray at all.
    if (QGuiApplication::platformName() == QLatin1String("xcb") || QSystemTrayIcon::isSystemTrayAvailable())
        TrayIcon->show();
}

void TMainForm::MenuItemMainClick()
{
    show();
    // A platform without windows of its own cannot raise one.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("offscreen")))
        raise();
    activateWindow();
    if (m_dockEdge > 0)
        RollOut();
}

void TMainForm::MenuItemSyncClick()
{
    toolSyncClick();
    MenuItemMainClick();
}

void TMainForm::MenuItemExitClick()
{
    QuitProgram();
}

// ---- docking

QRect TMainForm::DockWindowRect() const
{
    return frameGeometry();
}

QRect TMainForm::DockScreenRect() const
{
    const QList<QRect> screens = DesktopScreens();
    QScreen* own = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect fallback = own ? own->geometry() : QRect();
    return ScreenOfWindow(DockWindowRect(), screens, fallback);
}

QRect TMainForm::ShownWindowRect() const
{
    const QRect frame = DockWindowRect();
    if (m_dockEdge == DockNone || (!m_rolledIn && !TimerRoll->isActive()))
        return frame;
    const QRect screen = m_roll.Screen().isValid() ? m_roll.Screen() : DockScreenRect();
    return QRect(RolledOutTopLeft(m_dockEdge, frame, screen), frame.size());
}

bool TMainForm::MenuOrDialogOpen() const
{
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return true;
    const auto windows = QApplication::topLevelWidgets();
    for (const QWidget* window : windows)
        if (window != this && window->isVisible() && qobject_cast<const QDialog*>(window))
            return true;
    return false;
}

void TMainForm::PlaceDialog(QWindow* window)
{
    if (!isVisible() || window == windowHandle())
        return;
    QDialog* dialog = nullptr;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* top : windows) {
        if (top->windowHandle() == window) {
            dialog = qobject_cast<QDialog*>(top);
            break;
        }
    }
    // A dialog that the program has placed itself keeps its place.
    if (!dialog || dialog->testAttribute(Qt::WA_Moved))
        return;
    // A dialog over another dialog (a file chooser's warning) stays over
    // that one, where Qt puts it.
    const QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (owner && owner != this)
        return;
    Guarded("PlaceDialog", [this, dialog] {
        // The question is about the window: it comes out from behind its
        // edge (or turns back on its way in) to stand under the dialog.
        const bool rollingIn = TimerRoll->isActive() && m_rollIn && m_roll.Edge() != DockNone;
        if (m_dockEdge != DockNone && (m_rolledIn || rollingIn)) {
            TimerRoll->stop();
            m_rolledIn = false;
            RollOut();
        }
        const QRect shown = ShownWindowRect();
        dialog->move(DialogTopLeft(dialog->frameGeometry().size(), shown, UsableAreaOf(shown)));
    });
}

void TMainForm::FormMouseMove()
{
    if (TimerMouseCapture && !TimerMouseCapture->isActive() && !IsWaylandOnly())
        TimerMouseCapture->start();
}

void TMainForm::TimerMouseCaptureTimer()
{
    if (IsWaylandOnly()) {
        TimerMouseCapture->stop();
        m_dockEdge = DockNone;
        return;
    }
    // Until the window is on the screen its frame is not known: a window
    // restored at an edge is judged where the window manager has put it.
    if (!windowHandle() || !windowHandle()->isExposed())
        return;
    const QPoint mouse = QCursor::pos();
    const QRect window = DockWindowRect();
    const bool inside = window.left() - 1 < mouse.x() && mouse.x() < window.left() + window.width() + 1
                        && window.top() - 1 < mouse.y() && mouse.y() < window.top() + window.height() + 1;
    if (m_rolledIn) {
        // The strip behind the edge: the window manager's frame around it
        // sends the window no pointer moves, so the watch goes on here.
        if (inside)
            RollOutIfDocked();
        return;
    }
    // A menu, a popup or a dialog of the program holds the window out: a
    // submenu opens beside the window, and a dialog's answer leads back to it.
    if (inside || MenuOrDialogOpen())
        return;
    TimerMouseCapture->stop();
    m_dockEdge = DockNone;
    TryDock();
}

void TMainForm::TryDock()
{
    // The roll timer's tick at start moves nothing: it is no roll to wait for.
    if ((TimerRoll->isActive() && m_roll.Edge() != DockNone) || IsWaylandOnly())
        return;
    const QRect screen = DockScreenRect();
    const QRect window = DockWindowRect();
    const QuDockDecision decision = DecideDock(window, screen, DesktopScreens());
    if (decision.kind == QuDockDecision::Centre) {
        move(decision.centredTopLeft);
        return;
    }
    if (decision.kind != QuDockDecision::Dock)
        return;
    m_dockEdge = decision.edge;
    m_rollIn = true;
    m_roll = QuMoveRun::Roll(m_dockEdge, true, window, screen);
    TimerRoll->start();
}

void TMainForm::TimerRollTimer()
{
    const QuMoveTick tick = m_roll.Tick(DockWindowRect());
    if (tick.move)
        move(tick.topLeft);
    if (!tick.done)
        return;
    TimerRoll->stop();
    // The tick at start finds no edge: nothing rolled, and the watch goes on
    // docking a window restored at an edge.
    if (m_roll.Edge() == DockNone)
        return;
    if (tick.refused) {
        // The window manager kept the window from moving: no docking until
        // the pointer comes back to the window and leaves it again.
        m_rolledIn = false;
        m_dockEdge = DockNone;
        DebugLog(QStringLiteral("Roll ended: the window did not move"));
        return;
    }
    m_rolledIn = m_rollIn;
    if (m_rolledIn) {
        // Watch the strip for the pointer.
        if (!IsWaylandOnly())
            TimerMouseCapture->start();
        return;
    }
    // Rolled out with the pointer elsewhere (the tray's main entry): the
    // window stays out until the pointer has been over it and leaves.
    if (!DockWindowRect().contains(QCursor::pos()))
        TimerMouseCapture->stop();
}

void TMainForm::RollOut()
{
    DebugLog(QStringLiteral("RollOut"));
    if (TimerRoll->isActive())
        return;
    m_rollIn = false;
    // The roll out works on the screen of the roll in.
    const QRect screen = m_roll.Screen().isValid() ? m_roll.Screen() : DockScreenRect();
    m_roll = QuMoveRun::Roll(m_dockEdge, false, DockWindowRect(), screen);
    TimerRoll->start();
}

void TMainForm::RollOutIfDocked()
{
    if (!m_rolledIn)
        return;
    m_rolledIn = false;
    RollOut();
}

void TMainForm::StartWelcomeSlide()
{
    if (IsWaylandOnly() || m_welcomeSliding || TimerWelcome->isActive())
        return;
    TimerWelcome->setInterval(1000);
    TimerWelcome->start();
}

void TMainForm::TimerWelcomeTimer()
{
    if (!m_welcomeSliding) {
        TimerWelcome->stop();
        TimerWelcome->setInterval(50);
        m_welcomeSliding = true;
        m_slide = QuMoveRun::Slide(DockWindowRect(), DockScreenRect());
        TimerWelcome->start();
        return;
    }
    const QuMoveTick tick = m_slide.Tick(DockWindowRect());
    if (tick.move)
        move(tick.topLeft);
    if (!tick.done)
        return;
    TimerWelcome->stop();
    if (tick.refused) {
        DebugLog(QStringLiteral("Slide ended: the window did not move"));
        return;
    }
    TryDock();
}

void TMainForm::FormDestroy()
{
    HookWndProc(false);
    SetTrayIcon(false);
}

// ---- start at login

bool TMainForm::IsAutoStartEnabled()
{
    return IsAutostartEntryEnabled(AutostartEntryPath(), ProgramPath());
}

int32_t TMainForm::SetAutoStart(bool on)
{
    return WriteAutostartEntry(AutostartEntryPath(), ProgramPath(), on);
}

// ---- the notebook file type

void TMainForm::EnsureFileAssociation()
{
    // Once the quit has begun, the next start does it.
    if (m_fileTypeRunning || m_quitSaved)
        return;
    m_fileTypeRunning = true;
    // The folders and the program are read here; the worker reads and
    // writes files only, and a quit stops it between two files.
    const QuDesktopFolders folders = QuDesktopFolders::FromEnvironment();
    const QString program = ProgramPath();
    m_tasks->Start([this, folders, program](TaskContext& context) {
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

void TMainForm::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!m_fileTypeDue)
        return;
    // The desktop set-up waits until the window is on the screen.
    m_fileTypeDue = false;
    QTimer::singleShot(0, this, [this] {
        Guarded("EnsureFileAssociation", [this] { EnsureFileAssociation(); });
    });
}

void TMainForm::ApplyStartupFile()
{
    if (!m_startupFile.isEmpty())
        SetDatabasePath(QFileInfo(m_startupFile).absoluteFilePath());
}

} // namespace quillo
