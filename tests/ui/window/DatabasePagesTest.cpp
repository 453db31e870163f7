// The database pages through the real window: create and open, the
// database password change, the recent files and the password edit.
#include "UiTestSupport.h"

#include "platform/db/Connection.h"
#include "platform/db/Security.h"
#include "store/QuData.h"
#include "store/SqlScripts.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QRandomGenerator>

#include <functional>

namespace quillo::test {
namespace {

// Drives the database pages of the real window, with settings written as for a later run. It
// covers creating a notebook with the password typed twice, opening with wrong and right
// passwords, telling unusable files from locked ones, damage and password changes found on save,
// the database password page, the recent files list and record locks. Each test resets the scratch
// home, writes settings naming a file, starts a window, then fills the named edits and clicks the
// named buttons. Outcomes are read from the page code, the toast keys the prompts collect, whether
// the data is open, and the files on disk. DatabasePasswordTest and RecordLockTest build on this
// fixture with a notebook already open.
class DatabasePagesTest : public ::testing::Test {
protected:
    // Each test starts from an empty scratch home, so no settings or notebooks from an earlier
    // test remain.
    void SetUp() override { ResetHome(); }

    // A later run that lands on the create page for path.
    Window CreatePageFor(const QString& path)
    {
        // Written before the window exists, so its start reads path as the last notebook.
        WriteLaterRunSettings(path);
        Window w = MakeWindow();
        // FormCreate runs the start first; the path is then set and the create page shown, so the
        // page works on path whatever page the start chose.
        w.form->FormCreate();
        w.form->UiState().Path = path;
        w.form->ShowPage(QuPageCreateDatabase);
        return w;
    }
};

TEST_F(DatabasePagesTest, CreatingAsksForThePasswordTwice)
{
    // Only identical entries create the file: the match is case sensitive, and an empty pair
    // counts as identical.
    struct Case {
        const char* name;
        const char* password;
        const char* confirm;
        bool created;
    } cases[] = {
        {"empty.qudbx", "", "", true},
        {"typed.qudbx", "pa55word", "pa55word", true},
        {"slip.qudbx", "pa55word", "pa55wrod", false},
        {"case.qudbx", "Secret", "secret", false},
        {"unconfirmed.qudbx", "pa55word", "", false},
        {"confirm-only.qudbx", "", "pa55word", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = InProgramFolder(QLatin1String(c.name));
        Window w = CreatePageFor(path);
        TMainForm& f = *w.form;
        EXPECT_FALSE(Child<QLineEdit>(f, "EditInputPwdConfirm")->isHidden());
        EXPECT_EQ(Child<QLineEdit>(f, "EditInputPwdConfirm")->echoMode(), QLineEdit::Password);
        Child<QLineEdit>(f, "EditInputPwd")->setText(QLatin1String(c.password));
        Child<QLineEdit>(f, "EditInputPwdConfirm")->setText(QLatin1String(c.confirm));
        Child<QPushButton>(f, "ButtonInputPwd")->click();
        // A refused pair leaves no file on disk and no open notebook.
        EXPECT_EQ(QFileInfo::exists(path), c.created);
        EXPECT_EQ(f.Data().IsOpen(), c.created);
        if (!c.created) {
            EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgPasswordDifferent"));
            EXPECT_EQ(f.CurrentPageCode(), QuPageCreateDatabase);
            continue;
        }
        EXPECT_EQ(f.CurrentPageCode(), QuPageList);
        // The new notebook has its key: no edit keeps its password.
        EXPECT_TRUE(Child<QLineEdit>(f, "EditInputPwd")->text().isEmpty());
        EXPECT_TRUE(Child<QLineEdit>(f, "EditInputPwdConfirm")->text().isEmpty());
        EXPECT_EQ(GetRecentFiles().value(0), path);
        EXPECT_FALSE(Child<QWidget>(f, "LayoutMultiHeader")->isHidden());
        EXPECT_FALSE(Child<QWidget>(f, "LayoutMultiFooter")->isHidden());
        // The file opens with the password typed, and only with it.
        f.Data().CloseDatabase();
        // Skipped for the empty password, since that file has no password that could refuse an
        // empty one.
        if (*c.password) {
            // With a password set, opening with none must fail.
            EXPECT_FALSE(f.Data().OpenDatabase(QString(), path, QString()));
        }
        EXPECT_TRUE(f.Data().OpenDatabase(QString(), path, QLatin1String(c.password)));
    }
}

TEST_F(DatabasePagesTest, EnterInThePasswordGoesOnToItsSecondTypingWhileCreating)
{
    const QString path = InProgramFolder(QStringLiteral("enter.qudbx"));
    Window w = CreatePageFor(path);
    TMainForm& f = *w.form;
    // Sends only a Return press, with no release, to the edit given.
    const auto enter = [](QWidget* edit) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit, &press);
    };
    Child<QLineEdit>(f, "EditInputPwd")->setText(QStringLiteral("twice"));
    enter(Child<QLineEdit>(f, "EditInputPwd"));
    // Enter in the first edit shows no toast and creates nothing; it only moves the keyboard to
    // the confirm edit.
    EXPECT_TRUE(w.prompts->toastKeys.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(f.focusWidget(), Child<QLineEdit>(f, "EditInputPwdConfirm"));
    Child<QLineEdit>(f, "EditInputPwdConfirm")->setText(QStringLiteral("twice"));
    enter(Child<QLineEdit>(f, "EditInputPwdConfirm"));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(f.CurrentPageCode(), QuPageList);
}

TEST_F(DatabasePagesTest, CreatingOverAnExistingFileFails)
{
    const QString path = InProgramFolder(QStringLiteral("taken.qudbx"));
    // A notebook with another password already holds the path; its size is kept to show that the
    // failed create did not write to it.
    ASSERT_TRUE(MakeNotebook(path, QStringLiteral("other")));
    const qint64 size = QFileInfo(path).size();
    Window w = CreatePageFor(path);
    // Both edits are empty, a pair that would be accepted, so the failure can only come from the
    // existing file.
    Child<QPushButton>(*w.form, "ButtonInputPwd")->click();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgCreateDbFailed"));
    EXPECT_EQ(w.form->CurrentPageCode(), QuPageCreateDatabase);
    EXPECT_EQ(QFileInfo(path).size(), size);
}

TEST_F(DatabasePagesTest, OpeningWithAWrongThenTheRightPassword)
{
    const QString path = InProgramFolder(QStringLiteral("locked.qudbx"));
    ASSERT_TRUE(MakeNotebook(path, QStringLiteral("right")));
    WriteLaterRunSettings(path);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    ASSERT_EQ(f.CurrentPageCode(), QuPageOpenDatabase);

    Child<QLineEdit>(f, "EditInputPwd")->setText(QStringLiteral("wrong"));
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    // A wrong password gives the password-needed toast, clears the edit, stays on the open page
    // and leaves the data closed.
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("password-needed"));
    EXPECT_TRUE(Child<QLineEdit>(f, "EditInputPwd")->text().isEmpty());
    EXPECT_EQ(f.CurrentPageCode(), QuPageOpenDatabase);
    EXPECT_FALSE(f.Data().IsOpen());

    Child<QLineEdit>(f, "EditInputPwd")->setText(QStringLiteral("right"));
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    EXPECT_TRUE(f.Data().IsOpen());
    EXPECT_EQ(f.CurrentPageCode(), QuPageList);
    EXPECT_EQ(Child<QStackedWidget>(f, "TabControl1")->currentWidget(), Child<QWidget>(f, "PageHome"));
    EXPECT_TRUE(Child<QLineEdit>(f, "EditInputPwd")->text().isEmpty()); // the notebook keeps its key, not the password
}

TEST_F(DatabasePagesTest, EnterActsOncePerKeyPress)
{
    const QString path = InProgramFolder(QStringLiteral("keys.qudbx"));
    ASSERT_TRUE(MakeNotebook(path, QStringLiteral("right")));
    WriteLaterRunSettings(path);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    ASSERT_EQ(f.CurrentPageCode(), QuPageOpenDatabase);

    const int before = w.prompts->toastKeys.size();
    Child<QLineEdit>(f, "EditInputPwd")->setText(QStringLiteral("wrong"));
    // The last argument marks the press as an auto-repeat, which must be ignored: no toast is
    // added.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(Child<QLineEdit>(f, "EditInputPwd"), &repeat);
    EXPECT_EQ(w.prompts->toastKeys.size(), before);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(Child<QLineEdit>(f, "EditInputPwd"), &press);
    EXPECT_EQ(w.prompts->toastKeys.size(), before + 1);
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("password-needed"));

    Child<QLineEdit>(f, "EditInputPwd")->setText(QStringLiteral("right"));
    // Enter from the keypad, with its keypad modifier, acts like Return.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
    QApplication::sendEvent(Child<QLineEdit>(f, "EditInputPwd"), &enter);
    EXPECT_EQ(f.CurrentPageCode(), QuPageList);
}

TEST_F(DatabasePagesTest, ThePasswordEditIsMaskedOnEveryPasswordRow)
{
    Window w = MakeWindow();
    TMainForm& f = *w.form;
    // Translated first, so the placeholders compare equal to what Tr returns.
    f.TranslateUi();
    f.ShowPage(QuPageNewFileName);
    // The file name row shows its text in plain view, and the confirm edit stays hidden.
    EXPECT_EQ(Child<QLineEdit>(f, "EditInputPwd")->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(Child<QLineEdit>(f, "EditInputPwd")->placeholderText(), f.Tr(QStringLiteral("File name")));
    EXPECT_TRUE(Child<QLineEdit>(f, "EditInputPwdConfirm")->isHidden());
    // Before each page, text is left in the create page's confirm edit and the file name row is
    // shown in between, so each page must clear and mask both edits on its own.
    for (int code : {QuPageCreateDatabase, QuPageOpenDatabase, QuPageRecordPassword,
                     QuPageChooseNotebook, QuPageRenewNotebook}) {
        SCOPED_TRACE(code);
        f.ShowPage(QuPageCreateDatabase);
        Child<QLineEdit>(f, "EditInputPwdConfirm")->setText(QStringLiteral("left over"));
        f.ShowPage(QuPageNewFileName);
        f.ShowPage(code);
        EXPECT_EQ(Child<QLineEdit>(f, "EditInputPwd")->echoMode(), QLineEdit::Password);
        EXPECT_EQ(Child<QLineEdit>(f, "EditInputPwd")->placeholderText(), f.Tr(QStringLiteral("Password")));
        EXPECT_TRUE(Child<QLineEdit>(f, "EditInputPwd")->text().isEmpty());
        // Only creating asks twice; opening asks once.
        EXPECT_EQ(Child<QLineEdit>(f, "EditInputPwdConfirm")->isHidden(), code != 0);
        EXPECT_EQ(Child<QLineEdit>(f, "EditInputPwdConfirm")->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(Child<QLineEdit>(f, "EditInputPwdConfirm")->text().isEmpty());
    }
}

TEST_F(DatabasePagesTest, TheFileNameRowLeadsToThePasswordRowAndBack)
{
    Window w = MakeWindow();
    TMainForm& f = *w.form;
    f.TranslateUi();
    f.ShowPage(QuPageNewFileName);
    Child<QLineEdit>(f, "EditInputPwd")->setText(QStringLiteral("fresh.qudbx"));
    // A name moves on to the password row, which masks the edit, starts it empty and labels the
    // button Create.
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    EXPECT_EQ(f.CurrentPageCode(), QuPageNewFilePassword);
    EXPECT_EQ(Child<QLineEdit>(f, "EditInputPwd")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Child<QLineEdit>(f, "EditInputPwd")->text().isEmpty());
    EXPECT_EQ(Child<QPushButton>(f, "ButtonInputPwd")->text(), f.Tr(QStringLiteral("Create")));
    EXPECT_FALSE(Child<QLineEdit>(f, "EditInputPwdConfirm")->isHidden());

    // Back returns to the name row with the name still typed.
    f.toolBackClick();
    EXPECT_EQ(f.CurrentPageCode(), QuPageNewFileName);
    EXPECT_EQ(Child<QLineEdit>(f, "EditInputPwd")->text(), QStringLiteral("fresh.qudbx"));
    EXPECT_TRUE(Child<QLineEdit>(f, "EditInputPwdConfirm")->isHidden());

    // The password row asks twice too.
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    Child<QLineEdit>(f, "EditInputPwd")->setText(QStringLiteral("pw"));
    Child<QLineEdit>(f, "EditInputPwdConfirm")->setText(QStringLiteral("pq"));
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    // A slip shows the toast, stays on the password row and creates no file yet.
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgPasswordDifferent"));
    EXPECT_EQ(f.CurrentPageCode(), QuPageNewFilePassword);
    EXPECT_FALSE(QFileInfo::exists(InProgramFolder(QStringLiteral("fresh.qudbx"))));
    Child<QLineEdit>(f, "EditInputPwdConfirm")->setText(QStringLiteral("pw"));
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    EXPECT_TRUE(QFileInfo::exists(InProgramFolder(QStringLiteral("fresh.qudbx"))));
    EXPECT_EQ(f.CurrentPageCode(), QuPageList);

    // A name that is taken, and an empty one.
    f.ShowPage(QuPageNewFileName);
    // The name now names an existing file, so it is refused with msgSameFile and the name row
    // stays.
    Child<QLineEdit>(f, "EditInputPwd")->setText(QStringLiteral("fresh.qudbx"));
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgSameFile"));
    EXPECT_EQ(f.CurrentPageCode(), QuPageNewFileName);
    // The second click, with no new text set, gets msgInputEmpty, so the refused name no longer
    // fills the edit.
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgInputEmpty"));
}

TEST_F(DatabasePagesTest, AFileThatCannotBeANotebookIsToldApartFromAWrongPassword)
{
    // True only when the file opens for writing and every byte is written; an empty array just
    // creates or empties the file.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // Makes an unencrypted SQLite file with a config table, through a connection given no password
    // parameter. Any exception turns into false, so the ASSERT on make fails.
    const auto plainSqlite = [&write](const QString& path) {
        if (!write(path, QByteArray()))
            return false;
        try {
            db::Connection plain;
            plain.SetParam(QStringLiteral("DriverID"), QStringLiteral("SQLite"));
            plain.SetParam(QStringLiteral("Database"), path);
            plain.ExecSQL(QStringLiteral("CREATE TABLE config (name TEXT, value TEXT);"
                                         "INSERT INTO config VALUES ('db_ver', '18');"));
            plain.Close();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    QByteArray noise(8192, Qt::Uninitialized);
    // fillRange writes 8192 / 4 = 2048 32-bit words, filling all 8192 bytes with random data.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    // cannotBeANotebook marks the files that must be reported as damaged at once; the others must
    // pass for a notebook under some password.
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
        bool cannotBeANotebook;
    } cases[] = {
        {"empty.qudbx", [&](const QString& p) { return write(p, QByteArray()); }, true},
        {"short.qudbx", [&](const QString& p) { return write(p, QByteArray("a few bytes, less than a page")); }, true},
        {"plain.qudbx", plainSqlite, true},
        // Random bytes and another password look alike: both are asked for.
        {"noise.qudbx", [&](const QString& p) { return write(p, noise); }, false},
        {"other.qudbx", [](const QString& p) { return MakeNotebook(p, QStringLiteral("other")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = InProgramFolder(QLatin1String(c.name));
        ASSERT_TRUE(c.make(path));
        WriteLaterRunSettings(path);
        Window w = StartWindow();
        TMainForm& f = *w.form;
        EXPECT_FALSE(f.Data().IsOpen());
        EXPECT_EQ(f.CurrentPageCode(), QuPageOpenDatabase);
        // Files that cannot be notebooks are reported at the start; the others have shown no toast
        // yet.
        EXPECT_EQ(w.prompts->LastToast(),
                  c.cannotBeANotebook ? QStringLiteral("msgDatabaseDamaged") : QString());
        Child<QLineEdit>(f, "EditInputPwd")->setText(QStringLiteral("typed"));
        Child<QPushButton>(f, "ButtonInputPwd")->click();
        // After a typed password, the unusable files still report damage, while noise and the
        // other notebook only say that the password is needed.
        EXPECT_EQ(w.prompts->LastToast(),
                  c.cannotBeANotebook ? QStringLiteral("msgDatabaseDamaged") : QStringLiteral("password-needed"));
        EXPECT_FALSE(f.Data().IsOpen());
    }
}

TEST_F(DatabasePagesTest, ADamagedPageIsToldWhenARecordIsReadOrSaved)
{
    const QString path = InProgramFolder(QStringLiteral("damaged.qudbx"));
    ASSERT_TRUE(MakeNotebook(path, QString()));
    const QString uuid = AddNote(path, QString(), QStringLiteral("a note on the page that breaks"));
    ASSERT_FALSE(uuid.isEmpty());
    // The first page of the records table is overwritten: the list (from
    // the record headers) still shows, the record itself no longer reads.
    const int page = NotebookValue(path, QString(),
                                   QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'records'"))
                         .toInt();
    // sqlite_master gives the records table's root page. A value above 1 means it is not the first
    // page, which holds the schema and has to stay readable for the list.
    ASSERT_GT(page, 1);
    {
        // The block closes the file before the window opens the notebook.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Pages count from 1 and are taken as 4096 bytes here, so page 3 would begin at byte 8192;
        // the 64 filler bytes land 512 bytes into the page.
        ASSERT_TRUE(file.seek(qint64(page - 1) * 4096 + 512));
        ASSERT_EQ(file.write(QByteArray(64, '\xA5')), 64);
    }
    WriteLaterRunSettings(path);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    ASSERT_TRUE(f.Data().IsOpen());
    ASSERT_EQ(f.CurrentPageCode(), QuPageList);

    // Reading the record hits the overwritten page and shows the damaged toast.
    f.OpenRecord(uuid);
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgDatabaseDamaged"));

    // Cleared, so the toast checked next comes from the save.
    w.prompts->toastKeys.clear();
    f.ShowPage(QuPageList);
    f.toolAddClick();
    Child<QPlainTextEdit>(f, "MemoDoc")->setPlainText(QStringLiteral("a new note that cannot be stored"));
    // AutoSave returns false when the new note cannot be written, and shows the same toast.
    EXPECT_FALSE(f.Note().AutoSave());
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgDatabaseDamaged"));
}

TEST_F(DatabasePagesTest, ASaveAfterAnotherProgramChangedThePasswordAsksForIt)
{
    const QString path = InProgramFolder(QStringLiteral("shared.qudbx"));
    ASSERT_TRUE(MakeNotebook(path, QStringLiteral("first")));
    WriteLaterRunSettings(path);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    Child<QLineEdit>(f, "EditInputPwd")->setText(QStringLiteral("first"));
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    ASSERT_TRUE(f.Data().IsOpen());

    // The other program: a store of its own (connection, lock, keys).
    {
        // A second store with its own key cache, lock, connection and security, so the window's
        // open store learns nothing of the change.
        auto keys = std::make_shared<db::KeyCache>();
        db::ConnectionLock lock;
        db::Connection connection(keys, lock);
        db::Security security(keys, lock);
        QuData other(&connection, &security);
        ASSERT_TRUE(other.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), path, QStringLiteral("first")));
        ASSERT_TRUE(other.ChangeDbPassword(QStringLiteral("first"), QStringLiteral("second")));
    }
    w.prompts->toastKeys.clear();
    f.ShowPage(QuPageList);
    f.toolAddClick();
    Child<QPlainTextEdit>(f, "MemoDoc")->setPlainText(QStringLiteral("a note for a notebook whose password changed"));
    // The window still holds the first password, so the save fails and asks for the password
    // rather than reporting damage.
    EXPECT_FALSE(f.Note().AutoSave());
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("password-needed"));
}

class DatabasePasswordTest : public DatabasePagesTest {
protected:
    QString path;
    Window w;
    void SetUp() override
    {
        DatabasePagesTest::SetUp();
        path = InProgramFolder(QStringLiteral("rekey.qudbx"));
        // Made with no password, so the start opens it without asking and SetUp can go straight to
        // the options page.
        ASSERT_TRUE(MakeNotebook(path, QString()));
        WriteLaterRunSettings(path);
        w = StartWindow();
        ASSERT_TRUE(w.form->Data().IsOpen());
        w.form->ShowPage(QuPageOptions);
        // The password item on the options page leads to the database password page.
        Child<QuListBoxItem>(*w.form, "ListBoxItemPassword")->click();
        ASSERT_EQ(w.form->CurrentPageCode(), QuPageDatabasePassword);
    }
    // Fills the three edits; the caller then applies them by clicking Button1 or by calling the
    // done handler.
    void Fill(const QString& oldPassword, const QString& newPassword, const QString& confirm)
    {
        Child<QLineEdit>(*w.form, "EditPwdOld")->setText(oldPassword);
        Child<QLineEdit>(*w.form, "EditPwdNew")->setText(newPassword);
        Child<QLineEdit>(*w.form, "EditPwdConfirm")->setText(confirm);
    }
};

TEST_F(DatabasePasswordTest, RefusedInputsChangeNothing)
{
    // 64 characters are refused as too long, while the next test shows that 63 are accepted.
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast);
        Fill(c.oldPassword, c.newPassword, c.confirm);
        Child<QPushButton>(*w.form, "Button1")->click();
        EXPECT_EQ(w.prompts->LastToast(), QLatin1String(c.toast));
        EXPECT_EQ(w.form->CurrentPageCode(), QuPageDatabasePassword);
    }
    // The file still opens with the default password.
    Window next = StartWindow();
    EXPECT_TRUE(next.form->Data().IsOpen());
}

TEST_F(DatabasePasswordTest, ChangeTakesEffectAndTheNextStartAsksForIt)
{
    const QString long63(63, QLatin1Char('k'));
    Fill(QString(), long63, long63);
    // Applied through the page's done handler instead of Button1.
    w.form->ModifyPassword().toolDoneClick();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgChangePasswordSuccess"));
    // On success the page moves to the options page shown after a database, the notebook stays
    // open and all three edits are emptied.
    EXPECT_EQ(w.form->CurrentPageCode(), QuPageOptionsAfterDatabase);
    EXPECT_TRUE(w.form->Data().IsOpen());
    for (const QLineEdit* edit : {Child<QLineEdit>(*w.form, "EditPwdOld"), Child<QLineEdit>(*w.form, "EditPwdNew"), Child<QLineEdit>(*w.form, "EditPwdConfirm")})
        EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
    // The list still reads the re-keyed file.
    w.form->List().ListRecords(QuViewAll, QString());
    EXPECT_EQ(w.form->UiState().RecordCount, 0);
    // Saved, so the next start opens this file and finds it needs the new password.
    w.form->FormSaveState();

    Window next = StartWindow();
    EXPECT_EQ(next.form->CurrentPageCode(), QuPageOpenDatabase);
    Child<QLineEdit>(*next.form, "EditInputPwd")->setText(long63);
    Child<QPushButton>(*next.form, "ButtonInputPwd")->click();
    EXPECT_TRUE(next.form->Data().IsOpen());

    // Only the old password: back to the default one.
    next.form->ShowPage(QuPageDatabasePassword);
    Child<QLineEdit>(*next.form, "EditPwdOld")->setText(long63);
    Child<QPushButton>(*next.form, "Button1")->click();
    EXPECT_EQ(next.prompts->LastToast(), QStringLiteral("msgChangePasswordSuccess"));
    Window third = StartWindow();
    EXPECT_TRUE(third.form->Data().IsOpen());
    EXPECT_EQ(third.form->CurrentPageCode(), QuPageList);
}

TEST_F(DatabasePasswordTest, PageTwelveShowsItsOwnRowsWhateverPageElevenLeft)
{
    TMainForm& f = *w.form;
    f.ShowPage(QuPageLockPassword);
    // The lock page's rows are changed by hand: the old edit hidden, a foreign title set and
    // leftover text typed.
    Child<QLineEdit>(f, "EditPwdOld")->hide();
    Child<QLabel>(f, "labelTitlePageModifyPwd")->setText(QStringLiteral("a record"));
    Child<QLineEdit>(f, "EditPwdOld")->setText(QStringLiteral("left over"));
    f.ShowPage(QuPageDatabasePassword);
    // The database password page must show its old edit again and empty, hide the tip edit and
    // restore its own title.
    EXPECT_FALSE(Child<QLineEdit>(f, "EditPwdOld")->isHidden());
    EXPECT_TRUE(Child<QLineEdit>(f, "EditPwdOld")->text().isEmpty());
    EXPECT_TRUE(Child<QLineEdit>(f, "EditPwdTip")->isHidden());
    EXPECT_EQ(Child<QLabel>(f, "labelTitlePageModifyPwd")->text(), f.Tr(QStringLiteral("Modify password")));
    f.ShowPage(QuPageLockPassword);
    // The lock page shows its tip edit again.
    EXPECT_FALSE(Child<QLineEdit>(f, "EditPwdTip")->isHidden());
}

class RecentFilesTest : public DatabasePagesTest {};

// Collects the paths of rows tagged as recent files, in list order, and skips rows with any other
// tag, such as the header row.
QStringList RecentPaths(TMainForm& f)
{
    QStringList paths;
    for (int i = 0; i < Child<QListWidget>(f, "ListBoxRecent")->count(); ++i) {
        QListWidgetItem* item = Child<QListWidget>(f, "ListBoxRecent")->item(i);
        if (item->data(kRoleTag).toInt() == kRecentItemTag)
            paths << item->data(kRolePath).toString();
    }
    return paths;
}

TEST_F(RecentFilesTest, NewestFirstAtMostFiveAndAVanishedFileIsDropped)
{
    QStringList files;
    // Six notebooks, one more than the list keeps.
    for (int i = 0; i < 6; ++i) {
        files << InProgramFolder(QStringLiteral("n%1.qudbx").arg(i));
        ASSERT_TRUE(MakeNotebook(files.last(), QString()));
    }
    // The start opens the first file; the other five are opened through the open dialog, each
    // answer queued before its click.
    WriteLaterRunSettings(files[0]);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    EXPECT_FALSE(Child<QListWidget>(f, "ListBoxRecent")->item(0)->isHidden());
    for (int i = 1; i < 6; ++i) {
        w.prompts->openAnswers.push_back(files[i]);
        Child<QToolButton>(f, "ButtonOpenDb")->click();
        ASSERT_EQ(f.UiState().Path, files[i]);
        ASSERT_TRUE(f.Data().IsOpen());
    }
    // Newest first and only five: files[0], opened first, has dropped out.
    const QStringList expected{files[5], files[4], files[3], files[2], files[1]};
    EXPECT_EQ(RecentPaths(f), expected);
    EXPECT_EQ(GetRecentFiles(), expected);
    // Row 0 is the header, so the newest file sits in row 1 and shows its file name only.
    EXPECT_EQ(Child<QListWidget>(f, "ListBoxRecent")->item(1)->text(), QStringLiteral("n5.qudbx"));

    // Opening a listed file moves it to the front.
    f.ListBoxRecentItemClick(Child<QListWidget>(f, "ListBoxRecent")->item(4));
    // Row 4 held files[2], the fourth path, because the paths start in row 1.
    EXPECT_EQ(f.UiState().Path, files[2]);
    EXPECT_EQ(RecentPaths(f), (QStringList{files[2], files[5], files[4], files[3], files[1]}));

    // A file that is gone leaves the list and the settings when clicked.
    ASSERT_TRUE(QFile::remove(files[4]));
    // After the reorder, row 3 holds files[4], whose file was just removed. It leaves both the
    // list and the settings, and the open file stays files[2].
    f.ListBoxRecentItemClick(Child<QListWidget>(f, "ListBoxRecent")->item(3));
    EXPECT_EQ(RecentPaths(f), (QStringList{files[2], files[5], files[3], files[1]}));
    EXPECT_EQ(GetRecentFiles(), RecentPaths(f));
    EXPECT_EQ(f.UiState().Path, files[2]);

    // The header row does nothing.
    f.ListBoxRecentItemClick(Child<QListWidget>(f, "ListBoxRecent")->item(0));
    // Clicking row 0 leaves the open file as it was.
    EXPECT_EQ(f.UiState().Path, files[2]);
}

TEST_F(RecentFilesTest, AProtectedRecentFileAsksForItsPassword)
{
    const QString plain = InProgramFolder(QStringLiteral("plain.qudbx"));
    const QString guarded = InProgramFolder(QStringLiteral("guarded.qudbx"));
    ASSERT_TRUE(MakeNotebook(plain, QString()));
    ASSERT_TRUE(MakeNotebook(guarded, QStringLiteral("pw")));
    // The guarded file is listed as recent before the start; the plain file the start opens then
    // moves in front of it.
    UpdateRecentFiles(guarded, true);
    WriteLaterRunSettings(plain);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    ASSERT_EQ(RecentPaths(f), (QStringList{plain, guarded}));
    // Row 2 is the guarded file: clicking it shows the open page titled with its file name, and no
    // notebook is open.
    f.ListBoxRecentItemClick(Child<QListWidget>(f, "ListBoxRecent")->item(2));
    EXPECT_EQ(f.CurrentPageCode(), QuPageOpenDatabase);
    EXPECT_EQ(Child<QLabel>(f, "LabelInputPwd")->text(), QStringLiteral("guarded.qudbx"));
    EXPECT_FALSE(f.Data().IsOpen());
}

TEST_F(RecentFilesTest, TheRememberedViewAppliesToTheSameFileOnly)
{
    const QString first = InProgramFolder(QStringLiteral("first.qudbx"));
    const QString second = InProgramFolder(QStringLiteral("second.qudbx"));
    ASSERT_TRUE(MakeNotebook(first, QString()));
    ASSERT_TRUE(MakeNotebook(second, QString()));
    // The second argument is a remembered view index of 3, which the start applies to this same
    // file as QuViewLinks.
    WriteLaterRunSettings(first, 3);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    EXPECT_EQ(f.UiState().ViewIndex, QuViewLinks);
    EXPECT_EQ(Child<QComboBox>(f, "ComboBoxView")->currentIndex(), 3);

    w.prompts->openAnswers.push_back(second);
    Child<QToolButton>(f, "ButtonOpenDb")->click();
    // A different file starts at QuViewAll.
    EXPECT_EQ(f.UiState().ViewIndex, QuViewAll);

    // Opening the same file again keeps its view; another file starts at 0.
    f.ListRecords(QuViewFavorites, QString());
    w.prompts->openAnswers.push_back(second);
    Child<QToolButton>(f, "ButtonOpenDb")->click();
    EXPECT_EQ(f.UiState().ViewIndex, QuViewFavorites);
    // Row 2 is first, behind second in row 1. It is not the open file, so its view resets to
    // QuViewAll even though first was started with view 3.
    f.ListBoxRecentItemClick(Child<QListWidget>(f, "ListBoxRecent")->item(2));
    EXPECT_EQ(f.UiState().Path, first);
    EXPECT_EQ(f.UiState().ViewIndex, QuViewAll);
}

// A password retyped on the create rows after a slip: the new notebook is
// not the file open before, so it starts at the first view.
TEST_F(RecentFilesTest, ANotebookCreatedAfterARetypedPasswordHasNoViewOfTheFileBefore)
{
    const QString first = InProgramFolder(QStringLiteral("first.qudbx"));
    ASSERT_TRUE(MakeNotebook(first, QString()));
    WriteLaterRunSettings(first, 3);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    ASSERT_EQ(f.UiState().ViewIndex, QuViewLinks);

    f.ShowPage(QuPageNewFileName);
    Child<QLineEdit>(f, "EditInputPwd")->setText(QStringLiteral("fresh.qudbx"));
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    ASSERT_EQ(f.CurrentPageCode(), QuPageNewFilePassword);
    Child<QLineEdit>(f, "EditInputPwd")->setText(QStringLiteral("pw"));
    Child<QLineEdit>(f, "EditInputPwdConfirm")->setText(QStringLiteral("pq"));
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgPasswordDifferent"));
    Child<QLineEdit>(f, "EditInputPwdConfirm")->setText(QStringLiteral("pw"));
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    ASSERT_EQ(f.CurrentPageCode(), QuPageList);
    EXPECT_EQ(f.UiState().Path, InProgramFolder(QStringLiteral("fresh.qudbx")));
    // The first file's view 3 does not carry over to the new file, and the view combo shows index
    // 0.
    EXPECT_EQ(f.UiState().ViewIndex, QuViewAll);
    EXPECT_EQ(Child<QComboBox>(f, "ComboBoxView")->currentIndex(), 0);
}

TEST_F(RecentFilesTest, CreateFromTheDrawerAsksForAName)
{
    // A path outside the program folder, handed over as the save dialog's answer.
    const QString path = QDir(ScratchHome()).filePath(QStringLiteral("elsewhere.qudbx"));
    Window w = StartWindow();
    TMainForm& f = *w.form;
    w.prompts->saveAnswers.push_back(path);
    Child<QToolButton>(f, "ButtonCreateDb")->click();
    EXPECT_EQ(f.CurrentPageCode(), QuPageCreateDatabase);
    EXPECT_EQ(f.UiState().Path, path);
    // An empty password and an empty confirm are accepted, so the click creates and opens the file
    // and puts it first among the recent files.
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    EXPECT_TRUE(f.Data().IsOpen());
    EXPECT_EQ(GetRecentFiles().value(0), path);

    // Cancelled dialogs change nothing.
    w.prompts->saveAnswers.push_back(QString());
    Child<QToolButton>(f, "ButtonCreateDb")->click();
    w.prompts->openAnswers.push_back(QString());
    Child<QToolButton>(f, "ButtonOpenDb")->click();
    EXPECT_EQ(f.CurrentPageCode(), QuPageList);
    EXPECT_EQ(f.UiState().Path, path);
}

TEST_F(RecentFilesTest, AFailingHandlerEndsInAToastAndTheLog)
{
    Window w = StartWindow();
    QStringList lines;
    // Collects each debug log line, so the failing handler's name can be checked.
    DebugLogCapture capture([&lines](const QString& line) { lines << line; });
    // No answer queued: the scripted dialog throws.
    Child<QToolButton>(*w.form, "ButtonOpenDb")->click();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("unknown-error"));
    ASSERT_FALSE(lines.isEmpty());
    // The last log line names the handler that failed.
    EXPECT_TRUE(lines.last().contains(QStringLiteral("ListBoxItemOpenClick")));
}

} // namespace
} // namespace quillo::test

namespace quillo::test {
namespace {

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
        // The added note's id must have 22 characters; an empty id from a failed add also fails
        // here.
        ASSERT_EQ(note.size(), 22);
        WriteLaterRunSettings(path);
        w = StartWindow();
        ASSERT_TRUE(w.form->Data().IsOpen());
        // Made current, so the lock page and the record password page act on this note.
        w.form->SetCurrentUuid(note);
    }
    // Fills the lock page with the new password typed twice and the tip, then applies it through
    // the done handler.
    void Lock(const QString& oldPassword, const QString& newPassword, const QString& tip)
    {
        w.form->ShowPage(QuPageLockPassword);
        Child<QLineEdit>(*w.form, "EditPwdOld")->setText(oldPassword);
        Child<QLineEdit>(*w.form, "EditPwdNew")->setText(newPassword);
        Child<QLineEdit>(*w.form, "EditPwdConfirm")->setText(newPassword);
        Child<QLineEdit>(*w.form, "EditPwdTip")->setText(tip);
        w.form->ModifyPassword().toolDoneClick();
    }
};

TEST_F(RecordLockTest, LockThenOpenWithTheTipShownAfterAWrongPassword)
{
    TMainForm& f = *w.form;
    // Locking an unlocked record needs no old password; success goes back to the list with no
    // toast.
    Lock(QString(), QStringLiteral("lockpw"), QStringLiteral("the usual"));
    EXPECT_EQ(f.CurrentPageCode(), QuPageList);
    EXPECT_TRUE(w.prompts->toastKeys.isEmpty());

    // A wrong old password changes nothing.
    Lock(QStringLiteral("nope"), QStringLiteral("other"), QString());
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("password-needed"));
    EXPECT_EQ(f.CurrentPageCode(), QuPageLockPassword);

    f.ShowPage(QuPageRecordPassword);
    Child<QLineEdit>(f, "EditInputPwd")->setText(QStringLiteral("wrong"));
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    // A wrong password shows the tip after the translated label, clears the edit and stays on the
    // page.
    EXPECT_EQ(Child<QLabel>(f, "LabelInputPwd")->text(),
              f.Tr(QStringLiteral("Password tip")) + QStringLiteral(" :  the usual"));
    EXPECT_TRUE(Child<QLineEdit>(f, "EditInputPwd")->text().isEmpty());
    EXPECT_EQ(f.CurrentPageCode(), QuPageRecordPassword);
    // The record is the current one; the editor takes it once it is read.
    EXPECT_EQ(f.CurrentUuid(), note);
    EXPECT_TRUE(f.Note().RecordEdit().uuid.isEmpty());

    Child<QLineEdit>(f, "EditInputPwd")->setText(QStringLiteral("lockpw"));
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    EXPECT_EQ(f.CurrentPageCode(), QuPageRecord);
    // The right password opens the record, and the editor now holds its id and its text.
    EXPECT_EQ(f.Note().RecordEdit().uuid, note);
    EXPECT_EQ(f.Note().RecordEdit().doc, QStringLiteral("# Secret note\nbody"));

    // An empty new password with the right old one removes the lock.
    Lock(QStringLiteral("lockpw"), QString(), QString());
    EXPECT_EQ(f.CurrentPageCode(), QuPageList);
    // The record is made current again before its password page is shown.
    f.SetCurrentUuid(note);
    f.ShowPage(QuPageRecordPassword);
    Child<QLineEdit>(f, "EditInputPwd")->clear();
    // With the lock removed, an empty password opens the record.
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    EXPECT_EQ(f.CurrentPageCode(), QuPageRecord);
}

TEST_F(RecordLockTest, WithoutACurrentRecordNothingHappens)
{
    // With no current record, applying a lock stays on the lock page and shows no toast.
    w.form->SetCurrentUuid(QString());
    Lock(QString(), QStringLiteral("pw"), QString());
    EXPECT_EQ(w.form->CurrentPageCode(), QuPageLockPassword);
    EXPECT_TRUE(w.prompts->toastKeys.isEmpty());
}

} // namespace
} // namespace quillo::test
