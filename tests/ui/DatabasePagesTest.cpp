// The database pages through the real window: create and open, the
// database password change, the recent files and the password edit.
#include "UiTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

namespace quillo::test {
namespace {

// Base fixture of the page tests; the subclasses below call its SetUp first, so every test begins
// after ResetHome.
class DatabasePagesTest : public ::testing::Test {
protected:
    void SetUp() override { ResetHome(); }

    // A later run that lands on the create page for path.
    Window CreatePageFor(const QString& path)
    {
        WriteLaterRunSettings(path);
        Window w = MakeWindow();
        // FormCreate runs before Path is assigned and page 0 is shown, so the create page works on
        // the path set here; the tests then find the new file at exactly that path.
        w.form->FormCreate();
        w.form->UiState().Path = path;
        w.form->ShowPage(0);
        return w;
    }
};

TEST_F(DatabasePagesTest, CreatingWithAnEmptyOrATypedPassword)
{
    // Each case uses its own file name, because creating over a file that already exists is
    // refused, as the next test checks.
    struct Case {
        const char* name;
        const char* password;
    } cases[] = {{"empty.qudbx", ""}, {"typed.qudbx", "pa55word"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = InProgramFolder(QLatin1String(c.name));
        Window w = CreatePageFor(path);
        TMainForm& f = *w.form;
        f.EditInputPwd->setText(QLatin1String(c.password));
        f.ButtonInputPwd->click();
        EXPECT_TRUE(QFileInfo::exists(path));
        EXPECT_TRUE(f.Data().IsOpen());
        // Across these tests page 7 follows a successful create or open, page 0 is the create page
        // and page 1 asks for a notebook's password.
        EXPECT_EQ(f.PageCode(), 7);
        EXPECT_EQ(GetRecentFiles().value(0), path);
        EXPECT_FALSE(f.LayoutMultiHeader->isHidden());
        EXPECT_FALSE(f.LayoutMultiFooter->isHidden());
    }
}

// The notebook already exists with the password other, so the create must fail with
// msgCreateDbFailed, stay on page 0 and leave the file's byte size as it was.
TEST_F(DatabasePagesTest, CreatingOverAnExistingFileFails)
{
    const QString path = InProgramFolder(QStringLiteral("taken.qudbx"));
    ASSERT_TRUE(MakeNotebook(path, QStringLiteral("other")));
    const qint64 size = QFileInfo(path).size();
    Window w = CreatePageFor(path);
    w.form->ButtonInputPwd->click();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgCreateDbFailed"));
    EXPECT_EQ(w.form->PageCode(), 0);
    EXPECT_EQ(QFileInfo(path).size(), size);
}

TEST_F(DatabasePagesTest, OpeningWithAWrongThenTheRightPassword)
{
    const QString path = InProgramFolder(QStringLiteral("locked.qudbx"));
    ASSERT_TRUE(MakeNotebook(path, QStringLiteral("right")));
    WriteLaterRunSettings(path);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    ASSERT_EQ(f.PageCode(), 1);

    // A wrong password empties the edit and keeps page 1 with nothing open; the same window then
    // accepts the right one, so a failed try leaves nothing that blocks a retry.
    f.EditInputPwd->setText(QStringLiteral("wrong"));
    f.ButtonInputPwd->click();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("password-needed"));
    EXPECT_TRUE(f.EditInputPwd->text().isEmpty());
    EXPECT_EQ(f.PageCode(), 1);
    EXPECT_FALSE(f.Data().IsOpen());

    f.EditInputPwd->setText(QStringLiteral("right"));
    f.ButtonInputPwd->click();
    EXPECT_TRUE(f.Data().IsOpen());
    EXPECT_EQ(f.PageCode(), 7);
    EXPECT_EQ(f.TabControl1->currentWidget(), f.PageHome);
}

TEST_F(DatabasePagesTest, EnterActsOncePerKeyPress)
{
    const QString path = InProgramFolder(QStringLiteral("keys.qudbx"));
    ASSERT_TRUE(MakeNotebook(path, QStringLiteral("right")));
    WriteLaterRunSettings(path);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    ASSERT_EQ(f.PageCode(), 1);

    const int before = w.prompts->toastKeys.size();
    f.EditInputPwd->setText(QStringLiteral("wrong"));
    // The last argument marks this press as an autorepeat; a held key must not submit, so the
    // toast count stays where it was.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(f.EditInputPwd, &repeat);
    EXPECT_EQ(w.prompts->toastKeys.size(), before);
    // A fresh Return press submits once, adding exactly one toast.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(f.EditInputPwd, &press);
    EXPECT_EQ(w.prompts->toastKeys.size(), before + 1);
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("password-needed"));

    f.EditInputPwd->setText(QStringLiteral("right"));
    // Keypad Enter arrives as Key_Enter with KeypadModifier and must submit just as Return does,
    // here reaching page 7 with the right password.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
    QApplication::sendEvent(f.EditInputPwd, &enter);
    EXPECT_EQ(f.PageCode(), 7);
}

TEST_F(DatabasePagesTest, ThePasswordEditIsMaskedOnEveryPasswordRow)
{
    Window w = MakeWindow();
    TMainForm& f = *w.form;
    // The placeholder checks compare against Tr of the same source texts, so they hold whatever
    // language Tr returns.
    f.TranslateUi();
    f.ShowPage(3);
    EXPECT_EQ(f.EditInputPwd->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(f.EditInputPwd->placeholderText(), f.Tr(QStringLiteral("File name")));
    // Page 3 is shown before each password page so every page starts from the unmasked file-name
    // state and must switch to masking, set its placeholder and clear the text itself.
    for (int code : {0, 1, 2, 5, 6}) {
        SCOPED_TRACE(code);
        f.ShowPage(3);
        f.ShowPage(code);
        EXPECT_EQ(f.EditInputPwd->echoMode(), QLineEdit::Password);
        EXPECT_EQ(f.EditInputPwd->placeholderText(), f.Tr(QStringLiteral("Password")));
        EXPECT_TRUE(f.EditInputPwd->text().isEmpty());
    }
}

TEST_F(DatabasePagesTest, TheFileNameRowLeadsToThePasswordRowAndBack)
{
    Window w = MakeWindow();
    TMainForm& f = *w.form;
    f.TranslateUi();
    f.ShowPage(3);
    f.EditInputPwd->setText(QStringLiteral("fresh.qudbx"));
    // A free name on page 3 leads to page 4, the password row, with the edit cleared and masked
    // and the button reading Create.
    f.ButtonInputPwd->click();
    EXPECT_EQ(f.PageCode(), 4);
    EXPECT_EQ(f.EditInputPwd->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(f.EditInputPwd->text().isEmpty());
    EXPECT_EQ(f.ButtonInputPwd->text(), f.Tr(QStringLiteral("Create")));

    // Going back returns to page 3 and puts the typed name back in the edit.
    f.toolBackClick();
    EXPECT_EQ(f.PageCode(), 3);
    EXPECT_EQ(f.EditInputPwd->text(), QStringLiteral("fresh.qudbx"));

    // The restored name leads to page 4 again, and the file appears in the program folder once the
    // password is submitted.
    f.ButtonInputPwd->click();
    f.EditInputPwd->setText(QStringLiteral("pw"));
    f.ButtonInputPwd->click();
    EXPECT_TRUE(QFileInfo::exists(InProgramFolder(QStringLiteral("fresh.qudbx"))));
    EXPECT_EQ(f.PageCode(), 7);

    // A name that is taken, and an empty one.
    f.ShowPage(3);
    // The name was just used, so it is refused with msgSameFile and page 3 stays.
    f.EditInputPwd->setText(QStringLiteral("fresh.qudbx"));
    f.ButtonInputPwd->click();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgSameFile"));
    EXPECT_EQ(f.PageCode(), 3);
    // No text is typed before this click, yet it gets msgInputEmpty, so the refusal left the edit
    // empty.
    f.ButtonInputPwd->click();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgInputEmpty"));
}

// Each test starts with a notebook made without a password, opened at start, then page 14 and its
// password item lead to page 12, the database password page.
class DatabasePasswordTest : public DatabasePagesTest {
protected:
    QString path;
    Window w;
    void SetUp() override
    {
        DatabasePagesTest::SetUp();
        path = InProgramFolder(QStringLiteral("rekey.qudbx"));
        ASSERT_TRUE(MakeNotebook(path, QString()));
        WriteLaterRunSettings(path);
        // The window is kept in the fixture so it lives through the whole test.
        w = StartWindow();
        ASSERT_TRUE(w.form->Data().IsOpen());
        w.form->ShowPage(14);
        w.form->ListBoxItemPassword->click();
        ASSERT_EQ(w.form->PageCode(), 12);
    }
    void Fill(const QString& oldPassword, const QString& newPassword, const QString& confirm)
    {
        w.form->EditPwdOld->setText(oldPassword);
        w.form->EditPwdNew->setText(newPassword);
        w.form->EditPwdConfirm->setText(confirm);
    }
};

TEST_F(DatabasePasswordTest, RefusedInputsChangeNothing)
{
    // 64 characters are refused as msgPasswordLong while the next test's 63 are accepted, so the
    // limit lies between them.
    const QString long64(64, QLatin1Char('x'));
    struct Case {
        QString oldPassword, newPassword, confirm;
        const char* toast;
    } cases[] = {
        {QString(), QStringLiteral("Secret"), QStringLiteral("secret"), "msgPasswordDifferent"},
        {QString(), long64, long64, "msgPasswordLong"},
        {QString(), QString(), QString(), "msgPasswordEmpty"},
        {QStringLiteral("not-it"), QStringLiteral("new"), QStringLiteral("new"), "password-needed"},
    };
    // The cases run one after another on the same page without a reset; each must leave page 12
    // shown for the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast);
        Fill(c.oldPassword, c.newPassword, c.confirm);
        w.form->Button1->click();
        EXPECT_EQ(w.prompts->LastToast(), QLatin1String(c.toast));
        EXPECT_EQ(w.form->PageCode(), 12);
    }
    // The file still opens with the default password.
    Window next = StartWindow();
    EXPECT_TRUE(next.form->Data().IsOpen());
}

TEST_F(DatabasePasswordTest, ChangeTakesEffectAndTheNextStartAsksForIt)
{
    const QString long63(63, QLatin1Char('k'));
    // The old password stays empty because the notebook was made without one.
    Fill(QString(), long63, long63);
    // The done tool submits here, where the refusal test pressed Button1; further down Button1
    // also reports success.
    w.form->toolDoneClick();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgChangePasswordSuccess"));
    EXPECT_EQ(w.form->PageCode(), 15);
    EXPECT_TRUE(w.form->Data().IsOpen());
    // The list still reads the re-keyed file.
    w.form->ListRecords(0, QString());
    EXPECT_EQ(w.form->UiState().RecordCount, 0);
    // The state is saved before the next window starts, which then lands on page 1 asking for the
    // new password.
    w.form->FormSaveState();

    Window next = StartWindow();
    EXPECT_EQ(next.form->PageCode(), 1);
    next.form->EditInputPwd->setText(long63);
    next.form->ButtonInputPwd->click();
    EXPECT_TRUE(next.form->Data().IsOpen());

    // Only the old password: back to the default one.
    next.form->ShowPage(12);
    // Old password only, new and confirm empty: unlike the all-empty case refused above, this
    // succeeds and reverts to the default password, so the third window opens straight to page 7.
    next.form->EditPwdOld->setText(long63);
    next.form->Button1->click();
    EXPECT_EQ(next.prompts->LastToast(), QStringLiteral("msgChangePasswordSuccess"));
    Window third = StartWindow();
    EXPECT_TRUE(third.form->Data().IsOpen());
    EXPECT_EQ(third.form->PageCode(), 7);
}

TEST_F(DatabasePasswordTest, PageTwelveShowsItsOwnRowsWhateverPageElevenLeft)
{
    TMainForm& f = *w.form;
    f.ShowPage(11);
    // Page 11's shared widgets are dirtied by hand: old edit hidden, a record title, leftover
    // text.
    f.EditPwdOld->hide();
    f.labelTitlePageModifyPwd->setText(QStringLiteral("a record"));
    f.EditPwdOld->setText(QStringLiteral("left over"));
    f.ShowPage(12);
    // Page 12 restores each of them: old edit shown and empty, tip edit hidden, its own title;
    // page 11 then shows the tip edit again.
    EXPECT_FALSE(f.EditPwdOld->isHidden());
    EXPECT_TRUE(f.EditPwdOld->text().isEmpty());
    EXPECT_TRUE(f.EditPwdTip->isHidden());
    EXPECT_EQ(f.labelTitlePageModifyPwd->text(), f.Tr(QStringLiteral("Modify password")));
    f.ShowPage(11);
    EXPECT_FALSE(f.EditPwdTip->isHidden());
}

class RecentFilesTest : public DatabasePagesTest {};

// Only rows tagged kRecentItemTag count; the list also holds other rows, such as the header at
// index 0 that the click test below expects to do nothing.
QStringList RecentPaths(TMainForm& f)
{
    QStringList paths;
    for (int i = 0; i < f.ListBoxRecent->count(); ++i) {
        QListWidgetItem* item = f.ListBoxRecent->item(i);
        if (item->data(kRoleTag).toInt() == kRecentItemTag)
            paths << item->data(kRolePath).toString();
    }
    return paths;
}

TEST_F(RecentFilesTest, NewestFirstAtMostFiveAndAVanishedFileIsDropped)
{
    QStringList files;
    // Six notebooks: n0 opens at start and n1 to n5 through the open dialog, each answer queued in
    // openAnswers before its click; with at most five kept, n0 drops off and the newest comes
    // first.
    for (int i = 0; i < 6; ++i) {
        files << InProgramFolder(QStringLiteral("n%1.qudbx").arg(i));
        ASSERT_TRUE(MakeNotebook(files.last(), QString()));
    }
    WriteLaterRunSettings(files[0]);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    EXPECT_FALSE(f.ListBoxGroupHeaderRecent->isHidden());
    for (int i = 1; i < 6; ++i) {
        w.prompts->openAnswers.push_back(files[i]);
        f.ButtonOpenDb->click();
        ASSERT_EQ(f.UiState().Path, files[i]);
        ASSERT_TRUE(f.Data().IsOpen());
    }
    const QStringList expected{files[5], files[4], files[3], files[2], files[1]};
    EXPECT_EQ(RecentPaths(f), expected);
    EXPECT_EQ(GetRecentFiles(), expected);
    // Row 1 is the first recent entry, after the header, and shows the file name only.
    EXPECT_EQ(f.ListBoxRecent->item(1)->text(), QStringLiteral("n5.qudbx"));

    // Opening a listed file moves it to the front.
    f.ListBoxRecentItemClick(f.ListBoxRecent->item(4));
    // Row 4 held n2 (rows 1 to 5 were n5, n4, n3, n2, n1); it is now open and at the front while
    // the others keep their order.
    EXPECT_EQ(f.UiState().Path, files[2]);
    EXPECT_EQ(RecentPaths(f), (QStringList{files[2], files[5], files[4], files[3], files[1]}));

    // A file that is gone leaves the list and the settings when clicked.
    ASSERT_TRUE(QFile::remove(files[4]));
    // Row 3 now holds n4, whose file was just removed; clicking it drops the entry from list and
    // settings and leaves n2 open.
    f.ListBoxRecentItemClick(f.ListBoxRecent->item(3));
    EXPECT_EQ(RecentPaths(f), (QStringList{files[2], files[5], files[3], files[1]}));
    EXPECT_EQ(GetRecentFiles(), RecentPaths(f));
    EXPECT_EQ(f.UiState().Path, files[2]);

    // The header row does nothing.
    f.ListBoxRecentItemClick(f.ListBoxRecent->item(0));
    EXPECT_EQ(f.UiState().Path, files[2]);
}

TEST_F(RecentFilesTest, AProtectedRecentFileAsksForItsPassword)
{
    const QString plain = InProgramFolder(QStringLiteral("plain.qudbx"));
    const QString guarded = InProgramFolder(QStringLiteral("guarded.qudbx"));
    ASSERT_TRUE(MakeNotebook(plain, QString()));
    ASSERT_TRUE(MakeNotebook(guarded, QStringLiteral("pw")));
    // Guarded is put into the recent files directly and plain is the later-run file, giving plain
    // first and guarded second.
    UpdateRecentFiles(guarded, true);
    WriteLaterRunSettings(plain);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    ASSERT_EQ(RecentPaths(f), (QStringList{plain, guarded}));
    // Row 2 is guarded; clicking it goes to page 1 with the file name in the label and opens
    // nothing until the password is given.
    f.ListBoxRecentItemClick(f.ListBoxRecent->item(2));
    EXPECT_EQ(f.PageCode(), 1);
    EXPECT_EQ(f.LabelInputPwd->text(), QStringLiteral("guarded.qudbx"));
    EXPECT_FALSE(f.Data().IsOpen());
}

TEST_F(RecentFilesTest, TheRememberedViewAppliesToTheSameFileOnly)
{
    const QString first = InProgramFolder(QStringLiteral("first.qudbx"));
    const QString second = InProgramFolder(QStringLiteral("second.qudbx"));
    ASSERT_TRUE(MakeNotebook(first, QString()));
    ASSERT_TRUE(MakeNotebook(second, QString()));
    // First is saved with view 3, so starting on it restores view 3 in both the state and the
    // combo box.
    WriteLaterRunSettings(first, 3);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    EXPECT_EQ(f.UiState().ViewIndex, 3);
    EXPECT_EQ(f.ComboBoxView->currentIndex(), 3);

    w.prompts->openAnswers.push_back(second);
    f.ButtonOpenDb->click();
    EXPECT_EQ(f.UiState().ViewIndex, 0);

    // Opening the same file again keeps its view; another file starts at 0.
    f.ListRecords(4, QString());
    // Second is switched to view 4 just above; reopening second keeps 4, while first, reached
    // through recent row 2, starts at 0 although it was saved with view 3.
    w.prompts->openAnswers.push_back(second);
    f.ButtonOpenDb->click();
    EXPECT_EQ(f.UiState().ViewIndex, 4);
    f.ListBoxRecentItemClick(f.ListBoxRecent->item(2));
    EXPECT_EQ(f.UiState().Path, first);
    EXPECT_EQ(f.UiState().ViewIndex, 0);
}

TEST_F(RecentFilesTest, CreateFromTheDrawerAsksForAName)
{
    // The path lies outside the program folder; the queued save answer supplies it and the create
    // page takes it as Path.
    const QString path = QDir(ScratchHome()).filePath(QStringLiteral("elsewhere.qudbx"));
    Window w = StartWindow();
    TMainForm& f = *w.form;
    w.prompts->saveAnswers.push_back(path);
    f.ButtonCreateDb->click();
    EXPECT_EQ(f.PageCode(), 0);
    EXPECT_EQ(f.UiState().Path, path);
    f.ButtonInputPwd->click();
    EXPECT_TRUE(f.Data().IsOpen());
    EXPECT_EQ(GetRecentFiles().value(0), path);

    // Cancelled dialogs change nothing.
    w.prompts->saveAnswers.push_back(QString());
    f.ButtonCreateDb->click();
    w.prompts->openAnswers.push_back(QString());
    f.ButtonOpenDb->click();
    // After empty answers to both dialogs, page 7 and the created path stay as they were.
    EXPECT_EQ(f.PageCode(), 7);
    EXPECT_EQ(f.UiState().Path, path);
}

TEST_F(RecentFilesTest, AFailingHandlerEndsInAToastAndTheLog)
{
    Window w = StartWindow();
    QStringList lines;
    // The capture starts after the window is up, so lines holds what the click writes.
    DebugLogCapture capture([&lines](const QString& line) { lines << line; });
    // No answer queued: the scripted dialog throws.
    w.form->ButtonOpenDb->click();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("unknown-error"));
    ASSERT_FALSE(lines.isEmpty());
    // The last log line must name ListBoxItemOpenClick, even though the button clicked is
    // ButtonOpenDb.
    EXPECT_TRUE(lines.last().contains(QStringLiteral("ListBoxItemOpenClick")));
}

} // namespace
} // namespace quillo::test

namespace quillo::test {
namespace {

// Each test adds one note to a notebook without a password and makes it current; Lock fills page
// 11 with confirm equal to the new password and submits with the done tool.
class RecordLockTest : public DatabasePagesTest {
protected:
    QString path;
    QString note;
    Window w;
    void SetUp() override
    {
        DatabasePagesTest::SetUp();
        path = InProgramFolder(QStringLiteral("records.qudbx"));
        ASSERT_TRUE(MakeNotebook(path, QString()));
        note = AddNote(path, QString(), QStringLiteral("# Secret note\nbody"));
        ASSERT_EQ(note.size(), 22);
        WriteLaterRunSettings(path);
        w = StartWindow();
        ASSERT_TRUE(w.form->Data().IsOpen());
        w.form->SetCurrentUuid(note);
    }
    void Lock(const QString& oldPassword, const QString& newPassword, const QString& tip)
    {
        w.form->ShowPage(11);
        w.form->EditPwdOld->setText(oldPassword);
        w.form->EditPwdNew->setText(newPassword);
        w.form->EditPwdConfirm->setText(newPassword);
        w.form->EditPwdTip->setText(tip);
        w.form->toolDoneClick();
    }
};

TEST_F(RecordLockTest, LockThenOpenWithTheTipShownAfterAWrongPassword)
{
    TMainForm& f = *w.form;
    // Locking with an empty old password succeeds quietly: page 7 and no toast at all.
    Lock(QString(), QStringLiteral("lockpw"), QStringLiteral("the usual"));
    EXPECT_EQ(f.PageCode(), 7);
    EXPECT_TRUE(w.prompts->toastKeys.isEmpty());

    // A wrong old password changes nothing.
    Lock(QStringLiteral("nope"), QStringLiteral("other"), QString());
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("password-needed"));
    EXPECT_EQ(f.PageCode(), 11);

    // On page 2 a wrong password shows the tip after the translated Password tip label and " :  ",
    // and clears the edit.
    f.ShowPage(2);
    f.EditInputPwd->setText(QStringLiteral("wrong"));
    f.ButtonInputPwd->click();
    EXPECT_EQ(f.LabelInputPwd->text(),
              f.Tr(QStringLiteral("Password tip")) + QStringLiteral(" :  the usual"));
    EXPECT_TRUE(f.EditInputPwd->text().isEmpty());
    EXPECT_EQ(f.PageCode(), 2);
    // The record is the current one; the editor takes it once it is read.
    EXPECT_EQ(f.CurrentUuid(), note);
    EXPECT_TRUE(f.RecordEdit().uuid.isEmpty());

    f.EditInputPwd->setText(QStringLiteral("lockpw"));
    f.ButtonInputPwd->click();
    // The right password opens the editor on page 8 with the note's text.
    EXPECT_EQ(f.PageCode(), 8);
    EXPECT_EQ(f.RecordEdit().uuid, note);
    EXPECT_EQ(f.RecordEdit().doc, QStringLiteral("# Secret note\nbody"));

    // An empty new password with the right old one removes the lock.
    Lock(QStringLiteral("lockpw"), QString(), QString());
    EXPECT_EQ(f.PageCode(), 7);
    f.SetCurrentUuid(note);
    f.ShowPage(2);
    f.EditInputPwd->clear();
    // With the lock removed, an empty password on page 2 reaches the editor.
    f.ButtonInputPwd->click();
    EXPECT_EQ(f.PageCode(), 8);
}

TEST_F(RecordLockTest, WithoutACurrentRecordNothingHappens)
{
    // With no current record, submitting page 11 stays there and raises no toast, unlike the
    // wrong-password case that toasts password-needed.
    w.form->SetCurrentUuid(QString());
    Lock(QString(), QStringLiteral("pw"), QString());
    EXPECT_EQ(w.form->PageCode(), 11);
    EXPECT_TRUE(w.prompts->toastKeys.isEmpty());
}

} // namespace
} // namespace quillo::test
