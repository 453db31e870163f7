// Start-up roads: the first run, a later run, a missing remembered file and
// a notebook of another schema version.
#include "UiTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>

namespace quillo::test {
namespace {

// Drives the main form through its start-up paths and checks the page it lands on, whether the
// data store is open and what is remembered afterwards. Each test begins in a fresh scratch home.
// Helpers write notebooks and saved UI state there, and the window is then built either with
// StartWindow or with MakeWindow followed by an explicit FormCreate. The second route lets a test
// queue prompt answers before start-up asks anything. The prompts object records confirm texts and
// toast keys and replays the queued answers, so both refusal and acceptance can be followed.
// SchemaVersionTest adds a notebook stamped with schema version 17 and saved settings pointing at
// it.
class StartupTest : public ::testing::Test {
protected:
    // Resetting the home before every test keeps saved state, recent files and notebooks made by
    // one test from leaking into the next.
    void SetUp() override { ResetHome(); }
};

TEST_F(StartupTest, FirstRunShowsTheWelcomePageAndOpensNothingUntilStart)
{
    const QString defaultDb = InProgramFolder(QStringLiteral("db.qu"));
    // The default notebook does exist, so the assertions below show that a first run still stops
    // on the welcome page instead of opening it.
    ASSERT_TRUE(MakeNotebook(defaultDb, QString()));
    Window w = StartWindow();
    TMainForm& f = *w.form;

    EXPECT_EQ(Child<QStackedWidget>(f, "TabControl1")->currentWidget(), Child<QWidget>(f, "PageAbout"));
    EXPECT_TRUE(Child<QWidget>(f, "ToolBarHead")->isHidden());
    EXPECT_TRUE(Child<QWidget>(f, "ToolBarFoot")->isHidden());
    EXPECT_FALSE(Child<QPushButton>(f, "ButtonStart")->isHidden());
    EXPECT_FALSE(f.Data().IsOpen());
    EXPECT_TRUE(f.isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centred on the primary screen, for example a 1920-wide screen and a 390-wide form give x =
    // (1920 - 390) / 2 = 765.
    EXPECT_EQ(f.x(), (screen.width() - f.width()) / 2);
    EXPECT_EQ(f.y(), (screen.height() - f.height()) / 2);

    // The next save records that the first run is over.
    f.FormSaveState();
    QuUiState saved;
    // Passing true reads the stored state into saved, while false writes it, as the later-run test
    // below uses the pair.
    LoadSaveUiState(saved, true);
    EXPECT_FALSE(saved.FirstRun);

    // Start leads on to the default notebook.
    Child<QPushButton>(f, "ButtonStart")->click();
    // After one click the Start button hides, and the default notebook at the remembered path is
    // opened.
    EXPECT_TRUE(Child<QPushButton>(f, "ButtonStart")->isHidden());
    EXPECT_TRUE(f.Data().IsOpen());
    EXPECT_EQ(f.CurrentPageCode(), QuPageList);
    EXPECT_EQ(f.UiState().Path, defaultDb);
}

TEST_F(StartupTest, FirstStartWithoutFilesCreatesTheDefaultNotebookThatTheNextStartOpens)
{
    // No notebook is made here, so Start cannot open anything and has to lead to the create page.
    const QString defaultDb = InProgramFolder(QStringLiteral("db.qu"));
    {
        // The inner scope destroys the first window before the second starts, so the second start
        // sees only what was saved to disk.
        Window w = StartWindow();
        Child<QPushButton>(*w.form, "ButtonStart")->click();
        EXPECT_EQ(w.form->CurrentPageCode(), QuPageCreateDatabase);
        EXPECT_EQ(Child<QStackedWidget>(*w.form, "TabControl1")->currentWidget(), Child<QWidget>(*w.form, "PageInputPwd"));
        EXPECT_EQ(w.form->UiState().Path, defaultDb);
        // An empty password: the file gets the default database password.
        Child<QPushButton>(*w.form, "ButtonInputPwd")->click();
        // Confirming with an empty password writes the file at the default path and opens it in
        // one step.
        EXPECT_TRUE(QFileInfo::exists(defaultDb));
        EXPECT_TRUE(w.form->Data().IsOpen());
        EXPECT_EQ(w.form->CurrentPageCode(), QuPageList);
        // Saving here stores the path and a finished first run, which the next start needs to
        // behave as a later run.
        w.form->FormSaveState();
    }
    Window next = StartWindow();
    EXPECT_TRUE(Child<QPushButton>(*next.form, "ButtonStart")->isHidden());
    EXPECT_TRUE(next.form->Data().IsOpen());
    EXPECT_EQ(next.form->CurrentPageCode(), QuPageList);
    // No toast appears on the second start, so the reopen was quiet.
    EXPECT_TRUE(next.prompts->toastKeys.isEmpty());
}

TEST_F(StartupTest, LaterRunRestoresTheBoundsAndOpensTheRememberedNotebook)
{
    const QString path = InProgramFolder(QStringLiteral("work.qudbx"));
    ASSERT_TRUE(MakeNotebook(path, QString()));
    QuUiState state;
    // Loading first keeps every field the test does not set, then only the run flag, path and
    // bounds are changed and written back.
    LoadSaveUiState(state, true);
    state.FirstRun = false;
    state.Path = path;
    state.Left = 40;
    state.Top = 50;
    state.Width = 390;
    state.Height = 580;
    LoadSaveUiState(state, false);

    Window w = StartWindow();
    TMainForm& f = *w.form;
    EXPECT_TRUE(Child<QPushButton>(f, "ButtonStart")->isHidden());
    // The stored bounds come back exactly, unlike the centring used on a first run.
    EXPECT_EQ(f.geometry(), QRect(40, 50, 390, 580));
    EXPECT_TRUE(f.Data().IsOpen());
    EXPECT_EQ(f.CurrentPageCode(), QuPageList);
    // The title carries only the file name, not the full path.
    EXPECT_EQ(f.windowTitle(), f.Tr(QStringLiteral("Caption")) + QStringLiteral(" work.qudbx"));
    EXPECT_EQ(GetRecentFiles(), QStringList{path});
}

TEST_F(StartupTest, LaterRunAsksForThePasswordOfAProtectedNotebook)
{
    const QString path = InProgramFolder(QStringLiteral("secret.qudbx"));
    // The password makes a silent open impossible, so start-up must stop on the open page.
    ASSERT_TRUE(MakeNotebook(path, QStringLiteral("s3cret")));
    WriteLaterRunSettings(path);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    EXPECT_FALSE(f.Data().IsOpen());
    EXPECT_EQ(f.CurrentPageCode(), QuPageOpenDatabase);
    EXPECT_EQ(Child<QLabel>(f, "LabelInputPwd")->text(), QStringLiteral("secret.qudbx"));
    EXPECT_EQ(Child<QPushButton>(f, "ButtonInputPwd")->text(), f.Tr(QStringLiteral("Open")));
}

TEST_F(StartupTest, MissingRememberedFileFallsBackToTheDefaultNotebook)
{
    const QString defaultDb = InProgramFolder(QStringLiteral("db.qu"));
    ASSERT_TRUE(MakeNotebook(defaultDb, QString()));
    // The remembered file sits in a folder that was never made.
    WriteLaterRunSettings(QDir(ScratchHome()).filePath(QStringLiteral("gone/away.qudbx")));
    Window w = StartWindow();
    // The missing path is replaced by the default notebook, which exists and opens.
    EXPECT_EQ(w.form->UiState().Path, defaultDb);
    EXPECT_TRUE(w.form->Data().IsOpen());
    EXPECT_EQ(w.form->CurrentPageCode(), QuPageList);
}

TEST_F(StartupTest, MissingRememberedAndDefaultFilesShowTheCreatePage)
{
    WriteLaterRunSettings(QDir(ScratchHome()).filePath(QStringLiteral("gone/away.qudbx")));
    Window w = StartWindow();
    // The path is set to the default one even though that file is missing too, so the create page
    // targets it.
    EXPECT_EQ(w.form->UiState().Path, InProgramFolder(QStringLiteral("db.qu")));
    EXPECT_FALSE(w.form->Data().IsOpen());
    EXPECT_EQ(w.form->CurrentPageCode(), QuPageCreateDatabase);
    EXPECT_EQ(Child<QPushButton>(*w.form, "ButtonInputPwd")->text(), w.form->Tr(QStringLiteral("Create")));
}

class SchemaVersionTest : public StartupTest {
protected:
    QString path;
    void SetUp() override
    {
        StartupTest::SetUp();
        path = InProgramFolder(QStringLiteral("old.qudbx"));
        ASSERT_TRUE(MakeNotebook(path, QString()));
        // The stored version is 17, while the question below also names 18 as the version the
        // program handles.
        ASSERT_TRUE(SetNotebookVersion(path, QString(), 17));
        WriteLaterRunSettings(path);
    }
};

TEST_F(SchemaVersionTest, RefusingClosesTheStoreAndShowsThePasswordPage)
{
    Window w = MakeWindow();
    w.prompts->confirmAnswers = {false};
    w.form->FormCreate();
    TMainForm& f = *w.form;
    ASSERT_EQ(w.prompts->confirmTexts.size(), 1);
    EXPECT_TRUE(w.prompts->confirmTexts[0].contains(QStringLiteral("17")));
    EXPECT_TRUE(w.prompts->confirmTexts[0].contains(QStringLiteral("18")));
    EXPECT_EQ(f.ConfirmCodeValue(), TMainForm::ConfirmOldVersion);
    EXPECT_FALSE(f.OldVersionAccepted());
    EXPECT_FALSE(f.Data().IsOpen());
    // A refusal also clears the session key, not just the open flag.
    EXPECT_TRUE(f.Data().GetConfig()->session_key.isEmpty());
    EXPECT_EQ(f.CurrentPageCode(), QuPageOpenDatabase);
    EXPECT_TRUE(Child<QWidget>(f, "LayoutMultiHeader")->isHidden());
    // Nothing of the refused file reaches the recent list.
    EXPECT_TRUE(GetRecentFiles().isEmpty());

    // From the password page a refusal reads as a wrong password.
    w.prompts->confirmAnswers = {false};
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    // A second refusal from the password page yields the password-needed toast and leaves the form
    // on the same page.
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("password-needed"));
    EXPECT_EQ(f.CurrentPageCode(), QuPageOpenDatabase);
    EXPECT_FALSE(f.Data().IsOpen());
}

TEST_F(SchemaVersionTest, ARefusedFileIsLeftByteForByteAndAnAcceptedOneIsUpgraded)
{
    // A notebook from before saved versions existed: the open's upgrade
    // step would add their table.
    ASSERT_TRUE(RunOnNotebook(path, QString(), QStringLiteral("DROP TABLE record_backups;")));
    // Returns the whole file, or an empty array when it cannot be opened; the non-empty check
    // below stops two failed reads from comparing equal.
    const auto bytes = [this] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = bytes();
    ASSERT_FALSE(before.isEmpty());
    Window w = MakeWindow();
    w.prompts->confirmAnswers = {false};
    w.form->FormCreate();
    TMainForm& f = *w.form;
    ASSERT_EQ(w.prompts->confirmTexts.size(), 1);
    EXPECT_FALSE(f.Data().IsOpen());
    EXPECT_TRUE(bytes() == before) << "the refused file was changed at the start";
    w.prompts->confirmAnswers = {false};
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    EXPECT_TRUE(bytes() == before) << "the refused file was changed from the password page";
    // The patterns also match side files next to the notebook, such as SQLite's -wal or -journal
    // files or hidden copies, and only the notebook itself may remain.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath())
                  .entryList({QStringLiteral("old.qudbx*"), QStringLiteral(".old.qudbx*")},
                             QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("old.qudbx")});

    // Accepting lets the open run its upgrade step, which restores the dropped record_backups
    // table, hence a count of 1.
    w.prompts->confirmAnswers = {true};
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    ASSERT_TRUE(f.Data().IsOpen());
    EXPECT_EQ(f.CurrentPageCode(), QuPageList);
    EXPECT_EQ(NotebookValue(path, QString(),
                            QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'record_backups'"))
                  .toInt(),
              1);
}

TEST_F(SchemaVersionTest, RefusingAfterAnotherNotebookLeavesNoHeaderOfAClosedFile)
{
    const QString good = InProgramFolder(QStringLiteral("good.qudbx"));
    ASSERT_TRUE(MakeNotebook(good, QString()));
    // The good notebook is remembered, so FormCreate opens it first and its name shows in the
    // header.
    WriteLaterRunSettings(good);
    Window w = MakeWindow();
    w.form->FormCreate();
    TMainForm& f = *w.form;
    ASSERT_TRUE(f.Data().IsOpen());
    EXPECT_EQ(Child<QLabel>(f, "ListBoxGroupHeaderOption")->text(),
              f.Tr(QStringLiteral("Database")) + QStringLiteral(" : good.qudbx"));

    // The open dialog hands back the version-17 notebook, and its confirm question is then
    // refused.
    w.prompts->openAnswers = {path};
    w.prompts->confirmAnswers = {false};
    Child<QToolButton>(f, "ButtonOpenDb")->click();
    EXPECT_FALSE(f.Data().IsOpen());
    EXPECT_EQ(f.CurrentPageCode(), QuPageOpenDatabase);
    // Once the store closes, the header drops the " : good.qudbx" suffix.
    EXPECT_EQ(Child<QLabel>(f, "ListBoxGroupHeaderOption")->text(), f.Tr(QStringLiteral("Database")));
    EXPECT_TRUE(Child<QWidget>(f, "LayoutSignOut")->isHidden());
}

TEST_F(SchemaVersionTest, AcceptingOpensTheNotebook)
{
    Window w = MakeWindow();
    w.prompts->confirmAnswers = {true};
    w.form->FormCreate();
    // Accepting sets the accepted flag and records the file in the recent list, unlike the refusal
    // test.
    EXPECT_TRUE(w.form->OldVersionAccepted());
    EXPECT_TRUE(w.form->Data().IsOpen());
    EXPECT_EQ(w.form->CurrentPageCode(), QuPageList);
    EXPECT_EQ(GetRecentFiles(), QStringList{path});
}

TEST_F(SchemaVersionTest, TheQuestionSpeaksChineseWhileTheLanguageIsCn)
{
    Window w = MakeWindow();
    // After TranslateUi the form's current language gives the question in Chinese; switching to en
    // afterwards changes the next OldVersionText call without another TranslateUi.
    w.form->TranslateUi();
    const QString cn = w.form->OldVersionText(17);
    EXPECT_TRUE(cn.contains(QStringLiteral("版本")));
    w.form->Translation().SetLanguage(QStringLiteral("en"));
    EXPECT_EQ(w.form->OldVersionText(17),
              QStringLiteral("The database version is 17 , but the program could deel with 18.\n\n"
                             "Please export CSV file with the right version, then import the CSV "
                             "to the current one.\n\nIt may be lost data for opening the database "
                             "with the program, are you sure to continue ?"));
}

} // namespace
} // namespace quillo::test
