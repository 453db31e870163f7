// The dialogs as a user meets them: where the file choosers start and what
// their filter shows, a new notebook that never replaces a file, the focus
// after a dialog, the schema-version question over the shown window and
// Qt's own texts in the window's language.
#include "UiTestSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace quillo::test {
namespace {

class DialogsTest : public ::testing::Test {
protected:
    // Calls ResetHome before each test, so every test here begins from the home that reset leaves
    // and does not see settings or notebooks written by an earlier test.
    void SetUp() override { ResetHome(); }
};

// Whether the first name filter of a Qt filter text takes a file name.
bool FirstFilterTakes(const QString& filter, const QString& fileName)
{
    // Keeps only the text before the first ";;", so for "Quillo database (*.qudbx db.qu);;All
    // files (*)" the catch-all "All files (*)" never counts and cannot let every name through.
    const QString first = filter.section(QStringLiteral(";;"), 0, 0);
    // Keeps what lies between the first "(" and the next ")", e.g. "*.qudbx db.qu"; a filter
    // without a "(" gives an empty text, no patterns and so false.
    const QString patterns = first.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
    for (const QString& pattern : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The wildcard regex is anchored to the whole name, so the pattern "db.qu" takes "db.qu"
        // but not "db.qu.bak", and "*.qudbx" takes "work.qudbx" but not "notes.txt".
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern));
        if (re.match(fileName).hasMatch())
            return true;
    }
    // Reached when no pattern matched, including when the first filter had no patterns at all.
    return false;
}

TEST_F(DialogsTest, FileChoosersStartInTheProgramFolderAndShowNotebooks)
{
    Window w = StartWindow();
    TMainForm& f = *w.form;
    // Each chooser is answered with an empty name, as a cancel, so the clicks only record the
    // question asked and open or create nothing.
    w.prompts->openAnswers = {QString()};
    Child<QToolButton>(f, "ButtonOpenDb")->click();
    w.prompts->saveAnswers = {QString()};
    Child<QToolButton>(f, "ButtonCreateDb")->click();
    // Each button must ask its chooser exactly once; the indexing below relies on these sizes.
    ASSERT_EQ(w.prompts->openQuestions.size(), 1u);
    ASSERT_EQ(w.prompts->saveQuestions.size(), 1u);
    for (const QuFileQuestion& question :
         {w.prompts->openQuestions[0], w.prompts->saveQuestions[0]}) {
        // Both sides are canonicalised, so a link or a relative spelling of the program folder
        // still compares equal.
        EXPECT_EQ(QDir(question.folder).canonicalPath(), QDir(ProgramFolder()).canonicalPath());
        EXPECT_EQ(question.defaultSuffix, QStringLiteral("qudbx"));
        // Two notebook names that must show, next to a text file, a backup with an extra suffix
        // and the settings file, which must all be hidden by the first filter.
        const struct {
            const char* file;
            bool shown;
        } files[] = {{"db.qu", true}, {"work.qudbx", true}, {"notes.txt", false},
                     {"db.qu.bak", false}, {"quillo.ini", false}};
        for (const auto& file : files) {
            SCOPED_TRACE(file.file);
            EXPECT_EQ(FirstFilterTakes(question.filter, QLatin1String(file.file)), file.shown);
        }
    }
    // Opening offers no replacing; creating refuses an existing file itself.
    EXPECT_TRUE(w.prompts->openQuestions[0].existingFileText.isEmpty());
    // The refusal text comes from the form's own translation, so it matches in whatever language
    // the window uses.
    EXPECT_EQ(w.prompts->saveQuestions[0].existingFileText, f.Tr(QStringLiteral("msgSameFile")));
}

TEST_F(DialogsTest, CreatingOnAnExistingFileSaysSoAndAsksAgain)
{
    const QString current = InProgramFolder(QStringLiteral("current.qudbx"));
    const QString taken = InProgramFolder(QStringLiteral("taken.qudbx"));
    const QString fresh = InProgramFolder(QStringLiteral("fresh.qudbx"));
    // The two notebooks are made with different second arguments, and the size of taken is kept to
    // prove that a refused choice never writes to it.
    ASSERT_TRUE(MakeNotebook(current, QString()));
    ASSERT_TRUE(MakeNotebook(taken, QStringLiteral("theirs")));
    const qint64 takenSize = QFileInfo(taken).size();
    // The started window opens on current, and the asserted list page is the state the cancel case
    // must return to.
    WriteLaterRunSettings(current);

    struct Case {
        const char* name;
        QString second; // the answer after the refused one
        int page;
        QString path;
    } cases[] = {
        {"then a new name", fresh, QuPageCreateDatabase, fresh},
        {"then cancel", QString(), QuPageList, current},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w = StartWindow();
        TMainForm& f = *w.form;
        ASSERT_EQ(f.CurrentPageCode(), QuPageList);
        // The first answer names the existing file and is refused; the second is either a new name
        // or an empty answer, which acts as a cancel.
        w.prompts->saveAnswers = {taken, c.second};
        Child<QToolButton>(f, "ButtonCreateDb")->click();
        EXPECT_TRUE(w.prompts->toastKeys.contains(QStringLiteral("msgSameFile")));
        EXPECT_FALSE(w.prompts->toastKeys.contains(QStringLiteral("msgCreateDbFailed")));
        // Exactly two questions: the refusal asks once more, and the second answer ends the asking
        // whether it names a file or cancels; no answer may be left over.
        EXPECT_EQ(w.prompts->saveQuestions.size(), 2u);
        EXPECT_TRUE(w.prompts->saveAnswers.empty());
        // A new name leads to the create page with fresh as the path; a cancel goes back to the
        // list with current still the path.
        EXPECT_EQ(f.CurrentPageCode(), c.page);
        EXPECT_EQ(f.UiState().Path, c.path);
        EXPECT_EQ(QFileInfo(taken).size(), takenSize);
    }
    // In both cases only the create page was reached, so nothing may have been written at fresh
    // yet.
    EXPECT_FALSE(QFileInfo::exists(fresh));
}

TEST_F(DialogsTest, TheQtSaveChooserRefusesAnExistingFileAndStaysOpen)
{
    const QString taken = InProgramFolder(QStringLiteral("taken.qudbx"));
    const QString fresh = InProgramFolder(QStringLiteral("fresh.qudbx"));
    ASSERT_TRUE(MakeNotebook(taken, QString()));
    QuFileQuestion question;
    // A filter in the same shape the chooser questions use, with two patterns in its first entry.
    question.filter = QStringLiteral("Quillo database (*.qudbx db.qu);;All files (*)");
    question.defaultSuffix = QStringLiteral("qudbx");
    question.folder = ProgramFolder();
    // A text unlike any folder path, so the test can tell the refusal box apart in what it
    // records.
    question.existingFileText = QStringLiteral("taken already");

    // Plays the user: picks the taken file, reads the refusal, then picks a
    // new name in the chooser that is still open.
    QStringList seen;
    // rounds counts how often the chooser was accepted; waits counts ticks spent getting focus
    // into the name field.
    int rounds = 0;
    int waits = 0;
    QTimer user;
    // The timer fires inside the modal loop that SaveFileName runs, which is why it must be
    // started before that call.
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        // Each tick acts on whichever modal widget is on top: the refusal box or the file chooser.
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen << box->text();
            box->accept();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            // Types the name as a user would, and presses the button only on
            // a later tick, once the chooser shows that name and nothing
            // (its folder model loads late) has put an earlier pick back.
            const QString want = QFileInfo(rounds == 0 ? taken : fresh).fileName();
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name)
                return;
            // On the first sight of the chooser its start folder is recorded, so seen begins with
            // the program folder.
            if (rounds == 0 && seen.isEmpty())
                seen << QDir(dialog->directory()).canonicalPath();
            // A user clicks into the name field before typing; only then
            // does the chooser drop the pick that its list still selects.
            if (!name->hasFocus()) {
                dialog->activateWindow();
                name->setFocus(Qt::MouseFocusReason);
                // After 250 ticks of 20 ms, about five seconds, the chooser is rejected so a
                // chooser that never takes focus cannot hang the suite.
                if (++waits > 250)
                    dialog->reject();
                return;
            }
            // Typing and accepting happen on different ticks; if something puts an earlier name
            // back, it is typed again on the next tick.
            if (name->text() != want) {
                name->setText(want);
                return;
            }
            if (++rounds > 4) {
                // Never hang the suite: a chooser that keeps coming back fails.
                dialog->reject();
                return;
            }
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    user.start();
    // The offscreen platform cannot size or raise real dialogs and says so.
    AllowQtWarning offscreen(QStringLiteral("This plugin does not support"));
    QWidget parent;
    QuQtPrompts prompts;
    // Blocks in the chooser's own loop until a name is let through or the chooser is rejected.
    const QString chosen = prompts.SaveFileName(&parent, question);
    user.stop();
    EXPECT_EQ(chosen, fresh);
    // Two accepts: the first with the taken name, which was refused, and the second with fresh.
    EXPECT_EQ(rounds, 2);
    // The start folder first, then one refusal text and nothing else, so exactly one box was
    // shown.
    EXPECT_EQ(seen, (QStringList{QDir(ProgramFolder()).canonicalPath(), QStringLiteral("taken already")}));
}

TEST_F(DialogsTest, AfterADialogTheFieldOfTheNextStepHasTheFocus)
{
    const QString plain = InProgramFolder(QStringLiteral("plain.qudbx"));
    const QString guarded = InProgramFolder(QStringLiteral("guarded.qudbx"));
    const QString old = InProgramFolder(QStringLiteral("old.qudbx"));
    ASSERT_TRUE(MakeNotebook(plain, QString()));
    ASSERT_TRUE(MakeNotebook(guarded, QStringLiteral("pw")));
    ASSERT_TRUE(MakeNotebook(old, QString()));
    // Version 17 makes opening old ask the schema-version question, which the refusing case
    // answers with no.
    ASSERT_TRUE(SetNotebookVersion(old, QString(), 17));
    WriteLaterRunSettings(plain);

    struct Case {
        const char* name;
        bool create;
        QString answer;
        bool refuseVersion;
        int page;
    } cases[] = {
        {"open a protected notebook", false, guarded, false, QuPageOpenDatabase},
        {"refuse an old notebook", false, old, true, QuPageOpenDatabase},
        {"create a notebook", true, InProgramFolder(QStringLiteral("new.qudbx")), false, QuPageCreateDatabase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w = StartWindow();
        TMainForm& f = *w.form;
        // Focus is first put on the record list, so focus on the password field afterwards must
        // come from the dialog path, not from a leftover.
        Child<QuRecordListView>(f, "ListViewRecords")->setFocus();
        if (c.refuseVersion)
            w.prompts->confirmAnswers = {false};
        if (c.create) {
            w.prompts->saveAnswers = {c.answer};
            Child<QToolButton>(f, "ButtonCreateDb")->click();
        } else {
            w.prompts->openAnswers = {c.answer};
            Child<QToolButton>(f, "ButtonOpenDb")->click();
        }
        EXPECT_EQ(f.CurrentPageCode(), c.page);
        // In all three paths, including the refused old notebook, the password field ends up with
        // the focus.
        EXPECT_EQ(f.focusWidget(), Child<QLineEdit>(f, "EditInputPwd"));
    }
}

TEST_F(DialogsTest, TheSchemaVersionQuestionComesOverTheShownWindow)
{
    const QString old = InProgramFolder(QStringLiteral("old.qudbx"));
    ASSERT_TRUE(MakeNotebook(old, QString()));
    ASSERT_TRUE(SetNotebookVersion(old, QString(), 17));
    WriteLaterRunSettings(old);
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        // MakeWindow builds the form without showing it, so FormCreate can be run by hand here.
        Window w = MakeWindow();
        w.prompts->confirmAnswers = {accept};
        // The window starts hidden, so the check below proves it was shown before the question was
        // asked.
        ASSERT_FALSE(w.form->isVisible());
        w.form->FormCreate();
        ASSERT_EQ(w.prompts->confirmOverVisibleWindow.size(), 1u);
        EXPECT_TRUE(w.prompts->confirmOverVisibleWindow[0]);
        // Accepting the question lands on the list; refusing it leaves the open-database page.
        EXPECT_EQ(w.form->CurrentPageCode(), accept ? QuPageList : QuPageOpenDatabase);
    }
}

TEST_F(DialogsTest, StockDialogsSpeakTheWindowLanguage)
{
    Window w = MakeWindow();
    TMainForm& f = *w.form;
    f.TranslateUi();
    // The expected Chinese button texts only hold when the window language is cn, so the test
    // stops here otherwise.
    ASSERT_EQ(f.Translation().Language(), QStringLiteral("cn"));
    {
        QMessageBox box(QMessageBox::Question, QString(), QStringLiteral("?"),
                        QMessageBox::Ok | QMessageBox::Cancel, &f);
        EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    }
    {
        QFileDialog dialog(&f);
        // A non-native chooser is built from Qt's own widgets, which findChild can reach.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        EXPECT_EQ(dialog.labelText(QFileDialog::LookIn), QStringLiteral("查找范围："));
    }
    // Another language takes Qt's English again.
    ASSERT_TRUE(UseQtTranslations(QStringLiteral("en")));
    {
        QMessageBox box(QMessageBox::Question, QString(), QStringLiteral("?"),
                        QMessageBox::Ok | QMessageBox::Cancel, &f);
        EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
    }
    // Switches Qt back to cn so its texts match the window language again for what runs after.
    ASSERT_TRUE(UseQtTranslations(QStringLiteral("cn")));
}

} // namespace
} // namespace quillo::test
