// The end signals reach the real program through its event loop: it saves
// the window state and ends normally.
#include "ProgramTestSupport.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <csignal>

namespace {

TEST(ShellSignalTest, EachEndSignalSavesTheStateAndEndsTheProgram)
{
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        quillo::test::TempHome home;
        ASSERT_TRUE(home.Valid());
        QProcess program;
        ASSERT_TRUE(quillo::test::StartProgram(program));
        const QString output = quillo::test::WaitForOutput(program, quillo::test::ReadyLine());
        ASSERT_TRUE(output.contains(quillo::test::ReadyLine())) << output.toStdString();

        const QString ini = QDir(home.Home()).filePath(QStringLiteral("Documents/quillo/quillo.ini"));
        // Nothing is saved before the end: a first run keeps its state in memory.
        EXPECT_FALSE(QFileInfo::exists(ini));
        ::kill(pid_t(program.processId()), number);
        const bool ended = program.waitForFinished(60000);
        if (!ended) {
            program.kill();
            program.waitForFinished(5000);
        }
        ASSERT_TRUE(ended);
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        QSettings saved(ini, QSettings::IniFormat);
        EXPECT_EQ(saved.value(QStringLiteral("Config/FirstRun")).toString(), QStringLiteral("0"));
        EXPECT_TRUE(saved.contains(QStringLiteral("UiState/Left")));
        EXPECT_EQ(saved.value(QStringLiteral("UiState/Width")).toInt(), 379);
    }
}

} // namespace
