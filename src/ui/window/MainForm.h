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
//   MainFormList.cpp      record list and views
//   MainFormTags.cpp      tags page
//   MainFormEditor.cpp    record view and editor
//   MainFormSync.cpp      syncing guard, account and sync pages
//   MainFormShell.cpp     desktop shell (tray, docking, file type)
//   MainFormLaunch.cpp    launch task and its notice
//   MainFormJobs.cpp      CSV commands and store jobs
//   MainFormDrop.cpp      drag and drop of text and text files
// The screens beside it: PasswordScreen (the password page and its roles),
// ModifyPasswordScreen, OptionsScreen, AboutScreen.
#include "ModifyPasswordScreen.h"
#include "OptionsScreen.h"
#include "PasswordScreen.h"

#include "ui/desktop/DockGeometry.h"
#include "ui/list/TagsPanel.h"
#include "ui/widgets/Frame.h"
#include "ui/widgets/Prompts.h"
#include "ui/widgets/Translation.h"

#include "account/QuLaunch.h"
#include "account/QuLogin.h"
#include "platform/core/Task.h"
#include "platform/db/Connection.h"
#include "platform/db/Security.h"
#include "settings/Settings.h"
#include "store/QuData.h"
#include "sync/SyncTask.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QImage;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class QWindow;

namespace quillo {

class QuAboutScreen;
class QuDrawer;
class QuListBoxItem;
class QuMarkdownView;
class QuRecordListModel;
class QuRecordListView;
class QuSpinAnimation;
class QuSyncDot;
class QuSyncOverlay;
struct QuRecordRow;
struct QuRowHit;

// The note appearance in effect: font size and ARGB colours.
struct QuDocUi {
    int32_t fontSize = 14;
    uint32_t fontColor = 0xFF000000u;
    uint32_t bkColor = 0xFFFFFFFFu;
};

// The window's copy of the open record as last stored or loaded; an empty
// uuid means a new note not stored yet.
struct QuRecordEdit {
    QString uuid;
    QString doc;
    QString url;
    QString login;
    QString password;
};

// The members are grouped by the file that holds their code: each group has
// its handlers, then its state and the controls it works with. The controls
// are made by MainFormBuild.cpp and owned by their Qt parents.
class TMainForm : public QWidget,
                  public QuFrame,
                  public QuPasswordHost,
                  public QuModifyPasswordHost,
                  public QuOptionsHost,
                  public QuStoreView,
                  public QuLoginSink,
                  public QuSyncSink,
                  public QuLaunchSink {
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
    bool SyncingFlag() const { return m_syncing; }
    void SetSyncingFlag(bool on) { m_syncing = on; }
    QuUiState& UiState() { return m_uiState; }
    QuData& Data() { return m_data; }
    db::Connection& Connection() { return *FDConnectionQu; }
    QuRecordEdit& RecordEdit() { return m_recordEdit; }
    QString CurrentUuid() const { return m_currentUuid; }
    void SetCurrentUuid(const QString& uuid) { m_currentUuid = uuid; }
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
    // The look for the notebook file type and the writing of what it lacked
    // have ended; ok when nothing is lacking now.
    void FileAssociationDone(bool ok);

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
    void BuildFootToolbar();
    void BuildDrawer();
    void BuildToast();
    void BuildPageHome();
    void BuildPageDetail();
    void BuildPageSync();
    void BuildPageTag();
    void BuildPageNotebooksSel();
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
    QWidget* PageHome = nullptr;
    QWidget* PageDetail = nullptr;
    QWidget* PageSync = nullptr;
    QWidget* PageTag = nullptr;
    QuModifyPasswordScreen* m_modifyPassword = nullptr;
    QuAboutScreen* m_about = nullptr;
    QWidget* PageNotebooksSel = nullptr;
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
    // ==== record list and views (MainFormList.cpp)
    // Lists a view (0..6; any other value lists view 0); text is the tag of
    // view 6. Ends multiple selection.
    void ListRecords(int32_t view, const QString& text);
    // Lists the current view again, the one-tag view with its tag.
    void ListCurrentView();
    void UpdateViewTitle();
    // Widens the view button to its title, up to the add button in the
    // middle of the bar.
    void FitViewButton();
    void ComboBoxViewChange(int index);
    void FilterByTag(const QString& tag);
    // A click on a shown row, on the part of it that was hit.
    void ListViewRecordsItemClickEx(int row, const QuRowHit& hit);
    // The pointer over the list (viewport coordinates): the hand over a link.
    void ListViewRecordsMouseMove(int x, int y);
    // Swipe deletion: true when the store deleted the row's record, and then
    // the row is gone; the count and the title follow.
    bool ListViewRecordsDeletingItem(int row);
    void ListViewRecordsDeleteItem();
    void PopupMenuRecordPopup();
    void ButtonFavoriteClick();
    void MenuItemDeleteClick();
    void ButtonLockClick();
    void RecordVersionClick(QAction* item);
    void ListBoxItemMultiSelClick();
    void ButtonAllSelectClick();
    void ButtonAllFavoriteClick();
    void ButtonAllUnFavoriteClick();
    void ButtonAllDeleteClick();
    bool IsListEditMode() const;
    // Multiple selection on or off; off also clears every check mark.
    void SetListEditMode(bool on);
    // Leaves multiple selection: footer hidden, checks cleared and, on the
    // list page, the head toolbar and title of the view.
    void LeaveMultipleSelection();
    // The flag bit of a record's row, and its picture with it.
    void SetItemFlag(const QString& uuid, int32_t flag, bool on);
    // The uuid of a shown row.
    QString GetItemUuid(int row) const;
    // A record's row shows these tags from now on.
    void SetItemTagButtons(const QString& uuid, const QString& tags);
    void DeleteRecord(const QString& uuid);
    // The checked rows' records go in one store job; the rows leave the
    // list when it has ended (StoreJobEnded).
    void DeleteCheckedRecords();
    void SetCheckedFavorite(bool favorite);
    // After the store changed a record behind the list (a version put
    // back): its row takes the stored title, flags and tags, or leaves a
    // view that no longer lists it; a record without a row is put first when
    // the view lists it. One row is read, never the view's listing. The
    // count and the title follow.
    void UpdateRecordRow(const QString& uuid);
    // After the editor stored a record (created: a new note), from what it
    // stored: the row shows its title and link bit, or leaves a view that
    // no longer lists it; a new note's row comes first where the view lists
    // it. The count and the title follow.
    void UpdateSavedRecordRow(const QuRecord& stored, bool created);
    // QuStoreView: the store fills the list and the version menu.
    void ClearRecordItems() override;
    void AddRecordItem(const QString& uuid, const QString& title, bool insertAtTop,
                       bool locked, bool favorite, const QString& time,
                       const QString& tags, const QString& url) override;
    void AddTagItem(const QString& uuid, const QString& title) override;
    void AddNoTagsItem() override;
    void createRecordVersionItem(const QString& time, int32_t id) override;

private:
    void BuildRecordList(QWidget* page);
    void ConnectListHandlers();
    // The view the list shows (an edited settings file's other value lists
    // view 0); a row put first or dropped, with the count and the view's
    // title (ShowRecordCount).
    int32_t ListedView() const;
    void ShowRecordCount();
    void PutRecordRowFirst(const QuRecordRow& row);
    void DropRecordRow(const QString& uuid);
    // The delete of these records as a store job; its hand-back takes their
    // rows out of the list.
    void StartDeleteTask(const QStringList& uuids);

public:
    int32_t m_versionId = 0;
    // PageHome
    QLineEdit* SearchBoxRecords = nullptr;
    QuRecordListView* ListViewRecords = nullptr;
    QuRecordListModel* RecordListModel = nullptr;
    QMenu* PopupMenuRecord = nullptr;
    QAction* MenuItemFavorite = nullptr;
    QAction* MenuItemLock = nullptr;
    QAction* MenuItemTag = nullptr;
    QAction* MenuItemDelete = nullptr;
    QMenu* MenuItemVersion = nullptr;
    // The multiple-selection footer
    QWidget* ToolBarFoot = nullptr;
    QToolButton* ButtonAllSelect = nullptr;
    QCheckBox* CheckBoxAllSelect = nullptr;
    QToolButton* ButtonAllFavorite = nullptr;
    QToolButton* ButtonAllUnFavorite = nullptr;
    QToolButton* ButtonAllDelete = nullptr;

private:
    // The pointer shows the hand over a link picture.
    bool m_linkCursor = false;

public:
    // ==== tags page (MainFormTags.cpp)
    void ButtonTagClick();
    bool ToggleTag(const QString& tag, bool add);
    void RecordTagClick(QPushButton* sender);
    void AvailableTagClick(QPushButton* sender);
    void EditButtonAddTagClick();
    void EditAddTagKeyUp();

private:
    void BuildTagsPage();
    void ConnectTagHandlers();

public:
    QuTagsPanel m_recordTagsPanel;
    QuTagsPanel m_availableTagsPanel;
    // PageTag
    QWidget* ListBoxTag = nullptr;
    QLabel* ListBoxGroupHeaderTag = nullptr;
    QLabel* ListBoxItemCreatedAt = nullptr; // its detail: the creation time
    QLabel* ListBoxItemSize = nullptr;      // its detail: the note's size
    QWidget* LayoutAddTag = nullptr;
    QToolButton* EditButtonAddTag = nullptr;
    QLineEdit* EditAddTag = nullptr;
    QWidget* FlowLayoutTags = nullptr;
    QWidget* FlowLayoutAvailableTags = nullptr;

    // ==== record view and editor (MainFormEditor.cpp)
    void ApplyDocUi();
    void SetEditMode(bool edit);
    void ShowRecord(const QuRecord& record);
    void OpenRecord(const QString& uuid);
    void RestoreVersion(const QString& uuid, int32_t versionId);
    void toolAddClick();
    // Stores the open note when it differs from its stored form; false when
    // the save was refused (its toast told why) and the text is kept.
    bool AutoSave();
    // Every road that quits the program runs this first: a running sync or
    // CSV job is ended (EndRunningJobs), then the window state and the open
    // note are saved.
    void SaveBeforeQuit();
    // AutoSave when the editor holds a note of the open notebook; run before
    // anything replaces the editor's note (another record, a new note, a
    // drop) and when the window hides or the program quits. False when a
    // changed note of the editor's notebook could not be stored (also when
    // that notebook is no longer open): its toast told why.
    bool SaveOpenNote();
    // Why the editor's last save was refused.
    enum class NoteRefusal {
        None,
        Syncing,       // a sync or a CSV job holds the store; it clears by itself
        Empty,         // a stored note emptied: never stored, its stored text stays
        NeedsPassword, // the notebook no longer opens with its password
        Other,         // the store refused (locked, damaged, full, read-only)
    };
    NoteRefusal LastNoteRefusal() const { return m_noteRefusal; }
    // Every road that takes the note out of the editor (back, another
    // record, a new note, a version put back, quit) runs this first; true
    // when the road may go on. The note is stored when it can be (a record
    // deleted meanwhile is kept as a new one). Otherwise nothing is lost:
    // for a notebook whose password changed the password page asks for it
    // (back there returns to the note); for a refusal that does not clear
    // the user is asked once whether to discard the text, and keeping it
    // shows the editor with it. A refusal during a sync ends the road here
    // with its toast. quitting: the question is asked for the password too,
    // since the program ends.
    bool SettleOpenNote(bool quitting = false);
    void ButtonEditClick();
    void SearchEditButton1Click();
    void GetDocUi(QuDocUi& ui) const;
    static QString ColorText(uint32_t argb);
    void SetDocBackground(uint32_t argb);
    void ShowDocOption(bool colours);
    void SetDocUiProject(int32_t project);
    void PopupMenuDocPopup();
    void MenuItemDocMoreClick();
    // The memo's text as the widget gives it back (line breaks as LF).
    QString MemoText() const;
    // The HTML page of the rendered view for a note's text.
    QString DocPage(const QString& doc) const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void ConnectEditorHandlers();

public:
    QuRecordEdit m_recordEdit;
    // The password the open locked record was opened with on its password
    // page; its saves store the note under it.
    QString m_recordPassword;
    // PageDetail
    QLineEdit* EditUrl = nullptr;
    QLineEdit* EditLogin = nullptr;
    QLineEdit* EditPwd = nullptr;
    QPlainTextEdit* MemoDoc = nullptr;
    QWidget* PanelDetailRight = nullptr;
    QWidget* PanelDetailInput = nullptr;
    QLabel* LabelDoc = nullptr;
    QuMarkdownView* WebBrowserMd = nullptr;
    QAction* SearchEditButton1 = nullptr;
    QMenu* PopupMenuDoc = nullptr;
    QAction* MenuItemUndo = nullptr;
    QAction* MenuItemCut = nullptr;
    QAction* MenuItemCopy = nullptr;
    QAction* MenuItemPaste = nullptr;
    QAction* MenuItemSelectAll = nullptr;
    QMenu* MenuItemUi = nullptr;
    QAction* MenuItemCustom = nullptr;
    QAction* MenuItemWhite = nullptr;
    QAction* MenuItemBlack = nullptr;
    QAction* MenuItemBlue = nullptr;
    QAction* MenuItemGreen = nullptr;
    QAction* MenuItemPink = nullptr;
    QAction* MenuItemYellow = nullptr;
    QAction* MenuItemGrey = nullptr;
    QAction* MenuItemFontSize = nullptr;
    QAction* MenuItemDocMore = nullptr;

private:
    // A save refused because the record is gone stores the text as a new
    // record; true when it was stored.
    bool KeepAsNewNote(QuRecord& record);
    // The editor's fields take the note as last stored again.
    void DiscardNoteText();
    // The editor's page with the note as typed, the cursor in the memo.
    void ShowEditorAgain();
    // The notebook's password page for the editor's note: the notebook is
    // closed until it opens with its password, and then the note is saved.
    void AskPasswordForNote();
    void SaveNoteAfterPassword();

    NoteRefusal m_noteRefusal = NoteRefusal::None;
    // The message that named the cause of the last refusal.
    QString m_noteRefusalKey;
    // The password page was shown for the editor's note.
    bool m_notePendingPassword = false;
    // The question whether to discard the note is up.
    bool m_askingAboutNote = false;
    // The notebook whose note the editor holds ("" for none), and a token
    // its focus watchers hold weakly, gone before the widgets are.
    QString m_editorPath;
    std::shared_ptr<int> m_editorToken = std::make_shared<int>(0);
    // The memo's font size last applied (a size of 0 is not applied).
    int32_t m_memoFontSize = 14;

public:
    // ==== syncing guard, account and sync pages (MainFormSync.cpp)
    // True while a full sync or a notebook-choice request runs or the store's
    // connection is held by a task; shows BusyMessage then.
    bool IsSyncing() override;
    // The message of what holds the store, "" when nothing does: "msgSyncing"
    // while syncHeld (a sync or a request chain), else "msgCsvRunning" while
    // a CSV job runs, else "msgSyncing" while another task holds the
    // connection. Every refusal for a busy store shows this one.
    QString BusyMessage(bool syncHeld) const;
    // A save refused while the store was busy is made once the sync or CSV
    // job that held it has ended.
    void SaveDeferredNote();
    // The quiet check for server changes after a notebook opened.
    void CheckServerChanges();
    void UpdateSyncDot();
    // Turns both sync animations on or off; off also hides LayoutSyncFlag.
    void AnimateSync(bool on);
    void toolSyncClick();
    void StartSync();
    void RequestNotebooks();
    void FillNotebooks(const QString& answer);
    void ShowLoginLayout(bool wechat);
    // The notebook-password page: 5 (choose) with the flag, 6 (renew) without.
    void ShowRemotePassword(bool choose);
    void OpenUrl(const QString& address);
    void BtnSyncClick();
    void ButtonSignOutClick();
    void ButtonRegisterClick();
    void ButtonForgetClick();
    void ButtonWechatLoginClick();
    void ButtonAccountLoginClick();
    void TimerQrcodeTimer();
    void listNotebooksSelItemClick(QListWidgetItem* item);
    void toolNotebookClick();
    void RequestQrLogin();
    // The password page's answers for a remote notebook (choose, renew).
    void ChooseNotebookWithPassword(const QString& notebookUuid, const QString& password);
    void RenewNotebookWithPassword(const QString& password);
    // QuLoginSink: the answer of an account-service request.
    void HandleLoginResult(const LOGIN_RESULT& result) override;
    void HandleRemotePasswordResult(int32_t status, const QString& body, const QString& token);
    // Whether an account answer of this type may write the store and start
    // requests: not while another request chain or a task holds the store
    // (a notebook choice's own guard does not count for its answer); shows
    // "msgSyncing" when it may not.
    bool AnswerMayAct(int32_t type);
    // QuSyncSink: a finished sync session.
    void HandleSyncResult(const QuSync& session) override;
    // The toast at the end of a completed sync: its success, or what it left
    // out.
    void ShowSyncOutcome();
    // Where the sync sessions connect (tests point them at a loopback server).
    void SetSyncOptions(const QuSyncOptions& options) { m_syncOptions = options; }
    // The QR picture, once fetched (or its failure).
    void ShowQrImage(const QImage& image, const QString& error);

private:
    void ConnectSyncHandlers();

public:
    bool m_syncing = false;
    // A full sync session runs: its result has not been handled yet.
    bool m_syncRunning = false;
    // Raised to end every sync session under way (the program quits); the
    // sessions started later get a fresh one.
    std::shared_ptr<tcp::CancelSignal> m_syncCancel;
    // A save of the open note was refused because the store was busy.
    bool m_saveAfterJobs = false;
    // An account sign-in waits for its answer.
    bool m_signingIn = false;
    // The notebook chosen in the list, for the notebook-password page; kept
    // apart from a notice's link.
    QString m_notebookUuid;
    // A full sync answered 1016 was renewed once in this chain of requests.
    bool m_renewedInChain = false;
    // Told at the end of a sync of several rounds: server entries not stored
    // and records too large to upload (their titles).
    std::size_t m_syncNotStored = 0;
    QStringList m_syncTooLarge;
    QuSyncOptions m_syncOptions;
    // PageSync
    QWidget* LayoutAccountLogin = nullptr;
    QLineEdit* EditSyncAccount = nullptr;
    QLineEdit* EditSyncPassword = nullptr;
    QPushButton* BtnSync = nullptr;
    QPushButton* ButtonRegister = nullptr;
    QPushButton* ButtonForget = nullptr;
    QPushButton* ButtonWechatLogin = nullptr;
    QLabel* LabelSync = nullptr;
    QWidget* LayoutWechat = nullptr;
    QLabel* ImageQrcode = nullptr;
    QLabel* LabelScanCode = nullptr;
    QPushButton* ButtonAccountLogin = nullptr;
    QTimer* TimerQrcode = nullptr;
    // The sync button's needs-sync dot and rotation, the overlay over the
    // other pages and its rotation.
    QuSyncDot* RoundRectSyncFlag = nullptr;
    QuSpinAnimation* FloatAnimationSyncButton = nullptr;
    QuSyncOverlay* LayoutSyncFlag = nullptr;
    QuSpinAnimation* FloatAnimationSyncPage = nullptr;
    // PageNotebooksSel
    QListWidget* listNotebooksSel = nullptr;

    // ==== desktop shell: tray, docking, file type (MainFormShell.cpp)
    void SetupDesktopUi();
    void SetToolHints(bool on);
    void HideApplicationWindow();
    // Installs or removes the window's event hook (MainWndProc), the end
    // signals' hand-off and the session's save request.
    void HookWndProc(bool hook);
    bool MainWndProc(QObject* watched, QEvent* event);
    void SetTrayIcon(bool add);
    // The tray exists: close and minimise hide the window instead.
    bool HidesToTray() const;
    void TryDock();
    void RollOut();
    void RollOutIfDocked();
    void StartWelcomeSlide();
    bool IsAutoStartEnabled();
    // 0 on success, else the error code of the autostart entry's write.
    int32_t SetAutoStart(bool on);
    // Looks for what the notebook type lacks and writes it, on a worker so
    // that the window never waits for the desktop's folders and tools; the
    // window's first paint starts it. FileAssociationDone tells the end.
    void EnsureFileAssociation();
    bool FileAssociationRunning() const { return m_fileTypeRunning; }
    void TimerMouseCaptureTimer();
    void FormMouseMove();
    void TimerRollTimer();
    void TimerWelcomeTimer();
    void FormDestroy();
    void MenuItemMainClick();
    void MenuItemSyncClick();
    void MenuItemExitClick();
    // Saves (SaveBeforeQuit, once for all roads) and ends the event loop.
    void QuitProgram();
    // Ends what holds the store before the program goes: the sync sessions
    // (through their cancel signal, checks too) and the CSV job (an import
    // is rolled back whole); waits for their ends with the window showing
    // "msgSaving", running only their hand-backs and painting meanwhile. A
    // CSV job's outcome is kept for the next start (ShowQuitNotice).
    void EndRunningJobs();
    // What a CSV job ended at the last quit did: told once, when the window
    // is first shown after the start.
    void ShowQuitNotice();
    // A notebook named on the command line; LoadUiState makes it the Path.
    void SetStartupFile(const QString& path) { m_startupFile = path; }
    void ApplyStartupFile();
    // The frame rectangle the dock rules see, and the screen it is on.
    QRect DockWindowRect() const;
    QRect DockScreenRect() const;
    // Where the window is seen: its frame, or for a window behind an edge
    // or on its way there, where the roll out puts it.
    QRect ShownWindowRect() const;
    // A menu, a popup or a dialog of the program is open: the mouse watch
    // holds the window out meanwhile.
    bool MenuOrDialogOpen() const;
    // A native window is about to be mapped: when it is a dialog of this
    // window (or of none), a window behind an edge rolls out and the dialog
    // is placed over it, on the screen it is on.
    void PlaceDialog(QWindow* window);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildShell();

public:
    bool m_rolledIn = false;
    bool m_rollIn = false;
    bool m_welcomeSliding = false;
    int32_t m_dockEdge = 0;
    QTimer* TimerMouseCapture = nullptr;
    QTimer* TimerRoll = nullptr;
    QTimer* TimerWelcome = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    QMenu* PopupMenuTray = nullptr;
    QAction* MenuItemMain = nullptr;
    QAction* MenuItemSync = nullptr;
    QAction* MenuItemExit = nullptr;
    bool m_hooked = false;
    // The running roll and slide.
    QuMoveRun m_roll;
    QuMoveRun m_slide;
    bool m_skipTaskbar = false;
    bool m_quitSaved = false;
    bool m_quitting = false;
    // EndRunningJobs waits; a quit asked meanwhile comes after it.
    bool m_endingJobs = false;
    bool m_quitAsked = false;
    // A CSV job's outcome from the last quit waits to be told.
    bool m_quitNoticePending = false;
    bool m_toolHints = false;
    QString m_startupFile;
    // The notebook type is looked at after the window's first paint, once.
    bool m_fileTypeDue = false;
    bool m_fileTypeRunning = false;

private:
    // The hook's event filter, the end signals' hand-off and the
    // application's filter that places dialogs.
    std::unique_ptr<QObject> m_wndProcHook;
    std::unique_ptr<QObject> m_signalHandOff;
    std::unique_ptr<QObject> m_dialogPlacer;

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
