// The window's handling of the launch answer, with the launch task posting
// to the loopback device service: the update download and the notice box.
#include "UiTestSupport.h"

#include "account/LoginSettings.h"
#include "LoopbackAccountSettings.h"
#include "LoopbackService.h"
#include "account/UpdateHandover.h"
#include "settings/Settings.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace quillo::test {
namespace {

// Hashes the bytes with MD5 and returns the hex digest as text, the form that the "md5" members of
// the update entries below carry.
QString Md5Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Each test gets its own loopback service and window. SetUp points the account settings at the
// service before it starts the window, so the window's launch task posts to the service and
// fetches from it.
class LaunchTest : public ::testing::Test {
protected:
    LoopbackService service;
    Window w;
    void SetUp() override
    {
        ResetHome();
        ClearProxyEnvironment();
        // If the service cannot start, SetUp stops here and prints the service's own error text.
        ASSERT_TRUE(service.Start()) << service.Error().toStdString();
        OverrideAccountSettingsForTest(LoopbackSettings(service));
        // Each test starts with a last message time of zero; the notice test checks that every
        // answer's time then replaces it.
        SetLastMessageAt(0);
        w = StartWindow();
    }
    TMainForm& f() { return *w.form; }

    // The launch task of the window against the service's answer, until
    // every task it started has ended.
    void Launch(const QString& answer)
    {
        // Each call puts one more devices route at the front of the member list, so these routes
        // build up over a test's cases and the newest answer stands first, ahead of the file
        // routes the test set.
        routes.prepend(LoopbackService::Route(QStringLiteral("POST"),
                                              QStringLiteral("/api/a/boss/devices"), 200, answer));
        service.SetRoutes(routes);
        StartLaunchTask(f().Tasks(), f());
        // Waits until every task is idle, the download started by the answer included, so the
        // checks after a Launch see the staged file and the recorded requests.
        f().Tasks().WaitIdle();
    }
    QString Link(const QString& path) const
    {
        return QStringLiteral("https://%1%2").arg(service.Host(), path);
    }
    // File routes that a test sets once; they stay in place for every Launch, after the devices
    // routes.
    QJsonArray routes;
};

TEST_F(LaunchTest, TheAnswerStartsTheUpdateOnlyForFilesToFetch)
{
    const QByteArray content = "new program file";
    const QString missing = QStringLiteral("quillo-window-test-update.bin");
    const QString program = RunningProgramPath();
    // The missing file must not already sit beside the program, or the answer would find nothing
    // to fetch.
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(program).absolutePath() + QLatin1Char('/') + missing));
    QFile self(program);
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    // Lists the running program under its own name with the MD5 of its current bytes, the entry
    // that needs no fetch.
    const QString selfEntry = QStringLiteral(R"({"name":"%1","md5":"%2","link":"%3","size":1})")
                                  .arg(QFileInfo(program).fileName(), Md5Of(self.readAll()),
                                       Link(QStringLiteral("/files/self")));
    const QString missingEntry = QStringLiteral(R"({"name":"%1","md5":"%2","link":"%3","size":%4})")
                                     .arg(missing, Md5Of(content), Link(QStringLiteral("/files/new")))
                                     .arg(content.size());
    // Serves only "/files/new"; the program's own link has no route, and the GET check below would
    // list it if it were fetched.
    routes = {LoopbackService::Route(QStringLiteral("GET"), QStringLiteral("/files/new"), 200,
                                     QString::fromLatin1(content))};
    struct Case {
        const char* what;
        QString answer;
        bool fetched;
    };
    // The cases: no update member, only the installed program, and the installed program plus one
    // missing file.
    const Case cases[] = {
        {"no update member", QStringLiteral("{}"), false},
        {"every listed file installed (\"[]\")", QStringLiteral("{\"update\":[%1]}").arg(selfEntry), false},
        {"a file to fetch", QStringLiteral("{\"update\":[%1,%2]}").arg(selfEntry, missingEntry), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service.ClearRequests();
        Launch(c.answer);
        QStringList gets;
        for (const RecordedRequest& request : service.Requests())
            if (request.method == QLatin1String("GET"))
                gets << request.path;
        // Only the missing file's path is fetched when a fetch is expected, and nothing is fetched
        // otherwise.
        EXPECT_EQ(gets, c.fetched ? QStringList{QStringLiteral("/files/new")} : QStringList());
        // The download lands in the updater folder, not beside the program.
        QFile staged(GetUpdaterFolder() + QLatin1Char('/') + missing);
        EXPECT_EQ(staged.exists(), c.fetched);
        if (c.fetched && staged.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(staged.readAll(), content);
        }
        // An update answer never raises a notice box.
        EXPECT_TRUE(w.prompts->noticeTexts.isEmpty());
    }
}

TEST_F(LaunchTest, ANoticeAsksAndOkOpensOnlyAWebLink)
{
    // Collects the links that the window asks to open, so the test can read them back.
    RecordingOpener opener;
    const QString title = QStringLiteral("<b>New</b> version");
    struct Case {
        const char* what;
        QString link;
        bool answer;
        QStringList opened;    // by OK
        QString keptLink;      // after the answer
    };
    // Only the https link opens on OK. Cancel keeps its link for later. An empty, file or script
    // link opens nothing on OK and keeps nothing.
    const Case cases[] = {
        {"OK", QStringLiteral("https://news.example/1"), true, {QStringLiteral("https://news.example/1")}, ""},
        {"Cancel keeps the link", QStringLiteral("https://news.example/2"), false, {}, QStringLiteral("https://news.example/2")},
        {"OK on an empty link", QString(), true, {}, ""},
        {"OK on a local file", QStringLiteral("file:///etc/passwd"), true, {}, ""},
        {"OK on a script", QStringLiteral("javascript:alert(1)"), true, {}, ""},
    };
    // Raised before each case, so each answer carries its own time, which the last message setting
    // must then equal.
    int time = 1700000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        opener.opened.clear();
        w.prompts->noticeTexts.clear();
        w.prompts->noticeCaptions.clear();
        // The notice box answers with this case's button: true for OK, false for Cancel.
        w.prompts->noticeAnswers = {c.answer};
        ++time;
        Launch(QStringLiteral(R"({"message":{"time":%1,"title":"%2","link":"%3"}})")
                   .arg(time)
                   .arg(QStringLiteral("<b>New</b> version"), c.link));
        // The text is the title as sent, markup included, then three line breaks and a fixed line
        // of prompt text, with a fixed caption.
        EXPECT_EQ(w.prompts->noticeTexts,
                  QStringList{title + QStringLiteral("\r\n\r\n\r\n") + QStringLiteral("请点击“确定”查看详情。")});
        EXPECT_EQ(w.prompts->noticeCaptions, QStringList{QStringLiteral("Quillo 消息")});
        EXPECT_EQ(opener.opened, c.opened);
        EXPECT_EQ(f().NoticeUrl(), c.keptLink);
        EXPECT_EQ(GetLastMessageAt(), time);
    }
    // The link kept by Cancel opens later, once.
    w.prompts->noticeAnswers = {false};
    // Cancel keeps this newest link, which the calls below open.
    Launch(QStringLiteral(R"({"message":{"time":%1,"title":"Later","link":"https://news.example/3"}})").arg(++time));
    // Clears the record after the launch, so only the explicit open calls below count.
    opener.opened.clear();
    f().OpenNoticeLink();
    EXPECT_EQ(opener.opened, QStringList{QStringLiteral("https://news.example/3")});
    EXPECT_TRUE(f().NoticeUrl().isEmpty());
    // A second open finds the link already cleared and opens nothing.
    f().OpenNoticeLink();
    EXPECT_EQ(opener.opened.size(), 1);
    // None of these answers raised the unknown-error toast.
    EXPECT_EQ(w.prompts->toastKeys.count(QStringLiteral("unknown-error")), 0);
}

} // namespace
} // namespace quillo::test
