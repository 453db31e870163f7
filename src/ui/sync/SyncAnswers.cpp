// The sync screen's account side: the remote notebooks chosen and renewed,
// the sign-out, and the answers of the account client, which move the
// screen's state along its request chain.
#include "SyncScreen.h"

#include "QrImageFetch.h"

#include "platform/core/DebugLog.h"
#include "platform/core/Task.h"
#include "store/QuData.h"

#include <QPushButton>
#include <QTimer>

namespace quillo {

namespace {

QString StatusLine(const char* what, const LOGIN_RESULT& result)
{
    return QStringLiteral("%1: type %2, status %3").arg(QLatin1String(what)).arg(result.type).arg(result.code);
}

} // namespace

// ------------------------------------------------------- the notebooks

void QuSyncScreen::RequestNotebooks()
{
    m_notebooks->Clear();
    ListNotebooks(m_tasks, *this, m_data.GetConfig()->token);
}

void QuSyncScreen::ChooseNotebook(const QString& notebookUuid, const QString& title)
{
    m_state = QuSyncState::NotebookChoice;
    m_notebookUuid = notebookUuid;
    m_host.SetPasswordTitle(title);
    SetDefaultNotebook(m_tasks, *this, m_data.GetConfig()->token, notebookUuid, QString());
}

void QuSyncScreen::ShowRemotePassword(bool choose)
{
    const int32_t page = choose ? QuPageChooseNotebook : QuPageRenewNotebook;
    if (m_frame.CurrentPageCode() == page) {
        m_host.ClearPasswordEdit();
        m_frame.ShowToast(QStringLiteral("password-needed"));
        return;
    }
    const QString title = m_data.GetConfig()->notebook_title;
    if (!title.isEmpty())
        m_host.SetPasswordTitle(title);
    m_frame.ShowPage(page);
}

void QuSyncScreen::ChooseNotebookWithPassword(const QString& notebookUuid, const QString& password)
{
    // A notebook-choice request: the store's connection belongs to its
    // chain until the answer has been handled.
    m_state = QuSyncState::NotebookChoice;
    SetDefaultNotebook(m_tasks, *this, m_data.GetConfig()->token, notebookUuid, password);
}

void QuSyncScreen::RenewNotebookWithPassword(const QString& password)
{
    RenewNotebook(m_tasks, *this, m_data.GetConfig()->token, password);
}

void QuSyncScreen::ButtonSignOutClick()
{
    if (IsSyncing())
        return;
    m_data.SignOut();
    m_host.ShowNotebookHeader();
}

// ------------------------------------------------------ account answers

bool QuSyncScreen::AnswerMayAct(int32_t type)
{
    if (m_host.EndingJobs()) {
        DebugLog(QStringLiteral("An account answer of type %1 came while the program ends; it was set aside")
                     .arg(type));
        return false;
    }
    const QString busy = BusyMessage(type == kLoginSetNotebook ? m_state == QuSyncState::FullSync : HoldsStore());
    if (!busy.isEmpty()) {
        DebugLog(QStringLiteral("An account answer of type %1 came while the notebook is busy; it was set aside")
                     .arg(type));
        m_frame.ShowToast(busy);
    }
    return busy.isEmpty();
}

void QuSyncScreen::HandleLoginResult(const LOGIN_RESULT& result)
{
    if (result.type == kLoginAccount) {
        // The sign-in has its answer: the button may send again.
        if (m_state == QuSyncState::SignIn)
            m_state = QuSyncState::Idle;
        BtnSync->setEnabled(true);
    }
    if (result.type == kLoginRenewNotebook) {
        HandleRemotePasswordResult(result.code, result.body, result.token);
        return;
    }
    if (result.type == kLoginSetNotebook && m_state == QuSyncState::FullSync) {
        // The choice that raised the guard went on to the sync that runs:
        // this answer is a late one, and the guard is the sync's.
        DebugLog(StatusLine("Notebook-choice answer set aside during a sync", result));
        return;
    }
    // A notebook choice raised the guard: its answer, whatever it is, ends
    // the choice here unless it went on to a sync, whose end lowers it. No
    // other answer touches the guard.
    struct ChoiceEnd {
        QuSyncScreen& screen;
        bool choice;
        ~ChoiceEnd()
        {
            if (choice && screen.m_state == QuSyncState::NotebookChoice)
                screen.m_state = QuSyncState::Idle;
        }
    } choiceEnd{*this, result.type == kLoginSetNotebook};
    switch (result.code) {
    case 200:
        HandleLoginSuccess(result);
        break;
    case 202:
        HandleLoginAccepted(result);
        break;
    case 204:
        HandleLoginNoContent(result);
        break;
    case 401:
        // The choice that raised the guard ends before the sign-out, which
        // the guard would refuse.
        if (result.type == kLoginSetNotebook && m_state == QuSyncState::NotebookChoice)
            m_state = QuSyncState::Idle;
        ButtonSignOutClick();
        ShowLoginFailure(result);
        break;
    case 403:
        if (result.type == kLoginSetNotebook)
            ShowRemotePassword(true);
        break;
    default:
        ShowLoginFailure(result);
        break;
    }
}

void QuSyncScreen::HandleLoginSuccess(const LOGIN_RESULT& result)
{
    if (result.type == kLoginWechatQr) {
        FetchQrImage(m_tasks, result.body.trimmed(), CurrentQrImageLimits(),
                     [this](const QImage& image, const QString& error) {
                         m_frame.Guarded("ShowQrImage", [&] { ShowQrImage(image, error); });
                     });
    } else if (result.type == kLoginListNotebooks) {
        m_notebooks->FillNotebooks(result.body);
        m_frame.ShowPage(QuPageNotebooks);
    } else if (result.type == kLoginCreateNotebook) {
        // The first notebook of an account that had none shows the list.
        if (m_notebooks->InsertNotebook(result.body))
            m_frame.ShowToast(QStringLiteral("msgSuccess"));
    } else {
        DebugLog(StatusLine("Login answer ignored", result));
    }
}

void QuSyncScreen::HandleLoginAccepted(const LOGIN_RESULT& result)
{
    if (result.type == kLoginWechatPoll || result.type == kLoginAccount) {
        TimerQrcode->stop();
        if (!AnswerMayAct(result.type) || !m_data.SaveLoginToken(result.body, result.token))
            return;
        m_host.ShowNotebookHeader();
        const QString bound = m_data.GetConfig()->notebook_uuid;
        if (bound.size() == kNotebookUuidLength) {
            // Bind again to the notebook this file already syncs with.
            m_state = QuSyncState::NotebookChoice;
            m_notebookUuid = bound;
            SetDefaultNotebook(m_tasks, *this, result.token, bound, QString());
        } else {
            RequestNotebooks();
        }
    } else if (result.type == kLoginSetNotebook) {
        if (AnswerMayAct(result.type) && m_data.BindNotebook(result.body, result.token)) {
            m_host.ShowNotebookHeader();
            StartSync();
        }
    } else {
        DebugLog(StatusLine("Login answer ignored", result));
    }
}

void QuSyncScreen::HandleLoginNoContent(const LOGIN_RESULT& result)
{
    const QuDbConfig* config = m_data.GetConfig();
    if (result.type == kLoginWechatPoll) {
        if (m_frame.CurrentPageCode() == QuPageSync && !LayoutWechat->isHidden())
            TimerQrcode->start();
    } else if (!config->token.isEmpty() && !config->server.isEmpty() && !config->notebook_uuid.isEmpty()) {
        if (AnswerMayAct(result.type))
            StartSync();
    } else {
        // Without a token and a bound notebook a sync would go to the
        // default host with nothing to say.
        DebugLog(StatusLine("Login answer 204 without a bound notebook", result));
    }
}

void QuSyncScreen::ShowLoginFailure(const LOGIN_RESULT& result)
{
    if (!result.body.isEmpty()) {
        // A body that names no message of ours (an error page, a transport
        // error) must not show an empty box.
        m_frame.ShowToast(m_frame.Tr(result.body).isEmpty() ? QStringLiteral("unknown-error") : result.body);
    } else if (result.code == 400) {
        m_frame.ShowToast(QStringLiteral("input-invalid"));
    } else if (result.type > 0) {
        m_frame.ShowToast(QStringLiteral("unknown-error"));
    }
}

void QuSyncScreen::HandleRemotePasswordResult(int32_t status, const QString& body, const QString& token)
{
    switch (status) {
    case 202:
        // A renewal raises no guard: one that answers while another request
        // chain holds the notebook is set aside.
        if (!AnswerMayAct(kLoginRenewNotebook))
            break;
        m_data.SetToken(token);
        m_host.ShowNotebookHeader();
        StartSync();
        break;
    case 401:
        ButtonSignOutClick();
        m_frame.ShowToast(QStringLiteral("account-unlogined"));
        break;
    case 402:
        m_frame.ShowToast(QStringLiteral("msgPermissionDenied"));
        break;
    case 403:
        // The renewal asks for the password again on its own page, whose
        // confirm renews; a second wrong password stays there.
        ShowRemotePassword(false);
        break;
    case 410:
        m_frame.ShowToast(QStringLiteral("msgNoNotebooks"));
        break;
    default:
        if (!body.isEmpty())
            m_frame.ShowToast(m_frame.Tr(body).isEmpty() ? QStringLiteral("unknown-error") : body);
        else if (status == 400)
            m_frame.ShowToast(QStringLiteral("input-invalid"));
        else
            m_frame.ShowToast(QStringLiteral("unknown-error"));
        break;
    }
}

} // namespace quillo
