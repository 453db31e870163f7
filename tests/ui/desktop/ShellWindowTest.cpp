// The desktop shell on the real window: hiding to the tray and not without
// one, the tray's menu and exit, the tooltip, the start-at-login switch,
// and docking, roll and first-run slide driven through the window's timers.
#include "UiTestSupport.h"

#include "ui/desktop/DesktopEntries.h"
#include "ui/desktop/DesktopPlatform.h"
#include "ui/desktop/DockGeometry.h"
#include "ui/list/RecordListDelegate.h"
#include "ui/widgets/Prompts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QTextCursor>
#include <QPlainTextEdit>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QProcess>

#include <csignal>
#include <cstdio>

namespace quillo::test {
namespace {

class ShellWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ResetHome(); }
    void TearDown() override { SetTrayAvailabilityProbe(nullptr); }
    static void SetTray(bool available)
    {
        SetTrayAvailabilityProbe([available] { return available; });
    }
};

TEST_F(ShellWindowTest, CloseAndMinimiseHideOnlyWithATray)
{
    const struct { const char* name; bool tray; bool minimise; bool hidden; bool quitSaved; } cases[] = {
        {"close with a tray", true, false, true, false},
        {"minimise with a tray", true, true, true, false},
        {"close without a tray", false, false, true, true},
        {"minimise without a tray", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetHome();
        SetTray(c.tray);
        Window w = StartWindow();
        TMainForm& f = *w.form;
        ASSERT_TRUE(f.isVisible());
        if (c.minimise)
            f.showMinimized();
        else
            f.close();
        QApplication::processEvents();
        EXPECT_EQ(f.isHidden(), c.hidden);
        // Closing without a tray ends the program, after its save.
        EXPECT_EQ(f.m_quitSaved, c.quitSaved);
        if (c.minimise && c.tray) {
            EXPECT_FALSE(f.isMinimized());
        }
        if (c.tray) {
            // The tray's main entry shows it again.
            f.MenuItemMainClick();
            EXPECT_TRUE(f.isVisible());
        }
    }
}

TEST_F(ShellWindowTest, TrayMenuHasItsItemsInOrderAndALeftClickShowsTheWindow)
{
    SetTray(true);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    ASSERT_NE(f.TrayIcon, nullptr);
    EXPECT_EQ(f.TrayIcon->contextMenu(), f.PopupMenuTray);
    const QList<QAction*> actions = f.PopupMenuTray->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0], f.MenuItemMain);
    EXPECT_EQ(actions[1], f.MenuItemSync);
    EXPECT_EQ(actions[2], f.MenuItemExit);
    EXPECT_EQ(f.MenuItemMain->text(), QStringLiteral("Quillo"));
    EXPECT_EQ(f.MenuItemSync->text(), QStringLiteral("同步"));
    EXPECT_EQ(f.MenuItemExit->text(), QStringLiteral("退出"));
    EXPECT_EQ(f.TrayIcon->toolTip(), f.Tr(QStringLiteral("Caption")));
    EXPECT_FALSE(f.TrayIcon->icon().isNull());

    f.hide();
    emit f.TrayIcon->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(f.isVisible());
    // A right click only opens the menu.
    f.hide();
    emit f.TrayIcon->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(f.isHidden());

    // The destroy handler takes the icon away.
    f.FormDestroy();
    EXPECT_EQ(f.TrayIcon, nullptr);
}

TEST_F(ShellWindowTest, TheTooltipIsTheCaptionCutTo127Characters)
{
    const QString longCaption = QString(200, QChar(0x754C));
    const struct { QString caption; QString tip; } cases[] = {
        {QStringLiteral("Quillo"), QStringLiteral("Quillo")},
        {QString(127, QLatin1Char('a')), QString(127, QLatin1Char('a'))},
        {QString(128, QLatin1Char('a')), QString(127, QLatin1Char('a'))},
        {longCaption, longCaption.left(127)},
        // Never half of a pair: 126 units and the pair's first would split it.
        {QString(126, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F600x"), QString(126, QLatin1Char('a'))},
        {QString(125, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F600x"),
         QString(125, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F600")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrayTipText(c.caption), c.tip) << c.caption.size();
    }

    SetTray(true);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    f.Translation().AddLanguage(QStringLiteral("long"), QStringLiteral("Caption=") + longCaption);
    f.Translation().SetLanguage(QStringLiteral("long"));
    f.SetTrayIcon(true);
    EXPECT_EQ(f.TrayIcon->toolTip(), longCaption.left(127));
}

TEST_F(ShellWindowTest, TrayExitSavesAndEndsTheEventLoop)
{
    SetTray(true);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    // Closing the window from its frame only hides it.
    f.close();
    EXPECT_TRUE(f.isHidden());
    EXPECT_FALSE(f.m_quitSaved);

    QTimer::singleShot(0, &f, [&f] { f.MenuItemExitClick(); });
    // A loop that does not end fails the test instead of hanging it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(f.m_quitSaved);
    // The first run's state reached the settings file.
    QuUiState saved;
    LoadSaveUiState(saved, true);
    EXPECT_FALSE(saved.FirstRun);
    EXPECT_EQ(saved.Left, f.pos().x());
    EXPECT_EQ(saved.Width, f.width());
}

TEST_F(ShellWindowTest, TheStartupSwitchFollowsTheAutostartEntry)
{
    const QString entry = AutostartEntryPath();
    const QString program = QCoreApplication::applicationFilePath();
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        ResetHome();
        QFile::remove(entry);
        if (on) {
            ASSERT_EQ(WriteAutostartEntry(entry, program, true), 0);
        }
        Window w = MakeWindow();
        TMainForm& f = *w.form;
        // The options page's switch.
        QAbstractButton* sw = Child<QCheckBox>(f, "SwitchStartup");
        ASSERT_NE(sw, nullptr);
        f.FormCreate();
        EXPECT_EQ(sw->isChecked(), on);
        EXPECT_EQ(f.IsAutoStartEnabled(), on);
        // A click on the switch, as the user makes it on the options page.
        f.ShowPage(QuPageOptions);
        f.show();
        QTest::mouseClick(sw, Qt::LeftButton, Qt::NoModifier, sw->rect().center());
        EXPECT_EQ(sw->isChecked(), !on);
        EXPECT_EQ(f.IsAutoStartEnabled(), !on);
        EXPECT_EQ(QFile::exists(entry), !on);
        EXPECT_TRUE(w.prompts->toastKeys.isEmpty());
    }
    QFile::remove(entry);
}

TEST_F(ShellWindowTest, AStartupSwitchThatCannotWriteItsEntryTurnsBack)
{
    // A file where the autostart folder should be.
    const QString folder = QFileInfo(AutostartEntryPath()).absolutePath();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    Window w = MakeWindow();
    TMainForm& f = *w.form;
    f.FormCreate();
    f.ShowPage(QuPageOptions);
    f.show();
    QAbstractButton* sw = Child<QCheckBox>(f, "SwitchStartup");
    ASSERT_FALSE(sw->isChecked());
    QTest::mouseClick(sw, Qt::LeftButton, Qt::NoModifier, sw->rect().center());
    EXPECT_FALSE(sw->isChecked());
    EXPECT_FALSE(f.IsAutoStartEnabled());
    EXPECT_EQ(w.prompts->toastKeys, QStringList{QStringLiteral("unknown-error")});
    QFile::remove(folder);
}

// Shows the window and waits for the notebook type's set-up to end; its
// result.
bool AwaitFileAssociation(TMainForm& form)
{
    QSignalSpy done(&form, &TMainForm::FileAssociationDone);
    form.show();
    if (!done.wait(60000))
        return false;
    return done.at(0).at(0).toBool();
}

// The files the notebook type's set-up writes into the user's data folder.
QStringList NotebookTypeFiles(const QuDesktopFolders& folders)
{
    QStringList files{folders.dataHome + QStringLiteral("/applications/quillo.desktop"),
                      folders.dataHome + QStringLiteral("/mime/packages/quillo.xml")};
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString sized = QStringLiteral("%1/icons/hicolor/%2x%2/").arg(folders.dataHome).arg(size);
        files << sized + QStringLiteral("apps/quillo.png")
              << sized + QStringLiteral("mimetypes/application-x-quillo-database.png");
    }
    return files;
}

// What each of those files holds when written whole.
QByteArray WholeNotebookTypeFile(const QString& path)
{
    if (path.endsWith(QLatin1String(".desktop")))
        return ProgramDesktopEntry(QCoreApplication::applicationFilePath(), true).toUtf8();
    if (path.endsWith(QLatin1String(".xml")))
        return NotebookMimePackage().toUtf8();
    const QString size = path.section(QLatin1Char('/'), -3, -3).section(QLatin1Char('x'), 0, 0);
    const QString from = path.contains(QLatin1String("/apps/")) ? QStringLiteral("quillo")
                                                                 : QStringLiteral("quillo-database");
    QFile icon(QStringLiteral(":/quillo/icons/%1-%2.png").arg(from, size));
    return icon.open(QIODevice::ReadOnly) ? icon.readAll() : QByteArray();
}

// Every file under folder, by path.
QStringList FilesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// No system entry of the type in the way while it lives.
class NoSystemNotebookType {
public:
    NoSystemNotebookType() : m_oldDirs(qgetenv("XDG_DATA_DIRS"))
    {
        qputenv("XDG_DATA_DIRS", QFile::encodeName(ScratchHome() + QStringLiteral("/system-share")));
    }
    ~NoSystemNotebookType()
    {
        qputenv("XDG_DATA_DIRS", m_oldDirs);
        if (m_oldDirs.isEmpty())
            qunsetenv("XDG_DATA_DIRS");
    }
    NoSystemNotebookType(const NoSystemNotebookType&) = delete;
    NoSystemNotebookType& operator=(const NoSystemNotebookType&) = delete;

private:
    QByteArray m_oldDirs;
};

TEST_F(ShellWindowTest, TheNotebookTypeIsRegisteredOnceAfterTheWindowIsOnTheScreen)
{
    NoSystemNotebookType noSystemType;
    const QuDesktopFolders folders = QuDesktopFolders::FromEnvironment();
    const QString ours = folders.dataHome + QStringLiteral("/applications/quillo.desktop");
    Window w = StartWindow();
    // The create handler leaves it to a worker after the first paint.
    EXPECT_FALSE(QFile::exists(ours));
    EXPECT_FALSE(w.form->FileAssociationRunning());
    ASSERT_TRUE(AwaitFileAssociation(*w.form));
    EXPECT_FALSE(w.form->FileAssociationRunning());
    for (const QString& file : NotebookTypeFiles(folders)) {
        SCOPED_TRACE(file.toStdString());
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), WholeNotebookTypeFile(file));
    }
    EXPECT_EQ(SplitExecValue(ReadDesktopEntry(ours).value(QStringLiteral("Exec"))),
              (QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("%f")}));
    EXPECT_TRUE(IsNotebookTypeAssociated(folders, QCoreApplication::applicationFilePath()));

    // A second start finds it and writes nothing: a mark in the file stays.
    QFile entry(ours);
    ASSERT_TRUE(entry.open(QIODevice::Append));
    entry.write("# kept\n");
    entry.close();
    Window again = StartWindow();
    ASSERT_TRUE(AwaitFileAssociation(*again.form));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().endsWith("# kept\n"));
}

TEST_F(ShellWindowTest, AQuitRightAfterTheFirstStartLeavesTheNotebookTypeFilesWholeOrAbsent)
{
    NoSystemNotebookType noSystemType;
    const QuDesktopFolders folders = QuDesktopFolders::FromEnvironment();
    {
        Window w = StartWindow();
        // The set-up starts as the first paint starts it; the window goes
        // at once.
        w.form->EnsureFileAssociation();
        ASSERT_TRUE(w.form->FileAssociationRunning());
    }
    const QStringList expected = NotebookTypeFiles(folders);
    for (const QString& file : FilesUnder(folders.dataHome)) {
        const QString under = file.mid(folders.dataHome.size() + 1);
        // The folders the set-up writes to; the tools' caches aside.
        if (!under.startsWith(QLatin1String("applications/")) && !under.startsWith(QLatin1String("mime/packages/")) &&
            !under.startsWith(QLatin1String("icons/")))
            continue;
        if (under == QLatin1String("applications/mimeinfo.cache"))
            continue;
        SCOPED_TRACE(file.toStdString());
        // No temporary of a file cut short.
        ASSERT_TRUE(expected.contains(file)) << "a file the set-up does not write";
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), WholeNotebookTypeFile(file));
    }
    // The next start writes what is missing.
    Window again = StartWindow();
    ASSERT_TRUE(AwaitFileAssociation(*again.form));
    for (const QString& file : expected)
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
}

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

TEST_F(ShellWindowTest, TheFirstRunSlidesIntoTheTopEdgeAndRollsOutForThePointer)
{
    Window w = StartWindow();
    TMainForm& f = *w.form;
    const QRect screen = f.screen()->geometry();
    // The roll timer's first tick finds no edge.
    ASSERT_TRUE(f.TimerRoll->isActive());
    f.TimerRollTimer();
    EXPECT_FALSE(f.TimerRoll->isActive());
    // Far from the window, the pointer leaves docking to the slide.
    QCursor::setPos(screen.right() - 2, screen.bottom() - 2);

    ASSERT_TRUE(f.TimerWelcome->isActive());
    EXPECT_EQ(f.TimerWelcome->interval(), 1000);
    f.TimerWelcomeTimer();
    EXPECT_TRUE(f.m_welcomeSliding);
    EXPECT_EQ(f.TimerWelcome->interval(), 50);
    const int startY = f.pos().y();
    const int height = f.frameGeometry().height();
    const int slideTicks = TickUntilStopped(f.TimerWelcome, [&f] { f.TimerWelcomeTimer(); });
    EXPECT_EQ(slideTicks, (startY + height - 4) / 250 + 2);
    EXPECT_EQ(f.pos().y(), screen.top() + 3 - height);
    EXPECT_EQ(f.m_dockEdge, 2);
    TickUntilStopped(f.TimerRoll, [&f] { f.TimerRollTimer(); });
    EXPECT_TRUE(f.m_rolledIn);
    EXPECT_EQ(f.pos().y(), screen.top() + 3 - height);
    // The strip is watched once the window is on the screen: the pointer
    // away leaves it rolled in.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    ASSERT_TRUE(f.TimerMouseCapture->isActive());
    f.TimerMouseCaptureTimer();
    EXPECT_TRUE(f.m_rolledIn);
    EXPECT_FALSE(f.TimerRoll->isActive());

    // The pointer on the strip rolls it out to the top of the screen.
    QCursor::setPos(f.pos().x() + 20, screen.top() + 1);
    f.TimerMouseCaptureTimer();
    EXPECT_FALSE(f.m_rolledIn);
    EXPECT_TRUE(f.TimerRoll->isActive());
    TickUntilStopped(f.TimerRoll, [&f] { f.TimerRollTimer(); });
    EXPECT_EQ(f.pos().y(), screen.top());
    EXPECT_EQ(f.m_dockEdge, 2);

    // The pointer leaves: it docks again.
    QCursor::setPos(screen.right() - 2, screen.bottom() - 2);
    f.TimerMouseCaptureTimer();
    EXPECT_TRUE(f.TimerRoll->isActive());
    EXPECT_EQ(f.m_dockEdge, 2);
    TickUntilStopped(f.TimerRoll, [&f] { f.TimerRollTimer(); });
    EXPECT_TRUE(f.m_rolledIn);
    // The tray's main entry rolls it out too.
    f.MenuItemMainClick();
    TickUntilStopped(f.TimerRoll, [&f] { f.TimerRollTimer(); });
    EXPECT_EQ(f.pos().y(), screen.top());
    // A second slide never starts.
    f.StartWelcomeSlide();
    EXPECT_FALSE(f.TimerWelcome->isActive());
}

TEST_F(ShellWindowTest, AWindowDraggedOffTheScreenIsCentredAndOneAtTheLeftEdgeDocks)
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
    f.TimerRollTimer();
    QCursor::setPos(screen.right() - 2, screen.bottom() - 2);

    f.move(screen.left() - 1000, screen.top() + 10);
    f.TimerMouseCaptureTimer();
    EXPECT_FALSE(f.TimerMouseCapture->isActive());
    EXPECT_EQ(f.pos(), QPoint(screen.left() + (screen.width() - f.frameGeometry().width()) / 2,
                              screen.top() + (screen.height() - f.frameGeometry().height()) / 2));
    EXPECT_FALSE(f.TimerRoll->isActive());

    // Moving over the window starts the watch again.
    f.FormMouseMove();
    EXPECT_TRUE(f.TimerMouseCapture->isActive());
    f.move(screen.left() + 3, f.pos().y());
    f.TimerMouseCaptureTimer();
    EXPECT_EQ(f.m_dockEdge, 1);
    EXPECT_EQ(TickUntilStopped(f.TimerRoll, [&f] { f.TimerRollTimer(); }),
              RollTicksNeeded(1, true, QRect(screen.left() + 3, 0, f.frameGeometry().width(), 10), screen));
    EXPECT_EQ(f.pos().x(), screen.left() + 3 - f.frameGeometry().width());
    EXPECT_TRUE(f.m_rolledIn);
}

TEST_F(ShellWindowTest, ARestoredWindowDocksOrIsCentredByTheRealStartAndTimers)
{
    SetTray(true);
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
            ASSERT_TRUE(QTest::qWaitFor([&first] { return first.form->m_rolledIn; }, 20000));
            first.form->SaveBeforeQuit();
        }
        Window w = StartWindow();
        TMainForm& f = *w.form;
        f.show();
        if (c.edge) {
            ASSERT_TRUE(QTest::qWaitFor([&f] { return f.m_rolledIn; }, 20000));
            EXPECT_EQ(f.m_dockEdge, c.edge);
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
            ASSERT_TRUE(QTest::qWaitFor([&f] { return !f.TimerMouseCapture->isActive(); }, 20000));
            EXPECT_EQ(f.m_dockEdge, 0);
            EXPECT_EQ(f.pos(), QPoint(screen.x() + (screen.width() - f.width()) / 2,
                                      screen.y() + (screen.height() - f.height()) / 2));
        }
        const QPoint before = f.pos();
        f.MenuItemMainClick();
        ASSERT_TRUE(QTest::qWaitFor([&f] { return !f.TimerRoll->isActive(); }, 20000));
        EXPECT_FALSE(f.m_rolledIn);
        EXPECT_EQ(f.pos(), c.edge ? c.shown : before);
    }
}

TEST_F(ShellWindowTest, TheWindowStateKeepsItsPlaceAndSizeAcrossStarts)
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
        ASSERT_TRUE(QTest::qWaitFor([&f] { return f.m_rolledIn; }, 20000));
        ASSERT_EQ(f.m_dockEdge, 2);
        QuRecord record;
        record.uuid = uuid;
        ASSERT_EQ(f.Data().ReadRecord(record), QuResultDone);
        record.doc = QStringLiteral("# Docked\nsecond");
        ASSERT_EQ(f.Data().UpdateRecord(record), QuResultDone);
        f.ListRecords(0, QString());
        // The pointer on the strip rolls it out; it stays over the window.
        QCursor::setPos(f.frameGeometry().center().x(), screen.top() + 1);
        ASSERT_TRUE(QTest::qWaitFor([&f] { return !f.m_rolledIn && !f.TimerRoll->isActive(); }, 20000));
        ASSERT_EQ(f.pos().y(), screen.top());
        QCursor::setPos(f.frameGeometry().center());
        f.FormMouseMove();
        Settle();
        ASSERT_TRUE(f.TimerMouseCapture->isActive());
    }
    // A point on the screen far from the window.
    QPoint Away() const { return QPoint(screen.right() - 2, screen.bottom() - 2); }
    bool RollingIn() const { return form->TimerRoll->isActive() && form->m_rollIn; }
    // Opens the record menu at the row's accessory, as a click there does.
    void OpenRecordMenu()
    {
        form->ListViewRecordsItemClickEx(0, QuRowHit{QuRowPart::Accessory, -1, {}});
        ASSERT_TRUE(form->PopupMenuRecord->isVisible());
    }
    // Opens the versions, the record menu's last item, from the keyboard.
    void OpenVersions()
    {
        QTest::keyClick(form->PopupMenuRecord, Qt::Key_Up);
        QTest::keyClick(form->PopupMenuRecord, Qt::Key_Right);
        ASSERT_TRUE(QTest::qWaitFor([this] { return form->MenuItemVersion->isVisible(); }, 20000));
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
            QCursor::setPos(f.MenuItemVersion->geometry().center());
            ASSERT_FALSE(frame.contains(QCursor::pos())) << f.MenuItemVersion->geometry().x();
        } else {
            QCursor::setPos(d.Away());
        }
        bool rolledAway = false;
        if (c.open == Question) {
            bool asked = false;
            WhenModal(&f, [&](QWidget& box) {
                asked = true;
                // The pointer is still where the version was picked.
                f.TimerMouseCaptureTimer();
                rolledAway = d.RollingIn() || f.m_rolledIn;
                EXPECT_EQ(f.pos().y(), d.screen.top());
                // Over the window: its buttons are where the pointer goes next.
                EXPECT_EQ(box.pos(), DialogTopLeft(box.frameGeometry().size(), frame, UsableArea(frame)));
                static_cast<QDialog&>(box).reject();
            });
            // Picks the version: the menus close and the question opens.
            QTest::keyClick(f.MenuItemVersion, Qt::Key_Return);
            ASSERT_TRUE(asked);
            EXPECT_FALSE(f.PopupMenuRecord->isVisible());
        } else {
            f.TimerMouseCaptureTimer();
            rolledAway = d.RollingIn() || f.m_rolledIn;
        }
        EXPECT_EQ(rolledAway, c.open == Nothing);
        if (c.open == Nothing)
            continue;
        // Closed, the pointer still away: the next look docks the window.
        f.MenuItemVersion->hide();
        f.PopupMenuRecord->hide();
        Settle();
        QCursor::setPos(d.Away());
        f.TimerMouseCaptureTimer();
        EXPECT_TRUE(d.RollingIn() || f.m_rolledIn);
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
            f.TimerMouseCaptureTimer();
            ASSERT_TRUE(d.RollingIn());
            if (c.place == Behind) {
                TickUntilStopped(f.TimerRoll, [&f] { f.TimerRollTimer(); });
                ASSERT_TRUE(f.m_rolledIn);
            } else {
                f.TimerRollTimer();
                ASSERT_TRUE(d.RollingIn());
                ASSERT_LT(f.pos().y(), out.y());
            }
        }
        bool asked = false;
        WhenModal(&f, [&](QWidget& box) {
            asked = true;
            EXPECT_EQ(box.pos(), DialogTopLeft(box.frameGeometry().size(), out, UsableArea(out)));
            // The window comes out under it.
            EXPECT_FALSE(f.m_rolledIn);
            TickUntilStopped(f.TimerRoll, [&f] { f.TimerRollTimer(); });
            EXPECT_EQ(f.frameGeometry(), out);
            EXPECT_FALSE(f.m_rolledIn);
            static_cast<QDialog&>(box).reject();
        });
        if (c.notice) {
            f.ShowNotice(QStringLiteral("News"), QString());
        } else {
            f.SetCurrentUuid(d.uuid);
            f.MenuItemVersion->clear();
            ASSERT_TRUE(f.Data().LoadVersions(d.uuid, &f));
            ASSERT_FALSE(f.MenuItemVersion->actions().isEmpty());
            f.MenuItemVersion->actions().first()->trigger();
        }
        ASSERT_TRUE(asked);
    }
}

// ---- end signals with text still in the editor ------------------------------

// Run only as the child of the test below: the window on the notebook the
// parent names, a note typed into the editor and never left, then the event
// loop until a signal ends it.
TEST(ShellQuitChild, DISABLED_TypesIntoTheEditorAndWaitsForTheEnd)
{
    const QString path = qEnvironmentVariable("QUILLO_CHILD_NOTEBOOK");
    const QString uuid = qEnvironmentVariable("QUILLO_CHILD_RECORD");
    ASSERT_FALSE(path.isEmpty());
    WriteLaterRunSettings(path);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    ASSERT_TRUE(f.Data().IsOpen());
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    if (uuid.isEmpty()) {
        f.toolAddClick();
    } else {
        f.ListRecords(0, QString());
        f.OpenRecord(uuid);
        if (f.PanelDetailRight->isHidden())
            f.ButtonEditClick();
        f.MemoDoc->moveCursor(QTextCursor::End);
    }
    f.MemoDoc->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(f.MemoDoc->hasFocus());
    QTest::keyClicks(f.MemoDoc, qEnvironmentVariable("QUILLO_CHILD_TEXT"));
    std::printf("typed\n");
    std::fflush(stdout);
    QApplication::exec();
}

TEST(ShellQuitTest, AnEndSignalSavesTheTextLeftInTheEditor)
{
    const struct {
        const char* name;
        int signal;
        bool existing;
    } cases[] = {
        {"SIGTERM, a new note", SIGTERM, false},
        {"SIGINT, an open note edited", SIGINT, true},
        {"SIGHUP, a new note", SIGHUP, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetHome();
        const QString path = InProgramFolder(QStringLiteral("quit.qudbx"));
        ASSERT_TRUE(MakeNotebook(path, QString()));
        const QString uuid = c.existing ? AddNote(path, QString(), QStringLiteral("# Stored")) : QString();
        const QString typed = QStringLiteral("typed before the end");
        const EndedChild child = RunChildToItsEnd(QStringLiteral("ShellQuitChild.*"),
                                                  {{QStringLiteral("QUILLO_CHILD_NOTEBOOK"), path},
                                                   {QStringLiteral("QUILLO_CHILD_RECORD"), uuid},
                                                   {QStringLiteral("QUILLO_CHILD_TEXT"), typed}},
                                                  c.signal, 60000);
        ASSERT_TRUE(child.typed) << child.output.toStdString();
        ASSERT_TRUE(child.ended) << child.output.toStdString();
        EXPECT_TRUE(child.passed) << child.output.toStdString();
        const QStringList expected = c.existing ? QStringList{QStringLiteral("# Stored") + typed}
                                                : QStringList{typed};
        EXPECT_EQ(NoteTexts(path, QString()), expected);
    }
}

} // namespace
} // namespace quillo::test
