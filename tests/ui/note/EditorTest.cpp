// The note page in the real window: saving on leave, the rendered view and
// what it may load, the memo's menu, the appearance dialog, versions and the
// lock command.
#include "EditorTestSupport.h"
#include "HeldConnection.h"

#include "codec/CodecAdapters.h"

#include "settings/Settings.h"
#include "ui/note/QuColorPicker.h"
#include "ui/note/QuMarkdownView.h"
#include "ui/note/TFormDocOption.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <functional>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillo::test {
namespace {

// A listening socket on 127.0.0.1 that counts who knocks.
class Listener {
public:
    // The port field is zeroed by the value-initialised address, so bind lets the system pick a
    // free loopback port, which getsockname reads back. When socket, bind, listen or getsockname
    // fails, m_port stays 0, and the test treats that as failure.
    Listener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::listen(m_fd, 4) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~Listener()
    {
        // Only a socket that was opened is closed.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Port() const { return m_port; }
    // True when a connection is waiting within ms milliseconds.
    bool Knocked(int ms) const
    {
        // A listening socket reads as ready when a connection is waiting. Nothing accepts it, so a
        // knock stays pending until the listener goes. Returns false on timeout or on a poll
        // error.
        pollfd entry{m_fd, POLLIN, 0};
        return ::poll(&entry, 1, ms) > 0;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The fixture adds nothing to EditorWindowTest; the tests use its window f(), its prompt recorder
// w.prompts and its store helpers.
class EditorTest : public EditorWindowTest {};

// A road that takes the editor's note away.
struct Road {
    const char* name;
    std::function<void(TMainForm&)> go;
};

// The roads that put another note into the editor.
std::vector<Road> ReplacingRoads(const QString& other)
{
    // `other` is captured by value, so the lambdas stay valid after the argument goes.
    return {
        {"another record opened", [other](TMainForm& f) { f.OpenRecord(other); }},
        {"a new note started", [](TMainForm& f) { f.ShowPage(QuPageList); f.toolAddClick(); }},
    };
}

// ---- saving on leave -------------------------------------------------------

TEST_F(EditorTest, LeavingTheEditorSavesWhatChangedAndNothingElse)
{
    // Twenty characters of scheme and host plus 40000 make a 40020-character link, which the case
    // expects back whole from the store.
    const QString longUrl = QStringLiteral("https://example.org/") + QString(40000, QLatin1Char('u'));
    // Each case stores a fresh record, edits it and leaves, then compares the store, the version
    // count and the list row. `stored` is true when the leave added exactly one version.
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
         [](TMainForm& f) { f.MemoDoc->setPlainText(QStringLiteral("# New title\nbody")); }, true, {},
         QStringLiteral("# New title\nbody"), {}, {}, QStringLiteral("New title"), 0},
        {"login only", QStringLiteral("# Site\nnotes"), QStringLiteral("example.org"), QStringLiteral("me"), {},
         [](TMainForm& f) { f.EditLogin->setText(QStringLiteral("you")); }, true, {},
         QStringLiteral("# Site\nnotes"), QStringLiteral("example.org"), QStringLiteral("you"),
         QStringLiteral("Site"), 1},
        {"link cleared", QStringLiteral("# Site\nnotes"), QStringLiteral("example.org"), {}, {},
         [](TMainForm& f) { f.EditUrl->clear(); }, true, {}, QStringLiteral("# Site\nnotes"), {}, {},
         QStringLiteral("Site"), 0},
        {"long link kept whole", QStringLiteral("# Long\nx"), longUrl, {}, {},
         [](TMainForm& f) { f.MemoDoc->appendPlainText(QStringLiteral("more")); }, true, {},
         QStringLiteral("# Long\nx\nmore"), longUrl, {}, QStringLiteral("Long"), 1},
        {"body emptied", QStringLiteral("# Keep\nme"), {}, {}, {},
         [](TMainForm& f) { f.MemoDoc->clear(); }, false, QStringLiteral("msgNoteEmpty"),
         QStringLiteral("# Keep\nme"), {}, {}, QStringLiteral("Keep"), 0},
        {"refused during a sync", QStringLiteral("# Busy\nbody"), {}, {}, {},
         [](TMainForm& f) {
             f.MemoDoc->setPlainText(QStringLiteral("# Busy\ntyped"));
             // The flag is set after the text changed, so there is a change to save and the leave
             // is refused with msgSyncing.
             f.SetSyncingFlag(true);
         },
         false, QStringLiteral("msgSyncing"), QStringLiteral("# Busy\nbody"), {}, {},
         QStringLiteral("Busy"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case keeps the cases from sharing versions or rows.
        const QString uuid = Store(c.doc, c.url, c.login, c.password);
        Edit(uuid);
        // Versions are counted after opening and before the edit, so only the leave's own save is
        // counted.
        const int versions = Versions(uuid);
        w.prompts->toastKeys.clear();
        c.edit(f());
        // Taken before Leave, so the later check shows that neither a save nor a refusal changed
        // the editor's text.
        const QString typed = f().MemoDoc->toPlainText();
        Leave();
        // Cleared right after the leave, so the sync case does not refuse the cases after it.
        f().SetSyncingFlag(false);
        EXPECT_EQ(w.prompts->LastToast(), c.toast);
        const QuRecord stored = Read(uuid);
        EXPECT_EQ(stored.doc, c.expectDoc);
        EXPECT_EQ(stored.url, c.expectUrl);
        EXPECT_EQ(stored.url_account, c.expectLogin);
        // The CR LF case makes no edit, so line endings that differ between the store and the
        // editor must not on their own cause a save.
        EXPECT_EQ(Versions(uuid), versions + (c.stored ? 1 : 0));
        // A refused save keeps the typed text in the editor.
        EXPECT_EQ(f().MemoDoc->toPlainText(), typed);
        ASSERT_NE(Row(uuid), nullptr);
        EXPECT_EQ(Row(uuid)->title, c.rowTitle);
        // Bit 0 of flags is the link bit. It is 1 in each case whose stored link is non-empty
        // afterwards.
        EXPECT_EQ(Row(uuid)->flags & 1, c.rowLink);
        // Back to the list before the next case opens its record.
        f().toolBackClick();
    }
}

TEST_F(EditorTest, TheRefusedSaveIsMadeAtTheNextLeave)
{
    // A save refused during a sync is not dropped. Once the flag clears and the memo has the focus
    // again, the next leave stores the typed text.
    const QString uuid = Store(QStringLiteral("# Busy\nbody"));
    Edit(uuid);
    f().MemoDoc->setPlainText(QStringLiteral("# Busy\ntyped"));
    f().SetSyncingFlag(true);
    Leave();
    EXPECT_EQ(Read(uuid).doc, QStringLiteral("# Busy\nbody"));
    f().SetSyncingFlag(false);
    f().MemoDoc->setFocus(Qt::MouseFocusReason);
    Leave();
    EXPECT_EQ(Read(uuid).doc, QStringLiteral("# Busy\ntyped"));
}

// Opening the memo's context menu takes the focus away from it. Even so, the store must stay
// unchanged, with no version, while the menu is open and after it closes; only the later Leave
// saves.
TEST_F(EditorTest, TheMemosContextMenuIsNoLeave)
{
    const QString uuid = Store(QStringLiteral("# Menu\nbody"));
    Edit(uuid);
    f().MemoDoc->setPlainText(QStringLiteral("# Menu\nchanged"));
    // The real right-click road: the menu pops up and takes the focus.
    AllowQtWarning raise(QStringLiteral("This plugin does not support"));
    // The allowed warning is the one the platform plugin gives when the popup is raised. The event
    // is aimed at a point inside the viewport, with its global position mapped for the popup.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                            f().MemoDoc->viewport()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(f().MemoDoc->viewport(), &event);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f().PopupMenuDoc->isVisible(); }));
    // The short waits let any deferred work started by the focus change run before the store is
    // read.
    QTest::qWait(50);
    EXPECT_EQ(Read(uuid).doc, QStringLiteral("# Menu\nbody"));
    f().PopupMenuDoc->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f().PopupMenuDoc->isVisible(); }));
    QTest::qWait(50);
    EXPECT_EQ(Versions(uuid), 0);
    Leave();
    EXPECT_EQ(Read(uuid).doc, QStringLiteral("# Menu\nchanged"));
}

// A new note with nothing typed leaves without a message, and one with only a link or only a
// password is refused with msgNoteEmpty. Neither creates a record, so the list keeps its one row.
TEST_F(EditorTest, ANewNoteIsCreatedOnceAndThenUpdatedInItsOwnRow)
{
    const QString older = Store(QStringLiteral("# Older\nnote"));
    f().ListRecords(0, QString());
    ASSERT_EQ(f().UiState().RecordCount, 1);
    f().SetCurrentUuid(older);

    struct Empty {
        const char* name;
        std::function<void(TMainForm&)> fill;
        QString toast;
    } empties[] = {
        {"nothing typed", [](TMainForm&) {}, {}},
        {"only a link", [](TMainForm& f) { f.EditUrl->setText(QStringLiteral("example.org")); },
         QStringLiteral("msgNoteEmpty")},
        {"only a password", [](TMainForm& f) { f.EditPwd->setText(QStringLiteral("secret")); },
         QStringLiteral("msgNoteEmpty")},
    };
    for (const Empty& e : empties) {
        SCOPED_TRACE(e.name);
        f().ShowPage(QuPageList);
        f().toolAddClick();
        ASSERT_EQ(f().CurrentPageCode(), QuPageNewRecord);
        EXPECT_TRUE(f().CurrentUuid().isEmpty());
        f().MemoDoc->setFocus(Qt::MouseFocusReason);
        w.prompts->toastKeys.clear();
        e.fill(f());
        Leave();
        EXPECT_EQ(w.prompts->LastToast(), e.toast);
        EXPECT_TRUE(f().RecordEdit().uuid.isEmpty());
        EXPECT_EQ(f().RecordListModel->rowCount(), 1);
    }

    f().ShowPage(QuPageList);
    f().toolAddClick();
    f().MemoDoc->setFocus(Qt::MouseFocusReason);
    f().MemoDoc->setPlainText(QStringLiteral("# 第一版\n内容"));
    f().EditUrl->setText(QStringLiteral("example.org"));
    Leave();
    // The first save gives the new note its 22-character uuid and makes it current and selected.
    // It is listed at row 0 with the link bit set, and the count rises to 2.
    const QString uuid = f().RecordEdit().uuid;
    ASSERT_EQ(uuid.size(), 22);
    EXPECT_EQ(f().CurrentUuid(), uuid);
    EXPECT_EQ(f().UiState().RecordCount, 2);
    ASSERT_EQ(f().RecordListModel->rowCount(), 2);
    EXPECT_EQ(f().RecordListModel->Row(0).title, QStringLiteral("第一版"));
    EXPECT_EQ(f().ListViewRecords->currentIndex().row(), 0);
    EXPECT_EQ(f().RecordListModel->Row(0).flags & 1, 1);
    EXPECT_EQ(Row(older)->title, QStringLiteral("Older"));

    // The second leave updates the same record in place: still two rows, the new title, the link
    // bit cleared and the older row untouched.
    f().MemoDoc->setFocus(Qt::MouseFocusReason);
    f().MemoDoc->setPlainText(QStringLiteral("# 第二版\n内容"));
    f().EditUrl->clear();
    Leave();
    EXPECT_EQ(f().RecordEdit().uuid, uuid);
    EXPECT_EQ(f().RecordListModel->rowCount(), 2);
    EXPECT_EQ(Row(uuid)->title, QStringLiteral("第二版"));
    EXPECT_EQ(Row(uuid)->flags & 1, 0);
    EXPECT_EQ(Row(older)->title, QStringLiteral("Older"));
    EXPECT_EQ(Read(uuid).doc, QStringLiteral("# 第二版\n内容"));
    // Listing again gives the same count, so the in-place update matches a fresh listing.
    f().ListRecords(0, QString());
    EXPECT_EQ(f().UiState().RecordCount, 2);
}

TEST_F(EditorTest, AfterASaveTheRowShowsTheStoredTitleAndLinkOrLeavesTheView)
{
    const QString bank = QStringLiteral("https://bank.example");
    // The records the list holds, in no order.
    const auto shown = [this] {
        // The uuids are sorted so that comparing two listings ignores row order.
        QStringList uuids;
        for (int row = 0; row < f().RecordListModel->rowCount(); ++row)
            uuids << f().RecordListModel->Row(row).uuid;
        uuids.sort();
        return uuids;
    };
    // A record leaves its view only when the edit stops it matching: a cleared link in view 3 and
    // a typed link in view 2. Every other case keeps it listed.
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
        // The neighbour shares the link and, below, the marks, so it stays in the view whatever
        // the edit does to the record beside it.
        const QString other = Store(QStringLiteral("# Neighbour"), c.url);
        const QString uuid = Store(QStringLiteral("# Old title\nbody"), c.url);
        for (const QString& id : {other, uuid}) {
            if (c.favorite)
                f().Data().SetFavorite(true, id);
            if (*c.tag)
                f().Data().SetRecordTag(id, QLatin1String(c.tag), true);
        }
        // The tag is passed to the listing; it is empty for every view but 6.
        f().ListRecords(c.view, QLatin1String(c.tag));
        const int count = f().UiState().RecordCount;
        ASSERT_NE(Row(uuid), nullptr);
        f().OpenRecord(uuid);
        ASSERT_EQ(f().CurrentPageCode(), QuPageRecord);
        // When the record opens in the rendered view, the edit button brings the editor up first.
        if (f().PanelDetailRight->isHidden())
            f().ButtonEditClick();
        f().MemoDoc->setFocus(Qt::MouseFocusReason);
        f().MemoDoc->setPlainText(QStringLiteral("# New title\nbody"));
        f().EditUrl->setText(c.typedUrl);
        Leave();
        ASSERT_EQ(Read(uuid).url, c.typedUrl);
        // The note page keeps its title.
        EXPECT_EQ(Child<QLabel>(f(), "LabelTitle")->text(), f().Caption(QStringLiteral("Record")));

        // The list is what listing the view anew gives.
        EXPECT_EQ(Row(uuid) != nullptr, c.listed);
        EXPECT_EQ(f().UiState().RecordCount, count - (c.listed ? 0 : 1));
        // The expected label is built from the combo item at index c.view, which assumes that
        // index matches the view number. The label check is skipped for view 6.
        if (c.view != 6) {
            EXPECT_EQ(Child<QLabel>(f(), "LabelView")->text(), QStringLiteral("%1(%2)")
                                                 .arg(Child<QComboBox>(f(), "ComboBoxView")->itemText(c.view))
                                                 .arg(f().UiState().RecordCount));
        }
        if (c.listed) {
            EXPECT_EQ(Row(uuid)->title, QStringLiteral("New title"));
            // Exactly these bits: the link bit when a link was typed, the favourite bit when the
            // record is a favourite, and nothing else.
            EXPECT_EQ(Row(uuid)->flags, (c.typedUrl.isEmpty() ? 0 : kFlagLink) |
                                            (c.favorite ? kFlagFavorite : 0));
            EXPECT_EQ(Row(uuid)->tags, *c.tag ? QLatin1String(c.tag) + QLatin1Char(',') : QString());
        }
        // The set listed after the save must equal the set from listing the view again after going
        // back.
        const QStringList after = shown();
        f().toolBackClick();
        f().ListRecords(c.view, QLatin1String(c.tag));
        EXPECT_EQ(shown(), after);
        EXPECT_EQ(f().UiState().RecordCount, count - (c.listed ? 0 : 1));
        // Deleting both records leaves the next case with only its own two.
        for (const QString& id : {other, uuid})
            f().Data().DeleteRecord(id);
    }

    // A record that left the view comes back first, marks and all, when a
    // later save puts it in the view again.
    const QString uuid = Store(QStringLiteral("# Away\nbody"), bank);
    // A favourite, tagged record with a link and a newer record with the same link are both listed
    // in view 3. Clearing the link takes the first out. Typing it again brings it back at row 0
    // with the link and favourite bits and its tag, and the count returns to 2.
    f().Data().SetFavorite(true, uuid);
    f().Data().SetRecordTag(uuid, QStringLiteral("work"), true);
    Store(QStringLiteral("# Newer"), bank);
    f().ListRecords(3, QString());
    f().OpenRecord(uuid);
    if (f().PanelDetailRight->isHidden())
        f().ButtonEditClick();
    f().EditUrl->setFocus(Qt::MouseFocusReason);
    f().EditUrl->clear();
    Leave();
    EXPECT_EQ(Row(uuid), nullptr);
    f().EditUrl->setFocus(Qt::MouseFocusReason);
    f().EditUrl->setText(bank);
    Leave();
    ASSERT_NE(Row(uuid), nullptr);
    EXPECT_EQ(f().RecordListModel->Row(0).uuid, uuid);
    EXPECT_EQ(Row(uuid)->flags, kFlagLink | kFlagFavorite);
    EXPECT_EQ(Row(uuid)->tags, QStringLiteral("work,"));
    EXPECT_EQ(f().UiState().RecordCount, 2);
}

// Each road replaces the note or ends the window while the memo still holds the focus, with no
// Leave first. The typed text must be in the store afterwards.
TEST_F(EditorTest, TextNeverLeftIsSavedBeforeItIsReplacedOrTheWindowGoes)
{
    const QString a = Store(QStringLiteral("# A\none"));
    const QString b = Store(QStringLiteral("# B\ntwo"));
    std::vector<Road> roads = ReplacingRoads(b);
    roads.insert(roads.end(), {
        {"the window hidden", [](TMainForm& f) { f.hide(); }},
        {"the program quits", [](TMainForm&) {
             // The quit is queued before exec starts, so the event loop runs and then ends through
             // the application's own quit.
             QTimer::singleShot(0, qApp, &QCoreApplication::quit);
             QApplication::exec();
         }},
        {"save before quit", [](TMainForm& f) { f.SaveBeforeQuit(); }},
    });
    // Each round types a different text, so a save from an earlier road cannot pass a later check.
    int round = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // ShowActive shows and activates the window again, which is needed after the hide road.
        ASSERT_NO_FATAL_FAILURE(ShowActive());
        Edit(a);
        const QString text = QStringLiteral("# A\ntyped %1").arg(++round);
        // Typed with the memo still holding the focus.
        f().MemoDoc->setPlainText(text);
        // Each road's expectation is met only if the road saved the memo's text on its own.
        road.go(f());
        EXPECT_EQ(Read(a).doc, text);
    }
}

// ---- a note under another program ------------------------------------------

// Another program's one step on the notebook (its own process, connection
// and keys); true when it was done.
bool OtherProgram(const QString& path, const QString& password, const QStringList& step)
{
    // The tool runs as its own process, with the notebook path, the password and the step's words
    // as arguments. Its error output is passed through, and waitForFinished(-1) waits with no time
    // limit. Success needs a normal exit with code 0.
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(QUILLO_NOTEBOOK_TOOL), QStringList{path, password} + step);
    return tool.waitForFinished(-1) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The tray's Exit inside a running event loop; true when it ended the loop
// (the program quit), false when the program went on.
bool QuitFromTray(TMainForm& f)
{
    // Both timers are queued, so Exit runs inside the loop. When Exit leaves m_quitting false, the
    // zero-delay held timer ends the loop with 5, and the result is false. A quit by the program
    // makes exec return 0.
    QTimer held;
    held.setSingleShot(true);
    QObject::connect(&held, &QTimer::timeout, [] { QCoreApplication::exit(5); });
    QTimer::singleShot(0, &f, [&] {
        f.MenuItemExitClick();
        if (!f.m_quitting)
            held.start(0);
    });
    const bool quit = QApplication::exec() == 0;
    // held is stopped in case the loop ended before it fired.
    held.stop();
    // The next case quits again.
    f.m_quitSaved = false;
    // Clearing both members lets the next call quit again.
    f.m_quitting = false;
    return quit;
}

// The roads that take the note out of the editor; each says whether it went
// on (the page it leads to, the program ended).
struct LeavingRoad {
    const char* name;
    std::function<bool(TMainForm&)> go;
};

// Each road returns true when it reached its destination: the list, the other record in the
// editor, an empty new note, or the end of the program.
std::vector<LeavingRoad> LeavingRoads(const QString& other)
{
    return {
        {"back", [](TMainForm& f) { f.toolBackClick(); return f.CurrentPageCode() == QuPageList; }},
        {"another record opened",
         [other](TMainForm& f) {
             f.OpenRecord(other);
             return f.CurrentPageCode() == QuPageRecord && f.RecordEdit().uuid == other;
         }},
        {"a new note started",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             f.toolAddClick();
             return f.CurrentPageCode() == QuPageNewRecord && f.RecordEdit().uuid.isEmpty();
         }},
        {"the program quits", [](TMainForm& f) { return QuitFromTray(f); }},
    };
}

// Each road runs on a freshly stored note that another process deletes after the text was typed.
// The road must keep the text as a new note without asking, toast msgNoteSavedAsNew once, show no
// unknown error, and go on.
TEST_F(EditorTest, ANoteDeletedByAnotherProgramIsKeptAsANewOneAndTheRoadGoesOn)
{
    const QString other = Store(QStringLiteral("# Other\nnote"));
    for (const LeavingRoad& road : LeavingRoads(other)) {
        SCOPED_TRACE(road.name);
        ASSERT_NO_FATAL_FAILURE(ShowActive());
        const QString gone = Store(QStringLiteral("# Gone\nstored"));
        ASSERT_NO_FATAL_FAILURE(Edit(gone));
        const QString typed = QStringLiteral("# Gone\ntyped before: ") + QLatin1String(road.name);
        f().MemoDoc->setPlainText(typed);
        ASSERT_TRUE(OtherProgram(path, QString(), {QStringLiteral("delete"), gone}));
        w.prompts->toastKeys.clear();
        EXPECT_TRUE(road.go(f()));
        // No discard prompt may appear, since the text was kept.
        EXPECT_TRUE(w.prompts->confirmTexts.isEmpty());
        EXPECT_EQ(w.prompts->toastKeys.count(QStringLiteral("msgNoteSavedAsNew")), 1);
        EXPECT_EQ(w.prompts->toastKeys.count(QStringLiteral("unknown-error")), 0);
        // The text is a note of its own, listed first; the deleted one is
        // no longer listed.
        EXPECT_EQ(NoteTexts(path, QString()).count(typed), 1);
        // The deleted uuid has no row. The new note takes row 0, and its stored body is the typed
        // text.
        EXPECT_EQ(Row(gone), nullptr);
        ASSERT_GT(f().RecordListModel->rowCount(), 0);
        EXPECT_EQ(f().RecordListModel->Row(0).title, QStringLiteral("Gone"));
        EXPECT_EQ(Read(f().RecordListModel->Row(0).uuid).doc, typed);
    }
}

TEST_F(EditorTest, ALockedNoteDeletedByAnotherProgramIsKeptUnderItsLock)
{
    const QString gone = Store(QStringLiteral("# Locked\nstored"));
    // The lock uses "pw", so opening the record goes through the record password page before the
    // editor.
    ASSERT_EQ(f().Data().SetRecordLock(gone, QString(), QStringLiteral("pw"), QString()), QuResultDone);
    f().ListRecords(0, QString());
    f().OpenRecord(gone);
    ASSERT_EQ(f().CurrentPageCode(), QuPageRecordPassword);
    Child<QLineEdit>(f(), "EditInputPwd")->setText(QStringLiteral("pw"));
    f().Password().ButtonInputPwdClick();
    ASSERT_EQ(f().CurrentPageCode(), QuPageRecord);
    if (f().PanelDetailRight->isHidden())
        f().ButtonEditClick();
    const QString typed = QStringLiteral("# Locked\ntyped");
    f().MemoDoc->setPlainText(typed);
    // After the other process deletes the unlocked record, back saves a copy under a new uuid that
    // keeps the locked flag. Read without a password it gives QuResultWrongPassword; with "pw" it
    // gives the typed text.
    ASSERT_TRUE(OtherProgram(path, QString(), {QStringLiteral("delete"), gone}));
    f().toolBackClick();
    ASSERT_EQ(f().CurrentPageCode(), QuPageList);
    ASSERT_GT(f().RecordListModel->rowCount(), 0);
    const QuRecordRow copy = f().RecordListModel->Row(0);
    EXPECT_NE(copy.uuid, gone);
    EXPECT_EQ(copy.flags & kFlagLocked, kFlagLocked);
    QuRecord record;
    record.uuid = copy.uuid;
    EXPECT_EQ(f().Data().ReadRecord(record), QuResultWrongPassword);
    EXPECT_EQ(Read(copy.uuid, QStringLiteral("pw")).doc, typed);
}

TEST_F(EditorTest, ANoteTypedWhileAnotherProgramChangedThePasswordIsSavedOnceTheNotebookOpens)
{
    const QString stored = Store(QStringLiteral("# Stored\nbefore"));
    // Both starts type into the editor before another process changes the notebook's password. The
    // note cannot be saved until the new password is typed.
    struct Start {
        const char* name;
        std::function<void()> open;
        QString uuid; // the record typed into ("" for a new note)
    } starts[] = {
        {"a new note", [this] { f().ShowPage(QuPageList); f().toolAddClick(); }, QString()},
        {"a stored note", [&] { Edit(stored); }, stored},
    };
    // The password starts empty and follows each rekey, so the second round rekeys from the
    // password the first round set. `round` makes each new password distinct.
    QString password;
    int round = 0;
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        start.open();
        // Page codes 9 and 8 are the new-note and record pages, as the reveal test's road table
        // also expects.
        const int page = start.uuid.isEmpty() ? 9 : 8;
        ASSERT_EQ(f().CurrentPageCode(), page);
        const QString typed = QStringLiteral("# Typed\nwhile the password changed, ") + QLatin1String(start.name);
        f().MemoDoc->setPlainText(typed);
        const QString next = QStringLiteral("second-%1").arg(++round);
        ASSERT_TRUE(OtherProgram(path, password, {QStringLiteral("rekey"), next}));
        password = next;
        w.prompts->toastKeys.clear();

        // Back asks for the notebook's password; back there is Cancel, and
        // the note comes back as typed.
        f().toolBackClick();
        // Back leads to the notebook password page with the password-needed toast. Back from there
        // returns to the note's page with its text and the memo focused.
        ASSERT_EQ(f().CurrentPageCode(), QuPageOpenDatabase);
        EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("password-needed"));
        EXPECT_FALSE(Child<QToolButton>(f(), "toolBack")->isHidden());
        f().toolBackClick();
        ASSERT_EQ(f().CurrentPageCode(), page);
        EXPECT_EQ(f().MemoDoc->toPlainText(), typed);
        EXPECT_FALSE(f().PanelDetailRight->isHidden());
        EXPECT_EQ(QApplication::focusWidget(), f().MemoDoc);
        // The other roads ask for it too, and never drop the note.
        f().OpenRecord(stored);
        // Opening another record also stops at the password page, and no road asks whether to
        // discard the text.
        ASSERT_EQ(f().CurrentPageCode(), QuPageOpenDatabase);
        f().toolBackClick();
        EXPECT_EQ(f().MemoDoc->toPlainText(), typed);
        EXPECT_TRUE(w.prompts->confirmTexts.isEmpty());

        // A wrong password keeps the page; the right one opens the notebook
        // and saves the note.
        f().toolBackClick();
        ASSERT_EQ(f().CurrentPageCode(), QuPageOpenDatabase);
        // A wrong password keeps the page. The right one returns to the list with the note saved
        // under the new password.
        Child<QLineEdit>(f(), "EditInputPwd")->setText(QStringLiteral("wrong"));
        f().Password().ButtonInputPwdClick();
        EXPECT_EQ(f().CurrentPageCode(), QuPageOpenDatabase);
        Child<QLineEdit>(f(), "EditInputPwd")->setText(password);
        f().Password().ButtonInputPwdClick();
        EXPECT_EQ(f().CurrentPageCode(), QuPageList);
        EXPECT_TRUE(NoteTexts(path, password).contains(typed));
        if (!start.uuid.isEmpty()) {
            EXPECT_EQ(Read(start.uuid).doc, typed);
        }
        // RecordEdit holds the saved note's uuid, including for the note that started as new.
        ASSERT_NE(Row(f().RecordEdit().uuid), nullptr);
        EXPECT_EQ(Row(f().RecordEdit().uuid)->title, QStringLiteral("Typed"));
    }
}

// A refusal that does not clear: the message names it, the editor keeps the
// text, and each road asks once whether to discard it: Cancel stays in the
// editor with the text, OK drops it and the road goes on.
TEST_F(EditorTest, ARefusalThatDoesNotClearAsksOnceOnEveryRoadWhetherToDiscardTheText)
{
    const QString other = Store(QStringLiteral("# Other\nnote"));
    // What the other program does while the road is taken, and undoes after.
    struct Cause {
        // `hold` returns an owner whose destruction undoes the cause. It lives until the end of
        // the inner block, so both attempts run with the cause in place and the final reads run
        // without it.
        const char* name;
        const char* toast;
        bool recordsRead; // another record still opens meanwhile
        std::function<std::shared_ptr<void>(const QString& uuid)> hold;
    } causes[] = {
        {"another program holds the notebook for writing", "msgDatabaseBusy", true,
         [this](const QString&) { return std::make_shared<NotebookHeldForWriting>(path); }},
        {"a damaged page", "msgDatabaseDamaged", false,
         [this](const QString&) -> std::shared_ptr<void> {
             // The records table's root page number comes from sqlite_master. Pages count from 1
             // and the code takes them as 4096 bytes, so the offset is (page - 1) × 4096 plus 512,
             // where 64 bytes are overwritten.
             const int page = NotebookValue(path, QString(),
                                            QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'records'"))
                                  .toInt();
             EXPECT_GT(page, 1);
             auto file = std::make_shared<QFile>(path);
             EXPECT_TRUE(file->open(QIODevice::ReadWrite));
             const qint64 at = qint64(page - 1) * 4096 + 512;
             file->seek(at);
             // The bytes read before the overwrite are what the deleter writes back.
             const QByteArray was = file->read(64);
             file->seek(at);
             file->write(QByteArray(64, '\xA5'));
             file->flush();
             // Built from nullptr with a deleter, the shared_ptr still calls the deleter on
             // destruction, which restores the saved bytes and closes the file.
             return std::shared_ptr<void>(nullptr, [file, at, was](void*) {
                 file->seek(at);
                 file->write(was);
                 file->close();
             });
         }},
        {"another program locked the record", "password-needed", true,
         [this](const QString& uuid) {
             // Nothing is returned to undo. The record stays locked under "theirs", and the final
             // read uses that password.
             EXPECT_TRUE(OtherProgram(path, QString(), {QStringLiteral("lock"), uuid, QStringLiteral("theirs")}));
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
            f().MemoDoc->setPlainText(typed);
            w.prompts->toastKeys.clear();
            w.prompts->confirmTexts.clear();
            {
                // The cause takes hold after the text was typed, so the road's save meets it.
                const std::shared_ptr<void> held = cause.hold(uuid);
                // Cancel: the editor, with the text.
                w.prompts->confirmAnswers = {false};
                // On Cancel, the road reports false after one prompt whose text begins with the
                // translated refusal message. The refusal's toast is shown too, and the record
                // page stays up with the typed text.
                EXPECT_FALSE(road.go(f()));
                EXPECT_EQ(w.prompts->confirmTexts.size(), 1);
                EXPECT_TRUE(w.prompts->confirmTexts.value(0).startsWith(f().Tr(QLatin1String(cause.toast))))
                    << w.prompts->confirmTexts.value(0).toStdString();
                EXPECT_TRUE(w.prompts->toastKeys.contains(QLatin1String(cause.toast)));
                EXPECT_EQ(f().CurrentPageCode(), QuPageRecord);
                EXPECT_TRUE(f().isVisible());
                EXPECT_FALSE(f().PanelDetailRight->isHidden());
                EXPECT_EQ(f().MemoDoc->toPlainText(), typed);
                EXPECT_EQ(f().RecordEdit().uuid, uuid);
                // OK: the text goes, the road goes on.
                w.prompts->confirmTexts.clear();
                // On OK the text is dropped and the road goes on, again after a single prompt.
                w.prompts->confirmAnswers = {true};
                const bool wentOn = road.go(f());
                // With a damaged page other records may not open either, so that one road is not
                // required to go on.
                if (cause.recordsRead || road.name != std::string("another record opened")) {
                    EXPECT_TRUE(wentOn);
                }
                EXPECT_EQ(w.prompts->confirmTexts.size(), 1);
            }
            // Once the cause is undone, the editor no longer holds the typed text and the stored
            // body is still the original. It is read with "theirs" when the other process locked
            // the record.
            EXPECT_NE(f().MemoDoc->toPlainText(), typed);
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
TEST_F(EditorTest, AFailedOrAbandonedOpenLeavesTheEditorToTheNoteItHeld)
{
    const QString aText = QStringLiteral("# A\nthe first note");
    const QString bText = QStringLiteral("# B\nthe second note");
    const QString lockedText = QStringLiteral("# Locked\nthe third note");
    const QString a = Store(aText);
    const QString b = Store(bText);
    const QString locked = Store(lockedText);
    ASSERT_EQ(f().Data().SetRecordLock(locked, QString(), QStringLiteral("pw"), QString()), QuResultDone);
    const QString c = Store(QStringLiteral("# C\nold"));
    // Record c gets one version from UpdateRecord. The second member of the first entry is its id,
    // which the restore road uses.
    QuRecord changed = Read(c);
    changed.doc = QStringLiteral("# C\nnew");
    ASSERT_EQ(f().Data().UpdateRecord(changed), QuResultDone);
    VersionList versions;
    ASSERT_TRUE(f().Data().LoadVersions(c, &versions));
    ASSERT_FALSE(versions.versions.empty());
    const int32_t version = versions.versions.front().second;

    struct Start {
        const char* name;
        std::function<void(TMainForm&)> run;
        // nullptr when the start shows no toast, which the check compares as an empty join.
        const char* toast; // what the open itself showed
    } starts[] = {
        {"the open failed while another connection held the notebook",
         [&](TMainForm& f) {
             // The exclusive hold lasts only for the OpenRecord call.
             NotebookHeldExclusively held(path);
             f.OpenRecord(b);
         },
         "msgDatabaseBusy"},
        {"back from a locked record's password page",
         [&](TMainForm& f) {
             f.OpenRecord(locked);
             ASSERT_EQ(f.CurrentPageCode(), QuPageRecordPassword);
             f.toolBackClick();
         },
         nullptr},
        {"its password typed while another connection held the notebook, then back",
         [&](TMainForm& f) {
             f.OpenRecord(locked);
             ASSERT_EQ(f.CurrentPageCode(), QuPageRecordPassword);
             Child<QLineEdit>(f, "EditInputPwd")->setText(QStringLiteral("pw"));
             {
                 NotebookHeldExclusively held(path);
                 // While the hold lasts, the password attempt fails with unknown-error and the
                 // password page stays.
                 f.Password().ButtonInputPwdClick();
             }
             EXPECT_EQ(f.CurrentPageCode(), QuPageRecordPassword);
             f.toolBackClick();
         },
         "unknown-error"},
    };
    // Each road is one that would save the editor's note. None may raise a password or
    // unknown-error toast, or change a, b or the locked record.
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
        {"another record opened", [&](TMainForm& f) { f.OpenRecord(c); }},
    };
    // Every start is paired with every road, each pair on a freshly shown window.
    for (const Start& start : starts) {
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(start.name) + ", then " + road.name);
            ASSERT_NO_FATAL_FAILURE(ShowActive());
            // Edit, leave and back put a's saved text in the editor with nothing pending before
            // each start.
            Edit(a);
            Leave();
            f().toolBackClick();
            ASSERT_EQ(f().CurrentPageCode(), QuPageList);
            w.prompts->toastKeys.clear();
            start.run(f());
            EXPECT_EQ(w.prompts->toastKeys.join(QLatin1Char(',')),
                      start.toast ? QString::fromLatin1(start.toast) : QString());
            EXPECT_EQ(f().CurrentPageCode(), QuPageList);
            // The editor and its copy are the first note's still.
            EXPECT_EQ(f().RecordEdit().uuid, a);
            // The editor's text and its copy still agree after the start.
            EXPECT_EQ(f().RecordEdit().doc, f().MemoText());

            w.prompts->toastKeys.clear();
            road.go(f());
            EXPECT_EQ(w.prompts->toastKeys.count(QStringLiteral("password-needed")), 0);
            EXPECT_EQ(w.prompts->toastKeys.count(QStringLiteral("unknown-error")), 0);
            EXPECT_EQ(Read(a).doc, aText);
            EXPECT_EQ(Read(b).doc, bText);
            EXPECT_EQ(Read(locked, QStringLiteral("pw")).doc, lockedText);
        }
    }
}

// The cursor is in the memo of a new note, whatever the window showed
// before the add button, and in the memo once the pencil opens the editor.
TEST_F(EditorTest, ANewNoteAndThePencilPutTheCursorIntoTheMemo)
{
    const QString stored = Store(QStringLiteral("# Stored\nnote"));
    // Each entry leaves the list in a different state before the add button is pressed. The cursor
    // must then land in the new note's memo within 500 ms.
    struct Before {
        const char* name;
        std::function<void(TMainForm&)> run;
        // The add button is pressed while another window is active, as on a
        // docked window rolled out under the pointer: the window manager
        // activates the window only after the click.
        bool inactive = false;
    } befores[] = {
        {"the list shown", [](TMainForm& f) { f.ShowPage(QuPageList); }},
        {"multiple selection left with back",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             f.ListBoxItemMultiSelClick();
             ASSERT_TRUE(f.IsListEditMode());
             f.toolBackClick();
             ASSERT_FALSE(f.IsListEditMode());
         }},
        {"all checked in multiple selection, then back",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             f.ListBoxItemMultiSelClick();
             QTest::mouseClick(f.CheckBoxAllSelect, Qt::LeftButton);
             f.toolBackClick();
         }},
        {"the list focused",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             f.ListViewRecords->setFocus(Qt::MouseFocusReason);
         }},
        {"multiple selection with the list focused, then back",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             f.ListBoxItemMultiSelClick();
             f.ListViewRecords->setFocus(Qt::MouseFocusReason);
             f.toolBackClick();
         }},
        {"back from a note", [&](TMainForm& f) { Edit(stored); f.toolBackClick(); }},
        {"back from a note read in the view",
         [&](TMainForm& f) {
             f.OpenRecord(stored);
             if (f.WebBrowserMd->isHidden())
                 f.ButtonEditClick();
             f.WebBrowserMd->setFocus(Qt::MouseFocusReason);
             f.toolBackClick();
         }},
        {"the search box typed into",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             f.SearchBoxRecords->setFocus(Qt::MouseFocusReason);
             QTest::keyClicks(f.SearchBoxRecords, QStringLiteral("no"));
             f.SearchBoxRecords->clear();
         }},
        {"the drawer opened and closed",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             f.ShowDrawer();
             f.HideDrawer();
         }},
        {"a new note left with back",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             f.toolAddClick();
             f.toolBackClick();
         }},
        {"the search box focused, the window inactive",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             f.SearchBoxRecords->setFocus(Qt::MouseFocusReason);
         },
         true},
        {"multiple selection left with back, the window inactive",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             f.ListBoxItemMultiSelClick();
             f.ListViewRecords->setFocus(Qt::MouseFocusReason);
             f.toolBackClick();
         },
         true},
    };
    for (const Before& before : befores) {
        SCOPED_TRACE(before.name);
        ASSERT_NO_FATAL_FAILURE(ShowActive());
        ASSERT_NO_FATAL_FAILURE(before.run(f()));
        ASSERT_EQ(f().CurrentPageCode(), QuPageList);
        Settle();
        // In the inactive cases another window is active while the add button is clicked, and the
        // main window is activated only afterwards.
        if (before.inactive) {
            QWidget other;
            other.show();
            other.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
            Child<QToolButton>(f(), "toolAdd")->click();
            other.hide();
            f().activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&f()));
        } else {
            Child<QToolButton>(f(), "toolAdd")->click();
        }
        ASSERT_EQ(f().CurrentPageCode(), QuPageNewRecord);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == f().MemoDoc; }, 500));
        // What is typed next is the note.
        if (QWidget* focus = QApplication::focusWidget())
            QTest::keyClicks(focus, QStringLiteral("typed"));
        // Keys go to whatever widget has the focus, so the memo gets "typed" only when the focus
        // is really there.
        EXPECT_EQ(f().MemoDoc->toPlainText(), QStringLiteral("typed"));
        // Clearing the memo first makes back leave an empty new note, which creates nothing.
        f().MemoDoc->clear();
        f().toolBackClick();
    }

    // The pencil on a note shown in the view, read there with a click.
    f().UiState().DisableMarkdown = false;
    // With markdown on, the record opens in the rendered view. The pencil must open the editor and
    // move the focus into the memo.
    f().ListRecords(0, QString());
    f().OpenRecord(stored);
    ASSERT_FALSE(f().WebBrowserMd->isHidden());
    f().WebBrowserMd->setFocus(Qt::MouseFocusReason);
    Child<QToolButton>(f(), "toolEdit")->click();
    ASSERT_FALSE(f().PanelDetailRight->isHidden());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == f().MemoDoc; }, 500));
}

// The edit button toggles between editor and view. Going to the view saves first, so the view
// renders the stored text, with the bold markup at weight 700. The tooltip reads Expand in the
// view and Fold in the editor.
TEST_F(EditorTest, SwitchingToTheViewSavesFirstAndShowsTheStoredText)
{
    const QString uuid = Store(QStringLiteral("# Title\n*old*"));
    Edit(uuid);
    f().MemoDoc->setPlainText(QStringLiteral("# Title\n**new**"));
    f().ButtonEditClick();
    EXPECT_FALSE(f().WebBrowserMd->isHidden());
    EXPECT_TRUE(f().PanelDetailRight->isHidden());
    EXPECT_EQ(Read(uuid).doc, QStringLiteral("# Title\n**new**"));
    EXPECT_TRUE(f().WebBrowserMd->toHtml().contains(QStringLiteral("font-weight:700")));
    EXPECT_EQ(Child<QToolButton>(f(), "toolEdit")->toolTip(), f().Tr(QStringLiteral("Expand")));

    // A refused save keeps the editor up with the text in it.
    f().ButtonEditClick();
    EXPECT_EQ(Child<QToolButton>(f(), "toolEdit")->toolTip(), f().Tr(QStringLiteral("Fold")));
    f().MemoDoc->clear();
    // An empty memo is refused with msgNoteEmpty, so the editor stays up and the view stays
    // hidden.
    f().ButtonEditClick();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgNoteEmpty"));
    EXPECT_FALSE(f().PanelDetailRight->isHidden());
    EXPECT_TRUE(f().WebBrowserMd->isHidden());
}

TEST_F(EditorTest, UnchangedLeavesMakeNoVersionAndOpeningHonoursTheMarkdownSwitch)
{
    // The record is opened with markdown on and off. With it off, the focus moves through the
    // memo, link and password fields with a leave after each. Nothing changes, so no version may
    // appear; the password starts masked and the label stays hidden in both modes.
    const QString uuid = Store(QStringLiteral("# Note\ntext"), QStringLiteral("a.org"),
                               QStringLiteral("login"), QStringLiteral("pw"));
    for (bool disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "markdown off" : "markdown on");
        f().UiState().DisableMarkdown = disabled;
        f().ListRecords(0, QString());
        f().OpenRecord(uuid);
        EXPECT_EQ(f().CurrentPageCode(), QuPageRecord);
        EXPECT_EQ(f().WebBrowserMd->isHidden(), disabled);
        EXPECT_EQ(f().PanelDetailRight->isHidden(), !disabled);
        EXPECT_EQ(f().EditPwd->echoMode(), QLineEdit::Password);
        EXPECT_EQ(f().EditLogin->text(), QStringLiteral("login"));
        EXPECT_TRUE(f().LabelDoc->isHidden());
        if (disabled) {
            for (QWidget* field : std::initializer_list<QWidget*>{f().MemoDoc, f().EditUrl, f().EditPwd}) {
                field->setFocus(Qt::MouseFocusReason);
                Leave();
            }
        }
        f().toolBackClick();
    }
    EXPECT_EQ(Versions(uuid), 0);
}

// Every road that shows a note masks its password and lets the reveal
// button go, so the next press on it shows the password.
TEST_F(EditorTest, ANoteShownAfterARevealedPasswordStartsMaskedWithTheButtonUp)
{
    const QString a = Store(QStringLiteral("# A\none"), {}, {}, QStringLiteral("pw-a"));
    const QString b = Store(QStringLiteral("# B\ntwo"), {}, {}, QStringLiteral("pw-b"));
    struct Road {
        const char* name;
        std::function<void(TMainForm&)> go;
        int page;
    } roads[] = {
        {"another record opened", [b](TMainForm& f) { f.OpenRecord(b); }, 8},
        {"a new note started", [](TMainForm& f) { f.ShowPage(QuPageList); f.toolAddClick(); }, 9},
        {"a text dropped", [](TMainForm& f) { f.NewNoteFromText(QStringLiteral("# Dropped\ntext")); }, 8},
    };
    // The reveal action is reached through the password field's quRevealAction property.
    auto* reveal = qobject_cast<QAction*>(f().EditPwd->property("quRevealAction").value<QObject*>());
    ASSERT_NE(reveal, nullptr);
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        ASSERT_NO_FATAL_FAILURE(Edit(a));
        // Each road starts from a revealed password. Afterwards the field is masked and the action
        // unchecked; one trigger reveals again, and the last trigger masks before the next round.
        reveal->trigger();
        ASSERT_EQ(f().EditPwd->echoMode(), QLineEdit::Normal);
        road.go(f());
        EXPECT_EQ(f().CurrentPageCode(), road.page);
        EXPECT_EQ(f().EditPwd->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(reveal->isChecked());
        reveal->trigger();
        EXPECT_EQ(f().EditPwd->echoMode(), QLineEdit::Normal);
        reveal->trigger();
    }
}

// ---- the rendered view ---------------------------------------------------------

TEST_F(EditorTest, TheRenderedPageCarriesThePresetColoursAndFillsTheView)
{
    const QString uuid = Store(QStringLiteral("# Short\nline"));
    // Projects 1 to 7 carry fixed colours whatever bk and font hold. Project 0 uses the stored
    // colours, and so does 9, which counts as Custom. Alpha is dropped: 0x80FFFFFF gives #FFFFFF.
    struct Preset {
        int32_t project;
        uint32_t bk, font;
        const char* head;
    } presets[] = {
        {1, 0, 0, "<body bgcolor=\"#FFFFFF\"><font color=\"#333333\" face=\"Microsoft Yahei,Arial\">"},
        {2, 0, 0, "<body bgcolor=\"#414858\"><font color=\"#FFFFFF\" face=\"Microsoft Yahei,Arial\">"},
        {3, 0, 0, "<body bgcolor=\"#CCE3E5\"><font color=\"#34621E\" face=\"Microsoft Yahei,Arial\">"},
        {4, 0, 0, "<body bgcolor=\"#CDE0E7\"><font color=\"#194E82\" face=\"Microsoft Yahei,Arial\">"},
        {5, 0, 0, "<body bgcolor=\"#F0E4CE\"><font color=\"#3B270C\" face=\"Microsoft Yahei,Arial\">"},
        {6, 0, 0, "<body bgcolor=\"#FFF4F8\"><font color=\"#C64D74\" face=\"Microsoft Yahei,Arial\">"},
        {7, 0, 0, "<body bgcolor=\"#393D49\"><font color=\"#B2A7A2\" face=\"Microsoft Yahei,Arial\">"},
        {0, 0xFF102030u, 0x80FFFFFFu,
         "<body bgcolor=\"#102030\"><font color=\"#FFFFFF\" face=\"Microsoft Yahei,Arial\">"},
        {9, 0xFF0A0B0Cu, 0xFF010203u,
         "<body bgcolor=\"#0A0B0C\"><font color=\"#010203\" face=\"Microsoft Yahei,Arial\">"},
    };
    for (const Preset& p : presets) {
        SCOPED_TRACE(p.project);
        f().UiState().DocUiProject = p.project;
        f().UiState().DocBkColor = p.bk;
        f().UiState().DocFontColor = p.font;
        f().ApplyDocUi();
        f().ListRecords(0, QString());
        f().OpenRecord(uuid);
        // The page is the preset's opening tags, then the note rendered from Markdown, then the
        // closing tags.
        const QString page = f().DocPage(f().RecordEdit().doc);
        EXPECT_EQ(page, QLatin1String(p.head) + MarkdownToHtml(QStringLiteral("# Short\nline")) +
                            QStringLiteral("</font></body>"));
        QuDocUi ui;
        f().GetDocUi(ui);
        // The expected colour comes from the current settings. Both probe points, 3 pixels inside
        // the top right and the bottom middle, must show it, so the page fills the viewport.
        const QColor expected = QColor::fromRgb(ui.bkColor);
        Settle();
        const QImage shot = f().WebBrowserMd->viewport()->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        for (const QPoint at : {QPoint(shot.width() - 3, 2), QPoint(shot.width() / 2, shot.height() - 3)})
            EXPECT_EQ(shot.pixelColor(at).rgb(), expected.rgb()) << at.x() << "," << at.y();
        // The checked preset is the one in effect; any other value is Custom.
        const QAction* checked = nullptr;
        // A second checked item resets checked to null, which makes the assertion fail.
        for (QAction* item : f().MenuItemUi->actions())
            if (item->isChecked())
                checked = checked ? nullptr : item;
        ASSERT_NE(checked, nullptr);
        const char* names[] = {"MenuItemCustom", "MenuItemWhite", "MenuItemBlack", "MenuItemGreen",
                               "MenuItemBlue", "MenuItemYellow", "MenuItemPink", "MenuItemGrey"};
        // `names` is indexed by the project for 1 to 7, and by 0 (Custom) otherwise.
        EXPECT_EQ(checked->objectName(),
                  QLatin1String(names[p.project >= 1 && p.project <= 7 ? p.project : 0]));
        f().toolBackClick();
    }
}

TEST_F(EditorTest, TheViewLoadsNothingFromOutsideThePageAndHandsOnlyWebLinksOn)
{
    // A connection to this listener would mean the view fetched the network picture.
    Listener listener;
    ASSERT_NE(listener.Port(), 0);
    // picture.png is written into the program folder, so the relative source could resolve there.
    // The small PNG becomes the data: URL.
    const QString folder = ProgramFolder();
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString file = folder + QStringLiteral("/picture.png");
    ASSERT_TRUE(picture.save(file));
    QImage small(7, 5, QImage::Format_RGB32);
    small.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");

    const QString network = QStringLiteral("http://127.0.0.1:%1/x.png").arg(listener.Port());
    const QString data = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    const QString doc =
        QStringLiteral("# Probe\n\n<img src=\"%1\"> <img src=\"%2\"> <img src=\"file://%2\">"
                       " <img src=\"picture.png\"> <img src=\"%3\">\n\n"
                       "<script>document.title = 'scripted';</script>\n\n"
                       "[web](https://example.org/page) [local](file:///etc/hostname) [bare](relative/x)\n\n"
                       "<link rel=\"stylesheet\" href=\"%2\">\n")
            .arg(network, file, data);
    const QString uuid = Store(doc);
    RecordingOpener opener;

    f().ListRecords(0, QString());
    f().OpenRecord(uuid);
    QuMarkdownView* view = f().WebBrowserMd;
    ASSERT_FALSE(view->isHidden());
    Settle();
    QTest::qWait(100);
    // Settling and a short wait give the view time to fetch before the listener is polled.
    EXPECT_FALSE(listener.Knocked(50));

    // Each picture was asked for; only the data: one loaded.
    QStringList asked;
    // Every picture source except the data: one must appear among the requested resources, and
    // each gets a 1×1 image instead of its content. The data: picture loads at its own 7×5 size.
    for (const QUrl& url : view->RequestedResources())
        asked << url.toString();
    for (const QString& name : {network, file, QStringLiteral("file://") + file, QStringLiteral("picture.png")})
        EXPECT_TRUE(asked.contains(name)) << name.toStdString();
    for (const QString& name : {network, file, QStringLiteral("file://") + file, QStringLiteral("picture.png")}) {
        const QImage got = view->document()->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
        EXPECT_EQ(got.size(), QSize(1, 1)) << name.toStdString();
    }
    EXPECT_EQ(view->document()->resource(QTextDocument::ImageResource, QUrl(data)).value<QImage>().size(),
              QSize(7, 5));
    // The script never ran.
    EXPECT_FALSE(view->toPlainText().contains(QStringLiteral("scripted")));

    // A click on each link: only the web one reaches the handler, and the
    // view stays on the note.
    for (const char* label : {"web", "local", "bare"}) {
        QTextCursor at = view->document()->find(QLatin1String(label));
        ASSERT_FALSE(at.isNull()) << label;
        // One character into the label, so the cursor rectangle lies inside the link text.
        at.setPosition(at.selectionStart() + 1);
        const QPoint point = view->cursorRect(at).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
    }
    Settle();
    // Only the https link reaches the recording opener, and the view still shows the note.
    EXPECT_EQ(opener.opened, QStringList{QStringLiteral("https://example.org/page")});
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("Probe")));
}

TEST_F(EditorTest, TheLinkButtonOpensTheTypedAddress)
{
    RecordingOpener opener;
    f().EditUrl->setText(QStringLiteral(" example.org/a "));
    f().SearchEditButton1->trigger();
    EXPECT_EQ(opener.opened, QStringList{QStringLiteral("http://example.org/a")});
}

// ---- the memo's menu and the appearance -------------------------------------------

TEST_F(EditorTest, TheMemosMenuEnablesWhatCanBeDone)
{
    // Copy needs a selection, cut needs a selection in a writable memo, and select all needs some
    // text. Undo and paste stay enabled in every case.
    struct Case {
        const char* name;
        QString text;
        bool select, readOnly;
        bool copy, cut, selectAll;
    } cases[] = {
        {"empty", QString(), false, false, false, false, false},
        {"text", QStringLiteral("abc"), false, false, false, false, true},
        {"selection", QStringLiteral("abc"), true, false, true, true, true},
        {"read-only selection", QStringLiteral("abc"), true, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f().MemoDoc->setPlainText(c.text);
        f().MemoDoc->setReadOnly(c.readOnly);
        if (c.select)
            f().MemoDoc->selectAll();
        f().PopupMenuDocPopup();
        EXPECT_EQ(f().MenuItemCopy->isEnabled(), c.copy);
        EXPECT_EQ(f().MenuItemCut->isEnabled(), c.cut);
        EXPECT_EQ(f().MenuItemSelectAll->isEnabled(), c.selectAll);
        EXPECT_TRUE(f().MenuItemUndo->isEnabled());
        EXPECT_TRUE(f().MenuItemPaste->isEnabled());
        EXPECT_EQ(f().MenuItemCut->text(), QStringLiteral("剪切"));
    }
    f().MemoDoc->setReadOnly(false);
    // More shows and hides the link fields.
    const bool shown = !f().PanelDetailInput->isHidden();
    // The More item toggles the link fields, and its checked state follows them.
    f().MenuItemDocMore->trigger();
    EXPECT_EQ(f().PanelDetailInput->isHidden(), shown);
    EXPECT_EQ(f().MenuItemDocMore->isChecked(), !shown);
    f().MenuItemDocMore->trigger();
    EXPECT_EQ(f().PanelDetailInput->isHidden(), !shown);
}

// Settings written without colours give opaque black text on opaque white.
TEST_F(EditorTest, AFreshInstallationsOwnColoursAreVisible)
{
    // SetUp wrote settings without colours: the defaults were read.
    EXPECT_EQ(f().UiState().DocFontColor, 0xFF000000u);
    EXPECT_EQ(f().UiState().DocBkColor, 0xFFFFFFFFu);
}

TEST_F(EditorTest, TheAppearanceDialogWritesItsValuesHoweverItCloses)
{
    // The cases run in order on one new note and carry their values on: the colours typed in the
    // second case are the ones the third leaves untouched. Size 0 is stored as 0 while the memo
    // keeps 30, and 999 is stored as 300.
    struct Case {
        const char* name;
        bool colours;
        std::function<void(TFormDocOption&)> touch;
        std::function<void(TFormDocOption&)> close;
        uint32_t bk, font;
        int32_t size;
        int32_t memoSize; // the memo's font size afterwards
    } cases[] = {
        {"colours, Close", true,
         [](TFormDocOption& d) { d.ComboColorBoxBk->SetColor(0xFF102030u); d.ComboColorBoxFont->SetColor(0x80FFFFFFu); },
         [](TFormDocOption& d) { d.ButtonOptionCancel->click(); }, 0xFF102030u, 0x80FFFFFFu, 14, 14},
        {"colours typed, Esc", true,
         [](TFormDocOption& d) { d.ComboColorBoxBk->setEditText(QStringLiteral("#445566")); },
         [](TFormDocOption& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 0xFF445566u, 0x80FFFFFFu, 14, 14},
        {"colours untouched, close box", true, [](TFormDocOption&) {},
         [](TFormDocOption& d) { d.close(); }, 0xFF445566u, 0x80FFFFFFu, 14, 14},
        {"size, Esc", false, [](TFormDocOption& d) { d.SpinBoxDocFontSize->setValue(30); },
         [](TFormDocOption& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 0xFF445566u, 0x80FFFFFFu, 30, 30},
        {"size 0, close box", false, [](TFormDocOption& d) { d.SpinBoxDocFontSize->setValue(0); },
         [](TFormDocOption& d) { d.close(); }, 0xFF445566u, 0x80FFFFFFu, 0, 30},
        {"size 300, Close", false, [](TFormDocOption& d) { d.SpinBoxDocFontSize->setValue(999); },
         [](TFormDocOption& d) { d.ButtonOptionCancel->click(); }, 0xFF445566u, 0x80FFFFFFu, 300, 300},
    };
    // Starting from preset 2 shows that any close of the dialog switches the project to 0 and
    // checks Custom.
    f().UiState().DocUiProject = 2;
    f().ApplyDocUi();
    f().ShowPage(QuPageList);
    f().toolAddClick();
    ASSERT_EQ(f().CurrentPageCode(), QuPageNewRecord);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool seen = false;
        // The dialog runs modally, so the zero-delay timer fires inside its loop. `seen` proves
        // the callback found the dialog.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TFormDocOption*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen = true;
            // The dialog is 315 by 462 and shows either the colour fields or the size field,
            // depending on which menu item opened it.
            EXPECT_EQ(dialog->size(), QSize(315, 462));
            EXPECT_EQ(dialog->windowTitle(), f().Tr(QStringLiteral("Custom UI project")));
            EXPECT_EQ(dialog->LayoutFontColor->isHidden(), !c.colours);
            EXPECT_EQ(dialog->LayoutFontSize->isHidden(), c.colours);
            c.touch(*dialog);
            c.close(*dialog);
        });
        (c.colours ? f().MenuItemCustom : f().MenuItemFontSize)->trigger();
        EXPECT_TRUE(seen);
        EXPECT_EQ(f().UiState().DocBkColor, c.bk);
        EXPECT_EQ(f().UiState().DocFontColor, c.font);
        EXPECT_EQ(f().UiState().DocFontSize, c.size);
        EXPECT_EQ(f().UiState().DocUiProject, 0);
        EXPECT_TRUE(f().MenuItemCustom->isChecked());
        f().MemoDoc->ensurePolished();
        EXPECT_EQ(f().MemoDoc->font().pixelSize(), c.memoSize);
        // The memo's background follows the stored background colour, with its alpha dropped.
        EXPECT_EQ(MemoBackground(), QColor::fromRgba(c.bk).rgb());
    }
    // A preset chosen later takes over from the own colours.
    f().MenuItemGreen->trigger();
    // Green is project 3, whose background matches the third preset's.
    EXPECT_EQ(f().UiState().DocUiProject, 3);
    EXPECT_TRUE(f().MenuItemGreen->isChecked());
    EXPECT_FALSE(f().MenuItemCustom->isChecked());
    EXPECT_EQ(MemoBackground(), QColor::fromRgba(0xFFCCE3E5u).rgb());
}

// Six hex digits parse as opaque, with or without '#', and eight digits keep their alpha. Five
// digits, non-hex digits and an empty text fail.
TEST(ColorPicker, ReadsTheColourTextForms)
{
    struct Row {
        const char* text;
        bool ok;
        uint32_t argb;
    } rows[] = {
        {"#102030", true, 0xFF102030u}, {"102030", true, 0xFF102030u}, {"#80FFFFFF", true, 0x80FFFFFFu},
        {"#12345", false, 0}, {"#GG0000", false, 0}, {"", false, 0},
    };
    for (const Row& r : rows) {
        uint32_t argb = 0;
        EXPECT_EQ(QuColorPicker::ParseColor(QLatin1String(r.text), &argb), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(argb, r.argb) << r.text;
        }
    }
    // ColorName drops an opaque alpha and keeps any other. ColorText always gives six digits,
    // dropping even a zero alpha.
    EXPECT_EQ(QuColorPicker::ColorName(0xFF102030u), QStringLiteral("#102030"));
    EXPECT_EQ(QuColorPicker::ColorName(0x80FFFFFFu), QStringLiteral("#80FFFFFF"));
    EXPECT_EQ(TMainForm::ColorText(0xFF414858u), QStringLiteral("#414858"));
    EXPECT_EQ(TMainForm::ColorText(0x00000A0Bu), QStringLiteral("#000A0B"));
}

// ---- versions and the lock ---------------------------------------------------------

TEST_F(EditorTest, AChosenVersionIsRestoredOnlyOnOk)
{
    const QString other = Store(QStringLiteral("# Other\nnote"));
    const QString uuid = Store(QStringLiteral("# First\none"));
    Edit(uuid);
    // Two saves after the first store give two versions.
    for (const char* text : {"# Second\ntwo", "# Third\nthree"}) {
        f().MemoDoc->setFocus(Qt::MouseFocusReason);
        f().MemoDoc->setPlainText(QString::fromUtf8(text));
        Leave();
    }
    ASSERT_EQ(Versions(uuid), 2);
    f().toolBackClick();
    // The other record is the one last opened; the menu was the note's.
    f().OpenRecord(other);
    // Opening other and going back makes it the last record opened. The restore must still act on
    // the row's uuid.
    f().toolBackClick();

    // The record menu of the note's row lists its versions.
    f().SetCurrentUuid(uuid);
    f().MenuItemVersion->clear();
    VersionList listed;
    ASSERT_TRUE(f().Data().LoadVersions(uuid, &listed));
    // Loading into the window fills the version submenu, newest first. The second item is the
    // oldest, and restoring it gives the second body.
    ASSERT_TRUE(f().Data().LoadVersions(uuid, &f()));
    const QList<QAction*> items = f().MenuItemVersion->actions();
    ASSERT_EQ(items.size(), 2);
    // Newest first: each save keeps the text it stored.
    QAction* oldest = items.at(1);
    // Each item reads the translated "Saved", a space, then that version's time text.
    EXPECT_EQ(oldest->text(), f().Tr(QStringLiteral("Saved")) + QLatin1Char(' ') + listed.versions[1].first);

    w.prompts->confirmAnswers = {false};
    oldest->trigger();
    ASSERT_EQ(w.prompts->confirmTexts.size(), 1);
    // The prompt holds the current title, the message and the item's text, separated by blank
    // lines. Cancel leaves the body as it was and the list page shown.
    EXPECT_EQ(w.prompts->confirmTexts[0],
              QStringLiteral("Third\n\n%1\n\n%2").arg(f().Tr(QStringLiteral("msgBackRecordVersion")), oldest->text()));
    EXPECT_EQ(Read(uuid).doc, QStringLiteral("# Third\nthree"));
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);

    w.prompts->confirmAnswers = {true};
    oldest->trigger();
    // OK restores the body of uuid alone and opens it in the editor. The row's title follows, both
    // in place and after listing again.
    EXPECT_EQ(Read(uuid).doc, QStringLiteral("# Second\ntwo"));
    EXPECT_EQ(Read(other).doc, QStringLiteral("# Other\nnote"));
    EXPECT_EQ(f().CurrentPageCode(), QuPageRecord);
    EXPECT_EQ(f().RecordEdit().uuid, uuid);
    EXPECT_EQ(f().MemoDoc->toPlainText(), QStringLiteral("# Second\ntwo"));
    EXPECT_EQ(Row(uuid)->title, QStringLiteral("Second"));
    f().ListRecords(0, QString());
    EXPECT_EQ(Row(uuid)->title, QStringLiteral("Second"));
}

TEST_F(EditorTest, TheLockPageStartsInTheFirstFieldItShows)
{
    const QString plain = Store(QStringLiteral("# Plain\nbody"));
    const QString locked = Store(QStringLiteral("# Locked\nbody"));
    ASSERT_EQ(f().Data().SetRecordLock(locked, QString(), QStringLiteral("pw"), QString()), QuResultDone);
    f().ListRecords(0, QString());
    // The cases alternate between unlocked and locked records, and one passes through the notebook
    // password page, so the focus cannot be left over from the previous case. An unlocked record
    // starts in the new-password field with the old one hidden; a locked one starts in the
    // old-password field.
    struct Case {
        const char* name;
        std::function<void()> before;
        QString uuid;
        const char* first; // the object name of the field with the focus
    } cases[] = {
        {"unlocked first", [] {}, plain, "EditPwdNew"},
        {"locked after unlocked", [] {}, locked, "EditPwdOld"},
        {"unlocked after locked", [] {}, plain, "EditPwdNew"},
        {"unlocked after the notebook password page", [this] { f().ShowPage(QuPageDatabasePassword); }, plain,
         "EditPwdNew"},
        {"locked after unlocked again", [] {}, locked, "EditPwdOld"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        f().ShowPage(QuPageList);
        f().SetCurrentUuid(c.uuid);
        f().ButtonLockClick();
        ASSERT_EQ(f().CurrentPageCode(), QuPageLockPassword);
        Settle();
        EXPECT_EQ(QApplication::focusWidget(), Child<QLineEdit>(f(), c.first));
        EXPECT_EQ(Child<QLineEdit>(f(), "EditPwdOld")->isHidden(), c.uuid == plain);
    }
}

TEST_F(EditorTest, TheLockCommandLocksTheRecordWhichOpensWithItsPassword)
{
    const QString uuid = Store(QStringLiteral("# Secret\nbody"), QStringLiteral("bank.example"),
                               QStringLiteral("me"), QStringLiteral("pin"));
    f().ListRecords(0, QString());
    f().SetCurrentUuid(uuid);
    // The lock page names the record by its title and hides the old-password field for an unlocked
    // record.
    f().ButtonLockClick();
    ASSERT_EQ(f().CurrentPageCode(), QuPageLockPassword);
    EXPECT_TRUE(Child<QLineEdit>(f(), "EditPwdOld")->isHidden());
    EXPECT_EQ(Child<QLabel>(f(), "labelTitlePageModifyPwd")->text(), QStringLiteral("Secret"));
    Child<QLineEdit>(f(), "EditPwdNew")->setText(QStringLiteral("lock"));
    Child<QLineEdit>(f(), "EditPwdConfirm")->setText(QStringLiteral("lock"));
    Child<QLineEdit>(f(), "EditPwdTip")->setText(QStringLiteral("the word"));
    // Done locks the record: the list returns and the row gets the flags bit of value 4.
    f().ModifyPassword().toolDoneClick();
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);
    EXPECT_EQ(Row(uuid)->flags & 4, 4);

    // Opening it asks for its password, naming it.
    f().OpenRecord(uuid);
    ASSERT_EQ(f().CurrentPageCode(), QuPageRecordPassword);
    EXPECT_EQ(Child<QLabel>(f(), "LabelInputPwd")->text(), QStringLiteral("Secret"));
    Child<QLineEdit>(f(), "EditInputPwd")->setText(QStringLiteral("lock"));
    f().Password().ButtonInputPwdClick();
    ASSERT_EQ(f().CurrentPageCode(), QuPageRecord);
    // After the lock password is typed, the record's own stored password shows in its field.
    EXPECT_EQ(f().EditPwd->text(), QStringLiteral("pin"));
    // Saved under its lock.
    if (f().PanelDetailRight->isHidden())
        f().ButtonEditClick();
    f().MemoDoc->setFocus(Qt::MouseFocusReason);
    f().MemoDoc->setPlainText(QStringLiteral("# Secret\nchanged"));
    // The save keeps the lock, so the body reads back only with "lock".
    Leave();
    EXPECT_EQ(Read(uuid, QStringLiteral("lock")).doc, QStringLiteral("# Secret\nchanged"));
    f().toolBackClick();

    // The command again: a locked record asks for the old password.
    f().SetCurrentUuid(uuid);
    f().ButtonLockClick();
    ASSERT_EQ(f().CurrentPageCode(), QuPageLockPassword);
    // For a locked record, the page asks for its old password.
    EXPECT_FALSE(Child<QLineEdit>(f(), "EditPwdOld")->isHidden());
    f().toolBackClick();
    // Without a current row nothing happens.
    f().SetCurrentUuid(QString());
    // With no current uuid the lock command stays on the list.
    f().ButtonLockClick();
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);
}

} // namespace
} // namespace quillo::test
