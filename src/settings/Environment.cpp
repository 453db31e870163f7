// The local environment: web addresses, dropped files, the adapter address,
// the update staging folder, file digests and the version text.
#include "Settings.h"
#include "VersionText.h"

#include "platform/core/DebugLog.h"
#include "platform/env/NetAdapter.h"
#include "platform/env/UserFolders.h"

#include "settings/SettingsBuild.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cstdio>
#include <mutex>

namespace quillo {

namespace {

// A single lock guards the opener, so SetUrlOpener and OpenUrl may run on different threads
// without racing on the same std::function.
std::mutex& OpenerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// This is a function-local static, so it is built on its first call whatever the order of static
// setup. It stays empty until SetUrlOpener fills it, and OpenUrl then only logs.
UrlOpener& CurrentOpener()
{
    static UrlOpener opener;
    return opener;
}

// Blanks and control characters, as the ends of an address may carry them.
bool IsTrimmed(QChar c)
{
    return c.unicode() <= 0x20 || c.isSpace() || c.category() == QChar::Other_Control;
}

} // namespace

// The old handler is moved out and the new one moved in under the lock, so a concurrent OpenUrl
// sees either the old handler or the new one, never a half-assigned one.
UrlOpener SetUrlOpener(UrlOpener opener)
{
    std::lock_guard<std::mutex> lock(OpenerMutex());
    UrlOpener previous = std::move(CurrentOpener());
    CurrentOpener() = std::move(opener);
    return previous;
}

bool OpenUrl(const QString& address)
{
    int begin = 0;
    int end = int(address.size());
    while (begin < end && IsTrimmed(address[begin]))
        ++begin;
    while (end > begin && IsTrimmed(address[end - 1]))
        --end;
    // An address made only of blanks or control characters counts as handled: it returns true
    // without calling the handler.
    if (begin == end)
        return true;
    QString url = address.mid(begin, end - begin);
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https:/")))
        url.prepend(QLatin1String("http://"));
    // The handler is copied under the lock and called outside it. A slow handler then holds no
    // lock, and a handler that calls SetUrlOpener itself cannot deadlock.
    UrlOpener opener;
    {
        std::lock_guard<std::mutex> lock(OpenerMutex());
        opener = CurrentOpener();
    }
    if (opener)
        return opener(url);
    DebugLog(QStringLiteral("No handler for web addresses: ") + url);
    return false;
}

bool IsTextFile(const QString& path)
{
    static const QStringList extensions = {
        QStringLiteral(".bat"),  QStringLiteral(".md"),   QStringLiteral(".txt"),
        QStringLiteral(".sh"),   QStringLiteral(".text"), QStringLiteral(".h"),
        QStringLiteral(".c"),    QStringLiteral(".cpp"),  QStringLiteral(".js"),
        QStringLiteral(".java"), QStringLiteral(".php"),  QStringLiteral(".json"),
        QStringLiteral(".html"), QStringLiteral(".xml"),  QStringLiteral(".lua"),
        QStringLiteral(".hpp"),  QStringLiteral(".ini"),
    };
    // Directories, missing files, empty files and files over 102400 bytes (100 KiB) are all
    // rejected before the name is looked at.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() < 1 || info.size() > 102400)
        return false;
    const QString name = info.fileName();
    // The last dot decides. "a.tar.txt" gives ".txt" (true), "README" has no dot (true), and
    // ".bashrc" gives ".bashrc", which is not listed (false). ".TXT" is false because the match is
    // case-sensitive.
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    if (dot < 0)
        return true;
    return extensions.contains(name.mid(dot), Qt::CaseSensitive);
}

int32_t GetPlatformCode()
{
    return 1;
}

int32_t GetMacAddress(char* buffer, std::size_t size)
{
    // 18 bytes are needed: six hex pairs and five dashes make 17 characters, plus the NUL.
    if (!buffer || size < 18)
        return kMacBufferTooSmall;
    env::MacAddress mac{};
    if (!env::FirstPhysicalAdapterAddress(mac))
        return kMacNoAdapter;
    std::snprintf(buffer, size, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1],
                  mac[2], mac[3], mac[4], mac[5]);
    return kMacOk;
}

QString GetMacText()
{
    // The buffer is zero-filled, and GetMacAddress writes nothing on failure, so a failed lookup
    // yields "". The return code is not needed.
    std::array<char, 200> buffer{};
    GetMacAddress(buffer.data(), buffer.size());
    buffer.back() = '\0';
    return QString::fromLatin1(buffer.data());
}

QString GetUpdaterFolder()
{
    // With no cache folder known, there is nowhere to stage updates, so the result is "".
    const QString cache = env::UserCacheFolder();
    if (cache.isEmpty())
        return QString();
    const QString folder = cache + QStringLiteral("/quillo_updater");
    // A folder that EnsurePrivateFolder rejects is logged and never returned, so callers only ever
    // get a checked path or "".
    if (!env::EnsurePrivateFolder(folder)) {
        DebugLog(QStringLiteral("The update folder is not a private folder of this user: ") +
                 folder);
        return QString();
    }
    return folder;
}

QString GetFileMd5(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash md5(QCryptographicHash::Md5);
    // The file is digested in 4096-byte blocks, so large files are never held whole. A read error
    // part-way discards the partial digest and returns "".
    std::array<char, 4096> block{};
    for (;;) {
        const qint64 n = file.read(block.data(), qint64(block.size()));
        if (n < 0)
            return QString();
        if (n == 0)
            break;
        md5.addData(QByteArrayView(block.data(), n));
    }
    return QString::fromLatin1(md5.result().toHex());
}

QString VersionTextFromProject(const QString& projectVersion)
{
    const QStringList parts = projectVersion.split(QLatin1Char('.'));
    if (projectVersion.isEmpty() || parts.size() > 4)
        return QStringLiteral("?");
    QStringList numbers;
    for (const QString& part : parts) {
        // The five-character limit keeps toUInt inside range. 99999 passes this test but fails the
        // 65535 test below.
        if (part.isEmpty() || part.size() > 5)
            return QStringLiteral("?");
        for (const QChar c : part) {
            // Only ASCII digits pass, so signs, blanks and other characters give "?" rather than
            // whatever toUInt might make of them.
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return QStringLiteral("?");
        }
        const uint value = part.toUInt();
        if (value > 65535)
            return QStringLiteral("?");
        numbers.append(QString::number(value));
    }
    while (numbers.size() < 4)
        numbers.append(QStringLiteral("0"));
    return numbers.join(QLatin1Char('.'));
}

QString GetApplicationVersion()
{
    return VersionTextFromProject(QString::fromLatin1(settings_build::kProjectVersion));
}

} // namespace quillo
