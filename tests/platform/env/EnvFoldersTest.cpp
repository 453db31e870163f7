/*
 * Exercises the environment helpers with Google Test: user folder lookup under a temporary home,
 * EnsurePrivateFolder creating, tightening or refusing folders, a key store that maps key names to
 * nested folders under the config folder, MAC address parsing, and the choice of the first
 * physical network adapter. The adapter tests point the lookup at a temporary directory through
 * NetClassFolderOverride, a scoped guard whose nesting and restoring are checked last. Tests that
 * need root, or need not to be root, skip themselves after checking geteuid.
 */
#include "platform/env/KeyStore.h"
#include "platform/env/NetAdapter.h"
#include "platform/env/UserFolders.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps only the permission and special bits (07777), so a folder compares equal to 0700 whatever
// its type bits; lstat reports on a link itself rather than its target, and 0 is returned when the
// stat fails.
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Creates missing parent folders first, so callers can write nested paths such as
// ".config/user-dirs.dirs"; ASSERT_TRUE here returns from this helper only, though the failure is
// still recorded against the test.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// With no user-dirs.dirs file the three folders fall back to fixed names under the home; once the
// file sets XDG_DOCUMENTS_DIR with $HOME, the test expects the next lookup to follow it, so the
// earlier answer must not stick.
TEST(UserFolders, FollowHomeAndXdg)
{
    quillo::test::TempHome home;
    EXPECT_EQ(quillo::env::UserDocumentsFolder(), home.Home() + QStringLiteral("/Documents"));
    EXPECT_EQ(quillo::env::UserConfigFolder(), home.Home() + QStringLiteral("/.config"));
    EXPECT_EQ(quillo::env::UserCacheFolder(), home.Home() + QStringLiteral("/.cache"));
    WriteAll(home.Home() + QStringLiteral("/.config/user-dirs.dirs"),
             "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(quillo::env::UserDocumentsFolder(), home.Home() + QStringLiteral("/Dokumente"));
}

TEST(PrivateFolder, CreatedTightenedOrRefused)
{
    QTemporaryDir dir;
    // Two parent levels are missing, so creation has to make the whole chain and end with mode
    // 0700.
    const QString missing = dir.filePath(QStringLiteral("a/b/private"));
    ASSERT_TRUE(quillo::env::EnsurePrivateFolder(missing));
    EXPECT_TRUE(QFileInfo(missing).isDir());
    EXPECT_EQ(ModeOf(missing), mode_t(0700));
    EXPECT_TRUE(quillo::env::EnsurePrivateFolder(missing)); // again: fine

    const QString loose = dir.filePath(QStringLiteral("loose"));
    // mkdir's mode is reduced by the umask, so chmod forces 0777 to make sure the folder really is
    // loose before tightening is checked.
    ASSERT_EQ(::mkdir(QFile::encodeName(loose).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(loose).constData(), 0777), 0);
    // A file staged inside shows that tightening changes only the mode and keeps the contents.
    WriteAll(loose + QStringLiteral("/staged.bin"), "x");
    ASSERT_TRUE(quillo::env::EnsurePrivateFolder(loose));
    EXPECT_EQ(ModeOf(loose), mode_t(0700));
    EXPECT_TRUE(QFile::exists(loose + QStringLiteral("/staged.bin")));

    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0755), 0);
    // A link to a 0755 folder must be refused without following it: the target keeps 0755 and the
    // link stays a link.
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(quillo::env::EnsurePrivateFolder(link));
    EXPECT_EQ(ModeOf(target), mode_t(0755)); // the link's target is not touched
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // A regular file and an empty path are both refused.
    const QString file = dir.filePath(QStringLiteral("plain"));
    WriteAll(file, "x");
    EXPECT_FALSE(quillo::env::EnsurePrivateFolder(file));
    EXPECT_FALSE(quillo::env::EnsurePrivateFolder(QString()));
}

TEST(PrivateFolder, RefusesAFolderOfAnotherUser)
{
    // Handing the folder to uid 65534 needs root; the mode stays 0700, so only the owner differs,
    // and that alone must cause refusal.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("other"));
    ASSERT_EQ(::mkdir(QFile::encodeName(other).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(other).constData(), 65534, 65534), 0);
    EXPECT_FALSE(quillo::env::EnsurePrivateFolder(other));
}

TEST(KeyStore, KeysAreFoldersUnderTheConfigFolder)
{
    // Keys are nested folders under KeyStoreRoot, and a name may mix "\\" and "/" as separators:
    // "Software\\Quillo/Updater" makes three levels, and creating the leaf makes its parents exist
    // too.
    quillo::test::TempHome home;
    const QString root = home.Home() + QStringLiteral("/.config/quillo/registry");
    EXPECT_EQ(quillo::env::KeyStoreRoot(), root);
    EXPECT_FALSE(quillo::env::KeyStoreKeyExists(QStringLiteral("Software/Quillo")));
    EXPECT_TRUE(quillo::env::KeyStoreCreateKey(QStringLiteral("Software\\Quillo/Updater")));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Software/Quillo/Updater")).isDir());
    EXPECT_TRUE(quillo::env::KeyStoreKeyExists(QStringLiteral("Software/Quillo")));
    // OpenForWrite succeeds on an existing key and, as "Other" shows, creates a missing one.
    EXPECT_TRUE(quillo::env::KeyStoreOpenForWrite(QStringLiteral("Software")));
    EXPECT_TRUE(quillo::env::KeyStoreOpenForWrite(QStringLiteral("Other")));
    EXPECT_TRUE(quillo::env::KeyStoreKeyExists(QStringLiteral("Other")));

    // Empty names, empty segments, "." and ".." are refused by both KeyStorePath (empty result)
    // and KeyStoreCreateKey; the check after the loop confirms nothing named x appeared next to
    // the registry folder.
    for (const char* bad : {"", "/", "Software//Quillo", "Software/../..", "./x", "a/."}) {
        EXPECT_TRUE(quillo::env::KeyStorePath(QString::fromLatin1(bad)).isEmpty()) << bad;
        EXPECT_FALSE(quillo::env::KeyStoreCreateKey(QString::fromLatin1(bad))) << bad;
    }
    EXPECT_FALSE(QFileInfo::exists(home.Home() + QStringLiteral("/.config/quillo/x")));
}

TEST(KeyStore, ReadOnlyKeyCannotBeOpenedForWriting)
{
    // Root passes permission checks, so the read-only key would not make the open fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes everywhere";
    quillo::test::TempHome home;
    ASSERT_TRUE(quillo::env::KeyStoreCreateKey(QStringLiteral("Software")));
    const QByteArray software =
        QFile::encodeName(quillo::env::KeyStorePath(QStringLiteral("Software")));
    // 0500 takes away write permission; it is restored afterwards so the temporary home can be
    // emptied and removed.
    ASSERT_EQ(::chmod(software.constData(), 0500), 0);
    EXPECT_FALSE(quillo::env::KeyStoreOpenForWrite(QStringLiteral("Software")));
    ::chmod(software.constData(), 0700);
}

TEST(MacAddress, Parse)
{
    // Accepted text is exactly six colon-separated two-digit hex groups in either case, with a
    // trailing newline allowed as in the fake interface files; dashes, five or seven groups, a
    // non-hex digit, a sign or empty text fail.
    struct Case {
        const char* text;
        bool ok;
        quillo::env::MacAddress mac;
    } cases[] = {
        {"00:1a:2B:3c:4d:5e\n", true, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {"ff:ff:ff:ff:ff:ff", true, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"00:1a:2b:3c:4d", false, {}},
        {"00-1a-2b-3c-4d-5e", false, {}},
        {"00:1a:2b:3c:4d:5g", false, {}},
        {"00:1a:2b:3c:4d:5e:6f", false, {}},
        {"+0:1a:2b:3c:4d:5e", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // Reset for each case and compared only on success, so a failed parse may leave it in any
        // state.
        quillo::env::MacAddress mac{};
        EXPECT_EQ(quillo::env::ParseMacAddress(QString::fromLatin1(c.text), mac), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(mac, c.mac) << c.text;
        }
    }
}

// A fake of the kernel's interface list: one folder per interface with its
// "address" and, for interfaces backed by hardware, a "device" entry.
class FakeNetClass : public ::testing::Test {
protected:
    // The "device" subfolder is what marks an interface as hardware-backed; each address gets a
    // trailing newline like the files the lookup reads.
    void AddInterface(const char* name, const char* address, bool physical)
    {
        const QString entry = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QDir().mkpath(entry));
        WriteAll(entry + QStringLiteral("/address"), QByteArray(address) + "\n");
        if (physical) {
            ASSERT_TRUE(QDir().mkpath(entry + QStringLiteral("/device")));
        }
    }
    // The guard points the adapter lookup at the temporary directory only while this call runs;
    // nullopt means no interface qualified.
    std::optional<quillo::env::MacAddress> First()
    {
        quillo::env::NetClassFolderOverride guard(dir.path());
        quillo::env::MacAddress mac{};
        if (!quillo::env::FirstPhysicalAdapterAddress(mac))
            return std::nullopt;
        return mac;
    }
    QTemporaryDir dir;
};

TEST_F(FakeNetClass, FirstPhysicalAdapterIsChosen)
{
    // Interfaces without a device entry are skipped, and physical ones with locally administered,
    // multicast, all-zero or unparsable addresses are passed over; the names starting with "a"
    // sort first, so they are reached and rejected, and enp2s0 is expected over wlp3s0, in line
    // with sorted name order rather than creation order.
    AddInterface("lo", "00:00:00:00:00:00", false);
    AddInterface("docker0", "02:42:ac:11:00:02", false);
    AddInterface("br0", "52:54:00:12:34:56", false);
    AddInterface("aa-local", "06:11:22:33:44:55", true);  // locally administered
    AddInterface("ab-multi", "01:00:5e:00:00:01", true);  // multicast
    AddInterface("ac-zero", "00:00:00:00:00:00", true);
    AddInterface("ad-bad", "not an address", true);
    AddInterface("wlp3s0", "a4:5e:60:01:02:03", true);
    AddInterface("enp2s0", "00:1a:2b:3c:4d:5e", true);
    const auto mac = First();
    ASSERT_TRUE(mac.has_value());
    EXPECT_EQ(*mac, (quillo::env::MacAddress{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
}

TEST_F(FakeNetClass, NoneWithoutAPhysicalAdapter)
{
    // Checked first with no interfaces at all, then with only virtual ones.
    EXPECT_FALSE(First().has_value()); // empty list
    AddInterface("lo", "00:00:00:00:00:00", false);
    AddInterface("veth1", "9a:bc:de:f0:12:34", false);
    EXPECT_FALSE(First().has_value());
}

TEST(NetClassFolder, OverrideNestsAndRestores)
{
    // Guards stack: destroying the inner one brings back the outer one's folder, and destroying
    // the last brings back the real one.
    const QString real = quillo::env::NetClassFolder();
    EXPECT_EQ(real, QStringLiteral("/sys/class/net"));
    {
        quillo::env::NetClassFolderOverride a(QStringLiteral("/a"));
        {
            quillo::env::NetClassFolderOverride b(QStringLiteral("/b"));
            EXPECT_EQ(quillo::env::NetClassFolder(), QStringLiteral("/b"));
        }
        EXPECT_EQ(quillo::env::NetClassFolder(), QStringLiteral("/a"));
    }
    EXPECT_EQ(quillo::env::NetClassFolder(), real);
}
