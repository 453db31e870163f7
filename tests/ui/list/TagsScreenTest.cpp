// The tags page and the tag button panel: opening the page from the record
// menu, moving tags between the record's row and the available row, adding
// typed tags, the store's tags and counts after each step, and the list
// row's buttons following.
#include "ListTestSupport.h"

#include "codec/CodecAdapters.h"
#include "platform/db/Connection.h"
#include "store/QuBase.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace quillo::test {
namespace {

// Each test starts on the tags page of `record`, which holds only "red", while `other` holds
// "green" and "blue"; so the available row begins with those two, and each of them has a stored
// count of 1.
class TagsPageTest : public ListWindowTest {
protected:
    QString record, other;
    // The steps run in order. The list is filled and settled before the current uuid is set, and
    // the tag menu item acts on that uuid. The final assertion stops the test when the page did
    // not open.
    void SetUp() override
    {
        ListWindowTest::SetUp();
        // A body of 1234 characters is what the page later reports as "1234 bytes".
        record = Add(QString(1234, QLatin1Char('x')), QString(), false, false, {QStringLiteral("red")});
        other = Add(QStringLiteral("# Other"), QString(), false, false,
                    {QStringLiteral("green"), QStringLiteral("blue")});
        // Checks that Add gave back a full 22-character uuid before the page is opened for it.
        ASSERT_EQ(record.size(), 22);
        f().List().ListRecords(QuViewAll, QString());
        Settle();
        f().SetCurrentUuid(record);
        Child<QAction>(f(), "MenuItemTag")->trigger();
        ASSERT_EQ(f().CurrentPageCode(), QuPageTags);
    }

    // The stored count of a tag; -1 when the notebook has no row for it.
    int Count(const QString& tag)
    {
        // The count is read through a connection of its own, so it is what the notebook file holds
        // rather than what the page shows. Titles are stored encrypted, so the tag is encrypted
        // with the session key before it is matched.
        db::Connection connection;
        connection.SetParam(QStringLiteral("DriverID"), QStringLiteral("SQLite"));
        connection.SetParam(QStringLiteral("Database"), path);
        connection.SetParam(QStringLiteral("Encrypt"), QStringLiteral("aes-256"));
        connection.SetParam(QStringLiteral("Password"), QuBase::BuildDbPassword(QString()));
        const QVariant value = connection.ExecSQLScalar(
            QStringLiteral("SELECT counts FROM tags WHERE title = :title"),
            {{QStringLiteral(":title"), CryptField(tag, f().Data().GetConfig()->session_key, true)}});
        connection.Close();
        // A null scalar means no row matched, which is told apart from a stored count of 0.
        return value.isNull() ? -1 : value.toInt();
    }
    QStringList RecordTags() { return f().Tags().RecordTags().Tags(); }
    QStringList Available()
    {
        // Only the available tags are sorted. RecordTags keeps the panel's order, which the tests
        // check as the order in which tags were put on.
        QStringList tags = f().Tags().AvailableTags().Tags();
        std::sort(tags.begin(), tags.end());
        return tags;
    }
    QPushButton* Button(const QuTagsPanel& panel, const QString& tag)
    {
        // Buttons are matched by their quTag property rather than their text, which can differ
        // from the tag (an "&" shows doubled). The result is nullptr when no button carries the
        // tag.
        for (QPushButton* button : panel.Buttons())
            if (button->property("quTag").toString() == tag)
                return button;
        return nullptr;
    }
    QStringList RowButtons()
    {
        QStringList tags;
        // Reads the tag buttons laid out on the record's list row, so the tests see what the row
        // shows and not only the model's text.
        for (const QuRowTagButton& button : Layout(record).tagButtons)
            tags << button.tag;
        return tags;
    }
};

TEST_F(TagsPageTest, ThePageShowsTheRecordAndBothRowsOfTags)
{
    EXPECT_EQ(Child<QLabel>(f(), "ListBoxGroupHeaderTag")->text(), Listing(0).records.at(record).title);
    // Plain text keeps markup in a title from being rendered in the header.
    EXPECT_EQ(Child<QLabel>(f(), "ListBoxGroupHeaderTag")->textFormat(), Qt::PlainText);
    EXPECT_EQ(Child<QLabel>(f(), "ListBoxItemSize")->text(), QStringLiteral("1234 bytes"));
    EXPECT_EQ(Child<QLabel>(f(), "ListBoxItemCreatedAt")->text(), Listing(0).records.at(record).time);
    EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), f().Tr(QStringLiteral("Tags")));
    EXPECT_EQ(RecordTags(), QStringList{QStringLiteral("red")});
    EXPECT_EQ(Available(), (QStringList{QStringLiteral("blue"), QStringLiteral("green")}));
    for (QPushButton* button : f().Tags().AvailableTags().Buttons()) {
        EXPECT_EQ(button->property("quStyle").toString(), QStringLiteral("ButtonAvailableTag"));
        EXPECT_EQ(button->height(), 20);
    }
    // Back refreshes the list's title.
    f().toolBackClick();
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);
    // The list title is the view's name followed by the count of listed records, two here.
    EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), Child<QComboBox>(f(), "ComboBoxView")->itemText(0) + QStringLiteral("(2)"));
}

TEST_F(TagsPageTest, ClicksMoveTagsBetweenTheRowsAndTheStoreCountsFollow)
{
    // "green" is held by `other` alone before the click and by both records after it.
    EXPECT_EQ(Count(QStringLiteral("green")), 1);
    // Put "green" on: it moves to the record's row and onto the list row.
    Button(f().Tags().AvailableTags(), QStringLiteral("green"))->click();
    EXPECT_EQ(RecordTags(), (QStringList{QStringLiteral("red"), QStringLiteral("green")}));
    EXPECT_EQ(Available(), QStringList{QStringLiteral("blue")});
    EXPECT_EQ(Count(QStringLiteral("green")), 2);
    // The row's tags text lists the tags in the order they were put on, each followed by a comma.
    EXPECT_EQ(model().Row(RowOf(record)).tags, QStringLiteral("red,green,"));
    EXPECT_EQ(RowButtons(), (QStringList{QStringLiteral("red"), QStringLiteral("green")}));

    // Take "red" off: the button that was clicked goes after its click.
    QPointer<QPushButton> red = Button(f().Tags().RecordTags(), QStringLiteral("red"));
    red->click();
    // The clicked button is only hidden during its own click. It is deleted once deferred
    // deletions run, which the QPointer shows by turning null.
    ASSERT_FALSE(red.isNull());
    EXPECT_TRUE(red->isHidden());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(red.isNull());
    EXPECT_EQ(RecordTags(), QStringList{QStringLiteral("green")});
    EXPECT_EQ(Available(), (QStringList{QStringLiteral("blue")}));
    // "red" was held by `record` alone, so taking it off removes its row from the tags table
    // instead of leaving a count of 0.
    EXPECT_EQ(Count(QStringLiteral("red")), -1); // no record holds it any more
    EXPECT_EQ(Listing(QuViewAll).records.at(record).tags, QStringLiteral("green,"));

    // The row keeps the new tags through a resize and a repaint.
    f().resize(500, 600);
    // Resizing and repainting rebuild the row's layout, and the buttons must still come from the
    // new tags text.
    Settle();
    f().resize(379, 564);
    list()->viewport()->repaint();
    EXPECT_EQ(RowButtons(), QStringList{QStringLiteral("green")});
    EXPECT_EQ(model().Row(RowOf(record)).tags, QStringLiteral("green,"));
}

TEST_F(TagsPageTest, TypedTagsAreAddedOnceAndWhatTheStoreCannotKeepIsRefusedWithAMessage)
{
    // The rows run in order on the same record, and each sees what earlier rows added. The second
    // "yellow" is refused without a message because the first put it on, and every refused row
    // keeps the typed text in the edit.
    struct Row {
        QString typed;
        const char* toast;   // "" for none
        bool added;
        bool keepsText;
    } rows[] = {
        {QStringLiteral("yellow"), "", true, false},
        {QStringLiteral("yellow"), "", false, true},   // the record has it already
        {QStringLiteral("blue"), "", true, false},     // a tag the notebook knows
        {QString(), "msgInputEmpty", false, true},
        {QStringLiteral("a,b"), "msgTagComma", false, true},
        {QStringLiteral("a") + QChar(0xDC00), "msgTextNotKept", false, true},
        // "red,yellow,blue," and this tag fill the list's 999 bytes.
        {QString(982, QLatin1Char('q')), "", true, false},
        {QStringLiteral("z"), "msgTagListFull", false, true},
    };
    // Worked size: "red,yellow,blue," is 16 characters, and the 982-character tag with its comma
    // brings the list to 999. So "z" with its comma would need 1001 and is refused as full.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed.left(20).toStdString());
        w.prompts->toastKeys.clear();
        const QStringList before = RecordTags();
        // This is -1 for a tag the notebook has no row for. An added new tag is then expected at
        // count 1, and a known one at its count plus one.
        const int countBefore = Count(row.typed);
        Child<QLineEdit>(f(), "EditAddTag")->setText(row.typed);
        Child<QLineEdit>(f(), "EditAddTag")->setFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(Child<QLineEdit>(f(), "EditAddTag"), &enter);
        EXPECT_EQ(w.prompts->toastKeys.value(0), QLatin1String(row.toast));
        // The edit is emptied only when the tag was added.
        EXPECT_EQ(Child<QLineEdit>(f(), "EditAddTag")->text(), row.keepsText ? row.typed : QString());
        if (row.added) {
            EXPECT_EQ(RecordTags(), before + QStringList{row.typed});
            EXPECT_EQ(Count(row.typed), countBefore < 0 ? 1 : countBefore + 1);
        } else {
            EXPECT_EQ(RecordTags(), before);
        }
    }
    // None of the refused tags reached the tags table.
    EXPECT_EQ(Count(QStringLiteral("a")), -1);
    EXPECT_EQ(Count(QStringLiteral("a,b")), -1);
    EXPECT_EQ(Count(QStringLiteral("z")), -1);
    EXPECT_EQ(Listing(QuViewAll).records.at(record).tags,
              QStringLiteral("red,yellow,blue,") + QString(982, QLatin1Char('q')) + QLatin1Char(','));
    Child<QLineEdit>(f(), "EditAddTag")->clear();
    // The add button with an empty edit is refused the same way as Enter.
    Child<QToolButton>(f(), "EditButtonAddTag")->click();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgInputEmpty"));
}

TEST_F(TagsPageTest, WithoutARecordOfTheListThePageDoesNotOpenAndNothingChanges)
{
    // With no current uuid the menu item leaves the list shown, and ToggleTag returns false
    // without touching the stored tags.
    f().ShowPage(QuPageList);
    f().SetCurrentUuid(QString());
    Child<QAction>(f(), "MenuItemTag")->trigger();
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);
    EXPECT_FALSE(f().Tags().ToggleTag(QStringLiteral("red"), false));
    EXPECT_EQ(Listing(QuViewAll).records.at(record).tags, QStringLiteral("red,"));
}

// Before Init, SetTags and AddTag both return false. After it, SetTags returns true only when the
// text yields at least one tag, skipping empty pieces between commas, and each call replaces the
// shown tags.
TEST(TagsPanelTest, ShowsExactlyTheTagsOfATagsText)
{
    QWidget host;
    QuTagsPanel panel;
    EXPECT_FALSE(panel.SetTags(QStringLiteral("a,")));
    EXPECT_FALSE(panel.AddTag(QStringLiteral("a")));
    panel.Init(&host, false);
    struct Row {
        const char* tags;
        bool result;
        QStringList shown;
    } rows[] = {
        {"a,b,", true, {"a", "b"}},
        {"a,,b,", true, {"a", "b"}},
        {"", false, {}},
        {"a&b,", true, {"a&b"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tags);
        EXPECT_EQ(panel.SetTags(QLatin1String(row.tags)), row.result);
        EXPECT_EQ(panel.Tags(), row.shown);
    }
    // The "&" shows as itself, not as a shortcut mark.
    EXPECT_EQ(panel.Buttons().front()->text(), QStringLiteral("a&&b"));
    // An empty tag is refused, and Clear removes every button.
    EXPECT_FALSE(panel.AddTag(QString()));
    panel.Clear();
    EXPECT_TRUE(panel.Buttons().empty());
}

} // namespace
} // namespace quillo::test
