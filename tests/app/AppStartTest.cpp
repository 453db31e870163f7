// The program starts into its window on a fresh home folder and keeps
// running until it is told to end.
#include "ProgramTestSupport.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace {

TEST(AppStartTest, StartsOnAFreshHomeAndMakesItsFolder)
{
    // The program inherits the temporary home through the environment.
    quillo::test::TempHome home;
    ASSERT_TRUE(home.Valid());
    QProcess program;
    ASSERT_TRUE(quillo::test::StartProgram(program));

    const QString folder = QDir(home.Home()).filePath(QStringLiteral("Documents/quillo"));
    for (int i = 0; i < 100 && !QFileInfo(folder).isDir(); ++i)
        QThread::msleep(50);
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
