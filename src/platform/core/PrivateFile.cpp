#include "PrivateFile.h"

#include "DebugLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillo {

namespace {

QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

int OpenNewPrivate(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A name for a temporary file beside path: hidden, with the given tag and a
// random suffix, in the same folder (so that a rename can replace path).
QString TemporaryNameBeside(const QString& path, const char* tag)
{
    const QFileInfo info(path);
    const quint64 random = QRandomGenerator::system()->generate64();
    const QString suffix = QString::number(random & 0xFFFFFFFFFFFFull, 16).rightJustified(12, QLatin1Char('0'));
    return info.absoluteDir().filePath(
        QStringLiteral(".%1.%2-%3").arg(info.fileName(), QLatin1String(tag), suffix));
}

// The tag of the writer's temporaries.
constexpr const char* kWriterTag = "part";

} // namespace

int FilePermissionBits(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return static_cast<int>(info.st_mode & 0777);
}

QString FinalLinkTarget(const QString& path)
{
    QString current = path;
    for (int hop = 0; hop < 40; ++hop) { // the system's own limit on links in a row
        const QByteArray name = QFile::encodeName(current);
        struct stat info {};
        if (::lstat(name.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(name.constData(), buffer, sizeof(buffer));
        if (length <= 0 || length == static_cast<ssize_t>(sizeof(buffer))) {
            return current;
        }
        const QString link = QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(length)));
        current = QDir::isAbsolutePath(link) ? link : QFileInfo(current).absolutePath() + QLatin1Char('/') + link;
    }
    return current;
}

void SyncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        DebugLog(QStringLiteral("cannot open the folder of %1 to sync it: %2").arg(path, ErrnoText()));
        return;
    }
    // A file system that cannot sync folders says EINVAL: nothing to do there.
    if (::fsync(fd) != 0 && errno != EINVAL) {
        DebugLog(QStringLiteral("cannot sync the folder of %1: %2").arg(path, ErrnoText()));
    }
    ::close(fd);
}

namespace {

bool SameFile(int fd, const QString& path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0
           && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

LockedTemporary::~LockedTemporary()
{
    Close();
}

bool LockedTemporary::Create(const QString& target, const char* tag, QString* error)
{
    Close();
    QString reason;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString temp = TemporaryNameBeside(target, tag);
        const int fd = OpenNewPrivate(temp);
        if (fd < 0) {
            const bool taken = errno == EEXIST;
            reason = ErrnoText();
            if (taken) {
                continue;
            }
            break;
        }
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            reason = QStringLiteral("cannot lock it: %1").arg(ErrnoText());
        }
        // A cleaner may have taken the file for a leftover between its
        // creation and the lock, and removed it: then the name is not ours.
        const bool ours = SameFile(fd, temp);
        if (locked == 0 && ours) {
            m_fd = fd;
            m_path = temp;
            return true;
        }
        if (locked == 0) {
            reason = QStringLiteral("it was removed before it could be locked");
        }
        if (ours) {
            ::unlink(QFile::encodeName(temp).constData());
        }
        ::close(fd);
    }
    if (error) {
        *error = QStringLiteral("cannot make a temporary file beside %1: %2").arg(target, reason);
    }
    return false;
}

bool LockedTemporary::Sync(QString* error)
{
    if (m_fd >= 0 && ::fsync(m_fd) == 0) {
        return true;
    }
    if (error) {
        *error = m_fd < 0 ? QStringLiteral("the file is not open") : ErrnoText();
    }
    return false;
}

bool LockedTemporary::Close()
{
    bool closed = true;
    if (m_fd >= 0) {
        closed = ::close(m_fd) == 0; // not retried on EINTR: the descriptor is gone either way
        m_fd = -1;
    }
    m_path.clear();
    return closed;
}

int RemoveAbandonedTemporaries(const QString& target, const QStringList& tags, const QStringList& sideSuffixes)
{
    const QFileInfo info(FinalLinkTarget(target));
    const QDir folder = info.absoluteDir();
    QStringList tagPatterns;
    for (const QString& tag : tags) {
        tagPatterns << QRegularExpression::escape(tag);
    }
    QStringList suffixPatterns;
    for (const QString& suffix : sideSuffixes) {
        suffixPatterns << QRegularExpression::escape(suffix);
    }
    const QRegularExpression name(QStringLiteral("^(\\.%1\\.(?:%2)-[0-9a-f]{12})(%3)?$")
                                      .arg(QRegularExpression::escape(info.fileName()), tagPatterns.join(QLatin1Char('|')),
                                           suffixPatterns.join(QLatin1Char('|'))));
    QStringList temporaries;
    QStringList sideFiles;
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const QRegularExpressionMatch match = name.match(entry);
        if (match.hasMatch()) {
            (match.capturedLength(2) > 0 ? sideFiles : temporaries) << entry;
        }
    }
    int removed = 0;
    const auto remove = [&](const QString& entry) {
        if (::unlink(QFile::encodeName(folder.filePath(entry)).constData()) == 0) {
            ++removed;
        }
    };
    for (const QString& entry : temporaries) {
        const QString path = folder.filePath(entry);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        struct stat opened {};
        // Removed while its lock is held here, so that no writer can take
        // it up in between; one that holds it locked is at work on it.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && SameFile(fd, path)) {
            remove(entry);
        }
        ::close(fd);
    }
    for (const QString& entry : sideFiles) {
        const QString owner = name.match(entry).captured(1);
        if (!QFileInfo::exists(folder.filePath(owner))) {
            remove(entry);
        }
    }
    return removed;
}

PrivateFileWriter::PrivateFileWriter(const QString& target) : m_target(target)
{
}

PrivateFileWriter::~PrivateFileWriter()
{
    Discard();
}

void PrivateFileWriter::Discard() noexcept
{
    if (!m_temp.Path().isEmpty()) {
        ::unlink(QFile::encodeName(m_temp.Path()).constData());
    }
    m_temp.Close();
}

bool PrivateFileWriter::Open()
{
    Discard();
    if (m_target.isEmpty()) {
        m_error = QStringLiteral("no file name given");
        return false;
    }
    const QString target = FinalLinkTarget(m_target);
    // What killed writers of this file left (the whole contents in the
    // clear, perhaps) goes first; one that a writer still holds stays.
    RemoveAbandonedTemporaries(target, {QLatin1String(kWriterTag)}, {});
    return m_temp.Create(target, kWriterTag, &m_error);
}

bool PrivateFileWriter::Write(const QByteArray& bytes)
{
    if (m_temp.Fd() < 0) {
        m_error = QStringLiteral("the file is not open");
        return false;
    }
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_temp.Fd(), data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_error = ErrnoText();
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

bool PrivateFileWriter::Commit()
{
    if (m_temp.Fd() < 0) {
        m_error = QStringLiteral("the file is not open");
        return false;
    }
    const QString target = FinalLinkTarget(m_target);
    if (!m_temp.Sync(&m_error)) {
        Discard();
        return false;
    }
    // Closed before it takes the target's name, so that an error the close
    // reports leaves the target as it was. A second descriptor keeps the
    // lock (it belongs to the open file, not to one descriptor) until the
    // rename is done, so that no cleaner takes the file for a leftover.
    const QByteArray temp = QFile::encodeName(m_temp.Path());
    const int lockHolder = ::fcntl(m_temp.Fd(), F_DUPFD_CLOEXEC, 0);
    if (lockHolder < 0) {
        m_error = ErrnoText();
        Discard();
        return false;
    }
    const auto fail = [&] {
        m_error = ErrnoText();
        ::unlink(temp.constData());
        ::close(lockHolder);
        return false;
    };
    if (!m_temp.Close()) {
        return fail();
    }
    if (std::rename(temp.constData(), QFile::encodeName(target).constData()) != 0) {
        return fail();
    }
    ::close(lockHolder);
    SyncFolderOf(target);
    return true;
}

} // namespace quillo
