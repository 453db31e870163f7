// Drag and drop onto the real window: what a drag gives, the cursor it
// gets over each of the fourteen targets, and the note a drop makes.
#include "EditorTestSupport.h"

#include "ui/list/RecordListModel.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextDocument>
#include <QUrl>

#include <functional>
#include <memory>

namespace quillo::test {
namespace {

QString Drops()
{
    // All drop files live under the scratch home, in one subfolder.
    return QDir(ScratchHome()).filePath(QStringLiteral("drops"));
}

QString WriteDropFile(const QString& name, const QByteArray& bytes)
{
    // Creates the folder on demand and truncates any file of the same name, so each call starts
    // from exactly the given bytes.
    QDir().mkpath(Drops());
    const QString path = QDir(Drops()).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}

std::unique_ptr<QMimeData> Files(const QStringList& paths)
{
    // Paths become local file URLs in the order given; order matters because only the first file
    // counts.
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

std::unique_ptr<QMimeData> Text(const QString& text)
{
    auto data = std::make_unique<QMimeData>();
    // Sets only plain text, with no URLs, so the drop reads the text itself.
    data->setText(text);
    return data;
}

// One kind of drag and the text it must give ("" for none).
struct Drag {
    // Label used in the failure trace.
    const char* what;
    // Builds fresh mime data on each call, since one drag list is used across many targets and
    // drops.
    std::function<std::unique_ptr<QMimeData>()> make;
    // What ReadDropText must return; empty means the drag is not usable, and DropTextUsable must
    // then be false.
    QString text;
};

std::vector<Drag> Drags()
{
    // Every readable file comes back with CRLF breaks and a break at its end, whatever breaks the
    // file itself used.
    const QString lines = QStringLiteral("# Plan\r\nmilk and bread\r\n牛奶\r\n");
    const QString md = WriteDropFile(QStringLiteral("Shopping list.md"), "\xEF\xBB\xBF# Plan\nmilk and bread\n\xE7\x89\x9B\xE5\xA5\xB6\n");
    const QString crlf = WriteDropFile(QStringLiteral("crlf.txt"), "# Plan\r\nmilk and bread\r\n\xE7\x89\x9B\xE5\xA5\xB6");
    const QString mixed = WriteDropFile(QStringLiteral("my.notes.md"), "one\rtwo\n\nthree\r\n\r\n");
    const QString latin1 = WriteDropFile(QStringLiteral("latin1.txt"), "caf\xE9\n");
    const QString utf16 = WriteDropFile(QStringLiteral("wide.txt"), QByteArray("\xFF\xFEh\0i\0\r\0\n\0", 10));
    const QString bare = WriteDropFile(QStringLiteral("README"), "x");
    const QString utf16be = WriteDropFile(QStringLiteral("wide-be.txt"), QByteArray("\xFE\xFF\0h\0i\0\n", 8));
    const QString utf16bare = WriteDropFile(QStringLiteral("no mark.txt"), QByteArray("h\0i\0\r\0\n\0", 8));
    const QString binaryTxt = WriteDropFile(QStringLiteral("binary.txt"), QByteArray("\x7F" "ELF\x02\x01\x01\0\0\0", 10));
    const QString binaryBare = WriteDropFile(QStringLiteral("program"), QByteArray("MZ\x90\0\x03\0\0\0\x04\0", 10));
    const QString picture = WriteDropFile(QStringLiteral("picture.png"), "\x89PNG\r\n\x1a\n");
    // One byte over the limit is refused, while the file of exactly 102400 bytes below is still
    // read.
    const QString large = WriteDropFile(QStringLiteral("large.txt"), QByteArray(102401, 'a'));
    const QString largest = WriteDropFile(QStringLiteral("largest.md"), QByteArray(102400, 'a'));
    const QString empty = WriteDropFile(QStringLiteral("empty.txt"), QByteArray());
    // A plain file whose extension is upper case gives nothing.
    const QString upper = WriteDropFile(QStringLiteral("UPPER.TXT"), "x");
    // A directory with a notebook-like text extension, so the name alone is not enough.
    const QString folder = QDir(Drops()).filePath(QStringLiteral("folder.md"));
    QDir().mkpath(folder);
    // The heading is the file name without its last suffix, e.g. "my.notes.md" gives "##
    // my.notes", and "\n\r" comes between it and the body.
    const QString head = QStringLiteral("## %1\n\r");
    // Among files: UTF-8 with or without a mark and UTF-16 with a mark are read, invalid UTF-8
    // turns into U+FFFD, and binary, unmarked UTF-16, empty, oversized, upper-case, directory and
    // missing files give nothing; dragged text passes unchanged unless it is empty.
    return {
        {"md file with a byte-order mark", [=] { return Files({md}); }, head.arg(QStringLiteral("Shopping list")) + lines},
        {"txt file with CR LF and no break at its end", [=] { return Files({crlf}); }, head.arg(QStringLiteral("crlf")) + lines},
        {"lone CR, LF and empty lines", [=] { return Files({mixed}); },
         head.arg(QStringLiteral("my.notes")) + QStringLiteral("one\r\ntwo\r\n\r\nthree\r\n\r\n")},
        {"bytes that are no UTF-8", [=] { return Files({latin1}); }, head.arg(QStringLiteral("latin1")) + QStringLiteral("caf\uFFFD\r\n")},
        {"UTF-16 with its mark", [=] { return Files({utf16}); }, head.arg(QStringLiteral("wide")) + QStringLiteral("hi\r\n")},
        {"UTF-16 big-endian with its mark", [=] { return Files({utf16be}); }, head.arg(QStringLiteral("wide-be")) + QStringLiteral("hi\r\n")},
        {"UTF-16 without a mark", [=] { return Files({utf16bare}); }, QString()},
        {"binary file named .txt", [=] { return Files({binaryTxt}); }, QString()},
        {"binary file without an extension", [=] { return Files({binaryBare}); }, QString()},
        {"file without an extension", [=] { return Files({bare}); }, head.arg(QStringLiteral("README")) + QStringLiteral("x\r\n")},
        {"file at the size limit", [=] { return Files({largest}); },
         head.arg(QStringLiteral("largest")) + QString(102400, QLatin1Char('a')) + QStringLiteral("\r\n")},
        {"only the first file counts", [=] { return Files({picture, md}); }, QString()},
        {"binary file", [=] { return Files({picture}); }, QString()},
        {"file over the size limit", [=] { return Files({large}); }, QString()},
        {"empty file", [=] { return Files({empty}); }, QString()},
        {"upper-case extension", [=] { return Files({upper}); }, QString()},
        {"directory", [=] { return Files({folder}); }, QString()},
        {"missing file", [=] { return Files({QDir(Drops()).filePath(QStringLiteral("gone.txt"))}); }, QString()},
        {"dragged text", [] { return Text(QStringLiteral("Selected text\nfrom another program")); },
         QStringLiteral("Selected text\nfrom another program")},
        {"empty dragged text", [] { return Text(QString()); }, QString()},
        {"nothing usable", [] {
             // Only an unknown binary format, with no text and no URLs.
             auto data = std::make_unique<QMimeData>();
             data->setData(QStringLiteral("application/octet-stream"), "xyz");
             return data;
         }, QString()},
    };
}

// The text as the editor gives it back.
QString EditorForm(const QString& text)
{
    // Passes the text through a QTextDocument, so the comparison uses the same line-break handling
    // as the editor's document instead of the raw drop text.
    QTextDocument document;
    document.setPlainText(text);
    return document.toPlainText();
}

struct DragOutcome {
    // Whether the receiver accepted the enter event.
    bool enterAccepted = false;
    // Whether the receiver accepted the move event that follows.
    bool moveAccepted = false;
    // The action the enter event carries after the receiver handled it.
    Qt::DropAction action = Qt::IgnoreAction;
};

// Drags data over target and, when drop is set, drops it there.
DragOutcome DragOnto(QWidget* target, const QMimeData* data, bool drop)
{
    // A scroll area gets drag events on its viewport, so they are sent there, as a real drag would
    // reach it.
    QWidget* receiver = target;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(target))
        receiver = area->viewport();
    // A point just inside the corner, which lies within every target.
    const QPoint at(2, 2);
    // All three actions are offered, so the test can see that a target picks copy.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    DragOutcome outcome;
    QDragEnterEvent enter(at, offered, data, Qt::LeftButton, Qt::NoModifier);
    // Starts unaccepted, so isAccepted afterwards shows only the receiver's decision.
    enter.setAccepted(false);
    QApplication::sendEvent(receiver, &enter);
    outcome.enterAccepted = enter.isAccepted();
    outcome.action = enter.dropAction();
    QDragMoveEvent move(at, offered, data, Qt::LeftButton, Qt::NoModifier);
    move.setAccepted(false);
    QApplication::sendEvent(receiver, &move);
    outcome.moveAccepted = move.isAccepted();
    // The drop is sent only when asked; its acceptance is not recorded, as its effect is checked
    // on the window.
    if (drop) {
        QDropEvent dropEvent(QPointF(at), offered, data, Qt::LeftButton, Qt::NoModifier);
        dropEvent.setAccepted(false);
        QApplication::sendEvent(receiver, &dropEvent);
    }
    return outcome;
}

TEST(DropTextTest, ADragGivesTheFirstTextFileAsAHeadedNoteOrItsText)
{
    ResetHome();
    Window w = MakeWindow();
    for (const Drag& drag : Drags()) {
        SCOPED_TRACE(drag.what);
        const std::unique_ptr<QMimeData> data = drag.make();
        // ReadDropText is read through a window, while DropTextUsable is static; both must agree
        // with the expected text for every drag.
        EXPECT_EQ(w.form->ReadDropText(data.get()), drag.text);
        EXPECT_EQ(TMainForm::DropTextUsable(data.get()), !drag.text.isEmpty());
    }
}

class DropTest : public NotebookWindowTest {
protected:
    // Each test starts on main.qudbx, created with the one text given.
    void SetUp() override { StartOnNotebook(QStringLiteral("main.qudbx"), {QStringLiteral("older note")}); }

    struct Target {
        const char* name;
        QWidget* widget;
        // The target sits in the drawer, which must be shown before the drag reaches it.
        bool inDrawer;
    };
    // Fourteen targets across the window; the label "ListBox1" names the widget found as
    // ListBoxOption.
    std::vector<Target> Targets()
    {
        return {
            {"ListViewRecords", Child<QuRecordListView>(f(), "ListViewRecords"), false}, {"ToolBarHead", Child<QWidget>(f(), "ToolBarHead"), false},
            {"toolAdd", Child<QToolButton>(f(), "toolAdd"), false},                 {"toolView", Child<QToolButton>(f(), "toolView"), false},
            {"MemoDoc", Child<QPlainTextEdit>(f(), "MemoDoc"), false},                 {"toolSync", Child<QToolButton>(f(), "toolSync"), false},
            {"toolBack", Child<QToolButton>(f(), "toolBack"), false},               {"toolEdit", Child<QToolButton>(f(), "toolEdit"), false},
            {"ListBox1", Child<QWidget>(f(), "ListBoxOption"), false},               {"ButtonSignOut", Child<QPushButton>(f(), "ButtonSignOut"), false},
            {"LayoutSignOut", Child<QWidget>(f(), "LayoutSignOut"), false},     {"ListBoxRecent", Child<QListWidget>(f(), "ListBoxRecent"), true},
            {"ButtonCreateDb", Child<QToolButton>(f(), "ButtonCreateDb"), true},    {"ButtonOpenDb", Child<QToolButton>(f(), "ButtonOpenDb"), true},
        };
    }
};

TEST_F(DropTest, EveryTargetOffersCopyOnlyForAUsableDragAndADropOpensItInTheEditor)
{
    const std::vector<Drag> drags = Drags();
    for (const Target& target : Targets()) {
        for (const Drag& drag : drags) {
            SCOPED_TRACE(std::string(target.name) + ": " + drag.what);
            // Each round starts on the list page, with both the editor and the record edit set to
            // "untouched", so a refused drop leaves a visible mark.
            f().ShowPage(QuPageList);
            MemoDoc(f())->setPlainText(QStringLiteral("untouched"));
            f().Note().RecordEdit().doc = QStringLiteral("untouched");
            if (target.inDrawer)
                f().ShowDrawer();
            const std::unique_ptr<QMimeData> data = drag.make();
            const DragOutcome outcome = DragOnto(target.widget, data.get(), true);
            const bool usable = !drag.text.isEmpty();
            EXPECT_EQ(outcome.enterAccepted, usable);
            EXPECT_EQ(outcome.moveAccepted, usable);
            if (usable) {
                // From the three offered actions, a usable drag must get copy.
                EXPECT_EQ(outcome.action, Qt::CopyAction);
            }
            if (target.inDrawer) {
                // A usable drop closes the drawer; a refused one leaves it shown.
                EXPECT_EQ(Child<QuDrawer>(f(), "MultiViewMain")->isHidden(), usable);
            }
            // Hidden in either case, so the next round starts with the drawer closed.
            f().HideDrawer();
            if (usable) {
                EXPECT_EQ(f().CurrentPageCode(), QuPageRecord);
                EXPECT_EQ(Child<QStackedWidget>(f(), "TabControl1")->currentWidget(), Child<QWidget>(f(), "PageDetail"));
                EXPECT_FALSE(Child<QPlainTextEdit>(f(), "MemoDoc")->isReadOnly());
                EXPECT_EQ(Child<QPlainTextEdit>(f(), "MemoDoc")->toPlainText(), EditorForm(drag.text));
                // A note made by a drop has no URL.
                EXPECT_TRUE(Child<QLineEdit>(f(), "EditUrl")->text().isEmpty());
            } else {
                EXPECT_EQ(f().CurrentPageCode(), QuPageList);
                EXPECT_EQ(MemoDoc(f())->toPlainText(), QStringLiteral("untouched"));
            }
            // No pair of target and drag may raise the unknown-error toast.
            EXPECT_EQ(w.prompts->toastKeys.count(QStringLiteral("unknown-error")), 0);
        }
    }
}

TEST_F(DropTest, WithNoNotebookOpenADropDoesNothingOnAnyTarget)
{
    // With the notebook closed, even the usable text below must be ignored on every target.
    f().Data().CloseDatabase();
    ASSERT_FALSE(f().Data().IsOpen());
    const std::unique_ptr<QMimeData> data = Text(QStringLiteral("dropped"));
    for (const Target& target : Targets()) {
        SCOPED_TRACE(target.name);
        f().ShowPage(QuPageOpenDatabase);
        MemoDoc(f())->setPlainText(QStringLiteral("untouched"));
        DragOnto(target.widget, data.get(), true);
        EXPECT_EQ(f().CurrentPageCode(), QuPageOpenDatabase);
        EXPECT_EQ(MemoDoc(f())->toPlainText(), QStringLiteral("untouched"));
    }
}


// ---- what a drop stores, against the editor's own saving --------------------

class DropSaveTest : public EditorWindowTest {
protected:
    // Drops data on the record list, as a user drops onto the window.
    void DropOnList(const QMimeData* data) { DragOnto(Child<QuRecordListView>(f(), "ListViewRecords"), data, true); }
    int Rows()
    {
        // Lists all records with an empty filter before counting, so the count includes anything
        // just stored.
        f().List().ListRecords(QuViewAll, QString());
        // The row count of the list model after that listing.
        return Child<QuRecordListModel>(f(), "RecordListModel")->rowCount();
    }
};

TEST_F(DropSaveTest, ADropIsStoredAsTheEditorGivesItBackAndTheNextLeaveStoresNothing)
{
    // A note stored before any drop, which must come through every drop unchanged.
    const QString older = Store(QStringLiteral("# Older note"));
    // A file is stored as "## name", an empty line and its body with LF breaks and a final break;
    // dragged text only has CRLF turned into LF, with no heading and no break added.
    const struct {
        const char* what;
        QString file;
        QString dragged;
        QString stored;
    } cases[] = {
        {"file with a byte-order mark and LF",
         WriteDropFile(QStringLiteral("Plan.md"), "\xEF\xBB\xBF# Plan\nmilk\n\xE7\x89\x9B\xE5\xA5\xB6\n"), QString(),
         QStringLiteral("## Plan\n\n# Plan\nmilk\n\u725B\u5976\n")},
        {"file with CR LF and empty lines", WriteDropFile(QStringLiteral("crlf.txt"), "a\r\n\r\nb"), QString(),
         QStringLiteral("## crlf\n\na\n\nb\n")},
        {"file with lone CRs", WriteDropFile(QStringLiteral("old mac.txt"), "one\rtwo\r"), QString(),
         QStringLiteral("## old mac\n\none\ntwo\n")},
        {"dragged text", QString(), QStringLiteral("Selected\r\ntext"), QStringLiteral("Selected\ntext")},
    };
    int rows = Rows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases with no file name drop their dragged text instead.
        const std::unique_ptr<QMimeData> data = c.file.isEmpty() ? Text(c.dragged) : Files({c.file});
        DropOnList(data.get());
        // A drop is stored at once, so the open note already has a uuid.
        const QString uuid = f().CurrentUuid();
        ASSERT_FALSE(uuid.isEmpty());
        EXPECT_EQ(f().CurrentPageCode(), QuPageRecord);
        EXPECT_FALSE(MemoDoc(f())->isReadOnly());
        EXPECT_EQ(Read(uuid).doc, c.stored);
        EXPECT_EQ(MemoDoc(f())->toPlainText(), c.stored);
        // One new row, at the top of the list.
        EXPECT_EQ(Child<QuRecordListModel>(f(), "RecordListModel")->rowCount(), ++rows);
        EXPECT_EQ(Child<QuRecordListModel>(f(), "RecordListModel")->Row(0).uuid, uuid);
        // The next leave of the editor finds nothing to save.
        MemoDoc(f())->setFocus(Qt::MouseFocusReason);
        Leave();
        // Leaving right after a drop makes no version, since the stored text equals what the
        // editor shows.
        EXPECT_EQ(Versions(uuid), 0);
        EXPECT_EQ(Read(uuid).doc, c.stored);
        EXPECT_TRUE(w.prompts->toastKeys.isEmpty());
    }
    EXPECT_EQ(Read(older).doc, QStringLiteral("# Older note"));
}

TEST_F(DropSaveTest, TheContentPlaceholderNeverStaysOverADroppedNote)
{
    // A note whose body is then cleared, since the placeholder shows over an empty body.
    const QString empty = Store(QStringLiteral("# Soon empty"));
    QuRecord emptied = Read(empty);
    emptied.doc.clear();
    ASSERT_EQ(f().Data().UpdateRecord(emptied), QuResultDone);
    const struct {
        const char* name;
        std::function<void()> before;
        bool placeholder; // the placeholder shows before the drop
    } roads[] = {
        // The new note's memo takes the cursor, which hides the placeholder.
        {"after the add button", [this] {
             f().ShowPage(QuPageList);
             // Focus is cleared first, so only the add button's own focus move can hide the
             // placeholder.
             if (QWidget* focus = QApplication::focusWidget())
                 focus->clearFocus();
             f().toolAddClick();
         }, false},
        {"after a record with an empty body", [this, empty] { f().List().ListRecords(QuViewAll, QString()); f().Note().OpenRecord(empty); },
         true},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        road.before();
        // Confirms the placeholder state each road should leave before the drop.
        ASSERT_EQ(LabelDoc(f())->isHidden(), !road.placeholder);
        const std::unique_ptr<QMimeData> data = Text(QStringLiteral("dropped over the placeholder"));
        // Dropped on the header tool bar rather than the list.
        DragOnto(Child<QWidget>(f(), "ToolBarHead"), data.get(), true);
        ASSERT_EQ(f().CurrentPageCode(), QuPageRecord);
        EXPECT_EQ(MemoDoc(f())->toPlainText(), QStringLiteral("dropped over the placeholder"));
        // After the drop, with either starting state, the placeholder is hidden.
        EXPECT_TRUE(LabelDoc(f())->isHidden());
    }
}

TEST_F(DropSaveTest, ADraggedTextWithANulIsRefusedWithTheToastAndStoresNothing)
{
    const int rows = Rows();
    // A NUL in the middle of otherwise plain text.
    const QString text = QStringLiteral("before") + QChar(0) + QStringLiteral("after");
    const std::unique_ptr<QMimeData> data = Text(text);
    DropOnList(data.get());
    // The toast says why the text was not stored.
    EXPECT_EQ(w.prompts->toastKeys, QStringList{QStringLiteral("msgTextNotKept")});
    // No note is made, although the drop still leaves the window on the record page.
    EXPECT_TRUE(f().CurrentUuid().isEmpty());
    EXPECT_EQ(f().CurrentPageCode(), QuPageRecord);
    EXPECT_EQ(Rows(), rows);
}

TEST_F(DropSaveTest, DuringASyncADropKeepsTheOpenNotesEditAndIsRefused)
{
    const QString uuid = Store(QStringLiteral("# Open note\nstored"));
    Edit(uuid);
    MemoDoc(f())->setPlainText(QStringLiteral("# Open note\nedited, not yet saved"));
    const int rows = Rows();
    // NotebookChoice stands for a sync in progress, during which a drop must store nothing.
    f().Sync().SetState(QuSyncState::NotebookChoice);
    const std::unique_ptr<QMimeData> data = Text(QStringLiteral("dropped"));
    DropOnList(data.get());
    EXPECT_EQ(w.prompts->toastKeys, QStringList{QStringLiteral("msgSyncing")});
    EXPECT_EQ(f().CurrentPageCode(), QuPageRecord);
    EXPECT_EQ(f().CurrentUuid(), uuid);
    // The unsaved edit stays in the editor and is neither replaced by the dropped text nor saved.
    EXPECT_EQ(MemoDoc(f())->toPlainText(), QStringLiteral("# Open note\nedited, not yet saved"));
    EXPECT_EQ(Read(uuid).doc, QStringLiteral("# Open note\nstored"));
    EXPECT_EQ(Rows(), rows);
    // Once the sync is over, the edit is saved where it belongs.
    f().Sync().SetState(QuSyncState::Idle);
    // Focus in the editor, then Leave, is the path that saves an edit.
    MemoDoc(f())->setFocus(Qt::MouseFocusReason);
    Leave();
    EXPECT_EQ(Read(uuid).doc, QStringLiteral("# Open note\nedited, not yet saved"));
    // The edit went into the existing note, so no row was added.
    EXPECT_EQ(Rows(), rows);
}

TEST_F(DropSaveTest, DuringASyncADropWithNothingOpenStaysInTheEditorUntilItCanBeSaved)
{
    const int rows = Rows();
    // Same sync state, but with no note open before the drop.
    f().Sync().SetState(QuSyncState::NotebookChoice);
    const std::unique_ptr<QMimeData> data = Text(QStringLiteral("dropped during a sync"));
    DropOnList(data.get());
    EXPECT_EQ(w.prompts->toastKeys, QStringList{QStringLiteral("msgSyncing")});
    EXPECT_EQ(f().CurrentPageCode(), QuPageRecord);
    EXPECT_TRUE(f().CurrentUuid().isEmpty());
    // The dropped text waits in the editor without a uuid.
    EXPECT_EQ(MemoDoc(f())->toPlainText(), QStringLiteral("dropped during a sync"));
    EXPECT_EQ(Rows(), rows);
    f().Sync().SetState(QuSyncState::Idle);
    MemoDoc(f())->setFocus(Qt::MouseFocusReason);
    // Leaving once the sync is idle stores the waiting text as a new note, one row more than
    // before.
    Leave();
    ASSERT_FALSE(f().CurrentUuid().isEmpty());
    EXPECT_EQ(Read(f().CurrentUuid()).doc, QStringLiteral("dropped during a sync"));
    EXPECT_EQ(Rows(), rows + 1);
}

} // namespace
} // namespace quillo::test
