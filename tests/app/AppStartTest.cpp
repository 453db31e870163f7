// The program starts into its window on a fresh home folder and keeps
// running until it is told to end.
#include "ProgramTestSupport.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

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

} // namespace
