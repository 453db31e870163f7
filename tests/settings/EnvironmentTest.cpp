// Web addresses, dropped files, file digests, the device id, the update
// staging folder and the version text.
#include "settings/Settings.h"
#include "settings/VersionText.h"

#include "codec/CodecAdapters.h"
#include "TempHome.h"
#include "platform/core/DebugLog.h"
#include "platform/env/NetAdapter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns the UTF-8 source literals into QStrings, so non-ASCII rows reach the code as written.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Creates missing parent folders first; an ASSERT failure here only leaves this helper, not the
// calling test.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Puts a recording stand-in for the desktop's handler in place.
class RecordingOpener {
public:
    // The lambda captures this, so the destructor must put the previous handler back before the
    // recorder goes away.
    RecordingOpener()
    {
        m_previous = quillo::SetUrlOpener([this](const QString& a) {
            // The handler answers with accept, and OpenUrl passes that answer back as its own
            // result.
            opened.append(a);
            return accept;
        });
    }
    ~RecordingOpener() { quillo::SetUrlOpener(m_previous); }
    QStringList opened;
    bool accept = true; // what the handler answers
private:
    quillo::UrlOpener m_previous;
};

} // namespace

// Trimming removes white space and control characters at both ends, including U+0085, U+009F and
// U+3000, but keeps inner spaces; an address that trims to nothing opens nothing.
TEST(OpenUrl, TrimsAndPutsHttpInFront)
{
    // The rows fix which starts are kept: "https:/odd" stays while "http:/" is prefixed, and
    // upper-case HTTP, ftp, file and javascript are prefixed, not refused.
    struct Case {
        QString address;
        const char* opened; // nullptr: nothing is opened
    } cases[] = {
        {S("  example.com  "), "http://example.com"},
        {S("\t\r\nexample.com/a b\n"), "http://example.com/a b"},
        {S("https://secure.example/x?y=1"), "https://secure.example/x?y=1"},
        {S("http://plain.example"), "http://plain.example"},
        {S("https:/odd"), "https:/odd"},
        {S("HTTP://LOUD.example"), "http://HTTP://LOUD.example"},
        {S("ftp://files.example"), "http://ftp://files.example"},
        {S("file:///etc/passwd"), "http://file:///etc/passwd"},
        {S("javascript:alert(1)"), "http://javascript:alert(1)"},
        {S("\x01\x7f") + QChar(0x85) + S("http://c.example") + QChar(0x9f) + QChar(0x3000),
         "http://c.example"},
        {S("http:/"), "http://http:/"},
        {S(""), nullptr},
        {S(" \t\r\n\x01 "), nullptr},
    };
    // A fresh recorder per row, so each row sees only its own call.
    for (const Case& c : cases) {
        RecordingOpener opener;
        // Nothing to open is no failure.
        EXPECT_TRUE(quillo::OpenUrl(c.address));
        if (c.opened) {
            EXPECT_EQ(opener.opened, QStringList{S(c.opened)}) << c.opened;
        } else {
            EXPECT_TRUE(opener.opened.isEmpty());
        }
    }
}

// Without a handler OpenUrl returns false and logs one line carrying the prefixed address; the
// capture's block ends before the old handler comes back.
TEST(OpenUrl, WithoutAHandlerOnlyLogs)
{
    const quillo::UrlOpener previous = quillo::SetUrlOpener(nullptr);
    QStringList lines;
    {
        quillo::DebugLogCapture capture([&](const QString& line) { lines.append(line); });
        EXPECT_FALSE(quillo::OpenUrl(S("example.com")));
    }
    quillo::SetUrlOpener(previous);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(S("http://example.com")));
}

TEST(OpenUrl, AHandlersRefusalIsTheResult)
{
    RecordingOpener opener;
    opener.accept = false;
    EXPECT_FALSE(quillo::OpenUrl(S("example.com")));
    EXPECT_EQ(opener.opened, QStringList{S("http://example.com")});
}

// Sizes from 1 to 102400 bytes pass; empty, oversized and missing files and folders fail. Suffixes
// match a lowercase list case-sensitively, only the last suffix of the file name counts, and a
// name without one is text, unlike "trailing." and ".hidden".
TEST(IsTextFile, SizesAndExtensions)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        int size; // -1: no file
        bool text;
    } cases[] = {
        {"empty.txt", 0, false},
        {"one.txt", 1, true},
        {"limit.md", 102400, true},
        {"over.md", 102401, false},
        {"LOUD.TXT", 10, false},
        {"Mixed.Md", 10, false},
        {"noext", 10, true},
        {"emptynoext", 0, false},
        {"missing.txt", -1, false},
        {"a.bat", 5, true}, {"a.sh", 5, true}, {"a.text", 5, true}, {"a.h", 5, true},
        {"a.c", 5, true}, {"a.cpp", 5, true}, {"a.js", 5, true}, {"a.java", 5, true},
        {"a.php", 5, true}, {"a.json", 5, true}, {"a.html", 5, true}, {"a.xml", 5, true},
        {"a.lua", 5, true}, {"a.hpp", 5, true}, {"a.ini", 5, true},
        {"a.htm", 5, false}, {"a.py", 5, false}, {"a.qudbx", 5, false},
        {"notes.md.bak", 5, false}, {"archive.tar.txt", 5, true},
        {"trailing.", 5, false}, {".hidden", 5, false}, {"dotted.dir/plain", 5, true},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(S(c.name));
        if (c.size >= 0)
            WriteFile(path, QByteArray(c.size, 'x'));
        EXPECT_EQ(quillo::IsTextFile(path), c.text) << c.name;
    }
    const QString folder = dir.filePath(S("folder.txt"));
    QDir().mkpath(folder);
    EXPECT_FALSE(quillo::IsTextFile(folder));
}

// Needs md5sum on PATH. The fixed seed repeats the contents; the sizes include 0 and values around
// 4096. md5sum's first 32 characters are its lowercase hex digest.
TEST(GetFileMd5, AgreesWithMd5sum)
{
    QTemporaryDir dir;
    QRandomGenerator random(20240611);
    for (const int size : {0, 1, 4095, 4096, 4097, 12288, 100003}) {
        QByteArray bytes(size, '\0');
        for (char& b : bytes)
            b = char(random.bounded(256));
        const QString path = dir.filePath(QStringLiteral("file %1.bin").arg(size));
        WriteFile(path, bytes);
        QProcess md5sum;
        md5sum.start(S("md5sum"), {path});
        ASSERT_TRUE(md5sum.waitForFinished(10000));
        const QString expected = QString::fromLatin1(md5sum.readAllStandardOutput().left(32));
        ASSERT_EQ(expected.size(), 32);
        EXPECT_EQ(quillo::GetFileMd5(path), expected) << size;
    }
    // A missing file gives a null QString, unlike the empty file, which has a digest.
    EXPECT_EQ(quillo::GetFileMd5(dir.filePath(S("missing"))), QString());
}

// A fake of the kernel's interface list for the device id.
class DeviceIdTest : public ::testing::Test {
protected:
    // Each interface gets an "address" file; only physical ones get a "device" folder, and only
    // those are chosen, so lo and virbr0 are skipped.
    void AddInterface(const char* name, const char* address, bool physical)
    {
        const QString entry = dir.filePath(S(name));
        WriteFile(entry + S("/address"), QByteArray(address) + "\n");
        if (physical) {
            ASSERT_TRUE(QDir().mkpath(entry + S("/device")));
        }
    }
    QTemporaryDir dir;
    // Declared after dir, so the override is undone before the folder is removed.
    quillo::env::NetClassFolderOverride guard{dir.path()};
};

TEST_F(DeviceIdTest, WithAnAdapter)
{
    AddInterface("lo", "00:00:00:00:00:00", false);
    AddInterface("virbr0", "52:54:00:aa:bb:cc", false);
    AddInterface("enp3s0", "00:1a:2b:3c:4d:5e", true);
    // 17 characters of upper-case, dash-joined hex plus the NUL; the id is 22 characters from
    // RecordMd5 over "qu-", the address and "-1".
    char buffer[18] = {};
    EXPECT_EQ(quillo::GetMacAddress(buffer, sizeof buffer), quillo::kMacOk);
    EXPECT_STREQ(buffer, "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(quillo::GetMacText(), S("00-1A-2B-3C-4D-5E"));
    const QString id = quillo::GetDeviceId();
    EXPECT_EQ(id.size(), 22);
    EXPECT_EQ(id, quillo::RecordMd5(S("qu-00-1A-2B-3C-4D-5E-1"), QString(), QString()));
    EXPECT_EQ(quillo::GetDeviceId(), id); // stable from call to call

    // One byte short gives kMacBufferTooSmall and leaves the buffer untouched; a null buffer is
    // refused whatever size is claimed.
    char small[17];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(quillo::GetMacAddress(small, sizeof small), quillo::kMacBufferTooSmall);
    EXPECT_EQ(small[0], '#');
    EXPECT_EQ(quillo::GetMacAddress(nullptr, 200), quillo::kMacBufferTooSmall);
}

TEST_F(DeviceIdTest, WithoutAnAdapter)
{
    AddInterface("lo", "00:00:00:00:00:00", false);
    char buffer[200];
    std::memset(buffer, 0, sizeof buffer);
    // With loopback only, the buffer stays empty and the id is built as above around an empty
    // address.
    EXPECT_EQ(quillo::GetMacAddress(buffer, sizeof buffer), quillo::kMacNoAdapter);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(quillo::GetMacText(), QString());
    EXPECT_EQ(quillo::GetDeviceId(), quillo::RecordMd5(S("qu--1"), QString(), QString()));
    EXPECT_EQ(quillo::GetDeviceId().size(), 22);
}

// The folder is made under the temporary home's ~/.cache with mode 0700 and the effective user as
// owner; lstat keeps a symbolic link from passing. Repeated calls keep staged files.
TEST(UpdaterFolder, PrivateFolderUnderTheCache)
{
    quillo::test::TempHome home;
    const QString expected = home.Home() + S("/.cache/quillo_updater");
    EXPECT_EQ(quillo::GetUpdaterFolder(), expected);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(expected).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, mode_t(0700));
    EXPECT_EQ(st.st_uid, ::geteuid());
    WriteFile(expected + S("/quillo"), "staged");
    EXPECT_EQ(quillo::GetUpdaterFolder(), expected); // staged files stay
    EXPECT_TRUE(QFile::exists(expected + S("/quillo")));
}

TEST(UpdaterFolder, PlantedLinkIsRefused)
{
    quillo::test::TempHome home;
    const QString planted = home.Root() + S("/planted");
    ASSERT_TRUE(QDir().mkpath(planted));
    ASSERT_TRUE(QDir().mkpath(home.Home() + S("/.cache")));
    // A link planted at the folder's place is refused: an empty result and exactly one log line.
    ASSERT_TRUE(QFile::link(planted, home.Home() + S("/.cache/quillo_updater")));
    QStringList lines;
    quillo::DebugLogCapture capture([&](const QString& line) { lines.append(line); });
    EXPECT_EQ(quillo::GetUpdaterFolder(), QString());
    EXPECT_EQ(lines.size(), 1);
}

// One to four decimal parts of 0 to 65535; missing parts become 0 and leading zeros go; anything
// else, empty parts included, gives "?".
TEST(Version, FromTheProject)
{
    EXPECT_EQ(quillo::GetApplicationVersion(),
              quillo::VersionTextFromProject(S(QUILLO_TEST_PROJECT_VERSION)));
    const char* cases[][2] = {
        {"0.1.0", "0.1.0.0"},
        {"1", "1.0.0.0"},
        {"2.5", "2.5.0.0"},
        {"1.2.3.4", "1.2.3.4"},
        {"65535.0.0.65535", "65535.0.0.65535"},
        {"007.1.0", "7.1.0.0"},
        {"", "?"},
        {"1.2.3.4.5", "?"},
        {"65536.0", "?"},
        {"1..2", "?"},
        {"1.2.", "?"},
        {"1.2-beta", "?"},
        {"v1.2", "?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quillo::VersionTextFromProject(S(c[0])), S(c[1])) << c[0];
}
