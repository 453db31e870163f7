#include "LoopbackService.h"
#include "LoopbackSocket.h"
#include "platform/https/HttpsClient.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace quillo;
using quillo::test::LoopbackService;

namespace {

class HttpsClientTest : public ::testing::Test {
protected:
    // Runs before each test on a new fixture, so every test gets its own service process, its own
    // temporary folder and its own request log.
    void SetUp() override
    {
        quillo::test::ClearProxyEnvironment();
        // ASSERT ends the test here if the service failed to start, printing the reason Start
        // stored.
        ASSERT_TRUE(service.Start()) << service.Error().toStdString();
        // The client trusts the service's generated CA file; the untrusted-peer test relies on
        // this being the only extra trust given.
        options.caBundle = service.CaFile().toStdString();
        // The time limits keep a hung exchange from stalling the suite: 3 s to connect and 10 s
        // for the whole exchange.
        options.connectTimeoutMs = 3000;
        options.totalTimeoutMs = 10000;
    }

    std::string Url(const char* path, quint16 port = 0) const
    {
        return "https://127.0.0.1:" + std::to_string(port ? port : service.Port()) + path;
    }

    LoopbackService service;
    HttpsOptions options;
};

TEST_F(HttpsClientTest, PostSendsHeaderLinesAndBodyAsGiven)
{
    // The route answers with the padded header "Authorization:  tok-1 ". The check below expects a
    // case-insensitive, trimmed lookup to return exactly "tok-1".
    service.SetRoutes({LoopbackService::Route("POST", "/api/a/x", 202, "answer \xC3\xA9",
                                              {"Authorization:  tok-1 ", "X-Other: 1"})});
    HttpsRequest request;
    request.method = "POST";
    request.url = Url("/api/a/x");
    // "Authorization:abc" has no space after the colon. The recorded line must still match it
    // exactly, so the client has to send header lines unchanged.
    request.headerLines = {"Content-Type: application/json", "Authorization:abc"};
    // A body containing newlines and non-ASCII bytes must reach the service byte for byte, as the
    // last check of this test compares.
    request.body = "{\n  \"a\": \"\xC3\xA9\"\n}";
    const HttpsAnswer answer = HttpsSend(request, options);

    ASSERT_TRUE(answer.Completed()) << answer.errorText;
    EXPECT_EQ(answer.status, 202);
    EXPECT_EQ(answer.body, "answer \xC3\xA9");
    bool found = false;
    // Asking for the lowercase name still finds the Authorization header, and found is set to
    // true.
    EXPECT_EQ(answer.Header("authorization", &found), "tok-1");
    EXPECT_TRUE(found);
    // A header that is absent yields an empty string and sets found to false.
    EXPECT_EQ(answer.Header("x-missing", &found), "");
    EXPECT_FALSE(found);

    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/a/x");
    EXPECT_TRUE(requests[0].headerLines.contains("Authorization:abc"));
    EXPECT_TRUE(requests[0].headerLines.contains("Content-Type: application/json"));
    // No Expect header may be sent, in any letter case, so the body goes out without waiting for
    // an interim reply.
    EXPECT_FALSE(requests[0].headerLines.filter("Expect", Qt::CaseInsensitive).size());
    EXPECT_EQ(requests[0].body, QByteArray::fromStdString(request.body));
}

TEST_F(HttpsClientTest, GetSendsNoBodyAndAnEmptyHeaderStaysAHeader)
{
    // request.method is left unset here. The check below expects "GET", so GET is taken as the
    // default method.
    service.SetRoutes({LoopbackService::Route("GET", "/list", 200, "[]")});
    HttpsRequest request;
    request.url = Url("/list");
    request.headerLines = {"Authorization:"};
    const HttpsAnswer answer = HttpsSend(request, options);
    ASSERT_TRUE(answer.Completed()) << answer.errorText;
    EXPECT_EQ(answer.body, "[]");
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_TRUE(requests[0].body.isEmpty());
    // A GET without a body must not carry Content-Length. RecordedRequest::Header returns a null
    // string when the header is absent.
    EXPECT_TRUE(requests[0].Header("Content-Length").isNull());
    // A header line with an empty value is still sent as a line of its own.
    EXPECT_TRUE(requests[0].headerLines.contains("Authorization:"));
}

TEST_F(HttpsClientTest, EveryStatusIsAnAnswerWithItsBody)
{
    struct Case { int status; const char* body; };
    // The cases include 204 with an empty body and several error statuses. Each one must still
    // count as Completed, so an HTTP error status is reported as an answer, not as a transport
    // failure.
    const Case cases[] = {{200, "ok"}, {202, "signed"}, {204, ""}, {401, "gone"}, {403, "account-unavailable"}, {500, "boom"}};
    for (const Case& c : cases) {
        // Each iteration replaces the previous route, so the same path "/s" returns a different
        // status every time round.
        service.SetRoutes({LoopbackService::Route("POST", "/s", c.status, c.body)});
        HttpsRequest request;
        request.method = "POST";
        request.url = Url("/s");
        const HttpsAnswer answer = HttpsSend(request, options);
        ASSERT_TRUE(answer.Completed()) << c.status << " " << answer.errorText;
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
    }
}

TEST_F(HttpsClientTest, RedirectIsNotFollowed)
{
    // "/from" returns 302 with a Location pointing at the service's own "/to". A client that
    // followed the redirect would fetch "followed" and log two requests.
    service.SetRoutes({LoopbackService::Route("GET", "/from", 302, "", {"Location: " + QString::fromStdString(Url("/to"))}),
                       LoopbackService::Route("GET", "/to", 200, "followed")});
    HttpsRequest request;
    request.url = Url("/from");
    const HttpsAnswer answer = HttpsSend(request, options);
    // The 302 itself must come back, and only one request may have been logged.
    EXPECT_EQ(answer.status, 302);
    EXPECT_EQ(service.Requests().size(), 1);
}

TEST_F(HttpsClientTest, PeersThatFailTheChecksAreRefused)
{
    service.SetRoutes({LoopbackService::Route("GET", "/x", 200, "secret")});
    struct Case { const char* what; quint16 port; };
    // Per the case labels, one port presents a certificate from a CA the client does not trust,
    // and the other presents one for a different host name.
    const Case cases[] = {{"untrusted CA", service.RoguePort()}, {"other host name", service.MismatchPort()}};
    for (const Case& c : cases) {
        HttpsRequest request;
        request.url = Url("/x", c.port);
        const HttpsAnswer answer = HttpsSend(request, options);
        EXPECT_EQ(answer.error, HttpsError::Tls) << c.what << ": " << answer.errorText;
        // A refused peer must produce no body at all.
        EXPECT_TRUE(answer.body.empty()) << c.what;
    }
    // Neither refused connection may reach an HTTP request, so the log stays empty.
    EXPECT_TRUE(service.Requests().isEmpty());

    // Without the test CA the system's store does not trust the service either.
    HttpsOptions system = options;
    // With caBundle cleared, the client falls back to the system store, which lacks the test CA,
    // so the trusted listener is refused too.
    system.caBundle.clear();
    HttpsRequest request;
    request.url = Url("/x");
    EXPECT_EQ(HttpsSend(request, system).error, HttpsError::Tls);
}

TEST_F(HttpsClientTest, RequestsRefusedBeforeSending)
{
    struct Case { const char* what; std::string method; std::string url; std::vector<std::string> lines; };
    // Every case must be refused before any connection is made: plain http without allowHttp, a
    // non-HTTP scheme, a PUT, a header line containing a line feed or carriage return, and a line
    // whose name before the colon is empty.
    const Case cases[] = {
        {"plain http", "GET", "http://127.0.0.1:" + std::to_string(service.Port()) + "/x", {}},
        {"other scheme", "GET", "ftp://127.0.0.1/x", {}},
        {"other method", "PUT", Url("/x"), {}},
        {"header with line feed", "GET", Url("/x"), {"Authorization:a\nX-Injected: 1"}},
        {"header with carriage return", "GET", Url("/x"), {"Authorization:a\rX"}},
        {"line without a name", "GET", Url("/x"), {": x"}},
    };
    for (const Case& c : cases) {
        HttpsRequest request;
        request.method = c.method;
        request.url = c.url;
        request.headerLines = c.lines;
        EXPECT_EQ(HttpsSend(request, options).error, HttpsError::BadRequest) << c.what;
    }
    // The empty log confirms that none of the refused requests was sent.
    EXPECT_TRUE(service.Requests().isEmpty());
}

TEST_F(HttpsClientTest, PlainHttpOnlyWhenAllowed)
{
    // A plain HTTP peer that answers one request.
    quillo::test::LoopbackSocket listener;
    ASSERT_TRUE(listener.Ok());
    // The peer thread reads until the blank line that ends the request headers, then writes a
    // fixed answer with a 5-byte body and Connection: close, and closes the socket.
    std::thread peer([&] {
        const int fd = listener.Accept();
        // If Accept fails, the thread returns at once so the join below does not hang.
        if (fd < 0)
            return;
        std::string seen;
        char buffer[1024];
        // The loop stops once "\r\n\r\n" has arrived, or when read reports end of stream or an
        // error.
        while (seen.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nplain";
        (void)::write(fd, answer.data(), answer.size());
        ::close(fd);
    });
    HttpsRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/qr.png";
    HttpsOptions plain = options;
    plain.allowHttp = true;
    const HttpsAnswer answer = HttpsSend(request, plain);
    // The join comes after HttpsSend returns, so the peer has finished writing before the answer
    // is checked.
    peer.join();
    EXPECT_EQ(answer.error, HttpsError::None) << answer.errorText;
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "plain");

    // Every other scheme stays refused, and https still checks its peer.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/x"}) {
        request.url = url;
        EXPECT_EQ(HttpsSend(request, plain).error, HttpsError::BadRequest) << url;
    }
    HttpsOptions untrusted = plain;
    // With allowHttp set and no CA bundle, https must still verify its peer and fail with a TLS
    // error.
    untrusted.caBundle.clear();
    request.url = Url("/x");
    EXPECT_EQ(HttpsSend(request, untrusted).error, HttpsError::Tls);
}

TEST_F(HttpsClientTest, FailuresOfTheExchange)
{
    // The extra route keys (delay_ms, stall_after with stall_ms, close, body_fill) are read by the
    // service script and shape how it misbehaves.
    QJsonObject slow = LoopbackService::Route("GET", "/slow", 200, "late");
    slow.insert("delay_ms", 3000);
    QJsonObject stall = LoopbackService::Route("GET", "/stall", 200, "0123456789abcdef");
    stall.insert("stall_after", 4);
    stall.insert("stall_ms", 4000);
    QJsonObject closed = LoopbackService::Route("GET", "/close", 200);
    closed.insert("close", true);
    QJsonObject big = LoopbackService::Route("GET", "/big", 200);
    big.insert("body_fill", QJsonObject{{"byte", 65}, {"count", 5000}});
    service.SetRoutes({slow, stall, closed, big});

    // A port that nothing listens on.
    quint16 deadPort = 0;
    {
        // Constructing with false binds a port without listening on it. When the block ends the
        // socket closes, so nothing is left on deadPort to accept a connection.
        const quillo::test::LoopbackSocket unused(false);
        ASSERT_TRUE(unused.Ok());
        deadPort = unused.Port();
    }

    struct Case { const char* what; std::string url; HttpsOptions opts; HttpsError expected; };
    HttpsOptions overall = options;
    // A 400 ms overall limit against the 3000 ms delay on "/slow" must end in Timeout.
    overall.totalTimeoutMs = 400;
    HttpsOptions read = options;
    // With the total limit at 0, this case depends on the 500 ms read time-out firing during the
    // 4000 ms stall that "/stall" makes after its first 4 bytes.
    read.totalTimeoutMs = 0;
    read.readTimeoutMs = 500;
    HttpsOptions small = options;
    // A 1000-byte cap against the 5000-byte filled body must end in TooLarge.
    small.maxAnswerBytes = 1000;
    // stop starts out true, so the cancelled callback reports cancellation from the very first
    // check.
    std::atomic<bool> stop{true};
    HttpsOptions cancelled = options;
    cancelled.cancelled = [&stop] { return stop.load(); };
    const Case cases[] = {
        {"overall time-out", Url("/slow"), overall, HttpsError::Timeout},
        {"read time-out", Url("/stall"), read, HttpsError::Timeout},
        {"closed without answer", Url("/close"), options, HttpsError::Transfer},
        {"answer too large", Url("/big"), small, HttpsError::TooLarge},
        {"cancelled", Url("/slow"), cancelled, HttpsError::Cancelled},
        {"nothing listening", Url("/x", deadPort), options, HttpsError::Connect},
    };
    for (const Case& c : cases) {
        HttpsRequest request;
        request.url = c.url;
        const HttpsAnswer answer = HttpsSend(request, c.opts);
        EXPECT_EQ(answer.error, c.expected) << c.what << ": " << answer.errorText;
        // Completed must be false for every failure kind.
        EXPECT_FALSE(answer.Completed()) << c.what;
    }
}

TEST_F(HttpsClientTest, DownloadStreamsOnlyAnOkBody)
{
    // The body is 300000 copies of byte 66, which the check below compares against 300000 'B'
    // characters.
    QJsonObject file = LoopbackService::Route("GET", "/file", 200);
    file.insert("body_fill", QJsonObject{{"byte", 66}, {"count", 300000}});
    service.SetRoutes({file, LoopbackService::Route("GET", "/missing", 404, "not here")});

    std::string got;
    // The sink appends each chunk as it arrives and returns true to keep the download going.
    auto sink = [&got](const char* d, std::size_t n) { got.append(d, n); return true; };
    HttpsAnswer answer = HttpsDownload(Url("/file"), options, sink);
    ASSERT_TRUE(answer.Completed()) << answer.errorText;
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(got, std::string(300000, 'B'));
    // Because the data went to the sink, the answer's own body stays empty.
    EXPECT_TRUE(answer.body.empty());

    got.clear();
    // A 404 answer reports its status, but its body ("not here") must not be passed to the sink.
    answer = HttpsDownload(Url("/missing"), options, sink);
    EXPECT_EQ(answer.status, 404);
    EXPECT_TRUE(got.empty());

    HttpsOptions capped = options;
    // A cap one byte below the 300000-byte body is enough to fail the download with TooLarge.
    capped.maxAnswerBytes = 299999;
    EXPECT_EQ(HttpsDownload(Url("/file"), capped, sink).error, HttpsError::TooLarge);

    // A sink that returns false stops the download, which is reported as HttpsError::Sink.
    auto refusing = [](const char*, std::size_t) { return false; };
    EXPECT_EQ(HttpsDownload(Url("/file"), options, refusing).error, HttpsError::Sink);

    // With default options a plain http URL is refused before any connection is made.
    EXPECT_EQ(HttpsDownload("http://127.0.0.1/file", options, sink).error, HttpsError::BadRequest);
}

} // namespace

int main(int argc, char** argv)
{
    // The application object is created before the tests run and lives until RUN_ALL_TESTS
    // returns.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
