/*
 * Tests the INI layer: which number forms ParseIniInt accepts, how IniDocument reads, edits in
 * place, quotes values, erases sections and refuses text that would break a line, then the
 * file-level IniRead and IniWrite helpers in a temporary directory. A document is filled by
 * SetText or Load, queried with HasKey and the Read calls, edited with the Write calls and
 * EraseSection, and shows its state through Text, Bytes and Changed. The disk tests cover absent
 * files, missing folders, unreadable files, failed loads and eight threads writing to one file at
 * once.
 */
#include "platform/env/IniFile.h"

#include "TempHome.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using quillo::env::IniDocument;

namespace {

// Builds a document from UTF-8 text without touching the disk.
IniDocument Doc(const char* text)
{
    IniDocument doc;
    doc.SetText(QString::fromUtf8(text));
    return doc;
}

// Gives empty bytes when the file cannot be opened, so an absent file compares like an empty one.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates any existing file; unlike the folder tests' helper, it creates no parent folder.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(ParseIniInt, Forms)
{
    // Decimal takes a sign and surrounding blanks within the int32 range; a 0x or 0X form is read
    // as an unsigned 32-bit pattern, so 0xFFFFFFFF gives -1 and 0x80000000 gives INT32_MIN, extra
    // leading zeros are fine, but 0x100000000 overflows and a signed hex form is refused.
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"-1", true, -1},
        {"+7", true, 7},
        {"  12 ", true, 12},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"0x10", true, 16},
        {"0XfF", true, 255},
        {"0xFFFFFFFF", true, -1},
        {"0x80000000", true, INT32_MIN},
        {"0x00000000FF", true, 255},
        {"0x100000000", false, 0},
        {"0x", false, 0},
        {"0xG1", false, 0},
        {"-0x1", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"abc", false, 0},
        {"12abc", false, 0},
        {"1 2", false, 0},
        {"1.5", false, 0},
        {"\xd9\xa3", false, 0}, // an Arabic-Indic digit is no number here
    };
    for (const Case& c : cases) {
        // Starts at 12345, so a success that never stores a result would show; on failure the
        // value is not checked.
        int32_t value = 12345;
        EXPECT_EQ(quillo::env::ParseIniInt(QString::fromUtf8(c.text), value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(IniDocument, Reading)
{
    // The text mixes CRLF and LF endings and has an entry before any section, plus a second
    // section whose name differs only in case.
    const IniDocument doc = Doc(
        "\xEF\xBB\xBF" "orphan=before any section\r\n"
        "[UiState]\r\n"
        "  Left = 12 \r\n"
        "left=99\r\n"
        "; a comment line\r\n"
        "TagTitle=a=b\r\n"
        "Empty=\r\n"
        "Color=0xFFFFFFFF\r\n"
        "Flag=2\r\n"
        "Off=0\r\n"
        "Word=yes\r\n"
        "[config]\n"
        "Path=/home/u/Dokumente/Zählung ☃.qudbx\n"
        "[UISTATE]\n"
        "Top=5\n");
    // Names match without regard to case, the first of duplicate keys and the first matching
    // section win, and the value is everything after the first "=" with blanks trimmed; a line
    // starting with ";" is never a key.
    struct Case {
        const char* section;
        const char* key;
        const char* value; // nullptr: absent
    } cases[] = {
        {"UiState", "Left", "12"},         // first of two keys, blanks trimmed
        {"uistate", "LEFT", "12"},         // names without regard to case
        {"UiState", "TagTitle", "a=b"},    // the first "=" splits
        {"UiState", "Empty", ""},
        {"Config", "Path", "/home/u/Dokumente/Zählung ☃.qudbx"},
        {"UiState", "Top", nullptr},       // only the first section counts
        {"UiState", "orphan", nullptr},
        {"UiState", "; a comment line", nullptr},
        {"Nowhere", "Left", nullptr},
    };
    for (const Case& c : cases) {
        const QString s = QString::fromUtf8(c.section), k = QString::fromUtf8(c.key);
        EXPECT_EQ(doc.HasKey(s, k), c.value != nullptr) << c.section << "/" << c.key;
        EXPECT_EQ(doc.ReadString(s, k, QStringLiteral("dflt")),
                  c.value ? QString::fromUtf8(c.value) : QStringLiteral("dflt"))
            << c.section << "/" << c.key;
    }
    // ReadInt parses like ParseIniInt, so 0xFFFFFFFF reads as -1, while "a=b", an empty value and
    // a missing key all give the default 7.
    EXPECT_EQ(doc.ReadInt(QStringLiteral("UiState"), QStringLiteral("Color"), 7), -1);
    EXPECT_EQ(doc.ReadInt(QStringLiteral("UiState"), QStringLiteral("TagTitle"), 7), 7);
    EXPECT_EQ(doc.ReadInt(QStringLiteral("UiState"), QStringLiteral("Empty"), 7), 7);
    EXPECT_EQ(doc.ReadInt(QStringLiteral("UiState"), QStringLiteral("Missing"), 7), 7);
    // A number maps nonzero to true and 0 to false; "yes" is not a number, so whichever default is
    // passed comes back.
    EXPECT_TRUE(doc.ReadBool(QStringLiteral("UiState"), QStringLiteral("Flag"), false));
    EXPECT_FALSE(doc.ReadBool(QStringLiteral("UiState"), QStringLiteral("Off"), true));
    EXPECT_TRUE(doc.ReadBool(QStringLiteral("UiState"), QStringLiteral("Word"), true));
    EXPECT_FALSE(doc.ReadBool(QStringLiteral("UiState"), QStringLiteral("Word"), false));
    EXPECT_TRUE(doc.ReadBool(QStringLiteral("UiState"), QStringLiteral("Missing"), true));
}

TEST(IniDocument, WritingKeepsTheRestOfTheFile)
{
    IniDocument doc = Doc(
        "; kept\n"
        "[UiState]\n"
        "left=1\n"
        "Top=2\n"
        "\n"
        "[Config]\n"
        "Path=x\n");
    // The expected text shows an existing key rewritten in place keeping its stored spelling
    // "left", a new key placed after the section's last entry and before the blank line, a new
    // section appended after a blank line, and bools written as 1 and 0.
    EXPECT_TRUE(doc.WriteInt(QStringLiteral("UISTATE"), QStringLiteral("Left"), -1));
    EXPECT_TRUE(doc.WriteBool(QStringLiteral("UiState"), QStringLiteral("DetailExtend"), true));
    EXPECT_TRUE(doc.WriteString(QStringLiteral("Notify"), QStringLiteral("LastMessageAt"),
                                QStringLiteral("17")));
    EXPECT_TRUE(doc.WriteBool(QStringLiteral("Config"), QStringLiteral("FirstRun"), false));
    EXPECT_EQ(doc.Text(), QStringLiteral(
        "; kept\n"
        "[UiState]\n"
        "left=-1\n"
        "Top=2\n"
        "DetailExtend=1\n"
        "\n"
        "[Config]\n"
        "Path=x\n"
        "FirstRun=0\n"
        "\n"
        "[Notify]\n"
        "LastMessageAt=17\n"));
    EXPECT_TRUE(doc.Changed());

    // Writing the value already stored, even under names in other case, leaves Changed false.
    IniDocument same = Doc("[A]\nk=v\n");
    EXPECT_TRUE(same.WriteString(QStringLiteral("a"), QStringLiteral("K"), QStringLiteral("v")));
    EXPECT_FALSE(same.Changed());
}

TEST(IniDocument, TextsWithBlanksAtAnEndComeBackInsideOnePairOfQuotes)
{
    // A value with a blank or tab at either end, or one that starts and ends with a quote, is
    // wrapped in one more pair of quotes, so the reader, which strips one surrounding pair, gives
    // it back; other values, including a lone quote or inner quotes, are written as they are.
    struct Case {
        const char* value;
        const char* line; // as written in the file
    } cases[] = {
        {"/home/u/book.qudbx ", "Path=\"/home/u/book.qudbx \""},
        {" lead", "Path=\" lead\""},
        {"\ttab\t", "Path=\"\ttab\t\""},
        {"   ", "Path=\"   \""},
        {"\"enclosed\"", "Path=\"\"enclosed\"\""}, // would lose its quotes to the reader
        {"\"", "Path=\""},                         // one quote alone encloses nothing
        {"say \"hi\"", "Path=say \"hi\""},
        {"in side", "Path=in side"},
        {"", "Path="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        IniDocument doc;
        ASSERT_TRUE(doc.WriteString(QStringLiteral("Config"), QStringLiteral("Path"), QString::fromUtf8(c.value)));
        EXPECT_EQ(doc.Text(), QStringLiteral("[Config]\n%1\n").arg(QString::fromUtf8(c.line)));
        // Round trip: the written text is parsed again and must give back the exact value.
        const IniDocument back = Doc(doc.Text().toUtf8().constData());
        EXPECT_EQ(back.ReadString(QStringLiteral("Config"), QStringLiteral("Path"), QStringLiteral("dflt")),
                  QString::fromUtf8(c.value));
    }

    // Hand-written files: one surrounding pair goes, blanks outside it too.
    const IniDocument doc = Doc("[Config]\nA =  \"  x  \"  \nB=\"\"x\"\"\nC=\"half\nD=\"\"\n");
    // A loses the blanks outside the pair and the pair itself but keeps the inner blanks; B loses
    // only the outer pair; C has no closing quote and stays as written; D reads as empty, not as
    // the default.
    EXPECT_EQ(doc.ReadString(QStringLiteral("Config"), QStringLiteral("A"), QString()), "  x  ");
    EXPECT_EQ(doc.ReadString(QStringLiteral("Config"), QStringLiteral("B"), QString()), "\"x\"");
    EXPECT_EQ(doc.ReadString(QStringLiteral("Config"), QStringLiteral("C"), QString()), "\"half");
    EXPECT_EQ(doc.ReadString(QStringLiteral("Config"), QStringLiteral("D"), QStringLiteral("dflt")), "");
}

TEST(IniDocument, EraseSectionRemovesEveryCopy)
{
    // Both "[Recent]" and "[recent]" match, so both copies go together with their keys.
    IniDocument doc = Doc("[Recent]\ndb0=a\n[Config]\nPath=p\n[recent]\ndb1=b\n");
    doc.EraseSection(QStringLiteral("Recent"));
    EXPECT_EQ(doc.Text(), QStringLiteral("[Config]\nPath=p\n"));
    EXPECT_TRUE(doc.Changed());
}

TEST(IniDocument, RefusesWhatWouldBreakALine)
{
    // Each case would, if written, split a line or forge a header or key: a newline, carriage
    // return or NUL in a value, "]" in a section, "=", a leading "[" or a leading blank in a key,
    // or an empty name. A refused write must leave both the text and Changed as they were.
    const char* original = "[Recent]\ndb0=a\n";
    struct Case {
        QString section, key, value;
    } cases[] = {
        {QStringLiteral("Recent"), QStringLiteral("db0"), QStringLiteral("x\n[Update]\nready=1")},
        {QStringLiteral("Recent"), QStringLiteral("db0"), QStringLiteral("x\ry")},
        {QStringLiteral("Recent"), QStringLiteral("db0"), QStringLiteral("x") + QChar(0) + QStringLiteral("y")},
        {QStringLiteral("Rec]ent"), QStringLiteral("db0"), QStringLiteral("x")},
        {QStringLiteral("Recent"), QStringLiteral("d=b"), QStringLiteral("x")},
        {QStringLiteral("Recent"), QStringLiteral("[db"), QStringLiteral("x")},
        {QStringLiteral("Recent"), QStringLiteral(" db0"), QStringLiteral("x")},
        {QStringLiteral(""), QStringLiteral("db0"), QStringLiteral("x")},
        {QStringLiteral("Recent"), QStringLiteral(""), QStringLiteral("x")},
    };
    for (const Case& c : cases) {
        IniDocument doc = Doc(original);
        EXPECT_FALSE(doc.WriteString(c.section, c.key, c.value)) << c.section.toStdString()
                                                                 << "/" << c.key.toStdString();
        EXPECT_EQ(doc.Text(), QString::fromUtf8(original));
        EXPECT_FALSE(doc.Changed());
    }
}

// Each test gets its own temporary directory; Path names the INI file inside it, which exists only
// once a test writes it.
class IniFileOnDisk : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path() const { return dir.filePath(QStringLiteral("quillo.ini")); }
};

TEST_F(IniFileOnDisk, AbsentFileReadsDefaultsAndWriteCreatesIt)
{
    // Reading an absent file yields the defaults and must not create the file.
    EXPECT_EQ(quillo::env::IniReadInt(Path(), QStringLiteral("A"), QStringLiteral("k"), 5), 5);
    EXPECT_EQ(quillo::env::IniReadString(Path(), QStringLiteral("A"), QStringLiteral("k"),
                                         QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_FALSE(QFile::exists(Path()));
    EXPECT_TRUE(quillo::env::IniWriteString(Path(), QStringLiteral("A"), QStringLiteral("k"),
                                            QStringLiteral("Grüße ☃")));
    // The file holds UTF-8 text with LF endings and nothing before the first header.
    EXPECT_EQ(ReadAll(Path()), QByteArray("[A]\nk=Gr\xC3\xBC\xC3\x9F" "e \xE2\x98\x83\n"));
    EXPECT_EQ(quillo::env::IniReadString(Path(), QStringLiteral("a"), QStringLiteral("K"),
                                         QString()),
              QStringLiteral("Grüße ☃"));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("quillo.ini")});
}

TEST_F(IniFileOnDisk, WriteIntoAMissingFolderFails)
{
    // No parent folder is made, so the write fails and no file appears.
    const QString path = dir.filePath(QStringLiteral("no/such/quillo.ini"));
    EXPECT_FALSE(quillo::env::IniWriteInt(path, QStringLiteral("A"), QStringLiteral("k"), 1));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(IniFileOnDisk, RefusedValueLeavesTheFileAlone)
{
    // The refused value fails the call before anything is written, so the bytes on disk stay the
    // same.
    WriteAll(Path(), "[Recent]\ndb0=a\n");
    EXPECT_FALSE(quillo::env::IniWriteString(Path(), QStringLiteral("Recent"),
                                             QStringLiteral("db1"), QStringLiteral("b\nc")));
    EXPECT_EQ(ReadAll(Path()), QByteArray("[Recent]\ndb0=a\n"));
}

TEST_F(IniFileOnDisk, UnreadableFileIsNotReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    WriteAll(Path(), "[Config]\nPath=/x/db.qu\n");
    // 0200 leaves write permission but not read, so the old content cannot be loaded; the write
    // must fail rather than replace the file with one holding only the new key, which would lose
    // Config/Path.
    ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0200), 0);
    EXPECT_FALSE(quillo::env::IniWriteInt(Path(), QStringLiteral("Notify"),
                                          QStringLiteral("LastMessageAt"), 5));
    ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0600), 0);
    EXPECT_EQ(ReadAll(Path()), QByteArray("[Config]\nPath=/x/db.qu\n"));
}

TEST_F(IniFileOnDisk, ALoadThatFailsLeavesTheDocumentEmpty)
{
    // A failed Load, on an absent path or on a folder, discards the earlier content instead of
    // keeping it, so a later write starts from an empty document.
    const struct {
        const char* what;
        QString path;
    } cases[] = {
        {"absent file", dir.filePath(QStringLiteral("absent.ini"))},
        {"a folder", dir.path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IniDocument doc = Doc("[Old]\nkept=1\n; a comment\n");
        EXPECT_FALSE(doc.Load(c.path));
        EXPECT_EQ(doc.Bytes(), QByteArray());
        EXPECT_FALSE(doc.HasKey(QStringLiteral("Old"), QStringLiteral("kept")));
        EXPECT_TRUE(doc.WriteInt(QStringLiteral("New"), QStringLiteral("k"), 2));
        EXPECT_EQ(doc.Bytes(), QByteArray("[New]\nk=2\n"));
    }
}

TEST_F(IniFileOnDisk, ConcurrentWritersLoseNoKey)
{
    // 8 threads times 40 keys gives 320 distinct keys, each with value t*1000+k; thread 3's key 7,
    // for example, writes k3_7=3007 into Shared, so odd threads edit one section together.
    constexpr int kThreads = 8;
    constexpr int kKeys = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int k = 0; k < kKeys; ++k) {
                // Half the threads share one section, the others have their own.
                const QString section = t % 2 ? QStringLiteral("Shared")
                                              : QStringLiteral("T%1").arg(t);
                // Return values are ignored here; the read-back after the joins is the real check.
                quillo::env::IniWriteInt(Path(), section, QStringLiteral("k%1_%2").arg(t).arg(k),
                                         t * 1000 + k);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    // Every key must be present with its value, so no thread's read-modify-write may overwrite
    // another's; the default -1 marks a lost key.
    IniDocument doc;
    ASSERT_TRUE(doc.Load(Path()));
    for (int t = 0; t < kThreads; ++t) {
        const QString section = t % 2 ? QStringLiteral("Shared") : QStringLiteral("T%1").arg(t);
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(doc.ReadInt(section, QStringLiteral("k%1_%2").arg(t).arg(k), -1),
                      t * 1000 + k);
    }
}
