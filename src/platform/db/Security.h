#pragma once
// The SQLite security component: tests, sets and changes the password of a
// notebook file. Passwords are given as "aes-256" + ":" + P; any other cipher
// name is refused (DbError).
#include "ConnectionLock.h"
#include "KeyDerivation.h"

#include <QString>

#include <memory>

namespace quillo::db {

inline constexpr const char* kAnswerUnencrypted = "<unencrypted>";
inline constexpr const char* kAnswerEncrypted = "<encrypted>";

class Security {
public:
    explicit Security(std::shared_ptr<KeyCache> keys = KeyCache::Shared(),
                      ConnectionLock& lock = ConnectionLock::Process());
    ~Security(); // wipes the passwords
    Security(const Security&) = delete;
    Security& operator=(const Security&) = delete;

    QString Database;   // the file
    QString Password;   // "aes-256:" + P
    QString ToPassword; // "aes-256:" + new P, for ChangePassword

    // "<unencrypted>" for a plain SQLite file, "<encrypted>" when Password
    // does not open the file, else the cipher name ("aes-256"). Throws
    // DbError when the file does not exist or a password is malformed, and
    // DbError with DbFault::Damaged when the password opens the file but
    // its pages are damaged or missing.
    QString CheckEncryption();

    // Encrypts the plain file Database under Password, replacing it
    // atomically. Throws DbError (also when the file is already encrypted).
    void SetPassword();

    // Re-keys Database from Password to ToPassword, replacing the file (the
    // target of a symbolic link) atomically and durably, under a write lock
    // on the old file from before the copy until it is replaced (a failure
    // leaves the old file as it was). Leftovers of interrupted re-keys and
    // creates go first. Throws DbError, also when Password does not open
    // the file.
    void ChangePassword();

    KeyCache& Keys() const { return *m_keys; }

private:
    std::shared_ptr<KeyCache> m_keys;
    ConnectionLock& m_lock;
};

// Splits "aes-256:" + P into P (UTF-8). Throws DbError for another cipher.
QByteArray CipherPassword(const QString& text);

// True when the file cannot be a notebook whatever the password: empty,
// shorter than one page, or a plain SQLite file. (A file of random bytes
// cannot be told from a notebook under another password.)
bool CannotBeNotebook(const QString& file);

} // namespace quillo::db
