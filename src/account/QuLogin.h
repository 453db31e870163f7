#pragma once
// The account client: the seven account-service operations (WeChat QR-code
// login request and poll, account login, notebook list, choice, renewal and
// creation). Each request runs on a worker thread of the window's task host
// and hands its LOGIN_RESULT to the window's QuLoginSink on the UI thread.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace quillo {
class TaskHost;
class TaskContext;

// Operation codes of LOGIN_PARAM::type.
enum : int32_t {
    kLoginWechatQr = 0,      // RequestWechatQrLogin
    kLoginWechatPoll = 1,    // PollWechatQrLogin
    kLoginAccount = 2,       // LoginWithAccount
    kLoginListNotebooks = 3, // ListNotebooks
    kLoginSetNotebook = 4,   // SetDefaultNotebook
    kLoginRenewNotebook = 5, // RenewNotebook
    kLoginCreateNotebook = 6 // CreateNotebook
};

struct LOGIN_PARAM {
    int32_t type = 0;
    QString token;   // the account token for operations 3 to 6
    QString subject; // account name, notebook uuid or notebook title
    QString detail;  // password or notebook description
};

struct LOGIN_RESULT {
    int32_t type = 0;
    // HTTP status of the answer; 400 when no request was made; -1 when the
    // exchange failed without a complete answer (no connection, TLS
    // failure, time-out, answer too large).
    int32_t code = 400;
    QString body;  // the answer's body (UTF-8 decoded)
    QString token; // header "authorization" of a 202 answer; else empty
};

// Implemented by the main window; called on the UI thread.
class QuLoginSink {
public:
    virtual void HandleLoginResult(const LOGIN_RESULT& result) = 0;

protected:
    ~QuLoginSink() = default;
};

class QuLogin {
public:
    explicit QuLogin(const LOGIN_PARAM& request);

    // Makes the request and fills result. Never throws. cancelled, when
    // given, is polled while the request runs.
    void Execute(const std::function<bool()>& cancelled = {});
    // The JSON body (UTF-8, indented, members in the protocol's order) and
    // the path under "/api/a/" for param.type; false for an unknown type or
    // when writing the body failed.
    bool BuildRequest(QByteArray& body, QString& path);

    LOGIN_RESULT result;
    LOGIN_PARAM param;
};

// "email" when the account contains "@" anywhere, else "phone".
QString GetAccountType(const QString& account);

// Runs one request on a worker of host and hands its result to sink. The
// sink must outlive the host (the window owns both and destroys the host
// first, so a task whose window is going hands nothing back).
void StartLoginTask(TaskHost& host, QuLoginSink& sink, const LOGIN_PARAM& request);

// The seven starters (UI thread).
void RequestWechatQrLogin(TaskHost& host, QuLoginSink& sink);
void PollWechatQrLogin(TaskHost& host, QuLoginSink& sink);
void LoginWithAccount(TaskHost& host, QuLoginSink& sink, const QString& account,
                      const QString& password);
void ListNotebooks(TaskHost& host, QuLoginSink& sink, const QString& token);
void SetDefaultNotebook(TaskHost& host, QuLoginSink& sink, const QString& token,
                        const QString& notebookUuid, const QString& password);
void RenewNotebook(TaskHost& host, QuLoginSink& sink, const QString& token,
                   const QString& password);
void CreateNotebook(TaskHost& host, QuLoginSink& sink, const QString& token,
                    const QString& title, const QString& description);

} // namespace quillo
