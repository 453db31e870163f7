#pragma once
// Files that hold secrets (notebooks, exports and their temporaries) are
// readable and writable by their owner only, from the moment they exist:
// they are created with mode 0600, never widened afterwards by a chmod.
#include <QByteArray>
#include <QString>

namespace quillo {

inline constexpr unsigned kPrivateFileMode = 0600;

// Creates path as a new, empty file with mode 0600 (the umask can only
// narrow it). False, with the reason in *error, when the file exists already
// or cannot be made.
bool CreatePrivateFile(const QString& path, QString* error);

// The permission bits (rwx for owner, group, others) of an existing file, or
// -1 when it cannot be read.
int FilePermissionBits(const QString& path);

// Writes a secret file in one piece: the bytes go into a new 0600 file
// beside the target, which Commit flushes to disk and moves in place of the
// target. Destroying the writer before Commit removes the temporary and
// leaves the target as it was.
class PrivateFileWriter {
public:
    explicit PrivateFileWriter(const QString& target);
    ~PrivateFileWriter();
    PrivateFileWriter(const PrivateFileWriter&) = delete;
    PrivateFileWriter& operator=(const PrivateFileWriter&) = delete;

    bool Open();
    bool Write(const QByteArray& bytes);
    bool Commit();
    // Why the last step failed.
    QString ErrorString() const { return m_error; }
    QString TemporaryPath() const { return m_temp; }

private:
    void Discard() noexcept;

    QString m_target;
    QString m_temp;
    QString m_error;
    int m_fd = -1;
};

// A name for a temporary file beside path: hidden, with the given tag and a
// random suffix, in the same folder (so that a rename can replace path).
QString TemporaryNameBeside(const QString& path, const char* tag);

} // namespace quillo
