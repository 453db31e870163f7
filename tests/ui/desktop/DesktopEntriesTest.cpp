// The start-at-login entry and the notebook file type in temporary desktop
// folders: quoting, reading back, foreign entries left alone, and the real
// desktop tools reading what was written when they are installed.
#include "ui/desktop/DesktopEntries.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace quillo {
namespace {

void WriteText(const QString& path, const QString& text)
{
    // Creates the parent folders and replaces any earlier content; a failed open returns from this
    // helper only, and the calling test goes on.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// A missing or unreadable file reads as an empty string, which is how tests compare against
// "nothing written".
QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct QuoteCase {
    const char* path;
    const char* written; // the Exec argument as it stands in the file
};

class ExecQuotingTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(ExecQuotingTest, QuotesAndReadsBack)
{
    const QString path = QString::fromUtf8(GetParam().path);
    // Quoting must give the text of the file exactly, and splitting the quoted value followed by "
    // %f" must give back the path and %f, so quoting and reading are inverses.
    const QString written = QuoteExecArgument(path);
    EXPECT_EQ(written, QString::fromUtf8(GetParam().written));
    EXPECT_EQ(SplitExecValue(written + QStringLiteral(" %f")), (QStringList{path, QStringLiteral("%f")}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExecQuotingTest,
    ::testing::Values(QuoteCase{"/usr/bin/quillo", "\"/usr/bin/quillo\""},
                      QuoteCase{"/home/me/My Apps/quillo", "\"/home/me/My Apps/quillo\""},
                      QuoteCase{"/opt/a\"b/quillo", "\"/opt/a\\\\\"b/quillo\""},
                      QuoteCase{"/opt/$HOME/`x`/quillo", "\"/opt/\\\\$HOME/\\\\`x\\\\`/quillo\""},
                      // A literal backslash is four in the file.
                      QuoteCase{"/opt/a\\b/quillo", "\"/opt/a\\\\\\\\b/quillo\""},
                      QuoteCase{"/opt/100%/quillo", "\"/opt/100%%/quillo\""},
                      QuoteCase{"/opt/日本/quillo", "\"/opt/日本/quillo\""}));

TEST(ExecQuotingTest, ReadsUnquotedAndMixedValues)
{
    // Unquoted values split on spaces and tabs, and blanks at either end make no empty arguments.
    EXPECT_EQ(SplitExecValue(QStringLiteral("quillo %f")), (QStringList{"quillo", "%f"}));
    EXPECT_EQ(SplitExecValue(QStringLiteral("  /usr/bin/quillo\t--x  ")), (QStringList{"/usr/bin/quillo", "--x"}));
    // String escapes come first: an escaped blank separates, unless quoted.
    EXPECT_EQ(SplitExecValue(QStringLiteral("/a\\sb")), (QStringList{"/a", "b"}));
    EXPECT_EQ(SplitExecValue(QStringLiteral("\"/a\\sb\"")), (QStringList{"/a b"}));
    // An empty quoted argument is kept as one empty string, whereas an empty value gives no
    // arguments at all.
    EXPECT_EQ(SplitExecValue(QStringLiteral("\"\"")), (QStringList{""}));
    EXPECT_TRUE(SplitExecValue(QString()).isEmpty());
}

class AutostartTest : public ::testing::Test {
protected:
    test::TempHome home;
    QString entry;
    // The space in the path makes every write go through quoting.
    const QString program = QStringLiteral("/opt/Quillo Apps/quillo");
    void SetUp() override
    {
        ASSERT_TRUE(home.Valid());
        // Read in SetUp, after the scratch home exists, so the path lies in that home.
        entry = AutostartEntryPath();
    }
};

TEST_F(AutostartTest, LivesInTheConfigHomesAutostartFolder)
{
    EXPECT_EQ(entry, home.Home() + QStringLiteral("/.config/autostart/quillo.desktop"));
}

TEST_F(AutostartTest, OnWritesAValidEntryAndOffRemovesIt)
{
    // A return of 0 means success for WriteAutostartEntry, here and below.
    EXPECT_FALSE(IsAutostartEntryEnabled(entry, program));
    EXPECT_EQ(WriteAutostartEntry(entry, program, true), 0);
    EXPECT_TRUE(IsAutostartEntryEnabled(entry, program));
    const QHash<QString, QString> keys = ReadDesktopEntry(entry);
    EXPECT_EQ(keys.value(QStringLiteral("Exec")), QStringLiteral("\"/opt/Quillo Apps/quillo\""));
    EXPECT_EQ(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
    // Another copy of the program is not this one.
    EXPECT_FALSE(IsAutostartEntryEnabled(entry, QStringLiteral("/usr/bin/quillo")));
    // Differs from program only in letter case, so the comparison of program paths is exact and
    // case-sensitive.
    EXPECT_FALSE(IsAutostartEntryEnabled(entry, QStringLiteral("/opt/quillo apps/quillo")));

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The desktop validator runs only when it is installed; without it this part passes silently.
    if (!validator.isEmpty()) {
        QProcess check;
        check.start(validator, {entry});
        ASSERT_TRUE(check.waitForFinished(10000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    }

    EXPECT_EQ(WriteAutostartEntry(entry, program, false), 0);
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_FALSE(IsAutostartEntryEnabled(entry, program));
    // Off with no entry is no failure.
    EXPECT_EQ(WriteAutostartEntry(entry, program, false), 0);
}

TEST_F(AutostartTest, EntriesThatDoNotStartThisProgramReadAsOff)
{
    const QString head = QStringLiteral("[Desktop Entry]\nType=Application\nName=Quillo\n");
    const QString exec = QStringLiteral("Exec=\"/opt/Quillo Apps/quillo\"\n");
    // Hidden=true or X-GNOME-Autostart-enabled=false switch the entry off, explicit values of the
    // opposite sense keep it on, and Exec only counts inside the [Desktop Entry] group.
    const struct { const char* name; QString text; bool enabled; } cases[] = {
        {"ours", head + exec, true},
        {"unquoted path of another program", head + QStringLiteral("Exec=/usr/bin/other\n"), false},
        {"hidden", head + exec + QStringLiteral("Hidden=true\n"), false},
        {"disabled", head + exec + QStringLiteral("X-GNOME-Autostart-enabled=false\n"), false},
        {"explicitly enabled", head + exec + QStringLiteral("Hidden=false\nX-GNOME-Autostart-enabled=true\n"), true},
        {"exec in another group", QStringLiteral("[Desktop Entry]\nName=Quillo\n[Desktop Action x]\n") + exec, false},
        {"no exec", head, false},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same entry file, so a case never sees an earlier case's text.
        WriteText(entry, c.text);
        EXPECT_EQ(IsAutostartEntryEnabled(entry, program), c.enabled) << c.name;
    }
    // Switching on replaces a foreign entry; off removes it.
    WriteText(entry, head + QStringLiteral("Exec=/usr/bin/other\n"));
    EXPECT_EQ(WriteAutostartEntry(entry, program, true), 0);
    EXPECT_TRUE(IsAutostartEntryEnabled(entry, program));
}

TEST_F(AutostartTest, AnUnwritableFolderGivesAnErrorCode)
{
    // A file where the autostart folder should be.
    WriteText(home.Home() + QStringLiteral("/.config/autostart"), QStringLiteral("x"));
    // Creating the folder fails on the plain file, so the code is nonzero and the entry still
    // reads as off.
    EXPECT_NE(WriteAutostartEntry(entry, program, true), 0);
    EXPECT_FALSE(IsAutostartEntryEnabled(entry, program));
}

class FileTypeTest : public ::testing::Test {
protected:
    test::TempHome home;
    QuDesktopFolders folders;
    QString ours;
    const QString program = QStringLiteral("/opt/quillo/bin/quillo");
    void SetUp() override
    {
        ASSERT_TRUE(home.Valid());
        // Both the user folder and the single system folder lie in the scratch area, so system
        // installs are simulated without touching the real data folders.
        folders.dataHome = home.Home() + QStringLiteral("/.local/share");
        folders.dataDirs = {home.Root() + QStringLiteral("/system/share")};
        ours = folders.dataHome + QStringLiteral("/applications/quillo.desktop");
    }
    QString Package() const { return folders.dataHome + QStringLiteral("/mime/packages/quillo.xml"); }
};

TEST_F(FileTypeTest, WritesThePackageAndEntryOnceAndRewritesForAMovedProgram)
{
    EXPECT_FALSE(IsNotebookTypeAssociated(folders, program));
    ASSERT_TRUE(WriteNotebookTypeFiles(folders, program, false));
    // The written package must equal NotebookMimePackage byte for byte.
    EXPECT_EQ(ReadText(Package()), NotebookMimePackage());
    const QHash<QString, QString> keys = ReadDesktopEntry(ours);
    // Exec holds the quoted program followed by %f, so the opened file's path is passed on.
    EXPECT_EQ(keys.value(QStringLiteral("Exec")), QStringLiteral("\"/opt/quillo/bin/quillo\" %f"));
    EXPECT_EQ(keys.value(QStringLiteral("MimeType")), QStringLiteral("application/x-quillo-database;"));
    EXPECT_TRUE(QFileInfo::exists(folders.dataHome
                                  + QStringLiteral("/icons/hicolor/48x48/mimetypes/application-x-quillo-database.png")));
    EXPECT_TRUE(QFileInfo::exists(folders.dataHome + QStringLiteral("/icons/hicolor/256x256/apps/quillo.png")));

    // The next start finds it and writes nothing.
    EXPECT_TRUE(IsNotebookTypeAssociated(folders, program));
    // The program moved: our entry is out of date.
    EXPECT_FALSE(IsNotebookTypeAssociated(folders, QStringLiteral("/home/me/quillo")));
    ASSERT_TRUE(WriteNotebookTypeFiles(folders, QStringLiteral("/home/me/quillo"), false));
    // Writing again for the moved program replaces Exec, whose first argument is now the new path.
    EXPECT_EQ(SplitExecValue(ReadDesktopEntry(ours).value(QStringLiteral("Exec"))).value(0),
              QStringLiteral("/home/me/quillo"));
    // A missing package makes our entry incomplete.
    QFile::remove(Package());
    EXPECT_FALSE(IsNotebookTypeAssociated(folders, QStringLiteral("/home/me/quillo")));
}

TEST_F(FileTypeTest, AnAssociationOfOthersIsLeftAloneAndTheTypeInstalledBesideIt)
{
    // An entry of another program whose MimeType list includes the notebook type.
    const QString claim = QStringLiteral("[Desktop Entry]\nType=Application\nName=Other\nExec=other %f\n"
                                         "MimeType=text/plain;application/x-quillo-database;\n");
    const QString system = folders.dataDirs[0];
    const QString user = folders.dataHome;
    // Wraps a body in the XML head and the shared-mime-info root element.
    const auto package = [](const char* body) {
        return QStringLiteral("<?xml version=\"1.0\"?>\n"
                              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n")
               + QLatin1String(body) + QStringLiteral("</mime-info>\n");
    };
    const QString defines = package("<mime-type type=\"application/x-quillo-database\">"
                                    "<glob pattern=\"*.qudbx\"/></mime-type>\n");
    // Names the type without defining it.
    const QString names = package("<mime-type type=\"application/x-other\">"
                                  "<sub-class-of type=\"application/x-quillo-database\"/></mime-type>\n");
    const QString otherTypes =
        QStringLiteral("[Desktop Entry]\nType=Application\nName=Other\nExec=other\nMimeType=text/plain;\n");
    // Taken together: association needs an entry claiming the type and a package defining it;
    // entries of others are never rewritten; our own entry is written only when no visible entry
    // claims the type.
    const struct {
        const char* name;
        QString path, text;            // an entry that is there before
        QString packagePath, packageText; // a MIME package that is there before
        bool associated;               // nothing to write
        bool ownEntry;                 // our entry written
    } cases[] = {
        // A system install carries the type and its entry.
        {"system entry and type", system + QStringLiteral("/applications/quillo.desktop"), claim,
         system + QStringLiteral("/mime/packages/quillo.xml"), defines, true, false},
        {"another program with its own package", user + QStringLiteral("/applications/other.desktop"), claim,
         user + QStringLiteral("/mime/packages/other.xml"), defines, true, false},
        // Entries of others without any definition of the type: the type
        // is installed, the entries stay.
        {"system entry, no type", system + QStringLiteral("/applications/quillo.desktop"), claim,
         QString(), QString(), false, false},
        {"another program of the user, no type", user + QStringLiteral("/applications/other.desktop"), claim,
         QString(), QString(), false, false},
        {"another program, a package that only names the type", user + QStringLiteral("/applications/other.desktop"),
         claim, system + QStringLiteral("/mime/packages/other.xml"), names, false, false},
        // The user's own quillo.desktop, not written by the program.
        {"hand-written entry of ours, no type", ours, claim, QString(), QString(), false, false},
        {"entry for other types", user + QStringLiteral("/applications/other.desktop"), otherTypes,
         QString(), QString(), false, true},
        {"hidden entry", user + QStringLiteral("/applications/other.desktop"), claim + QStringLiteral("Hidden=true\n"),
         QString(), QString(), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty home and an empty system folder; WriteText recreates the
        // folders it needs.
        QDir(home.Home()).removeRecursively();
        QDir(home.Root() + QStringLiteral("/system")).removeRecursively();
        WriteText(c.path, c.text);
        if (!c.packagePath.isEmpty())
            WriteText(c.packagePath, c.packageText);
        EXPECT_EQ(IsNotebookTypeAssociated(folders, program), c.associated);

        ASSERT_TRUE(WriteNotebookTypeFiles(folders, program, false));
        // Whatever stood there before, writing the files once leaves the type associated.
        EXPECT_TRUE(IsNotebookTypeAssociated(folders, program));
        // The entry present before must be left exactly as it was, even when it sits at our own
        // entry's path.
        EXPECT_EQ(ReadText(c.path), c.text);
        if (!c.packagePath.isEmpty()) {
            EXPECT_EQ(ReadText(c.packagePath), c.packageText);
        }
        // Our package only where no definition was, and then with its icon.
        const bool defined = c.packageText == defines;
        EXPECT_EQ(ReadText(Package()), defined ? QString() : NotebookMimePackage());
        EXPECT_EQ(QFileInfo::exists(folders.dataHome + QStringLiteral(
                                        "/icons/hicolor/48x48/mimetypes/application-x-quillo-database.png")),
                  !defined);
        // Our own entry is told apart by the registration key being "true"; an entry not written
        // by the program, even at the same path, lacks it.
        EXPECT_EQ(ReadDesktopEntry(ours).value(QStringLiteral("X-Quillo-Registered")) == QLatin1String("true"),
                  c.ownEntry);
    }
}

TEST_F(FileTypeTest, TheInstalledPackageIsTheOneTheProgramWrites)
{
    // Compares the packaging file in the source tree with the package the program writes, so
    // neither can change without the other.
    EXPECT_EQ(ReadText(QStringLiteral(QUILLO_SOURCE_DIR "/resources/desktop/quillo.xml")), NotebookMimePackage());
}

TEST_F(FileTypeTest, TheDesktopToolsReadWhatWasWritten)
{
    const QString umd = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The test needs all three tools and is skipped when any is missing.
    if (umd.isEmpty() || xdgMime.isEmpty() || validator.isEmpty())
        GTEST_SKIP() << "update-mime-database, xdg-mime or desktop-file-validate not installed";
    folders.dataDirs = {QStringLiteral("/usr/share")};
    // Called with true here, unlike the tests above, which pass false and do not wait on any MIME
    // cache.
    ASSERT_TRUE(WriteNotebookTypeFiles(folders, program, true));

    QProcess check;
    check.start(validator, {ours});
    ASSERT_TRUE(check.waitForFinished(10000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();

    // The tools run on their own: wait for the MIME cache and the default.
    const QString cache = folders.dataHome + QStringLiteral("/mime/mime.cache");
    const QString notebook = home.Home() + QStringLiteral("/notes.qudbx");
    WriteText(notebook, QStringLiteral("SQLite format 3"));
    QString type;
    QString handler;
    // Polls up to 100 times, 100 ms apart (about 10 s), until the cache exists and xdg-mime
    // reports our desktop id as the default handler.
    for (int i = 0; i < 100; ++i) {
        if (QFileInfo::exists(cache)) {
            QProcess query;
            query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                                  QLatin1String(kNotebookMimeType)});
            query.waitForFinished(10000);
            handler = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
            if (handler == QLatin1String(kDesktopId))
                break;
        }
        QThread::msleep(100);
    }
    EXPECT_EQ(handler, QLatin1String(kDesktopId));
    // The type of a notebook file by its name, through the MIME database.
    QProcess query;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // xdg-mime chooses how to answer by the desktop it detects, so the desktop is fixed for this
    // query.
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    query.setProcessEnvironment(env);
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("filetype"), notebook});
    ASSERT_TRUE(query.waitForFinished(10000));
    type = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    EXPECT_EQ(type, QLatin1String(kNotebookMimeType));
}

} // namespace
} // namespace quillo
