#pragma once
// The program's single window. Every screen is a page of one stacked widget
// (TabControl1) without tab headers; ShowPage moves between them by a page
// code (PageCode). The window is the frame: the page stack, the toolbars,
// the drawer, the toast, the page switch and back, and the wiring between
// the screens. The handlers live in several files by area:
//   MainFormBuild.cpp     the frame's widgets and the pages' order
//   MainFormStart.cpp     construction, create handler, state load and save
//   MainFormPages.cpp     page switch, head toolbar, back and hardware back
//   MainFormMessages.cpp  translation, toasts, confirmation
//   MainFormDatabase.cpp  opening and creating notebooks, recent files
//   MainFormScreens.cpp   what the password, options and about screens ask
//   MainFormList.cpp      the list and tags pages' host, the view button
//   MainFormEditor.cpp    the note page's wiring (the screen is in ui/note)
//   MainFormSync.cpp      the sync screen's frame side: guard, indicators
//   MainFormShell.cpp     the frame's side of the desktop shell (ui/desktop)
//   MainFormLaunch.cpp    launch task and its notice
//   MainFormJobs.cpp      CSV commands and store jobs
//   MainFormDrop.cpp      drag and drop of text and text files
// The screens beside it: PasswordScreen (the password page and its roles),
// ModifyPasswordScreen, OptionsScreen, AboutScreen.
#include "ModifyPasswordScreen.h"
#include "OptionsScreen.h"
#include "PasswordScreen.h"

#include "ui/desktop/Shell.h"
#include "ui/list/ListScreen.h"
#include "ui/note/NoteScreen.h"
#include "ui/sync/SyncScreen.h"
#include "ui/widgets/Frame.h"
#include "ui/widgets/Prompts.h"
#include "ui/widgets/Translation.h"

#include "account/QuLaunch.h"
#include "platform/core/Task.h"
#include "platform/db/Connection.h"
#include "platform/db/Security.h"
#include "settings/Settings.h"
#include "store/QuData.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace quillo {

class QuAboutScreen;
class QuDrawer;
class QuListScreen;
class QuTagsScreen;
class QuListBoxItem;
class QuSpinAnimation;
class QuSyncDot;
class QuSyncOverlay;

// The members are grouped by the file that holds their code: each group has
// its handlers, then its state and the controls it works with. The controls
// are made by MainFormBuild.cpp and owned by their Qt parents.
class TMainForm : public QWidget,
                  public QuFrame,
                  public QuPasswordHost,
                  public QuModifyPasswordHost,
                  public QuOptionsHost,
                  public QuListHost,
                  public QuNoteHost,
                  public QuSyncHost,
                  public QuLaunchSink,
                  public QuShellHost {
    Q_OBJECT

public:
    // Confirmation codes.
    enum ConfirmCode { ConfirmDelete = 1, ConfirmDeleteChecked = 2,
                       ConfirmOldVersion = 5, ConfirmRestoreVersion = 7 };

    // prompts: the dialogs and toast observer; null gives the Qt dialogs.
    explicit TMainForm(std::unique_ptr<QuPrompts> prompts = nullptr,
                       QWidget* parent = nullptr);
    ~TMainForm() override;

    // Read access for the program's tests and later pages.
    int32_t CurrentPageCode() const override { return m_pageCode; }
    int32_t PrevPageCode() const override { return m_prevPageCode; }
    int32_t ConfirmCodeValue() const { return m_confirmCode; }
    bool OldVersionAccepted() const { return m_oldVersionAccepted; }
    QuUiState& UiState() { return m_uiState; }
    QuData& Data() { return m_data; }
    db::Connection& Connection() { return *FDConnectionQu; }
    QuNoteScreen& Note() { return *m_note; }
    QString CurrentUuid() const override { return m_currentUuid; }
    void SetCurrentUuid(const QString& uuid) override { m_currentUuid = uuid; }
    QuTranslation& Translation() { return m_translation; }
    TaskHost& Tasks() { return *m_tasks; }
    QWidget* DrawerMaster() const { return m_drawerMaster; }
    QuPrompts& Prompts() override { return *m_prompts; }
    // The screens of the password pages, the options and the about page.
    QuPasswordScreen& Password() { return *m_password; }
    QuModifyPasswordScreen& ModifyPassword() { return *m_modifyPassword; }
    QuOptionsScreen& Options() { return *m_options; }
    QuAboutScreen& About() { return *m_about; }

    // ==== construction and state (MainFormStart.cpp)
    // The create handler; called once after construction.
    void FormCreate();
    // Copies the window bounds into the state and saves it.
    void FormSaveState();
    void LoadUiState();
    void InitDocView();
    // Runs a handler body; an exception ends in the debug log and the
    // "unknown-error" toast instead of leaving the handler.
    void Guarded(const char* where, const std::function<void()>& body) override;

signals:
    // A store job (CSV export or import, a delete of checked rows) has
    // handed its result back and the window shows it.
    void StoreJobEnded();

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ConnectHandlers();
    void DrawerMasterClick(QWidget* button);

    // The window's database connection and encryption component, shared by
    // its store object and the sync's.
    std::unique_ptr<db::Connection> FDConnectionQu;
    std::unique_ptr<db::Security> FDSQLiteSecurityQu;
    QuData m_data;
    QuUiState m_uiState;
    // The uuid of the open or last clicked record; empty for a new note. The
    // window keeps the key, never a pointer into a list that a refill frees.
    QString m_currentUuid;
    std::unique_ptr<QuPrompts> m_prompts;

    // ==== the widgets (MainFormBuild.cpp)
    void BuildUi();
    void BuildHeadToolbar();
    void BuildDrawer();
    void BuildToast();
    void BuildPageHome();
    void BuildPageDetail();
    // The sync button's dot and rotation and the overlay over the pages.
    void BuildSyncIndicators();
    void BuildPageTag();
    void LayoutOverlays();

protected:
    void resizeEvent(QResizeEvent* event) override;

public:
    // ==== page switch, head toolbar, drawer, back (MainFormPages.cpp)
    void ShowPage(int32_t code) override;
    void SetHeadToolbarMode(int32_t mode) override;
    void HideHeadTools() override;
    void ChangeTab(QWidget* page);
    void SetTitle(const QString& text) override;
    void ShowWelcomePage();
    void HideDrawer() override;
    void ShowDrawer();
    void RefreshDatabaseUi();
    void toolBackClick();
    // The page that back shows from code, with prevCode the page before it;
    // -1 for none. Pages whose back does more than a page change (the new
    // file's password, the list, the record pages) give the page it ends on.
    static int32_t BackTarget(int32_t code, int32_t prevCode);
    void toolOptionClick();
    // The hardware-back key; true when the window handled it. The desktop's
    // back keys (Escape, the Back key, Alt+Left) count as that key.
    bool FormKeyUp(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    static bool IsBackKey(int key, Qt::KeyboardModifiers modifiers);
    // The clock of the back key in milliseconds, never 0 (tests give their
    // own), and a new start for the second press's count.
    void SetBackClock(std::function<uint32_t()> clock) { m_backClock = std::move(clock); }
    void ForgetBackPress() { m_lastBackTick = 0; }

private:
    // The tab and the inputs of a page code, after its head toolbar and title.
    void ShowPageInputs(int32_t code);

    int32_t m_pageCode = QuPageCreateDatabase;
    int32_t m_prevPageCode = QuPageCreateDatabase;
    uint32_t m_lastBackTick = 0;
    // The clock of the back key in milliseconds, never 0.
    std::function<uint32_t()> m_backClock;

    // The head toolbar
    QWidget* ToolBarHead = nullptr;
    QToolButton* toolBack = nullptr;
    QToolButton* toolMore = nullptr;
    QLabel* ImageLogo = nullptr;
    QToolButton* toolView = nullptr;
    QLabel* LabelView = nullptr;
    QLabel* ImageView = nullptr;
    QToolButton* toolAdd = nullptr;
    QLabel* LabelTitle = nullptr;
    QToolButton* toolNotebook = nullptr;
    QToolButton* toolEdit = nullptr;
    QToolButton* toolSync = nullptr;
    QToolButton* toolDone = nullptr;
    QLabel* ImageDone = nullptr;

    // The pages
    QStackedWidget* TabControl1 = nullptr;
    QuPasswordScreen* m_password = nullptr;
    QuModifyPasswordScreen* m_modifyPassword = nullptr;
    QuAboutScreen* m_about = nullptr;
    QuOptionsScreen* m_options = nullptr;

    // The drawer
    QuDrawer* MultiViewMain = nullptr;
    QWidget* LayoutMultiHeader = nullptr;
    QComboBox* ComboBoxView = nullptr;
    QToolButton* ButtonCreateDb = nullptr;
    QToolButton* ButtonOpenDb = nullptr;
    QListWidget* ListBoxRecent = nullptr;
    QListWidgetItem* ListBoxGroupHeaderRecent = nullptr;
    QWidget* LayoutMultiFooter = nullptr;
    QToolButton* ButtonOption = nullptr;
    QToolButton* ButtonMultiSelect = nullptr;
    QWidget* m_drawerMaster = nullptr;

public:
    // ==== translation, toasts, confirmation (MainFormMessages.cpp)
    QString Tr(const QString& key) const override;
    // A control's caption for its key (the key itself without an entry).
    QString Caption(const QString& key) const override;
    void TranslateUi();
    // Gives every control its caption in the current language.
    void ApplyCaptions();
    void ShowToast(const QString& key) override;
    // The toast of a key with a text made from its translation.
    void ShowToastText(const QString& key, const QString& text) override;
    void TimerMessageTimer();
    static QString ErrorKey(int32_t code);
    void ShowErrorToast(int32_t code) override;
    void Confirm(int32_t code, const QString& text);
    void ConfirmAccepted();

private:
    int32_t m_confirmCode = 0;
    // The toast
    QWidget* LayoutMessage = nullptr;
    QFrame* RoundRectMessage = nullptr;
    QLabel* LabelMessage = nullptr;
    QTimer* TimerMessage = nullptr;
    QuTranslation m_translation;

public:
    // ==== opening and creating notebooks, recent files (MainFormDatabase.cpp)
    void OpenStartupDatabase();
    bool OpenDatabase(const QString& path, const QString& password) override;
    void ShowDatabaseHeader(const QString& fileName);
    void ListBoxItemOpenClick();
    void ListBoxItemCreateClick();
    void FillRecentList();
    void ListBoxRecentItemClick(QListWidgetItem* item);
    // Sets Path, noting whether it named the same file before (the
    // remembered view applies to that file only).
    void SetDatabasePath(const QString& path) override;
    // The text of the schema-version question for a file's version.
    QString OldVersionText(int32_t fileVersion) const;
    // The toast of a failed store operation: what the store could tell of
    // the failure (a damaged file, a password changed by another program),
    // else fallback.
    QString StoreFailureKey(const QString& fallback) const;

private:
    // Closes the drawer and, unless a sync runs, asks for a notebook file to
    // open or to create; empty when none was chosen.
    QString ChooseDatabaseFile(bool create);
    // Makes path the Path and opens it, asking for its password if need be.
    void OpenDatabaseFile(const QString& path);
    // Creates the notebook at Path with password (typed twice alike) and
    // opens it; a toast tells a failure.
    bool CreateAndOpenDatabase(const QString& password) override;
    // QuPasswordHost and QuModifyPasswordHost: the password pages' answers.
    QString CurrentRecordUuid() const override;
    void DatabaseOpenedWithPassword() override;
    void RecordOpenedWithPassword(const QuRecord& record, const QString& password) override;
    void NotebookChoicePassword(const QString& password) override;
    void NotebookRenewalPassword(const QString& password) override;
    void NewFilePasswordAsked() override;
    void RecordLockChanged(const QString& uuid, bool locked) override;

    bool m_oldVersionAccepted = false;
    // Path still names the file whose view ViewIndex remembers.
    bool m_keepView = true;

public:
    // ==== the record list and tags pages (MainFormList.cpp; the screens in ui/list)
    QuListScreen& List() { return *m_list; }
    QuTagsScreen& Tags() { return *m_tags; }
    // The list's own methods, for the window's other areas.
    void ListRecords(int32_t view, const QString& text);
    void ListCurrentView();
    void SetItemFlag(const QString& uuid, int32_t flag, bool on);
    void UpdateRecordRow(const QString& uuid);
    void UpdateSavedRecordRow(const QuRecord& stored, bool created);
    void DropRecordRow(const QString& uuid);
    // Widens the view button to its title, up to the add button in the
    // middle of the bar.
    void FitViewButton();

private:
    // QuListHost: what the list and tags pages ask of the window.
    void ForgetRecordPassword() override;
    void OpenRecordOfRow(const QString& uuid) override;
    void OpenLink(const QString& address) override;
    void StoreChanged() override;
    void AskToDeleteRecord(const QString& text) override;
    void AskToDeleteChecked(const QString& text) override;
    void AskToRestoreVersion(const QString& text) override;
    void ShowLockPage(bool askOld, const QString& title) override;
    void ShowTagsPage() override;
    void ShowViewCaption(const QString& title) override;
    QString ViewCaption() const override;
    QString ViewName(int32_t view) const override;
    void ChooseView(int32_t view) override;
    QString TitleText() const override;
    std::shared_ptr<std::atomic<int>> BeginDeleteJob() override;
    void EndDeleteJob() override;
    void SaveRefusedNote() override;
    void DeleteJobEnded() override;

    QuListScreen* m_list = nullptr;
    QuTagsScreen* m_tags = nullptr;

public:
    // ==== the note page (MainFormEditor.cpp; the screen: ui/note/NoteScreen.h)
    void toolAddClick();
    // Every road that quits the program runs this first: a running sync or
    // CSV job is ended (EndRunningJobs), then the window state and the open
    // note are saved.
    void SaveBeforeQuit() override;
    // The note screen's, for the window's other pages.
    void OpenRecord(const QString& uuid);
    void ShowRecord(const QuRecord& record);
    void RestoreVersion(const QString& uuid, int32_t versionId);
    bool SettleOpenNote(bool quitting = false);
    void SaveNoteAfterPassword();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // QuNoteHost
    std::optional<QuNoteRow> NoteRow(const QString& uuid) const override;
    void RecordStored(const QuRecord& stored, bool created) override;
    void RecordChanged(const QString& uuid) override;
    void RecordGone(const QString& uuid) override;
    void SelectRecordRow(const QString& uuid) override;
    void SetCurrentRecord(const QString& uuid) override;
    void AskRecordPassword(const QString& title) override;
    QString FailureKey(const QString& fallback) const override { return StoreFailureKey(fallback); }
    void NotebookClosed() override;
    void BringWindowUp() override;
    void SetEditTool(const QIcon& icon, const QString& toolTip) override;

    QuNoteScreen* m_note = nullptr;

public:
    // ==== the sync screen's frame side (MainFormSync.cpp): the guard and
    // the sync calls of the other areas, forwarded to the screen, and the
    // head toolbar's sync indicators, which the screen drives.
    // True while a full sync or a notebook-choice request runs, a store job
    // runs or the store's connection is held by a task; shows BusyMessage.
    bool IsSyncing() override;
    QString BusyMessage(bool syncHeld) const;
    void SaveDeferredNote() override;
    void CheckServerChanges();
    void UpdateSyncDot();
    void toolSyncClick();
    void ChooseNotebookWithPassword(const QString& notebookUuid, const QString& password);
    void RenewNotebookWithPassword(const QString& password);
    // The sync page and its notebook list.
    QuSyncScreen& Sync() { return *m_sync; }
    // QuSyncHost
    void ShowSyncDot(bool shown) override;
    void AnimateSync(bool on) override;
    void ShowSyncOverlay() override;
    bool DrawerShown() const override;
    void SetPasswordTitle(const QString& title) override;
    void ClearPasswordEdit() override;
    void ShowNotebookHeader() override;
    void RelistRecords() override;
    QString StoreJobMessage() const override;
    bool EndingJobs() const override { return m_shell->EndingJobs(); }
    bool Quitting() const override { return m_shell->Quitting(); }
    void OpenUrl(const QString& address) override;

private:
    void ConnectSyncHandlers();

    QuSyncScreen* m_sync = nullptr;
    // The sync button's needs-sync dot and rotation, the overlay over the
    // other pages and its rotation.
    QuSyncDot* RoundRectSyncFlag = nullptr;
    QuSpinAnimation* FloatAnimationSyncButton = nullptr;
    QuSyncOverlay* LayoutSyncFlag = nullptr;
    QuSpinAnimation* FloatAnimationSyncPage = nullptr;

public:
    // ==== desktop shell (ui/desktop/Shell.h) and its frame side (MainFormShell.cpp)
    QuShell& Shell() { return *m_shell; }
    // The controls' desktop look and the options' start-at-login switch,
    // then the shell's set-up.
    void SetupDesktopUi();
    // The shell's, for the window's other parts.
    void HideApplicationWindow();
    void HookWndProc(bool hook);
    void SetTrayIcon(bool add);
    void FormDestroy();
    void StartWelcomeSlide();
    void MenuItemMainClick();
    void EndRunningJobs();
    bool IsAutoStartEnabled();
    int32_t SetAutoStart(bool on);
    QRect ShownWindowRect() const;
    void SetStartupFile(const QString& path);
    // LoadUiState makes the notebook named on the command line the Path.
    void ApplyStartupFile();
    // QuShellHost (SaveBeforeQuit is the editor's, above).
    bool SettleNoteBeforeQuit() override;
    void EndJobs() override;
    bool JobsRunning() override;
    void ShowJobsEnding(bool on) override;
    void Synchronize() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QuShell* m_shell = nullptr;

public:
    // ==== launch task and notice (MainFormLaunch.cpp)
    void StartLaunch();
    // QuLaunchSink: the start-up answer of the device service: starts the
    // update download for a list longer than "[]" and shows a notice.
    void HandleLaunchResult(const LAUNCH_RESULT& result) override;
    // The notice box (title as plain text); OK opens the notice link.
    void ShowNotice(const QString& title, const QString& link);
    // Opens the notice link when it is an http or https address, then
    // empties it.
    void OpenNoticeLink();
    QString NoticeUrl() const { return m_noticeUrl; }
    void SetNoticeUrl(const QString& link) { m_noticeUrl = link; }
    // Leaves the device service alone at start (tests and tools that must
    // not reach the network).
    void DisableLaunchTask() { m_launchTaskEnabled = false; }

    // ==== CSV commands and store jobs (MainFormJobs.cpp)
    // The CSV commands; refused while a sync holds the store. Each runs as
    // a store job; its toast comes when it ends.
    void ListBoxItemExportClick();
    void ListBoxItemImportClick();
    // The jobs that run on a worker with the store to itself, while the
    // window keeps painting, shows their progress over the pages and refuses
    // other store actions.
    enum class QuStoreJob { None, CsvExport, CsvImport, Delete };
    // A store job runs (its progress is held until it has handed its result
    // back): the syncing guard is up for it too.
    bool StoreJobRunning() const { return bool(m_jobPercent); }
    QuStoreJob RunningStoreJob() const { return m_jobPercent ? m_job : QuStoreJob::None; }
    // The CSV file choosers: the csv filter and suffix, in the program
    // folder; the save chooser asks before it replaces a file.
    static QuFileQuestion CsvQuestion();

private:
    // QuOptionsHost: the autostart entry.
    bool AutoStartEnabled() override;
    int32_t ChangeAutoStart(bool on) override;
    void ConnectScreenHandlers();
    void ConnectJobHandlers();
    // A CSV export or import on a worker.
    void StartCsvTask(bool import, const QString& path);
    // Raises the guard and shows the overlay for a store job about to
    // start; the worker writes its progress (percent) into what it gives.
    std::shared_ptr<std::atomic<int>> BeginStoreJob(QuStoreJob job);
    // The job has handed its result back: the guard and the overlay go.
    void EndStoreJob();
    void ShowJobProgress();

    // The link of the last notice, opened by its OK.
    QString m_noticeUrl;
    bool m_launchTaskEnabled = true;
    // The running store job's progress in percent; null when none runs.
    std::shared_ptr<std::atomic<int>> m_jobPercent;
    // Set to stop the running store job at its next progress report.
    std::shared_ptr<std::atomic<bool>> m_jobCancel;
    QuStoreJob m_job = QuStoreJob::None;
    QTimer* TimerJobProgress = nullptr;

public:
    // ==== drag and drop of text and text files (MainFormDrop.cpp)
    // The text a drag carries: the first file when it is a text file (as a
    // "## " heading of its name and its lines), else the dragged text.
    QString ReadDropText(const QMimeData* data) const;
    // Whether a drag gives a text (a dropped file is read to tell).
    static bool DropTextUsable(const QMimeData* data);
    // Makes a new note of text and opens it in the editor; the open note is
    // saved first, and a refused save refuses the drop.
    void NewNoteFromText(const QString& text);
    // The controls that take drops; the drawer's ones close it first.
    void InstallDropTargets();

private:
    // Last: its destructor joins the task threads while the rest still exists.
    std::unique_ptr<TaskHost> m_tasks;
};

// The recent-file items' mark, by which they are told from the header.
constexpr int kRecentItemTag = 666;
// Item data roles of ListBoxRecent.
constexpr int kRoleTag = Qt::UserRole + 1;
constexpr int kRolePath = Qt::UserRole + 2; // the row's detail line

} // namespace quillo
