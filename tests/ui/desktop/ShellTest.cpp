// The desktop shell on the real window: hiding to the tray and not without
// one, the tray's menu and exit, the tooltip, the start-at-login switch, the
// notebook file type and the end signals. Docking is ShellDockTest.cpp's.
#include "UiTestSupport.h"

#include "ui/desktop/DesktopEntries.h"
#include "ui/desktop/DesktopPlatform.h"
#include "ui/widgets/Prompts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QTextCursor>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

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
        EXPECT_EQ(f.Shell().QuitSaved(), c.quitSaved);
        if (c.minimise && c.tray) {
            EXPECT_FALSE(f.isMinimized());
        }
        if (c.tray) {
            // The tray's main entry shows it again.
            f.Shell().MenuItemMainClick();
            EXPECT_TRUE(f.isVisible());
        }
    }
}

TEST_F(ShellWindowTest, TrayMenuHasItsItemsInOrderAndALeftClickShowsTheWindow)
{
    SetTray(true);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    QSystemTrayIcon* tray = f.findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon"));
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->contextMenu(), Child<QMenu>(f, "PopupMenuTray"));
    const QList<QAction*> actions = Child<QMenu>(f, "PopupMenuTray")->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0], Child<QAction>(f, "MenuItemMain"));
    EXPECT_EQ(actions[1], Child<QAction>(f, "MenuItemSync"));
    EXPECT_EQ(actions[2], Child<QAction>(f, "MenuItemExit"));
    EXPECT_EQ(Child<QAction>(f, "MenuItemMain")->text(), QStringLiteral("Quillo"));
    EXPECT_EQ(Child<QAction>(f, "MenuItemSync")->text(), QStringLiteral("同步"));
    EXPECT_EQ(Child<QAction>(f, "MenuItemExit")->text(), QStringLiteral("退出"));
    EXPECT_EQ(tray->toolTip(), f.Tr(QStringLiteral("Caption")));
    EXPECT_FALSE(tray->icon().isNull());

    f.hide();
    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(f.isVisible());
    // A right click only opens the menu.
    f.hide();
    emit tray->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(f.isHidden());

    // The destroy handler takes the icon away.
    f.Shell().FormDestroy();
    EXPECT_EQ(f.findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon")), nullptr);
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
    f.Shell().SetTrayIcon(true);
    EXPECT_EQ(Child<QSystemTrayIcon>(f, "TrayIcon")->toolTip(), longCaption.left(127));
}

TEST_F(ShellWindowTest, TrayExitSavesAndEndsTheEventLoop)
{
    SetTray(true);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    // Closing the window from its frame only hides it.
    f.close();
    EXPECT_TRUE(f.isHidden());
    EXPECT_FALSE(f.Shell().QuitSaved());

    QTimer::singleShot(0, &f, [&f] { f.Shell().MenuItemExitClick(); });
    // A loop that does not end fails the test instead of hanging it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(f.Shell().QuitSaved());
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
        EXPECT_EQ(f.Shell().IsAutoStartEnabled(), on);
        // A click on the switch, as the user makes it on the options page.
        f.ShowPage(QuPageOptions);
        f.show();
        QTest::mouseClick(sw, Qt::LeftButton, Qt::NoModifier, sw->rect().center());
        EXPECT_EQ(sw->isChecked(), !on);
        EXPECT_EQ(f.Shell().IsAutoStartEnabled(), !on);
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
    EXPECT_FALSE(f.Shell().IsAutoStartEnabled());
    EXPECT_EQ(w.prompts->toastKeys, QStringList{QStringLiteral("unknown-error")});
    QFile::remove(folder);
}

// Shows the window and waits for the notebook type's set-up to end; its
// result.
bool AwaitFileAssociation(TMainForm& form)
{
    QSignalSpy done(&form.Shell(), &QuShell::FileAssociationDone);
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
    EXPECT_FALSE(w.form->Shell().FileAssociationRunning());
    ASSERT_TRUE(AwaitFileAssociation(*w.form));
    EXPECT_FALSE(w.form->Shell().FileAssociationRunning());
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
        w.form->Shell().EnsureFileAssociation();
        ASSERT_TRUE(w.form->Shell().FileAssociationRunning());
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
        f.ListRecords(QuViewAll, QString());
        f.OpenRecord(uuid);
        if (Child<QWidget>(f, "PanelDetailRight")->isHidden())
            f.Note().ButtonEditClick();
        Child<QPlainTextEdit>(f, "MemoDoc")->moveCursor(QTextCursor::End);
    }
    Child<QPlainTextEdit>(f, "MemoDoc")->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(Child<QPlainTextEdit>(f, "MemoDoc")->hasFocus());
    QTest::keyClicks(Child<QPlainTextEdit>(f, "MemoDoc"), qEnvironmentVariable("QUILLO_CHILD_TEXT"));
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
