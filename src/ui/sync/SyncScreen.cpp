// The syncing guard, the sync sessions and the sync page with its account
// and QR-code logins. The account client's answers: SyncAnswers.cpp.
#include "SyncScreen.h"

#include "QrImageFetch.h"

#include "ui/widgets/Builders.h"
#include "ui/widgets/Prompts.h"

#include "platform/core/DebugLog.h"
#include "platform/core/Task.h"
#include "store/QuData.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quillo {

namespace {

constexpr int kMaxAccountLength = 255;

} // namespace

QuSyncScreen::QuSyncScreen(QuFrame& frame, QuSyncHost& host, QuData& data, TaskHost& tasks,
                           QWidget* parent)
    : QWidget(parent),
      m_frame(frame),
      m_host(host),
      m_data(data),
      m_tasks(tasks),
      m_syncCancel(NewSessionCancel())
{
    setObjectName(QStringLiteral("PageSync"));
    BuildPage();
    m_notebooks = new QuNotebooksPage(frame, *this, data, tasks, this);
    ConnectHandlers();
}

void QuSyncScreen::BuildPage()
{
    auto* layout = PageLayout(this, 20);

    // The account login.
    LayoutAccountLogin = Make<QWidget>(this, "LayoutAccountLogin");
    auto* account = new QVBoxLayout(LayoutAccountLogin);
    account->setContentsMargins(10, 10, 10, 0);
    account->setSpacing(12);
    EditSyncAccount = MakeEdit(LayoutAccountLogin, "EditSyncAccount", "Account", false);
    EditSyncPassword = MakeEdit(LayoutAccountLogin, "EditSyncPassword", "Password", true);
    BtnSync = MakeButton(LayoutAccountLogin, "BtnSync", "Synchronize to Quillo", "ButtonStyleQuGreen");
    auto* links = new QHBoxLayout();
    ButtonRegister = MakeButton(LayoutAccountLogin, "ButtonRegister", "Register", "ButtonStyleQuLink");
    ButtonForget = MakeButton(LayoutAccountLogin, "ButtonForget", "Forget password ?", "ButtonStyleQuLink");
    links->addWidget(ButtonRegister);
    links->addStretch(1);
    links->addWidget(ButtonForget);
    ButtonWechatLogin = MakeButton(LayoutAccountLogin, "ButtonWechatLogin", "Login with Wechat",
                                   "ButtonStyleQuLink");
    LabelSync = Make<QLabel>(LayoutAccountLogin, "LabelSync");
    LabelSync->setAlignment(Qt::AlignCenter);
    LabelSync->setWordWrap(true);
    LabelSync->setTextFormat(Qt::PlainText);
    account->addWidget(EditSyncAccount);
    account->addWidget(EditSyncPassword);
    account->addWidget(BtnSync);
    account->addLayout(links);
    account->addWidget(ButtonWechatLogin, 0, Qt::AlignHCenter);
    account->addWidget(LabelSync);

    // The WeChat QR-code login.
    LayoutWechat = Make<QWidget>(this, "LayoutWechat");
    auto* wechat = new QVBoxLayout(LayoutWechat);
    wechat->setContentsMargins(0, 10, 0, 0);
    wechat->setSpacing(12);
    ImageQrcode = Make<QLabel>(LayoutWechat, "ImageQrcode");
    ImageQrcode->setFixedSize(200, 200);
    ImageQrcode->setAlignment(Qt::AlignCenter);
    ImageQrcode->setScaledContents(true);
    LabelScanCode = Keyed(Make<QLabel>(LayoutWechat, "LabelScanCode"), "ScanCode");
    LabelScanCode->setAlignment(Qt::AlignCenter);
    LabelScanCode->setWordWrap(true);
    ButtonAccountLogin = MakeButton(LayoutWechat, "ButtonAccountLogin", "AccountLogin", "ButtonStyleQuLink");
    wechat->addWidget(ImageQrcode, 0, Qt::AlignHCenter);
    wechat->addWidget(LabelScanCode);
    wechat->addWidget(ButtonAccountLogin, 0, Qt::AlignHCenter);
    LayoutWechat->hide();

    layout->addWidget(LayoutAccountLogin);
    layout->addWidget(LayoutWechat);
    layout->addStretch(1);
    TimerQrcode = new QTimer(this);
    TimerQrcode->setObjectName(QStringLiteral("TimerQrcode"));
    TimerQrcode->setInterval(3600);
}

void QuSyncScreen::ConnectHandlers()
{
    const auto on = [this](const char* where, QPushButton* button, void (QuSyncScreen::*handler)()) {
        ConnectGuarded(m_frame, where, button, &QPushButton::clicked, this,
                       [this, handler](auto&&...) { (this->*handler)(); });
    };
    on("BtnSyncClick", BtnSync, &QuSyncScreen::BtnSyncClick);
    on("ButtonRegisterClick", ButtonRegister, &QuSyncScreen::ButtonRegisterClick);
    on("ButtonForgetClick", ButtonForget, &QuSyncScreen::ButtonForgetClick);
    on("ButtonWechatLoginClick", ButtonWechatLogin, &QuSyncScreen::ButtonWechatLoginClick);
    on("ButtonAccountLoginClick", ButtonAccountLogin, &QuSyncScreen::ButtonAccountLoginClick);
    ConnectGuarded(m_frame, "TimerQrcodeTimer", TimerQrcode, &QTimer::timeout, this,
                   [this](auto&&...) { TimerQrcodeTimer(); });
}

// ------------------------------------------------------------- the guard

bool QuSyncScreen::HoldsStore() const
{
    return m_state == QuSyncState::NotebookChoice || m_state == QuSyncState::FullSync;
}

QString QuSyncScreen::BusyMessage(bool syncHeld) const
{
    if (syncHeld)
        return QStringLiteral("msgSyncing");
    const QString job = m_host.StoreJobMessage();
    if (!job.isEmpty())
        return job;
    if (m_data.IsConnectionBusy())
        return QStringLiteral("msgSyncing");
    return QString();
}

bool QuSyncScreen::IsSyncing()
{
    // A request chain of the account or sync client, a store job (CSV
    // export or import, a delete of many records), or any task that holds
    // the store's connection: the store serves one thread at a time.
    const QString busy = BusyMessage(HoldsStore());
    if (!busy.isEmpty())
        m_frame.ShowToast(busy);
    return !busy.isEmpty();
}

void QuSyncScreen::CancelSessions()
{
    const std::shared_ptr<tcp::CancelSignal> cancel = m_syncCancel;
    m_syncCancel = NewSessionCancel();
    RaiseSessionCancel(*cancel);
}

// ---------------------------------------------------------- the sessions

void QuSyncScreen::UpdateSyncDot()
{
    m_host.ShowSyncDot(m_data.NeedsSync());
}

void QuSyncScreen::toolSyncClick()
{
    if (IsSyncing())
        return;
    if (m_host.DrawerShown()) {
        m_frame.HideDrawer();
        return;
    }
    const QuDbConfig* config = m_data.GetConfig();
    if (config->token.isEmpty())
        m_frame.ShowPage(QuPageSync);
    else if (config->server.isEmpty())
        RequestNotebooks();
    else
        StartSync();
}

void QuSyncScreen::StartSync()
{
    if (m_host.EndingJobs()) {
        DebugLog(QStringLiteral("A sync was asked for while the program ends; none was started"));
        return;
    }
    if (m_state == QuSyncState::FullSync) {
        // One session at a time: the running one lowers the guard at its end.
        DebugLog(QStringLiteral("A sync was asked for while one runs; none more was started"));
        return;
    }
    if (m_frame.CurrentPageCode() != QuPageList)
        m_host.ShowSyncOverlay();
    m_host.AnimateSync(true);
    m_state = QuSyncState::FullSync;
    QuSyncOptions options = m_syncOptions;
    options.cancel = m_syncCancel;
    options.pendingRows = m_pendingRows;
    StartSyncTask(m_tasks, *this, &m_data, QuSync::kFullSync, options);
}

void QuSyncScreen::CheckServerChanges()
{
    const QuDbConfig* config = m_data.GetConfig();
    if (config->synced == 0 || config->token.isEmpty() || config->server.isEmpty() || m_host.EndingJobs())
        return;
    QuSyncOptions options = m_syncOptions;
    options.cancel = m_syncCancel;
    StartSyncTask(m_tasks, *this, &m_data, QuSync::kCheck, options);
}

void QuSyncScreen::HandleSyncResult(const QuSync& session)
{
    const bool fullSync = session.Kind() != QuSync::kCheck;
    // A full session is over whatever it found: the window may act again.
    if (fullSync) {
        if (HoldsStore())
            m_state = QuSyncState::Idle;
        m_host.AnimateSync(false);
    }
    if (!m_data.IsOpen() || m_data.OpenPath() != session.NotebookPath()) {
        DebugLog(QStringLiteral("A sync result of kind %1 for a notebook that is no longer open was dropped")
                     .arg(session.Kind()));
        return;
    }
    // The window's copy of the config follows a committed full sync: changes
    // that are still waiting keep the notebook marked.
    const auto keepCommit = [this, &session] {
        // The commit wrote the notebook's mark; writing it again would only
        // change the file under the next round.
        m_data.SetSyncedAt(static_cast<int32_t>(session.SyncedAt()), session.PendingChanges());
        m_data.GetConfig()->synced = session.PendingChanges() ? 0 : 1;
        UpdateSyncDot();
    };
    if (m_host.EndingJobs()) {
        // The program is going: a session ended for it leads nowhere, and
        // one that committed keeps what it wrote.
        if (fullSync && session.Status() == QuSync::kSuccess)
            keepCommit();
        return;
    }

    // A check runs beside the window: it neither holds nor lifts the guard,
    // and only ever sets the dot.
    if (!fullSync) {
        if (session.Status() != QuSync::kSuccess || session.ServerChanges() == 0)
            return;
        if (HoldsStore() || !m_host.StoreJobMessage().isEmpty() || m_data.IsConnectionBusy()) {
            // A full sync runs and holds the store: it fetches these changes
            // itself, and this thread must not wait for its connection.
            m_host.ShowSyncDot(true);
            return;
        }
        m_data.MarkUnsynced();
        UpdateSyncDot();
        return;
    }

    const int32_t status = session.Status();
    if (status != 1016)
        m_renewedInChain = false;
    // What the rounds of one sync left out, told once at its end.
    m_syncNotStored += session.NotStored();
    // Each round finds a record too large again: it is named once.
    for (const auto& record : session.TooLarge()) {
        const QString name = record.title.isEmpty() ? record.uuid : record.title;
        if (!m_syncTooLarge.contains(name))
            m_syncTooLarge.push_back(name);
    }
    switch (status) {
    case 1003:
        ShowRemotePassword(false);
        break;
    case 1010:
        // The data server refused the token: say so now, not at the next sync.
        ButtonSignOutClick();
        m_frame.ShowToast(QStringLiteral("account-unlogined"));
        break;
    case 1016:
        if (m_renewedInChain) {
            // Renewed once already and still refused: no loop of renewals.
            m_renewedInChain = false;
            m_frame.ShowErrorToast(status);
        } else {
            m_renewedInChain = true;
            RenewNotebook(m_tasks, *this, m_data.GetConfig()->token, QString());
        }
        break;
    case QuSync::kSuccess: {
        keepCommit();
        if (session.MoreToSend() && !m_host.Quitting()) {
            // The changes did not fit in one upload: the next round sends on.
            StartSync();
            return;
        }
        m_host.RelistRecords();
        m_frame.ShowPage(QuPageList);
        ShowSyncOutcome();
        break;
    }
    default:
        m_frame.ShowErrorToast(status);
        break;
    }
    // After the commit's bookkeeping, which a save of its own would undo.
    m_host.SaveDeferredNote();
    m_syncNotStored = 0;
    m_syncTooLarge.clear();
    if (status == 1016 && m_renewedInChain)
        return; // the sync goes on once the notebook is renewed
    m_pendingRows->Clear();
}

void QuSyncScreen::ShowSyncOutcome()
{
    QStringList lines;
    QString key = QStringLiteral("msgSyncSuccess");
    if (m_syncNotStored > 0) {
        key = QStringLiteral("SyncNotStored");
        lines << m_frame.Tr(key).arg(m_syncNotStored);
    }
    for (const QString& title : m_syncTooLarge) {
        key = QStringLiteral("SyncTooLarge");
        lines << m_frame.Tr(key).arg(title, QString::number(QuSync::kMaxSendFrame / (1024 * 1024)));
    }
    if (lines.isEmpty())
        m_frame.ShowErrorToast(QuSync::kSuccess);
    else
        m_frame.ShowToastText(key, lines.join(QLatin1Char('\n')));
}

// ------------------------------------------------------------ the page

void QuSyncScreen::PrepareForShow()
{
    if (!LayoutWechat->isHidden()) {
        RequestQrLogin();
    } else if (m_data.IsConnectionBusy()) {
        // The sync holds the connection and waits for this thread: no
        // store call may wait for it here.
        LabelSync->hide();
    } else {
        const int count = m_data.CountUnsynced();
        LabelSync->setText(QStringLiteral("%1 %2").arg(count).arg(m_frame.Tr(QStringLiteral("SyncItems"))));
        LabelSync->setVisible(count > 0);
    }
}

void QuSyncScreen::LeavePage()
{
    TimerQrcode->stop();
}

void QuSyncScreen::ShowLoginLayout(bool wechat)
{
    LayoutWechat->setVisible(wechat);
    LayoutAccountLogin->setVisible(!wechat);
}

void QuSyncScreen::BtnSyncClick()
{
    const QString account = EditSyncAccount->text();
    const QString password = EditSyncPassword->text();
    if (account.isEmpty() || account.size() > kMaxAccountLength) {
        m_frame.ShowToast(QStringLiteral("account-unavailable"));
        return;
    }
    if (password.isEmpty()) {
        m_frame.ShowToast(QStringLiteral("msgPasswordEmpty"));
        return;
    }
    if (password.size() > kMaxPasswordLength) {
        m_frame.ShowToast(QStringLiteral("msgPasswordLong"));
        return;
    }
    if (m_state == QuSyncState::SignIn)
        return;
    LoginWithAccount(m_tasks, *this, account, password);
    // One sign-in at a time: the button stays off until its answer.
    m_state = QuSyncState::SignIn;
    BtnSync->setEnabled(false);
}

void QuSyncScreen::ButtonRegisterClick()
{
    m_host.OpenUrl(m_frame.Tr(QStringLiteral("UrlRegister")));
}

void QuSyncScreen::ButtonForgetClick()
{
    m_host.OpenUrl(m_frame.Tr(QStringLiteral("UrlForget")));
}

void QuSyncScreen::ButtonWechatLoginClick()
{
    ShowLoginLayout(true);
    // The page asks for a code when it shows; switching to the layout on
    // the page asks too, or no code would ever show.
    if (m_frame.CurrentPageCode() == QuPageSync)
        RequestQrLogin();
}

void QuSyncScreen::ButtonAccountLoginClick()
{
    ShowLoginLayout(false);
    TimerQrcode->stop();
}

void QuSyncScreen::RequestQrLogin()
{
    ImageQrcode->clear();
    RequestWechatQrLogin(m_tasks, *this);
}

void QuSyncScreen::TimerQrcodeTimer()
{
    TimerQrcode->stop();
    PollWechatQrLogin(m_tasks, *this);
}

void QuSyncScreen::ShowQrImage(const QImage& image, const QString& error)
{
    if (image.isNull()) {
        DebugLog(QStringLiteral("The QR code picture could not be fetched: ") + error);
        return;
    }
    ImageQrcode->setPixmap(QPixmap::fromImage(image));
    // The user may have left the page or the layout while it came.
    if (m_frame.CurrentPageCode() != QuPageSync || LayoutWechat->isHidden())
        return;
    PollWechatQrLogin(m_tasks, *this);
    TimerQrcode->start();
}

} // namespace quillo
