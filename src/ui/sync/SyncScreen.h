#pragma once
// The sync page (PageSync) with its account and QR-code sign-ins, the
// syncing guard, the sync sessions and the answers of the account client.
// The notebook list page is its companion (NotebooksPage.h); the sync
// button, its dot and rotation and the overlay over the pages are the head
// toolbar's, and the screen drives them through its host.
#include "NotebooksPage.h"

#include "ui/widgets/Frame.h"

#include "account/QuLogin.h"
#include "sync/SyncTask.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>

class QImage;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace quillo {

class QuData;
class TaskHost;

// Where the sync stands. One request chain holds the store at a time: a
// notebook choice goes on to the full sync its bind starts, and the full
// sync's end returns to Idle. A store job (CSV export or import, a delete of
// many records) is the window's and holds the guard beside these.
enum class QuSyncState {
    Idle,           // nothing of the sync runs
    SignIn,         // an account sign-in waits for its answer; the store is free
    NotebookChoice, // a notebook-choice request holds the store until its answer
    FullSync,       // a full sync session holds the store until its result
};

// What the sync screen asks of the window beyond the frame's services.
class QuSyncHost {
public:
    // The needs-sync dot on the sync button.
    virtual void ShowSyncDot(bool shown) = 0;
    // Turns both sync animations on or off; off also hides the overlay.
    virtual void AnimateSync(bool on) = 0;
    // The turning overlay over the pages (a full sync from another page).
    virtual void ShowSyncOverlay() = 0;
    virtual bool DrawerShown() const = 0;
    // The notebook-password page's heading, and its password typed.
    virtual void SetPasswordTitle(const QString& title) = 0;
    virtual void ClearPasswordEdit() = 0;
    // The header that names the open notebook and its account.
    virtual void ShowNotebookHeader() = 0;
    // Lists the current view again.
    virtual void RelistRecords() = 0;
    // A save of the editor's note that a busy store refused is made now
    // that the job holding it has ended.
    virtual void SaveDeferredNote() = 0;
    // The message of the running store job, empty when none runs.
    virtual QString StoreJobMessage() const = 0;
    // The program ends: its running jobs are being ended, or it quits.
    virtual bool EndingJobs() const = 0;
    virtual bool Quitting() const = 0;
    // Opens an address; a toast tells when the desktop cannot.
    virtual void OpenUrl(const QString& address) = 0;

protected:
    ~QuSyncHost() = default;
};

class QuSyncScreen : public QWidget, public QuLoginSink, public QuSyncSink {
    Q_OBJECT

public:
    // The page and its notebook list; the frame puts both on its stack.
    QuSyncScreen(QuFrame& frame, QuSyncHost& host, QuData& data, TaskHost& tasks,
                 QWidget* parent = nullptr);
    QuNotebooksPage& Notebooks() const { return *m_notebooks; }

    // ==== the state and the guard
    QuSyncState State() const { return m_state; }
    // Puts the screen in a state as its requests would (tests).
    void SetState(QuSyncState state) { m_state = state; }
    // A notebook choice or a full sync holds the store.
    bool HoldsStore() const;
    // True while a full sync or a notebook-choice request runs or the store's
    // connection is held by a task; shows BusyMessage then.
    bool IsSyncing();
    // The message of what holds the store, "" when nothing does: "msgSyncing"
    // while syncHeld (a sync or a request chain), else the store job's
    // message ("msgCsvRunning", "msgDeleteRunning") while one runs, else
    // "msgSyncing" while another task holds the connection. Every refusal for
    // a busy store shows this one.
    QString BusyMessage(bool syncHeld) const;
    // Ends every sync session under way (the program quits); the sessions
    // started later get a fresh signal.
    void CancelSessions();

    // ==== the sync sessions
    // The quiet check for server changes after a notebook opened.
    void CheckServerChanges();
    void UpdateSyncDot();
    void toolSyncClick();
    void StartSync();
    // QuSyncSink: a finished sync session.
    void HandleSyncResult(const QuSync& session) override;
    // The toast at the end of a completed sync: its success, or what it left
    // out.
    void ShowSyncOutcome();
    // Where the sync sessions connect (tests point them at a loopback server).
    void SetSyncOptions(const QuSyncOptions& options) { m_syncOptions = options; }

    // ==== the page
    // The page is about to show: a QR code is asked for, or the count of
    // changes to sync is shown.
    void PrepareForShow();
    // The page is left: the QR code's polling stops.
    void LeavePage();
    void ShowLoginLayout(bool wechat);
    void BtnSyncClick();
    void ButtonRegisterClick();
    void ButtonForgetClick();
    void ButtonWechatLoginClick();
    void ButtonAccountLoginClick();
    void TimerQrcodeTimer();
    void RequestQrLogin();
    // The QR picture, once fetched (or its failure).
    void ShowQrImage(const QImage& image, const QString& error);

    // ==== the remote notebooks and the account
    void RequestNotebooks();
    // A notebook of the list chosen: the request that binds it holds the store.
    void ChooseNotebook(const QString& notebookUuid, const QString& title);
    // The notebook chosen in the list, for the notebook-password page; kept
    // apart from a notice's link.
    QString ChosenNotebook() const { return m_notebookUuid; }
    void SetChosenNotebook(const QString& notebookUuid) { m_notebookUuid = notebookUuid; }
    // The notebook-password page: 5 (choose) with the flag, 6 (renew) without.
    void ShowRemotePassword(bool choose);
    // The password page's answers for a remote notebook (choose, renew).
    void ChooseNotebookWithPassword(const QString& notebookUuid, const QString& password);
    void RenewNotebookWithPassword(const QString& password);
    void ButtonSignOutClick();
    // QuLoginSink: the answer of an account-service request.
    void HandleLoginResult(const LOGIN_RESULT& result) override;
    void HandleRemotePasswordResult(int32_t status, const QString& body, const QString& token);
    // Whether an account answer of this type may write the store and start
    // requests: not while another request chain or a task holds the store
    // (a notebook choice's own guard does not count for its answer); shows
    // "msgSyncing" when it may not.
    bool AnswerMayAct(int32_t type);

private:
    void BuildPage();
    void ConnectHandlers();
    // The answers of the account client by status: 200, 202 and 204.
    void HandleLoginSuccess(const LOGIN_RESULT& result);
    void HandleLoginAccepted(const LOGIN_RESULT& result);
    void HandleLoginNoContent(const LOGIN_RESULT& result);
    // The failure toast of an answer: the service's key, else one of ours.
    void ShowLoginFailure(const LOGIN_RESULT& result);

    QuFrame& m_frame;
    QuSyncHost& m_host;
    QuData& m_data;
    TaskHost& m_tasks;
    QuSyncState m_state = QuSyncState::Idle;
    // Raised to end every sync session under way (the program quits); the
    // sessions started later get a fresh one.
    std::shared_ptr<tcp::CancelSignal> m_syncCancel;
    QString m_notebookUuid;
    // A full sync answered 1016 was renewed once in this chain of requests.
    bool m_renewedInChain = false;
    // Told at the end of a sync of several rounds: server entries not stored
    // and records too large to upload (their titles).
    std::size_t m_syncNotStored = 0;
    QStringList m_syncTooLarge;
    QuSyncOptions m_syncOptions;
    // The rows the rounds of one sync hand on to each other.
    std::shared_ptr<QuPendingRows> m_pendingRows = std::make_shared<QuPendingRows>();

    QuNotebooksPage* m_notebooks = nullptr;
    // The account login
    QWidget* LayoutAccountLogin = nullptr;
    QLineEdit* EditSyncAccount = nullptr;
    QLineEdit* EditSyncPassword = nullptr;
    QPushButton* BtnSync = nullptr;
    QPushButton* ButtonRegister = nullptr;
    QPushButton* ButtonForget = nullptr;
    QPushButton* ButtonWechatLogin = nullptr;
    QLabel* LabelSync = nullptr;
    // The WeChat QR-code login
    QWidget* LayoutWechat = nullptr;
    QLabel* ImageQrcode = nullptr;
    QLabel* LabelScanCode = nullptr;
    QPushButton* ButtonAccountLogin = nullptr;
    QTimer* TimerQrcode = nullptr;
};

} // namespace quillo
