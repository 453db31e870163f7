#pragma once
// Files that hold secrets (notebooks, exports and their temporaries) are
// readable and writable by their owner only, from the moment they exist:
// they are created with mode 0600, never widened afterwards by a chmod.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quillo {

inline constexpr unsigned kPrivateFileMode = 0600;

// The permission bits (rwx for owner, group, others) of an existing file, or
// -1 when it cannot be read.
int FilePermissionBits(const QString& path);

// The file that path finally names: symbolic links are followed (the last
// may point to no file yet), a relative link read from the link's folder.
// A path that is no link comes back as it is. A file written "at path" is
// written here, so that a link stays a link.
QString FinalLinkTarget(const QString& path);

// Flushes the folder that holds path to disk, so that a rename into it (or
// a new name in it) outlives a power cut. Called once the rename has put a
// file in place, when the operation has done its work: a folder that cannot
// be synced goes to the debug log and fails nothing.
void SyncFolderOf(const QString& path);

// A new, hidden 0600 temporary beside a target, in the same folder (so that
// a rename can replace the target), named ".<name>.<tag>-<12 hex digits>"
// with a random suffix; kept under an exclusive advisory lock (flock) while
// this object holds it open, so that RemoveAbandonedTemporaries in any
// program passes it by.
class LockedTemporary {
public:
    LockedTemporary() = default;
    ~LockedTemporary(); // closes it (which drops the lock); the file stays
    LockedTemporary(const LockedTemporary&) = delete;
    LockedTemporary& operator=(const LockedTemporary&) = delete;

    bool Create(const QString& target, const char* tag, QString* error);
    // Flushes the file's contents to disk.
    bool Sync(QString* error);
    // Closes the file (which drops the lock); false, with errno set, when the
    // close reports an error (some file systems report a late write error
    // only here). The descriptor is gone either way.
    bool Close();
    int Fd() const { return m_fd; }
    const QString& Path() const { return m_path; }

private:
    int m_fd = -1;
    QString m_path;
};

// Removes what interrupted writers left beside target: the temporaries of
// the given tags (".<name>.<tag>-<12 hex digits>") that no program holds
// locked, with their side files (the name plus one of sideSuffixes), and
// side files whose temporary is gone. Returns how many files it removed.
int RemoveAbandonedTemporaries(const QString& target, const QStringList& tags, const QStringList& sideSuffixes);

// Writes a secret file in one piece: the bytes go into a new 0600 file
// beside the target (the final target of a symbolic link), which Commit
// flushes to disk, closes and moves in place of the target, then syncs the
// folder (best effort: the file is in place by then).
// Destroying the writer before Commit removes the temporary and leaves the
// target as it was. The temporary stays locked until it has the target's
// name, and Open first removes the temporaries of the same target that
// killed writers left, unless a program still holds them.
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
    QString TemporaryPath() const { return m_temp.Path(); }

private:
    void Discard() noexcept;

    QString m_target;
    LockedTemporary m_temp;
    QString m_error;
};

} // namespace quillo
