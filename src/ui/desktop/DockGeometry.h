#pragma once
// The geometry rules of edge docking, the roll behind an edge and the
// first-run slide, as pure functions over rectangles. The window's timers
// call them with the window's frame rectangle and the geometry of the screen
// it is on; all coordinates are global, the rules themselves work relative
// to the screen's top-left corner.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>

namespace quillo {

// Dock edges, as m_dockEdge holds them.
enum QuDockEdge : int32_t { DockNone = 0, DockLeft = 1, DockTop = 2, DockRight = 3, DockBottom = 4 };

// Pixels of a rolled-in window left on the screen, and one roll step.
constexpr int kDockStrip = 3;
constexpr int kRollStep = 250;
// One step of the first-run slide upwards.
constexpr int kSlideStep = 250;

struct QuDockDecision {
    enum Kind { Stay, Centre, Dock };
    Kind kind = Stay;
    int32_t edge = DockNone;
    QPoint centredTopLeft; // for Centre
};

// Whether and where a window docks on a screen: Stay when the screen is
// smaller than the window or the window is away from every edge or near
// none; Centre when it lies wholly outside the screen; else Dock at an edge.
// desktop holds every screen: an edge where another screen continues (the
// window rolled in there would show on that screen) is no edge to dock at.
QuDockDecision DecideDock(const QRect& window, const QRect& screen,
                          const QList<QRect>& desktop = {});

struct QuMoveStep {
    QPoint topLeft; // where the window goes on this tick
    bool done = false; // the movement ends with this tick
};

// One tick of the roll at edge (rolling in behind it or out of it).
QuMoveStep RollStep(int32_t edge, bool rollIn, const QRect& window, const QRect& screen);

// One tick of the slide up into the top edge after its first tick; done
// when the window has left all but the strip above the screen's top.
QuMoveStep SlideStep(const QRect& window, const QRect& screen);

// The ticks a roll or the slide takes from window when every move lands
// where it was sent; the timers allow one tick more, whatever position the
// window then reports, so a window manager that refuses or clamps a move
// cannot keep a timer running.
int RollTicksNeeded(int32_t edge, bool rollIn, const QRect& window, const QRect& screen);
int SlideTicksNeeded(const QRect& window, const QRect& screen);

// Where a window docked at edge stands once rolled out of it.
QPoint RolledOutTopLeft(int32_t edge, const QRect& window, const QRect& screen);

// One running roll or slide, bounded in ticks: it ends when its rule says
// so, or, when the window does not follow its moves (a window manager that
// refuses or clamps them), after the ticks its distance needs plus one.
struct QuMoveTick {
    QPoint topLeft;
    bool move = false;    // send the window to topLeft
    bool done = false;    // the run ends with this tick
    bool refused = false; // it ends because the window did not follow
};

class QuMoveRun {
public:
    QuMoveRun() = default;
    static QuMoveRun Roll(int32_t edge, bool rollIn, const QRect& window, const QRect& screen);
    static QuMoveRun Slide(const QRect& window, const QRect& screen);
    // One tick, with the window where it now reports to be.
    QuMoveTick Tick(const QRect& window);
    int32_t Edge() const { return m_edge; }
    const QRect& Screen() const { return m_screen; }

private:
    bool m_slide = false;
    int32_t m_edge = DockNone;
    bool m_rollIn = false;
    QRect m_screen;
    int m_ticksLeft = 0;
};

// The screen of those given that a window is on: the one it overlaps most;
// fallback when it overlaps none.
QRect ScreenOfWindow(const QRect& window, const QList<QRect>& screens, const QRect& fallback);

// Where a window saved at saved comes back at start: on the screen it
// overlaps most, moved only as far as it takes to lie wholly on it (a window
// saved rolled in behind an edge comes back at that edge, where the mouse
// watch docks it again; window managers place a window mapped off the
// screen by rules of their own); centred on primary when it overlaps no
// screen. A window larger than its screen keeps its top-left corner on it.
QPoint RestoredTopLeft(const QRect& saved, const QList<QRect>& screens, const QRect& primary);

// Where a dialog of the given frame size goes over a window: centred on it,
// moved only as far as it takes to lie wholly in area (the usable part of
// the window's screen); a dialog larger than area keeps its top-left corner
// there.
QPoint DialogTopLeft(const QSize& dialog, const QRect& window, const QRect& area);

} // namespace quillo
