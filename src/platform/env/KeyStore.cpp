/*
 * Maps slash- or backslash-separated key names to folders under the key store root. KeyStorePath
 * gives "" for an invalid name, and each other function fails on that before touching the disk.
 */
#include "KeyStore.h"

#include "UserFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace quillo::env {

QString KeyStoreRoot()
{
    return UserConfigFolder() + QStringLiteral("/quillo/registry");
}

QString KeyStorePath(const QString& key)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // Both separators give the same split, so "a\\b" and "a/b" map to one folder.
    const QStringList parts = key.split(separators);
    if (key.isEmpty())
        return QString();
    for (const QString& part : parts) {
        // Empty parts also catch a leading, trailing or doubled separator, as in "/a" or "a//b".
        if (part.isEmpty() || part == QLatin1String(".") ||
            part == QLatin1String("..") || part.contains(QChar(0)))
            return QString();
    }
    return KeyStoreRoot() + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

bool KeyStoreCreateKey(const QString& key)
{
    const QString path = KeyStorePath(key);
    return !path.isEmpty() && QDir().mkpath(path);
}

bool KeyStoreKeyExists(const QString& key)
{
    const QString path = KeyStorePath(key);
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool KeyStoreOpenForWrite(const QString& key)
{
    if (!KeyStoreCreateKey(key))
        return false;
    const QByteArray path = QFile::encodeName(KeyStorePath(key));
    // A folder needs write permission to change its entries and search permission (X_OK) to reach
    // them.
    return ::access(path.constData(), W_OK | X_OK) == 0;
}

} // namespace quillo::env
