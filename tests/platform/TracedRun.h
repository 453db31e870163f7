#pragma once
// Runs a test tool under strace, for tests that watch a process's system
// calls from outside or have one of them fail (strace's inject option).
#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

namespace quillo::test {

struct TracedRun {
    int exitCode = -1;
    QByteArray errors; // what the tool wrote to stderr
};

// Runs program with arguments under strace with straceOptions (where the
// trace goes, what it holds, a fault to inject); the test fails when strace
// cannot run it.
inline TracedRun RunTraced(const QStringList& straceOptions, const QString& program, const QStringList& arguments)
{
    TracedRun run;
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
    tool.start(strace, QStringList{QStringLiteral("-qq")} + straceOptions + QStringList{program} + arguments);
    EXPECT_TRUE(tool.waitForStarted());
    EXPECT_TRUE(tool.waitForFinished(-1));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    run.exitCode = tool.exitCode();
    run.errors = tool.readAllStandardError();
    return run;
}

} // namespace quillo::test
