#pragma once
// The window benchmarks run in a scratch home of their own: nothing of the
// real user is read or written, and without a display they go offscreen.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace quillo::bench {

inline void UseScratchHome(const QString& home)
{
    qputenv("HOME", QFile::encodeName(home));
    for (const char* sub : {".config", ".cache", ".local/share", ".runtime"})
        QDir(home).mkpath(QLatin1String(sub));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home + QStringLiteral("/.runtime")));
    QFile::setPermissions(home + QStringLiteral("/.runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qunsetenv("XDG_DOCUMENTS_DIR");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace quillo::bench
