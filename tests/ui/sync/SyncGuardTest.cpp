// The syncing guard: while a sync holds the store's connection, or a sync or
// notebook-choice request runs, every action that touches the store is
// refused with "msgSyncing" and changes nothing.
#include "HeldConnection.h"
#include "UiTestSupport.h"

#include "account/LoginSettings.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include <memory>
#include <optional>

namespace quillo::test {
namespace {

// Two notebooks, the open one holding one note.
template <class Base>
class GuardedNotebookTest : public Base {
protected:
    // The notebook the window opens at start; it holds the one note every action could touch.
    QString path;
    // A second notebook, put in the recent list, so the drawer's open dialog and the recent list
    // have another file to switch to if the guard let them.
    QString other;
    // The value AddNote returned for the note; the open, delete and version-restore actions aim at
    // it.
    QString note;
    // The started window and its prompt stub: w.prompts answers the dialogs from preset lists and
    // records every toast key the window shows.
    Window w;
    // Every file and setting is made before StartWindow, so the window opens path at start;
    // ResetHome first keeps settings and recent files of earlier tests out.
    void SetUp() override
    {
        ResetHome();
        path = InProgramFolder(QStringLiteral("main.qudbx"));
        other = InProgramFolder(QStringLiteral("other.qudbx"));
        ASSERT_TRUE(MakeNotebook(path, QString()));
        ASSERT_TRUE(MakeNotebook(other, QString()));
        note = AddNote(path, QString(), QStringLiteral("note"));
        ASSERT_FALSE(note.isEmpty());
        // Puts other in the recent list, so the list has entries for the "recent entry" action to
        // click.
        UpdateRecentFiles(other, true);
        // Makes the started window open path, which the assertion below confirms.
        WriteLaterRunSettings(path);
        w = StartWindow();
        ASSERT_TRUE(w.form->Data().IsOpen());
        // One record listed is the baseline: after all refused actions the list must still count
        // one.
        ASSERT_EQ(w.form->UiState().RecordCount, 1);
    }
    TMainForm& f() { return *w.form; }
};
using SyncGuardTest = GuardedNotebookTest<::testing::TestWithParam<bool>>;
using SyncGuardMessageTest = GuardedNotebookTest<::testing::Test>;

// Runs twice: with the parameter false a notebook-choice request is marked as running, with true
// another holder keeps the store's connection; each cause alone must raise the guard.
TEST_P(SyncGuardTest, EveryStoreActionIsRefusedWhileASyncRuns)
{
    const bool byLock = GetParam();
    // Lives to the end of the loop, so the connection stays held for every action, and is freed
    // after it.
    std::unique_ptr<ConnectionHeldElsewhere> holder;
    if (byLock)
        holder = std::make_unique<ConnectionHeldElsewhere>();
    else
        f().Sync().SetState(QuSyncState::NotebookChoice);
    // A precondition: without it every expectation below would test nothing.
    ASSERT_TRUE(f().IsSyncing());

    // The name both labels the failure trace and picks the actions the loop checks differently.
    struct Action {
        const char* name;
        std::function<void()> run;
    };
    // Each action calls the handler its widget would call. Several preset the prompt answers, so a
    // dialog would return a file or a yes at once if the guard let the action reach it.
    const Action actions[] = {
        {"password page", [&] { f().ShowPage(QuPageOpenDatabase); Child<QLineEdit>(f(), "EditInputPwd")->setText(QString()); f().Password().ButtonInputPwdClick(); }},
        {"create page", [&] { f().UiState().Path = InProgramFolder(QStringLiteral("new.qudbx")); f().ShowPage(QuPageCreateDatabase); f().Password().ButtonInputPwdClick(); }},
        {"database password", [&] { f().ShowPage(QuPageDatabasePassword); Child<QLineEdit>(f(), "EditPwdNew")->setText(QStringLiteral("x")); Child<QLineEdit>(f(), "EditPwdConfirm")->setText(QStringLiteral("x")); f().ModifyPassword().toolDoneClick(); }},
        {"options", [&] { f().ShowPage(QuPageList); f().toolOptionClick(); }},
        {"drawer open", [&] { w.prompts->openAnswers = {other}; f().ListBoxItemOpenClick(); }},
        {"drawer create", [&] { w.prompts->saveAnswers = {InProgramFolder(QStringLiteral("x.qudbx"))}; f().ListBoxItemCreateClick(); }},
        {"recent entry", [&] { f().ListBoxRecentItemClick(Child<QListWidget>(f(), "ListBoxRecent")->item(2)); }},
        {"list refresh", [&] { f().ListRecords(QuViewLinks, QString()); }},
        {"view change", [&] { f().List().ComboBoxViewChange(2); }},
        {"add", [&] { f().ShowPage(QuPageList); f().toolAddClick(); }},
        {"sync button", [&] { f().ShowPage(QuPageList); f().toolSyncClick(); }},
        {"multiple selection", [&] { f().List().ListBoxItemMultiSelClick(); }},
        {"open record", [&] { f().OpenRecord(note); }},
        {"delete", [&] { f().SetCurrentUuid(note); w.prompts->confirmAnswers = {true}; f().Confirm(TMainForm::ConfirmDelete, QStringLiteral("?")); }},
        {"version restore", [&] { f().SetCurrentUuid(note); w.prompts->confirmAnswers = {true}; f().Confirm(TMainForm::ConfirmRestoreVersion, QStringLiteral("?")); }},
        {"CSV export", [&] { Child<QuListBoxItem>(f(), "ListBoxItemExport")->click(); }},
        {"CSV import", [&] { Child<QuListBoxItem>(f(), "ListBoxItemImport")->click(); }},
    };
    // Every action starts from the list page, so one action's page cannot hide what the next one
    // does.
    for (const Action& action : actions) {
        SCOPED_TRACE(action.name);
        f().ShowPage(QuPageList);
        // Page and path are read before the action, so a change it made can be seen.
        const int page = f().CurrentPageCode();
        const QString current = f().UiState().Path;
        // Cleared so that toast 0 is the first one this action showed.
        w.prompts->toastKeys.clear();
        action.run();
        // The refusal must be the first thing shown, before any other message.
        EXPECT_EQ(w.prompts->toastKeys.value(0), QStringLiteral("msgSyncing"));
        // An "unknown-error" would mean the action ran into the store and failed instead of being
        // refused.
        EXPECT_EQ(w.prompts->toastKeys.count(QStringLiteral("unknown-error")), 0);
        // The "create page" action sets the path itself before it clicks, so only for it does a
        // changed path not count against the guard.
        EXPECT_EQ(f().UiState().Path == current || QString(action.name) == "create page", true);
        // Still the view set at start: "view change" and "list refresh" asked for other views and
        // were refused.
        EXPECT_EQ(f().UiState().ViewIndex, QuViewAll);
        // The refused multiple selection left the list out of edit mode.
        EXPECT_FALSE(f().List().IsListEditMode());
        // Open, create and recent entry would close this notebook first; it is still open.
        EXPECT_TRUE(f().Data().IsOpen());
        // Only these three would move away from the list page by themselves; the password actions
        // show their own page before they click.
        if (QString(action.name) == "options" || QString(action.name) == "add" ||
            QString(action.name) == "sync button") {
            EXPECT_EQ(f().CurrentPageCode(), page);
        }
    }
    // The refused create made no file.
    EXPECT_FALSE(QFileInfo::exists(InProgramFolder(QStringLiteral("new.qudbx"))));

    // Both causes are lowered whichever one this run raised, so the check below runs unguarded.
    holder.reset();
    f().Sync().SetState(QuSyncState::Idle);
    // With the sync over, the store still holds the note and the actions work.
    w.prompts->toastKeys.clear();
    EXPECT_FALSE(f().IsSyncing());
    // A refresh with the guard down still lists one record: no refused action added or deleted
    // one.
    f().List().ListRecords(QuViewAll, QString());
    EXPECT_EQ(f().UiState().RecordCount, 1);
    // The refresh showed no toast at all, so the guard is really down.
    EXPECT_TRUE(w.prompts->toastKeys.isEmpty());
}

// A sync that starts while a file dialog is up (an account answer came
// meanwhile): what the dialog was for is refused when it returns.
TEST_P(SyncGuardTest, AFileChosenWhileASyncStartedIsRefused)
{
    // Outside the lambda, so the holder made while the dialog is up outlives the lambda call.
    std::unique_ptr<ConnectionHeldElsewhere> holder;
    // Raises the guard the way this run's parameter says, but only when the prompt stub calls it
    // while a file dialog is up.
    const auto startSync = [&] {
        if (GetParam())
            holder = std::make_unique<ConnectionHeldElsewhere>();
        else
            f().Sync().SetState(QuSyncState::NotebookChoice);
    };
    struct Action {
        const char* name;
        std::function<void()> run;
    };
    // Each of these actions opens a file dialog; its answer is preset so the dialog returns a file
    // at once.
    const Action actions[] = {
        {"CSV export", [&] { w.prompts->saveAnswers = {InProgramFolder(QStringLiteral("out.csv"))}; Child<QuListBoxItem>(f(), "ListBoxItemExport")->click(); }},
        {"CSV import", [&] { w.prompts->openAnswers = {InProgramFolder(QStringLiteral("in.csv"))}; Child<QuListBoxItem>(f(), "ListBoxItemImport")->click(); }},
        {"drawer open", [&] { w.prompts->openAnswers = {other}; f().ListBoxItemOpenClick(); }},
        {"drawer create", [&] { w.prompts->saveAnswers = {InProgramFolder(QStringLiteral("x.qudbx"))}; f().ListBoxItemCreateClick(); }},
    };
    for (const Action& action : actions) {
        SCOPED_TRACE(action.name);
        f().ShowPage(QuPageList);
        w.prompts->toastKeys.clear();
        // The stub calls this hook while the dialog is shown, so the guard is still down when the
        // action starts.
        w.prompts->whileFileDialog = startSync;
        action.run();
        // An empty hook afterwards shows it was taken, so the sync started during the dialog and
        // not before it.
        EXPECT_FALSE(w.prompts->whileFileDialog);
        // Exactly one toast: the refusal after the dialog, nothing before it.
        EXPECT_EQ(w.prompts->toastKeys, QStringList{QStringLiteral("msgSyncing")});
        // No CSV job was started on a worker.
        EXPECT_FALSE(f().StoreJobRunning());
        // The refused "drawer open" did not switch to other.
        EXPECT_EQ(f().UiState().Path, path);
        EXPECT_EQ(f().CurrentPageCode(), QuPageList);
        EXPECT_TRUE(f().Data().IsOpen());
        // Lowered at the end of each round, so the next action again starts unguarded and raises
        // the guard only from its dialog.
        holder.reset();
        f().Sync().SetState(QuSyncState::Idle);
    }
    // The refused export wrote no file.
    EXPECT_FALSE(QFileInfo::exists(InProgramFolder(QStringLiteral("out.csv"))));
}

// The record page still opens while guarded and only shows the warning.
TEST_P(SyncGuardTest, TheRecordViewOnlyWarns)
{
    std::unique_ptr<ConnectionHeldElsewhere> holder;
    if (GetParam())
        holder = std::make_unique<ConnectionHeldElsewhere>();
    else
        f().Sync().SetState(QuSyncState::NotebookChoice);
    // The page shows the record whose uuid is set here.
    f().Note().RecordEdit().uuid = note;
    f().ShowPage(QuPageRecord);
    EXPECT_EQ(f().CurrentPageCode(), QuPageRecord);
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgSyncing"));
}

// With the parameter false nothing holds the connection, so that run checks the page with a free
// store.
TEST_P(SyncGuardTest, TheSyncPageDoesNotWaitForTheConnection)
{
    std::unique_ptr<ConnectionHeldElsewhere> holder;
    if (GetParam())
        holder = std::make_unique<ConnectionHeldElsewhere>();
    f().ShowPage(QuPageSync);
    EXPECT_EQ(f().CurrentPageCode(), QuPageSync);
    // With the connection held the count label is hidden instead of waiting for it; the page
    // itself is shown either way.
    EXPECT_EQ(Child<QLabel>(f(), "LabelSync")->isHidden(), GetParam());
    holder.reset();
    // With the connection free it counts the unsynced note.
    f().ShowPage(QuPageSync);
    EXPECT_FALSE(Child<QLabel>(f(), "LabelSync")->isHidden());
    // "1 " and the translated word: the one note in the store, not yet synced.
    EXPECT_EQ(Child<QLabel>(f(), "LabelSync")->text(), QStringLiteral("1 ") + f().Tr(QStringLiteral("SyncItems")));
}

// One rule names what holds the store, for the window's own actions and for
// an account answer that comes meanwhile.
TEST_F(SyncGuardMessageTest, EachCauseHasItsOwnMessageOnEveryRoad)
{
    // Exported first, so the import below has a real file to read.
    const QString csv = InProgramFolder(QStringLiteral("backup.csv"));
    ASSERT_TRUE(f().Data().ExportCsv(csv));
    enum Cause { SyncRequest, CsvJob, TaskHoldsConnection };
    // Each cause with the one message every road must show for it; only a CSV import has a message
    // of its own.
    const struct {
        const char* name;
        Cause cause;
        const char* message;
    } cases[] = {
        {"a sync or request chain", SyncRequest, "msgSyncing"},
        {"a CSV import", CsvJob, "msgCsvRunning"},
        {"another task holding the connection", TaskHoldsConnection, "msgSyncing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty unless the CSV case takes the lock on this thread.
        std::optional<db::ConnectionLockHolder> hold;
        std::unique_ptr<ConnectionHeldElsewhere> holder;
        switch (c.cause) {
        case SyncRequest:
            f().Sync().SetState(QuSyncState::NotebookChoice);
            break;
        case CsvJob:
            // Held here, so the import waits for the store on its worker.
            hold.emplace(f().Data().DbLock());
            w.prompts->openAnswers = {csv};
            f().ListBoxItemImportClick();
            ASSERT_TRUE(f().StoreJobRunning());
            break;
        case TaskHoldsConnection:
            holder = std::make_unique<ConnectionHeldElsewhere>();
            break;
        }
        // Three ways to ask the same rule: the window's own guard and the two account answers that
        // change the store.
        const struct {
            const char* name;
            std::function<bool()> refused;
        } roads[] = {
            {"the guard", [&] { return f().IsSyncing(); }},
            {"a sign-in answer", [&] { return !f().Sync().AnswerMayAct(kLoginAccount); }},
            {"a renewal answer", [&] { return !f().Sync().AnswerMayAct(kLoginRenewNotebook); }},
        };
        for (const auto& road : roads) {
            SCOPED_TRACE(road.name);
            w.prompts->toastKeys.clear();
            // Each road must refuse while the cause holds.
            EXPECT_TRUE(road.refused());
            // Exactly one toast, the cause's own message, joined so that an extra toast fails too.
            EXPECT_EQ(w.prompts->toastKeys.join(QLatin1Char(',')).toStdString(), c.message);
        }
        // Order matters: the lock taken here must be freed before WaitIdle, since the import on
        // the worker waits for it; waiting first would never end.
        f().Sync().SetState(QuSyncState::Idle);
        holder.reset();
        hold.reset();
        f().Tasks().WaitIdle();
        // No job left over for the next case.
        ASSERT_FALSE(f().StoreJobRunning());
    }
}

// Named by the parameter, so a failure reports which cause raised the guard.
INSTANTIATE_TEST_SUITE_P(ByFlagAndByLock, SyncGuardTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("ConnectionHeld") : std::string("RequestRunning");
                         });

} // namespace
} // namespace quillo::test

namespace quillo::test {
namespace {

// Sends account requests to a port where nothing listens, so a request fails fast and the test
// needs no network.
class RemoteNotebookPasswordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetHome();
        // The account service is a closed loopback port: the request fails
        // at once, without leaving this machine.
        ACCOUNT_SETTINGS settings = GetAccountSettings();
        // Kept to put back in TearDown, so later tests see the settings they expect.
        m_saved = settings;
        settings.accountHost = QStringLiteral("127.0.0.1:9");
        // These timeouts bound how long the failing request can take.
        settings.connectTimeoutMs = 2000;
        settings.requestTimeoutMs = 4000;
        OverrideAccountSettingsForTest(settings);
    }
    // Put back after each test, whatever it did.
    void TearDown() override { OverrideAccountSettingsForTest(m_saved); }

private:
    ACCOUNT_SETTINGS m_saved;
};

TEST_F(RemoteNotebookPasswordTest, ChoosingHoldsTheGuardUntilTheAnswerArrives)
{
    const QString path = InProgramFolder(QStringLiteral("bound.qudbx"));
    ASSERT_TRUE(MakeNotebook(path, QString()));
    WriteLaterRunSettings(path);
    Window w = StartWindow();
    TMainForm& f = *w.form;
    ASSERT_TRUE(f.Data().IsOpen());

    // The notebook the password page sends for must be chosen before its page is shown.
    f.Sync().SetChosenNotebook(QStringLiteral("notebook-uuid-22chars0"));
    f.ShowPage(QuPageNotebooks);
    f.ShowPage(QuPageChooseNotebook);
    Child<QLineEdit>(f, "EditInputPwd")->setText(QStringLiteral("notebook password"));
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    // The guard is up as soon as the request starts, before its answer.
    EXPECT_TRUE(f.Sync().HoldsStore());
    // While the request runs the page refuses a second click.
    Child<QPushButton>(f, "ButtonInputPwd")->click();
    EXPECT_EQ(w.prompts->LastToast(), QStringLiteral("msgSyncing"));

    // The request to the closed port fails; the guard must come down with that answer.
    f.Tasks().WaitIdle();
    EXPECT_FALSE(f.Sync().HoldsStore());
    // Cleared first, so that any toast comes from IsSyncing alone.
    w.prompts->toastKeys.clear();
    EXPECT_FALSE(f.IsSyncing());
}

} // namespace
} // namespace quillo::test
