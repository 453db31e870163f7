/*
 * Gives the user's standard folders from Qt's writable locations, and makes a folder private to
 * the user by creating it with mode 0700 or by checking and tightening an existing one through a
 * descriptor opened without following links.
 */
#include "UserFolders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillo::env {

QString UserDocumentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString UserConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString UserCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

bool EnsurePrivateFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    const QByteArray name = QFile::encodeName(path);
    // EEXIST lets an existing entry through; the open and checks below then decide whether it
    // qualifies.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // O_NOFOLLOW: a link in the folder's place is refused, not followed.
    const int fd = ::open(name.constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // fstat and fchmod work on the opened descriptor, so the folder checked is the one changed.
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
              st.st_uid == ::geteuid();
    // Keeps only the owner bits: 0755 becomes 0700, and 0750 becomes 0700.
    if (ok && (st.st_mode & 0077) != 0)
        ok = ::fchmod(fd, st.st_mode & 0700) == 0;
    if (ok && (st.st_mode & 0700) != 0700)
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

} // namespace quillo::env
