// The note page in the real window: the cursor and the reveal button of a
// note shown, the switch to the view, the rendered view and what it may load,
// the memo's menu, the appearance dialog, versions and the lock command. Its
// saves are in NoteScreenSaveTest.cpp.
#include "EditorTestSupport.h"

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
    Listener()
    {
        // A failed socket call leaves m_fd at -1, and the && chain below is then skipped entirely.
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The steps short-circuit: listen runs only after a successful bind, and getsockname only
        // after listen. The backlog of 4 is enough for a few pending connections.
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::listen(m_fd, 4) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    // Closes only a descriptor that socket actually returned.
    ~Listener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Port() const { return m_port; }
    // True when a connection is waiting within ms milliseconds.
    bool Knocked(int ms) const
    {
        // On a listening socket, POLLIN means a connection waits in the accept queue. Nothing here
        // accepts, so a connection stays pending and is still seen on a later call. poll returns 0
        // on timeout and -1 on error, and both give false.
        pollfd entry{m_fd, POLLIN, 0};
        return ::poll(&entry, 1, ms) > 0;
    }

private:
    // -1 means no socket. poll skips a negative descriptor, so Knocked then simply reports false.
    int m_fd = -1;
    // Stays 0 unless socket, bind, listen and getsockname all succeed.
    int m_port = 0;
};

// An empty subclass: these tests get their own suite name and share the window fixture's f(), w
// and helpers such as Store, Edit, Leave and Settle.
class EditorTest : public EditorWindowTest {};

// The cursor is in the memo of a new note, whatever the window showed
// before the add button, and in the memo once the pencil opens the editor.
TEST_F(EditorTest, ANewNoteAndThePencilPutTheCursorIntoTheMemo)
{
    // One stored note, opened by the starting states that leave a note with back.
    const QString stored = Store(QStringLiteral("# Stored\nnote"));
    // Each entry names a starting state and holds a function that brings the window there. The
    // flag says whether the add click happens while another window is active.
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
             f.List().ListBoxItemMultiSelClick();
             // An ASSERT inside the lambda only returns from the lambda. The
             // ASSERT_NO_FATAL_FAILURE around the call in the loop turns that failure into a stop
             // of the test.
             ASSERT_TRUE(f.List().IsListEditMode());
             f.toolBackClick();
             ASSERT_FALSE(f.List().IsListEditMode());
         }},
        {"all checked in multiple selection, then back",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             f.List().ListBoxItemMultiSelClick();
             // Checks every row through the select-all box, then leaves multiple selection with
             // back.
             QTest::mouseClick(Child<QCheckBox>(f, "CheckBoxAllSelect"), Qt::LeftButton);
             f.toolBackClick();
         }},
        {"the list focused",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             // Puts the keyboard focus on the record list, so the add click starts from a focused
             // list.
             Child<QuRecordListView>(f, "ListViewRecords")->setFocus(Qt::MouseFocusReason);
         }},
        {"multiple selection with the list focused, then back",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             f.List().ListBoxItemMultiSelClick();
             Child<QuRecordListView>(f, "ListViewRecords")->setFocus(Qt::MouseFocusReason);
             f.toolBackClick();
         }},
        {"back from a note", [&](TMainForm& f) { Edit(stored); f.toolBackClick(); }},
        {"back from a note read in the view",
         [&](TMainForm& f) {
             // OpenRecord shows either the view or the editor, depending on the markdown switch.
             // When the view is hidden, ButtonEditClick switches to it, so focus is always given
             // to the view before back.
             f.Note().OpenRecord(stored);
             if (WebBrowserMd(f)->isHidden())
                 f.Note().ButtonEditClick();
             WebBrowserMd(f)->setFocus(Qt::MouseFocusReason);
             f.toolBackClick();
         }},
        {"the search box typed into",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             Child<QLineEdit>(f, "SearchBoxRecords")->setFocus(Qt::MouseFocusReason);
             // Typing a filter and then clearing it leaves the search box empty after it has taken
             // keystrokes.
             QTest::keyClicks(Child<QLineEdit>(f, "SearchBoxRecords"), QStringLiteral("no"));
             Child<QLineEdit>(f, "SearchBoxRecords")->clear();
         }},
        {"the drawer opened and closed",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             // Opening and closing the drawer moves the focus and then restores the page.
             f.ShowDrawer();
             f.HideDrawer();
         }},
        {"a new note left with back",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             // Adds a note and leaves it at once, so a second new note follows an earlier one in
             // the same run.
             f.toolAddClick();
             f.toolBackClick();
         }},
        {"the search box focused, the window inactive",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             Child<QLineEdit>(f, "SearchBoxRecords")->setFocus(Qt::MouseFocusReason);
         },
         true},
        {"multiple selection left with back, the window inactive",
         [](TMainForm& f) {
             f.ShowPage(QuPageList);
             f.List().ListBoxItemMultiSelClick();
             Child<QuRecordListView>(f, "ListViewRecords")->setFocus(Qt::MouseFocusReason);
             f.toolBackClick();
         },
         true},
    };
    // The starting states run in order in one window, so each round also begins from what the
    // previous round left behind.
    for (const Before& before : befores) {
        SCOPED_TRACE(before.name);
        // Each round first shows the window and makes it active again.
        ASSERT_NO_FATAL_FAILURE(ShowActive());
        ASSERT_NO_FATAL_FAILURE(before.run(f()));
        // Every starting state must end on the list page, so the add button is always pressed from
        // the same page.
        ASSERT_EQ(f().CurrentPageCode(), QuPageList);
        // Lets pending events run, so the focus changes made by the starting state are complete
        // before the click.
        Settle();
        if (before.inactive) {
            // A separate top-level widget takes activation, so the main window is inactive during
            // the click. It is destroyed when the block ends.
            QWidget other;
            other.show();
            other.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
            // click() emits the button's signal without a mouse event, so activation does not
            // change during the press.
            Child<QToolButton>(f(), "toolAdd")->click();
            other.hide();
            // Reactivates the main window after the click, as the window manager would do. The
            // focus check below then sees the focus as it stands after activation.
            f().activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&f()));
        } else {
            Child<QToolButton>(f(), "toolAdd")->click();
        }
        ASSERT_EQ(f().CurrentPageCode(), QuPageNewRecord);
        // Polls for up to 500 ms because the focus may be set by a queued call or only when the
        // window becomes active.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == MemoDoc(f()); }, 500));
        // What is typed next is the note.
        if (QWidget* focus = QApplication::focusWidget())
            QTest::keyClicks(focus, QStringLiteral("typed"));
        EXPECT_EQ(MemoDoc(f())->toPlainText(), QStringLiteral("typed"));
        // Empties the memo before back, so the round leaves an empty new note.
        MemoDoc(f())->clear();
        f().toolBackClick();
    }

    // The pencil on a note shown in the view, read there with a click.
    f().UiState().DisableMarkdown = false;
    // With the markdown switch on, the relisted record opens in the view, as asserted next.
    f().List().ListRecords(QuViewAll, QString());
    f().Note().OpenRecord(stored);
    ASSERT_FALSE(WebBrowserMd(f())->isHidden());
    // The focus is in the view when the pencil is clicked. The checks then need the editor panel
    // shown and the focus moved into the memo.
    WebBrowserMd(f())->setFocus(Qt::MouseFocusReason);
    Child<QToolButton>(f(), "toolEdit")->click();
    ASSERT_FALSE(PanelDetailRight(f())->isHidden());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == MemoDoc(f()); }, 500));
}

TEST_F(EditorTest, SwitchingToTheViewSavesFirstAndShowsTheStoredText)
{
    const QString uuid = Store(QStringLiteral("# Title\n*old*"));
    // Opens the note in the editor and replaces the text without leaving the memo. Switching to
    // the view must therefore do the save itself.
    Edit(uuid);
    MemoDoc(f())->setPlainText(QStringLiteral("# Title\n**new**"));
    f().Note().ButtonEditClick();
    EXPECT_FALSE(WebBrowserMd(f())->isHidden());
    EXPECT_TRUE(PanelDetailRight(f())->isHidden());
    // The stored record already holds the edited text by the time the view is shown.
    EXPECT_EQ(Read(uuid).doc, QStringLiteral("# Title\n**new**"));
    // The "**new**" text is rendered bold, and QTextDocument writes bold as font-weight:700 in its
    // HTML.
    EXPECT_TRUE(WebBrowserMd(f())->toHtml().contains(QStringLiteral("font-weight:700")));
    // The edit button's tooltip follows the mode: Expand while the view is shown, Fold in the
    // editor (checked below).
    EXPECT_EQ(Child<QToolButton>(f(), "toolEdit")->toolTip(), f().Tr(QStringLiteral("Expand")));

    // A refused save keeps the editor up with the text in it.
    f().Note().ButtonEditClick();
    EXPECT_EQ(Child<QToolButton>(f(), "toolEdit")->toolTip(), f().Tr(QStringLiteral("Fold")));
    // An empty memo makes the save refuse with the msgNoteEmpty toast. The switch is then
    // abandoned and the editor stays visible.
    MemoDoc(f())->clear();
    f().Note().ButtonEditClick();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgNoteEmpty"));
    EXPECT_FALSE(PanelDetailRight(f())->isHidden());
    EXPECT_TRUE(WebBrowserMd(f())->isHidden());
}

TEST_F(EditorTest, UnchangedLeavesMakeNoVersionAndOpeningHonoursTheMarkdownSwitch)
{
    // The arguments after the text are the address, the login and the password, in that order, as
    // the assertions below read them back.
    const QString uuid = Store(QStringLiteral("# Note\ntext"), QStringLiteral("a.org"),
                               QStringLiteral("login"), QStringLiteral("pw"));
    for (bool disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "markdown off" : "markdown on");
        // The switch is set before relisting and opening, so OpenRecord sees the new value.
        f().UiState().DisableMarkdown = disabled;
        f().List().ListRecords(QuViewAll, QString());
        f().Note().OpenRecord(uuid);
        EXPECT_EQ(f().CurrentPageCode(), QuPageRecord);
        // The view is hidden exactly when markdown is off, and the editor panel is shown exactly
        // then.
        EXPECT_EQ(WebBrowserMd(f())->isHidden(), disabled);
        EXPECT_EQ(PanelDetailRight(f())->isHidden(), !disabled);
        // Every open starts with the password masked.
        EXPECT_EQ(EditPwd(f())->echoMode(), QLineEdit::Password);
        EXPECT_EQ(EditLogin(f())->text(), QStringLiteral("login"));
        EXPECT_TRUE(LabelDoc(f())->isHidden());
        if (disabled) {
            // With markdown off the editor is showing. Each field gets the focus and is left
            // without a change, and the final count of zero versions shows that such leaves store
            // nothing.
            for (QWidget* field : std::initializer_list<QWidget*>{MemoDoc(f()), EditUrl(f()), EditPwd(f())}) {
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
    // Two notes that differ in text and password. The empty braces leave the address and the login
    // empty.
    const QString a = Store(QStringLiteral("# A\none"), {}, {}, QStringLiteral("pw-a"));
    const QString b = Store(QStringLiteral("# B\ntwo"), {}, {}, QStringLiteral("pw-b"));
    // Each road is a way of showing another note, paired with the page it must end on.
    struct Road {
        const char* name;
        std::function<void(TMainForm&)> go;
        int page;
    } roads[] = {
        {"another record opened", [b](TMainForm& f) { f.Note().OpenRecord(b); }, QuPageRecord},
        {"a new note started", [](TMainForm& f) { f.ShowPage(QuPageList); f.toolAddClick(); }, QuPageNewRecord},
        {"a text dropped", [](TMainForm& f) { f.NewNoteFromText(QStringLiteral("# Dropped\ntext")); }, QuPageRecord},
    };
    // The reveal action is found through a dynamic property on the password field that holds it as
    // a QObject pointer. qobject_cast yields null when the property is missing or holds something
    // else, hence the assertion.
    auto* reveal = qobject_cast<QAction*>(EditPwd(f())->property("quRevealAction").value<QObject*>());
    ASSERT_NE(reveal, nullptr);
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Every round restarts on note a in the editor.
        ASSERT_NO_FATAL_FAILURE(Edit(a));
        // The first trigger reveals the password, the state every road must undo.
        reveal->trigger();
        ASSERT_EQ(EditPwd(f())->echoMode(), QLineEdit::Normal);
        road.go(f());
        EXPECT_EQ(f().CurrentPageCode(), road.page);
        EXPECT_EQ(EditPwd(f())->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(reveal->isChecked());
        // One press after the road must reveal again, which fails if the button were left checked.
        // The last trigger masks the field again before the next round.
        reveal->trigger();
        EXPECT_EQ(EditPwd(f())->echoMode(), QLineEdit::Normal);
        reveal->trigger();
    }
}

// ---- the rendered view ---------------------------------------------------------

TEST_F(EditorTest, TheRenderedPageCarriesThePresetColoursAndFillsTheView)
{
    const QString uuid = Store(QStringLiteral("# Short\nline"));
    // The UI project number, the own background and font colours in ARGB, and the exact opening
    // the page must start with.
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
    // Presets 1 to 7 ignore the own colours, which are 0 in those rows. Project 0 and project 9,
    // outside 1 to 7, use the own colours. For example, 0 with font 0x80FFFFFF gives color
    // "#FFFFFF", with the alpha byte dropped from the page.
    for (const Preset& p : presets) {
        SCOPED_TRACE(p.project);
        f().UiState().DocUiProject = p.project;
        f().UiState().DocBkColor = p.bk;
        f().UiState().DocFontColor = p.font;
        // Applies the settings before relisting and opening, so the page is rendered with them.
        f().Note().ApplyDocUi();
        f().List().ListRecords(QuViewAll, QString());
        f().Note().OpenRecord(uuid);
        // DocPage wraps the rendered markdown between the preset's opening tags and the closing
        // font and body tags, with nothing else added.
        const QString page = f().Note().DocPage(f().Note().RecordEdit().doc);
        EXPECT_EQ(page, QLatin1String(p.head) + MarkdownToHtml(QStringLiteral("# Short\nline")) +
                            QStringLiteral("</font></body>"));
        QuDocUi ui;
        // GetDocUi yields the background actually in effect. QColor::fromRgb of that value ignores
        // its alpha, which matches the rgb() comparison below.
        f().Note().GetDocUi(ui);
        const QColor expected = QColor::fromRgb(ui.bkColor);
        Settle();
        // Grabs the viewport after events settle. The pixels near the top right and the bottom
        // middle lie outside the two short lines, so they show whether the background fills the
        // whole view.
        const QImage shot = WebBrowserMd(f())->viewport()->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        for (const QPoint at : {QPoint(shot.width() - 3, 2), QPoint(shot.width() / 2, shot.height() - 3)})
            EXPECT_EQ(shot.pixelColor(at).rgb(), expected.rgb()) << at.x() << "," << at.y();
        // The checked preset is the one in effect; any other value is Custom.
        const QAction* checked = nullptr;
        // A second checked item sets the pick back to null, so two checked items fail the
        // assertion below.
        for (QAction* item : Child<QMenu>(f(), "MenuItemUi")->actions())
            if (item->isChecked())
                checked = checked ? nullptr : item;
        ASSERT_NE(checked, nullptr);
        // Indexed by project: 0 is Custom, and 1 to 7 are the presets in menu order.
        const char* names[] = {"MenuItemCustom", "MenuItemWhite", "MenuItemBlack", "MenuItemGreen",
                               "MenuItemBlue", "MenuItemYellow", "MenuItemPink", "MenuItemGrey"};
        EXPECT_EQ(checked->objectName(),
                  QLatin1String(names[p.project >= 1 && p.project <= 7 ? p.project : 0]));
        f().toolBackClick();
    }
}

TEST_F(EditorTest, TheViewLoadsNothingFromOutsideThePageAndHandsOnlyWebLinksOn)
{
    Listener listener;
    ASSERT_NE(listener.Port(), 0);
    const QString folder = ProgramFolder();
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString file = folder + QStringLiteral("/picture.png");
    ASSERT_TRUE(picture.save(file));
    // A blue 7×5 PNG encoded in memory for the data: address. Its size tells it apart from both
    // the blocked placeholder and the file.
    QImage small(7, 5, QImage::Format_RGB32);
    small.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");

    // Points at the listener's port, so any fetch by the view shows up as a pending connection.
    const QString network = QStringLiteral("http://127.0.0.1:%1/x.png").arg(listener.Port());
    const QString data = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    // The note has five pictures, a script, three links of different kinds and a stylesheet link.
    // Each of them could reach outside the page.
    const QString doc =
        QStringLiteral("# Probe\n\n<img src=\"%1\"> <img src=\"%2\"> <img src=\"file://%2\">"
                       " <img src=\"picture.png\"> <img src=\"%3\">\n\n"
                       "<script>document.title = 'scripted';</script>\n\n"
                       "[web](https://example.org/page) [local](file:///etc/hostname) [bare](relative/x)\n\n"
                       "<link rel=\"stylesheet\" href=\"%2\">\n")
            .arg(network, file, data);
    const QString uuid = Store(doc);
    // Records the addresses handed on for opening, instead of opening them.
    RecordingOpener opener;

    f().List().ListRecords(QuViewAll, QString());
    f().Note().OpenRecord(uuid);
    QuMarkdownView* view = WebBrowserMd(f());
    ASSERT_FALSE(view->isHidden());
    // Events settle and 100 ms pass before the listener is polled for 50 ms more. No pending
    // connection means the view never contacted the network address.
    Settle();
    QTest::qWait(100);
    EXPECT_FALSE(listener.Knocked(50));

    // Each picture was asked for; only the data: one loaded.
    QStringList asked;
    // The view records every resource it was asked for, including the ones it refused.
    for (const QUrl& url : view->RequestedResources())
        asked << url.toString();
    for (const QString& name : {network, file, QStringLiteral("file://") + file, QStringLiteral("picture.png")})
        EXPECT_TRUE(asked.contains(name)) << name.toStdString();
    for (const QString& name : {network, file, QStringLiteral("file://") + file, QStringLiteral("picture.png")}) {
        // Each refused picture resolves to a 1×1 image, neither the 40×30 file nor an empty
        // result.
        const QImage got = view->document()->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
        EXPECT_EQ(got.size(), QSize(1, 1)) << name.toStdString();
    }
    // The data: picture is decoded from the page itself at its real 7×5 size.
    EXPECT_EQ(view->document()->resource(QTextDocument::ImageResource, QUrl(data)).value<QImage>().size(),
              QSize(7, 5));
    // The script's body contains the word checked here, so its absence means the script was
    // neither run into the text nor shown as text.
    EXPECT_FALSE(view->toPlainText().contains(QStringLiteral("scripted")));

    // A click on each link: only the web one reaches the handler, and the
    // view stays on the note.
    for (const char* label : {"web", "local", "bare"}) {
        // Finds each link by its visible text. Moving one character past the start puts the cursor
        // inside the link, not on its edge, before the click point is taken.
        QTextCursor at = view->document()->find(QLatin1String(label));
        ASSERT_FALSE(at.isNull()) << label;
        at.setPosition(at.selectionStart() + 1);
        const QPoint point = view->cursorRect(at).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
    }
    Settle();
    // Of the three clicks, only the https address reaches the opener. The file: and relative
    // addresses are dropped.
    EXPECT_EQ(opener.opened, QStringList{QStringLiteral("https://example.org/page")});
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("Probe")));
}

TEST_F(EditorTest, TheLinkButtonOpensTheTypedAddress)
{
    RecordingOpener opener;
    // The address has surrounding spaces and no scheme.
    EditUrl(f())->setText(QStringLiteral(" example.org/a "));
    Child<QAction>(f(), "SearchEditButton1")->trigger();
    EXPECT_EQ(opener.opened, QStringList{QStringLiteral("http://example.org/a")});
}

// ---- the memo's menu and the appearance -------------------------------------------

TEST_F(EditorTest, TheMemosMenuEnablesWhatCanBeDone)
{
    // The memo's text, whether all of it is selected, whether it is read-only, and the enabled
    // states expected for copy, cut and select all.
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
        MemoDoc(f())->setPlainText(c.text);
        MemoDoc(f())->setReadOnly(c.readOnly);
        if (c.select)
            MemoDoc(f())->selectAll();
        // The popup handler sets the items' enabled states from the memo's current state, so it
        // must run after the setup.
        f().Note().PopupMenuDocPopup();
        // Copy needs a selection. Cut also needs a writable memo. Select all needs any text.
        EXPECT_EQ(Child<QAction>(f(), "MenuItemCopy")->isEnabled(), c.copy);
        EXPECT_EQ(Child<QAction>(f(), "MenuItemCut")->isEnabled(), c.cut);
        EXPECT_EQ(Child<QAction>(f(), "MenuItemSelectAll")->isEnabled(), c.selectAll);
        // Undo and paste stay enabled in every case.
        EXPECT_TRUE(Child<QAction>(f(), "MenuItemUndo")->isEnabled());
        EXPECT_TRUE(Child<QAction>(f(), "MenuItemPaste")->isEnabled());
        // The cut item keeps the same fixed caption in every case.
        EXPECT_EQ(Child<QAction>(f(), "MenuItemCut")->text(), QStringLiteral("剪切"));
    }
    // Restores a writable memo, since the last case left it read-only.
    MemoDoc(f())->setReadOnly(false);
    // More shows and hides the link fields.
    const bool shown = !PanelDetailInput(f())->isHidden();
    Child<QAction>(f(), "MenuItemDocMore")->trigger();
    EXPECT_EQ(PanelDetailInput(f())->isHidden(), shown);
    EXPECT_EQ(Child<QAction>(f(), "MenuItemDocMore")->isChecked(), !shown);
    Child<QAction>(f(), "MenuItemDocMore")->trigger();
    EXPECT_EQ(PanelDetailInput(f())->isHidden(), !shown);
}

TEST_F(EditorTest, AFreshInstallationsOwnColoursAreVisible)
{
    // SetUp wrote settings without colours: the defaults were read.
    EXPECT_EQ(f().UiState().DocFontColor, 0xFF000000u);
    EXPECT_EQ(f().UiState().DocBkColor, 0xFFFFFFFFu);
}

TEST_F(EditorTest, TheAppearanceDialogWritesItsValuesHoweverItCloses)
{
    // The cases run in order and share state, so each expected value includes what earlier cases
    // left. Case two types #445566 and keeps the font 0x80FFFFFF from case one. Size 0 is stored
    // as 0 while the memo keeps 30, and 999 becomes 300 at the spin box's limit.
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
    // Starts from preset 2, so the switch to own colours and project 0 is visible. A new note page
    // puts the memo on screen.
    f().UiState().DocUiProject = 2;
    f().Note().ApplyDocUi();
    f().ShowPage(QuPageList);
    f().toolAddClick();
    ASSERT_EQ(f().CurrentPageCode(), QuPageNewRecord);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool seen = false;
        // The zero-delay timer runs inside the modal loop that trigger starts. It finds the dialog
        // as the active modal widget and must close it, or trigger would not return.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TFormDocOption*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen = true;
            // The dialog has a fixed size and title. The colour mode shows the colour rows and
            // hides the size row, and the size mode does the reverse.
            EXPECT_EQ(dialog->size(), QSize(315, 462));
            EXPECT_EQ(dialog->windowTitle(), f().Tr(QStringLiteral("Custom UI project")));
            EXPECT_EQ(dialog->LayoutFontColor->isHidden(), !c.colours);
            EXPECT_EQ(dialog->LayoutFontSize->isHidden(), c.colours);
            c.touch(*dialog);
            c.close(*dialog);
        });
        (c.colours ? Child<QAction>(f(), "MenuItemCustom") : Child<QAction>(f(), "MenuItemFontSize"))->trigger();
        EXPECT_TRUE(seen);
        EXPECT_EQ(f().UiState().DocBkColor, c.bk);
        EXPECT_EQ(f().UiState().DocFontColor, c.font);
        EXPECT_EQ(f().UiState().DocFontSize, c.size);
        // Project 0 and a checked Custom follow every close, even in the size-only cases.
        EXPECT_EQ(f().UiState().DocUiProject, 0);
        EXPECT_TRUE(Child<QAction>(f(), "MenuItemCustom")->isChecked());
        // Polishing applies the style before the memo's pixel size is read.
        MemoDoc(f())->ensurePolished();
        EXPECT_EQ(MemoDoc(f())->font().pixelSize(), c.memoSize);
        // The memo's background matches the stored background with the alpha left out.
        EXPECT_EQ(MemoBackground(), QColor::fromRgba(c.bk).rgb());
    }
    // A preset chosen later takes over from the own colours.
    Child<QAction>(f(), "MenuItemGreen")->trigger();
    EXPECT_EQ(f().UiState().DocUiProject, 3);
    EXPECT_TRUE(Child<QAction>(f(), "MenuItemGreen")->isChecked());
    EXPECT_FALSE(Child<QAction>(f(), "MenuItemCustom")->isChecked());
    EXPECT_EQ(MemoBackground(), QColor::fromRgba(0xFFCCE3E5u).rgb());
}

// Six hex digits, with or without #, are read as opaque. Eight digits carry the alpha. Five
// digits, a non-hex digit and the empty text are refused.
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
        // The output is compared only for accepted texts.
        if (r.ok) {
            EXPECT_EQ(argb, r.argb) << r.text;
        }
    }
    // ColorName writes six digits when the colour is opaque and eight otherwise.
    EXPECT_EQ(QuColorPicker::ColorName(0xFF102030u), QStringLiteral("#102030"));
    EXPECT_EQ(QuColorPicker::ColorName(0x80FFFFFFu), QStringLiteral("#80FFFFFF"));
    // ColorText always drops the alpha byte: 0x00000A0B gives #000A0B.
    EXPECT_EQ(QuNoteScreen::ColorText(0xFF414858u), QStringLiteral("#414858"));
    EXPECT_EQ(QuNoteScreen::ColorText(0x00000A0Bu), QStringLiteral("#000A0B"));
}

// ---- versions and the lock ---------------------------------------------------------

TEST_F(EditorTest, AChosenVersionIsRestoredOnlyOnOk)
{
    // A second note that must stay untouched by the restore.
    const QString other = Store(QStringLiteral("# Other\nnote"));
    const QString uuid = Store(QStringLiteral("# First\none"));
    Edit(uuid);
    // Each change is saved when the memo is left. First to Second and Second to Third give two
    // versions.
    for (const char* text : {"# Second\ntwo", "# Third\nthree"}) {
        MemoDoc(f())->setFocus(Qt::MouseFocusReason);
        MemoDoc(f())->setPlainText(QString::fromUtf8(text));
        Leave();
    }
    ASSERT_EQ(Versions(uuid), 2);
    f().toolBackClick();
    // The other record is the one last opened; the menu was the note's.
    f().Note().OpenRecord(other);
    f().toolBackClick();

    // The record menu of the note's row lists its versions.
    f().SetCurrentUuid(uuid);
    // The menu is emptied, so it holds only what LoadVersions adds next.
    Child<QMenu>(f(), "MenuItemVersion")->clear();
    VersionList listed;
    // The same versions are loaded twice: into a VersionList to read their entries, and into the
    // list screen, which fills the menu.
    ASSERT_TRUE(f().Data().LoadVersions(uuid, &listed));
    ASSERT_TRUE(f().Data().LoadVersions(uuid, &f().List()));
    const QList<QAction*> items = Child<QMenu>(f(), "MenuItemVersion")->actions();
    ASSERT_EQ(items.size(), 2);
    // Newest first: each save keeps the text it stored.
    QAction* oldest = items.at(1);
    // Each caption is the translated Saved, a space, and the first field of that version's entry.
    EXPECT_EQ(oldest->text(), f().Tr(QStringLiteral("Saved")) + QLatin1Char(' ') + listed.versions[1].first);

    // The first confirmation is declined.
    w.prompts->confirmAnswers = {false};
    oldest->trigger();
    ASSERT_EQ(w.prompts->confirmTexts.size(), 1);
    // The question names the current title, then the message, then the version's caption.
    EXPECT_EQ(w.prompts->confirmTexts[0],
              QStringLiteral("Third\n\n%1\n\n%2").arg(f().Tr(QStringLiteral("msgBackRecordVersion")), oldest->text()));
    // Declining leaves the record as it was and stays on the list.
    EXPECT_EQ(Read(uuid).doc, QStringLiteral("# Third\nthree"));
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);

    w.prompts->confirmAnswers = {true};
    // Accepting restores Second only in this record. It opens the record in the editor and
    // refreshes the row's title, both at once and after relisting.
    oldest->trigger();
    EXPECT_EQ(Read(uuid).doc, QStringLiteral("# Second\ntwo"));
    EXPECT_EQ(Read(other).doc, QStringLiteral("# Other\nnote"));
    EXPECT_EQ(f().CurrentPageCode(), QuPageRecord);
    EXPECT_EQ(f().Note().RecordEdit().uuid, uuid);
    EXPECT_EQ(MemoDoc(f())->toPlainText(), QStringLiteral("# Second\ntwo"));
    EXPECT_EQ(Row(uuid)->title, QStringLiteral("Second"));
    f().List().ListRecords(QuViewAll, QString());
    EXPECT_EQ(Row(uuid)->title, QStringLiteral("Second"));
}

TEST_F(EditorTest, TheLockPageStartsInTheFirstFieldItShows)
{
    const QString plain = Store(QStringLiteral("# Plain\nbody"));
    const QString locked = Store(QStringLiteral("# Locked\nbody"));
    // Locks one of the two records with the password pw.
    ASSERT_EQ(f().Data().SetRecordLock(locked, QString(), QStringLiteral("pw"), QString()), QuResultDone);
    f().List().ListRecords(QuViewAll, QString());
    // The cases alternate between the two records, so each one follows the other kind of lock
    // page.
    struct Case {
        const char* name;
        std::function<void()> before;
        QString uuid;
        // The other cases start straight from the list. This one first passes through the notebook
        // password page.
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
        f().List().ButtonLockClick();
        ASSERT_EQ(f().CurrentPageCode(), QuPageLockPassword);
        // Events settle, so the focus given when the page opens is in place before the check.
        Settle();
        // The focus goes to the first visible field: the new password for an unlocked record, the
        // old password for a locked one.
        EXPECT_EQ(QApplication::focusWidget(), Child<QLineEdit>(f(), c.first));
        // The old password field is shown only for a locked record.
        EXPECT_EQ(Child<QLineEdit>(f(), "EditPwdOld")->isHidden(), c.uuid == plain);
    }
}

TEST_F(EditorTest, TheLockCommandLocksTheRecordWhichOpensWithItsPassword)
{
    const QString uuid = Store(QStringLiteral("# Secret\nbody"), QStringLiteral("bank.example"),
                               QStringLiteral("me"), QStringLiteral("pin"));
    f().List().ListRecords(QuViewAll, QString());
    f().SetCurrentUuid(uuid);
    f().List().ButtonLockClick();
    ASSERT_EQ(f().CurrentPageCode(), QuPageLockPassword);
    // The record is not locked yet, so no old password is asked.
    EXPECT_TRUE(Child<QLineEdit>(f(), "EditPwdOld")->isHidden());
    // The page shows the title taken from the note's heading.
    EXPECT_EQ(Child<QLabel>(f(), "labelTitlePageModifyPwd")->text(), QStringLiteral("Secret"));
    Child<QLineEdit>(f(), "EditPwdNew")->setText(QStringLiteral("lock"));
    Child<QLineEdit>(f(), "EditPwdConfirm")->setText(QStringLiteral("lock"));
    Child<QLineEdit>(f(), "EditPwdTip")->setText(QStringLiteral("the word"));
    // Done with a matching new password and its confirmation locks the record and returns to the
    // list.
    f().ModifyPassword().toolDoneClick();
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);
    EXPECT_EQ(Row(uuid)->flags & 4, 4);

    // Opening it asks for its password, naming it.
    f().Note().OpenRecord(uuid);
    ASSERT_EQ(f().CurrentPageCode(), QuPageRecordPassword);
    EXPECT_EQ(Child<QLabel>(f(), "LabelInputPwd")->text(), QStringLiteral("Secret"));
    Child<QLineEdit>(f(), "EditInputPwd")->setText(QStringLiteral("lock"));
    f().Password().ButtonInputPwdClick();
    ASSERT_EQ(f().CurrentPageCode(), QuPageRecord);
    // The right password opens the record with its own stored password intact.
    EXPECT_EQ(EditPwd(f())->text(), QStringLiteral("pin"));
    // Saved under its lock.
    if (PanelDetailRight(f())->isHidden())
        f().Note().ButtonEditClick();
    MemoDoc(f())->setFocus(Qt::MouseFocusReason);
    MemoDoc(f())->setPlainText(QStringLiteral("# Secret\nchanged"));
    // Leaving the memo saves the change. Reading it back needs the lock password.
    Leave();
    EXPECT_EQ(Read(uuid, QStringLiteral("lock")).doc, QStringLiteral("# Secret\nchanged"));
    f().toolBackClick();

    // The command again: a locked record asks for the old password.
    f().SetCurrentUuid(uuid);
    // On the second command the old password field appears, because the record is now locked.
    f().List().ButtonLockClick();
    ASSERT_EQ(f().CurrentPageCode(), QuPageLockPassword);
    EXPECT_FALSE(Child<QLineEdit>(f(), "EditPwdOld")->isHidden());
    f().toolBackClick();
    // Without a current row nothing happens.
    f().SetCurrentUuid(QString());
    f().List().ButtonLockClick();
    EXPECT_EQ(f().CurrentPageCode(), QuPageList);
}

} // namespace
} // namespace quillo::test
