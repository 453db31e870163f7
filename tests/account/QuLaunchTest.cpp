/*
 * Tests the launch task, which posts a device record to the service and reads the answer into a
 * LAUNCH_RESULT holding notice fields and a filtered update list. RunTask starts StartLaunchTask
 * on a fresh TaskHost, waits until the host is idle and takes the one result the recording sink
 * caught. The fixture's LoopbackService supplies the routes and records each request. The stored
 * last-message time is sent in the record and advanced only when a notice is read. ParseAnswer is
 * also driven directly on QuLaunch objects built over a temporary program folder.
 */
#include "AccountTestSupport.h"
#include "account/QuLaunch.h"
#include "platform/core/DebugLog.h"
#include "platform/core/Task.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>

#include <functional>
#include <vector>

using namespace quillo;
using quillo::test::LoopbackService;
using quillo::test::Md5Hex;
using quillo::test::WriteFile;

namespace {

// Keeps every launch result handed back, in order, so a test can check that exactly one arrived.
class RecordingSink : public QuLaunchSink {
public:
    void HandleLaunchResult(const LAUNCH_RESULT& result) override { results.push_back(result); }
    std::vector<LAUNCH_RESULT> results;
};

class QuLaunchTest : public quillo::test::AccountTest {
protected:
    void SetUp() override
    {
        quillo::test::AccountTest::SetUp();
        // Each test starts from a last-message time of zero, so a value left by an earlier test
        // cannot reach the posted record or the comparisons.
        SetLastMessageAt(0);
    }

    // Runs one launch task to its end and gives its result. If no result arrived, the expectation
    // fails and a default LAUNCH_RESULT is returned so the caller's checks still run.
    LAUNCH_RESULT RunTask()
    {
        TaskHost host;
        RecordingSink sink;
        StartLaunchTask(host, sink);
        // The sink is read only once the host is idle; reading it earlier could find it still
        // empty.
        host.WaitIdle();
        EXPECT_EQ(sink.results.size(), 1u);
        return sink.results.empty() ? LAUNCH_RESULT{} : sink.results[0];
    }

    quillo::test::ScopedHome home;
};

TEST_F(QuLaunchTest, PostsTheDeviceRecord)
{
    struct Case { int32_t lastMessageAt; const char* written; };
    // Each case pairs a stored time with the text expected in the body. -2 is written as
    // 4294967294, that is 2^32 - 2, so the time goes out as an unsigned 32-bit number.
    const Case cases[] = {{0, "0"}, {1700000000, "1700000000"}, {-2, "4294967294"}};
    service.SetRoutes({LoopbackService::Route("POST", "/api/a/boss/devices", 200, "{}")});
    for (const Case& c : cases) {
        SetLastMessageAt(c.lastMessageAt);
        // Clearing per case lets the single-request check see only this run.
        service.ClearRequests();
        RunTask();
        const auto requests = service.Requests();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, "/api/a/boss/devices");
        EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
        // The body must match byte for byte, including the two-space indentation and the member
        // order. The device id is read back with GetDeviceId, so it must be the same one the task
        // sent.
        const QByteArray expected = QByteArray("{\n  \"platform\": 1,\n  \"platform_aid\": 0,\n"
                                               "  \"client_version\": 18,\n  \"platform_version\": 0,\n"
                                               "  \"last_message_at\": ") +
                                    c.written + ",\n  \"device_id\": \"" + GetDeviceId().toUtf8() + "\"\n}";
        EXPECT_EQ(requests[0].body, expected);
    }
    EXPECT_EQ(GetDeviceId().size(), 22);
}

// Only a 200 answer received over a connection the client accepts fills the notice and stores its
// time. A 201, a 500, a refused certificate and a port with nothing listening must leave the
// result empty and write no debug log line.
TEST_F(QuLaunchTest, OnlyACompleteOkAnswerIsReadAndNetworkErrorsStaySilent)
{
    const QString notice = R"({"message":{"time":1700000100,"title":"News","link":"https://w.example/n"}})";
    struct Case { const char* what; QString host; int status; bool read; };
    const Case cases[] = {
        {"200", service.Host(), 200, true},
        {"201", service.Host(), 201, false},
        {"500", service.Host(), 500, false},
        {"untrusted certificate", service.RogueHost(), 200, false},
        {"nothing listening", "127.0.0.1:1", 200, false},
    };
    for (const Case& c : cases) {
        // Reset per case so that a notice read in one case cannot make the next one look read.
        SetLastMessageAt(0);
        service.SetRoutes({LoopbackService::Route("POST", "/api/a/boss/devices", c.status, notice)});
        // Copying the fixture settings and changing only the device host sends the task to the
        // case's endpoint.
        ACCOUNT_SETTINGS s = settings;
        s.deviceHost = c.host;
        OverrideAccountSettingsForTest(s);
        QStringList log;
        // Every debug log line written during the run is gathered, so the last check can print any
        // line that appeared.
        DebugLogCapture capture([&log](const QString& line) { log << line; });
        const LAUNCH_RESULT r = RunTask();
        EXPECT_EQ(r.noticeFlag, c.read ? 1 : 0) << c.what;
        EXPECT_EQ(r.noticeTitle, c.read ? "News" : "") << c.what;
        // 1700000100 is the notice's time, so it appears only when the answer was read.
        EXPECT_EQ(GetLastMessageAt(), c.read ? 1700000100 : 0) << c.what;
        EXPECT_TRUE(r.updateList.isEmpty()) << c.what;
        EXPECT_TRUE(log.isEmpty()) << c.what << ": " << log.join('|').toStdString();
    }
}

// Feeds ParseAnswer directly. An entry is dropped when the named file in the program folder
// already has the listed digest, compared regardless of case. Kept entries are written back with
// members in name, md5, link, size order. A quoted number makes the parse return false and keeps
// what was read before it. An unsafe name or a non-https link empties the whole list but leaves
// the notice alone.
TEST_F(QuLaunchTest, ParsesTheUpdateListAndTheNotice)
{
    // The program folder QuLaunch compares listed files against; only present.bin exists in it.
    QTemporaryDir program;
    const QByteArray present = "installed bytes";
    ASSERT_TRUE(WriteFile(program.filePath("present.bin"), present));
    // Upper-casing the digest checks that the comparison ignores case: the 15-byte file, listed
    // with size 15, counts as already present.
    const QString presentMd5Upper = QString::fromLatin1(Md5Hex(present)).toUpper();
    const QString presentEntry =
        QStringLiteral(R"({"name":"present.bin","md5":"%1","link":"https://h.example/p","size":15})").arg(presentMd5Upper);
    const QString missingEntry = R"({"name":"missing.bin","md5":"00112233445566778899aabbccddeeff","link":"https://h.example/m","size":5})";
    // Same name as the present file but another digest, with its members shuffled, so it is kept
    // and written back in the fixed member order.
    const QString changedEntry = R"({"size":7,"link":"https://h.example/p","md5":"ffffffffffffffffffffffffffffffff","name":"present.bin"})";
    const QString goodNotice = R"("message":{"time":1700000200,"title":"Hello","link":"https://w.example/x"})";

    struct Case {
        const char* what;
        QString answer;
        bool parsed;
        QString updateList;
        bool notice;
    };
    // An absent or empty update array gives an empty string, while a list whose every entry is
    // dropped gives "[]". A null entry is skipped.
    const Case cases[] = {
        {"empty answer", "", false, "", false},
        {"not JSON", "{\"update\":", false, "", false},
        {"no update member", "{}", true, "", false},
        {"empty update array", R"({"update":[]})", true, "", false},
        {"present file with upper-case digest and a missing file",
         "{\"update\":[" + presentEntry + "," + missingEntry + "]}", true,
         R"([{"name":"missing.bin","md5":"00112233445566778899aabbccddeeff","link":"https://h.example/m","size":5}])", false},
        {"every file present", "{\"update\":[null," + presentEntry + "]}", true, "[]", false},
        {"changed file, members in another order", "{\"update\":[" + changedEntry + "]}", true,
         R"([{"name":"present.bin","md5":"ffffffffffffffffffffffffffffffff","link":"https://h.example/p","size":7}])", false},
        {"quoted size ends the reading", "{\"update\":[" + missingEntry.left(missingEntry.size() - 2) + "\"5\"}]," + goodNotice + "}",
         false, "", false},
        {"quoted time ends the reading after the list",
         "{\"update\":[" + missingEntry + "],\"message\":{\"time\":\"1700000200\",\"title\":\"Hello\"}}", false,
         R"([{"name":"missing.bin","md5":"00112233445566778899aabbccddeeff","link":"https://h.example/m","size":5}])", false},
        {"notice", "{" + goodNotice + "}", true, "", true},
        {"notice null", R"({"message":null})", true, "", false},
        {"notice without time", R"({"message":{"title":"Hello"}})", true, "", false},
        {"notice time 0", R"({"message":{"time":0,"title":"Hello"}})", true, "", false},
        {"notice with empty title", R"({"message":{"time":1700000200,"title":""}})", true, "", false},
        {"traversal name refuses the list", R"({"update":[{"name":"../evil","md5":"a","link":"https://h.example/e","size":1}],)" + goodNotice + "}",
         true, "", true},
        {"name with a folder refuses the list", R"({"update":[{"name":"a/b","md5":"a","link":"https://h.example/e","size":1}]})", true, "", false},
        {"empty name refuses the list", R"({"update":[{"md5":"a","link":"https://h.example/e","size":1}]})", true, "", false},
        {"http link refuses the list", R"({"update":[{"name":"x.bin","md5":"a","link":"http://h.example/e","size":1}]})", true, "", false},
    };
    for (const Case& c : cases) {
        // A nonzero start shows whether a case stored a new time: it stays 5 unless a notice was
        // read.
        SetLastMessageAt(5);
        // A fresh QuLaunch per case, so no result carries over from the previous case.
        QuLaunch launch(program.path());
        EXPECT_EQ(launch.ParseAnswer(c.answer), c.parsed) << c.what;
        EXPECT_EQ(launch.result.updateList, c.updateList) << c.what;
        EXPECT_EQ(launch.result.noticeFlag, c.notice ? 1 : 0) << c.what;
        if (c.notice) {
            EXPECT_EQ(launch.result.noticeTitle, "Hello") << c.what;
            EXPECT_EQ(launch.result.noticeLink, "https://w.example/x") << c.what;
            EXPECT_EQ(launch.result.noticeTime, 1700000200) << c.what;
            EXPECT_EQ(GetLastMessageAt(), 1700000200) << c.what;
        } else {
            EXPECT_TRUE(launch.result.noticeTitle.isEmpty()) << c.what;
            EXPECT_EQ(GetLastMessageAt(), 5) << c.what;
        }
    }
}

TEST_F(QuLaunchTest, NoticeWithoutLinkHasAnEmptyLink)
{
    QuLaunch launch(QDir::tempPath());
    // A notice needs a nonzero time and a non-empty title; a link is not required.
    ASSERT_TRUE(launch.ParseAnswer(R"({"message":{"time":9,"title":"T"}})"));
    EXPECT_EQ(launch.result.noticeFlag, 1);
    EXPECT_TRUE(launch.result.noticeLink.isEmpty());
}

} // namespace

// The application object is made before any test runs, since the tests use Qt objects that rely on
// one.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
