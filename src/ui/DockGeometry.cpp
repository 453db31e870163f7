/*
 * Works out the geometry of docking a window at a screen edge and of animating it there, as pure
 * functions of the window and screen rectangles. DecideDock decides whether a window left after a
 * move docks at an edge, is centred because it is off the screen, or stays where it is. RollStep
 * and SlideStep each compute one animation tick, and the tick-counting functions run those steps
 * ahead to measure a run's length. QuMoveRun pairs a step function with that count: it is built
 * once with Roll or Slide, then given the window's current rectangle on each timer beat through
 * Tick until a tick reports done. ScreenOfWindow chooses the screen the geometry is measured
 * against.
 */
#include "DockGeometry.h"

#include <QList>

namespace quillo {

namespace {

// Keeps a window that docks at a side within the screen's height.
int ClampTop(int top, int height, int screenHeight)
{
    // A negative top snaps to 0. On a screen 1080 high, top 900 with height 300 overruns it and
    // gives 780, so the bottom edge meets the screen's bottom.
    if (top < 0)
        return 0;
    if (top + height > screenHeight)
        return screenHeight - height;
    return top;
}

// A safety cap for the tick counts: no screen is this many steps wide.
constexpr int kTickCap = 100000;

} // namespace

QuDockDecision DecideDock(const QRect& window, const QRect& screen)
{
    QuDockDecision decision;
    // Everything below works relative to the screen's top-left corner; results are shifted back by
    // screen.x() and screen.y().
    const int W = screen.width();
    const int H = screen.height();
    const int left = window.x() - screen.x();
    const int top = window.y() - screen.y();
    const int width = window.width();
    const int height = window.height();
    // A window larger than the screen in either direction keeps the default decision and is never
    // docked or centred.
    if (W < width || H < height)
        return decision;
    // A window clear of the left, right and top strips and well above the bottom stays where it
    // is; the bottom test uses a wider margin than the other three.
    if (left > kDockStrip && left + width < W - kDockStrip && top > kDockStrip
        && top + height < H - 200)
        return decision;
    // A window wholly off the screen on any side is brought back centred: an 800x600 window on a
    // 1920x1080 screen at the origin gets top-left (560, 240).
    if (left + width < 0 || top + height < 0 || top > H || left > W) {
        decision.kind = QuDockDecision::Centre;
        decision.centredTopLeft = QPoint(screen.x() + (W - width) / 2, screen.y() + (H - height) / 2);
        return decision;
    }
    // The edges are tried in this order, so a window in a corner that touches both the left and
    // the top strip docks left.
    if (left <= kDockStrip)
        decision.edge = DockLeft;
    else if (left + width >= W - kDockStrip)
        decision.edge = DockRight;
    else if (top <= kDockStrip)
        decision.edge = DockTop;
    else if (top + height == H || top >= H - 300)
        decision.edge = DockBottom;
    // Kind becomes Dock only when an edge was chosen; a window near no edge keeps the default
    // kind.
    if (decision.edge != DockNone)
        decision.kind = QuDockDecision::Dock;
    return decision;
}

// Computes one tick of rolling a docked window in, so that only kDockStrip pixels still show at
// the edge, or out, fully back on the screen. Each moving tick shifts the window by kRollStep.
// Once the rest of the way is at most one step, the window snaps to its end place and done is
// true. Edges other than the four return the window's own place with done set.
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
            // For the left edge, left + width - kDockStrip is how much of the window still shows
            // beyond the strip.
            if (left + width - kDockStrip > kRollStep) {
                left -= kRollStep;
                done = false;
            } else {
                // Only the side edges clamp top, so a window docked at a side also ends within the
                // screen's height.
                left = kDockStrip - width;
                top = ClampTop(top, height, H);
            }
        } else if (-left > kRollStep) {
            left += kRollStep;
            done = false;
        } else {
            // Rolling out ends flush with the edge, with the whole window back on the screen.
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
            // The right edge mirrors the left: rolled in, the window starts kDockStrip pixels
            // before the screen's right side; rolled out, its right side meets the screen's.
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
    default:
        break;
    }
    return {QPoint(screen.x() + left, screen.y() + top), done};
}

// One tick of sliding the window straight up by kSlideStep. When its bottom reaches the top strip
// it snaps so that only kDockStrip pixels of it show. The x coordinate is kept as given, in
// absolute coordinates.
QuMoveStep SlideStep(const QRect& window, const QRect& screen)
{
    const int top = window.y() - screen.y();
    if (top + window.height() < kDockStrip + 1)
        return {QPoint(window.x(), screen.y() + kDockStrip - window.height()), true};
    return {QPoint(window.x(), window.y() - kSlideStep), false};
}

int RollTicksNeeded(int32_t edge, bool rollIn, const QRect& window, const QRect& screen)
{
    QRect at = window;
    // Runs the step function ahead from the starting rectangle and counts the ending tick too, so
    // a distance of three moving steps returns 4. A run that never reports done stops at kTickCap.
    for (int ticks = 1; ticks < kTickCap; ++ticks) {
        const QuMoveStep step = RollStep(edge, rollIn, at, screen);
        if (step.done)
            return ticks;
        at.moveTopLeft(step.topLeft);
    }
    return kTickCap;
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

QuMoveRun QuMoveRun::Roll(int32_t edge, bool rollIn, const QRect& window, const QRect& screen)
{
    QuMoveRun run;
    run.m_edge = edge;
    run.m_rollIn = rollIn;
    run.m_screen = screen;
    // The budget is fixed from the starting rectangle, while later ticks work from the window's
    // current rectangle. A window moved by something else in between can therefore need more ticks
    // than were counted.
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
    // The step is recomputed from the window's present place on every tick rather than from a
    // stored position.
    const QuMoveStep step = m_slide ? SlideStep(window, m_screen)
                                    : RollStep(m_edge, m_rollIn, window, m_screen);
    QuMoveTick tick;
    tick.topLeft = step.topLeft;
    // The tick that ends the rule is always allowed; the moving ones until
    // the budget is spent. RollTicksNeeded counts the ending tick, so the
    // budget holds one moving tick more than the distance needs.
    if (step.done) {
        tick.done = true;
        // A roll whose edge is DockNone finishes without moving; a slide always moves on its last
        // tick.
        tick.move = m_slide || m_edge != DockNone;
        return tick;
    }
    // With 3 moving ticks counted the budget is 4: moving ticks bring it to 3, 2, 1 and 0, and a
    // fifth moving tick drops it to -1 and is refused with done set.
    if (--m_ticksLeft < 0) {
        tick.done = true;
        tick.refused = true;
        return tick;
    }
    tick.move = true;
    return tick;
}

// Returns the screen holding the largest part of the window. On equal areas the earlier screen in
// the list wins, and a window that overlaps no screen gets fallback.
QRect ScreenOfWindow(const QRect& window, const QList<QRect>& screens, const QRect& fallback)
{
    QRect best = fallback;
    qint64 bestArea = 0;
    for (const QRect& screen : screens) {
        const QRect common = screen.intersected(window);
        // The area is computed in 64 bits so that width times height of a large overlap cannot
        // overflow int.
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    return best;
}

} // namespace quillo
