// Edge docking: the mouse watch, the roll behind an edge and out of it, the
// first-run slide into the top edge, and the dialogs placed over a window
// that stands behind an edge. The geometry is DockGeometry's.
#include "ui/desktop/Shell.h"

#include "ui/desktop/DesktopPlatform.h"
#include "ui/widgets/Frame.h"

#include "platform/core/DebugLog.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace quillo {

namespace {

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

} // namespace

QRect QuShell::DockWindowRect() const
{
    return m_window.frameGeometry();
}

QRect QuShell::DockScreenRect() const
{
    const QList<QRect> screens = DesktopScreens();
    QScreen* own = m_window.screen() ? m_window.screen() : QGuiApplication::primaryScreen();
    const QRect fallback = own ? own->geometry() : QRect();
    return ScreenOfWindow(DockWindowRect(), screens, fallback);
}

QRect QuShell::ShownWindowRect() const
{
    const QRect frame = DockWindowRect();
    if (m_dockEdge == DockNone || (!m_rolledIn && !TimerRoll->isActive()))
        return frame;
    const QRect screen = m_roll.Screen().isValid() ? m_roll.Screen() : DockScreenRect();
    return QRect(RolledOutTopLeft(m_dockEdge, frame, screen), frame.size());
}

bool QuShell::RollingIn() const
{
    return TimerRoll->isActive() && m_rollIn;
}

bool QuShell::MenuOrDialogOpen() const
{
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return true;
    const auto windows = QApplication::topLevelWidgets();
    for (const QWidget* window : windows)
        if (window != &m_window && window->isVisible() && qobject_cast<const QDialog*>(window))
            return true;
    return false;
}

void QuShell::PlaceDialog(QWindow* window)
{
    if (!m_window.isVisible() || window == m_window.windowHandle())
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
    if (owner && owner != &m_window)
        return;
    m_frame.Guarded("PlaceDialog", [this, dialog] {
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

void QuShell::FormMouseMove()
{
    if (TimerMouseCapture && !TimerMouseCapture->isActive() && !IsWaylandOnly())
        TimerMouseCapture->start();
}

void QuShell::TimerMouseCaptureTimer()
{
    if (IsWaylandOnly()) {
        TimerMouseCapture->stop();
        m_dockEdge = DockNone;
        return;
    }
    // Until the window is on the screen its frame is not known: a window
    // restored at an edge is judged where the window manager has put it.
    if (!m_window.windowHandle() || !m_window.windowHandle()->isExposed())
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

void QuShell::TryDock()
{
    // The roll timer's tick at start moves nothing: it is no roll to wait for.
    if ((TimerRoll->isActive() && m_roll.Edge() != DockNone) || IsWaylandOnly())
        return;
    const QRect screen = DockScreenRect();
    const QRect window = DockWindowRect();
    const QuDockDecision decision = DecideDock(window, screen, DesktopScreens());
    if (decision.kind == QuDockDecision::Centre) {
        m_window.move(decision.centredTopLeft);
        return;
    }
    if (decision.kind != QuDockDecision::Dock)
        return;
    m_dockEdge = decision.edge;
    m_rollIn = true;
    m_roll = QuMoveRun::Roll(m_dockEdge, true, window, screen);
    TimerRoll->start();
}

void QuShell::TimerRollTimer()
{
    const QuMoveTick tick = m_roll.Tick(DockWindowRect());
    if (tick.move)
        m_window.move(tick.topLeft);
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

void QuShell::RollOut()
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

void QuShell::RollOutIfDocked()
{
    if (!m_rolledIn)
        return;
    m_rolledIn = false;
    RollOut();
}

void QuShell::StartWelcomeSlide()
{
    if (IsWaylandOnly() || m_welcomeSliding || TimerWelcome->isActive())
        return;
    TimerWelcome->setInterval(1000);
    TimerWelcome->start();
}

void QuShell::TimerWelcomeTimer()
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
        m_window.move(tick.topLeft);
    if (!tick.done)
        return;
    TimerWelcome->stop();
    if (tick.refused) {
        DebugLog(QStringLiteral("Slide ended: the window did not move"));
        return;
    }
    TryDock();
}

} // namespace quillo
