// The window with no notebook open: after an open that fails or a refused
// schema version, nothing of the notebook that was open stays in sight and
// no page that needs one can be reached.
#include "UiTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QListWidget>

namespace quillo::test {
namespace {

// Walks ListBoxRecent for the row tagged kRecentItemTag whose kRolePath is path. Rows with other
// tags are skipped, and nullptr comes back when none matches.
QListWidgetItem* RecentItem(TMainForm& f, const QString& path)
{
    for (int i = 0; i < Child<QListWidget>(f, "ListBoxRecent")->count(); ++i) {
        QListWidgetItem* item = Child<QListWidget>(f, "ListBoxRecent")->item(i);
        if (item->data(kRoleTag).toInt() == kRecentItemTag && item->data(kRolePath).toString() == path)
            return item;
    }
    return nullptr;
}

class NoNotebookTest : public ::testing::Test {
protected:
    // Each test starts from a fresh home, so no recent list or settings carry over.
    void SetUp() override { ResetHome(); }
};

TEST_F(NoNotebookTest, AFailedOpenLeavesTheNoNotebookStateEverywhere)
{
    struct Case {
        const char* name;
        const char* password; // the other file's password
        int version;          // its schema version
        bool fromRecent;      // opened from the recent list, else the open dialog
    } cases[] = {
        {"wrong password, recent list", "secret", 18, true},
        {"refused version, recent list", "", 17, true},
        {"refused version, open dialog", "", 17, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets the home again, so files and settings of the previous case are gone.
        ResetHome();
        const QString first = InProgramFolder(QStringLiteral("first.qudbx"));
        const QString other = InProgramFolder(QStringLiteral("other.qudbx"));
        ASSERT_TRUE(MakeNotebook(first, QString()));
        ASSERT_FALSE(AddNote(first, QString(), QStringLiteral("# kept")).isEmpty());
        ASSERT_TRUE(MakeNotebook(other, QLatin1String(c.password)));
        // Only a version other than 18 is written into the file; MakeNotebook's own notebooks
        // stand at 18, as the CSV header "version:18" shows elsewhere.
        if (c.version != 18) {
            ASSERT_TRUE(SetNotebookVersion(other, QLatin1String(c.password), c.version));
        }
        // other goes into the recent list, and the settings make the window start on first.
        UpdateRecentFiles(other, true);
        WriteLaterRunSettings(first);
        Window w = StartWindow();
        TMainForm& f = *w.form;
        ASSERT_TRUE(f.Data().IsOpen());
        ASSERT_EQ(Child<QuRecordListView>(f, "ListViewRecords")->count(), 1);
        // The title differs from the bare caption only while a notebook is open, which shows first
        // is open before the failed attempt.
        ASSERT_NE(f.windowTitle(), f.Tr(QStringLiteral("Caption")));

        // For version 17 the open asks a confirmation, and this Cancel refuses it.
        if (c.version != 18)
            w.prompts->confirmAnswers = {false};
        if (c.fromRecent) {
            QListWidgetItem* item = RecentItem(f, other);
            ASSERT_NE(item, nullptr);
            f.ListBoxRecentItemClick(item);
        } else {
            w.prompts->openAnswers = {other};
            Child<QToolButton>(f, "ButtonOpenDb")->click();
        }

        // Whichever way the open failed, the window ends closed on QuPageOpenDatabase with the
        // bare caption, no records and no current uuid.
        EXPECT_FALSE(f.Data().IsOpen());
        EXPECT_EQ(f.CurrentPageCode(), QuPageOpenDatabase);
        EXPECT_EQ(f.windowTitle(), f.Tr(QStringLiteral("Caption")));
        EXPECT_EQ(Child<QLabel>(f, "ListBoxGroupHeaderOption")->text(), f.Tr(QStringLiteral("Database")));
        EXPECT_TRUE(Child<QWidget>(f, "LayoutSignOut")->isHidden());
        EXPECT_EQ(Child<QuRecordListView>(f, "ListViewRecords")->count(), 0);
        EXPECT_TRUE(f.CurrentUuid().isEmpty());
        // The drawer offers files only: no view, options or multiple selection.
        EXPECT_TRUE(Child<QWidget>(f, "LayoutMultiHeader")->isHidden());
        EXPECT_TRUE(Child<QWidget>(f, "LayoutMultiFooter")->isHidden());
        EXPECT_FALSE(Child<QToolButton>(f, "ButtonOpenDb")->isHidden());
        EXPECT_FALSE(Child<QToolButton>(f, "ButtonCreateDb")->isHidden());
        // The head toolbar of the database pages: no add, view or back.
        EXPECT_TRUE(Child<QToolButton>(f, "toolAdd")->isHidden());
        EXPECT_TRUE(Child<QToolButton>(f, "toolView")->isHidden());
        EXPECT_TRUE(Child<QToolButton>(f, "toolBack")->isHidden());
        EXPECT_TRUE(Child<QToolButton>(f, "toolSync")->isHidden());
        EXPECT_FALSE(Child<QToolButton>(f, "toolMore")->isHidden());
        // With no notebook open, toolMore is the button that opens the drawer.
        EXPECT_EQ(f.DrawerMaster(), Child<QToolButton>(f, "toolMore"));
    }
}

TEST_F(NoNotebookTest, OpeningAgainAfterwardsShowsThatNotebookOnly)
{
    const QString first = InProgramFolder(QStringLiteral("first.qudbx"));
    const QString other = InProgramFolder(QStringLiteral("other.qudbx"));
    ASSERT_TRUE(MakeNotebook(first, QString()));
    ASSERT_TRUE(MakeNotebook(other, QStringLiteral("secret")));
    ASSERT_FALSE(AddNote(other, QStringLiteral("secret"), QStringLiteral("# other's")).isEmpty());
    UpdateRecentFiles(other, true);
    WriteLaterRunSettings(first);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    // other has a password, so the click lands on the open page and waits for one.
    f.ListBoxRecentItemClick(RecentItem(f, other));
    ASSERT_EQ(f.CurrentPageCode(), QuPageOpenDatabase);

    Child<QLineEdit>(f, "EditInputPwd")->setText(QStringLiteral("secret"));
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    ASSERT_TRUE(f.Data().IsOpen());
    EXPECT_EQ(f.CurrentPageCode(), QuPageList);
    // With a notebook open, the title is the caption, a blank, then the file name.
    EXPECT_EQ(f.windowTitle(),
              QStringLiteral("%1 other.qudbx").arg(f.Tr(QStringLiteral("Caption"))));
    EXPECT_EQ(Child<QLabel>(f, "ListBoxGroupHeaderOption")->text(),
              f.Tr(QStringLiteral("Database")) + QStringLiteral(" : other.qudbx"));
    EXPECT_EQ(Child<QuRecordListView>(f, "ListViewRecords")->count(), 1);
    EXPECT_FALSE(Child<QWidget>(f, "LayoutMultiHeader")->isHidden());
    EXPECT_FALSE(Child<QWidget>(f, "LayoutMultiFooter")->isHidden());
}

} // namespace
} // namespace quillo::test
