// The record list: the views with their rows, pictures, details, titles and
// counts; clicks on the parts of a row; the link pointer; the record menu;
// deletion by menu and by swipe; multiple selection; the search box; the
// row update after a save; and the syncing guard on each of them.
#include "ListTestSupport.h"

#include "ui/sync/SyncOverlay.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>

namespace quillo::test {
namespace {

// Notes, links, favourites, a locked record, tags and one visited record.
class SeededListTest : public ListWindowTest {
public:
    // Ids of the five seeded records; SetUp checks that each id has 22 characters, the length the
    // later tests take as a record id.
    QString note, tagged, link, vault, locked;

protected:
    // Seeds five records through Add(text, address, favourite, locked, tags). The pictures the
    // table test expects show the third argument as favourite and the fourth as locked: the bank
    // record is a favourite, locked link, and the secret is a locked note without the favourite
    // mark.
    void SetUp() override
    {
        ListWindowTest::SetUp();
        note = Add(QStringLiteral("# Plain note"));
        tagged = Add(QStringLiteral("# Tagged note"), QString(), true, false,
                     {QStringLiteral("alpha")});
        link = Add(QStringLiteral("# Mail"), QStringLiteral("https://mail.example.com"));
        vault = Add(QStringLiteral("# Bank"), QStringLiteral("https://bank.example.com"), true, true,
                    {QStringLiteral("alpha"), QStringLiteral("beta")});
        locked = Add(QStringLiteral("# Secret"), QString(), false, true);
        // Every later test compares against these ids, so a failed Add stops the fixture here
        // rather than letting it fail later in an unrelated check.
        for (const QString& uuid : {note, tagged, link, vault, locked})
            ASSERT_EQ(uuid.size(), 22);
        // The one record opened so far.
        QuRecord read;
        read.uuid = link;
        // Reading the mail record through the store is what puts it first in the visited view,
        // which is the only view whose first row the table test checks.
        ASSERT_EQ(f().Data().ReadRecord(read), QuResultDone);
        // Each test starts from the all view with its layout settled, so row rectangles taken from
        // RowLayout and visualRect are valid before the first click.
        f().List().ListRecords(QuViewAll, QString());
        Settle();
    }
    // The title label lives on the form, so it can be read from a test whichever page is showing.
    QString Title() const { return Child<QLabel>(*w.form, "LabelTitle")->text(); }
    // The chooser's item text for a view index is the name that titles are built from, such as the
    // name followed by "(5)".
    QString ViewName(int view) { return Child<QComboBox>(f(), "ComboBoxView")->itemText(view); }
};

TEST_F(SeededListTest, EachViewListsItsRowsWithPicturesDetailsTitleAndCount)
{
    // One row of the table: a view, its tag, the records it should list, whether the first of them
    // must come first, and the expected title pattern.
    struct Row {
        int view;
        const char* tag;
        std::vector<QString SeededListTest::*> rows; // as a set; the first one first when ordered
        bool firstIsFixed;
        const char* title; // "%v" for the view's name
    };
    // The untagged tag view, with an empty tag, lists mail, plain note and secret, the three
    // records added without tags; "%n" stands for the translated NoTags name in its title.
    const Row rows[] = {
        {QuViewAll, "", {&SeededListTest::note, &SeededListTest::tagged, &SeededListTest::link,
                         &SeededListTest::vault, &SeededListTest::locked}, false, "%v(5)"},
        {QuViewVisited, "", {&SeededListTest::link, &SeededListTest::note, &SeededListTest::tagged,
                             &SeededListTest::vault, &SeededListTest::locked}, true, "%v(5)"},
        {QuViewNotes, "", {&SeededListTest::note, &SeededListTest::tagged, &SeededListTest::locked},
         false, "%v(3)"},
        {QuViewLinks, "", {&SeededListTest::link, &SeededListTest::vault}, false, "%v(2)"},
        {QuViewFavorites, "", {&SeededListTest::tagged, &SeededListTest::vault}, false, "%v(2)"},
        {QuViewTag, "alpha", {&SeededListTest::tagged, &SeededListTest::vault}, false, "alpha(2)"},
        {QuViewTag, "beta", {&SeededListTest::vault}, false, "beta(1)"},
        {QuViewTag, "", {&SeededListTest::note, &SeededListTest::link, &SeededListTest::locked},
         false, "%n(3)"},
    };
    // The picture name is built from the kind, then the favourite mark, then the lock: the bank
    // record is a favourite, locked link, so it gets ImageLinkFavoriteLock.
    const std::map<QString, QString> images = {
        {note, "ImageNote"}, {tagged, "ImageNoteFavorite"}, {link, "ImageLink"},
        {vault, "ImageLinkFavoriteLock"}, {locked, "ImageNoteLock"}};
    // The store's full listing is the reference for each row's detail, title and tags, whatever
    // view the row is shown in.
    const StoreListing all = Listing(QuViewAll);
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("view %1 %2").arg(row.view).arg(QLatin1String(row.tag)).toStdString());
        // Each table row relists the same window, so a row's expectations must not depend on the
        // order of the table.
        f().List().ListRecords(row.view, QLatin1String(row.tag));
        QStringList expected;
        for (QString SeededListTest::*member : row.rows)
            expected << this->*member;
        QStringList shown = Shown();
        // Only the visited view has a defined first row; the others are compared as sorted sets
        // after this check.
        if (row.firstIsFixed) {
            EXPECT_EQ(shown.value(0), expected.first());
        }
        std::sort(shown.begin(), shown.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected);
        // The record count in the window state must equal the number of listed rows, and it is
        // also the number in brackets in the title.
        EXPECT_EQ(f().UiState().RecordCount, expected.size());
        QString title = QLatin1String(row.title);
        title.replace(QStringLiteral("%v"), ViewName(row.view));
        // The untagged view is titled with the translated NoTags text rather than an empty tag.
        title.replace(QStringLiteral("%n"), f().Tr(QStringLiteral("NoTags")));
        EXPECT_EQ(Title(), title);
        // Only the lower view indexes are checked against the drawer's label and the chooser's
        // current index, which the test expects to equal the view index; the tag rows skip these
        // two checks.
        if (row.view < 6) {
            EXPECT_EQ(Child<QLabel>(f(), "LabelView")->text(), title);
            EXPECT_EQ(Child<QComboBox>(f(), "ComboBoxView")->currentIndex(), row.view);
        }
        // Every shown row must carry the picture from the map and the stored time as its detail,
        // so a row missing from the map would throw in at().
        for (int i = 0; i < model().rowCount(); ++i) {
            const QModelIndex index = model().index(i);
            const QString uuid = model().Row(i).uuid;
            EXPECT_EQ(index.data(QuRecordListModel::RoleImage).toString(), images.at(uuid));
            EXPECT_EQ(model().Row(i).detail, all.records.at(uuid).time);
            EXPECT_EQ(model().Row(i).title, all.records.at(uuid).title);
            EXPECT_EQ(model().Row(i).tags, all.records.at(uuid).tags);
        }
    }
}

TEST_F(SeededListTest, TheTagViewHeadsItsTagsWithTheNoTagsRowAndCountsTheTagsOnly)
{
    f().List().ListRecords(QuViewTags, QString());
    // Three rows: the NoTags head and one row for each of the tags alpha and beta.
    ASSERT_EQ(model().rowCount(), 3);
    // The NoTags row always heads the list and uses the note picture, while tag rows use ImageTag.
    EXPECT_EQ(model().Row(0).kind, QuRowKind::NoTags);
    EXPECT_EQ(model().Row(0).title, f().Tr(QStringLiteral("NoTags")));
    EXPECT_EQ(model().index(0).data(QuRecordListModel::RoleImage).toString(), QStringLiteral("ImageNote"));
    // The order of the two tag rows is not fixed, so they are sorted before the comparison.
    QStringList tags{model().Row(1).title, model().Row(2).title};
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
    EXPECT_EQ(model().index(1).data(QuRecordListModel::RoleImage).toString(), QStringLiteral("ImageTag"));
    // The count here is the number of tags (2), not the number of records; the NoTags head is not
    // counted.
    EXPECT_EQ(f().UiState().RecordCount, 2);
    EXPECT_EQ(Title(), ViewName(5) + QStringLiteral("(2)"));

    // Tag rows are no records: no accessory, no check box, no swipe, no menu.
    for (int row = 0; row < model().rowCount(); ++row) {
        EXPECT_TRUE(list()->RowLayout(row).accessory.isNull());
        EXPECT_TRUE(list()->RowLayout(row).tagButtons.empty());
        // A swipe request on a tag row must be ignored, leaving no row swiped.
        list()->SetSwipedRow(row);
        EXPECT_EQ(list()->SwipedRow(), -1);
    }
    // Even in multiple selection a tag row gets no check box, and clicking it checks nothing.
    f().List().ListBoxItemMultiSelClick();
    EXPECT_TRUE(list()->RowLayout(1).check.isNull());
    ClickAt(list(), list()->RowLayout(1).text.center());
    EXPECT_TRUE(model().CheckedUuids().isEmpty());
    // Back leaves multiple selection in the tag view as well.
    f().toolBackClick();
    EXPECT_FALSE(f().List().IsListEditMode());
}

TEST_F(ListWindowTest, TheTagViewOfANotebookWithoutTagsShowsTheNoTagsRowAndNoCount)
{
    // A single untagged record makes the tag view show only its NoTags head.
    Add(QStringLiteral("# untagged"));
    f().List().ListRecords(QuViewTags, QString());
    EXPECT_EQ(model().rowCount(), 1);
    // With no tags the count is 0 and the title is the bare view name, without a "(0)".
    EXPECT_EQ(f().UiState().RecordCount, 0);
    EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), Child<QComboBox>(f(), "ComboBoxView")->itemText(5));
}

TEST_F(ListWindowTest, AViewFromTheSettingsOutsideTheViewsListsEverything)
{
    // The record is added while the first window is open, so it is in the store the restarted
    // window opens.
    const QString uuid = Add(QStringLiteral("# kept"));
    // The window is destroyed before the settings are written, so the restarted window reads the
    // settings written afterwards.
    w.form.reset();
    // View 9 is not among the chooser's views, and the window must fall back to the all view
    // instead of listing nothing.
    WriteLaterRunSettings(path, 9);
    w = StartWindow();
    ASSERT_TRUE(f().Data().IsOpen());
    EXPECT_EQ(f().UiState().ViewIndex, QuViewAll);
    EXPECT_EQ(Shown(), QStringList{uuid});
    EXPECT_EQ(Child<QLabel>(f(), "LabelView")->text(), Child<QComboBox>(f(), "ComboBoxView")->itemText(0) + QStringLiteral("(1)"));
}

TEST_F(SeededListTest, AClickActsByThePartOfTheRowItHits)
{
    // Tag buttons come first: the second button of the bank row is "beta".
    const QuRowLayout bank = Layout(vault);
    ASSERT_EQ(bank.tagButtons.size(), 2u);
    EXPECT_EQ(bank.tagButtons[0].name, QStringLiteral("ItemButtonTag0"));
    EXPECT_EQ(bank.tagButtons[0].tag, QStringLiteral("alpha"));
    EXPECT_EQ(bank.tagButtons[1].name, QStringLiteral("ItemButtonTag1"));
    EXPECT_EQ(bank.tagButtons[1].tag, QStringLiteral("beta"));
    // Tag buttons are laid out from the right edge leftwards: the second button ends to the left
    // of where the first one begins.
    EXPECT_LT(bank.tagButtons[1].rect.right(), bank.tagButtons[0].rect.left());
    // Clicking a tag button filters the list by that tag, shows the back button and hides the add
    // button, all without leaving the list page.
    ClickAt(list(), bank.tagButtons[1].rect.center());
    EXPECT_EQ(f().UiState().ViewIndex, QuViewTag);
    EXPECT_EQ(f().UiState().TagTitle, QStringLiteral("beta"));
    EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), QStringLiteral("beta(1)"));
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);
    EXPECT_FALSE(Child<QToolButton>(f(), "toolBack")->isHidden());
    EXPECT_TRUE(Child<QToolButton>(f(), "toolAdd")->isHidden());
    // Back from the one-tag view returns to the all view the test started in.
    f().toolBackClick();
    EXPECT_EQ(f().UiState().ViewIndex, QuViewAll);
    Settle();

    // The picture of a link opens its address, not the record.
    ClickAt(list(), Layout(link).image.center());
    EXPECT_EQ(opener.opened, QStringList{QStringLiteral("https://mail.example.com")});
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);
    EXPECT_EQ(f().CurrentUuid(), link);

    // The picture of a note is a plain click: the record opens.
    ClickAt(list(), Layout(note).image.center());
    EXPECT_EQ(f().CurrentPageCode(), QuPageRecord);
    EXPECT_EQ(f().Note().RecordEdit().uuid, note);
    // The note click opened no address, so the opener still holds only the mail address.
    EXPECT_EQ(opener.opened.size(), 1);
    f().ShowPage(QuPageList);
    Settle();

    // The accessory opens the record menu with the mark and the versions.
    const QRect accessory = Layout(vault).accessory;
    // The accessory click shows the record menu through the prompts double, which records the
    // menu's name and position.
    ClickAt(list(), accessory.center());
    EXPECT_EQ(w.prompts->popupMenus, QStringList{QStringLiteral("PopupMenuRecord")});
    // Under the accessory, inside the window.
    EXPECT_EQ(w.prompts->lastPopupPos.y(), list()->viewport()->mapToGlobal(accessory.bottomLeft()).y() + 1);
    // The menu's right edge, taken from its size hint, must not pass the form's right edge.
    EXPECT_LE(w.prompts->lastPopupPos.x() + Child<QMenu>(f(), "PopupMenuRecord")->sizeHint().width(),
              f().mapToGlobal(QPoint(f().width(), 0)).x());
    EXPECT_TRUE(Child<QAction>(f(), "MenuItemFavorite")->isChecked());
    // The versions submenu must match the store's list in count and order: each item reads "Saved"
    // and the version's text, and carries the version's number as its data.
    StoreListing versions;
    f().Data().LoadVersions(vault, &versions);
    const QList<QAction*> items = Child<QMenu>(f(), "MenuItemVersion")->actions();
    ASSERT_EQ(items.size(), static_cast<int>(versions.versions.size()));
    for (int i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->text(), f().Tr(QStringLiteral("Saved")) + QLatin1Char(' ') + versions.versions[i].first);
        EXPECT_EQ(items[i]->data().toInt(), versions.versions[i].second);
    }
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);
    // The menu follows the row it is opened for: the second menu is for the mail link, which has
    // no favourite mark.
    ClickAt(list(), Layout(link).accessory.center());
    EXPECT_EQ(w.prompts->popupMenus.size(), 2);
    EXPECT_FALSE(Child<QAction>(f(), "MenuItemFavorite")->isChecked());

    // A plain click on the text opens the record.
    ClickAt(list(), Layout(tagged).text.center());
    EXPECT_EQ(f().CurrentPageCode(), QuPageRecord);
    EXPECT_EQ(f().Note().RecordEdit().uuid, tagged);
}

TEST_F(SeededListTest, InTheTagViewAClickFiltersByTheTagOrTheUntaggedRecords)
{
    // In the tag view row 0 is the NoTags head, so a click on it lists the untagged records.
    f().List().ListRecords(QuViewTags, QString());
    Settle();
    ClickAt(list(), list()->RowLayout(0).text.center());
    EXPECT_EQ(f().UiState().ViewIndex, QuViewTag);
    // The untagged filter is an empty tag title; its title is NoTags with the three untagged
    // records counted.
    EXPECT_TRUE(f().UiState().TagTitle.isEmpty());
    EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), f().Tr(QStringLiteral("NoTags")) + QStringLiteral("(3)"));
    // Filtering by a tag row sets no current record.
    EXPECT_TRUE(f().CurrentUuid().isEmpty());
    // Back from a one-tag view opened from the tag view returns to the tag view, not to the all
    // view.
    f().toolBackClick();
    EXPECT_EQ(f().UiState().ViewIndex, QuViewTags);
    Settle();
    // Rows 1 and 2 hold alpha and beta in either order, so the alpha row is found by its title.
    const int alpha = model().Row(1).title == QStringLiteral("alpha") ? 1 : 2;
    // Where a record row has its accessory, a tag row is plain.
    ClickAt(list(), QPoint(list()->viewport()->width() - 20, list()->RowLayout(alpha).text.center().y()));
    EXPECT_TRUE(w.prompts->popupMenus.isEmpty());
    EXPECT_EQ(f().UiState().TagTitle, QStringLiteral("alpha"));
    // The alpha filter lists the tagged note and the bank record, so the count is 2.
    EXPECT_EQ(f().UiState().RecordCount, 2);
    // A record action never takes a tag row's id for a record's.
    EXPECT_TRUE(f().CurrentUuid().isEmpty());
}

TEST_F(SeededListTest, ThePointerIsAHandOnlyInTheLinkBandOfALinkRow)
{
    // All points below are relative to the top of the mail row, the only link row without a
    // favourite mark.
    const int top = list()->visualRect(model().index(RowOf(link))).top();
    const int noteTop = list()->visualRect(model().index(RowOf(note))).top();
    // Each case gives a point and whether the pointer must be a hand there.
    struct Row {
        int x, y;
        bool hand;
    } rows[] = {
        {20, top + 20, true},  {44, top + 13, true},  {44, top + 42, true},
        {45, top + 20, false}, {20, top + 12, false}, {20, top + 43, false},
        {1, top + 30, true},   {200, top + 20, false}, {20, noteTop + 20, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(row.x).arg(row.y - top).toStdString());
        // The pointer shape is read from the viewport after a hover, because the viewport is the
        // widget that gets the mouse.
        HoverAt(list(), QPoint(row.x, row.y));
        EXPECT_EQ(list()->viewport()->cursor().shape(), row.hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    // In multiple selection nothing is a link.
    f().List().ListBoxItemMultiSelClick();
    HoverAt(list(), QPoint(20, list()->visualRect(model().index(RowOf(link))).top() + 20));
    EXPECT_EQ(list()->viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(SeededListTest, TheMenuMarksFavouritesDeletesOnOkAndAsksBeforeAVersionComesBack)
{
    // The menu reads the current record when it pops up, so the current record is set first.
    f().SetCurrentUuid(vault);
    f().List().PopupMenuRecordPopup();
    ASSERT_TRUE(Child<QAction>(f(), "MenuItemFavorite")->isChecked());
    Child<QAction>(f(), "MenuItemFavorite")->trigger();
    // Unmarking changes the action, the store's favourites view and the row at once; the row flags
    // drop from 7 to 5, and the only difference is the favourite mark.
    EXPECT_FALSE(Child<QAction>(f(), "MenuItemFavorite")->isChecked());
    EXPECT_FALSE(Listing(QuViewFavorites).records.count(vault));
    EXPECT_EQ(model().Row(RowOf(vault)).flags, 5);
    // The picture loses "Favorite" and becomes ImageLinkLock.
    EXPECT_EQ(model().index(RowOf(vault)).data(QuRecordListModel::RoleImage).toString(),
              QStringLiteral("ImageLinkLock"));
    Child<QAction>(f(), "MenuItemFavorite")->trigger();
    EXPECT_TRUE(Child<QAction>(f(), "MenuItemFavorite")->isChecked());
    EXPECT_TRUE(Listing(QuViewFavorites).records.count(vault));
    EXPECT_EQ(model().Row(RowOf(vault)).flags, 7);

    // Delete: Cancel keeps the record, OK removes it from store and list.
    f().SetCurrentUuid(note);
    // Each prompt answer is taken from the front of confirmAnswers; false answers Cancel.
    w.prompts->confirmAnswers = {false};
    Child<QAction>(f(), "MenuItemDelete")->trigger();
    // The question asked is the translated msgDeleteRecord text.
    EXPECT_EQ(w.prompts->confirmTexts.value(0), f().Tr(QStringLiteral("msgDeleteRecord")));
    EXPECT_TRUE(Listing(QuViewAll).records.count(note));
    EXPECT_GE(RowOf(note), 0);
    w.prompts->confirmAnswers = {true};
    Child<QAction>(f(), "MenuItemDelete")->trigger();
    // After OK the record is gone from the store and its row from the list.
    EXPECT_FALSE(Listing(QuViewAll).records.count(note));
    EXPECT_EQ(RowOf(note), -1);
    // The count and the title follow the delete: five records become four.
    EXPECT_EQ(f().UiState().RecordCount, 4);
    EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), ViewName(0) + QStringLiteral("(4)"));
    // A deleted record does not stay current.
    EXPECT_TRUE(f().CurrentUuid().isEmpty());

    // A version asks with the title, the question and the version's text.
    f().SetCurrentUuid(vault);
    // The submenu is emptied and refilled by LoadVersions with the list as its receiver, so the
    // items come from the list's own handling of the versions.
    Child<QMenu>(f(), "MenuItemVersion")->clear();
    f().Data().LoadVersions(vault, &f().List());
    ASSERT_FALSE(Child<QMenu>(f(), "MenuItemVersion")->actions().isEmpty());
    QAction* version = Child<QMenu>(f(), "MenuItemVersion")->actions().first();
    w.prompts->confirmAnswers = {false};
    // Cancel is answered, so the version is only made pending and not restored.
    version->trigger();
    // The question is the record's title, the translated question and the version's item text,
    // separated by blank lines.
    EXPECT_EQ(w.prompts->confirmTexts.last(),
              QStringLiteral("Bank\n\n%1\n\n%2").arg(f().Tr(QStringLiteral("msgBackRecordVersion")), version->text()));
    // The chosen version's number is kept with the restore confirm code until the answer comes.
    EXPECT_EQ(f().List().VersionId(), version->data().toInt());
    EXPECT_EQ(f().ConfirmCodeValue(), TMainForm::ConfirmRestoreVersion);

    // The lock item asks the old password of a locked record only.
    f().SetCurrentUuid(vault);
    // The bank record is locked, so the lock page shows the old password field and the record's
    // title.
    Child<QAction>(f(), "MenuItemLock")->trigger();
    EXPECT_EQ(f().CurrentPageCode(), QuPageLockPassword);
    EXPECT_EQ(Child<QLabel>(f(), "labelTitlePageModifyPwd")->text(), QStringLiteral("Bank"));
    EXPECT_FALSE(Child<QLineEdit>(f(), "EditPwdOld")->isHidden());
    // The mail record is not locked, so the old password field stays hidden.
    f().toolBackClick();
    f().SetCurrentUuid(link);
    Child<QAction>(f(), "MenuItemLock")->trigger();
    EXPECT_TRUE(Child<QLineEdit>(f(), "EditPwdOld")->isHidden());
    EXPECT_EQ(Child<QLabel>(f(), "labelTitlePageModifyPwd")->text(), QStringLiteral("Mail"));
}

TEST_F(SeededListTest, ActionsOnAnIdThatIsNoRecordIdNeverReachTheStore)
{
    // "short" has 5 characters, not the 22 of a record id, so none of the three actions may ask,
    // toast or change the store.
    f().SetCurrentUuid(QStringLiteral("short"));
    Child<QAction>(f(), "MenuItemDelete")->trigger();    // no question asked (one would throw)
    Child<QAction>(f(), "MenuItemFavorite")->trigger();
    f().List().DeleteRecord(QStringLiteral("short"));
    EXPECT_TRUE(w.prompts->confirmTexts.isEmpty());
    EXPECT_TRUE(w.prompts->toastKeys.isEmpty());
    // All five seeded records are still stored.
    EXPECT_EQ(Listing(QuViewAll).records.size(), 5u);
}

TEST_F(SeededListTest, ASwipeRevealsTheDeleteButtonThatDeletesWithoutAQuestion)
{
    const int row = RowOf(locked);
    const QRect rect = list()->visualRect(model().index(row));
    // The drag goes 100 pixels to the left and drifts 3 pixels down, which still counts as a swipe
    // on the secret's row.
    DragAcross(list(), QPoint(rect.right() - 40, rect.center().y()), QPoint(rect.right() - 140, rect.center().y() + 3));
    ASSERT_EQ(list()->SwipedRow(), row);
    EXPECT_EQ(f().CurrentPageCode(), QuPageList); // no click came of it
    // A tap elsewhere only hides the button.
    ClickAt(list(), list()->visualRect(model().index(RowOf(note))).center());
    EXPECT_EQ(list()->SwipedRow(), -1);
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);

    // The row is swiped again so that its delete button is laid out.
    DragAcross(list(), QPoint(rect.right() - 40, rect.center().y()), QPoint(rect.right() - 140, rect.center().y()));
    const QuRowLayout layout = list()->RowLayout(row);
    ASSERT_FALSE(layout.deleteButton.isNull());
    ClickAt(list(), layout.deleteButton.center());
    // The swipe button deletes without a question; the row, the stored record, the count and the
    // title all drop to four.
    EXPECT_TRUE(w.prompts->confirmTexts.isEmpty());
    EXPECT_FALSE(Listing(QuViewAll).records.count(locked));
    EXPECT_EQ(RowOf(locked), -1);
    EXPECT_EQ(f().UiState().RecordCount, 4);
    EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), ViewName(0) + QStringLiteral("(4)"));

    // A mostly upright drag is no swipe.
    const QRect other = list()->visualRect(model().index(0));
    // The drag goes 30 pixels left and 40 pixels down; with more vertical than horizontal movement
    // no row is swiped.
    DragAcross(list(), other.center(), other.center() + QPoint(-30, 40));
    EXPECT_EQ(list()->SwipedRow(), -1);
}

TEST_F(SeededListTest, MultipleSelectionChecksFavouritesAndDeletesExactlyTheCheckedRows)
{
    f().List().ListBoxItemMultiSelClick();
    ASSERT_TRUE(f().List().IsListEditMode());
    // isVisibleTo checks the footer relative to the form, whether or not the form is shown on
    // screen.
    EXPECT_TRUE(Child<QWidget>(f(), "ToolBarFoot")->isVisibleTo(&f()));
    EXPECT_FALSE(Child<QToolButton>(f(), "toolBack")->isHidden());
    EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), Child<QLabel>(f(), "LabelView")->text());
    EXPECT_FALSE(Child<QCheckBox>(f(), "CheckBoxAllSelect")->isChecked());
    EXPECT_FALSE(list()->RowLayout(0).check.isNull());
    // In multiple selection each record row shows a check box in place of its accessory.
    EXPECT_TRUE(list()->RowLayout(0).accessory.isNull());

    // Select all, then favour and unfavour them in the store.
    Child<QToolButton>(f(), "ButtonAllSelect")->click();
    EXPECT_TRUE(Child<QCheckBox>(f(), "CheckBoxAllSelect")->isChecked());
    EXPECT_EQ(model().CheckedCount(), 5);
    // The checked actions write to the store and update the flags of every checked row.
    Child<QToolButton>(f(), "ButtonAllUnFavorite")->click();
    EXPECT_TRUE(Listing(QuViewFavorites).records.empty());
    for (int row = 0; row < model().rowCount(); ++row)
        EXPECT_FALSE(model().Row(row).flags & kFlagFavorite);
    Child<QToolButton>(f(), "ButtonAllFavorite")->click();
    EXPECT_EQ(Listing(QuViewFavorites).records.size(), 5u);
    // A second click on select all clears every check.
    Child<QToolButton>(f(), "ButtonAllSelect")->click();
    EXPECT_EQ(model().CheckedCount(), 0);

    // Two rows in the middle, checked by clicks on them.
    const QStringList before = Shown();
    // Both a click on a row's text and a click on its check box toggle the check; CheckedUuids
    // returns the ids in row order.
    ClickAt(list(), list()->RowLayout(1).text.center());
    ClickAt(list(), list()->RowLayout(3).check.center());
    EXPECT_EQ(model().CheckedUuids(), (QStringList{before[1], before[3]}));
    EXPECT_EQ(f().CurrentPageCode(), QuPageList); // checking opens nothing
    w.prompts->confirmAnswers = {false};
    // Cancel first: the question holds the number of checked rows, 2, between its two translated
    // parts, and nothing is deleted.
    Child<QToolButton>(f(), "ButtonAllDelete")->click();
    EXPECT_EQ(w.prompts->confirmTexts.value(0),
              QStringLiteral("%1 2 %2").arg(f().Tr(QStringLiteral("msgDeleteRecords")),
                                            f().Tr(QStringLiteral("msgDeleteRecords2"))));
    EXPECT_EQ(Listing(QuViewAll).records.size(), 5u);
    w.prompts->confirmAnswers = {true};
    // The checked delete runs as a task, so the list and store are checked after WaitIdle.
    Child<QToolButton>(f(), "ButtonAllDelete")->click();
    f().Tasks().WaitIdle();
    // Rows 0, 2 and 4 stay, in their old order.
    EXPECT_EQ(Shown(), (QStringList{before[0], before[2], before[4]}));
    const StoreListing after = Listing(QuViewAll);
    EXPECT_EQ(after.records.size(), 3u);
    EXPECT_FALSE(after.records.count(before[1]));
    EXPECT_FALSE(after.records.count(before[3]));
    EXPECT_EQ(f().UiState().RecordCount, 3);
    EXPECT_EQ(Child<QLabel>(f(), "LabelView")->text(), ViewName(0) + QStringLiteral("(3)"));

    // Without checked rows nothing is asked.
    Child<QToolButton>(f(), "ButtonAllDelete")->click();
    // Still two questions: the Cancel and the OK above, so an empty delete asked nothing.
    EXPECT_EQ(w.prompts->confirmTexts.size(), 2);

    // Back leaves the mode with its checks and footer.
    ClickAt(list(), list()->RowLayout(0).text.center());
    f().toolBackClick();
    EXPECT_FALSE(f().List().IsListEditMode());
    EXPECT_TRUE(Child<QWidget>(f(), "ToolBarFoot")->isHidden());
    EXPECT_TRUE(model().CheckedUuids().isEmpty());
    EXPECT_FALSE(Child<QToolButton>(f(), "toolAdd")->isHidden());
}

// Enough notes that the delete of every other row spans several of the
// store's statements, imported in one go.
class ManyRowsListTest : public ListWindowTest {
protected:
    // Enough notes that deleting every other row spans several of the store's statements.
    static constexpr int kNotes = 700;

    void SetUp() override
    {
        ListWindowTest::SetUp();
        // The CSV gives the format and the item count on its first line and the column names on
        // its second; every note row has the quoted columns in the same order.
        QByteArray csv = "quillo,version:18, " + QByteArray::number(kNotes) + " items\r\n"
                         "created time,title,url,favorited,mask,tip,login,password,content\r\n";
        for (int i = 0; i < kNotes; ++i)
            csv += "\"" + QByteArray::number(1600000000 + i) + "\",\"\",\"\",\"0\",\"\",\"\",\"\",\"\",\"# Note " +
                   QByteArray::number(i) + "\"\r\n";
        const QString file = InProgramFolder(QStringLiteral("notes.csv"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The write must have written every byte before the import reads the file.
        ASSERT_EQ(out.write(csv), csv.size());
        out.close();
        ASSERT_TRUE(f().Data().ImportCsv(file));
        f().List().ListRecords(QuViewAll, QString());
        // All 700 imported notes are listed before each test enters multiple selection.
        ASSERT_EQ(model().rowCount(), kNotes);
        f().List().ListBoxItemMultiSelClick();
        ASSERT_TRUE(f().List().IsListEditMode());
    }
};

TEST_F(ManyRowsListTest, DeletingCheckedRowsLeavesTheListAndTheStoreEqual)
{
    struct Selection {
        const char* name;
        const char* search; // the search box's text while the rows are checked
        // The predicate gets a row's index and the row count at the moment of checking, after the
        // search has filtered the list.
        std::function<bool(int row, int rows)> checked;
    };
    // On one list, one after the other; the last one empties it.
    const Selection selections[] = {
        {"first and last", "", [](int row, int rows) { return row == 0 || row == rows - 1; }},
        {"a search's rows, all of them", "7", [](int, int) { return true; }},
        {"every other row", "", [](int row, int) { return row % 2 == 0; }},
        {"all", "", [](int, int) { return true; }},
    };
    for (const Selection& selection : selections) {
        SCOPED_TRACE(selection.name);
        const QStringList before = Shown();
        // The search is set before rows are checked, so row indexes and the row count refer to the
        // filtered rows.
        Child<QLineEdit>(f(), "SearchBoxRecords")->setText(QLatin1String(selection.search));
        QStringList doomed;
        const int rows = model().rowCount();
        for (int row = 0; row < rows; ++row) {
            if (selection.checked(row, rows)) {
                // Rows are checked through the model directly; their ids are collected in the same
                // pass.
                model().SetChecked(row, true);
                doomed << model().Row(row).uuid;
            }
        }
        // Each selection must check at least one row, or the delete would ask nothing and test
        // nothing.
        ASSERT_FALSE(doomed.isEmpty());

        w.prompts->confirmAnswers = {true};
        Child<QToolButton>(f(), "ButtonAllDelete")->click();
        f().Tasks().WaitIdle();
        // The search is cleared after the delete, so Shown covers the whole list again.
        Child<QLineEdit>(f(), "SearchBoxRecords")->clear();

        // The expected list is the old full list with the deleted ids removed, keeping order; the
        // store's order must match it.
        QStringList expected = before;
        for (const QString& uuid : doomed)
            expected.removeOne(uuid);
        EXPECT_EQ(Shown(), expected);
        EXPECT_EQ(Listing(QuViewAll).order, expected);
        EXPECT_EQ(f().UiState().RecordCount, expected.size());
        EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(),
                  Child<QComboBox>(f(), "ComboBoxView")->itemText(0) + QStringLiteral("(%1)").arg(expected.size()));
        EXPECT_EQ(model().CheckedCount(), 0);
        // No store job may still be running after the wait.
        EXPECT_FALSE(f().StoreJobRunning());
    }
    EXPECT_TRUE(Shown().isEmpty());
}

TEST_F(ManyRowsListTest, ADeleteRunsBesideTheWindowWhichShowsItAndRefusesOtherStoreActions)
{
    // Row 0 is kept and the other 699 rows are checked.
    const QString kept = model().Row(0).uuid;
    for (int row = 1; row < model().rowCount(); ++row)
        model().SetChecked(row, true);
    QStringList doomed = model().CheckedUuids();
    // A doomed record is made current, so the end can check that it is no longer current.
    f().SetCurrentUuid(doomed.value(0));

    // The window holds the store's lock here, so the delete's worker waits
    // for it, with the window free.
    db::ConnectionLockHolder hold(f().Data().DbLock());
    // The spy counts StoreJobEnded, which must fire once, and only after the lock is released.
    QSignalSpy ended(&f(), &TMainForm::StoreJobEnded);
    w.prompts->confirmAnswers = {true};
    Child<QToolButton>(f(), "ButtonAllDelete")->click();
    // The delete has started as the running store job, showing the overlay, the spinner and 0%
    // progress, but no toast.
    EXPECT_TRUE(f().StoreJobRunning());
    EXPECT_EQ(f().RunningStoreJob(), TMainForm::QuStoreJob::Delete);
    EXPECT_TRUE(w.prompts->toastKeys.isEmpty());
    EXPECT_FALSE(Child<QuSyncOverlay>(f(), "LayoutSyncFlag")->isHidden());
    EXPECT_TRUE(Child<QuSpinAnimation>(f(), "FloatAnimationSyncPage")->IsEnabled());
    EXPECT_EQ(Child<QuSyncOverlay>(f(), "LayoutSyncFlag")->Text(), f().Tr(QStringLiteral("RecordsDeleting")) + QStringLiteral(" 0%"));
    // The rows stay until the store has deleted them.
    EXPECT_EQ(model().rowCount(), kNotes);
    // Each attempt made while the delete runs must be refused with the msgDeleteRunning toast.
    const struct {
        const char* what;
        std::function<void()> run;
    } actions[] = {
        {"another checked delete", [&] { w.prompts->confirmAnswers = {true}; Child<QToolButton>(f(), "ButtonAllDelete")->click(); }},
        {"checked favourite", [&] { Child<QToolButton>(f(), "ButtonAllFavorite")->click(); }},
        {"swipe delete", [&] { EXPECT_FALSE(f().List().ListViewRecordsDeletingItem(0)); }},
        {"menu delete", [&] { Child<QAction>(f(), "MenuItemDelete")->trigger(); }},
        {"list refresh", [&] { f().List().ListRecords(QuViewNotes, QString()); }},
        {"open record", [&] { f().OpenRecord(kept); }},
        {"an import", [&] { f().ListBoxItemImportClick(); }},
        {"sync button", [&] { f().toolSyncClick(); }},
    };
    for (const auto& action : actions) {
        SCOPED_TRACE(action.what);
        w.prompts->toastKeys.clear();
        action.run();
        // Each action gives exactly one toast, the list set before it being cleared.
        EXPECT_EQ(w.prompts->toastKeys, QStringList{QStringLiteral("msgDeleteRunning")});
    }
    EXPECT_EQ(w.prompts->confirmAnswers.size(), 1u); // the refused delete asked nothing
    // The refused open record leaves the list page showing.
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);
    EXPECT_EQ(ended.count(), 0);
    w.prompts->confirmAnswers.clear();
    w.prompts->toastKeys.clear();

    // Releasing the lock lets the worker delete; WaitIdle then waits for it and for the job's end.
    hold.Release();
    f().Tasks().WaitIdle();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(f().StoreJobRunning());
    EXPECT_TRUE(Child<QuSyncOverlay>(f(), "LayoutSyncFlag")->isHidden());
    EXPECT_FALSE(Child<QuSpinAnimation>(f(), "FloatAnimationSyncPage")->IsEnabled());
    EXPECT_TRUE(w.prompts->toastKeys.isEmpty());
    // Only the kept row remains, in the list and in the store, and the doomed current record was
    // cleared.
    EXPECT_EQ(Shown(), QStringList{kept});
    EXPECT_EQ(Listing(QuViewAll).order, QStringList{kept});
    EXPECT_EQ(f().UiState().RecordCount, 1);
    EXPECT_TRUE(f().CurrentUuid().isEmpty());
    // The delete job does not count as syncing once it has ended.
    EXPECT_FALSE(f().IsSyncing());
}

TEST_F(SeededListTest, EveryWayBackToTheListEndsMultipleSelection)
{
    // One way of leaving multiple selection; oneTag starts from the alpha filter instead of the
    // all view.
    struct Row {
        const char* name;
        std::function<void()> leave;
        bool oneTag;
    };
    const Row rows[] = {
        {"another page and back", [&] { f().ShowPage(QuPageOptions); f().toolBackClick(); }, false},
        {"a relisting", [&] { f().List().ListRecords(QuViewNotes, QString()); }, false},
        {"the one-tag view and another page", [&] { f().ShowPage(QuPageAbout); f().ShowPage(QuPageList); }, true},
        {"back in the one-tag view", [&] { f().toolBackClick(); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // FilterByTag gives the one-tag view, which has its own title and back button.
        if (row.oneTag)
            f().List().FilterByTag(QStringLiteral("alpha"));
        else
            f().List().ListRecords(QuViewAll, QString());
        f().ShowPage(QuPageList);
        f().List().ListBoxItemMultiSelClick();
        // All rows are checked before leaving, so the checks must be cleared on the way out.
        Child<QToolButton>(f(), "ButtonAllSelect")->click();
        ASSERT_TRUE(f().List().IsListEditMode());
        row.leave();
        EXPECT_FALSE(f().List().IsListEditMode());
        EXPECT_TRUE(Child<QWidget>(f(), "ToolBarFoot")->isHidden());
        EXPECT_TRUE(model().CheckedUuids().isEmpty());
        EXPECT_FALSE(Child<QCheckBox>(f(), "CheckBoxAllSelect")->isChecked());
        if (row.oneTag) {
            // The one-tag view keeps its own title and back button.
            EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), QStringLiteral("alpha(2)"));
            EXPECT_FALSE(Child<QToolButton>(f(), "toolBack")->isHidden());
            EXPECT_TRUE(Child<QToolButton>(f(), "toolView")->isHidden());
        } else {
            EXPECT_FALSE(Child<QToolButton>(f(), "toolView")->isHidden());
        }
        // Each case ends on the all view so the next case starts the same way.
        f().List().ListRecords(QuViewAll, QString());
    }
}

TEST_F(SeededListTest, TheSearchBoxFiltersAndTheCheckedActionsTakeOnlyShownRows)
{
    // The search ignores case: "NOTE" finds the plain note and the tagged note only.
    Child<QLineEdit>(f(), "SearchBoxRecords")->setText(QStringLiteral("NOTE"));
    EXPECT_EQ(Shown().size(), 2);
    for (const QString& uuid : Shown())
        EXPECT_TRUE(uuid == note || uuid == tagged);
    f().List().ListBoxItemMultiSelClick();
    Child<QToolButton>(f(), "ButtonAllSelect")->click();
    EXPECT_EQ(model().CheckedCount(), 2);
    // A new text clears the checks: a hidden row is never deleted.
    Child<QLineEdit>(f(), "SearchBoxRecords")->setText(QStringLiteral("no"));
    EXPECT_EQ(model().CheckedCount(), 0);
    EXPECT_FALSE(Child<QCheckBox>(f(), "CheckBoxAllSelect")->isChecked());
    Child<QLineEdit>(f(), "SearchBoxRecords")->setText(QStringLiteral("note"));
    Child<QToolButton>(f(), "ButtonAllSelect")->click();
    w.prompts->confirmAnswers = {true};
    // Only the two shown rows are deleted; the three hidden records stay in the store.
    Child<QToolButton>(f(), "ButtonAllDelete")->click();
    f().Tasks().WaitIdle();
    const StoreListing after = Listing(QuViewAll);
    EXPECT_EQ(after.records.size(), 3u);
    EXPECT_FALSE(after.records.count(note));
    EXPECT_FALSE(after.records.count(tagged));
    // With "note" still searched the list is empty; clearing the search shows the three left and a
    // count of 3.
    EXPECT_TRUE(Shown().isEmpty());
    Child<QLineEdit>(f(), "SearchBoxRecords")->clear();
    EXPECT_EQ(Shown().size(), 3);
    EXPECT_EQ(f().UiState().RecordCount, 3);
}

TEST_F(SeededListTest, AfterASaveANewNoteIsListedOnlyWhereTheViewsListingHoldsIt)
{
    struct Row {
        // One case: the view listed, its tag, the new note's address, and whether that view's
        // listing holds the note.
        int view;
        const char* tag;
        const char* url;
        bool listed;
    } rows[] = {
        {QuViewAll, "", "", true},
        {QuViewNotes, "", "", true},
        {QuViewNotes, "", "https://x.example.com", false},
        {QuViewLinks, "", "https://x.example.com", true},
        {QuViewFavorites, "", "", false},
        {QuViewTags, "", "", false},
        {QuViewTag, "alpha", "", false},
        {QuViewTag, "", "", true},
    };
    // The note made behind the list and its row asked of the store, or made
    // by the editor's save from what it stored.
    const struct {
        const char* name;
        std::function<QString(const QString& url)> make;
    } roads[] = {
        {"store", [this](const QString& url) {
             const QString fresh = Add(QStringLiteral("# Fresh"), url);
             f().List().UpdateRecordRow(fresh);
             return fresh;
         }},
        {"editor", [this](const QString& url) {
             // The editor way starts from the list page, opens a new note with the add button and
             // saves with the text and address set.
             f().ShowPage(QuPageList);
             f().toolAddClick();
             Child<QPlainTextEdit>(f(), "MemoDoc")->setPlainText(QStringLiteral("# Fresh"));
             Child<QLineEdit>(f(), "EditUrl")->setText(url);
             EXPECT_TRUE(f().Note().AutoSave());
             return f().Note().RecordEdit().uuid;
         }},
    };
    for (const auto& road : roads) {
        for (const Row& row : rows) {
            SCOPED_TRACE(QStringLiteral("%1: view %2 %3").arg(QLatin1String(road.name)).arg(row.view)
                             .arg(QLatin1String(row.url)).toStdString());
            f().List().ListRecords(row.view, QLatin1String(row.tag));
            // TotalCount and the window's record count must each grow by one exactly when the view
            // holds the note.
            const int rowsBefore = model().TotalCount();
            const int countBefore = f().UiState().RecordCount;
            const QString title = Child<QLabel>(f(), "LabelTitle")->text();
            const QString viewLabel = Child<QLabel>(f(), "LabelView")->text();
            const QString fresh = road.make(QLatin1String(row.url));
            ASSERT_EQ(fresh.size(), 22);
            EXPECT_EQ(model().Contains(fresh), row.listed);
            EXPECT_EQ(model().TotalCount(), rowsBefore + (row.listed ? 1 : 0));
            EXPECT_EQ(f().UiState().RecordCount, countBefore + (row.listed ? 1 : 0));
            // After the editor way the record page is showing, so the title is the Record caption
            // whatever the count is.
            if (QLatin1String(road.name) == QLatin1String("editor")) {
                // The note page keeps its title whatever the count does.
                EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), f().Caption(QStringLiteral("Record")));
            }
            if (row.listed) {
                // A newly listed note comes first, titled from its heading without the "#".
                EXPECT_EQ(model().Row(0).uuid, fresh);
                EXPECT_EQ(model().Row(0).title, QStringLiteral("Fresh"));
            } else {
                // Where the note is not listed, the drawer's label keeps its old text; the title
                // is compared only after the store way, since the editor way shows its own page.
                EXPECT_EQ(Child<QLabel>(f(), "LabelView")->text(), viewLabel);
                // The editor's page has a title of its own.
                if (QLatin1String(road.name) == QLatin1String("store")) {
                    EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), title);
                }
            }
        }
    }
    // A listed record's row takes its stored title and marks.
    f().List().ListRecords(QuViewAll, QString());
    QuRecord edit;
    edit.uuid = note;
    // The note is changed in the store, then UpdateRecordRow must take the new title and flags for
    // its row.
    ASSERT_EQ(f().Data().ReadRecord(edit), QuResultDone);
    edit.doc = QStringLiteral("# Renamed");
    ASSERT_EQ(f().Data().UpdateRecord(edit), QuResultDone);
    f().Data().SetFavorite(true, note);
    f().List().UpdateRecordRow(note);
    EXPECT_EQ(model().Row(RowOf(note)).title, QStringLiteral("Renamed"));
    // The flags are just the favourite mark, since the plain note has no address and no lock.
    EXPECT_EQ(model().Row(RowOf(note)).flags, kFlagFavorite);
    // A row whose record the view no longer lists leaves it.
    f().List().ListRecords(QuViewFavorites, QString());
    // In the favourites view, unmarking the note and updating its row removes the row and lowers
    // the count and the label by one.
    const int favourites = f().UiState().RecordCount;
    f().Data().SetFavorite(false, note);
    f().List().UpdateRecordRow(note);
    EXPECT_FALSE(model().Contains(note));
    EXPECT_EQ(f().UiState().RecordCount, favourites - 1);
    EXPECT_EQ(Child<QLabel>(f(), "LabelView")->text(), ViewName(4) + QStringLiteral("(%1)").arg(favourites - 1));
}

TEST_F(ListWindowTest, TitlesShowTagsAsTheyAreAndNeverAsMarkup)
{
    // Tags like "%1" and "%2" would be changed if the title were built with a chain of
    // QString::arg calls, and "<b>x</b>" would be read as markup without plain text format.
    for (const char* tag : {"%1", "%2", "%1%2", "<b>x</b>"}) {
        SCOPED_TRACE(tag);
        Add(QStringLiteral("# t"), QString(), false, false, {QLatin1String(tag)});
        // The title is checked after filtering and again after the list page is shown, since both
        // set it.
        f().List().FilterByTag(QLatin1String(tag));
        EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), QLatin1String(tag) + QStringLiteral("(1)"));
        EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->textFormat(), Qt::PlainText);
        f().ShowPage(QuPageList);
        EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), QLatin1String(tag) + QStringLiteral("(1)"));
    }
    EXPECT_EQ(Child<QLabel>(f(), "LabelView")->textFormat(), Qt::PlainText);
}

TEST_F(SeededListTest, ARefusedViewChangePutsTheChooserBack)
{
    // The user's choice in the drawer's view chooser.
    const auto choose = [this](int view) {
        Child<QComboBox>(f(), "ComboBoxView")->setCurrentIndex(view);
        emit Child<QComboBox>(f(), "ComboBoxView")->activated(view);
    };
    // The links view, index 3 of the chooser, is the view a refused choice must return to.
    f().List().ListRecords(QuViewLinks, QString());
    const struct {
        const char* name;
        bool byLock; // the connection held by another thread, else the syncing flag
        int wanted;
    } refusals[] = {
        {"while the connection is held", true, 2},
        {"while a request runs", false, 4},
        {"the tag view, while the connection is held", true, 5},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        {
            // The holder exists only for lock refusals and is released at the end of the block,
            // before the retry.
            std::unique_ptr<ConnectionHeldElsewhere> sync;
            if (refusal.byLock)
                sync = std::make_unique<ConnectionHeldElsewhere>();
            else
                f().Sync().SetState(QuSyncState::NotebookChoice);
            w.prompts->toastKeys.clear();
            choose(refusal.wanted);
            // The state is set back to Idle before the checks, so the retry after the block is not
            // refused.
            f().Sync().SetState(QuSyncState::Idle);
            EXPECT_EQ(w.prompts->toastKeys, QStringList{QStringLiteral("msgSyncing")});
            EXPECT_EQ(f().UiState().ViewIndex, QuViewLinks);
            // The refused choice puts the chooser back to the links view, with its label and count
            // unchanged.
            EXPECT_EQ(Child<QComboBox>(f(), "ComboBoxView")->currentIndex(), 3);
            EXPECT_EQ(Child<QLabel>(f(), "LabelView")->text(), ViewName(3) + QStringLiteral("(2)"));
        }
        // Once the sync is over the same choice lists that view.
        choose(refusal.wanted);
        EXPECT_EQ(f().UiState().ViewIndex, refusal.wanted);
        EXPECT_EQ(Child<QComboBox>(f(), "ComboBoxView")->currentIndex(), refusal.wanted);
        choose(3);
        EXPECT_EQ(f().UiState().ViewIndex, QuViewLinks);
    }
}

TEST_F(SeededListTest, WhileASyncHoldsTheStoreEveryListActionIsRefused)
{
    // The bank record is current so that the menu, favourite and delete actions have a record to
    // act on.
    f().SetCurrentUuid(vault);
    const QStringList before = Shown();
    struct Action {
        const char* name;
        std::function<void()> run;
    };
    const Action actions[] = {
        {"list refresh", [&] { f().List().ListRecords(QuViewNotes, QString()); }},
        {"filter by tag", [&] { f().List().FilterByTag(QStringLiteral("alpha")); }},
        {"row click", [&] { ClickAt(list(), Layout(note).text.center()); }},
        {"link click", [&] { ClickAt(list(), Layout(link).image.center()); }},
        {"record menu", [&] { ClickAt(list(), Layout(vault).accessory.center()); }},
        {"favourite", [&] { Child<QAction>(f(), "MenuItemFavorite")->trigger(); }},
        {"delete", [&] { Child<QAction>(f(), "MenuItemDelete")->trigger(); }},
        {"swipe delete", [&] { EXPECT_FALSE(f().List().ListViewRecordsDeletingItem(RowOf(note))); }},
        {"multiple selection", [&] { f().List().ListBoxItemMultiSelClick(); }},
        {"checked favourite", [&] { f().List().SetCheckedFavorite(false); }},
        {"checked delete", [&] { f().List().ButtonAllDeleteClick(); }},
        {"tags page", [&] { Child<QAction>(f(), "MenuItemTag")->trigger(); }},
        {"tag change", [&] { EXPECT_FALSE(f().Tags().ToggleTag(QStringLiteral("gamma"), true)); }},
    };
    // The checked actions need checked rows.
    model().SetAllChecked(true);
    {
        // While another thread holds the connection, every action must give the msgSyncing toast
        // and change neither the page, the mode, the view nor the rows.
        ConnectionHeldElsewhere sync;
        for (const Action& action : actions) {
            SCOPED_TRACE(action.name);
            w.prompts->toastKeys.clear();
            action.run();
            EXPECT_EQ(w.prompts->toastKeys, QStringList{QStringLiteral("msgSyncing")});
            EXPECT_EQ(f().CurrentPageCode(), QuPageList);
            EXPECT_TRUE(w.prompts->popupMenus.isEmpty());
            EXPECT_FALSE(f().List().IsListEditMode());
            EXPECT_EQ(f().UiState().ViewIndex, QuViewAll);
            EXPECT_EQ(Shown(), before);
        }
        // No address was opened and no question was asked by any of the actions.
        EXPECT_TRUE(opener.opened.isEmpty());
        EXPECT_TRUE(w.prompts->confirmTexts.isEmpty());
    }
    // The store kept everything.
    const StoreListing after = Listing(QuViewAll);
    EXPECT_EQ(after.records.size(), 5u);
    // The bank record keeps its favourite mark and its stored tags string "alpha,beta,", so
    // neither the favourite nor the gamma tag change reached the store.
    EXPECT_TRUE(after.records.at(vault).favorite);
    EXPECT_EQ(after.records.at(vault).tags, QStringLiteral("alpha,beta,"));
}

} // namespace
} // namespace quillo::test
