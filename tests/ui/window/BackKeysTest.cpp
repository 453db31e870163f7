// The desktop's back keys (Escape, the Back key, Alt+Left) on every page,
// with and without a text field that has the keyboard.
#include "UiTestSupport.h"

#include "ui/desktop/DesktopPlatform.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>

namespace quillo::test {
namespace {

// Sends each back key to every page of a window started on a notebook, and checks which page each
// press leaves on screen and whether it shows the exit hint. It then checks the timed second press
// that closes the window, and which key and modifier pairs count as back keys. The fixture starts
// and shows the window in SetUp, and Press delivers a key to whichever widget has the keyboard, so
// a test first picks the page and the focus and then presses. The timed test swaps in its own tray
// probe and back clock for each case and clears the probe again before the next case.
struct BackKey {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
};

// Each entry is one back key; the timed test picks entries by index: Escape first, then Alt+Left,
// then Back.
const BackKey kBackKeys[] = {
    {"Escape", Qt::Key_Escape, Qt::NoModifier},
    {"Alt+Left", Qt::Key_Left, Qt::AltModifier},
    {"Back", Qt::Key_Back, Qt::NoModifier},
};

class BackKeysTest : public NotebookWindowTest {
protected:
    // Clears any tray probe a test set, so a later test gets the default probe.
    void TearDown() override { SetTrayAvailabilityProbe(nullptr); }
    void SetUp() override
    {
        // A fatal failure while starting on the notebook stops SetUp here rather than going on
        // with no window.
        ASSERT_NO_FATAL_FAILURE(StartOnNotebook(QStringLiteral("keys.qudbx")));
        // Shown, activated and its events run, so the focus changes the tests make take hold
        // before any key is sent.
        w.form->show();
        w.form->activateWindow();
        QApplication::processEvents();
    }

    // Presses and releases the key where the keyboard is, as a user would.
    void Press(const BackKey& key)
    {
        // Falls back to the form's own focus widget, or to the form itself, when the application
        // focus is missing or lies outside the form, so the key always reaches this window.
        QWidget* target = QApplication::focusWidget();
        if (!target || !f().isAncestorOf(target))
            target = f().focusWidget() ? f().focusWidget() : &f();
        // A press and then its release, both sent directly, so no run of the event loop is needed
        // between them.
        QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key.key, key.modifiers);
        QApplication::sendEvent(target, &release);
    }
};

TEST_F(BackKeysTest, EveryPageWithAndWithoutAFocusedTextField)
{
    // One row per page: which text field can hold the keyboard there, and where a back key leads.
    struct Row {
        int code;
        const char* field; // the object name of the page's text field; null: none
        int back;          // the page after a back key; -1: the exit hint
    } rows[] = {
        {QuPageCreateDatabase, "EditInputPwd", -1},
        {QuPageOpenDatabase, "EditInputPwd", -1},
        {QuPageRecordPassword, "EditInputPwd", QuPageList},
        {QuPageNewFileName, "EditInputPwd", QuPageOptionsAfterDatabase},
        {QuPageList, nullptr, -1},
        {QuPageRecord, nullptr, QuPageList},
        {QuPageTags, "EditAddTag", QuPageList},
        {QuPageLockPassword, "EditPwdNew", QuPageList},
        {QuPageDatabasePassword, "EditPwdOld", QuPageOptionsAfterDatabase},
        {QuPageNotebooks, nullptr, QuPageList},
        {QuPageOptions, nullptr, QuPageList},
        {QuPageOptionsAfterDatabase, nullptr, QuPageOptions},
        {QuPageSync, nullptr, QuPageList},
        {QuPageAbout, nullptr, QuPageList},
    };
    for (const BackKey& key : kBackKeys) {
        for (const Row& row : rows) {
            for (bool focusField : {true, false}) {
                // Pages without a text field are only tried with the page itself focused.
                if (focusField && !row.field)
                    continue;
                SCOPED_TRACE(testing::Message() << key.name << " on page " << row.code
                                                << (focusField ? " in its field" : ""));
                f().ShowPage(row.code);
                // Some control always has the keyboard: the field, or the
                // page itself.
                if (focusField)
                    Child<QLineEdit>(f(), row.field)->setFocus();
                else
                    Child<QStackedWidget>(f(), "TabControl1")->currentWidget()->setFocus();
                // Forgets any earlier press, so each press here is a first one: it can show the
                // hint but never bring the close that a quick second press would.
                f().ForgetBackPress();
                // The toast count before the press, so only the toasts this press adds are
                // counted.
                const int toasts = w.prompts->toastKeys.size();
                Press(key);
                // A focused text field keeps the key from leaving the page, and a row with -1
                // stays put. For example, Escape on the list page with nothing but the page
                // focused stays on the list and adds one ExitApp toast.
                if (focusField || row.back < 0) {
                    EXPECT_EQ(f().CurrentPageCode(), row.code);
                } else {
                    EXPECT_EQ(f().CurrentPageCode(), row.back);
                }
                const bool hint = !focusField && row.back < 0;
                EXPECT_EQ(w.prompts->toastKeys.size(), toasts + (hint ? 1 : 0));
                if (hint) {
                    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("ExitApp"));
                }
            }
        }
    }
}

TEST_F(BackKeysTest, TheSecondPressWithinTwelveHundredMillisecondsDoesWhatCloseDoes)
{
    // Each case times a second press after an Escape that showed the hint: 1199 ms later still
    // counts as the second press, and 1200 ms does not.
    const struct {
        const char* name;
        bool tray;
        uint32_t later; // milliseconds between the two presses
        bool closes;
    } cases[] = {
        {"at once, with a tray", true, 0, true},
        {"within, with a tray", true, 1199, true},
        {"after, with a tray", true, 1200, false},
        {"at once, without a tray", false, 0, true},
        {"within, without a tray", false, 1199, true},
        {"after, without a tray", false, 1200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh start for each case, since the previous case may have hidden or ended the
        // window.
        ASSERT_NO_FATAL_FAILURE(SetUp());
        // The probe decides whether a close hides the window to the tray or ends the program.
        SetTrayAvailabilityProbe([tray = c.tray] { return tray; });
        uint32_t now = 5000;
        // The clock reads now by reference, so adding to now moves time forward between presses.
        f().SetBackClock([&now] { return now; });
        f().ShowPage(QuPageList);
        Child<QuRecordListView>(f(), "ListViewRecords")->setFocus();
        // A position that the saved UI state holds only if the program ended and saved it.
        f().move(37, 21);
        Press(kBackKeys[0]);
        EXPECT_EQ(w.prompts->toastKeys.count(QStringLiteral("ExitApp")), 1);
        now += c.later;
        Press(kBackKeys[1]);
        // A hint again, or the close: hidden to the tray, or the end of the
        // program after its save.
        EXPECT_EQ(w.prompts->toastKeys.count(QStringLiteral("ExitApp")), c.closes ? 1 : 2);
        EXPECT_EQ(f().isHidden(), c.closes);
        // Only a close without a tray ends the program; with a tray the window is only hidden.
        const bool ends = c.closes && !c.tray;
        EXPECT_EQ(f().Shell().QuitSaved(), ends);
        QuUiState saved;
        LoadSaveUiState(saved, true);
        // Left and Top read 37 and 21 only when the save at the end ran.
        EXPECT_EQ(saved.Left == 37 && saved.Top == 21, ends);
        if (c.closes && c.tray) {
            // Shown again from the tray, the next press is a first one.
            f().Shell().MenuItemMainClick();
            ASSERT_TRUE(f().isVisible());
            Child<QuRecordListView>(f(), "ListViewRecords")->setFocus();
            // One millisecond after the press that hid the window, well within 1200 ms. The press
            // must still show the hint again and leave the window shown, so showing from the tray
            // starts the count anew.
            now += 1;
            Press(kBackKeys[2]);
            EXPECT_TRUE(f().isVisible());
            EXPECT_EQ(w.prompts->toastKeys.count(QStringLiteral("ExitApp")), 2);
        }
        // Cleared inside the loop, because TearDown runs only once, after all cases.
        SetTrayAvailabilityProbe(nullptr);
    }
}

TEST_F(BackKeysTest, OtherKeysAndOtherModifiersAreNotBackKeys)
{
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool back;
    } keys[] = {
        {Qt::Key_Escape, Qt::NoModifier, true},
        {Qt::Key_Back, Qt::NoModifier, true},
        {Qt::Key_Left, Qt::AltModifier, true},
        {Qt::Key_Left, Qt::AltModifier | Qt::KeypadModifier, true},
        {Qt::Key_Left, Qt::NoModifier, false},
        {Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier, false},
        {Qt::Key_Escape, Qt::ShiftModifier, false},
        {Qt::Key_Right, Qt::AltModifier, false},
        {Qt::Key_Backspace, Qt::NoModifier, false},
    };
    for (const auto& k : keys) {
        // Traces the key and modifiers as plain integers.
        SCOPED_TRACE(testing::Message() << k.key << " " << int(k.modifiers));
        EXPECT_EQ(TMainForm::IsBackKey(k.key, k.modifiers), k.back);
    }
}

} // namespace
} // namespace quillo::test
