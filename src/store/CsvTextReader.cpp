// The CSV file reader of the import: the file's text held once as UTF-8.
#include "CsvTextReader.h"

#include "platform/core/Utf8Text.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillo {

namespace {

// Closes a descriptor when it goes.
class Descriptor {
public:
    // A negative descriptor means there is nothing to close, so a failed ::open can be wrapped
    // directly and tested with Get.
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // Copying is deleted, so each descriptor is closed exactly once.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// errno is read here, so this must be called right after the failing system call, before anything
// else can change it.
QString SystemError(const char* what, const QString& path)
{
    return QStringLiteral("%1 \"%2\". %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

CsvTextReader::FileResult CsvTextReader::FromFile(const QString& path, qint64 maxBytes, CsvTextReader* reader,
                                                  QString* error)
{
    // The path is encoded into the local file-name bytes that stat and open take.
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        *error = SystemError("Cannot open file", path);
        return FileUnreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        return FileNotRegular; // never opened: a FIFO would wait for its writer
    }
    // Opened without waiting and looked at again: the path may have been
    // swapped for something else in between.
    const Descriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0) {
        *error = SystemError("Cannot open file", path);
        return FileUnreadable;
    }
    // The opened descriptor is checked again with fstat, so the type and size tests apply to the
    // file actually opened, not just to what the path named earlier.
    if (::fstat(fd.Get(), &info) != 0) {
        *error = SystemError("Cannot read file", path);
        return FileUnreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        return FileNotRegular;
    }
    // The size limit is tested before any memory is taken for the file.
    if (info.st_size > maxBytes) {
        return FileTooLarge;
    }
    // The buffer is sized from fstat. The loop below reads until end of file, and grows the buffer
    // when the file has become longer.
    QByteArray bytes(static_cast<qsizetype>(info.st_size), Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // The file grew while it was read.
            if (bytes.size() >= maxBytes) {
                // At the limit, one probe byte decides. If maxBytes is 10 and the file holds
                // exactly 10 bytes, the probe reads 0 and the file is accepted; an 11th byte means
                // FileTooLarge.
                char probe = 0;
                const ssize_t more = ::read(fd.Get(), &probe, 1);
                if (more > 0) {
                    return FileTooLarge;
                }
                if (more == 0) {
                    break;
                }
                if (errno == EINTR) {
                    continue;
                }
                *error = SystemError("Cannot read file", path);
                return FileUnreadable;
            }
            // The buffer grows by 1 MiB at a time, capped at maxBytes. For example, 100 bytes with
            // a 512 MiB limit grows to 100 + 1048576.
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(maxBytes, qint64(bytes.size()) + (1 << 20))));
        }
        // read may return fewer bytes than asked, so the loop keeps reading until it returns 0.
        // Calls interrupted by a signal (EINTR) are retried.
        const ssize_t got = ::read(fd.Get(), bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = SystemError("Cannot read file", path);
            return FileUnreadable;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    // The buffer is cut to the bytes actually read, which covers a file that shrank after fstat.
    bytes.truncate(filled);

    // Decoded into UTF-8, the file's text is held once (for UTF-16 files,
    // twice for a moment).
    qsizetype start = 0;
    // A UTF-8 BOM is skipped by starting three bytes in, without copying the text.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        start = 3;
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // FF FE means little-endian and FE FF big-endian. The BOM is sliced off before decoding,
        // so start stays 0 for the UTF-8 result.
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                               QStringConverter::Flag::Stateless);
        QString text = decoder(QByteArrayView(bytes).sliced(2));
        bytes = QByteArray();
        bytes = text.toUtf8();
    }
    // Any NUL after the start marks the file as not text. After UTF-16 conversion, a NUL can only
    // come from a U+0000 character.
    if (std::memchr(bytes.constData() + start, 0, static_cast<size_t>(bytes.size() - start))) {
        return FileNotText;
    }
    *reader = CsvTextReader(std::move(bytes));
    // Reading begins after a UTF-8 BOM. For UTF-16 input, start is 0.
    reader->m_pos = start;
    return FileRead;
}

QString CsvTextReader::ReadLine()
{
    const char* data = m_text.constData();
    const qsizetype n = m_text.size();
    const qsizetype start = m_pos;
    // \n, \r\n and a lone \r all end a line. "a\r\nb" gives "a" and leaves the position at "b".
    // "\n\r" counts as two line ends, since \r is only taken before \n.
    while (m_pos < n && data[m_pos] != '\r' && data[m_pos] != '\n') {
        ++m_pos;
    }
    const QString line = QString::fromUtf8(data + start, m_pos - start);
    if (m_pos < n && data[m_pos] == '\r') {
        ++m_pos;
    }
    if (m_pos < n && data[m_pos] == '\n') {
        ++m_pos;
    }
    return line;
}

bool CsvTextReader::ReadRecord(QStringList* values, bool* wellFormed)
{
    values->clear();
    *wellFormed = true;
    const char* data = m_text.constData();
    const qsizetype n = m_text.size();
    qsizetype p = m_pos;
    // Blanks, control bytes and empty lines before a record are skipped. Reaching the end sets the
    // position to the end and returns false, and every later call does the same.
    while (p < n && static_cast<uchar>(data[p]) <= 0x20) {
        ++p;
    }
    if (p >= n) {
        m_pos = n;
        return false;
    }
    const qsizetype start = p;
    // skipBlanks stops at \r and \n, so the end of a record is still seen after trailing blanks.
    auto skipBlanks = [&] {
        while (p < n && static_cast<uchar>(data[p]) <= 0x20 && data[p] != '\r' && data[p] != '\n') {
            ++p;
        }
    };
    // resync returns true with wellFormed false, so the caller still gets the values read so far.
    // With no later line opening with a quote, the position goes to the end and the next call
    // returns false.
    auto resync = [&] {
        // Goes on at the next line that begins with a quote, where a record
        // line would begin.
        *wellFormed = false;
        m_pos = n;
        // The search starts at the bad record's own first byte, so the next record taken is on a
        // later line.
        for (qsizetype i = start; i + 1 < n; ++i) {
            const void* found = std::memchr(data + i, '\n', static_cast<size_t>(n - i));
            if (!found) {
                break;
            }
            i = static_cast<const char*>(found) - data;
            if (i + 1 < n && data[i + 1] == '"') {
                m_pos = i + 1;
                break;
            }
        }
        return true;
    };
    for (;;) {
        skipBlanks();
        // A quoted value may span lines, and a doubled quote stands for one quote: "a""b" reads as
        // a"b.
        if (p < n && data[p] == '"') {
            ++p;
            QByteArray value;
            bool closed = false;
            while (p <= n) {
                const void* found = std::memchr(data + p, '"', static_cast<size_t>(n - p));
                if (!found) {
                    break;
                }
                const qsizetype at = static_cast<const char*>(found) - data;
                value.append(data + p, at - p);
                if (at + 1 < n && data[at + 1] == '"') {
                    value.append('"');
                    p = at + 2;
                    continue;
                }
                p = at + 1;
                closed = true;
                break;
            }
            // A quote that is never closed runs to the end of the text, so resync treats the
            // record as malformed.
            if (!closed) {
                return resync();
            }
            values->append(TextFromUtf8(value.constData(), value.size()));
        } else {
            const qsizetype from = p;
            // An unquoted value ends at a comma or any blank or control byte. In "a b,c" the value
            // is "a", and since the next byte "b" is not a comma, the record resyncs.
            while (p < n && static_cast<uchar>(data[p]) > 0x20 && data[p] != ',') {
                ++p;
            }
            values->append(TextFromUtf8(data + from, p - from));
        }
        skipBlanks();
        if (p < n && data[p] == ',') {
            ++p;
            continue;
        }
        // The record ends at a line break or the end of the text. The position stays on the break,
        // and the next call's blank skipping steps over it.
        if (p >= n || data[p] == '\r' || data[p] == '\n') {
            m_pos = p;
            return true;
        }
        return resync();
    }
}

int CsvTextReader::Percent() const
{
    // An empty text reports 100. Otherwise, for example, position 50 of 200 gives 25. The product
    // is taken in 64 bits, so large files do not overflow.
    return m_text.isEmpty() ? 100 : static_cast<int>(qint64(m_pos) * 100 / m_text.size());
}

} // namespace quillo
