#include "core/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

} // namespace

bool CreatePrivateFile(const QString& path, QString* error)
{
    const int fd = OpenNewPrivate(path);
    if (fd < 0) {
        if (error) {
            *error = QStringLiteral("cannot create %1: %2").arg(path, ErrnoText());
        }
        return false;
    }
    ::close(fd);
    return true;
}

int FilePermissionBits(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return static_cast<int>(info.st_mode & 0777);
}

QString TemporaryNameBeside(const QString& path, const char* tag)
{
    const QFileInfo info(path);
    const quint64 random = QRandomGenerator::system()->generate64();
    const QString suffix = QString::number(random & 0xFFFFFFFFFFFFull, 16).rightJustified(12, QLatin1Char('0'));
    return info.absoluteDir().filePath(
        QStringLiteral(".%1.%2-%3").arg(info.fileName(), QLatin1String(tag), suffix));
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
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlink(QFile::encodeName(m_temp).constData());
        m_temp.clear();
    }
}

bool PrivateFileWriter::Open()
{
    Discard();
    if (m_target.isEmpty()) {
        m_error = QStringLiteral("no file name given");
        return false;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString temp = TemporaryNameBeside(m_target, "part");
        m_fd = OpenNewPrivate(temp);
        if (m_fd >= 0) {
            m_temp = temp;
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    m_error = ErrnoText();
    return false;
}

bool PrivateFileWriter::Write(const QByteArray& bytes)
{
    if (m_fd < 0) {
        m_error = QStringLiteral("the file is not open");
        return false;
    }
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, static_cast<size_t>(left));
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
    if (m_fd < 0) {
        m_error = QStringLiteral("the file is not open");
        return false;
    }
    const bool synced = ::fsync(m_fd) == 0;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    if (!synced || !closed) {
        m_error = ErrnoText();
        Discard();
        return false;
    }
    if (std::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_target).constData()) != 0) {
        m_error = ErrnoText();
        Discard();
        return false;
    }
    m_temp.clear();
    return true;
}

} // namespace quillo
