// Files that hold secrets are the owner's only, whatever the umask allows.
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <sys/types.h>

namespace quillo::test {
namespace {

// Returns only the permission bits, with the file type and the setuid, setgid and sticky bits
// masked off, so a file created 0600 compares equal to 0600. A failed stat, such as for a missing
// file, gives -1, which matches no mode and so fails the check.
int ModeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return static_cast<int>(info.st_mode & 0777);
}

// Runs the test under the usual umask 022, which lets a plain create make
// files that every local user can read.
class FileModeTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // umask returns the mask it replaces, which is kept so that TearDown can put it back for
        // later tests.
        m_umask = ::umask(022);
    }
    void TearDown() override { ::umask(m_umask); }

    QStringList LeftOvers() const
    {
        // The listing includes hidden files, so a dot-named temporary left by a write would show
        // up here.
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    mode_t m_umask = 0;
};

TEST_F(FileModeTest, NewNotebookAndCsvExportAreTheOwnersOnly)
{
    CreateAndOpen("book.qudbx");
    EXPECT_EQ(ModeOf(Path("book.qudbx")), 0600);
    AddRecord("note", "example.org", "me", "secret");

    struct Case {
        const char* what;
        int earlierMode; // -1: no file there before
    };
    // The second case shows that the export does not simply keep the mode of a file already in
    // place: an existing 0644 file must also come out 0600.
    const Case cases[] = {{"a new file", -1}, {"over a file every user could read", 0644}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString csv = Path("export.csv");
        QFile::remove(csv);
        if (c.earlierMode >= 0) {
            QFile old(csv);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old\r\n");
            old.close();
            // chmod sets exactly the case's mode, independent of the umask the create used.
            ASSERT_EQ(::chmod(QFile::encodeName(csv).constData(), static_cast<mode_t>(c.earlierMode)), 0);
        }
        ASSERT_TRUE(m_data.ExportCsv(csv));
        EXPECT_EQ(ModeOf(csv), 0600);
        QFile written(csv);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll().contains("secret"));
    }
    EXPECT_EQ(LeftOvers(), (QStringList{"book.qudbx", "export.csv"})); // no temporary left beside them
}

TEST_F(FileModeTest, ReKeyKeepsTheEarlierModeOfTheFile)
{
    const int modes[] = {0600, 0640};
    for (const int mode : modes) {
        SCOPED_TRACE(mode);
        // The mode is formatted in base 8, so 0640 gives "book-640.qudbx" and each pass gets its
        // own notebook.
        const QString name = QStringLiteral("book-%1.qudbx").arg(mode, 0, 8);
        CreateAndOpen(name, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(Path(name)).constData(), static_cast<mode_t>(mode)), 0);
        ASSERT_TRUE(m_data.ChangeDbPassword("old", "new"));
        // The mode set before the change survives it: 0640 stays 0640 and is not narrowed to 0600.
        EXPECT_EQ(ModeOf(Path(name)), mode);
        m_data.CloseDatabase();
        // Opening with the new password shows that the re-key really took effect.
        EXPECT_TRUE(Open(name, "new"));
        m_data.CloseDatabase();
    }
}

} // namespace
} // namespace quillo::test
