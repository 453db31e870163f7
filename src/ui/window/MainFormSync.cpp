// The syncing guard, the sync button and its dot, the sync page with its
// account and QR-code logins, the notebook list, and the answers of the
// account client and the sync sessions.
#include "MainForm.h"

#include "ui/sync/QrImageFetch.h"
#include "ui/sync/SyncIndicators.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Widgets.h"

#include "codec/JsonFields.h"
#include "platform/core/DebugLog.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <rapidjson/document.h>

namespace quillo {

namespace {

constexpr int kMaxAccountLength = 255;
constexpr int kMaxPasswordLength = 63;
constexpr int kMaxNotebookTitleLength = 64;
constexpr int kUuidLength = 22;
// The notebook rows keep their uuid here (never shown).
constexpr int kRoleNotebookUuid = Qt::UserRole + 20;

bool ParseObject(const QString& text, rapidjson::Document& document)
{
    const QByteArray bytes = text.toUtf8();
    document.Parse(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return !document.HasParseError() && document.IsObject();
}

QString StatusLine(const char* what, const LOGIN_RESULT& result)
{
    return QStringLiteral("%1: type %2, status %3").arg(QLatin1String(what)).arg(result.type).arg(result.code);
}

} // namespace

QString TMainForm::BusyMessage(bool syncHeld) const
{
    if (syncHeld)
        return QStringLiteral("msgSyncing");
    switch (RunningStoreJob()) {
    case QuStoreJob::CsvImport:
    case QuStoreJob::CsvExport:
        return QStringLiteral("msgCsvRunning");
    case QuStoreJob::Delete:
        return QStringLiteral("msgDeleteRunning");
    case QuStoreJob::None:
        break;
    }
    if (m_data.IsConnectionBusy())
        return QStringLiteral("msgSyncing");
    return QString();
}

bool TMainForm::IsSyncing()
{
    // A request chain of the account or sync client, a store job (CSV
    // export or import, a delete of many records), or any task that holds
    // the store's connection: the store serves one thread at a time.
    const QString busy = BusyMessage(m_syncing);
    if (!busy.isEmpty())
        ShowToast(busy);
    return !busy.isEmpty();
}

void TMainForm::SaveDeferredNote()
{
    if (!m_saveAfterJobs)
        return;
    m_saveAfterJobs = false;
    SaveOpenNote();
}

void TMainForm::ConnectSyncHandlers()
{
    auto guarded = [this](const char* where, void (TMainForm::*handler)()) {
        return [this, where, handler] { Guarded(where, [this, handler] { (this->*handler)(); }); };
    };
    connect(BtnSync, &QPushButton::clicked, this, guarded("BtnSyncClick", &TMainForm::BtnSyncClick));
    connect(ButtonRegister, &QPushButton::clicked, this, guarded("ButtonRegisterClick", &TMainForm::ButtonRegisterClick));
    connect(ButtonForget, &QPushButton::clicked, this, guarded("ButtonForgetClick", &TMainForm::ButtonForgetClick));
    connect(ButtonWechatLogin, &QPushButton::clicked, this,
            guarded("ButtonWechatLoginClick", &TMainForm::ButtonWechatLoginClick));
    connect(ButtonAccountLogin, &QPushButton::clicked, this,
            guarded("ButtonAccountLoginClick", &TMainForm::ButtonAccountLoginClick));
    connect(m_options, &QuOptionsScreen::SignOutClicked, this, guarded("ButtonSignOutClick", &TMainForm::ButtonSignOutClick));
    connect(TimerQrcode, &QTimer::timeout, this, guarded("TimerQrcodeTimer", &TMainForm::TimerQrcodeTimer));
    connect(toolNotebook, &QToolButton::clicked, this, guarded("toolNotebookClick", &TMainForm::toolNotebookClick));
    connect(listNotebooksSel, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        Guarded("listNotebooksSelItemClick", [this, item] { listNotebooksSelItemClick(item); });
    });
}

// ---------------------------------------------------------------- the button

void TMainForm::UpdateSyncDot()
{
    RoundRectSyncFlag->setVisible(m_data.NeedsSync());
}

void TMainForm::AnimateSync(bool on)
{
    FloatAnimationSyncButton->SetEnabled(on);
    FloatAnimationSyncPage->SetEnabled(on);
    if (!on)
        LayoutSyncFlag->hide();
}

void TMainForm::toolSyncClick()
{
    if (IsSyncing())
        return;
    if (!MultiViewMain->isHidden()) {
        HideDrawer();
        return;
    }
    const QuDbConfig* config = m_data.GetConfig();
    if (config->token.isEmpty())
        ShowPage(QuPageSync);
    else if (config->server.isEmpty())
        RequestNotebooks();
    else
        StartSync();
}

void TMainForm::StartSync()
{
    if (m_endingJobs) {
        DebugLog(QStringLiteral("A sync was asked for while the program ends; none was started"));
        return;
    }
    if (m_syncRunning) {
        // One session at a time: the running one lowers the guard at its end.
        DebugLog(QStringLiteral("A sync was asked for while one runs; none more was started"));
        return;
    }
    if (m_pageCode != QuPageList) {
        LayoutSyncFlag->show();
        LayoutSyncFlag->raise();
    }
    AnimateSync(true);
    m_syncing = true;
    m_syncRunning = true;
    QuSyncOptions options = m_syncOptions;
    options.cancel = m_syncCancel;
    StartSyncTask(*m_tasks, *this, &m_data, QuSync::kFullSync, options);
}

void TMainForm::CheckServerChanges()
{
    const QuDbConfig* config = m_data.GetConfig();
    if (config->synced == 0 || config->token.isEmpty() || config->server.isEmpty() || m_endingJobs)
        return;
    QuSyncOptions options = m_syncOptions;
    options.cancel = m_syncCancel;
    StartSyncTask(*m_tasks, *this, &m_data, QuSync::kCheck, options);
}

void TMainForm::HandleSyncResult(const QuSync& session)
{
    const bool fullSync = session.Kind() != QuSync::kCheck;
    // A full session is over whatever it found: the window may act again.
    if (fullSync) {
        m_syncing = false;
        m_syncRunning = false;
        AnimateSync(false);
    }
    if (!m_data.IsOpen() || m_data.OpenPath() != session.NotebookPath()) {
        DebugLog(QStringLiteral("A sync result of kind %1 for a notebook that is no longer open was dropped")
                     .arg(session.Kind()));
        return;
    }
    // The window's copy of the config follows a committed full sync: changes
    // that are still waiting keep the notebook marked.
    const auto keepCommit = [this, &session] {
        m_data.SetSyncedAt(static_cast<int32_t>(session.SyncedAt()));
        m_data.GetConfig()->synced = session.PendingChanges() ? 0 : 1;
        if (session.PendingChanges())
            m_data.MarkUnsynced();
        UpdateSyncDot();
    };
    if (m_endingJobs) {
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
        if (m_syncing || StoreJobRunning() || m_data.IsConnectionBusy()) {
            // A full sync runs and holds the store: it fetches these changes
            // itself, and this thread must not wait for its connection.
            RoundRectSyncFlag->show();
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
        ShowToast(QStringLiteral("account-unlogined"));
        break;
    case 1016:
        if (m_renewedInChain) {
            // Renewed once already and still refused: no loop of renewals.
            m_renewedInChain = false;
            ShowErrorToast(status);
        } else {
            m_renewedInChain = true;
            RenewNotebook(*m_tasks, *this, m_data.GetConfig()->token, QString());
        }
        break;
    case QuSync::kSuccess: {
        keepCommit();
        if (session.MoreToSend() && !m_quitting) {
            // The changes did not fit in one upload: the next round sends on.
            StartSync();
            return;
        }
        ListCurrentView();
        ShowPage(QuPageList);
        ShowSyncOutcome();
        break;
    }
    default:
        ShowErrorToast(status);
        break;
    }
    // After the commit's bookkeeping, which a save of its own would undo.
    SaveDeferredNote();
    m_syncNotStored = 0;
    m_syncTooLarge.clear();
}

void TMainForm::ShowSyncOutcome()
{
    QStringList lines;
    QString key = QStringLiteral("msgSyncSuccess");
    if (m_syncNotStored > 0) {
        key = QStringLiteral("SyncNotStored");
        lines << Tr(key).arg(m_syncNotStored);
    }
    for (const QString& title : m_syncTooLarge) {
        key = QStringLiteral("SyncTooLarge");
        lines << Tr(key).arg(title, QString::number(QuSync::kMaxSendFrame / (1024 * 1024)));
    }
    if (lines.isEmpty())
        ShowErrorToast(QuSync::kSuccess);
    else
        ShowToastText(key, lines.join(QLatin1Char('\n')));
}

// ----------------------------------------------------------- the sync page

void TMainForm::ShowLoginLayout(bool wechat)
{
    LayoutWechat->setVisible(wechat);
    LayoutAccountLogin->setVisible(!wechat);
}

void TMainForm::BtnSyncClick()
{
    const QString account = EditSyncAccount->text();
    const QString password = EditSyncPassword->text();
    if (account.isEmpty() || account.size() > kMaxAccountLength) {
        ShowToast(QStringLiteral("account-unavailable"));
        return;
    }
    if (password.isEmpty()) {
        ShowToast(QStringLiteral("msgPasswordEmpty"));
        return;
    }
    if (password.size() > kMaxPasswordLength) {
        ShowToast(QStringLiteral("msgPasswordLong"));
        return;
    }
    if (m_signingIn)
        return;
    LoginWithAccount(*m_tasks, *this, account, password);
    // One sign-in at a time: the button stays off until its answer.
    m_signingIn = true;
    BtnSync->setEnabled(false);
}

void TMainForm::ButtonRegisterClick()
{
    OpenUrl(Tr(QStringLiteral("UrlRegister")));
}

void TMainForm::ButtonForgetClick()
{
    OpenUrl(Tr(QStringLiteral("UrlForget")));
}

void TMainForm::OpenUrl(const QString& address)
{
    // A desktop without a browser or handler for the address says so here
    // (or, through the launcher's Failed, once xdg-open has found none).
    if (!quillo::OpenUrl(address))
        ShowToast(QStringLiteral("msgCannotOpenUrl"));
}

void TMainForm::ButtonWechatLoginClick()
{
    ShowLoginLayout(true);
    // The page asks for a code when it shows; switching to the layout on
    // the page asks too, or no code would ever show.
    if (m_pageCode == QuPageSync)
        RequestQrLogin();
}

void TMainForm::ButtonAccountLoginClick()
{
    ShowLoginLayout(false);
    TimerQrcode->stop();
}

void TMainForm::RequestQrLogin()
{
    ImageQrcode->clear();
    RequestWechatQrLogin(*m_tasks, *this);
}

void TMainForm::TimerQrcodeTimer()
{
    TimerQrcode->stop();
    PollWechatQrLogin(*m_tasks, *this);
}

void TMainForm::ShowQrImage(const QImage& image, const QString& error)
{
    if (image.isNull()) {
        DebugLog(QStringLiteral("The QR code picture could not be fetched: ") + error);
        return;
    }
    ImageQrcode->setPixmap(QPixmap::fromImage(image));
    // The user may have left the page or the layout while it came.
    if (m_pageCode != QuPageSync || LayoutWechat->isHidden())
        return;
    PollWechatQrLogin(*m_tasks, *this);
    TimerQrcode->start();
}

// ---------------------------------------------------------- notebooks

void TMainForm::RequestNotebooks()
{
    listNotebooksSel->clear();
    ListNotebooks(*m_tasks, *this, m_data.GetConfig()->token);
}

namespace {

QListWidgetItem* MakeNotebookItem(const rapidjson::Value* notebook)
{
    // On the selection's accent the picture takes the selected text's white.
    auto* item = new QListWidgetItem(MakeIcon(QuIcon::Notebook, QColor(0x2e, 0x8b, 0x57), Qt::white),
                                     GetJsonString(notebook, "title"));
    item->setData(kRoleDetail, GetJsonString(notebook, "description"));
    item->setData(kRoleNotebookUuid, GetJsonString(notebook, "uuid"));
    item->setSizeHint(QSize(0, 56));
    return item;
}

} // namespace

void TMainForm::FillNotebooks(const QString& answer)
{
    rapidjson::Document document;
    if (!ParseObject(answer, document))
        return;
    const rapidjson::Value* notebooks = GetJsonArray(&document, "notebooks");
    if (!notebooks)
        return;
    if (notebooks->Empty()) {
        listNotebooksSel->hide();
        return;
    }
    listNotebooksSel->show();
    for (const rapidjson::Value& notebook : notebooks->GetArray())
        listNotebooksSel->addItem(MakeNotebookItem(&notebook));
}

void TMainForm::listNotebooksSelItemClick(QListWidgetItem* item)
{
    if (IsSyncing() || !item)
        return;
    const QString uuid = item->data(kRoleNotebookUuid).toString().left(kUuidLength);
    const QuDbConfig* config = m_data.GetConfig();
    if (!config->notebook_uuid.isEmpty() && uuid != config->notebook_uuid) {
        // A notebook file syncs with one server notebook only.
        m_prompts->Message(this,
                           QStringLiteral("%1 %2 !").arg(Tr(QStringLiteral("DifferentNotebook")), config->notebook_title),
                           Caption(QStringLiteral("Ok")));
        return;
    }
    m_syncing = true;
    m_notebookUuid = uuid;
    m_password->SetLabel(item->text());
    SetDefaultNotebook(*m_tasks, *this, config->token, uuid, QString());
}

void TMainForm::toolNotebookClick()
{
    QString title;
    if (!m_prompts->InputText(this, Tr(QStringLiteral("createNotebook")), Tr(QStringLiteral("InputTitle")),
                              Caption(QStringLiteral("Ok")), Tr(QStringLiteral("Cancel")), title))
        return;
    if (title.isEmpty()) {
        ShowToast(QStringLiteral("msgInputEmpty"));
        return;
    }
    if (title.size() > kMaxNotebookTitleLength) {
        ShowToast(QStringLiteral("msgInputTooLong"));
        return;
    }
    CreateNotebook(*m_tasks, *this, m_data.GetConfig()->token, title, QString());
}

void TMainForm::ShowRemotePassword(bool choose)
{
    const int32_t page = choose ? 5 : 6;
    if (m_pageCode == page) {
        m_password->ClearInput();
        ShowToast(QStringLiteral("password-needed"));
        return;
    }
    const QString title = m_data.GetConfig()->notebook_title;
    if (!title.isEmpty())
        m_password->SetLabel(title);
    ShowPage(page);
}

void TMainForm::ChooseNotebookWithPassword(const QString& notebookUuid, const QString& password)
{
    // A notebook-choice request: the store's connection belongs to its
    // chain until the answer has been handled.
    m_syncing = true;
    SetDefaultNotebook(*m_tasks, *this, m_data.GetConfig()->token, notebookUuid, password);
}

void TMainForm::RenewNotebookWithPassword(const QString& password)
{
    RenewNotebook(*m_tasks, *this, m_data.GetConfig()->token, password);
}

void TMainForm::ButtonSignOutClick()
{
    if (IsSyncing())
        return;
    m_data.SignOut();
    ShowDatabaseHeader(GetFileName(m_uiState.Path));
}

// ------------------------------------------------------ account answers

bool TMainForm::AnswerMayAct(int32_t type)
{
    if (m_endingJobs) {
        DebugLog(QStringLiteral("An account answer of type %1 came while the program ends; it was set aside")
                     .arg(type));
        return false;
    }
    const QString busy = BusyMessage(type == kLoginSetNotebook ? m_syncRunning : m_syncing);
    if (!busy.isEmpty()) {
        DebugLog(QStringLiteral("An account answer of type %1 came while the notebook is busy; it was set aside")
                     .arg(type));
        ShowToast(busy);
    }
    return busy.isEmpty();
}

void TMainForm::HandleLoginResult(const LOGIN_RESULT& result)
{
    if (result.type == kLoginAccount && m_signingIn) {
        m_signingIn = false;
        BtnSync->setEnabled(true);
    }
    if (result.type == kLoginRenewNotebook) {
        HandleRemotePasswordResult(result.code, result.body, result.token);
        return;
    }
    if (result.type == kLoginSetNotebook && m_syncRunning) {
        // The choice that raised the guard went on to the sync that runs:
        // this answer is a late one, and the guard is the sync's.
        DebugLog(StatusLine("Notebook-choice answer set aside during a sync", result));
        return;
    }
    // A notebook choice raised the guard: its answer, whatever it is, ends
    // the choice here unless it went on to a sync, whose end lowers it. A
    // choice's answer during a sync is a late one and leaves the guard to
    // that sync; no other answer touches the guard.
    struct ChoiceEnd {
        TMainForm& form;
        bool choice;
        ~ChoiceEnd()
        {
            if (choice && !form.m_syncRunning)
                form.m_syncing = false;
        }
    } choiceEnd{*this, result.type == kLoginSetNotebook};
    // The failure toast: the service's key, else one of ours.
    auto failure = [this, &result] {
        if (!result.body.isEmpty()) {
            // A body that names no message of ours (an error page, a
            // transport error) must not show an empty box.
            ShowToast(Tr(result.body).isEmpty() ? QStringLiteral("unknown-error") : result.body);
        } else if (result.code == 400) {
            ShowToast(QStringLiteral("input-invalid"));
        } else if (result.type > 0) {
            ShowToast(QStringLiteral("unknown-error"));
        }
    };
    switch (result.code) {
    case 200:
        if (result.type == kLoginWechatQr) {
            FetchQrImage(*m_tasks, result.body.trimmed(), CurrentQrImageLimits(),
                         [this](const QImage& image, const QString& error) {
                             Guarded("ShowQrImage", [&] { ShowQrImage(image, error); });
                         });
        } else if (result.type == kLoginListNotebooks) {
            FillNotebooks(result.body);
            ShowPage(QuPageNotebooks);
        } else if (result.type == kLoginCreateNotebook) {
            rapidjson::Document document;
            if (!ParseObject(result.body, document))
                return;
            listNotebooksSel->insertItem(0, MakeNotebookItem(&document));
            // The first notebook of an account that had none.
            listNotebooksSel->show();
            ShowToast(QStringLiteral("msgSuccess"));
        } else {
            DebugLog(StatusLine("Login answer ignored", result));
        }
        break;
    case 202:
        if (result.type == kLoginWechatPoll || result.type == kLoginAccount) {
            TimerQrcode->stop();
            if (!AnswerMayAct(result.type) || !m_data.SaveLoginToken(result.body, result.token))
                break;
            ShowDatabaseHeader(GetFileName(m_uiState.Path));
            const QString bound = m_data.GetConfig()->notebook_uuid;
            if (bound.size() == kUuidLength) {
                // Bind again to the notebook this file already syncs with.
                m_syncing = true;
                m_notebookUuid = bound;
                SetDefaultNotebook(*m_tasks, *this, result.token, bound, QString());
            } else {
                RequestNotebooks();
            }
        } else if (result.type == kLoginSetNotebook) {
            if (AnswerMayAct(result.type) && m_data.BindNotebook(result.body, result.token)) {
                ShowDatabaseHeader(GetFileName(m_uiState.Path));
                StartSync();
            }
        } else {
            DebugLog(StatusLine("Login answer ignored", result));
        }
        break;
    case 204:
        if (result.type == kLoginWechatPoll) {
            if (m_pageCode == QuPageSync && !LayoutWechat->isHidden())
                TimerQrcode->start();
        } else if (!m_data.GetConfig()->token.isEmpty() && !m_data.GetConfig()->server.isEmpty()
                   && !m_data.GetConfig()->notebook_uuid.isEmpty()) {
            if (AnswerMayAct(result.type))
                StartSync();
        } else {
            // Without a token and a bound notebook a sync would go to the
            // default host with nothing to say.
            DebugLog(StatusLine("Login answer 204 without a bound notebook", result));
        }
        break;
    case 401:
        // The choice that raised the guard ends before the sign-out, which
        // the guard would refuse.
        if (result.type == kLoginSetNotebook && !m_syncRunning)
            m_syncing = false;
        ButtonSignOutClick();
        failure();
        break;
    case 403:
        if (result.type == kLoginSetNotebook)
            ShowRemotePassword(true);
        break;
    default:
        failure();
        break;
    }
}

void TMainForm::HandleRemotePasswordResult(int32_t status, const QString& body, const QString& token)
{
    switch (status) {
    case 202:
        // A renewal raises no guard: one that answers while another request
        // chain holds the notebook is set aside.
        if (!AnswerMayAct(kLoginRenewNotebook))
            break;
        m_data.SetToken(token);
        ShowDatabaseHeader(GetFileName(m_uiState.Path));
        StartSync();
        break;
    case 401:
        ButtonSignOutClick();
        ShowToast(QStringLiteral("account-unlogined"));
        break;
    case 402:
        ShowToast(QStringLiteral("msgPermissionDenied"));
        break;
    case 403:
        // The renewal asks for the password again on its own page, whose
        // confirm renews; a second wrong password stays there.
        ShowRemotePassword(false);
        break;
    case 410:
        ShowToast(QStringLiteral("msgNoNotebooks"));
        break;
    default:
        if (!body.isEmpty())
            ShowToast(Tr(body).isEmpty() ? QStringLiteral("unknown-error") : body);
        else if (status == 400)
            ShowToast(QStringLiteral("input-invalid"));
        else
            ShowToast(QStringLiteral("unknown-error"));
        break;
    }
}

} // namespace quillo
