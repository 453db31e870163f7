// The program starts into its window on a fresh home folder and keeps
// running until it is told to end.
#include "ProgramTestSupport.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

TEST(AppStartTest, StartsOnAFreshHomeAndMakesItsFolder)
{
    // The program inherits the temporary home through the environment.
    quillo::test::TempHome home;
    ASSERT_TRUE(home.Valid());
    QProcess program;
    ASSERT_TRUE(quillo::test::StartProgram(program));

    // The folder is made before the window waits for the user.
    const QString output = quillo::test::WaitForOutput(program, quillo::test::ReadyLine());
    ASSERT_TRUE(output.contains(quillo::test::ReadyLine())) << output.toStdString();
    const QString folder = QDir(home.Home()).filePath(QStringLiteral("Documents/quillo"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Still running: it waits in its event loop for the user.
    EXPECT_FALSE(program.waitForFinished(1500));
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

// A crash leaves no core file holding the notebook's password or notes, and
// no other process of the user reads the program's memory.
TEST(AppStartTest, KeepsCoreFilesAndOtherProcessesOutOfItsMemory)
{
    quillo::test::TempHome home;
    ASSERT_TRUE(home.Valid());
    QProcess program;
    // Started as a shell with core files on would start it.
    program.setChildProcessModifier([] {
        struct rlimit core {};
        if (::getrlimit(RLIMIT_CORE, &core) == 0) {
            core.rlim_cur = core.rlim_max;
            ::setrlimit(RLIMIT_CORE, &core);
        }
    });
    ASSERT_TRUE(quillo::test::StartProgram(program));
    const QString output = quillo::test::WaitForOutput(program, quillo::test::ReadyLine());
    ASSERT_TRUE(output.contains(quillo::test::ReadyLine())) << output.toStdString();
    const QString proc = QStringLiteral("/proc/%1/").arg(program.processId());

    QFile limits(proc + QStringLiteral("limits"));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = limits.readAll().split('\n');
    QByteArray core;
    for (const QByteArray& line : lines) {
        if (line.startsWith("Max core file size"))
            core = line.simplified();
    }
    EXPECT_EQ(core, "Max core file size 0 0 bytes");
    // The memory of a process that is not dumpable is the kernel's to show,
    // not its user's (root may read it all the same).
    if (::geteuid() != 0) {
        const int fd = ::open(QFile::encodeName(proc + QStringLiteral("environ")).constData(), O_RDONLY | O_CLOEXEC);
        const int error = errno;
        EXPECT_LT(fd, 0) << "another process of the user reads the program's environment";
        EXPECT_EQ(error, EACCES);
        if (fd >= 0)
            ::close(fd);
    }
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

} // namespace
