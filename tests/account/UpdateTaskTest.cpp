/*
 * Tests the update download. It takes a JSON update list, fetches each listed file over https into
 * a staging folder and checks its digest and size. When every file is in place, it writes an
 * Update section to the ini file naming the updater, the target folder and the files. The
 * UpdateTest fixture gives the staging folder, Staged paths and Ready, and ServeUpdateFiles
 * publishes files on the loopback service and builds their list. Lists reach DownloadUpdates
 * directly or through the launch task's result, and StartUpdateTask is run on a host destroyed
 * mid-download.
 */
#include "AccountTestSupport.h"
#include "account/QuLaunch.h"
#include "account/UpdateHandover.h"
#include "account/UpdateTask.h"
#include "platform/core/Task.h"
#include "platform/env/IniFile.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

using namespace quillo;
using quillo::test::Listed;
using quillo::test::LoopbackService;
using quillo::test::Md5Hex;
using quillo::test::ReadFile;
using quillo::test::WriteFile;

namespace {

// Keeps only the update list of the latest launch result.
class LaunchSink : public QuLaunchSink {
public:
    void HandleLaunchResult(const LAUNCH_RESULT& result) override { updateList = result.updateList; }
    QString updateList;
};

class UpdateTaskTest : public quillo::test::UpdateTest {
protected:
    // Serves the files and gives the update list naming them.
    QString Serve(const std::vector<Listed>& files) { return ServeUpdateFiles(service, files); }

    // Gives the path of every request the service recorded, in arrival order, so a test can check
    // which files were fetched and in what order.
    QStringList FetchedPaths() const
    {
        QStringList paths;
        for (const auto& r : service.Requests())
            paths << r.path;
        return paths;
    }
};

// Files are fetched in name order rather than list order and staged with their exact content. The
// Update section names the staging copy of the running program's file as updater and the program's
// folder as target, and lists the files in name order with their digests.
TEST_F(UpdateTaskTest, StagesChecksAndMarksReady)
{
    // The list gives b.dat before a.dat, so the fetch order can only come from sorting by name.
    const QString list = Serve({{"b.dat", "bee"}, {"a.dat", QByteArray(70000, 'a')}});
    EXPECT_TRUE(DownloadUpdates(list));
    EXPECT_EQ(ReadFile(Staged("a.dat")), QByteArray(70000, 'a'));
    EXPECT_EQ(ReadFile(Staged("b.dat")), "bee");
    EXPECT_EQ(FetchedPaths(), QStringList({"/files/a.dat", "/files/b.dat"})); // name order

    const QString program = RunningProgramPath();
    EXPECT_TRUE(Ready());
    EXPECT_EQ(env::IniReadString(GetIniPath(), "Update", "updater", ""),
              QDir(staging).filePath(QFileInfo(program).fileName()));
    EXPECT_EQ(env::IniReadString(GetIniPath(), "Update", "target", ""), QFileInfo(program).absolutePath());
    const QJsonArray files =
        QJsonDocument::fromJson(env::IniReadString(GetIniPath(), "Update", "files", "").toUtf8()).array();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].toObject().value("name").toString(), "a.dat");
    EXPECT_EQ(files[1].toObject().value("md5").toString(), QString::fromLatin1(Md5Hex("bee")));
}

// A staged file whose digest matches is kept without a fetch, whatever the case of the listed
// digest, and a stale one is fetched again. Staged files the list does not name are removed,
// including one whose name differs only in case, while subfolders are left alone. For a name
// listed twice, only the first entry counts.
TEST_F(UpdateTaskTest, BringsTheStagingFolderIntoLineWithTheList)
{
    ASSERT_TRUE(WriteFile(Staged("kept.dat"), "kept"));
    ASSERT_TRUE(WriteFile(Staged("stale.dat"), "old content"));
    ASSERT_TRUE(WriteFile(Staged("unlisted.dat"), "x"));
    ASSERT_TRUE(WriteFile(Staged("CASE.dat"), "case"));
    ASSERT_TRUE(WriteFile(Staged("sub/inner.dat"), "inner"));
    const QString list = Serve({{"kept.dat", "kept", QString::fromLatin1(Md5Hex("kept")).toUpper()},
                                {"stale.dat", "new content"},
                                {"case.dat", "case"},
                                {"dup.dat", "first"},
                                {"dup.dat", "second", QString(), "/files/dup-second"}});
    EXPECT_TRUE(DownloadUpdates(list));
    EXPECT_EQ(ReadFile(Staged("kept.dat")), "kept");
    EXPECT_EQ(ReadFile(Staged("stale.dat")), "new content");
    EXPECT_EQ(ReadFile(Staged("case.dat")), "case");
    EXPECT_EQ(ReadFile(Staged("dup.dat")), "first");
    EXPECT_FALSE(QFileInfo::exists(Staged("unlisted.dat")));
    EXPECT_FALSE(QFileInfo::exists(Staged("CASE.dat")));
    EXPECT_EQ(ReadFile(Staged("sub/inner.dat")), "inner");
    // kept.dat is not fetched because its staged copy matched, and dup-second is never fetched.
    EXPECT_EQ(FetchedPaths(), QStringList({"/files/case.dat", "/files/dup.dat", "/files/stale.dat"}));
    EXPECT_TRUE(Ready());

    // Everything staged already: nothing is fetched and the update is ready at once.
    env::IniEraseSection(GetIniPath(), "Update");
    service.ClearRequests();
    EXPECT_TRUE(DownloadUpdates(list));
    EXPECT_TRUE(FetchedPaths().isEmpty());
    EXPECT_TRUE(Ready());
}

// A digest mismatch, a file the server does not serve, and a body larger than its listed size plus
// the margin each fail the download and leave the update unmarked. None of them stages the served
// bytes under the failing name.
TEST_F(UpdateTaskTest, FailedDownloadsAreNotMarkedReady)
{
    // failing: the file that must not be staged with the served content.
    struct Case { const char* what; std::vector<Listed> files; QString failing; };
    const Case cases[] = {
        {"wrong digest", {{"a.dat", "good"}, {"b.dat", "tampered", "0123456789abcdef0123456789abcdef"}}, "b.dat"},
        {"missing on the server", {{"a.dat", "good"}, {"c.dat", "x", QString(), QString(), -1, false}}, "c.dat"},
        {"larger than its size and the margin", {{"d.dat", QByteArray(5000, 'd'), QString(), QString(), 10}}, "d.dat"},
    };
    ACCOUNT_SETTINGS s = settings;
    // With a 100-byte margin, d.dat is listed at 10 bytes but served at 5000, well past 10 + 100.
    s.updateSizeMarginBytes = 100;
    OverrideAccountSettingsForTest(s);
    for (const Case& c : cases) {
        // Each case starts with no Update section, so a section left by an earlier case cannot
        // make Ready pass.
        env::IniEraseSection(GetIniPath(), "Update");
        EXPECT_FALSE(DownloadUpdates(Serve(c.files))) << c.what;
        EXPECT_FALSE(Ready()) << c.what;
        // The last listed file is the failing one in every case, so its served content must not be
        // what is staged.
        EXPECT_NE(ReadFile(Staged(c.failing)), c.files.back().content) << c.what;
    }
}

// A list may name no size: such a file is capped by a generous setting of its
// own, a listed size by that size and the margin; a cut download leaves
// nothing in the staging folder. The list comes as the download gets it from
// the server itself or through the launch task's filtered answer.
TEST_F(UpdateTaskTest, DownloadCapsWithAndWithoutAListedSize)
{
    const int MiB = 1024 * 1024;
    ACCOUNT_SETTINGS s = settings;
    s.updateSizeMarginBytes = 100;
    // With a 2 MiB cap, an unsized 1.5 MiB file passes and a 3 MiB one is cut. A file listed at
    // 5000 bytes may reach 5000 + 100 = 5100, so 5050 passes and 5200 fails.
    s.updateUnsizedMaxBytes = 2 * MiB;
    OverrideAccountSettingsForTest(s);
    struct Case {
        const char* what;
        int bytes;
        int listedSize;
        bool throughLaunch;
        bool staged;
    };
    const Case cases[] = {
        {"a program of 1.5 MiB listed without a size", 3 * MiB / 2, quillo::test::kNoListedSize, false, true},
        {"a program of 1.5 MiB listed without a size, through the launch answer", 3 * MiB / 2, quillo::test::kNoListedSize, true, true},
        {"more than the cap of a file without a size", 3 * MiB, quillo::test::kNoListedSize, false, false},
        {"more than the cap of a file without a size, through the launch answer", 3 * MiB, quillo::test::kNoListedSize, true, false},
        {"within its listed size and the margin", 5050, 5000, false, true},
        {"within its listed size and the margin, through the launch answer", 5050, 5000, true, true},
        {"beyond its listed size and the margin", 5200, 5000, false, false},
        {"beyond its listed size and the margin, through the launch answer", 5200, 5000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env::IniEraseSection(GetIniPath(), "Update");
        QFile::remove(Staged("quillo-update-test.bin")); // a file staged before would be kept
        const QByteArray content(c.bytes, 'p');
        QString list = ServeUpdateFiles(service, {{"quillo-update-test.bin", content, QString(), QString(), c.listedSize}},
                                        c.throughLaunch);
        // When the case goes through the launch task, the list used is the one that task's result
        // gives, not the one ServeUpdateFiles returned.
        if (c.throughLaunch) {
            TaskHost host;
            LaunchSink sink;
            StartLaunchTask(host, sink);
            host.WaitIdle();
            list = sink.updateList;
        }
        EXPECT_EQ(DownloadUpdates(list), c.staged);
        EXPECT_EQ(Ready(), c.staged);
        // A cut download must leave no file behind, and a staged one must hold exactly the served
        // bytes.
        EXPECT_EQ(QFileInfo::exists(Staged("quillo-update-test.bin")), c.staged);
        if (c.staged) {
            EXPECT_EQ(ReadFile(Staged("quillo-update-test.bin")), content);
        }
    }
}

// Each list is refused before any request. These include JSON that is not an array, an empty
// array, and entries with a path separator, a dot name, an empty name, a NUL in the name, a
// non-https link or a quoted size. One bad entry refuses the whole list, and the staged file
// already there stays.
TEST_F(UpdateTaskTest, RefusedListsTouchNothing)
{
    const QString link = "https://" + service.Host() + "/files/x";
    const QString md5 = QString::fromLatin1(Md5Hex("x"));
    // Builds one entry around the digest of "x", with size 1, so only the name or link differs
    // between cases.
    auto entry = [&](const QString& name, const QString& l) {
        return QStringLiteral(R"({"name":"%1","md5":"%2","link":"%3","size":1})").arg(name, md5, l);
    };
    const QString cases[] = {
        "not a list",
        "{}",
        "[]",
        "[" + entry("ok.dat", link) + "," + entry("../evil", link) + "]",
        "[" + entry("a/b", link) + "]",
        "[" + entry("a\\\\b", link) + "]",
        "[" + entry("..", link) + "]",
        "[" + entry(".", link) + "]",
        "[" + entry("", link) + "]",
        "[" + entry("nul\\u0000name", link) + "]",
        "[" + entry("plain.dat", "http://" + service.Host() + "/files/x") + "]",
        "[" + entry("plain.dat", "ftp://" + service.Host() + "/files/x") + "]",
        R"([{"name":"q.dat","md5":"a","link":"https://h.example/q","size":"1"}])",
    };
    ASSERT_TRUE(WriteFile(Staged("unlisted.dat"), "stays"));
    for (const QString& list : cases) {
        EXPECT_FALSE(DownloadUpdates(list)) << list.toStdString();
        EXPECT_FALSE(Ready()) << list.toStdString();
        EXPECT_EQ(ReadFile(Staged("unlisted.dat")), "stays") << list.toStdString();
    }
    // No case may reach the service, and the traversal name must not create a file outside the
    // staging folder.
    EXPECT_TRUE(service.Requests().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(staging).filePath("../evil")));
}

// Destroying the host while its one download waits on a minute-long answer must end well within 30
// seconds and leave the update unmarked.
TEST_F(UpdateTaskTest, AHostGoingAwayEndsTheDownload)
{
    QJsonObject slow = LoopbackService::Route("GET", "/files/slow.dat", 200, "slow");
    // The answer would come after a minute: a host that waited for it would
    // end long after the bound below, however slow the machine.
    slow.insert("delay_ms", 60000);
    service.SetRoutes({slow});
    const QString list = QStringLiteral(R"([{"name":"slow.dat","md5":"%1","link":"https://%2/files/slow.dat","size":4}])")
                             .arg(QString::fromLatin1(Md5Hex("slow")), service.Host());
    QElapsedTimer timer;
    {
        TaskHost host;
        StartUpdateTask(host, list);
        // The download must be in flight, so that the host's destruction is what ends it.
        EXPECT_TRUE(quillo::test::WaitForRequests(service, 1)) << "the download did not start";
        timer.start();
    }
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_FALSE(Ready());
}

} // namespace
