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

enum Tool : unsigned {
    Back = 1, Add = 2, More = 4, Edit = 8, Title = 16, Done = 32, View = 64, Sync = 128,
    Notebook = 256
};

unsigned VisibleTools(TMainForm& f)
{
    unsigned tools = 0;
    const std::pair<QWidget*, Tool> all[] = {
        {f.toolBack, Back}, {f.toolAdd, Add}, {f.toolMore, More}, {f.toolEdit, Edit},
        {f.LabelTitle, Title}, {f.toolDone, Done}, {f.toolView, View}, {f.toolSync, Sync},
        {f.toolNotebook, Notebook}};
    for (const auto& [widget, bit] : all)
        if (!widget->isHidden())
            tools |= bit;
    return tools;
}

class PagesTest : public TranslatedWindowTest {};

TEST_F(PagesTest, EveryPageCodeSetsItsTabToolbarAndTitle)
{
    struct Row {
        int code;
        QWidget* TMainForm::*tab; // null: the tab stays as it was
        unsigned tools;
        const char* titleKey;     // null: the title stays as it was
    };
    const unsigned mode0 = Add | View | Sync;
    const unsigned mode1 = Back | Title | Done;
    const unsigned mode4 = More | Title | Done;
    const Row rows[] = {
        {0, &TMainForm::PageInputPwd, mode4, "Create database"},
        {1, &TMainForm::PageInputPwd, mode4, "Open"},
        {2, &TMainForm::PageInputPwd, mode1, "Password"},
        {3, &TMainForm::PageInputPwd, mode1, "Back"},
        {4, nullptr, 0, nullptr},
        {5, &TMainForm::PageInputPwd, mode1, ""},
        {6, &TMainForm::PageInputPwd, mode1, ""},
        {7, &TMainForm::PageHome, mode0, nullptr},
        {8, &TMainForm::PageDetail, Back | Title | Edit, "Record"},
        {9, &TMainForm::PageDetail, mode1, "Record"},
        {10, &TMainForm::PageTag, mode1, "Tags"},
        {11, &TMainForm::PageModifyPwd, mode1, "Password"},
        {12, &TMainForm::PageModifyPwd, mode1, "Password"},
        {13, &TMainForm::PageNotebooksSel, Back | Title | Notebook, "Notebooks"},
        {14, &TMainForm::PageOption, mode1, "Setting"},
        {15, &TMainForm::PageOption, mode1, "Setting"},
        {16, &TMainForm::PageOption, mode1, "Setting"},
        {17, &TMainForm::PageOption, mode1, "Setting"},
        {18, &TMainForm::PageAbout, 0, nullptr},
        {19, &TMainForm::PageSync, mode1, "Synchronize"},
        {20, nullptr, 0, nullptr},
        {21, &TMainForm::PageWeb, mode1, "Back"},
        {22, &TMainForm::PageAbout, mode1, "About"},
    };
    ASSERT_EQ(std::size(rows), static_cast<size_t>(TMainForm::kPageCount));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        // Start from a page with a different tab and title.
        f().ShowPage(row.code == 22 ? 10 : 22);
        f().ToolBarFoot->show();
        QWidget* tabBefore = f().TabControl1->currentWidget();
        const QString titleBefore = f().LabelTitle->text();
        f().ShowPage(row.code);
        EXPECT_EQ(f().PageCode(), row.code);
        EXPECT_TRUE(f().ToolBarFoot->isHidden());
        EXPECT_FALSE(f().ToolBarHead->isHidden());
        EXPECT_EQ(VisibleTools(f()), row.tools);
        EXPECT_EQ(f().TabControl1->currentWidget(), row.tab ? f().*(row.tab) : tabBefore);
        const QString title = !row.titleKey ? titleBefore
                              : *row.titleKey ? f().Tr(QLatin1String(row.titleKey))
                                              : QStringLiteral("远程数据库需要密码");
        EXPECT_EQ(f().LabelTitle->text(), title);
        if (row.tools & Done) {
            EXPECT_FALSE(f().toolDone->isEnabled());
        }
        if (row.tools & View) {
            EXPECT_TRUE(f().toolView->isEnabled());
        }
    }
}

TEST_F(PagesTest, TheListOfOneTagShowsBackAndTitle)
{
    f().UiState().ViewIndex = 6;
    f().ShowPage(7);
    EXPECT_EQ(VisibleTools(f()), unsigned(Back | Title | Done));
    f().UiState().ViewIndex = 5;
    f().ShowPage(7);
    EXPECT_EQ(VisibleTools(f()), unsigned(Add | View | Sync));
}

TEST_F(PagesTest, DrawerMasterFollowsTheToolbarMode)
{
    f().ShowPage(0);
    EXPECT_EQ(f().DrawerMaster(), f().toolMore);
    f().toolMore->click();
    EXPECT_FALSE(f().MultiViewMain->isHidden());
    f().toolBackClick();
    EXPECT_TRUE(f().MultiViewMain->isHidden());
    f().ShowPage(7);
    EXPECT_EQ(f().DrawerMaster(), f().toolView);
    f().toolMore->click();
    EXPECT_TRUE(f().MultiViewMain->isHidden());
    f().toolView->click();
    EXPECT_FALSE(f().MultiViewMain->isHidden());
}

TEST_F(PagesTest, ToolbarModeThreeHidesEditWithoutMarkdown)
{
    f().UiState().DisableMarkdown = true;
    f().ShowPage(8);
    EXPECT_TRUE(f().toolEdit->isHidden());
    f().UiState().DisableMarkdown = false;
    f().ShowPage(8);
    EXPECT_FALSE(f().toolEdit->isHidden());
}

TEST_F(PagesTest, BackTargetsOfEveryPage)
{
    struct Row {
        int code;
        int back; // -1: back changes nothing
    } rows[] = {
        {0, -1}, {1, -1}, {2, 7}, {3, 15}, {4, 3}, {7, -1}, {8, 7}, {9, 7}, {10, 7}, {11, 7},
        {12, 15}, {13, 7}, {14, 7}, {15, 14}, {16, 1}, {17, 0}, {18, -1}, {19, 7}, {20, 7},
        {21, 7}, {22, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        f().ShowPage(22);
        if (row.code == 4)
            f().ShowPage(3);
        f().ShowPage(row.code);
        f().toolBackClick();
        EXPECT_EQ(f().PageCode(), row.back < 0 ? row.code : row.back);
    }
}

TEST_F(PagesTest, BackFromTheRemoteNotebookPagesNeverPingPongs)
{
    f().ShowPage(13);
    f().ShowPage(5);
    f().toolBackClick();
    EXPECT_EQ(f().PageCode(), 13);

    f().ShowPage(13);
    f().ShowPage(5);
    f().ShowPage(6);
    f().toolBackClick();
    EXPECT_EQ(f().PageCode(), 7);

    f().ShowPage(19);
    f().ShowPage(6);
    f().ShowPage(5);
    f().toolBackClick();
    EXPECT_EQ(f().PageCode(), 7);
}

TEST_F(PagesTest, BackFromARecordInTheOneTagViewKeepsThePreviousCode)
{
    f().UiState().ViewIndex = 6;
    f().UiState().TagTitle.clear();
    f().ShowPage(13);
    f().ShowPage(8);
    f().toolBackClick();
    EXPECT_EQ(f().PageCode(), 7);
    EXPECT_EQ(f().PrevPageCode(), 13);
    EXPECT_EQ(f().TabControl1->currentWidget(), f().PageHome);
    EXPECT_EQ(f().LabelTitle->text(), f().Tr(QStringLiteral("NoTags")) + QStringLiteral("(0)"));
    EXPECT_EQ(VisibleTools(f()), unsigned(Back | Title | Done));

    f().UiState().TagTitle = QStringLiteral("work");
    f().ShowPage(9);
    f().toolBackClick();
    EXPECT_EQ(f().LabelTitle->text(), QStringLiteral("work(0)"));
}

TEST_F(PagesTest, BackOnTheListLeavesMultipleSelection)
{
    f().ShowPage(7);
    f().SetListEditMode(true);
    f().ToolBarFoot->show();
    f().toolBackClick();
    EXPECT_FALSE(f().IsListEditMode());
    EXPECT_TRUE(f().ToolBarFoot->isHidden());
    EXPECT_EQ(VisibleTools(f()), unsigned(Add | View | Sync));
    EXPECT_EQ(f().PageCode(), 7);
}

TEST_F(PagesTest, PagesOfTheSyncAndWebRows)
{
    f().ShowPage(19);
    EXPECT_TRUE(f().LabelSync->isHidden());
    f().TimerQrcode->start();
    f().toolBackClick();
    EXPECT_FALSE(f().TimerQrcode->isActive());

    f().ShowPage(21);
    EXPECT_FALSE(f().WebBrowserQu->isHidden());
    f().toolBackClick();
    EXPECT_TRUE(f().WebBrowserQu->isHidden());
}

TEST_F(PagesTest, OptionsShowThePasswordItemOnlyWithANotebookOpen)
{
    f().ShowPage(14);
    EXPECT_TRUE(f().ListBoxItemPassword->isHidden());
    const QString path = InProgramFolder(QStringLiteral("opt.qudbx"));
    ASSERT_TRUE(MakeNotebook(path, QString()));
    f().UiState().Path = path;
    ASSERT_TRUE(f().OpenDatabase(path, QString()));
    f().ShowPage(14);
    EXPECT_FALSE(f().ListBoxItemPassword->isHidden());
    EXPECT_EQ(f().ListBoxGroupHeaderOption->text(),
              f().Tr(QStringLiteral("Database")) + QStringLiteral(" : opt.qudbx"));
    EXPECT_TRUE(f().LayoutSignOut->isHidden());
    f().ListBoxItemAboutClick();
    EXPECT_EQ(f().PageCode(), 22);
}

TEST_F(PagesTest, OutOfRangeCodesOnlyHideTheHeadTools)
{
    f().ShowPage(22);
    for (int code : {-1, 23, 100}) {
        f().ShowPage(code);
        EXPECT_EQ(f().PageCode(), code);
        EXPECT_EQ(VisibleTools(f()), 0u);
        EXPECT_EQ(f().TabControl1->currentWidget(), f().PageAbout);
    }
}

TEST_F(PagesTest, HardwareBackShowsTheExitHintThenClosesOnTheSecondPress)
{
    f().ShowPage(7);
    ASSERT_TRUE(f().toolBack->isHidden());
    f().show();
    f().m_backClock = [] { return 100u; };
    EXPECT_TRUE(f().FormKeyUp(Qt::Key_Back));
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("ExitApp"));
    EXPECT_TRUE(f().FormKeyUp(Qt::Key_Back));
    EXPECT_EQ(w.prompts->toastKeys.count(QStringLiteral("ExitApp")), 1);
    EXPECT_TRUE(f().isHidden());
    // With the back button shown it goes back.
    f().ShowPage(22);
    EXPECT_TRUE(f().FormKeyUp(Qt::Key_Back));
    EXPECT_EQ(f().PageCode(), 7);
    // Other keys are not the window's.
    EXPECT_FALSE(f().FormKeyUp(Qt::Key_A));
    EXPECT_FALSE(f().FormKeyUp(Qt::Key_Left));
}

} // namespace
} // namespace quillo::test
