// The page switch: every page code's tab, head tools and title, and where
// back leads from it.
#include "UiTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QToolButton>

namespace quillo::test {
namespace {

// Each head-bar widget gets its own bit, so the set of visible tools compares as one unsigned
// value; for example Back | Title | Done is 1 + 16 + 32 = 49.
enum Tool : unsigned {
    Back = 1, Add = 2, More = 4, Edit = 8, Title = 16, Done = 32, View = 64, Sync = 128,
    Notebook = 256
};

// Builds that mask from the widgets' own hidden flags. isHidden is used rather than isVisible
// because isHidden does not depend on the parent being shown, so the test works while the window
// itself is hidden.
unsigned VisibleTools(TMainForm& f)
{
    unsigned tools = 0;
    const std::pair<QWidget*, Tool> all[] = {
        {Child<QToolButton>(f, "toolBack"), Back}, {Child<QToolButton>(f, "toolAdd"), Add}, {Child<QToolButton>(f, "toolMore"), More}, {Child<QToolButton>(f, "toolEdit"), Edit},
        {Child<QLabel>(f, "LabelTitle"), Title}, {Child<QToolButton>(f, "toolDone"), Done}, {Child<QToolButton>(f, "toolView"), View}, {Child<QToolButton>(f, "toolSync"), Sync},
        {Child<QToolButton>(f, "toolNotebook"), Notebook}};
    for (const auto& [widget, bit] : all)
        if (!widget->isHidden())
            tools |= bit;
    return tools;
}

// Gives every test a translated main window through f(), so expected titles go through the same Tr
// as the window's.
class PagesTest : public TranslatedWindowTest {};

TEST_F(PagesTest, EveryPageCodeSetsItsTabToolbarAndTitle)
{
    // One expected outcome per page code. A null tab or title means ShowPage must leave that part
    // as it was before the call.
    struct Row {
        int code;
        const char* tab;          // the page's object name; null: the tab stays as it was
        // The exact set of head tools expected. Any tool shown beyond these fails the comparison.
        unsigned tools;
        const char* titleKey;     // null: the title stays as it was
    };
    // Tool sets that many rows share, named by the rows' toolbar modes as they stand.
    const unsigned mode0 = Add | View | Sync;
    const unsigned mode1 = Back | Title | Done;
    const unsigned mode4 = More | Title | Done;
    // Rows run in page-code order. Codes 18, 20 and 21 have no named constant and are listed by
    // number, so the table still covers every code.
    const Row rows[] = {
        {QuPageCreateDatabase, "PageInputPwd", mode4, "Create database"},
        {QuPageOpenDatabase, "PageInputPwd", mode4, "Open"},
        {QuPageRecordPassword, "PageInputPwd", mode1, "Password"},
        {QuPageNewFileName, "PageInputPwd", mode1, "Back"},
        {QuPageNewFilePassword, nullptr, 0, nullptr},
        {QuPageChooseNotebook, "PageInputPwd", mode1, ""},
        {QuPageRenewNotebook, "PageInputPwd", mode1, ""},
        {QuPageList, "PageHome", mode0, nullptr},
        {QuPageRecord, "PageDetail", Back | Title | Edit, "Record"},
        {QuPageNewRecord, "PageDetail", mode1, "Record"},
        {QuPageTags, "PageTag", mode1, "Tags"},
        {QuPageLockPassword, "PageModifyPwd", mode1, "Password"},
        {QuPageDatabasePassword, "PageModifyPwd", mode1, "Password"},
        {QuPageNotebooks, "PageNotebooksSel", Back | Title | Notebook, "Notebooks"},
        {QuPageOptions, "PageOption", mode1, "Setting"},
        {QuPageOptionsAfterDatabase, "PageOption", mode1, "Setting"},
        {QuPageOptionsFromOpen, "PageOption", mode1, "Setting"},
        {QuPageOptionsFromCreate, "PageOption", mode1, "Setting"},
        {18, nullptr, 0, nullptr}, // unused codes change nothing but the head tools
        {QuPageSync, "PageSync", mode1, "Synchronize"},
        {20, nullptr, 0, nullptr},
        {21, nullptr, 0, nullptr},
        {QuPageAbout, "PageAbout", mode1, "About"},
    };
    // Ties the table's length to kPageCount, so a new page code without a row fails here instead
    // of going untested.
    ASSERT_EQ(std::size(rows), static_cast<size_t>(kPageCount));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        // Start from a page with a different tab and title.
        f().ShowPage(row.code == QuPageAbout ? QuPageTags : QuPageAbout);
        // The foot bar is shown before each switch, so the check below proves that ShowPage hides
        // it.
        Child<QWidget>(f(), "ToolBarFoot")->show();
        QWidget* tabBefore = Child<QStackedWidget>(f(), "TabControl1")->currentWidget();
        const QString titleBefore = Child<QLabel>(f(), "LabelTitle")->text();
        f().ShowPage(row.code);
        EXPECT_EQ(f().CurrentPageCode(), row.code);
        EXPECT_TRUE(Child<QWidget>(f(), "ToolBarFoot")->isHidden());
        EXPECT_FALSE(Child<QWidget>(f(), "ToolBarHead")->isHidden());
        EXPECT_EQ(VisibleTools(f()), row.tools);
        // Where the row has no tab, the stacked widget must still hold the page that was current
        // before the switch.
        EXPECT_EQ(Child<QStackedWidget>(f(), "TabControl1")->currentWidget(), row.tab ? Child<QWidget>(f(), row.tab) : tabBefore);
        // Three cases: a null key expects the old title, an empty key expects the fixed literal,
        // and any other key expects its translation. QuPageChooseNotebook has "", so its title
        // must equal the literal.
        const QString title = !row.titleKey ? titleBefore
                              : *row.titleKey ? f().Tr(QLatin1String(row.titleKey))
                                              : QStringLiteral("远程数据库需要密码");
        EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), title);
        // A page that shows Done must show it disabled on arrival. A page that shows View must
        // show it enabled.
        if (row.tools & Done) {
            EXPECT_FALSE(Child<QToolButton>(f(), "toolDone")->isEnabled());
        }
        if (row.tools & View) {
            EXPECT_TRUE(Child<QToolButton>(f(), "toolView")->isEnabled());
        }
    }
}

// In the one-tag view the list page swaps the usual Add, View and Sync for Back, Title and Done.
// Setting the view back to QuViewTags restores them.
TEST_F(PagesTest, TheListOfOneTagShowsBackAndTitle)
{
    f().UiState().ViewIndex = QuViewTag;
    f().ShowPage(QuPageList);
    EXPECT_EQ(VisibleTools(f()), unsigned(Back | Title | Done));
    f().UiState().ViewIndex = QuViewTags;
    f().ShowPage(QuPageList);
    EXPECT_EQ(VisibleTools(f()), unsigned(Add | View | Sync));
}

// DrawerMaster names the button that opens the drawer. It is toolMore on the create-database page
// and toolView on the list, where toolMore no longer opens the drawer. The back action closes an
// open drawer.
TEST_F(PagesTest, DrawerMasterFollowsTheToolbarMode)
{
    f().ShowPage(QuPageCreateDatabase);
    EXPECT_EQ(f().DrawerMaster(), Child<QToolButton>(f(), "toolMore"));
    Child<QToolButton>(f(), "toolMore")->click();
    EXPECT_FALSE(Child<QuDrawer>(f(), "MultiViewMain")->isHidden());
    f().toolBackClick();
    EXPECT_TRUE(Child<QuDrawer>(f(), "MultiViewMain")->isHidden());
    f().ShowPage(QuPageList);
    EXPECT_EQ(f().DrawerMaster(), Child<QToolButton>(f(), "toolView"));
    Child<QToolButton>(f(), "toolMore")->click();
    EXPECT_TRUE(Child<QuDrawer>(f(), "MultiViewMain")->isHidden());
    Child<QToolButton>(f(), "toolView")->click();
    EXPECT_FALSE(Child<QuDrawer>(f(), "MultiViewMain")->isHidden());
}

// The record page decides whether to show toolEdit from DisableMarkdown each time it is shown, so
// the same page shows and hides the button across the two calls.
TEST_F(PagesTest, ToolbarModeThreeHidesEditWithoutMarkdown)
{
    f().UiState().DisableMarkdown = true;
    f().ShowPage(QuPageRecord);
    EXPECT_TRUE(Child<QToolButton>(f(), "toolEdit")->isHidden());
    f().UiState().DisableMarkdown = false;
    f().ShowPage(QuPageRecord);
    EXPECT_FALSE(Child<QToolButton>(f(), "toolEdit")->isHidden());
}

// Where the back action leads from each page code. Rows use the same code order as the page table
// above.
TEST_F(PagesTest, BackTargetsOfEveryPage)
{
    struct Row {
        int code;
        // For a -1 row the back action must leave the current code where it was.
        int back; // -1: back changes nothing
    } rows[] = {
        {QuPageCreateDatabase, -1}, {QuPageOpenDatabase, -1}, {QuPageRecordPassword, QuPageList},
        {QuPageNewFileName, QuPageOptionsAfterDatabase}, {QuPageNewFilePassword, QuPageNewFileName},
        {QuPageList, -1}, {QuPageRecord, QuPageList}, {QuPageNewRecord, QuPageList},
        {QuPageTags, QuPageList}, {QuPageLockPassword, QuPageList},
        {QuPageDatabasePassword, QuPageOptionsAfterDatabase}, {QuPageNotebooks, QuPageList},
        {QuPageOptions, QuPageList}, {QuPageOptionsAfterDatabase, QuPageOptions},
        {QuPageOptionsFromOpen, QuPageOpenDatabase}, {QuPageOptionsFromCreate, QuPageCreateDatabase},
        {18, -1}, {QuPageSync, QuPageList}, {20, -1}, {21, -1}, {QuPageAbout, QuPageList},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        // Every row starts from the About page, so the previous page is the same for each row
        // unless the row sets it itself.
        f().ShowPage(QuPageAbout);
        // Passes through QuPageNewFileName first, as the new-file flow does, so
        // QuPageNewFilePassword has that page to return to.
        if (row.code == QuPageNewFilePassword)
            f().ShowPage(QuPageNewFileName);
        f().ShowPage(row.code);
        f().toolBackClick();
        // For a -1 row the back action must leave the window on the page it was on.
        EXPECT_EQ(f().CurrentPageCode(), row.back < 0 ? row.code : row.back);
    }
}

// Each of the three paths checks that back from one remote-notebook page never returns to the
// other one. Only when QuPageChooseNotebook was opened straight from QuPageNotebooks does back go
// there; the other two paths land on the list.
TEST_F(PagesTest, BackFromTheRemoteNotebookPagesNeverPingPongs)
{
    f().ShowPage(QuPageNotebooks);
    f().ShowPage(QuPageChooseNotebook);
    f().toolBackClick();
    EXPECT_EQ(f().CurrentPageCode(), QuPageNotebooks);

    f().ShowPage(QuPageNotebooks);
    f().ShowPage(QuPageChooseNotebook);
    f().ShowPage(QuPageRenewNotebook);
    f().toolBackClick();
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);

    f().ShowPage(QuPageSync);
    f().ShowPage(QuPageRenewNotebook);
    f().ShowPage(QuPageChooseNotebook);
    f().toolBackClick();
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);
}

// In the one-tag view, back from a record goes to the list page. PrevPageCode keeps its earlier
// value, QuPageNotebooks. The title is the tag title, or the NoTags translation when it is empty,
// followed by the count in brackets; with TagTitle "work" and no records it reads "work(0)".
TEST_F(PagesTest, BackFromARecordInTheOneTagViewKeepsThePreviousCode)
{
    f().UiState().ViewIndex = QuViewTag;
    f().UiState().TagTitle.clear();
    f().ShowPage(QuPageNotebooks);
    f().ShowPage(QuPageRecord);
    f().toolBackClick();
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);
    EXPECT_EQ(f().PrevPageCode(), QuPageNotebooks);
    EXPECT_EQ(Child<QStackedWidget>(f(), "TabControl1")->currentWidget(), Child<QWidget>(f(), "PageHome"));
    EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), f().Tr(QStringLiteral("NoTags")) + QStringLiteral("(0)"));
    EXPECT_EQ(VisibleTools(f()), unsigned(Back | Title | Done));

    f().UiState().TagTitle = QStringLiteral("work");
    f().ShowPage(QuPageNewRecord);
    f().toolBackClick();
    EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), QStringLiteral("work(0)"));
}

// On the list the back button leaves multiple selection first. The page code stays QuPageList, and
// the foot bar and normal tools return.
TEST_F(PagesTest, BackOnTheListLeavesMultipleSelection)
{
    f().ShowPage(QuPageList);
    f().List().SetListEditMode(true);
    Child<QWidget>(f(), "ToolBarFoot")->show();
    f().toolBackClick();
    EXPECT_FALSE(f().List().IsListEditMode());
    EXPECT_TRUE(Child<QWidget>(f(), "ToolBarFoot")->isHidden());
    EXPECT_EQ(VisibleTools(f()), unsigned(Add | View | Sync));
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);
}

// The timer is started by hand after arriving, so the check shows that back itself stops it.
TEST_F(PagesTest, BackFromTheSyncPageStopsTheQrTimer)
{
    f().ShowPage(QuPageSync);
    EXPECT_TRUE(Child<QLabel>(f(), "LabelSync")->isHidden());
    Child<QTimer>(f(), "TimerQrcode")->start();
    f().toolBackClick();
    EXPECT_FALSE(Child<QTimer>(f(), "TimerQrcode")->isActive());
}

// The password item depends on whether a notebook is open. It is checked once before OpenDatabase
// and once after, and the group header then names the open file after the translated "Database".
TEST_F(PagesTest, OptionsShowThePasswordItemOnlyWithANotebookOpen)
{
    f().ShowPage(QuPageOptions);
    EXPECT_TRUE(Child<QuListBoxItem>(f(), "ListBoxItemPassword")->isHidden());
    const QString path = InProgramFolder(QStringLiteral("opt.qudbx"));
    ASSERT_TRUE(MakeNotebook(path, QString()));
    f().UiState().Path = path;
    ASSERT_TRUE(f().OpenDatabase(path, QString()));
    f().ShowPage(QuPageOptions);
    EXPECT_FALSE(Child<QuListBoxItem>(f(), "ListBoxItemPassword")->isHidden());
    EXPECT_EQ(Child<QLabel>(f(), "ListBoxGroupHeaderOption")->text(),
              f().Tr(QStringLiteral("Database")) + QStringLiteral(" : opt.qudbx"));
    EXPECT_TRUE(Child<QWidget>(f(), "LayoutSignOut")->isHidden());
    f().Options().ListBoxItemAboutClick();
    EXPECT_EQ(f().CurrentPageCode(), QuPageAbout);
}

// Codes outside the table are still stored as the current code. They hide every head tool and
// leave the About tab in place.
TEST_F(PagesTest, OutOfRangeCodesOnlyHideTheHeadTools)
{
    f().ShowPage(QuPageAbout);
    for (int code : {-1, 23, 100}) {
        f().ShowPage(code);
        EXPECT_EQ(f().CurrentPageCode(), code);
        EXPECT_EQ(VisibleTools(f()), 0u);
        EXPECT_EQ(Child<QStackedWidget>(f(), "TabControl1")->currentWidget(), Child<QWidget>(f(), "PageAbout"));
    }
}

// On the list the back button is hidden, so the hardware Back key asks for a second press, showing
// the ExitApp toast once, and then closes the window. The clock always returns 100, so both
// presses fall at the same moment.
TEST_F(PagesTest, HardwareBackShowsTheExitHintThenClosesOnTheSecondPress)
{
    f().ShowPage(QuPageList);
    ASSERT_TRUE(Child<QToolButton>(f(), "toolBack")->isHidden());
    f().show();
    f().SetBackClock([] { return 100u; });
    EXPECT_TRUE(f().FormKeyUp(Qt::Key_Back));
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("ExitApp"));
    EXPECT_TRUE(f().FormKeyUp(Qt::Key_Back));
    EXPECT_EQ(w.prompts->toastKeys.count(QStringLiteral("ExitApp")), 1);
    EXPECT_TRUE(f().isHidden());
    // With the back button shown it goes back.
    f().ShowPage(QuPageAbout);
    // With the back button shown, the key acts like it and returns from About to the list.
    EXPECT_TRUE(f().FormKeyUp(Qt::Key_Back));
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);
    // Other keys are not the window's.
    EXPECT_FALSE(f().FormKeyUp(Qt::Key_A));
    EXPECT_FALSE(f().FormKeyUp(Qt::Key_Left));
}

} // namespace
} // namespace quillo::test
