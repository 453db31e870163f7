// The note page's saves in the real window: on leave, before the note is
// replaced or the window goes, a note changed or deleted under another
// program, and a refusal that leaves the text to the user.
#include "EditorTestSupport.h"
#include "HeldConnection.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTextDocument>

#include <functional>
#include <vector>

namespace quillo::test {
namespace {

// Drives the real note window through its save paths, checking what reaches the store, the list
// rows, the toasts and the prompts after each way of leaving the editor. Every test stores records
// with Store, opens one with Edit or OpenRecord, types into the memo and takes a road: Leave,
// back, another record, a new note, hiding, quitting or restoring a version. Then it reads the
// store back with Read, Versions and NoteTexts. Some tests run OtherProgram as a separate process,
// or hold the notebook through a connection, to change the notebook underneath the window. The
// prompts stub records toastKeys and confirmTexts and answers confirms from confirmAnswers, so
// each case clears those lists before the step it checks.
class NoteSaveTest : public EditorWindowTest {};

// A road that takes the editor's note away.
struct Road {
    // Shown through SCOPED_TRACE so a failing case names the road it took.
    const char* name;
    // Takes the window only, so each road can be run against the same fixture window in a loop.
    std::function<void(TMainForm&)> go;
};

// The roads that put another note into the editor.
std::vector<Road> ReplacingRoads(const QString& other)
{
    // Both roads leave the editor holding a different note. The record road opens the captured
    // uuid, and the add road goes through the list page first, as a user would.
    return {
        {"another record opened", [other](TMainForm& f) { f.Note().OpenRecord(other); }},
        {"a new note started", [](TMainForm& f) { f.ShowPage(QuPageList); f.toolAddClick(); }},
    };
}

// ---- saving on leave -------------------------------------------------------

TEST_F(NoteSaveTest, LeavingTheEditorSavesWhatChangedAndNothingElse)
{
    // A link of 40000 'u' characters plus its prefix, so the case can check that a save stores the
    // link whole rather than cut short.
    const QString longUrl = QStringLiteral("https://example.org/") + QString(40000, QLatin1Char('u'));
    // One row per way of leaving. It holds the stored record, the edit made before leaving, and
    // what the store, toasts and list row must show afterwards.
    struct Case {
        const char* name;
        QString doc, url, login, password; // the stored record
        std::function<void(TMainForm&)> edit;
        bool stored;          // a save reached the store
        QString toast;        // the last toast ("" for none)
        QString expectDoc;    // the stored body afterwards
        QString expectUrl;
        QString expectLogin;
        QString rowTitle;     // the list row's text afterwards
        int rowLink;          // the row's link bit afterwards
    } cases[] = {
        {"unchanged", QStringLiteral("# Plain\nbody"), {}, {}, {}, [](TMainForm&) {}, false, {},
         QStringLiteral("# Plain\nbody"), {}, {}, QStringLiteral("Plain"), 0},
        {"stored with CR LF and CR", QStringLiteral("# Imported\r\nline one\r\nline two\rend"),
         QStringLiteral("x.org"), {}, {}, [](TMainForm&) {}, false, {},
         QStringLiteral("# Imported\r\nline one\r\nline two\rend"), QStringLiteral("x.org"), {},
         QStringLiteral("Imported"), 1},
        {"body changed", QStringLiteral("# Old\nbody"), {}, {}, {},
         [](TMainForm& f) { MemoDoc(f)->setPlainText(QStringLiteral("# New title\nbody")); }, true, {},
         QStringLiteral("# New title\nbody"), {}, {}, QStringLiteral("New title"), 0},
        {"login only", QStringLiteral("# Site\nnotes"), QStringLiteral("example.org"), QStringLiteral("me"), {},
         [](TMainForm& f) { EditLogin(f)->setText(QStringLiteral("you")); }, true, {},
         QStringLiteral("# Site\nnotes"), QStringLiteral("example.org"), QStringLiteral("you"),
         QStringLiteral("Site"), 1},
        {"link cleared", QStringLiteral("# Site\nnotes"), QStringLiteral("example.org"), {}, {},
         [](TMainForm& f) { EditUrl(f)->clear(); }, true, {}, QStringLiteral("# Site\nnotes"), {}, {},
         QStringLiteral("Site"), 0},
        {"long link kept whole", QStringLiteral("# Long\nx"), longUrl, {}, {},
         [](TMainForm& f) { MemoDoc(f)->appendPlainText(QStringLiteral("more")); }, true, {},
         QStringLiteral("# Long\nx\nmore"), longUrl, {}, QStringLiteral("Long"), 1},
        {"body emptied", QStringLiteral("# Keep\nme"), {}, {}, {},
         [](TMainForm& f) { MemoDoc(f)->clear(); }, false, QStringLiteral("msgNoteEmpty"),
         QStringLiteral("# Keep\nme"), {}, {}, QStringLiteral("Keep"), 0},
        {"refused during a sync", QStringLiteral("# Busy\nbody"), {}, {}, {},
         [](TMainForm& f) {
             // The change is typed first and the sync state set after, so the save is refused for
             // the sync and not because nothing changed.
             MemoDoc(f)->setPlainText(QStringLiteral("# Busy\ntyped"));
             // The sync is put back to Idle after Leave, so the refusal applies only to this
             // case's leave.
             f.Sync().SetState(QuSyncState::NotebookChoice);
         },
         false, QStringLiteral("msgSyncing"), QStringLiteral("# Busy\nbody"), {}, {},
         QStringLiteral("Busy"), 0},
    };
    // Cases share one window, so each one ends by going back to the list to leave the next case a
    // fresh start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The link, login and password are stored along with the body, so each case can check
        // which fields a save rewrote.
        const QString uuid = Store(c.doc, c.url, c.login, c.password);
        Edit(uuid);
        // The version count before leaving is the baseline. A save that reaches the store adds
        // exactly one to it, and a skipped or refused save adds none.
        const int versions = Versions(uuid);
        // Cleared so LastToast reflects only this case's leave. An empty string means no toast at
        // all.
        w.prompts->toastKeys.clear();
        c.edit(f());
        // Captured after the edit and before leaving, to check that neither a save nor a refusal
        // changes what the editor shows.
        const QString typed = MemoDoc(f())->toPlainText();
        // Leave comes before the sync reset, so the refused case's state is still NotebookChoice
        // at the moment of the save.
        Leave();
        // Reset before the next case, so a leftover sync state cannot refuse its save.
        f().Sync().SetState(QuSyncState::Idle);
        EXPECT_EQ(w.prompts->LastToast(), c.toast);
        const QuRecord stored = Read(uuid);
        EXPECT_EQ(stored.doc, c.expectDoc);
        EXPECT_EQ(stored.url, c.expectUrl);
        EXPECT_EQ(stored.url_account, c.expectLogin);
        // For the unchanged and CR LF cases this proves no save was made at all, not merely one
        // that wrote the same text.
        EXPECT_EQ(Versions(uuid), versions + (c.stored ? 1 : 0));
        // A refused save keeps the typed text in the editor.
        EXPECT_EQ(MemoDoc(f())->toPlainText(), typed);
        // The row must exist before its title and link bit are read. The list row is checked apart
        // from the store, since the row is updated on its own after a save.
        ASSERT_NE(Row(uuid), nullptr);
        EXPECT_EQ(Row(uuid)->title, c.rowTitle);
        // The link bit follows the stored link. The "link cleared" case drops it to 0 even though
        // the body stayed the same.
        EXPECT_EQ(Row(uuid)->flags & 1, c.rowLink);
        f().toolBackClick();
    }
}

// A save refused during a sync is not lost: the next leave, once the sync is idle, stores the text
// typed before the refusal.
TEST_F(NoteSaveTest, TheRefusedSaveIsMadeAtTheNextLeave)
{
    const QString uuid = Store(QStringLiteral("# Busy\nbody"));
    Edit(uuid);
    MemoDoc(f())->setPlainText(QStringLiteral("# Busy\ntyped"));
    f().Sync().SetState(QuSyncState::NotebookChoice);
    Leave();
    EXPECT_EQ(Read(uuid).doc, QStringLiteral("# Busy\nbody"));
    f().Sync().SetState(QuSyncState::Idle);
    // Focus goes back to the memo so the second Leave is a real leave from the editor again.
    MemoDoc(f())->setFocus(Qt::MouseFocusReason);
    Leave();
    // The text typed before the refusal is what gets stored, with no retyping needed.
    EXPECT_EQ(Read(uuid).doc, QStringLiteral("# Busy\ntyped"));
}

// A right-click menu on the memo takes the focus, but that focus loss must not count as leaving
// the note.
TEST_F(NoteSaveTest, TheMemosContextMenuIsNoLeave)
{
    const QString uuid = Store(QStringLiteral("# Menu\nbody"));
    Edit(uuid);
    MemoDoc(f())->setPlainText(QStringLiteral("# Menu\nchanged"));
    // The real right-click road: the menu pops up and takes the focus.
    AllowQtWarning raise(QStringLiteral("This plugin does not support"));
    // The event goes to the memo's viewport with a global position mapped from the local point,
    // the same way a mouse right-click reaches it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                            MemoDoc(f())->viewport()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(MemoDoc(f())->viewport(), &event);
    // Waits for the named popup menu to be visible, so the focus has really moved to it before the
    // store is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Child<QMenu>(f(), "PopupMenuDoc")->isVisible(); }));
    // A short pause lets any save queued by the focus change run before the store is read.
    QTest::qWait(50);
    EXPECT_EQ(Read(uuid).doc, QStringLiteral("# Menu\nbody"));
    Child<QMenu>(f(), "PopupMenuDoc")->close();
    // Closing the menu hands the focus back. The check after waiting shows that this return does
    // not save either.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Child<QMenu>(f(), "PopupMenuDoc")->isVisible(); }));
    QTest::qWait(50);
    // No version was made while the menu was up or after it closed. The change is saved only by
    // the real Leave below.
    EXPECT_EQ(Versions(uuid), 0);
    Leave();
    EXPECT_EQ(Read(uuid).doc, QStringLiteral("# Menu\nchanged"));
}

// A note begun with the add button is stored only when it has text. Its first save creates one
// record and row, and later saves update that same row.
TEST_F(NoteSaveTest, ANewNoteIsCreatedOnceAndThenUpdatedInItsOwnRow)
{
    const QString older = Store(QStringLiteral("# Older\nnote"));
    // Listing first makes the list model hold the older record, so row counts below start at 1.
    f().List().ListRecords(QuViewAll, QString());
    ASSERT_EQ(f().UiState().RecordCount, 1);
    // Sets the older record as current, so the test can check that the new note's save replaces it
    // with the new uuid.
    f().SetCurrentUuid(older);

    // New notes that must not be stored. A link or a password alone brings the msgNoteEmpty toast,
    // while a note with nothing typed leaves silently.
    struct Empty {
        const char* name;
        std::function<void(TMainForm&)> fill;
        QString toast;
    } empties[] = {
        {"nothing typed", [](TMainForm&) {}, {}},
        {"only a link", [](TMainForm& f) { EditUrl(f)->setText(QStringLiteral("example.org")); },
         QStringLiteral("msgNoteEmpty")},
        {"only a password", [](TMainForm& f) { EditPwd(f)->setText(QStringLiteral("secret")); },
         QStringLiteral("msgNoteEmpty")},
    };
    for (const Empty& e : empties) {
        SCOPED_TRACE(e.name);
        f().ShowPage(QuPageList);
        f().toolAddClick();
        ASSERT_EQ(f().CurrentPageCode(), QuPageNewRecord);
        // A fresh note has no uuid until its first save gives it one.
        EXPECT_TRUE(f().CurrentUuid().isEmpty());
        MemoDoc(f())->setFocus(Qt::MouseFocusReason);
        w.prompts->toastKeys.clear();
        e.fill(f());
        Leave();
        EXPECT_EQ(w.prompts->LastToast(), e.toast);
        // No record was created, so the editor still has no uuid and the list still shows only the
        // older row.
        EXPECT_TRUE(f().Note().RecordEdit().uuid.isEmpty());
        EXPECT_EQ(Child<QuRecordListModel>(f(), "RecordListModel")->rowCount(), 1);
    }

    f().ShowPage(QuPageList);
    f().toolAddClick();
    MemoDoc(f())->setFocus(Qt::MouseFocusReason);
    // Non-Latin text checks that the title shown in the row is taken from the body's first
    // heading.
    MemoDoc(f())->setPlainText(QStringLiteral("# 第一版\n内容"));
    EditUrl(f())->setText(QStringLiteral("example.org"));
    Leave();
    const QString uuid = f().Note().RecordEdit().uuid;
    // Only a created record gets a uuid, so this size check also shows that the first save went
    // through.
    ASSERT_EQ(uuid.size(), 22);
    EXPECT_EQ(f().CurrentUuid(), uuid);
    // The record count rises by one, and the new row goes first and is selected.
    EXPECT_EQ(f().UiState().RecordCount, 2);
    ASSERT_EQ(Child<QuRecordListModel>(f(), "RecordListModel")->rowCount(), 2);
    EXPECT_EQ(Child<QuRecordListModel>(f(), "RecordListModel")->Row(0).title, QStringLiteral("第一版"));
    EXPECT_EQ(Child<QuRecordListView>(f(), "ListViewRecords")->currentIndex().row(), 0);
    // The link bit comes from the example.org link typed along with the body.
    EXPECT_EQ(Child<QuRecordListModel>(f(), "RecordListModel")->Row(0).flags & 1, 1);
    EXPECT_EQ(Row(older)->title, QStringLiteral("Older"));

    // The same note is edited again. The second leave must update its row and not create another.
    MemoDoc(f())->setFocus(Qt::MouseFocusReason);
    MemoDoc(f())->setPlainText(QStringLiteral("# 第二版\n内容"));
    EditUrl(f())->clear();
    Leave();
    // The uuid is unchanged, so this was an update. Clearing the link drops the row's link bit,
    // and the older row is untouched.
    EXPECT_EQ(f().Note().RecordEdit().uuid, uuid);
    EXPECT_EQ(Child<QuRecordListModel>(f(), "RecordListModel")->rowCount(), 2);
    EXPECT_EQ(Row(uuid)->title, QStringLiteral("第二版"));
    EXPECT_EQ(Row(uuid)->flags & 1, 0);
    EXPECT_EQ(Row(older)->title, QStringLiteral("Older"));
    EXPECT_EQ(Read(uuid).doc, QStringLiteral("# 第二版\n内容"));
    // Listing the view again gives the same count, so the new note was counted once and not twice.
    f().List().ListRecords(QuViewAll, QString());
    EXPECT_EQ(f().UiState().RecordCount, 2);
}

TEST_F(NoteSaveTest, AfterASaveTheRowShowsTheStoredTitleAndLinkOrLeavesTheView)
{
    const QString bank = QStringLiteral("https://bank.example");
    // The records the list holds, in no order.
    const auto shown = [this] {
        QStringList uuids;
        for (int row = 0; row < Child<QuRecordListModel>(f(), "RecordListModel")->rowCount(); ++row)
            uuids << Child<QuRecordListModel>(f(), "RecordListModel")->Row(row).uuid;
        uuids.sort();
        return uuids;
    };
    // Each case saves one record in a numbered view and says whether the view should still list
    // it. Leaving a link-based view drops the row, and the count falls by one.
    struct Case {
        const char* name;
        int view;
        const char* tag;  // the record's tag, and the tag of view 6
        bool favorite;    // the record is a favourite
        QString url;      // the stored link
        QString typedUrl; // the link left in the editor
        bool listed;      // the view still lists the record
    } cases[] = {
        {"links, link cleared", 3, "", false, bank, QString(), false},
        {"notes, link typed", 2, "", false, QString(), bank, false},
        {"links, link changed", 3, "", false, bank, QStringLiteral("https://other.example"), true},
        {"all, link cleared", 0, "", false, bank, QString(), true},
        {"visited, link typed", 1, "", false, QString(), bank, true},
        {"favourites, link cleared", 4, "", true, bank, QString(), true},
        {"one tag, link typed", 6, "work", false, QString(), bank, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A neighbour record is stored with the same link and marks, so the view is never empty
        // and rows other than the saved one can be compared.
        const QString other = Store(QStringLiteral("# Neighbour"), c.url);
        const QString uuid = Store(QStringLiteral("# Old title\nbody"), c.url);
        // Favourite and tag are set on both records, so the favourite view and the tag view list
        // both of them.
        for (const QString& id : {other, uuid}) {
            if (c.favorite)
                f().Data().SetFavorite(true, id);
            if (*c.tag)
                f().Data().SetRecordTag(id, QLatin1String(c.tag), true);
        }
        f().List().ListRecords(c.view, QLatin1String(c.tag));
        // The count before the save, to compare against after a row leaves or stays.
        const int count = f().UiState().RecordCount;
        ASSERT_NE(Row(uuid), nullptr);
        f().Note().OpenRecord(uuid);
        ASSERT_EQ(f().CurrentPageCode(), QuPageRecord);
        // Opens the edit panel only when it is hidden, so the memo is editable in either layout.
        if (PanelDetailRight(f())->isHidden())
            f().Note().ButtonEditClick();
        MemoDoc(f())->setFocus(Qt::MouseFocusReason);
        MemoDoc(f())->setPlainText(QStringLiteral("# New title\nbody"));
        EditUrl(f())->setText(c.typedUrl);
        Leave();
        // ASSERT stops the case if the link did not store, since every check below depends on it.
        ASSERT_EQ(Read(uuid).url, c.typedUrl);
        // The note page keeps its title.
        EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), f().Caption(QStringLiteral("Record")));

        // The list is what listing the view anew gives.
        EXPECT_EQ(Row(uuid) != nullptr, c.listed);
        EXPECT_EQ(f().UiState().RecordCount, count - (c.listed ? 0 : 1));
        // The tag view is skipped here. Only the other views are checked to label as the combo
        // item text followed by the count in parentheses.
        if (c.view != 6) {
            EXPECT_EQ(Child<QLabel>(f(), "LabelView")->text(), QStringLiteral("%1(%2)")
                                                 .arg(Child<QComboBox>(f(), "ComboBoxView")->itemText(c.view))
                                                 .arg(f().UiState().RecordCount));
        }
        if (c.listed) {
            EXPECT_EQ(Row(uuid)->title, QStringLiteral("New title"));
            // The flags are the link flag when a link was typed, combined with the favourite flag
            // for favourite records.
            EXPECT_EQ(Row(uuid)->flags, (c.typedUrl.isEmpty() ? 0 : kFlagLink) |
                                            (c.favorite ? kFlagFavorite : 0));
            // Tags are shown with a trailing comma, for example "work," for the work tag.
            EXPECT_EQ(Row(uuid)->tags, *c.tag ? QLatin1String(c.tag) + QLatin1Char(',') : QString());
        }
        const QStringList after = shown();
        f().toolBackClick();
        f().List().ListRecords(c.view, QLatin1String(c.tag));
        // A fresh listing after going back gives the same records and count as the in-place update
        // did.
        EXPECT_EQ(shown(), after);
        EXPECT_EQ(f().UiState().RecordCount, count - (c.listed ? 0 : 1));
        // Both records are deleted so the next case starts with only its own two records.
        for (const QString& id : {other, uuid})
            f().Data().DeleteRecord(id);
    }

    // A record that left the view comes back first, marks and all, when a
    // later save puts it in the view again.
    const QString uuid = Store(QStringLiteral("# Away\nbody"), bank);
    // The record is marked as a favourite and tagged before it leaves the links view, to check
    // that these marks survive a drop and a return.
    f().Data().SetFavorite(true, uuid);
    f().Data().SetRecordTag(uuid, QStringLiteral("work"), true);
    // A newer record with a link keeps the links view non-empty, and it makes row 0 a real test of
    // where the record comes back.
    Store(QStringLiteral("# Newer"), bank);
    f().List().ListRecords(QuViewLinks, QString());
    f().Note().OpenRecord(uuid);
    if (PanelDetailRight(f())->isHidden())
        f().Note().ButtonEditClick();
    EditUrl(f())->setFocus(Qt::MouseFocusReason);
    EditUrl(f())->clear();
    Leave();
    // Clearing the link drops the record from the links view.
    EXPECT_EQ(Row(uuid), nullptr);
    EditUrl(f())->setFocus(Qt::MouseFocusReason);
    EditUrl(f())->setText(bank);
    Leave();
    ASSERT_NE(Row(uuid), nullptr);
    // Typing the link back returns it to row 0, ahead of the newer record, with its link flag,
    // favourite flag and tag. The count returns to 2.
    EXPECT_EQ(Child<QuRecordListModel>(f(), "RecordListModel")->Row(0).uuid, uuid);
    EXPECT_EQ(Row(uuid)->flags, kFlagLink | kFlagFavorite);
    EXPECT_EQ(Row(uuid)->tags, QStringLiteral("work,"));
    EXPECT_EQ(f().UiState().RecordCount, 2);
}

// Text still being typed, with the memo holding the focus and no Leave, is stored on each road
// that replaces the note or closes the window.
TEST_F(NoteSaveTest, TextNeverLeftIsSavedBeforeItIsReplacedOrTheWindowGoes)
{
    const QString a = Store(QStringLiteral("# A\none"));
    const QString b = Store(QStringLiteral("# B\ntwo"));
    std::vector<Road> roads = ReplacingRoads(b);
    roads.insert(roads.end(), {
        {"the window hidden", [](TMainForm& f) { f.hide(); }},
        {"the program quits", [](TMainForm&) {
             // Quit is queued and the event loop is entered, so the quit runs inside a real loop,
             // as it does in the running program.
             QTimer::singleShot(0, qApp, &QCoreApplication::quit);
             QApplication::exec();
         }},
        {"save before quit", [](TMainForm& f) { f.SaveBeforeQuit(); }},
    });
    // Each round types a different text, so the check below cannot pass on a save left over from
    // an earlier road.
    int round = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // The window is shown and activated again, because earlier roads hide it or quit.
        ASSERT_NO_FATAL_FAILURE(ShowActive());
        Edit(a);
        const QString text = QStringLiteral("# A\ntyped %1").arg(++round);
        // Typed with the memo still holding the focus.
        MemoDoc(f())->setPlainText(text);
        road.go(f());
        EXPECT_EQ(Read(a).doc, text);
    }
}

// ---- a note under another program ------------------------------------------

// Another program's one step on the notebook (its own process, connection
// and keys); true when it was done.
bool OtherProgram(const QString& path, const QString& password, const QStringList& step)
{
    // A separate process works on the notebook file, with its own connection, just as another
    // program would.
    QProcess tool;
    // The tool's error output is forwarded to the test's own, so a failed step shows why it
    // failed.
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(QUILLO_NOTEBOOK_TOOL), QStringList{path, password} + step);
    // waitForFinished(-1) waits with no timeout. The step counts as done only on a normal exit
    // with code 0.
    return tool.waitForFinished(-1) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The tray's Exit inside a running event loop; true when it ended the loop
// (the program quit), false when the program went on.
bool QuitFromTray(TMainForm& f)
{
    // If the Exit click does not quit, this timer ends the loop with code 5, so exec returns
    // non-zero and the helper reports false.
    QTimer held;
    held.setSingleShot(true);
    QObject::connect(&held, &QTimer::timeout, [] { QCoreApplication::exit(5); });
    // The click is queued so it runs inside the exec below. The fallback timer is started only
    // when the shell did not start quitting.
    QTimer::singleShot(0, &f, [&] {
        f.Shell().MenuItemExitClick();
        if (!f.Shell().Quitting())
            held.start(0);
    });
    // A return of 0 means the Exit click ended the loop itself.
    const bool quit = QApplication::exec() == 0;
    held.stop();
    // The next case quits again.
    f.Shell().ForgetQuit();
    return quit;
}

// The roads that take the note out of the editor; each says whether it went
// on (the page it leads to, the program ended).
struct LeavingRoad {
    const char* name;
    std::function<bool(TMainForm&)> go;
};

// Each road reports whether it got where it was going: the list page, the other record open in the
// editor, an empty new note, or a finished quit.
std::vector<LeavingRoad> LeavingRoads(const QString& other)
{
    return {
        {"back", [](TMainForm& f) { f.toolBackClick(); return f.CurrentPageCode() == QuPageList; }},
        {"another record opened",
         [other](TMainForm& f) {
             f.Note().OpenRecord(other);
             return f.CurrentPageCode() == QuPageRecord && f.Note().RecordEdit().uuid == other;
         }},
        {"a new note started",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             f.toolAddClick();
             return f.CurrentPageCode() == QuPageNewRecord && f.Note().RecordEdit().uuid.isEmpty();
         }},
        {"the program quits", [](TMainForm& f) { return QuitFromTray(f); }},
    };
}

// Another program deletes the stored record while its text sits unsaved. Every road then stores
// the text as a new record, without asking, and goes on.
TEST_F(NoteSaveTest, ANoteDeletedByAnotherProgramIsKeptAsANewOneAndTheRoadGoesOn)
{
    const QString other = Store(QStringLiteral("# Other\nnote"));
    for (const LeavingRoad& road : LeavingRoads(other)) {
        SCOPED_TRACE(road.name);
        ASSERT_NO_FATAL_FAILURE(ShowActive());
        const QString gone = Store(QStringLiteral("# Gone\nstored"));
        ASSERT_NO_FATAL_FAILURE(Edit(gone));
        const QString typed = QStringLiteral("# Gone\ntyped before: ") + QLatin1String(road.name);
        MemoDoc(f())->setPlainText(typed);
        // An empty password is passed to the tool, matching the fixture's notebook, and the delete
        // removes the record the editor holds.
        ASSERT_TRUE(OtherProgram(path, QString(), {QStringLiteral("delete"), gone}));
        w.prompts->toastKeys.clear();
        EXPECT_TRUE(road.go(f()));
        // No confirm was shown and exactly one msgNoteSavedAsNew toast appeared. No unknown-error
        // toast came from saving to the deleted record.
        EXPECT_TRUE(w.prompts->confirmTexts.isEmpty());
        EXPECT_EQ(w.prompts->toastKeys.count(QStringLiteral("msgNoteSavedAsNew")), 1);
        EXPECT_EQ(w.prompts->toastKeys.count(QStringLiteral("unknown-error")), 0);
        // The text is a note of its own, listed first; the deleted one is
        // no longer listed.
        EXPECT_EQ(NoteTexts(path, QString()).count(typed), 1);
        EXPECT_EQ(Row(gone), nullptr);
        ASSERT_GT(Child<QuRecordListModel>(f(), "RecordListModel")->rowCount(), 0);
        EXPECT_EQ(Child<QuRecordListModel>(f(), "RecordListModel")->Row(0).title, QStringLiteral("Gone"));
        // The first row belongs to the new record, and reading it gives back the typed text.
        EXPECT_EQ(Read(Child<QuRecordListModel>(f(), "RecordListModel")->Row(0).uuid).doc, typed);
    }
}

// When another program deletes a locked note, the text is saved as a new record that is locked
// with the same password.
TEST_F(NoteSaveTest, ALockedNoteDeletedByAnotherProgramIsKeptUnderItsLock)
{
    const QString gone = Store(QStringLiteral("# Locked\nstored"));
    // The record is locked with "pw" before being opened, so opening it goes through the password
    // page.
    ASSERT_EQ(f().Data().SetRecordLock(gone, QString(), QStringLiteral("pw"), QString()), QuResultDone);
    f().List().ListRecords(QuViewAll, QString());
    f().Note().OpenRecord(gone);
    ASSERT_EQ(f().CurrentPageCode(), QuPageRecordPassword);
    Child<QLineEdit>(f(), "EditInputPwd")->setText(QStringLiteral("pw"));
    f().Password().ButtonInputPwdClick();
    ASSERT_EQ(f().CurrentPageCode(), QuPageRecord);
    if (PanelDetailRight(f())->isHidden())
        f().Note().ButtonEditClick();
    const QString typed = QStringLiteral("# Locked\ntyped");
    MemoDoc(f())->setPlainText(typed);
    ASSERT_TRUE(OtherProgram(path, QString(), {QStringLiteral("delete"), gone}));
    f().toolBackClick();
    ASSERT_EQ(f().CurrentPageCode(), QuPageList);
    ASSERT_GT(Child<QuRecordListModel>(f(), "RecordListModel")->rowCount(), 0);
    // The copy is taken from row 0 after going back. It must have a new uuid and carry the locked
    // flag.
    const QuRecordRow copy = Child<QuRecordListModel>(f(), "RecordListModel")->Row(0);
    EXPECT_NE(copy.uuid, gone);
    EXPECT_EQ(copy.flags & kFlagLocked, kFlagLocked);
    QuRecord record;
    record.uuid = copy.uuid;
    // Reading without the password is refused with QuResultWrongPassword. Reading with "pw" gives
    // the typed text, so the copy kept the original lock.
    EXPECT_EQ(f().Data().ReadRecord(record), QuResultWrongPassword);
    EXPECT_EQ(Read(copy.uuid, QStringLiteral("pw")).doc, typed);
}

// Another program changes the notebook password while a note is being typed. The text stays in the
// editor through every prompt until the new password is entered, and then it is saved.
TEST_F(NoteSaveTest, ANoteTypedWhileAnotherProgramChangedThePasswordIsSavedOnceTheNotebookOpens)
{
    const QString stored = Store(QStringLiteral("# Stored\nbefore"));
    struct Start {
        const char* name;
        std::function<void()> open;
        // The new-note start leaves this empty, so only the stored start checks its record
        // afterwards.
        QString uuid; // the record typed into ("" for a new note)
    } starts[] = {
        {"a new note", [this] { f().ShowPage(QuPageList); f().toolAddClick(); }, QString()},
        {"a stored note", [&] { Edit(stored); }, stored},
    };
    // Holds the notebook's current password across rounds. Each rekey starts from the password the
    // previous round set.
    QString password;
    int round = 0;
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        start.open();
        // The page code the start leads to, 9 for a new note and 8 for a stored one. Back from the
        // password page must return to it.
        const int page = start.uuid.isEmpty() ? 9 : 8;
        ASSERT_EQ(f().CurrentPageCode(), page);
        const QString typed = QStringLiteral("# Typed\nwhile the password changed, ") + QLatin1String(start.name);
        MemoDoc(f())->setPlainText(typed);
        // For example, round 1 rekeys from the empty password to "second-1", and round 2 rekeys
        // from "second-1" to "second-2".
        const QString next = QStringLiteral("second-%1").arg(++round);
        ASSERT_TRUE(OtherProgram(path, password, {QStringLiteral("rekey"), next}));
        password = next;
        w.prompts->toastKeys.clear();

        // Back asks for the notebook's password; back there is Cancel, and
        // the note comes back as typed.
        f().toolBackClick();
        ASSERT_EQ(f().CurrentPageCode(), QuPageOpenDatabase);
        EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("password-needed"));
        // The back button stays visible on the password page, because pressing it is the way to
        // cancel.
        EXPECT_FALSE(Child<QToolButton>(f(), "toolBack")->isHidden());
        f().toolBackClick();
        // Cancelling returns to the same page with the text, the edit panel open and the focus in
        // the memo.
        ASSERT_EQ(f().CurrentPageCode(), page);
        EXPECT_EQ(MemoDoc(f())->toPlainText(), typed);
        EXPECT_FALSE(PanelDetailRight(f())->isHidden());
        EXPECT_EQ(QApplication::focusWidget(), MemoDoc(f()));
        // The other roads ask for it too, and never drop the note.
        f().Note().OpenRecord(stored);
        ASSERT_EQ(f().CurrentPageCode(), QuPageOpenDatabase);
        f().toolBackClick();
        EXPECT_EQ(MemoDoc(f())->toPlainText(), typed);
        EXPECT_TRUE(w.prompts->confirmTexts.isEmpty());

        // A wrong password keeps the page; the right one opens the notebook
        // and saves the note.
        f().toolBackClick();
        ASSERT_EQ(f().CurrentPageCode(), QuPageOpenDatabase);
        // A wrong password leaves the page as it is. The right one opens the notebook, saves the
        // note and goes to the list.
        Child<QLineEdit>(f(), "EditInputPwd")->setText(QStringLiteral("wrong"));
        f().Password().ButtonInputPwdClick();
        EXPECT_EQ(f().CurrentPageCode(), QuPageOpenDatabase);
        Child<QLineEdit>(f(), "EditInputPwd")->setText(password);
        f().Password().ButtonInputPwdClick();
        EXPECT_EQ(f().CurrentPageCode(), QuPageList);
        // NoteTexts is read with the new password, since the notebook now opens only with it.
        EXPECT_TRUE(NoteTexts(path, password).contains(typed));
        if (!start.uuid.isEmpty()) {
            EXPECT_EQ(Read(start.uuid).doc, typed);
        }
        // The saved record is the one the editor holds, whether new or stored, and its row shows
        // the typed title.
        ASSERT_NE(Row(f().Note().RecordEdit().uuid), nullptr);
        EXPECT_EQ(Row(f().Note().RecordEdit().uuid)->title, QStringLiteral("Typed"));
    }
}

// A refusal that does not clear: the message names it, the editor keeps the
// text, and each road asks once whether to discard it: Cancel stays in the
// editor with the text, OK drops it and the road goes on.
TEST_F(NoteSaveTest, ARefusalThatDoesNotClearAsksOnceOnEveryRoadWhetherToDiscardTheText)
{
    // Opening the other record is one of the roads, so this record must exist before the loops.
    const QString other = Store(QStringLiteral("# Other\nnote"));
    // What the other program does while the road is taken, and undoes after.
    struct Cause {
        const char* name;
        const char* toast;
        bool recordsRead; // another record still opens meanwhile
        // Sets up the cause for the given uuid. The returned handle undoes it when the last copy
        // is released.
        std::function<std::shared_ptr<void>(const QString& uuid)> hold;
    } causes[] = {
        {"another program holds the notebook for writing", "msgDatabaseBusy", true,
         [this](const QString&) { return std::make_shared<NotebookHeldForWriting>(path); }},
        {"a damaged page", "msgDatabaseDamaged", false,
         [this](const QString&) -> std::shared_ptr<void> {
             // Looks up the records table's root page number, which decides where in the file the
             // bytes are overwritten.
             const int page = NotebookValue(path, QString(),
                                            QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'records'"))
                                  .toInt();
             EXPECT_GT(page, 1);
             auto file = std::make_shared<QFile>(path);
             EXPECT_TRUE(file->open(QIODevice::ReadWrite));
             // For example, root page 2 gives at = 1 * 4096 + 512 = 4608.
             const qint64 at = qint64(page - 1) * 4096 + 512;
             file->seek(at);
             // The original 64 bytes are kept, so the handle's deleter can write them back.
             const QByteArray was = file->read(64);
             file->seek(at);
             file->write(QByteArray(64, '\xA5'));
             file->flush();
             // An empty pointer carrying a deleter. The deleter still runs when the handle is
             // released, restoring the bytes and closing the file.
             return std::shared_ptr<void>(nullptr, [file, at, was](void*) {
                 file->seek(at);
                 file->write(was);
                 file->close();
             });
         }},
        {"another program locked the record", "password-needed", true,
         [this](const QString& uuid) {
             // The record is locked with a password the window does not know, so the window's save
             // needs a password it cannot give.
             EXPECT_TRUE(OtherProgram(path, QString(), {QStringLiteral("lock"), uuid, QStringLiteral("theirs")}));
             // Nothing to undo, so an empty handle is returned. Read below uses "theirs" for this
             // cause.
             return std::shared_ptr<void>();
         }},
    };
    for (const Cause& cause : causes) {
        for (const LeavingRoad& road : LeavingRoads(other)) {
            SCOPED_TRACE(std::string(cause.name) + ", " + road.name);
            ASSERT_NO_FATAL_FAILURE(ShowActive());
            const QString storedText = QStringLiteral("# Kept\nstored");
            const QString uuid = Store(storedText);
            ASSERT_NO_FATAL_FAILURE(Edit(uuid));
            const QString typed = QStringLiteral("# Kept\ntyped");
            MemoDoc(f())->setPlainText(typed);
            w.prompts->toastKeys.clear();
            w.prompts->confirmTexts.clear();
            {
                const std::shared_ptr<void> held = cause.hold(uuid);
                // Cancel: the editor, with the text.
                w.prompts->confirmAnswers = {false};
                EXPECT_FALSE(road.go(f()));
                EXPECT_EQ(w.prompts->confirmTexts.size(), 1);
                EXPECT_TRUE(w.prompts->confirmTexts.value(0).startsWith(f().Tr(QLatin1String(cause.toast))))
                    << w.prompts->confirmTexts.value(0).toStdString();
                EXPECT_TRUE(w.prompts->toastKeys.contains(QLatin1String(cause.toast)));
                // Cancel keeps the record page, the visible window, the open panel, the typed text
                // and the same uuid.
                EXPECT_EQ(f().CurrentPageCode(), QuPageRecord);
                EXPECT_TRUE(f().isVisible());
                EXPECT_FALSE(PanelDetailRight(f())->isHidden());
                EXPECT_EQ(MemoDoc(f())->toPlainText(), typed);
                EXPECT_EQ(f().Note().RecordEdit().uuid, uuid);
                // OK: the text goes, the road goes on.
                w.prompts->confirmTexts.clear();
                w.prompts->confirmAnswers = {true};
                // OK drops the text. After a damaged page, opening another record may still fail,
                // so for that pair only the single confirm is checked.
                const bool wentOn = road.go(f());
                if (cause.recordsRead || road.name != std::string("another record opened")) {
                    EXPECT_TRUE(wentOn);
                }
                EXPECT_EQ(w.prompts->confirmTexts.size(), 1);
            }
            // The text was dropped, so the editor no longer shows it. The stored body is
            // unchanged.
            EXPECT_NE(MemoDoc(f())->toPlainText(), typed);
            EXPECT_EQ(Read(uuid, cause.toast == std::string("password-needed") ? QStringLiteral("theirs")
                                                                               : QString())
                          .doc,
                      storedText);
        }
    }
}

// An open that fails (another program holds the notebook) or is abandoned
// (back from a locked record's password page) leaves the editor with the
// note it held and that note's copy: no later save writes it elsewhere.
TEST_F(NoteSaveTest, AFailedOrAbandonedOpenLeavesTheEditorToTheNoteItHeld)
{
    const QString aText = QStringLiteral("# A\nthe first note");
    const QString bText = QStringLiteral("# B\nthe second note");
    const QString lockedText = QStringLiteral("# Locked\nthe third note");
    const QString a = Store(aText);
    const QString b = Store(bText);
    const QString locked = Store(lockedText);
    ASSERT_EQ(f().Data().SetRecordLock(locked, QString(), QStringLiteral("pw"), QString()), QuResultDone);
    // Record c is updated once so it has a version, which the version-restore road can restore.
    const QString c = Store(QStringLiteral("# C\nold"));
    QuRecord changed = Read(c);
    changed.doc = QStringLiteral("# C\nnew");
    ASSERT_EQ(f().Data().UpdateRecord(changed), QuResultDone);
    VersionList versions;
    ASSERT_TRUE(f().Data().LoadVersions(c, &versions));
    ASSERT_FALSE(versions.versions.empty());
    // Takes the version number from the first loaded entry to pass to RestoreVersion.
    const int32_t version = versions.versions.front().second;

    // Three ways an open leaves the editor alone. Each one names the only toast that must appear,
    // or none.
    struct Start {
        const char* name;
        std::function<void(TMainForm&)> run;
        const char* toast; // what the open itself showed
    } starts[] = {
        {"the open failed while another connection held the notebook",
         [&](TMainForm& f) {
             // The notebook is held only while OpenRecord runs and is released when the lambda
             // returns.
             NotebookHeldExclusively held(path);
             f.Note().OpenRecord(b);
         },
         "msgDatabaseBusy"},
        {"back from a locked record's password page",
         [&](TMainForm& f) {
             f.Note().OpenRecord(locked);
             ASSERT_EQ(f.CurrentPageCode(), QuPageRecordPassword);
             f.toolBackClick();
         },
         nullptr},
        {"its password typed while another connection held the notebook, then back",
         [&](TMainForm& f) {
             f.Note().OpenRecord(locked);
             ASSERT_EQ(f.CurrentPageCode(), QuPageRecordPassword);
             Child<QLineEdit>(f, "EditInputPwd")->setText(QStringLiteral("pw"));
             {
                 NotebookHeldExclusively held(path);
                 f.Password().ButtonInputPwdClick();
             }
             // The unlock failed while the notebook was held, so the password page stays and back
             // leaves it.
             EXPECT_EQ(f.CurrentPageCode(), QuPageRecordPassword);
             f.toolBackClick();
         },
         "unknown-error"},
    };
    struct Road {
        const char* name;
        std::function<void(TMainForm&)> go;
    } roads[] = {
        {"the add button", [](TMainForm& f) { f.toolAddClick(); }},
        {"the window hidden", [](TMainForm& f) { f.hide(); }},
        {"the program quits", [](TMainForm&) {
             QTimer::singleShot(0, qApp, &QCoreApplication::quit);
             QApplication::exec();
         }},
        {"a version restored", [&](TMainForm& f) { f.RestoreVersion(c, version); }},
        {"another record opened", [&](TMainForm& f) { f.Note().OpenRecord(c); }},
    };
    // Every start is combined with every road. Each pair begins from a clean editor holding a,
    // left once and then backed out to the list.
    for (const Start& start : starts) {
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(start.name) + ", then " + road.name);
            ASSERT_NO_FATAL_FAILURE(ShowActive());
            Edit(a);
            // Leaving after Edit stores a as it stands, so its copy and the memo agree before the
            // start.
            Leave();
            f().toolBackClick();
            ASSERT_EQ(f().CurrentPageCode(), QuPageList);
            w.prompts->toastKeys.clear();
            start.run(f());
            EXPECT_EQ(w.prompts->toastKeys.join(QLatin1Char(',')),
                      start.toast ? QString::fromLatin1(start.toast) : QString());
            EXPECT_EQ(f().CurrentPageCode(), QuPageList);
            // The editor and its copy are the first note's still.
            EXPECT_EQ(f().Note().RecordEdit().uuid, a);
            // The editor's copy matches the memo, so a later save finds nothing changed and writes
            // nothing to a, b or the locked record.
            EXPECT_EQ(f().Note().RecordEdit().doc, f().Note().MemoText());

            w.prompts->toastKeys.clear();
            road.go(f());
            // No road tries to save into b or the locked record, which would bring a
            // password-needed or unknown-error toast.
            EXPECT_EQ(w.prompts->toastKeys.count(QStringLiteral("password-needed")), 0);
            EXPECT_EQ(w.prompts->toastKeys.count(QStringLiteral("unknown-error")), 0);
            // a, b and the locked record keep their stored bodies, so no road wrote the held note
            // over another record.
            EXPECT_EQ(Read(a).doc, aText);
            EXPECT_EQ(Read(b).doc, bText);
            EXPECT_EQ(Read(locked, QStringLiteral("pw")).doc, lockedText);
        }
    }
}

} // namespace
} // namespace quillo::test
