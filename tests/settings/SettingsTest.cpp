// The settings file, the program folder, window state and recent files,
// against a temporary home folder.
#include "settings/Settings.h"

#include "TempHome.h"
#include "platform/env/IniFile.h"
#include "platform/env/KeyStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

using quillo::QuUiState;

namespace {

// Literals are UTF-8, so the Cyrillic, Japanese and snowman rows below compare as written.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The TempHome member is built before SetUp runs, so EnsureDocumentsFolder creates the program
// folder under the temporary home for every test of this fixture.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { quillo::EnsureDocumentsFolder(); }

    // Where the fixture expects the program folder and its settings file, under the temporary
    // home's Documents.
    QString Folder() const { return home.Home() + S("/Documents/quillo"); }

    // WriteOnly truncates, so each call replaces the whole settings file.
    void WriteIni(const QByteArray& text)
    {
        QFile f(quillo::GetIniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // An absent file reads as empty bytes.
    QByteArray ReadIni() const
    {
        QFile f(quillo::GetIniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Always writes a [Config] Path so tests can check it survives a recent-list rewrite; a null
    // entry becomes an empty "dbN=" line, a gap in the keys.
    void SetRecent(const QStringList& files)
    {
        QByteArray text = "[Config]\nPath=/keep/me.qu\n[Recent]\n";
        for (int i = 0; i < files.size(); ++i)
            text += "db" + QByteArray::number(i) + "=" + files[i].toUtf8() + "\n";
        WriteIni(text);
    }
    // Loads with true for loading; the state starts default-built, which only matters for fields
    // not kept in the file.
    QuUiState Loaded()
    {
        QuUiState state;
        quillo::LoadSaveUiState(state, true);
        return state;
    }

    quillo::test::TempHome home;
};

} // namespace

// ---- Program folder and paths -------------------------------------------------

TEST_F(SettingsTest, ProgramFolderPathsAndKeys)
{
    // EnsureDocumentsFolder also creates the Software/Quillo/Updater key, which the key store
    // keeps as nested folders under ~/.config/quillo/registry.
    EXPECT_TRUE(QFileInfo(Folder()).isDir());
    EXPECT_EQ(quillo::GetDocumentPath(S("db.qu")), Folder() + S("/db.qu"));
    EXPECT_EQ(quillo::GetIniPath(), Folder() + S("/quillo.ini"));
    EXPECT_TRUE(quillo::env::KeyStoreKeyExists(S("Software/Quillo/Updater")));
    EXPECT_TRUE(QFileInfo(home.Home() + S("/.config/quillo/registry/Software/Quillo/Updater")).isDir());
    quillo::EnsureDocumentsFolder(); // a second start finds everything in place
    EXPECT_TRUE(QFileInfo(Folder()).isDir());
}

// A plain TEST with its own TempHome, so no fixture SetUp has made the folder yet; $HOME in
// XDG_DOCUMENTS_DIR is expanded to the temporary home.
TEST(SettingsPaths, DocumentsFolderFollowsTheUserDirs)
{
    quillo::test::TempHome home;
    QDir().mkpath(home.Home() + S("/.config"));
    QFile dirs(home.Home() + S("/.config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Eigene Dateien/Dokumente\"\n");
    dirs.close();
    const QString folder = home.Home() + S("/Eigene Dateien/Dokumente/quillo");
    EXPECT_EQ(quillo::GetIniPath(), folder + S("/quillo.ini"));
    EXPECT_FALSE(QFileInfo::exists(folder)); // paths alone create nothing
    quillo::EnsureDocumentsFolder();         // missing parents included
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// The name is whatever follows the last slash, so a trailing slash gives an empty name and a
// string without slashes comes back whole; dots play no part.
TEST(SettingsPaths, FileName)
{
    const char* cases[][2] = {
        {"/home/u/Documents/quillo/db.qu", "db.qu"},
        {"db.qu", "db.qu"},
        {"/a/b.c/noext", "noext"},
        {"/a/archive.tar.gz", "archive.tar.gz"},
        {"/a/Zählung ☃.qudbx", "Zählung ☃.qudbx"},
        {"/a/b/", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quillo::GetFileName(S(c[0])), S(c[1])) << c[0];
}

// Root ignores permission bits, so the test is skipped there. Software is made read-only before
// CreateRegistryKeys and writable again straight after, so the temporary home can be removed; the
// only outcome checked is that no Software/Quillo key appears.
TEST(SettingsPaths, NoKeysWithoutAWritableSoftwareKey)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes everywhere";
    quillo::test::TempHome home;
    ASSERT_TRUE(quillo::env::KeyStoreCreateKey(S("Software")));
    const QByteArray software = QFile::encodeName(quillo::env::KeyStorePath(S("Software")));
    ASSERT_EQ(::chmod(software.constData(), 0500), 0);
    quillo::CreateRegistryKeys();
    ::chmod(software.constData(), 0700);
    EXPECT_FALSE(quillo::env::KeyStoreKeyExists(S("Software/Quillo")));
}

// ---- Window state ---------------------------------------------------------------

TEST_F(SettingsTest, UiStateDefaultsWhenTheFileIsAbsent)
{
    // Every field gets a non-default value first, so each check below shows that loading without a
    // file writes the default rather than leaving the field.
    QuUiState state;
    state.Left = state.Top = state.Width = state.Height = 77;
    state.RecordCount = 33;
    state.PrevViewIndex = 4;
    state.ViewIndex = 6;
    state.DocUiProject = 5;
    state.DocFontSize = 40;
    state.DocFontColor = 0x12345678u;
    state.DocBkColor = 0x87654321u;
    state.DisableMarkdown = state.DetailExtend = true;
    state.FirstRun = false;
    state.TagTitle = S("t");
    state.Path = S("/p");
    quillo::LoadSaveUiState(state, true);
    EXPECT_EQ(state.Left, 100);
    EXPECT_EQ(state.Top, 100);
    EXPECT_EQ(state.Width, 360);
    EXPECT_EQ(state.Height, 560);
    EXPECT_EQ(state.ViewIndex, 0);
    EXPECT_EQ(state.DocUiProject, 1);
    EXPECT_EQ(state.DocBkColor, 0xFFFFFFFFu);
    EXPECT_EQ(state.DocFontColor, 0xFF000000u); // opaque black: "Custom" never starts invisible
    EXPECT_EQ(state.DocFontSize, 14);
    EXPECT_FALSE(state.DisableMarkdown);
    EXPECT_FALSE(state.DetailExtend);
    EXPECT_EQ(state.TagTitle, QString());
    EXPECT_TRUE(state.FirstRun);
    EXPECT_EQ(state.Path, Folder() + S("/db.qu"));
    // Not kept in the file: left alone.
    EXPECT_EQ(state.RecordCount, 33);
    EXPECT_EQ(state.PrevViewIndex, 4);
    EXPECT_FALSE(QFile::exists(quillo::GetIniPath())); // loading writes nothing
}

TEST_F(SettingsTest, UiStateRoundTrip)
{
    // DocFontSize 300 sits at the top of its accepted range and DocUiProject 0 at the bottom (see
    // UiStateValueForms), so both must round-trip unchanged.
    QuUiState saved;
    saved.Left = -1200;
    saved.Top = 45;
    saved.Width = 9000;   // taken as it stands
    saved.Height = -3;
    saved.RecordCount = 12;
    saved.ViewIndex = 6;
    saved.DocUiProject = 0;
    saved.DocFontSize = 300;
    saved.DocFontColor = 0x80FF0000u;
    saved.DocBkColor = 0xFFFFFFFFu;
    saved.DisableMarkdown = true;
    saved.DetailExtend = true;
    saved.FirstRun = false;
    // The semicolon, equals sign, snowman and literal backslash-n must all survive a save and
    // load.
    saved.TagTitle = S("Reise; 2024 = ☃ \\n");
    saved.Path = S("/home/u/Документы/мой файл.qudbx");
    quillo::LoadSaveUiState(saved, false);

    const QByteArray text = ReadIni();
    // Colours are written as signed 32-bit decimals: 0xFFFFFFFF is -1, and 0x80FF0000 (2164195328)
    // minus 2^32 is -2130771968; flags are written as 1 and 0.
    for (const char* line : {"DocBkColor=-1\n", "DocFontColor=-2130771968\n",
                             "DisableMarkdown=1\n", "FirstRun=0\n", "Left=-1200\n"})
        EXPECT_TRUE(text.contains(line)) << line << " in\n" << text.constData();

    QuUiState loaded;
    // RecordCount is not stored, so the 99 set here must survive the load.
    loaded.RecordCount = 99;
    quillo::LoadSaveUiState(loaded, true);
    EXPECT_EQ(loaded.Left, saved.Left);
    EXPECT_EQ(loaded.Top, saved.Top);
    EXPECT_EQ(loaded.Width, saved.Width);
    EXPECT_EQ(loaded.Height, saved.Height);
    EXPECT_EQ(loaded.ViewIndex, saved.ViewIndex);
    EXPECT_EQ(loaded.DocUiProject, saved.DocUiProject);
    EXPECT_EQ(loaded.DocFontSize, saved.DocFontSize);
    EXPECT_EQ(loaded.DocFontColor, saved.DocFontColor);
    EXPECT_EQ(loaded.DocBkColor, saved.DocBkColor);
    EXPECT_EQ(loaded.DisableMarkdown, saved.DisableMarkdown);
    EXPECT_EQ(loaded.DetailExtend, saved.DetailExtend);
    EXPECT_EQ(loaded.FirstRun, saved.FirstRun);
    EXPECT_EQ(loaded.TagTitle, saved.TagTitle);
    EXPECT_EQ(loaded.Path, saved.Path);
    EXPECT_EQ(loaded.RecordCount, 99);
}

TEST_F(SettingsTest, UiStateValueForms)
{
    // Each row writes a lowercase [uistate] header, so section names match in any case, and so
    // does the key in "viewindex=3".
    struct Case {
        const char* line; // in [UiState] unless it names [Config]
        int32_t QuUiState::*field;
        // Integers accept decimal or 0x hex with surrounding spaces; trailing text, an empty value
        // or a number beyond 32 bits gives the field's default. DocUiProject must lie in 0..7,
        // else 1; DocFontSize in 1..300, else 14.
        int32_t expected;
    } cases[] = {
        {"DocUiProject=8", &QuUiState::DocUiProject, 1},
        {"DocUiProject=-1", &QuUiState::DocUiProject, 1},
        {"DocUiProject=0x80000000", &QuUiState::DocUiProject, 1},
        {"DocUiProject=0", &QuUiState::DocUiProject, 0},
        {"DocUiProject=7", &QuUiState::DocUiProject, 7},
        {"DocUiProject=seven", &QuUiState::DocUiProject, 1},
        {"DocFontSize=0", &QuUiState::DocFontSize, 14},
        {"DocFontSize=301", &QuUiState::DocFontSize, 14},
        {"DocFontSize=-5", &QuUiState::DocFontSize, 14},
        {"DocFontSize=300", &QuUiState::DocFontSize, 300},
        {"DocFontSize=1", &QuUiState::DocFontSize, 1},
        {"DocFontSize=0x12C", &QuUiState::DocFontSize, 300},
        {"Left=0x10", &QuUiState::Left, 16},
        {"Left=-40", &QuUiState::Left, -40},
        {"Top=12px", &QuUiState::Top, 100},
        {"Width=", &QuUiState::Width, 360},
        {"Height=99999999999", &QuUiState::Height, 560},
        {"ViewIndex= 5 ", &QuUiState::ViewIndex, 5},
        {"viewindex=3", &QuUiState::ViewIndex, 3},
    };
    for (const Case& c : cases) {
        WriteIni(QByteArray("[uistate]\n") + c.line + "\n");
        const QuUiState state = Loaded();
        EXPECT_EQ(state.*c.field, c.expected) << c.line;
    }

    // Colours read as signed decimals or as hex bit patterns; -16777216 is 0xFF000000, and a word
    // such as white gives the default.
    struct Colour {
        const char* line;
        uint32_t QuUiState::*field;
        uint32_t expected;
    } colours[] = {
        {"DocBkColor=-1", &QuUiState::DocBkColor, 0xFFFFFFFFu},
        {"DocBkColor=0xFF00FF00", &QuUiState::DocBkColor, 0xFF00FF00u},
        {"DocBkColor=-16777216", &QuUiState::DocBkColor, 0xFF000000u},
        {"DocBkColor=white", &QuUiState::DocBkColor, 0xFFFFFFFFu},
        {"DocFontColor=0x00ABCDEF", &QuUiState::DocFontColor, 0x00ABCDEFu},
        {"DocFontColor=4294967295", &QuUiState::DocFontColor, 0xFF000000u}, // beyond 32-bit signed: the default
    };
    for (const Colour& c : colours) {
        WriteIni(QByteArray("[UiState]\n") + c.line + "\n");
        const QuUiState state = Loaded();
        EXPECT_EQ(state.*c.field, c.expected) << c.line;
    }

    // Flags are integers, and any non-zero value means true; text such as "true" or "no" is not a
    // number, so the field keeps its default, false for DisableMarkdown and true for FirstRun,
    // which lives in [Config].
    struct Flag {
        const char* text;
        bool QuUiState::*field;
        bool expected;
    } flags[] = {
        {"[UiState]\nDisableMarkdown=1", &QuUiState::DisableMarkdown, true},
        {"[UiState]\nDisableMarkdown=2", &QuUiState::DisableMarkdown, true},
        {"[UiState]\nDisableMarkdown=0x0", &QuUiState::DisableMarkdown, false},
        {"[UiState]\nDisableMarkdown=true", &QuUiState::DisableMarkdown, false},
        {"[UiState]\nDetailExtend=-1", &QuUiState::DetailExtend, true},
        {"[Config]\nFirstRun=0", &QuUiState::FirstRun, false},
        {"[Config]\nFirstRun=no", &QuUiState::FirstRun, true},
        {"[CONFIG]\nfirstrun=1", &QuUiState::FirstRun, true},
    };
    for (const Flag& f : flags) {
        WriteIni(QByteArray(f.text) + "\n");
        const QuUiState state = Loaded();
        EXPECT_EQ(state.*f.field, f.expected) << f.text;
    }

    // When a key appears twice, the first line wins, even when the two spellings differ only in
    // case; an empty TagTitle loads as empty.
    WriteIni("[Config]\npath=/data/notes.qudbx\nPath=/second\n[UiState]\nTagTitle=\n");
    const QuUiState state = Loaded();
    EXPECT_EQ(state.Path, S("/data/notes.qudbx"));
    EXPECT_EQ(state.TagTitle, QString());
}

// Saving the window state rewrites only its own keys: [Update], [Recent] and [Notify] read back as
// before.
TEST_F(SettingsTest, UiStateSaveKeepsTheOtherSections)
{
    WriteIni("[Update]\nupdater=/c/quillo_updater/quillo\ntarget=/opt/quillo\nready=1\n"
             "[Recent]\ndb0=/a.qu\n[Notify]\nLastMessageAt=5\n");
    QuUiState state;
    state.TagTitle = S("x\n[Update]\nready=0"); // cannot be one line: not stored
    state.Path = S("/b.qu");
    quillo::LoadSaveUiState(state, false);
    using quillo::env::IniReadString;
    const QString ini = quillo::GetIniPath();
    EXPECT_EQ(IniReadString(ini, S("Update"), S("updater"), QString()), S("/c/quillo_updater/quillo"));
    EXPECT_EQ(IniReadString(ini, S("Update"), S("ready"), QString()), S("1"));
    EXPECT_EQ(quillo::GetRecentFiles(), QStringList{S("/a.qu")});
    EXPECT_EQ(quillo::GetLastMessageAt(), 5);
    // The line breaks in TagTitle must not become lines of their own, so ready=0 never appears and
    // TagTitle loads empty.
    EXPECT_FALSE(ReadIni().contains("ready=0"));
    EXPECT_EQ(Loaded().Path, S("/b.qu"));
    EXPECT_EQ(Loaded().TagTitle, QString());
}

// A value of about 1 MB is still read, while a 50 MB file is treated as absent: defaults, no
// recent files, and every write through these functions leaves its bytes as they were. The cut-off
// lies between these two sizes.
TEST_F(SettingsTest, AFileFarLargerThanSettingsIsNeitherReadNorRewritten)
{
    const struct {
        const char* what;
        int valueBytes;
        bool read;
    } cases[] = {
        {"one long value", 1000 * 1000, true},
        {"a file of 50 MB", 50 * 1000 * 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray text = "[UiState]\nWidth=999\nTagTitle=" + QByteArray(c.valueBytes, 't') +
                                "\n[Recent]\ndb0=/a.qu\n";
        WriteIni(text);
        const QuUiState state = Loaded();
        // Width 999 before the long value and the recent entry after it show that the whole file
        // was parsed, not just its start.
        EXPECT_EQ(state.Width, c.read ? 999 : 360);
        EXPECT_EQ(state.TagTitle.size(), c.read ? c.valueBytes : 0);
        EXPECT_EQ(quillo::GetRecentFiles(), c.read ? QStringList{S("/a.qu")} : QStringList());
        if (c.read)
            continue;
        // Kept as it is, like a file that cannot be read.
        QuUiState changed = state;
        // Each of the three writers is tried, and the file must still match byte for byte.
        changed.Width = 500;
        quillo::LoadSaveUiState(changed, false);
        quillo::UpdateRecentFiles(S("/b.qu"), true);
        quillo::SetLastMessageAt(7);
        EXPECT_TRUE(ReadIni() == text);
    }
}

// ---- Recent files -----------------------------------------------------------------

TEST_F(SettingsTest, RecentFiles)
{
    // The list keeps at most five paths, newest first. Adding moves a path to the front and drops
    // its other copies; removing drops every copy. Matching is exact, case included. An empty path
    // changes nothing, empty entries are dropped, and a path with a line break is not stored.
    const QStringList five = {S("/f/0.qu"), S("/f/1.qu"), S("/f/2.qu"), S("/f/3.qu"), S("/f/4.qu")};
    struct Case {
        const char* name;
        QStringList before;
        QString path;
        bool add;
        QStringList after;
    } cases[] = {
        {"listed file moves to the front", five, S("/f/3.qu"), true,
         {S("/f/3.qu"), S("/f/0.qu"), S("/f/1.qu"), S("/f/2.qu"), S("/f/4.qu")}},
        {"sixth file pushes the oldest out", five, S("/f/new.qu"), true,
         {S("/f/new.qu"), S("/f/0.qu"), S("/f/1.qu"), S("/f/2.qu"), S("/f/3.qu")}},
        {"first file", {}, S("/f/a.qu"), true, {S("/f/a.qu")}},
        {"newest again", {S("/f/a.qu"), S("/f/b.qu")}, S("/f/a.qu"), true,
         {S("/f/a.qu"), S("/f/b.qu")}},
        {"removal", {S("/f/a.qu"), S("/f/b.qu"), S("/f/c.qu")}, S("/f/b.qu"), false,
         {S("/f/a.qu"), S("/f/c.qu")}},
        {"removal is exact about case", {S("/f/a.qu"), S("/f/b.qu")}, S("/f/A.qu"), false,
         {S("/f/a.qu"), S("/f/b.qu")}},
        {"adding is exact about case", {S("/f/a.qu")}, S("/f/A.qu"), true,
         {S("/f/A.qu"), S("/f/a.qu")}},
        {"every copy is removed", {S("/f/a.qu"), S("/f/b.qu"), S("/f/a.qu")}, S("/f/a.qu"), false,
         {S("/f/b.qu")}},
        {"copies collapse when adding", {S("/f/a.qu"), S("/f/b.qu"), S("/f/a.qu")}, S("/f/a.qu"),
         true, {S("/f/a.qu"), S("/f/b.qu")}},
        {"removing an unlisted file keeps all five", five, S("/f/gone.qu"), false, five},
        {"empty path does nothing", five, QString(), true, five},
        {"gaps close up", {S("/f/a.qu"), QString(), S("/f/b.qu")}, S("/f/c.qu"), true,
         {S("/f/c.qu"), S("/f/a.qu"), S("/f/b.qu")}},
        {"paths beyond ASCII", {S("/home/ü/Документы/☃.qudbx")}, S("/f/日本.qu"), true,
         {S("/f/日本.qu"), S("/home/ü/Документы/☃.qudbx")}},
        {"a path with a line break is not stored", {S("/f/a.qu")},
         S("/f/x\n[Update]\nready=1\n.qu"), true, {S("/f/a.qu")}},
    };
    for (const Case& c : cases) {
        SetRecent(c.before);
        quillo::UpdateRecentFiles(c.path, c.add);
        EXPECT_EQ(quillo::GetRecentFiles(), c.after) << c.name;
        // The section is rewritten whole: the keys are db0.. without gaps.
        quillo::env::IniDocument doc;
        doc.Load(quillo::GetIniPath());
        // For an empty path nothing is written, so the old keys remain; otherwise exactly db0 to
        // db(n-1) exist.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(doc.HasKey(S("Recent"), QStringLiteral("db%1").arg(i)),
                      i < c.after.size() || (c.path.isEmpty() && i < c.before.size()))
                << c.name << " db" << i;
        }
        // The other sections must come through, and the line-break path must not have become an
        // [Update] ready key.
        EXPECT_EQ(doc.ReadString(S("Config"), S("Path"), QString()), S("/keep/me.qu")) << c.name;
        EXPECT_FALSE(doc.HasKey(S("Update"), S("ready"))) << c.name;
    }
}

// Without a file, a removal leaves the list empty and a first add starts it.
TEST_F(SettingsTest, RecentFilesWithoutASettingsFile)
{
    EXPECT_TRUE(quillo::GetRecentFiles().isEmpty());
    quillo::UpdateRecentFiles(S("/f/a.qu"), false);
    EXPECT_TRUE(quillo::GetRecentFiles().isEmpty());
    quillo::UpdateRecentFiles(S("/f/a.qu"), true);
    EXPECT_EQ(quillo::GetRecentFiles(), QStringList{S("/f/a.qu")});
}

// The default is 30 seconds; values outside 1..86400, or not a number, fall back to 30.
TEST_F(SettingsTest, ClipboardClearSeconds)
{
    EXPECT_EQ(quillo::GetClipboardClearSeconds(), 30);
    const struct { const char* ini; int32_t seconds; } cases[] = {
        {"[Config]\nClipboardClearSeconds=5\n", 5},
        {"[Config]\nClipboardClearSeconds=1\n", 1},
        {"[Config]\nClipboardClearSeconds=86400\n", 86400},
        {"[Config]\nClipboardClearSeconds=0\n", 30},
        {"[Config]\nClipboardClearSeconds=-5\n", 30},
        {"[Config]\nClipboardClearSeconds=86401\n", 30},
        {"[Config]\nClipboardClearSeconds=soon\n", 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        WriteIni(c.ini);
        EXPECT_EQ(quillo::GetClipboardClearSeconds(), c.seconds);
    }
}

// Rewrites work on the file's bytes: lines and values that are not UTF-8 are copied unchanged,
// even when a recent entry moves to another key, and a quoted value keeps its quotes and trailing
// space. A new section is appended after an empty line.
TEST_F(SettingsTest, RewritesKeepTheBytesOfWhatTheyDoNotChange)
{
    // Bytes that are not UTF-8: a Latin-1 "é", a lone continuation byte,
    // a cut sequence and bytes that never occur in UTF-8.
    const QByteArray garbage = "\x80\x81 not a line of ours \xC3(\n\xF0\x28\x8C\x28=\xFF\xFE\n";
    const QByteArray notify5 = "[Notify]\nLastMessageAt=5\n";
    const QByteArray notify7 = "[Notify]\nLastMessageAt=7\n";
    struct Case {
        const char* name;
        QByteArray before;
        std::function<void()> rewrite;
        QByteArray after;
    } cases[] = {
        {"recent paths that are not UTF-8, beside a new time",
         "[Recent]\ndb0=/f/caf\xE9.qu\ndb1=/f/\xFF\xFE.qu\n" + notify5, [] { quillo::SetLastMessageAt(7); },
         "[Recent]\ndb0=/f/caf\xE9.qu\ndb1=/f/\xFF\xFE.qu\n" + notify7},
        {"a recent path that is not UTF-8, moved down by a new recent file",
         "[Recent]\ndb0=/f/caf\xE9.qu\n", [] { quillo::UpdateRecentFiles(S("/f/new.qu"), true); },
         "[Recent]\ndb0=/f/new.qu\ndb1=/f/caf\xE9.qu\n"},
        {"a recent path that is not UTF-8, moved up by a removal",
         "[Recent]\ndb0=/f/a.qu\ndb1=\"/f/caf\xE9 \"\n", [] { quillo::UpdateRecentFiles(S("/f/a.qu"), false); },
         "[Recent]\ndb0=\"/f/caf\xE9 \"\n"},
        {"garbage lines, beside a new time", garbage + notify5, [] { quillo::SetLastMessageAt(7); },
         garbage + notify7},
        {"garbage lines, beside a new recent file", garbage + notify5,
         [] { quillo::UpdateRecentFiles(S("/f/new.qu"), true); },
         garbage + notify5 + "\n[Recent]\ndb0=/f/new.qu\n"},
    };
    for (const Case& c : cases) {
        WriteIni(c.before);
        c.rewrite();
        EXPECT_EQ(ReadIni(), c.after) << c.name;
        c.rewrite(); // the same rewrite again changes nothing
        EXPECT_EQ(ReadIni(), c.after) << c.name << ", again";
    }
}

// ---- Values read by the background tasks ----------------------------------------

TEST_F(SettingsTest, LastMessageAtAndServerHost)
{
    // Without a file the time is 0 and the host comes from the build's
    // QUILLO_TEST_SYNC_SERVER_HOST.
    EXPECT_EQ(quillo::GetLastMessageAt(), 0);
    EXPECT_EQ(quillo::GetSyncServerHost(), S(QUILLO_TEST_SYNC_SERVER_HOST));
    quillo::SetLastMessageAt(1718000000);
    EXPECT_EQ(quillo::GetLastMessageAt(), 1718000000);
    // The time lands in a [Notify] section as a plain decimal.
    EXPECT_TRUE(ReadIni().contains("[Notify]\nLastMessageAt=1718000000\n"));

    // Section and key names match in any case, 0x hex is read, and the IP value is trimmed of
    // spaces; a time that is not a number reads as 0.
    WriteIni("[notify]\nlastmessageat=0x10\n[config]\nIP= 10.0.0.5 \n");
    EXPECT_EQ(quillo::GetLastMessageAt(), 16);
    EXPECT_EQ(quillo::GetSyncServerHost(), S("10.0.0.5"));
    WriteIni("[Notify]\nLastMessageAt=yesterday\n");
    EXPECT_EQ(quillo::GetLastMessageAt(), 0);
    EXPECT_EQ(quillo::GetPlatformCode(), 1);
}

// Six threads share one file: one saves the window state, one the message time, one the recent
// list, one writes [Update] keys directly through the ini helpers, and two only read. Each
// writer's last value and all 30 k keys must be present, so no read-modify-write may overwrite
// another thread's change.
TEST_F(SettingsTest, ConcurrentCallersLoseNoWrite)
{
    constexpr int kRounds = 30;
    const QString ini = quillo::GetIniPath();
    std::vector<std::thread> threads;
    threads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i) {
            QuUiState state;
            state.Left = i;
            state.Path = QStringLiteral("/db/%1.qu").arg(i);
            quillo::LoadSaveUiState(state, false);
        }
    });
    threads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i)
            quillo::SetLastMessageAt(1000 + i);
    });
    threads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i)
            quillo::UpdateRecentFiles(QStringLiteral("/r/%1.qu").arg(i), true);
    });
    threads.emplace_back([ini] {
        for (int i = 0; i < kRounds; ++i) {
            quillo::env::IniWriteString(ini, S("Update"), QStringLiteral("k%1").arg(i), S("v"));
            // The last round, 29, is odd, so ready must end up true.
            quillo::env::IniWriteBool(ini, S("Update"), S("ready"), i % 2 == 1);
        }
    });
    // The readers run during the writes; their results are not checked, only that the final file
    // holds every write.
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([] {
            for (int n = 0; n < kRounds; ++n) {
                QuUiState state;
                quillo::LoadSaveUiState(state, true);
                quillo::GetRecentFiles();
                quillo::GetLastMessageAt();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();

    const QuUiState state = Loaded();
    EXPECT_EQ(state.Left, kRounds - 1);
    EXPECT_EQ(state.Path, QStringLiteral("/db/%1.qu").arg(kRounds - 1));
    EXPECT_EQ(quillo::GetLastMessageAt(), 1000 + kRounds - 1);
    QStringList recent;
    // The last five recent paths, newest first: 29 down to 25.
    for (int i = kRounds - 1; i >= kRounds - 5; --i)
        recent.append(QStringLiteral("/r/%1.qu").arg(i));
    EXPECT_EQ(quillo::GetRecentFiles(), recent);
    for (int i = 0; i < kRounds; ++i)
        EXPECT_TRUE(quillo::env::IniReadString(ini, S("Update"), QStringLiteral("k%1").arg(i),
                                               QString()) == S("v"))
            << i;
    EXPECT_TRUE(quillo::env::IniReadBool(ini, S("Update"), S("ready"), false));
}
