/*
 * Finds the hardware address of the first physical network adapter by scanning an interface
 * folder. The folder comes from a mutex-guarded override that NetClassFolderOverride sets and
 * restores in a stack-like way. NetClassFolder copies the current value under that lock.
 */
#include "NetAdapter.h"
#include "HexDigit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace quillo::env {

namespace {

std::mutex& FolderMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString& FolderOverride()
{
    static QString folder;
    return folder;
}

QString ReadSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // At most 256 bytes are read as Latin-1. A file that cannot be opened gives "", which
    // ParseMacAddress refuses, so that interface is skipped.
    return QString::fromLatin1(file.read(256));
}

} // namespace

QString NetClassFolder()
{
    std::lock_guard<std::mutex> lock(FolderMutex());
    return FolderOverride().isEmpty() ? QStringLiteral("/sys/class/net")
                                      : FolderOverride();
}

NetClassFolderOverride::NetClassFolderOverride(const QString& folder)
{
    std::lock_guard<std::mutex> lock(FolderMutex());
    // The previous value is saved so that the destructor restores it, letting guards nest.
    m_previous = FolderOverride();
    FolderOverride() = folder;
}

NetClassFolderOverride::~NetClassFolderOverride()
{
    std::lock_guard<std::mutex> lock(FolderMutex());
    FolderOverride() = m_previous;
}

bool ParseMacAddress(const QString& text, MacAddress& out)
{
    const QString t = text.trimmed();
    if (t.size() != 17)
        return false;
    MacAddress mac{};
    for (int i = 0; i < 6; ++i) {
        // The byte pairs start at offsets 0, 3, 6, 9, 12 and 15, and the ':' separators sit at 2,
        // 5, 8, 11 and 14.
        if (i > 0 && t[i * 3 - 1] != QLatin1Char(':'))
            return false;
        const int high = HexDigit(t[i * 3].unicode());
        const int low = HexDigit(t[i * 3 + 1].unicode());
        if (high < 0 || low < 0)
            return false;
        const int value = high * 16 + low;
        mac[size_t(i)] = uint8_t(value);
    }
    out = mac;
    return true;
}

bool FirstPhysicalAdapterAddress(MacAddress& out)
{
    const QDir folder(NetClassFolder());
    const QStringList names =
        folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System,
                         QDir::Name);
    for (const QString& name : names) {
        const QString entry = folder.filePath(name);
        if (!QFileInfo::exists(entry + QStringLiteral("/device")))
            continue;
        MacAddress mac{};
        if (!ParseMacAddress(ReadSmallFile(entry + QStringLiteral("/address")), mac))
            continue;
        const bool allZero = mac == MacAddress{};
        // Bit 0 of the first byte marks a multicast address and bit 1 a locally administered one.
        // For example, 02:00:00:00:00:01 is local and is skipped.
        const bool multicast = (mac[0] & 0x01) != 0;
        const bool local = (mac[0] & 0x02) != 0;
        if (allZero || multicast || local)
            continue;
        out = mac;
        return true;
    }
    return false;
}

} // namespace quillo::env
