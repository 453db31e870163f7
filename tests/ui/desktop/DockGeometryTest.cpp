// The docking decision, the roll, the first-run slide and their tick bounds,
// as tables over rectangles.
#include "ui/desktop/DockGeometry.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace quillo {
namespace {

// Tests the pure geometry behind the desktop window: the choice to dock, stay or centre; which
// screen a window belongs to; where a saved or dialog rectangle is placed; and the tick-by-tick
// roll and first-run slide. The step functions RollStep and SlideStep get the window moved to each
// returned top-left, so the tests show they compute every position from the window and screen
// alone. QuMoveRun wraps a roll or slide and is driven against a simulated window manager that may
// obey, refuse or clamp each move. kScreen is the reference 1280×800 screen, and most cases use a
// 360×560 window on it.
const QRect kScreen(0, 0, 1280, 800);
// A second monitor to the right of the first.
const QRect kSecond(1280, 0, 1920, 1080);

// A screen above the first, and the second moved down beside the first.
const QRect kAbove(0, -1080, 1920, 1080);
// Spans y 600 to 1680, so it touches the first screen's right edge (x = 1280) only between y = 600
// and 800.
const QRect kLowerSecond(1280, 600, 1920, 1080);

// One row of the docking table; the test compares centred only when kind is Centre, so other rows
// leave it empty.
struct DockCase {
    const char* name;
    QRect window;
    QRect screen;
    QuDockDecision::Kind kind;
    // One of DockLeft, DockTop, DockRight, DockBottom or DockNone, compared as a plain integer.
    int32_t edge;
    QPoint centred;
    // Every screen of the desktop; none: the screen alone.
    QList<QRect> desktop = {};
};

// Plain parameterised fixture: each DockCase in the table below runs as its own test.
class DockDecisionTest : public ::testing::TestWithParam<DockCase> {};

TEST_P(DockDecisionTest, DecidesAsTheRulesSay)
{
    const DockCase& c = GetParam();
    const QuDockDecision d = DecideDock(c.window, c.screen, c.desktop);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.edge, c.edge);
    // The centred top-left is checked only for Centre decisions, so Dock and Stay rows may leave
    // it empty.
    if (c.kind == QuDockDecision::Centre) {
        EXPECT_EQ(d.centredTopLeft, c.centred);
    }
}

// The worked numbers behind the rows: left or top docks at 3 pixels or less and stays at 4; right
// docks at 917, since 917 + 360 = 1277 is 3 from 1280; a window whose bottom meets 800 (y = 240)
// or whose top is within 300 of it (800 − 500 = 300) docks at the bottom; centring gives ((1280 −
// 360) / 2, (800 − 560) / 2) = (460, 120), or 1280 + 780 = 2060 and 260 on the second screen.
INSTANTIATE_TEST_SUITE_P(
    Table, DockDecisionTest,
    ::testing::Values(
        DockCase{"LeftAtX3Docks", {3, 20, 360, 560}, kScreen, QuDockDecision::Dock, DockLeft, {}},
        DockCase{"X4AwayFromEveryEdgeStays", {4, 20, 360, 560}, kScreen, QuDockDecision::Stay, DockNone, {}},
        DockCase{"LeftWinsOverTop", {2, 2, 360, 560}, kScreen, QuDockDecision::Dock, DockLeft, {}},
        DockCase{"RightEdgeThreeFromTheScreensEdge", {917, 20, 360, 560}, kScreen, QuDockDecision::Dock, DockRight, {}},
        DockCase{"RightEdgeFourFromTheScreensEdgeStays", {916, 20, 360, 560}, kScreen, QuDockDecision::Stay, DockNone, {}},
        DockCase{"RightWinsOverTop", {917, 1, 360, 560}, kScreen, QuDockDecision::Dock, DockRight, {}},
        DockCase{"TopAtY3", {100, 3, 360, 560}, kScreen, QuDockDecision::Dock, DockTop, {}},
        DockCase{"TopAtY4Stays", {100, 4, 360, 560}, kScreen, QuDockDecision::Stay, DockNone, {}},
        DockCase{"BottomExactlyAtTheScreensBottom", {100, 240, 360, 560}, kScreen, QuDockDecision::Dock, DockBottom, {}},
        // Its bottom 150 above the screen's bottom: too low to be away from
        // the edges, too high for the bottom rule.
        DockCase{"Bottom150AboveStays", {100, 90, 360, 560}, kScreen, QuDockDecision::Stay, DockNone, {}},
        DockCase{"TopWithin300OfTheBottom", {100, 500, 360, 560}, kScreen, QuDockDecision::Dock, DockBottom, {}},
        DockCase{"WhollyLeftOfTheScreenIsCentred", {-400, 100, 360, 560}, kScreen, QuDockDecision::Centre, DockNone, {460, 120}},
        DockCase{"WhollyAboveIsCentred", {100, -600, 360, 560}, kScreen, QuDockDecision::Centre, DockNone, {460, 120}},
        DockCase{"WhollyBelowIsCentred", {100, 801, 360, 560}, kScreen, QuDockDecision::Centre, DockNone, {460, 120}},
        DockCase{"WhollyRightIsCentred", {1281, 100, 360, 560}, kScreen, QuDockDecision::Centre, DockNone, {460, 120}},
        DockCase{"ScreenSmallerThanTheWindowStays", {0, 0, 360, 560}, QRect(0, 0, 800, 500), QuDockDecision::Stay, DockNone, {}},
        // The rules are relative to the screen the window is on.
        DockCase{"SecondMonitorAwayStays", {1500, 20, 360, 560}, kSecond, QuDockDecision::Stay, DockNone, {}},
        DockCase{"SecondMonitorTopEdge", {1500, 0, 360, 560}, kSecond, QuDockDecision::Dock, DockTop, {}},
        DockCase{"CentredOnTheSecondMonitor", {3300, 100, 360, 560}, kSecond, QuDockDecision::Centre, DockNone, {2060, 260}},
        // Only edges of the whole desktop: rolled in at an edge another
        // screen continues, the window would show on that screen.
        DockCase{"SecondMonitorLeftEdgeSharedWithTheFirstStays", {1283, 20, 360, 560}, kSecond,
                 QuDockDecision::Stay, DockNone, {}, {kScreen, kSecond}},
        DockCase{"FirstMonitorRightEdgeSharedWithTheSecondStays", {917, 20, 360, 560}, kScreen,
                 QuDockDecision::Stay, DockNone, {}, {kScreen, kSecond}},
        DockCase{"SharedEdgeNearTheTopDocksAtTheTop", {1281, 2, 360, 560}, kSecond,
                 QuDockDecision::Dock, DockTop, {}, {kScreen, kSecond}},
        DockCase{"SecondMonitorOuterRightEdgeDocks", {2840, 20, 360, 560}, kSecond,
                 QuDockDecision::Dock, DockRight, {}, {kScreen, kSecond}},
        DockCase{"BottomBesideATallerSecondDocks", {100, 240, 360, 560}, kScreen,
                 QuDockDecision::Dock, DockBottom, {}, {kScreen, kSecond}},
        DockCase{"TopUnderAScreenAboveStays", {100, 0, 360, 560}, kScreen,
                 QuDockDecision::Stay, DockNone, {}, {kScreen, kAbove}},
        DockCase{"LeftUnderAScreenAboveStillDocks", {0, 0, 360, 560}, kScreen,
                 QuDockDecision::Dock, DockLeft, {}, {kScreen, kAbove}},
        // The lower second monitor continues the first's right edge only
        // below y = 600, under this window.
        DockCase{"RightEdgeBesideALowerScreenDocks", {917, 20, 360, 560}, kScreen,
                 QuDockDecision::Dock, DockRight, {}, {kScreen, kLowerSecond}},
        DockCase{"RightEdgeWhereTheLowerScreenContinuesGivesTheBottom", {917, 240, 360, 560}, kScreen,
                 QuDockDecision::Dock, DockBottom, {}, {kScreen, kLowerSecond}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenOfWindowTest, TakesTheScreenTheWindowOverlapsMost)
{
    // Pick by largest overlap: x 1200 to 1560 covers 80 pixels of the first and 280 of the second,
    // and x 1000 to 1360 covers 280 of the first and 80 of the second.
    const QList<QRect> screens{kScreen, kSecond};
    EXPECT_EQ(ScreenOfWindow({1500, 20, 360, 560}, screens, kScreen), kSecond);
    EXPECT_EQ(ScreenOfWindow({1200, 20, 360, 560}, screens, kScreen), kSecond);
    EXPECT_EQ(ScreenOfWindow({1000, 20, 360, 560}, screens, kSecond), kScreen);
    // On no screen: the window's own.
    EXPECT_EQ(ScreenOfWindow({-900, 20, 360, 560}, screens, kSecond), kSecond);
}

TEST(RestoredTopLeftTest, ComesBackWhollyOnItsScreenOrCentred)
{
    // The third argument of RestoredTopLeft, kScreen, is where a rectangle that lands on no listed
    // screen is centred: (460, 120).
    const QList<QRect> both{kScreen, kSecond};
    const struct {
        const char* name;
        QRect saved;
        QList<QRect> screens;
        QPoint expected;
    } cases[] = {
        {"on the screen", {100, 100, 360, 560}, both, {100, 100}},
        {"rolled in at the top", {100, -557, 360, 560}, both, {100, 0}},
        {"rolled in at the left", {-357, 100, 360, 560}, both, {0, 100}},
        {"rolled in at the bottom", {100, 797, 360, 560}, both, {100, 240}},
        {"rolled in at the second's right", {3197, 100, 360, 560}, both, {2840, 100}},
        {"mostly on the second", {1200, 100, 360, 560}, both, {1280, 100}},
        {"wholly left of every screen", {-400, 100, 360, 560}, both, {460, 120}},
        {"wholly above every screen", {100, -600, 360, 560}, both, {460, 120}},
        {"wholly below every screen", {100, 1100, 360, 560}, both, {460, 120}},
        {"on a screen that is gone", {3300, 100, 360, 560}, {kScreen}, {460, 120}},
        {"larger than its screen", {-50, -50, 1400, 900}, {kScreen}, {0, 0}},
    };
    // Rolled-in rectangles come back wholly on: top −557 → 0, left −357 → 0, bottom 797 → 800 −
    // 560 = 240, and the second's right 3197 → 3200 − 360 = 2840. One mostly on the second moves
    // to x = 1280, and one larger than the screen is pinned at (0, 0).
    for (const auto& c : cases) {
        EXPECT_EQ(RestoredTopLeft(c.saved, c.screens, kScreen), c.expected) << c.name;
    }
}

TEST(DialogTopLeftTest, CentresOverTheWindowAndStaysInTheUsableArea)
{
    // The usable area leaves a panel of 40 pixels at the bottom.
    const QRect area(0, 0, 1280, 760);
    // Worked: a 300×120 dialog over (100, 0, 360, 560) gives 100 + 30 = 130 and 0 + 220 = 220.
    // Results past the area are pulled back, as in −250 + 30 → 0, 1130 → 1280 − 300 = 980 and 690
    // → 760 − 120 = 640.
    const struct {
        const char* name;
        QSize dialog;
        QRect window;
        QRect area;
        QPoint expected;
    } cases[] = {
        {"over the window", {300, 120}, {100, 0, 360, 560}, area, {130, 220}},
        {"over a window at the left edge, cut off", {300, 120}, {-250, 100, 360, 560}, area, {0, 320}},
        {"over a window at the right edge", {300, 120}, {1100, 100, 360, 560}, area, {980, 320}},
        {"kept above the panel", {300, 120}, {100, 700, 360, 100}, area, {130, 640}},
        {"over a window on the second screen", {300, 120}, {1380, 100, 360, 560}, kSecond, {1410, 320}},
        {"larger than the area", {1400, 900}, {100, 0, 360, 560}, area, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DialogTopLeft(c.dialog, c.window, c.area), c.expected) << c.name;
    }
}

// One row of the roll table: which edge, in or out, the starting window and the expected top-left
// after each tick.
struct RollCase {
    const char* name;
    int32_t edge;
    bool rollIn;
    QRect window;
    QRect screen;
    std::vector<QPoint> positions; // one per tick, the last one ends the roll
};

class RollTest : public ::testing::TestWithParam<RollCase> {};

// The window is moved to each returned point before the next RollStep, so each call must continue
// from where the last one put the window.
TEST_P(RollTest, StepsThroughItsPositionsAndEnds)
{
    const RollCase& c = GetParam();
    QRect window = c.window;
    for (size_t i = 0; i < c.positions.size(); ++i) {
        const QuMoveStep step = RollStep(c.edge, c.rollIn, window, c.screen);
        EXPECT_EQ(step.topLeft, c.positions[i]) << "tick " << i + 1;
        EXPECT_EQ(step.done, i + 1 == c.positions.size()) << "tick " << i + 1;
        window.moveTopLeft(step.topLeft);
    }
    // The tick count is computed from the starting window and must match the number of steps
    // walked above.
    EXPECT_EQ(RollTicksNeeded(c.edge, c.rollIn, c.window, c.screen), int(c.positions.size()));
    // Only for rolling out: RolledOutTopLeft must give the roll's last position directly, e.g. (0,
    // 100) for a left roll out from −357.
    if (!c.rollIn) {
        EXPECT_EQ(RolledOutTopLeft(c.edge, c.window, c.screen), c.positions.back());
    }
}

// Each tick moves 250 pixels, and the last tick stops exactly at the end, which for a roll in
// leaves 3 pixels on screen: −357 = 3 − 360, 1277 = 1280 − 3, 797 = 800 − 3. In the clamping rows,
// only the final tick pulls the other coordinate back onto the screen: −20 becomes 0, and 300
// becomes 240.
INSTANTIATE_TEST_SUITE_P(
    Table, RollTest,
    ::testing::Values(
        // From Left = 0 with width 360: two ticks, -250 then -357.
        RollCase{"LeftInFromZero", DockLeft, true, {0, 100, 360, 560}, kScreen, {{-250, 100}, {-357, 100}}},
        RollCase{"LeftInClampsANegativeTop", DockLeft, true, {0, -20, 360, 560}, kScreen, {{-250, -20}, {-357, 0}}},
        RollCase{"LeftInClampsALowBottom", DockLeft, true, {2, 300, 360, 560}, kScreen, {{-248, 300}, {-357, 240}}},
        RollCase{"LeftOut", DockLeft, false, {-357, 100, 360, 560}, kScreen, {{-107, 100}, {0, 100}}},
        RollCase{"TopIn", DockTop, true, {100, 0, 360, 560}, kScreen, {{100, -250}, {100, -500}, {100, -557}}},
        RollCase{"TopOut", DockTop, false, {100, -557, 360, 560}, kScreen, {{100, -307}, {100, -57}, {100, 0}}},
        RollCase{"RightIn", DockRight, true, {920, 100, 360, 560}, kScreen, {{1170, 100}, {1277, 100}}},
        RollCase{"RightOut", DockRight, false, {1277, 100, 360, 560}, kScreen, {{1027, 100}, {920, 100}}},
        RollCase{"BottomIn", DockBottom, true, {100, 240, 360, 560}, kScreen, {{100, 490}, {100, 740}, {100, 797}}},
        RollCase{"BottomOut", DockBottom, false, {100, 797, 360, 560}, kScreen, {{100, 547}, {100, 297}, {100, 240}}},
        RollCase{"NoEdgeEndsAtOnce", DockNone, true, {100, 100, 360, 560}, kScreen, {{100, 100}}},
        RollCase{"LeftInOnTheSecondMonitor", DockLeft, true, {1280, 100, 360, 560}, kSecond, {{1030, 100}, {923, 100}}},
        RollCase{"RightOutOnTheSecondMonitor", DockRight, false, {3197, 100, 360, 560}, kSecond, {{2947, 100}, {2840, 100}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SlideTest, SlidesUpFromTheCentreAndEndsDockedAtTheTop)
{
    // The first-run window, centred.
    QRect window(460, 120, 360, 560);
    // Three moves of 250 upward (120 → −130 → −380 → −630) overshoot the rolled-in top, and the
    // fourth tick settles at −557, the same place a top roll in ends.
    const std::vector<QPoint> expected{{460, -130}, {460, -380}, {460, -630}, {460, -557}};
    EXPECT_EQ(SlideTicksNeeded(window, kScreen), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const QuMoveStep step = SlideStep(window, kScreen);
        EXPECT_EQ(step.topLeft, expected[i]) << "tick " << i + 1;
        EXPECT_EQ(step.done, i + 1 == expected.size());
        window.moveTopLeft(step.topLeft);
    }
    // Its strip lies at the top: the dock rules take the top edge, and the
    // roll in is already where it ends.
    const QuDockDecision d = DecideDock(window, kScreen);
    EXPECT_EQ(d.kind, QuDockDecision::Dock);
    EXPECT_EQ(d.edge, DockTop);
    // A top roll in from the slide's end needs no movement: its first step is already done at
    // (460, −557).
    const QuMoveStep roll = RollStep(DockTop, true, window, kScreen);
    EXPECT_TRUE(roll.done);
    EXPECT_EQ(roll.topLeft, QPoint(460, -557));
}

// A window manager between the run and the window: where a move lands.
using Manager = std::function<QPoint(QPoint sent, QPoint before)>;

// One run: slide chooses QuMoveRun::Slide, and then edge and rollIn go unused; refused is the
// expectation for the run's final tick.
struct RunCase {
    const char* name;
    bool slide;
    int32_t edge;
    bool rollIn;
    QRect window;
    Manager manager;
    int ticks;       // ticks until the run ends
    bool refused;
    QPoint endsAt;
};

class MoveRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(MoveRunTest, EndsWhateverTheWindowManagerDoes)
{
    const RunCase& c = GetParam();
    QuMoveRun run = c.slide ? QuMoveRun::Slide(c.window, kScreen)
                            : QuMoveRun::Roll(c.edge, c.rollIn, c.window, kScreen);
    QRect window = c.window;
    int ticks = 0;
    QuMoveTick tick;
    // The 1000-tick cap turns a run that never reports done into a failed tick count instead of a
    // hung test.
    while (ticks < 1000) {
        ++ticks;
        tick = run.Tick(window);
        // Only ticks that ask for a move go through the manager, and its answer, not the point
        // sent, becomes the window's new position.
        if (tick.move)
            window.moveTopLeft(c.manager(tick.topLeft, window.topLeft()));
        if (tick.done)
            break;
    }
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_EQ(tick.refused, c.refused);
    EXPECT_EQ(window.topLeft(), c.endsAt);
}

// Manager that lands the window where it was sent.
const Manager kObeys = [](QPoint sent, QPoint) { return sent; };
// Manager that ignores every move and leaves the window where it was.
const Manager kRefuses = [](QPoint, QPoint before) { return before; };
// Keeps at least 40 pixels of the window on the screen.
const Manager kClamps = [](QPoint sent, QPoint) {
    // Allowed ranges: x from −320 to 1240, y from −520 to 760, so any roll or slide past y = −520
    // is stopped there.
    return QPoint(qBound(40 - 360, sent.x(), 1280 - 40), qBound(40 - 560, sent.y(), 800 - 40));
};

// A run whose moves land allows one tick more than its rule ticks before ending refused: 2 + 1 for
// the left roll in, 3 + 1 for the top roll out, 4 + 1 for the slide. When clamped to −520, the top
// roll in still ends unrefused on its third tick, while the slide is marked refused after five.
INSTANTIATE_TEST_SUITE_P(
    Table, MoveRunTest,
    ::testing::Values(
        RunCase{"RollInObeyed", false, DockLeft, true, {0, 100, 360, 560}, kObeys, 2, false, {-357, 100}},
        // Two ticks needed: two moving ticks are allowed, the third ends it.
        RunCase{"RollInRefused", false, DockLeft, true, {0, 100, 360, 560}, kRefuses, 3, true, {0, 100}},
        RunCase{"RollInClampedEndsOnTheLastRuleTick", false, DockTop, true, {100, 0, 360, 560}, kClamps, 3, false, {100, -520}},
        RunCase{"RollOutRefused", false, DockTop, false, {100, -557, 360, 560}, kRefuses, 4, true, {100, -557}},
        RunCase{"SlideObeyed", true, DockNone, false, {460, 120, 360, 560}, kObeys, 4, false, {460, -557}},
        // Clamped at -520 the slide never gets under 4: the budget ends it.
        RunCase{"SlideClamped", true, DockNone, false, {460, 120, 360, 560}, kClamps, 5, true, {460, -520}},
        RunCase{"SlideRefused", true, DockNone, false, {460, 120, 360, 560}, kRefuses, 5, true, {460, 120}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quillo
