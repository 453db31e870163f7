/*
 * Tests the login operations. Each is started by a free function onto a TaskHost and hands one
 * LOGIN_RESULT back to a QuLoginSink. Run drives a starter to its end, then checks that exactly
 * one result came back and that it arrived on the test's own thread. The cases check the exact
 * request each operation sends, how status, body and token are read from answers, the -1 and 400
 * codes, and that destroying a host ends pending requests without handing anything back.
 */
#include "AccountTestSupport.h"
#include "account/QuLogin.h"
#include "platform/core/Task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <ctime>
#include <functional>
#include <thread>
#include <vector>

using namespace quillo;
using quillo::test::LoopbackService;

namespace {

// Records each result together with the id of the thread that delivered it, so Run can check the
// thread of delivery.
class RecordingSink : public QuLoginSink {
public:
    void HandleLoginResult(const LOGIN_RESULT& result) override
    {
        results.push_back(result);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<LOGIN_RESULT> results;
    std::vector<std::thread::id> threads;
};

class QuLoginTest : public quillo::test::AccountTest {
protected:
    // Runs one starter to its hand-back and gives the result.
    LOGIN_RESULT Run(const std::function<void(TaskHost&, QuLoginSink&)>& starter)
    {
        TaskHost host;
        RecordingSink sink;
        starter(host, sink);
        host.WaitIdle();
        EXPECT_EQ(sink.results.size(), 1u);
        EXPECT_EQ(sink.threads.size(), 1u);
        if (!sink.threads.empty()) {
            // The sink must be called on the thread that waits on the host, not on one the task
            // ran on.
            EXPECT_EQ(sink.threads[0], std::this_thread::get_id());
        }
        // If the result is missing, the expectation above fails and a default result keeps the
        // caller's checks running.
        return sink.results.empty() ? LOGIN_RESULT{} : sink.results[0];
    }
};

// Finds the raw Authorization header line whatever the case of its name and gives it as sent, so a
// test can check the exact spacing. An empty string means there is no such line.
QString AuthorizationLine(const quillo::test::RecordedRequest& r)
{
    const QStringList lines = r.headerLines.filter(QRegularExpression("^authorization:", QRegularExpression::CaseInsensitiveOption));
    return lines.isEmpty() ? QString() : lines.first();
}

// Declared first so that no QR request of this process precedes it.
TEST_F(QuLoginTest, QrPollSendsTheIdOfTheLastQrRequest)
{
    service.SetRoutes({LoopbackService::Route("POST", "/api/a/wechat/login/subscribe", 204),
                       LoopbackService::Route("POST", "/api/a/wechat/qrcode/login", 200, "https://img.example/qr.png")});
    Run([](TaskHost& h, QuLoginSink& s) { PollWechatQrLogin(h, s); });
    // The QR request's id must fall between these two clock readings, taken as unsigned 32-bit
    // seconds.
    const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
    const LOGIN_RESULT qr = Run([](TaskHost& h, QuLoginSink& s) { RequestWechatQrLogin(h, s); });
    const uint32_t after = static_cast<uint32_t>(std::time(nullptr));
    const LOGIN_RESULT poll = Run([](TaskHost& h, QuLoginSink& s) { PollWechatQrLogin(h, s); });

    EXPECT_EQ(qr.type, 0);
    EXPECT_EQ(qr.code, 200);
    EXPECT_EQ(qr.body, "https://img.example/qr.png");
    EXPECT_EQ(poll.type, 1);
    EXPECT_EQ(poll.code, 204);

    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].body, QByteArray("{\n  \"id\": 0,\n  \"from\": 10\n}"));
    const QByteArray qrBody = requests[1].body;
    ASSERT_TRUE(qrBody.startsWith("{\n  \"id\": ")) << qrBody.toStdString();
    // The id is the text between the 10-character prefix and the 2-character closing; for example,
    // a 22-byte body leaves 22 - 12 = 10 digits.
    const uint32_t id = qrBody.mid(10, qrBody.size() - 12).toUInt();
    EXPECT_GE(id, before);
    EXPECT_LE(id, after);
    // Comparing the whole body again rules out leading zeros or extra text that toUInt would have
    // hidden.
    EXPECT_EQ(qrBody, QByteArray("{\n  \"id\": ") + QByteArray::number(id) + "\n}");
    // The poll now carries the QR request's id instead of 0, still followed by from 10.
    EXPECT_EQ(requests[2].body, QByteArray("{\n  \"id\": ") + QByteArray::number(id) + ",\n  \"from\": 10\n}");
}

// Each operation sends one request with the expected method, path and JSON body, and a JSON
// content type even when there is no body. The notebook operations carry the token in an
// Authorization line with no space after the colon; the logins send no such line.
TEST_F(QuLoginTest, EachOperationSendsItsRequestExactly)
{
    struct Case {
        const char* what;
        std::function<void(TaskHost&, QuLoginSink&)> start;
        int type;
        const char* method;
        const char* path;
        QByteArray body; // empty: none sent
        const char* authorization; // nullptr: no such line
    };
    const Case cases[] = {
        {"e-mail login", [](TaskHost& h, QuLoginSink& s) { LoginWithAccount(h, s, "me@example.com", "p\"w \xC3\xA9\\"); },
         2, "POST", "/api/a/auth/login",
         "{\n  \"account\": \"me@example.com\",\n  \"password\": \"p\\\"w \xC3\xA9\\\\\",\n  \"type\": \"email\",\n  \"from\": 10\n}",
         nullptr},
        {"phone login", [](TaskHost& h, QuLoginSink& s) { LoginWithAccount(h, s, "13800000000", "x"); },
         2, "POST", "/api/a/auth/login",
         "{\n  \"account\": \"13800000000\",\n  \"password\": \"x\",\n  \"type\": \"phone\",\n  \"from\": 10\n}", nullptr},
        {"empty account", [](TaskHost& h, QuLoginSink& s) { LoginWithAccount(h, s, "", ""); },
         2, "POST", "/api/a/auth/login",
         "{\n  \"account\": \"\",\n  \"password\": \"\",\n  \"type\": \"phone\",\n  \"from\": 10\n}", nullptr},
        {"notebook list", [](TaskHost& h, QuLoginSink& s) { ListNotebooks(h, s, "tok-3"); },
         3, "GET", "/api/a/notebooks", QByteArray(), "Authorization:tok-3"},
        {"notebook choice", [](TaskHost& h, QuLoginSink& s) { SetDefaultNotebook(h, s, "tok-4", "AAAAAAAAAAAAAAAAAAAAAA", "nb pw"); },
         4, "POST", "/api/a/notebooks/default",
         "{\n  \"uuid\": \"AAAAAAAAAAAAAAAAAAAAAA\",\n  \"password\": \"nb pw\"\n}", "Authorization:tok-4"},
        {"renewal", [](TaskHost& h, QuLoginSink& s) { RenewNotebook(h, s, "tok-5", "renew pw"); },
         5, "POST", "/api/a/notebooks/renew", "{\n  \"password\": \"renew pw\"\n}", "Authorization:tok-5"},
        {"creation", [](TaskHost& h, QuLoginSink& s) { CreateNotebook(h, s, "tok-6", "Title \xE4\xB8\xAD", ""); },
         6, "POST", "/api/a/notebooks",
         "{\n  \"title\": \"Title \xE4\xB8\xAD\",\n  \"description\": \"\"\n}", "Authorization:tok-6"},
    };
    // Every route answers 200 with body ok, so the type and code checks are the same for all
    // cases.
    service.SetRoutes({LoopbackService::Route("POST", "/api/a/auth/login", 200, "ok"),
                       LoopbackService::Route("GET", "/api/a/notebooks", 200, "ok"),
                       LoopbackService::Route("POST", "/api/a/notebooks/default", 200, "ok"),
                       LoopbackService::Route("POST", "/api/a/notebooks/renew", 200, "ok"),
                       LoopbackService::Route("POST", "/api/a/notebooks", 200, "ok")});
    for (const Case& c : cases) {
        // Cleared per case so that exactly one recorded request belongs to this run.
        service.ClearRequests();
        const LOGIN_RESULT result = Run(c.start);
        EXPECT_EQ(result.type, c.type) << c.what;
        EXPECT_EQ(result.code, 200) << c.what;
        const auto requests = service.Requests();
        ASSERT_EQ(requests.size(), 1) << c.what;
        const auto& r = requests[0];
        EXPECT_EQ(r.method, c.method) << c.what;
        EXPECT_EQ(r.path, c.path) << c.what;
        EXPECT_EQ(r.body, c.body) << c.what;
        EXPECT_EQ(r.Header("Content-Type"), "application/json") << c.what;
        if (c.authorization) {
            EXPECT_EQ(AuthorizationLine(r), c.authorization) << c.what;
        } else {
            EXPECT_TRUE(AuthorizationLine(r).isEmpty()) << c.what;
        }
    }
}

// Status and body are handed back as received. A token is taken from the Authorization header,
// whatever the case of its name and without the space after the colon, only with status 202. A
// value that holds a line break gives no token.
TEST_F(QuLoginTest, AnswersGiveTheirStatusBodyAndToken)
{
    struct Case {
        const char* what;
        std::function<void(TaskHost&, QuLoginSink&)> start;
        const char* method;
        const char* path;
        int status;
        QStringList headers;
        QString body;
        QString token;
    };
    // The 403 case carries an Authorization header, yet its token stays empty because the status
    // is not 202.
    const Case cases[] = {
        {"poll not confirmed", [](TaskHost& h, QuLoginSink& s) { PollWechatQrLogin(h, s); },
         "POST", "/api/a/wechat/login/subscribe", 204, {}, "", ""},
        {"poll signed in", [](TaskHost& h, QuLoginSink& s) { PollWechatQrLogin(h, s); },
         "POST", "/api/a/wechat/login/subscribe", 202, {"Authorization: tok-qr"}, "{\"nickname\":\"n\"}", "tok-qr"},
        {"login signed in", [](TaskHost& h, QuLoginSink& s) { LoginWithAccount(h, s, "a@b", "p"); },
         "POST", "/api/a/auth/login", 202, {"authorization: tok-new"}, "{\"nickname\":\"n\"}", "tok-new"},
        {"200 never gives a token", [](TaskHost& h, QuLoginSink& s) { LoginWithAccount(h, s, "a@b", "p"); },
         "POST", "/api/a/auth/login", 200, {"authorization: tok-no"}, "x", ""},
        {"202 without the header", [](TaskHost& h, QuLoginSink& s) { RenewNotebook(h, s, "t", "p"); },
         "POST", "/api/a/notebooks/renew", 202, {}, "", ""},
        {"token with a line break refused", [](TaskHost& h, QuLoginSink& s) { LoginWithAccount(h, s, "a@b", "p"); },
         "POST", "/api/a/auth/login", 202, {"authorization: tok\rX-Injected: 1"}, "{}", ""},
        {"notebook password needed", [](TaskHost& h, QuLoginSink& s) { SetDefaultNotebook(h, s, "t", "u", ""); },
         "POST", "/api/a/notebooks/default", 403, {"authorization: tok-403"}, "password-needed", ""},
        {"token no longer valid", [](TaskHost& h, QuLoginSink& s) { ListNotebooks(h, s, "old"); },
         "GET", "/api/a/notebooks", 401, {}, "", ""},
        {"other failure", [](TaskHost& h, QuLoginSink& s) { CreateNotebook(h, s, "t", "x", ""); },
         "POST", "/api/a/notebooks", 500, {}, "server-busy", ""},
    };
    for (const Case& c : cases) {
        // Each case installs only its own route, replacing the previous one.
        service.SetRoutes({LoopbackService::Route(c.method, c.path, c.status, c.body, c.headers)});
        const LOGIN_RESULT result = Run(c.start);
        EXPECT_EQ(result.code, c.status) << c.what;
        EXPECT_EQ(result.body, c.body) << c.what;
        EXPECT_EQ(result.token, c.token) << c.what;
    }
}

// A refused certificate, a closed port and an answer that stops partway all give code -1 with an
// empty body and token, though the stalled route would have answered 202 with a token.
TEST_F(QuLoginTest, FailedExchangesGiveNoAnswerAndNoToken)
{
    QJsonObject stall = LoopbackService::Route("POST", "/api/a/auth/login", 202, "{\"a\":1}", {"authorization: t"});
    // These route options make the answer stall, which is the third case's condition.
    stall.insert("stall_after", 2);
    stall.insert("stall_ms", 5000);
    service.SetRoutes({stall});

    struct Case { const char* what; QString host; };
    const Case cases[] = {
        {"untrusted certificate", service.RogueHost()},
        {"nothing listening", "127.0.0.1:1"},
        {"answer stalls", service.Host()},
    };
    for (const Case& c : cases) {
        ACCOUNT_SETTINGS s = settings;
        // Only the account host changes, so the same login goes to a different endpoint per case.
        s.accountHost = c.host;
        OverrideAccountSettingsForTest(s);
        const LOGIN_RESULT result = Run([](TaskHost& h, QuLoginSink& k) { LoginWithAccount(h, k, "a@b", "p"); });
        EXPECT_EQ(result.code, -1) << c.what;
        EXPECT_TRUE(result.body.isEmpty()) << c.what;
        EXPECT_TRUE(result.token.isEmpty()) << c.what;
    }
}

// A token holding CR LF cannot be put into a header, and an unknown operation type has no request
// at all. Both give 400 without reaching the service, and the unknown type is echoed in the
// result.
TEST_F(QuLoginTest, RequestsThatCannotBeMadeGive400)
{
    const LOGIN_RESULT injected = Run([](TaskHost& h, QuLoginSink& s) { ListNotebooks(h, s, "tok\r\nX-Injected: 1"); });
    EXPECT_EQ(injected.code, 400);
    EXPECT_TRUE(injected.body.isEmpty());

    LOGIN_PARAM unknown;
    unknown.type = 7;
    const LOGIN_RESULT result = Run([&](TaskHost& h, QuLoginSink& s) { StartLoginTask(h, s, unknown); });
    EXPECT_EQ(result.type, 7);
    EXPECT_EQ(result.code, 400);
    EXPECT_TRUE(service.Requests().isEmpty());
}

// Destroying a TaskHost while two requests still wait must end long before the minute-long
// answers. It must not call the sink, even when events are processed afterwards.
TEST_F(QuLoginTest, AHostGoingAwayEndsItsRequestsAndHandsNothingBack)
{
    QJsonObject slow = LoopbackService::Route("GET", "/api/a/notebooks", 200, "late");
    // The answers would come after a minute: a host that waited for them
    // would end long after the bound below, however slow the machine.
    slow.insert("delay_ms", 60000);
    service.SetRoutes({slow});
    RecordingSink sink;
    QElapsedTimer timer;
    {
        TaskHost host;
        ListNotebooks(host, sink, "t");
        ListNotebooks(host, sink, "t");
        // Both requests must have reached the service, so the host is destroyed with them in
        // flight rather than before they start.
        EXPECT_TRUE(quillo::test::WaitForRequests(service, 2)) << "the requests did not start";
        // The timer measures only the host's destruction at the end of this block.
        timer.start();
    }
    // Runs any queued events, so a result posted during the teardown would reach the sink before
    // the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sink.results.empty());
    EXPECT_LT(timer.elapsed(), 30000);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
