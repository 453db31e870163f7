/*
 * Tests the writer that fills a hidden temporary beside a target file and swaps it in on commit,
 * and the permission reader FilePermissionBits. The first test drives PrivateFileWriter in-process
 * under umask 022. The next two run the separate private file tool under strace, have one flock or
 * close call fail, and then check the tool's exit code, its stderr and which files the directory
 * still holds. The close test runs the tool twice: a clean run finds which close belongs to the
 * temporary, and a second run with the same calls makes exactly that close fail.
 */
#include "platform/core/PrivateFile.h"

#include "TracedRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace quillo {
namespace {

// Permission bits of path, with st_mode masked by 0777 (a regular file with mode 0100600 gives
// 0600), or -1 when stat fails, as for a missing file.
int ModeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}

// A file that cannot be opened reads as a marker text, so comparing it with expected content fails
// instead of matching an empty result.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(PrivateFileTest, WriterFillsAnOwnerOnlyTemporaryAndReplacesTheTargetOnCommit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Under umask 022 a plainly created file is 0644, so getting 0600 shows that the writer
    // narrows the mode itself; the old mask is put back at the end.
    const mode_t saved = ::umask(022);
    const QString target = dir.filePath("out.csv");
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    {
        PrivateFileWriter writer(target);
        ASSERT_TRUE(writer.Open());
        // The temporary is already owner-only right after Open, before any byte is written to it.
        EXPECT_EQ(ModeOf(writer.TemporaryPath()), 0600);
        ASSERT_TRUE(writer.Write("half"));
        // destroyed without Commit: the target stays, the temporary goes
    }
    EXPECT_EQ(ReadAll(target), QByteArray("old"));
    // Hidden is included because the temporary's name starts with a dot; only the untouched target
    // may remain.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.csv"});

    PrivateFileWriter writer(target);
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Write("new ") && writer.Write("text"));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(ReadAll(target), QByteArray("new text"));
    // The committed target has the temporary's 0600, not the 0644 the old file was created with.
    EXPECT_EQ(ModeOf(target), 0600);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.csv"});

    // Open fails when the target's folder does not exist, and it must then give a non-empty
    // reason.
    PrivateFileWriter nowhere(dir.filePath("no/such/folder/out.csv"));
    EXPECT_FALSE(nowhere.Open());
    EXPECT_FALSE(nowhere.ErrorString().isEmpty());
    ::umask(saved);
}

// Runs the private file tool's op on target under strace.
test::TracedRun RunTool(const char* op, const QString& target, const QStringList& straceOptions)
{
    // The macro is the tool's executable, run with the op word and the target as its two
    // arguments.
    return test::RunTraced(straceOptions, QStringLiteral(QUILLO_PRIVATE_FILE_TOOL), {QLatin1String(op), target});
}

TEST(PrivateFileTest, ATemporaryThatCannotBeLockedIsRemovedAndTheReasonTold)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // strace makes the tool's flock calls fail with ENOLCK, so the temporary cannot be locked; the
    // trace log is written into the same directory and is therefore the only file expected
    // afterwards.
    const test::TracedRun run = RunTool("temporary", dir.filePath("out.csv"),
                                {"-o", dir.filePath("trace.log"), "-e", "trace=flock", "-e",
                                 "inject=flock:error=ENOLCK"});
    EXPECT_EQ(run.exitCode, 1);
    // The tool prints its error string on stderr, and that string must carry the system's text for
    // ENOLCK.
    EXPECT_TRUE(run.errors.contains(std::strerror(ENOLCK))) << run.errors.constData();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString(), "trace.log")
        << "a temporary that could not be locked was left";
}

// The lines of a trace that strace wrote with -y, for calls of name.
QList<QByteArray> TracedCalls(const QString& log, const QByteArray& name)
{
    QList<QByteArray> calls;
    for (const QByteArray& line : ReadAll(log).split('\n')) {
        // A traced call's line begins with its name and an opening parenthesis, so matching name
        // plus '(' skips calls whose names merely start with name, such as close_range for close.
        if (line.startsWith(name + '(')) {
            calls << line;
        }
    }
    return calls;
}

TEST(PrivateFileTest, AWriteWhoseCloseFailsLeavesTheTargetAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Which close of the run is the temporary's (named by the path its
    // descriptor has then, the temporary's or, once renamed, the target's):
    // the how-manyth. The run does the same calls in the same order each
    // time, so a second run can have that one fail.
    const QString first = dir.filePath("first.log");
    // The counting run uses its own target and must succeed, so its closes are those of the normal
    // path.
    ASSERT_EQ(RunTool("write", dir.filePath("counted.csv"), {"-y", "-o", first, "-e", "trace=close"}).exitCode, 0);
    const QList<QByteArray> closes = TracedCalls(first, "close");
    int temporaryClose = 0;
    // The loop stops at the first match; temporaryClose is the 1-based position among close calls,
    // the way strace's when= counts them.
    for (int i = 0; i < closes.size() && temporaryClose == 0; ++i) {
        // With -y strace prints each descriptor's path: the temporary is .counted.csv.part-… until
        // renamed, after which the same descriptor shows counted.csv, so either form marks its
        // close.
        if (closes[i].contains("/.counted.csv.part-") || closes[i].contains("/counted.csv>")) {
            temporaryClose = i + 1;
        }
    }
    ASSERT_GT(temporaryClose, 0) << "the temporary was never closed";

    const QString target = dir.filePath("out.csv");
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    const QString second = dir.filePath("second.log");
    const test::TracedRun run = RunTool("write", target,
                                {"-y", "-o", second, "-e", "trace=close", "-e",
                                 QStringLiteral("inject=close:error=EIO:when=%1").arg(temporaryClose)});
    QList<QByteArray> injected;
    for (const QByteArray& call : TracedCalls(second, "close")) {
        if (call.endsWith("(INJECTED)")) {
            injected << call;
        }
    }
    // Exactly one close was failed, and the next check confirms it was the temporary's and not
    // some other descriptor's.
    ASSERT_EQ(injected.size(), 1);
    ASSERT_TRUE(injected[0].contains("/.out.csv.part-") || injected[0].contains("/out.csv>"))
        << injected[0].constData();

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(std::strerror(EIO))) << run.errors.constData();
    // The failed close must stop the commit: the target keeps "old", no temporary remains, and the
    // only other entries are the first run's target and the two logs.
    EXPECT_EQ(ReadAll(target), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString(),
              "counted.csv first.log out.csv second.log");
}

TEST(PrivateFileTest, PermissionBitsOfAFileOrMinusOneWhenThereIsNone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Owner read and write only, so the expected bits are 0600.
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(FilePermissionBits(path), 0600);
    // A path that does not exist gives -1 instead of a mode.
    EXPECT_EQ(FilePermissionBits(dir.filePath("missing")), -1);
}

} // namespace
} // namespace quillo
