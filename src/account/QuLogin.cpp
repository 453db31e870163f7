/*
 * Carries out one account-service request per QuLogin. BuildRequest picks the path and writes the
 * JSON body from param.type. Execute sends the request to the account host under the current
 * settings, adds the token header for the notebook operations, and copies the status, the body
 * and, for a 202, the returned token into result. The QR-code login and its poll share
 * g_qrLoginId, so a poll sends the id of the latest QR request of this run, or 0 when none was
 * made. The starter functions fill a LOGIN_PARAM and call StartLoginTask, which delivers result to
 * the sink through ctx.Synchronize.
 */
#include "QuLogin.h"

#include "LoginSettings.h"
#include "platform/core/DebugLog.h"
#include "platform/core/Task.h"
#include "platform/https/HttpsClient.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <atomic>
#include <ctime>
#include <exception>

namespace quillo {

namespace {

// The id of the last QR-code login request of this run; the poll sends it.
std::atomic<uint32_t> g_qrLoginId{0};

using JsonWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

// Writes the UTF-8 bytes with an explicit length, so a value holding a NUL is written whole
// instead of being cut at it.
void WriteString(JsonWriter& w, const char* key, const QString& value)
{
    w.Key(key);
    const QByteArray utf8 = value.toUtf8();
    w.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
}

// A CR, LF or NUL would end or split an HTTP header line, so a token holding one is neither sent
// nor accepted.
bool HoldsLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) ||
           text.contains(QChar(0));
}

} // namespace

// result.type repeats the request type so the sink can tell which operation answered.
QuLogin::QuLogin(const LOGIN_PARAM& request) : param(request)
{
    result.type = request.type;
}

QString GetAccountType(const QString& account)
{
    // For example, "a@b" gives "email" and "12345" gives "phone"; any other text without "@" also
    // counts as phone.
    return account.contains(QLatin1Char('@')) ? QStringLiteral("email") : QStringLiteral("phone");
}

bool QuLogin::BuildRequest(QByteArray& body, QString& path)
{
    try {
        rapidjson::StringBuffer buffer;
        JsonWriter w(buffer);
        w.SetIndent(' ', 2);
        w.StartObject();
        switch (param.type) {
        case kLoginWechatQr: {
            // The current Unix time in seconds serves as the id, so two QR requests made within
            // the same second share one id.
            const uint32_t id = static_cast<uint32_t>(std::time(nullptr));
            // Stored before sending, so a poll started afterwards sends this id even if this
            // request fails.
            g_qrLoginId = id;
            w.Key("id");
            w.Uint(id);
            path = QStringLiteral("wechat/qrcode/login");
            break;
        }
        case kLoginWechatPoll:
            w.Key("id");
            // Read when the body is built, so a QR request started after this poll does not change
            // what the poll sends.
            w.Uint(g_qrLoginId.load());
            w.Key("from");
            w.Int(10);
            path = QStringLiteral("wechat/login/subscribe");
            break;
        case kLoginAccount:
            WriteString(w, "account", param.subject);
            WriteString(w, "password", param.detail);
            WriteString(w, "type", GetAccountType(param.subject));
            w.Key("from");
            w.Int(10);
            path = QStringLiteral("auth/login");
            break;
        case kLoginListNotebooks:
            // No members, so the body is "{}"; Execute sends no body for this GET anyway.
            path = QStringLiteral("notebooks");
            break;
        case kLoginSetNotebook:
            WriteString(w, "uuid", param.subject);
            WriteString(w, "password", param.detail);
            path = QStringLiteral("notebooks/default");
            break;
        case kLoginRenewNotebook:
            WriteString(w, "password", param.detail);
            path = QStringLiteral("notebooks/renew");
            break;
        case kLoginCreateNotebook:
            WriteString(w, "title", param.subject);
            WriteString(w, "description", param.detail);
            path = QStringLiteral("notebooks");
            break;
        default:
            // An unknown type gives no body and no path, and Execute then keeps code 400.
            DebugLog(QStringLiteral("Login request of unknown type %1").arg(param.type));
            return false;
        }
        w.EndObject();
        body = QByteArray(buffer.GetString(), static_cast<int>(buffer.GetSize()));
        return true;
    } catch (const std::exception& e) {
        DebugLog(QStringLiteral("Cannot build the login request: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        DebugLog(QStringLiteral("Cannot build the login request"));
    }
    return false;
}

void QuLogin::Execute(const std::function<bool()>& cancelled)
{
    // 400 means that no request was made, and every early return below keeps it.
    result.code = 400;
    try {
        QByteArray body;
        QString path;
        if (!BuildRequest(body, path))
            return;

        const ACCOUNT_SETTINGS settings = GetAccountSettings();
        HttpsRequest request;
        request.method = param.type == kLoginListNotebooks ? "GET" : "POST";
        request.url = ("https://" + settings.accountHost + "/api/a/" + path).toStdString();
        request.headerLines.push_back("Content-Type: application/json");
        // Operations 3 to 6 carry the token; this test relies on those codes being the highest in
        // the enum.
        if (param.type >= kLoginListNotebooks) {
            // A token that would end the line cannot be sent: no request.
            if (HoldsLineBreak(param.token))
                return;
            // No space follows the colon, and the token is sent exactly as stored.
            request.headerLines.push_back("Authorization:" + param.token.toStdString());
        }
        // Only a POST carries the body, so the GET for the notebook list goes without one.
        if (request.method == "POST")
            request.body.assign(body.constData(), static_cast<std::size_t>(body.size()));

        const HttpsAnswer answer =
            HttpsSend(request, AccountRequestOptions(settings, settings.accountReadTimeoutMs, cancelled));
        // BadRequest keeps code 400, the same as a request that was never made.
        if (answer.error == HttpsError::BadRequest)
            return; // refused before anything was sent
        if (!answer.Completed()) {
            // No complete answer: nothing of a partial one is handed on.
            result.code = -1;
            result.body.clear();
            return;
        }
        result.code = answer.status;
        result.body = QString::fromUtf8(answer.body.data(), static_cast<int>(answer.body.size()));
        // Only a 202 answer has its token taken from the authorization header.
        if (answer.status == 202) {
            const QString token = QString::fromStdString(answer.Header("authorization"));
            if (HoldsLineBreak(token))
                DebugLog(QStringLiteral("Refused an account token holding a line break"));
            else
                result.token = token;
        }
    } catch (const std::exception& e) {
        DebugLog(QStringLiteral("Login request failed: ") + QString::fromUtf8(e.what()));
        // Any exception clears what was already filled, so the sink never sees a partial body or
        // token beside code -1.
        result.code = -1;
        result.body.clear();
        result.token.clear();
    } catch (...) {
        result.code = -1;
        result.body.clear();
        result.token.clear();
    }
}

void StartLoginTask(TaskHost& host, QuLoginSink& sink, const LOGIN_PARAM& request)
{
    QuLoginSink* target = &sink;
    // request is captured by value, so the worker keeps its own copy after the caller's
    // LOGIN_PARAM is gone; the sink is captured by address.
    host.Start([request, target](TaskContext& ctx) {
        QuLogin login(request);
        login.Execute([&ctx] { return ctx.StopRequested(); });
        ctx.Synchronize([&] { target->HandleLoginResult(login.result); });
    });
}

namespace {
// The defaults give an empty token, subject and detail to operations that take none.
void Start(TaskHost& host, QuLoginSink& sink, int32_t type, const QString& token = QString(),
           const QString& subject = QString(), const QString& detail = QString())
{
    LOGIN_PARAM p;
    p.type = type;
    p.token = token;
    p.subject = subject;
    p.detail = detail;
    StartLoginTask(host, sink, p);
}
} // namespace

void RequestWechatQrLogin(TaskHost& host, QuLoginSink& sink)
{
    // Each new QR request replaces g_qrLoginId when its body is built on the worker.
    Start(host, sink, kLoginWechatQr);
}

void PollWechatQrLogin(TaskHost& host, QuLoginSink& sink)
{
    Start(host, sink, kLoginWechatPoll);
}

void LoginWithAccount(TaskHost& host, QuLoginSink& sink, const QString& account, const QString& password)
{
    Start(host, sink, kLoginAccount, QString(), account, password);
}

void ListNotebooks(TaskHost& host, QuLoginSink& sink, const QString& token)
{
    Start(host, sink, kLoginListNotebooks, token);
}

void SetDefaultNotebook(TaskHost& host, QuLoginSink& sink, const QString& token, const QString& notebookUuid,
                        const QString& password)
{
    Start(host, sink, kLoginSetNotebook, token, notebookUuid, password);
}

void RenewNotebook(TaskHost& host, QuLoginSink& sink, const QString& token, const QString& password)
{
    Start(host, sink, kLoginRenewNotebook, token, QString(), password);
}

void CreateNotebook(TaskHost& host, QuLoginSink& sink, const QString& token, const QString& title,
                    const QString& description)
{
    Start(host, sink, kLoginCreateNotebook, token, title, description);
}

} // namespace quillo
