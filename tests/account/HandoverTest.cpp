/*
 * Runs the fake program as a child process against a staged update, and checks the handover from
 * its log of runs and the files it leaves behind. Each test stages through the fake program's own
 * "stage" mode, so the real update task writes the update list and the Update mark in the settings
 * file. A run of the installed program may hand off to the staged updater, which is expected to
 * copy the files and start the installed program again. Because these processes overlap, Runs
 * reorders their log lines before comparing them.
 */
#include "AccountTestSupport.h"
#include "platform/env/IniFile.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <functional>
#include <vector>

using namespace quillo;
using quillo::test::Listed;
using quillo::test::Md5Hex;
using quillo::test::ReadFile;
using quillo::test::WriteFile;

namespace {

const QString kProgram = QStringLiteral("quillo-fake");

// Installed program folders, the staging folder and the log of the fake
// program's runs, all under the test's own home.
class HandoverTest : public quillo::test::UpdateTest {
protected:
    void SetUp() override
    {
        quillo::test::UpdateTest::SetUp();
        logPath = QDir(home.Path()).filePath("runs.log");
        // Set with qputenv so that every child started by Run inherits the log path and the CA
        // file.
        qputenv("QUILLO_FAKE_LOG", QFile::encodeName(logPath));
        qputenv("QUILLO_FAKE_CA", QFile::encodeName(service.CaFile()));
        original = ReadFile(QStringLiteral(QUILLO_FAKE_PROGRAM));
        ASSERT_FALSE(original.isEmpty());
        // Trailing bytes keep the program runnable and make it another version.
        updated = original + "\n#quillo fake program, version 2\n";
        // The installed folder is kept in canonical form, so paths built from it compare equal to
        // the paths the program logs for itself.
        installed = Install("inst-a");
    }

    // A folder holding the fake program (the old version) and data.txt.
    QString Install(const QString& name)
    {
        // canonicalFilePath returns an empty string for a path that does not exist, so only the
        // absolute form is used until the writes below have made the folder.
        const QString folder = QFileInfo(QDir(home.Path()).filePath(name)).absoluteFilePath();
        const QString program = QDir(folder).filePath(kProgram);
        EXPECT_TRUE(WriteFile(program, original));
        // WriteFile drops the execute bit, so it is added back or the program could not be
        // started.
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
        EXPECT_TRUE(WriteFile(QDir(folder).filePath("data.txt"), "data v1"));
        return QFileInfo(folder).canonicalFilePath();
    }

    // Serves the files and lets the installed program stage them.
    void Stage(const std::vector<Listed>& files)
    {
        const QString listJson = ServeUpdateFiles(service, files);
        const QString listFile = QDir(home.Path()).filePath("list.json");
        ASSERT_TRUE(WriteFile(listFile, listJson.toUtf8()));
        // In stage mode the fake program exits 0 only when the update task reports the files
        // ready.
        ASSERT_EQ(Run(Installed(kProgram), {"stage", listFile}), 0) << Log().join('\n').toStdString();
        ASSERT_TRUE(Ready());
        // The staging run's lines are removed, so each test's log starts with the runs under test.
        QFile::remove(logPath);
    }

    void StageUpdate() { Stage({{kProgram, updated}, {"data.txt", "data v2"}}); }

    int Run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        // Forwarded channels put the child's output straight into the test's output.
        p.start(program, args);
        // Bounds for a program that hangs, not for a slow machine.
        if (!p.waitForStarted(60000) || !p.waitForFinished(60000))
            return -1;
        // A crash yields -1, the same as a hang, so neither can pass as exit code 0.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QStringList Log() const
    {
        QStringList lines = QString::fromUtf8(ReadFile(logPath)).split('\n');
        // The trailing newline of the last line would otherwise leave an empty last entry.
        lines.removeAll(QString());
        return lines;
    }

    // Waits until a line of the log starts with prefix (at most a minute).
    bool WaitForLog(const QString& prefix, int timeoutMs = 60000) const
    {
        QElapsedTimer timer;
        timer.start();
        // Rereads the whole log every 50 ms, because other processes are still appending to it.
        while (timer.elapsed() < timeoutMs) {
            for (const QString& line : Log())
                if (line.startsWith(prefix))
                    return true;
            QThread::msleep(50);
        }
        return false;
    }

    // The log without its debug lines, each "start" line cut to its path
    // and arguments.
    QStringList Runs() const
    {
        QStringList runs;
        for (const QString& line : Log()) {
            if (line.startsWith("log "))
                continue;
            const QStringList parts = line.split(' ');
            // The md5 is cut out: "start /h/inst-a/quillo-fake 9e1f... [update]" becomes "start
            // /h/inst-a/quillo-fake [update]".
            if (parts[0] == "start")
                runs << parts[0] + ' ' + parts[1] + ' ' + line.mid(line.indexOf('['));
            else
                runs << line;
        }
        // A program that starts another logs its own end at the same time as
        // that one runs: each run's end line is put right after its start
        // line, the runs in the order they started.
        QStringList ordered;
        std::vector<bool> taken(std::size_t(runs.size()), false);
        for (int i = 0; i < runs.size(); ++i) {
            if (!runs[i].startsWith("start "))
                continue;
            ordered << runs[i];
            taken[std::size_t(i)] = true;
            // Each start takes the first later, still untaken non-start line with the same path.
            // For example, "start A", "start S", "ended A", "ended S" becomes "start A", "ended
            // A", "start S", "ended S".
            for (int j = i + 1; j < runs.size(); ++j) {
                if (!taken[std::size_t(j)] && !runs[j].startsWith("start ") &&
                    runs[j].section(' ', 1, 1) == runs[i].section(' ', 1, 1)) {
                    ordered << runs[j];
                    taken[std::size_t(j)] = true;
                    break;
                }
            }
        }
        // Lines that no start claimed are appended at the end in log order.
        for (int i = 0; i < runs.size(); ++i)
            if (!taken[std::size_t(i)])
                ordered << runs[i];
        runs = ordered;
        return runs;
    }

    QString Installed(const QString& name) const { return QDir(installed).filePath(name); }
    // The default "x" makes a missing key fail the check, so the test only passes when the key is
    // present and empty.
    void ExpectMarkCleared() const
    {
        EXPECT_FALSE(Ready());
        EXPECT_EQ(env::IniReadString(GetIniPath(), "Update", "updater", "x"), "");
        EXPECT_EQ(env::IniReadString(GetIniPath(), "Update", "target", "x"), "");
    }

    QString logPath;
    QByteArray original;
    QByteArray updated;
    QString installed;
};

TEST_F(HandoverTest, StagedUpdateIsInstalledAndTheProgramStartsAgain)
{
    StageUpdate();
    // Staging writes the mark: the updater is the staged copy of the program, and the target is
    // the installed folder.
    EXPECT_EQ(env::IniReadString(GetIniPath(), "Update", "updater", ""), Staged(kProgram));
    EXPECT_EQ(env::IniReadString(GetIniPath(), "Update", "target", ""), installed);
    EXPECT_TRUE(QFileInfo(Staged(kProgram)).isExecutable());

    // Run returns when the first process ends while the chain it started goes on, so the test
    // waits for the final "normal" line.
    ASSERT_EQ(Run(Installed(kProgram), {}), 0);
    ASSERT_TRUE(WaitForLog("normal ")) << Log().join('\n').toStdString();
    EXPECT_EQ(Runs(), QStringList({"start " + Installed(kProgram) + " []", "ended " + Installed(kProgram),
                                   "start " + Staged(kProgram) + " [update]", "ended " + Staged(kProgram),
                                   "start " + Installed(kProgram) + " []", "normal " + Installed(kProgram)}));
    // The last start ran the new program.
    EXPECT_TRUE(Log().filter("start " + Installed(kProgram)).last().contains(QString::fromLatin1(Md5Hex(updated))));
    EXPECT_EQ(ReadFile(Installed(kProgram)), updated);
    EXPECT_TRUE(QFileInfo(Installed(kProgram)).isExecutable());
    EXPECT_EQ(ReadFile(Installed("data.txt")), "data v2");
    ExpectMarkCleared();
}

TEST_F(HandoverTest, FoldersAreComparedInTheirCanonicalForm)
{
    StageUpdate();
    // The mark spells the folder another way, and the program is started
    // through a link to its folder.
    ASSERT_TRUE(env::IniWriteString(GetIniPath(), "Update", "target",
                                    installed + "/../" + QFileInfo(installed).fileName() + "/."));
    const QString link = QDir(home.Path()).filePath("inst-link");
    ASSERT_TRUE(QFile::link(installed, link));
    ASSERT_EQ(Run(QDir(link).filePath(kProgram), {}), 0);
    ASSERT_TRUE(WaitForLog("normal ")) << Log().join('\n').toStdString();
    EXPECT_EQ(ReadFile(Installed(kProgram)), updated);
    EXPECT_EQ(ReadFile(Installed("data.txt")), "data v2");
    ExpectMarkCleared();
}

TEST_F(HandoverTest, AnotherInstallationLeavesTheUpdateAlone)
{
    StageUpdate();
    const QString other = Install("inst-b");
    ASSERT_EQ(Run(QDir(other).filePath(kProgram), {}), 0);
    // Nothing is awaited here, so the sleep leaves any wrongly started updater time to show in the
    // log.
    QThread::msleep(800);
    EXPECT_EQ(Runs(), QStringList({"start " + QDir(other).filePath(kProgram) + " []",
                                   "normal " + QDir(other).filePath(kProgram)}));
    EXPECT_TRUE(Ready());
    EXPECT_EQ(ReadFile(QDir(other).filePath("data.txt")), "data v1");
    EXPECT_EQ(ReadFile(Installed("data.txt")), "data v1");
}

TEST_F(HandoverTest, UpdaterStartedByHandInCapitals)
{
    StageUpdate();
    // The argument "UPDATE" in capitals still makes the staged program act as the updater.
    ASSERT_EQ(Run(Staged(kProgram), {"UPDATE"}), 0);
    ASSERT_TRUE(WaitForLog("normal ")) << Log().join('\n').toStdString();
    EXPECT_EQ(Runs(), QStringList({"start " + Staged(kProgram) + " [UPDATE]", "ended " + Staged(kProgram),
                                   "start " + Installed(kProgram) + " []", "normal " + Installed(kProgram)}));
    EXPECT_EQ(ReadFile(Installed(kProgram)), updated);
    EXPECT_EQ(ReadFile(Installed("data.txt")), "data v2");
    ExpectMarkCleared();
}

TEST_F(HandoverTest, UpdaterStartedByHandWhileNothingIsReadyWaitsAndEnds)
{
    QElapsedTimer timer;
    timer.start();
    // With nothing staged, the run takes at least 450 ms of waiting and then ends without starting
    // anything.
    ASSERT_EQ(Run(Installed(kProgram), {"update"}), 0);
    EXPECT_GE(timer.elapsed(), 450);
    QThread::msleep(800);
    EXPECT_EQ(Runs(), QStringList({"start " + Installed(kProgram) + " [update]", "ended " + Installed(kProgram)}));
    EXPECT_EQ(ReadFile(Installed("data.txt")), "data v1");
}

TEST_F(HandoverTest, ChangedStagedFileIsNotHandedOver)
{
    StageUpdate();
    // The staged file no longer matches its digest, so the handover is refused, the mark is
    // cleared, and both installed files stay as they were.
    ASSERT_TRUE(WriteFile(Staged("data.txt"), "changed after the check"));
    ASSERT_EQ(Run(Installed(kProgram), {}), 0);
    QThread::msleep(800);
    EXPECT_EQ(Runs(), QStringList({"start " + Installed(kProgram) + " []", "normal " + Installed(kProgram)}));
    EXPECT_FALSE(Log().filter("does not match").isEmpty());
    EXPECT_EQ(ReadFile(Installed(kProgram)), original);
    EXPECT_EQ(ReadFile(Installed("data.txt")), "data v1");
    ExpectMarkCleared();
}

TEST_F(HandoverTest, UpdaterThatCannotStartClearsTheMark)
{
    // The staged program is a script whose interpreter does not exist, so it cannot start. The run
    // then goes on normally within the same process, which is why no wait is needed.
    Stage({{kProgram, "#!/nonexistent/interpreter\n"}, {"data.txt", "data v2"}});
    ASSERT_EQ(Run(Installed(kProgram), {}), 0);
    EXPECT_EQ(Runs(), QStringList({"start " + Installed(kProgram) + " []", "normal " + Installed(kProgram)}));
    EXPECT_FALSE(Log().filter("Cannot start the updater").isEmpty());
    ExpectMarkCleared();
    EXPECT_EQ(ReadFile(Installed(kProgram)), original);
}

TEST_F(HandoverTest, FailedCopyIsLoggedAndTheProgramStillStarts)
{
    StageUpdate();
    // A folder in the place of data.txt cannot be replaced by a file.
    ASSERT_TRUE(QFile::remove(Installed("data.txt")));
    // A folder in the place of data.txt makes that one copy fail. The program itself is still
    // replaced, and the mark is still cleared.
    ASSERT_TRUE(QDir(installed).mkdir("data.txt"));
    ASSERT_EQ(Run(Installed(kProgram), {}), 0);
    ASSERT_TRUE(WaitForLog("normal ")) << Log().join('\n').toStdString();
    EXPECT_FALSE(Log().filter("Update copy failed: " + Installed("data.txt")).isEmpty());
    EXPECT_EQ(ReadFile(Installed(kProgram)), updated);
    EXPECT_TRUE(QFileInfo(Installed("data.txt")).isDir());
    ExpectMarkCleared();
}

TEST_F(HandoverTest, UpdateWithoutTheProgramFileIsInstalledAtStart)
{
    Stage({{"data.txt", "data v2"}});
    ASSERT_EQ(Run(Installed(kProgram), {}), 0);
    // Without a staged program, the data file is copied during the normal start, with no handover
    // and no "ended" line.
    EXPECT_EQ(Runs(), QStringList({"start " + Installed(kProgram) + " []", "normal " + Installed(kProgram)}));
    EXPECT_EQ(ReadFile(Installed("data.txt")), "data v2");
    EXPECT_EQ(ReadFile(Installed(kProgram)), original);
    ExpectMarkCleared();
}

TEST_F(HandoverTest, AutoUpdateOffLeavesTheStagedFiles)
{
    StageUpdate();
    // With AutoUpdate off, neither the installed program nor the updater started by hand installs
    // anything, and the mark stays ready.
    ASSERT_TRUE(env::IniWriteBool(GetIniPath(), "Config", "AutoUpdate", false));
    ASSERT_EQ(Run(Installed(kProgram), {}), 0);
    ASSERT_EQ(Run(Staged(kProgram), {"update"}), 0);
    QThread::msleep(800);
    EXPECT_EQ(Runs(), QStringList({"start " + Installed(kProgram) + " []", "normal " + Installed(kProgram),
                                   "start " + Staged(kProgram) + " [update]", "normal " + Staged(kProgram)}));
    EXPECT_TRUE(Ready());
    EXPECT_EQ(ReadFile(Installed("data.txt")), "data v1");
}

} // namespace

int main(int argc, char** argv)
{
    // The application object lives for the whole run. InitGoogleTest then removes its own flags
    // from argc and argv.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
