// Docking on the real window: the first-run slide into the top edge, the
// roll behind an edge and out of it, a window dragged off the screen or
// restored at an edge, and the menus and dialogs of a docked window, driven
// through the shell's timers.
#include "UiTestSupport.h"

#include "ui/desktop/DesktopPlatform.h"
#include "ui/desktop/DockGeometry.h"
#include "ui/list/RecordListDelegate.h"
#include "ui/widgets/Prompts.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

namespace quillo::test {
namespace {

class ShellDockTest : public ::testing::Test {
protected:
    void SetUp() override { ResetHome(); }
    void TearDown() override { SetTrayAvailabilityProbe(nullptr); }
};

// Runs a timer's handler by hand until the timer stops; the tick count.
template <class Handler>
int TickUntilStopped(QTimer* timer, Handler handler)
{
    int ticks = 0;
    while (timer->isActive() && ticks < 100) {
        handler();
        ++ticks;
    }
    return ticks;
}

TEST_F(ShellDockTest, TheFirstRunSlidesIntoTheTopEdgeAndRollsOutForThePointer)
{
    Window w = StartWindow();
    TMainForm& f = *w.form;
    const QRect screen = f.screen()->geometry();
    // The roll timer's first tick finds no edge.
    ASSERT_TRUE(Child<QTimer>(f, "TimerRoll")->isActive());
    f.Shell().TimerRollTimer();
    EXPECT_FALSE(Child<QTimer>(f, "TimerRoll")->isActive());
    // Far from the window, the pointer leaves docking to the slide.
    QCursor::setPos(screen.right() - 2, screen.bottom() - 2);

    ASSERT_TRUE(Child<QTimer>(f, "TimerWelcome")->isActive());
    EXPECT_EQ(Child<QTimer>(f, "TimerWelcome")->interval(), 1000);
    f.Shell().TimerWelcomeTimer();
    EXPECT_TRUE(f.Shell().WelcomeSliding());
    EXPECT_EQ(Child<QTimer>(f, "TimerWelcome")->interval(), 50);
    const int startY = f.pos().y();
    const int height = f.frameGeometry().height();
    const int slideTicks =
        TickUntilStopped(Child<QTimer>(f, "TimerWelcome"), [&f] { f.Shell().TimerWelcomeTimer(); });
    EXPECT_EQ(slideTicks, (startY + height - 4) / 250 + 2);
    EXPECT_EQ(f.pos().y(), screen.top() + 3 - height);
    EXPECT_EQ(f.Shell().DockEdge(), 2);
    TickUntilStopped(Child<QTimer>(f, "TimerRoll"), [&f] { f.Shell().TimerRollTimer(); });
    EXPECT_TRUE(f.Shell().RolledIn());
    EXPECT_EQ(f.pos().y(), screen.top() + 3 - height);
    // The strip is watched once the window is on the screen: the pointer
    // away leaves it rolled in.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    ASSERT_TRUE(Child<QTimer>(f, "TimerMouseCapture")->isActive());
    f.Shell().TimerMouseCaptureTimer();
    EXPECT_TRUE(f.Shell().RolledIn());
    EXPECT_FALSE(Child<QTimer>(f, "TimerRoll")->isActive());

    // The pointer on the strip rolls it out to the top of the screen.
    QCursor::setPos(f.pos().x() + 20, screen.top() + 1);
    f.Shell().TimerMouseCaptureTimer();
    EXPECT_FALSE(f.Shell().RolledIn());
    EXPECT_TRUE(Child<QTimer>(f, "TimerRoll")->isActive());
    TickUntilStopped(Child<QTimer>(f, "TimerRoll"), [&f] { f.Shell().TimerRollTimer(); });
    EXPECT_EQ(f.pos().y(), screen.top());
    EXPECT_EQ(f.Shell().DockEdge(), 2);

    // The pointer leaves: it docks again.
    QCursor::setPos(screen.right() - 2, screen.bottom() - 2);
    f.Shell().TimerMouseCaptureTimer();
    EXPECT_TRUE(Child<QTimer>(f, "TimerRoll")->isActive());
    EXPECT_EQ(f.Shell().DockEdge(), 2);
    TickUntilStopped(Child<QTimer>(f, "TimerRoll"), [&f] { f.Shell().TimerRollTimer(); });
    EXPECT_TRUE(f.Shell().RolledIn());
    // The tray's main entry rolls it out too.
    f.Shell().MenuItemMainClick();
    TickUntilStopped(Child<QTimer>(f, "TimerRoll"), [&f] { f.Shell().TimerRollTimer(); });
    EXPECT_EQ(f.pos().y(), screen.top());
    // A second slide never starts.
    f.Shell().StartWelcomeSlide();
    EXPECT_FALSE(Child<QTimer>(f, "TimerWelcome")->isActive());
}

TEST_F(ShellDockTest, AWindowDraggedOffTheScreenIsCentredAndOneAtTheLeftEdgeDocks)
{
    WriteLaterRunSettings(InProgramFolder(QStringLiteral("db.qu")));
    Window w = StartWindow();
    TMainForm& f = *w.form;
    f.show();
    const QRect screen = f.screen()->geometry();
    // The pointer over the window keeps the watch from docking it while the
    // window comes on the screen.
    QCursor::setPos(f.frameGeometry().center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    f.Shell().TimerRollTimer();
    QCursor::setPos(screen.right() - 2, screen.bottom() - 2);

    f.move(screen.left() - 1000, screen.top() + 10);
    f.Shell().TimerMouseCaptureTimer();
    EXPECT_FALSE(Child<QTimer>(f, "TimerMouseCapture")->isActive());
    EXPECT_EQ(f.pos(), QPoint(screen.left() + (screen.width() - f.frameGeometry().width()) / 2,
                              screen.top() + (screen.height() - f.frameGeometry().height()) / 2));
    EXPECT_FALSE(Child<QTimer>(f, "TimerRoll")->isActive());

    // Moving over the window starts the watch again.
    f.Shell().FormMouseMove();
    EXPECT_TRUE(Child<QTimer>(f, "TimerMouseCapture")->isActive());
    f.move(screen.left() + 3, f.pos().y());
    f.Shell().TimerMouseCaptureTimer();
    EXPECT_EQ(f.Shell().DockEdge(), 1);
    EXPECT_EQ(TickUntilStopped(Child<QTimer>(f, "TimerRoll"), [&f] { f.Shell().TimerRollTimer(); }),
              RollTicksNeeded(1, true, QRect(screen.left() + 3, 0, f.frameGeometry().width(), 10), screen));
    EXPECT_EQ(f.pos().x(), screen.left() + 3 - f.frameGeometry().width());
    EXPECT_TRUE(f.Shell().RolledIn());
}

TEST_F(ShellDockTest, ARestoredWindowDocksOrIsCentredByTheRealStartAndTimers)
{
    SetTrayAvailabilityProbe([] { return true; });
    // The frame a later run's window has on this platform.
    QSize frame;
    QRect screen;
    {
        WriteLaterRunSettings(InProgramFolder(QStringLiteral("db.qu")));
        Window probe = StartWindow();
        probe.form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(probe.form.get()));
        frame = probe.form->frameGeometry().size();
        screen = probe.form->screen()->geometry();
    }
    const int fw = frame.width();
    const int fh = frame.height();
    const int right = screen.x() + screen.width();
    const int bottom = screen.y() + screen.height();
    const struct {
        const char* name;
        QPoint saved;   // the frame's place in the settings
        bool ended;     // a first start ended rolled in there, saving first
        int32_t edge;   // 0: not docked
        QPoint shown;   // after the tray's main entry
    } cases[] = {
        {"at the left edge", {screen.x(), screen.y() + 10}, false, 1, {screen.x(), screen.y() + 10}},
        {"at the right edge", {right - fw, screen.y() + 10}, false, 3, {right - fw, screen.y() + 10}},
        {"at the top edge", {screen.x() + 100, screen.y()}, false, 2, {screen.x() + 100, screen.y()}},
        {"at the bottom edge", {screen.x() + 100, bottom - fh}, false, 4, {screen.x() + 100, bottom - fh}},
        {"ended rolled in at the top", {screen.x() + 100, screen.y()}, true, 2, {screen.x() + 100, screen.y()}},
        {"ended rolled in at the right", {right - fw, screen.y() + 10}, true, 3, {right - fw, screen.y() + 10}},
        {"wholly left of the screen", {screen.x() - fw - 50, screen.y() + 10}, false, 0, {}},
        {"wholly right of the screen", {right + 50, screen.y() + 10}, false, 0, {}},
        {"wholly above the screen", {screen.x() + 100, screen.y() - fh - 50}, false, 0, {}},
        {"wholly below the screen", {screen.x() + 100, bottom + 50}, false, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetHome();
        WriteLaterRunSettings(InProgramFolder(QStringLiteral("db.qu")));
        QuUiState state;
        LoadSaveUiState(state, true);
        state.Left = c.saved.x();
        state.Top = c.saved.y();
        LoadSaveUiState(state, false);
        // The pointer in the screen's corner farthest from the window.
        const QPoint middle = QRect(c.edge ? c.shown : screen.center(), frame).center();
        QCursor::setPos(middle.x() < screen.center().x() ? right - 2 : screen.x() + 1,
                        middle.y() < screen.center().y() ? bottom - 2 : screen.y() + 1);
        if (c.ended) {
            Window first = StartWindow();
            first.form->show();
            ASSERT_TRUE(QTest::qWaitFor([&first] { return first.form->Shell().RolledIn(); }, 20000));
            first.form->SaveBeforeQuit();
        }
        Window w = StartWindow();
        TMainForm& f = *w.form;
        f.show();
        if (c.edge) {
            ASSERT_TRUE(QTest::qWaitFor([&f] { return f.Shell().RolledIn(); }, 20000));
            EXPECT_EQ(f.Shell().DockEdge(), c.edge);
            // Only the strip is left on the screen (a platform that places
            // a frame past the screen's edge by its client may leave the
            // frame's margin in view as well).
            const QRect onScreen = f.frameGeometry().intersected(screen);
            const int strip = c.edge % 2 ? onScreen.width() : onScreen.height();
            const int margins = c.edge % 2 ? fw - f.width() : fh - f.height();
            EXPECT_GE(strip, 1);
            EXPECT_LE(strip, 3 + margins);
        } else {
            // The watch has judged the window once it stops.
            ASSERT_TRUE(
                QTest::qWaitFor([&f] { return !Child<QTimer>(f, "TimerMouseCapture")->isActive(); }, 20000));
            EXPECT_EQ(f.Shell().DockEdge(), 0);
            EXPECT_EQ(f.pos(), QPoint(screen.x() + (screen.width() - f.width()) / 2,
                                      screen.y() + (screen.height() - f.height()) / 2));
        }
        const QPoint before = f.pos();
        f.Shell().MenuItemMainClick();
        ASSERT_TRUE(QTest::qWaitFor([&f] { return !Child<QTimer>(f, "TimerRoll")->isActive(); }, 20000));
        EXPECT_FALSE(f.Shell().RolledIn());
        EXPECT_EQ(f.pos(), c.edge ? c.shown : before);
    }
}

TEST_F(ShellDockTest, TheWindowStateKeepsItsPlaceAndSizeAcrossStarts)
{
    WriteLaterRunSettings(InProgramFolder(QStringLiteral("db.qu")));
    QPoint pos;
    QSize size;
    {
        Window w = StartWindow();
        w.form->show();
        w.form->resize(400, 600);
        w.form->move(120, 0);
        w.form->FormSaveState();
        pos = w.form->pos();
        size = w.form->size();
    }
    for (int start = 0; start < 2; ++start) {
        Window w = StartWindow();
        w.form->show();
        EXPECT_EQ(w.form->pos(), pos);
        EXPECT_EQ(w.form->size(), size);
        w.form->FormSaveState();
    }
}


// ---- menus and dialogs of a window docked at the top edge -------------------

// The window on a notebook of one record with a saved version, its menus
// and dialogs Qt's own (no scripted answers), docked at the top edge and
// rolled out, the pointer over it and the mouse watch running.
struct DockedWindow {
    std::unique_ptr<TMainForm> form;
    QString uuid;
    QRect screen;

    // Menus and dialogs ask for the keyboard and to be raised, which the
    // offscreen platform cannot do.
    AllowQtWarning offscreen{QStringLiteral("This plugin does not support")};

    void Start()
    {
        ResetHome();
        screen = QGuiApplication::primaryScreen()->geometry();
        const QString path = InProgramFolder(QStringLiteral("docked.qudbx"));
        ASSERT_TRUE(MakeNotebook(path, QString()));
        uuid = AddNote(path, QString(), QStringLiteral("# Docked\nfirst"));
        ASSERT_FALSE(uuid.isEmpty());
        WriteLaterRunSettings(path);
        QuUiState state;
        LoadSaveUiState(state, true);
        state.Left = screen.x() + 100;
        state.Top = screen.y();
        LoadSaveUiState(state, false);
        QCursor::setPos(Away());
        form = std::make_unique<TMainForm>(std::make_unique<QuQtPrompts>());
        TMainForm& f = *form;
        f.DisableLaunchTask();
        f.FormCreate();
        f.show();
        ASSERT_TRUE(QTest::qWaitFor([&f] { return f.Shell().RolledIn(); }, 20000));
        ASSERT_EQ(f.Shell().DockEdge(), 2);
        QuRecord record;
        record.uuid = uuid;
        ASSERT_EQ(f.Data().ReadRecord(record), QuResultDone);
        record.doc = QStringLiteral("# Docked\nsecond");
        ASSERT_EQ(f.Data().UpdateRecord(record), QuResultDone);
        f.ListRecords(QuViewAll, QString());
        // The pointer on the strip rolls it out; it stays over the window.
        QCursor::setPos(f.frameGeometry().center().x(), screen.top() + 1);
        ASSERT_TRUE(QTest::qWaitFor(
            [&f] { return !f.Shell().RolledIn() && !Child<QTimer>(f, "TimerRoll")->isActive(); }, 20000));
        ASSERT_EQ(f.pos().y(), screen.top());
        QCursor::setPos(f.frameGeometry().center());
        f.Shell().FormMouseMove();
        Settle();
        ASSERT_TRUE(Child<QTimer>(f, "TimerMouseCapture")->isActive());
    }
    // A point on the screen far from the window.
    QPoint Away() const { return QPoint(screen.right() - 2, screen.bottom() - 2); }
    bool RollingIn() const { return form->Shell().RollingIn(); }
    // Opens the record menu at the row's accessory, as a click there does.
    void OpenRecordMenu()
    {
        form->List().ListViewRecordsItemClickEx(0, QuRowHit{QuRowPart::Accessory, -1, {}});
        ASSERT_TRUE(Child<QMenu>(*form, "PopupMenuRecord")->isVisible());
    }
    // Opens the versions, the record menu's last item, from the keyboard.
    void OpenVersions()
    {
        QTest::keyClick(Child<QMenu>(*form, "PopupMenuRecord"), Qt::Key_Up);
        QTest::keyClick(Child<QMenu>(*form, "PopupMenuRecord"), Qt::Key_Right);
        ASSERT_TRUE(QTest::qWaitFor([this] { return Child<QMenu>(*form, "MenuItemVersion")->isVisible(); }, 20000));
    }
};

// Runs check once a modal dialog is up, from inside its event loop.
void WhenModal(QObject* context, std::function<void(QWidget&)> check)
{
    auto* poll = new QTimer(context);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, check] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        check(*modal);
    });
    poll->start();
}

// The usable part of the screen a rectangle lies on.
QRect UsableArea(const QRect& rect)
{
    QScreen* screen = QGuiApplication::screenAt(rect.center());
    return (screen ? screen : QGuiApplication::primaryScreen())->availableGeometry();
}

TEST(DockedMenuTest, TheWatchHoldsTheWindowOutWhileAMenuOrAQuestionIsOpen)
{
    enum Open { Nothing, RecordMenu, Versions, Question };
    const struct {
        const char* name;
        Open open;
    } cases[] = {
        {"nothing open", Nothing},
        {"the record menu", RecordMenu},
        {"the versions beside the window", Versions},
        {"the restore question", Question},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DockedWindow d;
        ASSERT_NO_FATAL_FAILURE(d.Start());
        TMainForm& f = *d.form;
        const QRect frame = f.frameGeometry();
        if (c.open >= RecordMenu) {
            ASSERT_NO_FATAL_FAILURE(d.OpenRecordMenu());
        }
        if (c.open >= Versions) {
            ASSERT_NO_FATAL_FAILURE(d.OpenVersions());
            // The pointer follows into the submenu, which lies beside the window.
            QCursor::setPos(Child<QMenu>(f, "MenuItemVersion")->geometry().center());
            ASSERT_FALSE(frame.contains(QCursor::pos())) << Child<QMenu>(f, "MenuItemVersion")->geometry().x();
        } else {
            QCursor::setPos(d.Away());
        }
        bool rolledAway = false;
        if (c.open == Question) {
            bool asked = false;
            WhenModal(&f, [&](QWidget& box) {
                asked = true;
                // The pointer is still where the version was picked.
                f.Shell().TimerMouseCaptureTimer();
                rolledAway = d.RollingIn() || f.Shell().RolledIn();
                EXPECT_EQ(f.pos().y(), d.screen.top());
                // Over the window: its buttons are where the pointer goes next.
                EXPECT_EQ(box.pos(), DialogTopLeft(box.frameGeometry().size(), frame, UsableArea(frame)));
                static_cast<QDialog&>(box).reject();
            });
            // Picks the version: the menus close and the question opens.
            QTest::keyClick(Child<QMenu>(f, "MenuItemVersion"), Qt::Key_Return);
            ASSERT_TRUE(asked);
            EXPECT_FALSE(Child<QMenu>(f, "PopupMenuRecord")->isVisible());
        } else {
            f.Shell().TimerMouseCaptureTimer();
            rolledAway = d.RollingIn() || f.Shell().RolledIn();
        }
        EXPECT_EQ(rolledAway, c.open == Nothing);
        if (c.open == Nothing)
            continue;
        // Closed, the pointer still away: the next look docks the window.
        Child<QMenu>(f, "MenuItemVersion")->hide();
        Child<QMenu>(f, "PopupMenuRecord")->hide();
        Settle();
        QCursor::setPos(d.Away());
        f.Shell().TimerMouseCaptureTimer();
        EXPECT_TRUE(d.RollingIn() || f.Shell().RolledIn());
    }
}

TEST(DockedMenuTest, ADialogOpensOverTheWindowWhichComesOutFromBehindTheEdge)
{
    enum Place { Out, Behind, OnItsWayIn };
    const struct {
        const char* name;
        Place place;
        bool notice; // the launch notice, a box without a parent window
    } cases[] = {
        {"the restore question, the window out", Out, false},
        {"the restore question, the window behind the edge", Behind, false},
        {"the restore question, the window on its way in", OnItsWayIn, false},
        {"the launch notice, the window behind the edge", Behind, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DockedWindow d;
        ASSERT_NO_FATAL_FAILURE(d.Start());
        TMainForm& f = *d.form;
        // Where the window stands out of the edge.
        const QRect out = f.frameGeometry();
        if (c.place != Out) {
            QCursor::setPos(d.Away());
            f.Shell().TimerMouseCaptureTimer();
            ASSERT_TRUE(d.RollingIn());
            if (c.place == Behind) {
                TickUntilStopped(Child<QTimer>(f, "TimerRoll"), [&f] { f.Shell().TimerRollTimer(); });
                ASSERT_TRUE(f.Shell().RolledIn());
            } else {
                f.Shell().TimerRollTimer();
                ASSERT_TRUE(d.RollingIn());
                ASSERT_LT(f.pos().y(), out.y());
            }
        }
        bool asked = false;
        WhenModal(&f, [&](QWidget& box) {
            asked = true;
            EXPECT_EQ(box.pos(), DialogTopLeft(box.frameGeometry().size(), out, UsableArea(out)));
            // The window comes out under it.
            EXPECT_FALSE(f.Shell().RolledIn());
            TickUntilStopped(Child<QTimer>(f, "TimerRoll"), [&f] { f.Shell().TimerRollTimer(); });
            EXPECT_EQ(f.frameGeometry(), out);
            EXPECT_FALSE(f.Shell().RolledIn());
            static_cast<QDialog&>(box).reject();
        });
        if (c.notice) {
            f.ShowNotice(QStringLiteral("News"), QString());
        } else {
            f.SetCurrentUuid(d.uuid);
            Child<QMenu>(f, "MenuItemVersion")->clear();
            ASSERT_TRUE(f.Data().LoadVersions(d.uuid, &f.List()));
            ASSERT_FALSE(Child<QMenu>(f, "MenuItemVersion")->actions().isEmpty());
            Child<QMenu>(f, "MenuItemVersion")->actions().first()->trigger();
        }
        ASSERT_TRUE(asked);
    }
}

} // namespace
} // namespace quillo::test
