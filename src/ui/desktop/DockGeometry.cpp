/*
 * Implements the docking rules in screen-relative coordinates and converts results back to global
 * ones. DecideDock classifies a window as Stay, Centre or Dock. RollStep and SlideStep each
 * compute one tick. RunRoll and SlideTicksNeeded replay those steps, assuming every move lands, to
 * count ticks and find end positions. QuMoveRun keeps that count as a budget while stepping from
 * wherever the window reports. It ends runs that the window manager will not follow. The placement
 * helpers clamp a rectangle onto a screen or area.
 */
#include "DockGeometry.h"

#include <QList>

namespace quillo {

namespace {

// Keeps a window that docks at a side within the screen's height.
int ClampTop(int top, int height, int screenHeight)
{
    // The top test runs first. A window taller than the screen with top >= 0 gets a negative top,
    // screenHeight - height.
    if (top < 0)
        return 0;
    if (top + height > screenHeight)
        return screenHeight - height;
    return top;
}

// A safety cap for the tick counts: no screen is this many steps wide.
constexpr int kTickCap = 100000;

// The part of a window rolled in at edge of screen that lies beyond the edge.
QRect HiddenBeyond(int32_t edge, const QRect& window, const QRect& screen)
{
    // Side edges clamp the top as the final roll-in tick does, so the rectangle is where the
    // window would end. Example: screen.x 0, width 400, DockLeft gives x -397 and width 397,
    // covering -397..-1.
    const int width = window.width();
    const int height = window.height();
    const int sideTop = screen.y() + ClampTop(window.y() - screen.y(), height, screen.height());
    switch (edge) {
    case DockLeft:
        return QRect(screen.x() + kDockStrip - width, sideTop, width - kDockStrip, height);
    case DockRight:
        return QRect(screen.x() + screen.width(), sideTop, width - kDockStrip, height);
    case DockTop:
        return QRect(window.x(), screen.y() + kDockStrip - height, width, height - kDockStrip);
    case DockBottom:
        return QRect(window.x(), screen.y() + screen.height(), width, height - kDockStrip);
    default:
        return QRect();
    }
}

// Whether a window rolled in at edge would show on another screen.
bool AnotherScreenContinues(int32_t edge, const QRect& window, const QRect& screen,
                            const QList<QRect>& desktop)
{
    // Other screens are told apart by geometry, so a screen with the same rectangle as this one is
    // skipped too.
    const QRect hidden = HiddenBeyond(edge, window, screen);
    for (const QRect& other : desktop) {
        if (other != screen && other.intersects(hidden))
            return true;
    }
    return false;
}

} // namespace

QuDockDecision DecideDock(const QRect& window, const QRect& screen, const QList<QRect>& desktop)
{
    QuDockDecision decision;
    const int W = screen.width();
    const int H = screen.height();
    const int left = window.x() - screen.x();
    const int top = window.y() - screen.y();
    const int width = window.width();
    const int height = window.height();
    // A window larger than the screen in either direction never docks or centres.
    if (W < width || H < height)
        return decision;
    // The bottom margin is 200, not the strip. Example: at H 1080, a window with top 500 and
    // height 300 ends at 800, below 880, so it stays.
    if (left > kDockStrip && left + width < W - kDockStrip && top > kDockStrip
        && top + height < H - 200)
        return decision;
    // Wholly off the screen, using strict comparisons. It is centred using the screen's width and
    // height.
    if (left + width < 0 || top + height < 0 || top > H || left > W) {
        decision.kind = QuDockDecision::Centre;
        decision.centredTopLeft = QPoint(screen.x() + (W - width) / 2, screen.y() + (H - height) / 2);
        return decision;
    }
    const auto open = [&](int32_t edge) {
        return !AnotherScreenContinues(edge, window, screen, desktop);
    };
    // Edges are tried in the order left, right, top, bottom, and the first open one wins. A window
    // near the bottom can still stay. Example: at H 1080, top 700 and height 300 clears the 880
    // test, but its top is above 780 and its bottom is not at 1080, so no edge matches.
    if (left <= kDockStrip && open(DockLeft))
        decision.edge = DockLeft;
    else if (left + width >= W - kDockStrip && open(DockRight))
        decision.edge = DockRight;
    else if (top <= kDockStrip && open(DockTop))
        decision.edge = DockTop;
    else if ((top + height == H || top >= H - 300) && open(DockBottom))
        decision.edge = DockBottom;
    if (decision.edge != DockNone)
        decision.kind = QuDockDecision::Dock;
    return decision;
}

// While more than one step remains, a tick moves by kRollStep and is not done. Otherwise it lands
// exactly on the end and reports done. Example: rolling in left with width 600 from left 0 goes to
// -250, then -500, then to -597, done on tick 3. Only the side edges clamp the top, and only on
// the final tick.
QuMoveStep RollStep(int32_t edge, bool rollIn, const QRect& window, const QRect& screen)
{
    const int W = screen.width();
    const int H = screen.height();
    int left = window.x() - screen.x();
    int top = window.y() - screen.y();
    const int width = window.width();
    const int height = window.height();
    bool done = true;
    switch (edge) {
    case DockLeft:
        if (rollIn) {
            if (left + width - kDockStrip > kRollStep) {
                left -= kRollStep;
                done = false;
            } else {
                left = kDockStrip - width;
                top = ClampTop(top, height, H);
            }
        } else if (-left > kRollStep) {
            left += kRollStep;
            done = false;
        } else {
            left = 0;
        }
        break;
    case DockTop:
        if (rollIn) {
            if (top + height - kDockStrip > kRollStep) {
                top -= kRollStep;
                done = false;
            } else {
                top = kDockStrip - height;
            }
        } else if (-top > kRollStep) {
            top += kRollStep;
            done = false;
        } else {
            top = 0;
        }
        break;
    case DockRight:
        if (rollIn) {
            if (W - left - kDockStrip > kRollStep) {
                left += kRollStep;
                done = false;
            } else {
                left = W - kDockStrip;
                top = ClampTop(top, height, H);
            }
        } else if (left + width - W > kRollStep) {
            left -= kRollStep;
            done = false;
        } else {
            left = W - width;
        }
        break;
    case DockBottom:
        if (rollIn) {
            if (H - top - kDockStrip > kRollStep) {
                top += kRollStep;
                done = false;
            } else {
                top = H - kDockStrip;
            }
        } else if (top + height - H > kRollStep) {
            top -= kRollStep;
            done = false;
        } else {
            top = H - height;
        }
        break;
    // An unknown edge is done at once, with the position unchanged.
    default:
        break;
    }
    return {QPoint(screen.x() + left, screen.y() + top), done};
}

QuMoveStep SlideStep(const QRect& window, const QRect& screen)
{
    const int top = window.y() - screen.y();
    // Done once the bottom would be at most kDockStrip. The final snap can move the window
    // slightly down so that exactly the strip remains. x is never changed.
    if (top + window.height() < kDockStrip + 1)
        return {QPoint(window.x(), screen.y() + kDockStrip - window.height()), true};
    return {QPoint(window.x(), window.y() - kSlideStep), false};
}

namespace {

// A whole roll from window: its ticks and where it ends.
struct QuRollEnd {
    int ticks = kTickCap;
    QPoint topLeft;
};

// Counts the ending tick too, so the example above takes 3 ticks. At the cap it returns the last
// position reached.
QuRollEnd RunRoll(int32_t edge, bool rollIn, const QRect& window, const QRect& screen)
{
    QRect at = window;
    for (int ticks = 1; ticks < kTickCap; ++ticks) {
        const QuMoveStep step = RollStep(edge, rollIn, at, screen);
        if (step.done)
            return {ticks, step.topLeft};
        at.moveTopLeft(step.topLeft);
    }
    return {kTickCap, at.topLeft()};
}

} // namespace

int RollTicksNeeded(int32_t edge, bool rollIn, const QRect& window, const QRect& screen)
{
    return RunRoll(edge, rollIn, window, screen).ticks;
}

QPoint RolledOutTopLeft(int32_t edge, const QRect& window, const QRect& screen)
{
    return RunRoll(edge, false, window, screen).topLeft;
}

int SlideTicksNeeded(const QRect& window, const QRect& screen)
{
    QRect at = window;
    for (int ticks = 1; ticks < kTickCap; ++ticks) {
        const QuMoveStep step = SlideStep(at, screen);
        if (step.done)
            return ticks;
        at.moveTopLeft(step.topLeft);
    }
    return kTickCap;
}

// The budget is computed from the starting rectangle only.
QuMoveRun QuMoveRun::Roll(int32_t edge, bool rollIn, const QRect& window, const QRect& screen)
{
    QuMoveRun run;
    run.m_edge = edge;
    run.m_rollIn = rollIn;
    run.m_screen = screen;
    run.m_ticksLeft = RollTicksNeeded(edge, rollIn, window, screen);
    return run;
}

QuMoveRun QuMoveRun::Slide(const QRect& window, const QRect& screen)
{
    QuMoveRun run;
    run.m_slide = true;
    run.m_screen = screen;
    run.m_ticksLeft = SlideTicksNeeded(window, screen);
    return run;
}

QuMoveTick QuMoveRun::Tick(const QRect& window)
{
    // Steps from the reported rectangle, not the planned one, so a clamped move is retried from
    // where the window really is.
    const QuMoveStep step = m_slide ? SlideStep(window, m_screen)
                                    : RollStep(m_edge, m_rollIn, window, m_screen);
    QuMoveTick tick;
    tick.topLeft = step.topLeft;
    // The tick that ends the rule is always allowed; the moving ones until
    // the budget is spent. RollTicksNeeded counts the ending tick, so the
    // budget holds one moving tick more than the distance needs.
    if (step.done) {
        tick.done = true;
        // False only for a roll with DockNone, such as a default-constructed run, which ends at
        // once without moving.
        tick.move = m_slide || m_edge != DockNone;
        return tick;
    }
    // Only moving ticks spend the budget. With a budget of N, the N+1th moving tick ends the run
    // as refused.
    if (--m_ticksLeft < 0) {
        tick.done = true;
        tick.refused = true;
        return tick;
    }
    tick.move = true;
    return tick;
}

// The largest intersection area wins, with ties keeping the earlier screen. qint64 keeps width
// times height from overflowing.
QRect ScreenOfWindow(const QRect& window, const QList<QRect>& screens, const QRect& fallback)
{
    QRect best = fallback;
    qint64 bestArea = 0;
    for (const QRect& screen : screens) {
        const QRect common = screen.intersected(window);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    return best;
}

QPoint RestoredTopLeft(const QRect& saved, const QList<QRect>& screens, const QRect& primary)
{
    bool onAScreen = false;
    for (const QRect& screen : screens)
        onAScreen = onAScreen || screen.intersects(saved);
    if (!onAScreen)
        return QPoint(primary.x() + (primary.width() - saved.width()) / 2,
                      primary.y() + (primary.height() - saved.height()) / 2);
    const QRect screen = ScreenOfWindow(saved, screens, primary);
    // qMax is applied last, so a window larger than the screen keeps its start on it. Example: a
    // screen spanning 0..1920 with x 1800 and width 400 gives min(1800, 1520), which is 1520.
    const auto onto = [](int at, int size, int start, int length) {
        return qMax(start, qMin(at, start + length - size));
    };
    return QPoint(onto(saved.x(), saved.width(), screen.x(), screen.width()),
                  onto(saved.y(), saved.height(), screen.y(), screen.height()));
}

QPoint DialogTopLeft(const QSize& dialog, const QRect& window, const QRect& area)
{
    const auto onto = [](int at, int size, int start, int length) {
        return qMax(start, qMin(at, start + length - size));
    };
    // Centres with integer division, then clamps by the same rule as RestoredTopLeft.
    const QPoint centred(window.x() + (window.width() - dialog.width()) / 2,
                         window.y() + (window.height() - dialog.height()) / 2);
    return QPoint(onto(centred.x(), dialog.width(), area.x(), area.width()),
                  onto(centred.y(), dialog.height(), area.y(), area.height()));
}

} // namespace quillo
