#include "platform/core/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

TEST(PrivateFileTest, CreateRefusesAFileThatExists)
{
    QTemporaryDir dir;
    const mode_t saved = ::umask(0);
    const QString path = dir.filePath("a");
    QString error;
    ASSERT_TRUE(CreatePrivateFile(path, &error)) << error.toStdString();
    EXPECT_EQ(ModeOf(path), 0600);
    EXPECT_EQ(FilePermissionBits(path), 0600);
    EXPECT_FALSE(CreatePrivateFile(path, &error));
    EXPECT_EQ(FilePermissionBits(dir.filePath("missing")), -1);
    ::umask(saved);
}

} // namespace
} // namespace quillo
