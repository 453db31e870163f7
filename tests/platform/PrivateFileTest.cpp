#include "platform/core/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace quillo {
namespace {

int ModeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(PrivateFileTest, WriterFillsAnOwnerOnlyTemporaryAndReplacesTheTargetOnCommit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const mode_t saved = ::umask(022);
    const QString target = dir.filePath("out.csv");
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    {
        PrivateFileWriter writer(target);
        ASSERT_TRUE(writer.Open());
        EXPECT_EQ(ModeOf(writer.TemporaryPath()), 0600);
        ASSERT_TRUE(writer.Write("half"));
        // destroyed without Commit: the target stays, the temporary goes
    }
    EXPECT_EQ(ReadAll(target), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.csv"});

    PrivateFileWriter writer(target);
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Write("new ") && writer.Write("text"));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(ReadAll(target), QByteArray("new text"));
    EXPECT_EQ(ModeOf(target), 0600);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.csv"});

    PrivateFileWriter nowhere(dir.filePath("no/such/folder/out.csv"));
    EXPECT_FALSE(nowhere.Open());
    EXPECT_FALSE(nowhere.ErrorString().isEmpty());
    ::umask(saved);
}

struct ToolRun {
    int exitCode = -1;
    QByteArray errors; // the reason the tool gives for a failure
};

// Runs the private file tool's op on target under strace with the options
// given (a fault to inject, a trace to write); the test fails when strace
// cannot run it.
ToolRun RunTool(const char* op, const QString& target, const QStringList& straceOptions)
{
    ToolRun run;
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    EXPECT_FALSE(strace.isEmpty()) << "strace is installed by scripts/setup.sh";
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    // The leak checker of a sanitizer build cannot run under a tracer.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + QStringLiteral(":detect_leaks=0"));
    tool.setProcessEnvironment(environment);
    tool.start(strace, QStringList{QStringLiteral("-qq")} + straceOptions
                           + QStringList{QStringLiteral(QUILLO_PRIVATE_FILE_TOOL), QLatin1String(op), target});
    EXPECT_TRUE(tool.waitForStarted());
    EXPECT_TRUE(tool.waitForFinished(-1));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    run.exitCode = tool.exitCode();
    run.errors = tool.readAllStandardError();
    return run;
}

TEST(PrivateFileTest, ATemporaryThatCannotBeLockedIsRemovedAndTheReasonTold)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ToolRun run = RunTool("temporary", dir.filePath("out.csv"),
                                {"-o", dir.filePath("trace.log"), "-e", "trace=flock", "-e",
                                 "inject=flock:error=ENOLCK"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(std::strerror(ENOLCK))) << run.errors.constData();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString(), "trace.log")
        << "a temporary that could not be locked was left";
}

TEST(PrivateFileTest, PermissionBitsOfAFileOrMinusOneWhenThereIsNone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(FilePermissionBits(path), 0600);
    EXPECT_EQ(FilePermissionBits(dir.filePath("missing")), -1);
}

} // namespace
} // namespace quillo
