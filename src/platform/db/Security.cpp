#include "db/Security.h"

#include "db/Connection.h"
#include "db/DbError.h"

#include "core/PrivateFile.h"
#include "core/SecretMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string.h>
#include <sys/stat.h>

namespace quillo::db {

namespace {

const char kPlainHeader[] = "SQLite format 3";

bool IsPlain(const FileSalt& head)
{
    return std::memcmp(head.data(), kPlainHeader, sizeof(kPlainHeader)) == 0;
}

// An open sqlite3 handle that closes itself.
struct Handle {
    sqlite3* db = nullptr;
    ~Handle()
    {
        if (db) {
            sqlite3_close_v2(db);
        }
    }
};

QString ErrorOf(sqlite3* db, int rc)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
}

// Opens file, keys it when keyText is given and reads its schema. False
// (handle closed) when the key does not open it; throws on other failures.
bool TryOpen(const QString& file, int flags, const QByteArray& keyText, Handle* handle)
{
    const QByteArray name = QFile::encodeName(file);
    int rc = sqlite3_open_v2(name.constData(), &handle->db, flags, nullptr);
    if (rc != SQLITE_OK) {
        throw DbError(QStringLiteral("cannot open %1: %2").arg(file, ErrorOf(handle->db, rc)));
    }
    sqlite3_busy_timeout(handle->db, 5000);
    if (!keyText.isEmpty()) {
        rc = sqlite3_key_v2(handle->db, "main", keyText.constData(), keyText.size());
        if (rc != SQLITE_OK) {
            throw DbError(QStringLiteral("cannot key %1: %2").arg(file, ErrorOf(handle->db, rc)));
        }
        ApplyCipherFormat(handle->db, "main");
    }
    rc = sqlite3_exec(handle->db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_NOTADB) {
        sqlite3_close_v2(handle->db);
        handle->db = nullptr;
        return false;
    }
    if (rc != SQLITE_OK) {
        throw DbError(QStringLiteral("cannot read %1: %2").arg(file, ErrorOf(handle->db, rc)));
    }
    return true;
}

// Opens file read-write under key; the key's text form is wiped before
// this returns or throws. Read-write, because a file left with a hot journal
// (a writer killed in the middle of a transaction) is rolled back by its
// first reader, and a read-only handle could not do that.
bool TryOpenWithKey(const QString& file, const PageKey& key, Handle* handle)
{
    QByteArray keyText = RawKeyText(key);
    try {
        const bool opened = TryOpen(file, SQLITE_OPEN_READWRITE, keyText, handle);
        Wipe(keyText);
        return opened;
    } catch (...) {
        Wipe(keyText);
        throw;
    }
}

QString TempBeside(const QString& path)
{
    const QFileInfo info(path);
    const FileSalt tag = RandomSalt();
    QString suffix;
    for (std::size_t i = 0; i < 6; ++i) {
        suffix += QString::number(tag[i], 16).rightJustified(2, QLatin1Char('0'));
    }
    return info.absoluteDir().filePath(QStringLiteral(".%1.rekey-%2").arg(info.fileName(), suffix));
}

// Copies the open database into a new file keyed with (key, salt) and puts
// it in place of target atomically.
void ExportAndReplace(sqlite3* db, const QString& target, const PageKey& key, const FileSalt& salt)
{
    // The new file takes the mode of the file it replaces; until it is in
    // place it is the owner's only (0600 from its first byte).
    const int mode = FilePermissionBits(target);
    if (mode < 0) {
        throw DbError(QStringLiteral("cannot read the mode of %1").arg(target));
    }
    const QString temp = TempBeside(target);
    {
        // The handle may lack the create flag, so the (empty) file is made here.
        QString error;
        if (!CreatePrivateFile(temp, &error)) {
            throw DbError(QStringLiteral("cannot make a temporary file beside %1: %2").arg(target, error));
        }
    }
    QByteArray keyText = RawKeyText(key, salt);
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS quillo_rekeyed KEY ?2;", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        Wipe(keyText);
        RemoveDatabaseFiles(temp);
        throw DbError(ErrorOf(db, rc));
    }
    const QByteArray tempName = temp.toUtf8();
    sqlite3_bind_text(stmt, 1, tempName.constData(), tempName.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, keyText.constData(), keyText.size(), SQLITE_TRANSIENT);
    rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    Wipe(keyText);
    if (rc != SQLITE_DONE) {
        const QString message = ErrorOf(db, rc);
        RemoveDatabaseFiles(temp);
        throw DbError(message);
    }
    char* error = nullptr;
    try {
        ApplyCipherFormat(db, "quillo_rekeyed");
    } catch (...) {
        sqlite3_exec(db, "DETACH DATABASE quillo_rekeyed;", nullptr, nullptr, nullptr);
        RemoveDatabaseFiles(temp);
        throw;
    }
    rc = sqlite3_exec(db, "SELECT sqlcipher_export('quillo_rekeyed');", nullptr, nullptr, &error);
    QString message = error ? QString::fromUtf8(error) : ErrorOf(db, rc);
    sqlite3_free(error);
    error = nullptr;
    const int detach = sqlite3_exec(db, "DETACH DATABASE quillo_rekeyed;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK && detach != SQLITE_OK) {
        rc = detach;
        message = ErrorOf(db, detach);
    }
    if (rc != SQLITE_OK) {
        RemoveDatabaseFiles(temp);
        throw DbError(message);
    }
    FileSalt written{};
    if (!ReadFileSalt(temp, &written) || written != salt) {
        RemoveDatabaseFiles(temp);
        throw DbError(QStringLiteral("the re-keyed database was not written"));
    }
    if (static_cast<unsigned>(mode) != kPrivateFileMode
        && ::chmod(QFile::encodeName(temp).constData(), static_cast<mode_t>(mode)) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        RemoveDatabaseFiles(temp);
        throw DbError(QStringLiteral("cannot give the re-keyed database the mode of %1: %2").arg(target, why));
    }
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        RemoveDatabaseFiles(temp);
        throw DbError(QStringLiteral("cannot replace %1: %2").arg(target, why));
    }
}

} // namespace

QByteArray CipherPassword(const QString& text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0 || text.left(colon) != QLatin1String(kCipherName)) {
        throw DbError(QStringLiteral("unsupported cipher in the database password"));
    }
    return QStringView(text).mid(colon + 1).toUtf8(); // no copy of the password but this one
}

Security::Security(std::shared_ptr<KeyCache> keys, ConnectionLock& lock)
    : m_keys(keys ? std::move(keys) : KeyCache::Shared()), m_lock(lock)
{
}

Security::~Security()
{
    WipeText(Password);
    WipeText(ToPassword);
}

QString Security::CheckEncryption()
{
    std::lock_guard<ConnectionLock> guard(m_lock);
    QByteArray password;
    PageKey key{};
    const WipeOnExit<QByteArray, PageKey> wiped(password, key);
    password = CipherPassword(Password);
    const QFileInfo info(Database);
    if (Database.isEmpty() || !info.exists() || !info.isFile()) {
        throw DbError(QStringLiteral("database file not found: %1").arg(Database));
    }
    if (info.size() == 0) {
        return QLatin1String(kAnswerUnencrypted); // SQLite takes an empty file as an empty plain database
    }
    FileSalt salt{};
    if (!ReadFileSalt(Database, &salt)) {
        return QLatin1String(kAnswerEncrypted);
    }
    if (IsPlain(salt)) {
        return QLatin1String(kAnswerUnencrypted);
    }
    key = m_keys->KeyFor(Database, salt, password);
    Handle handle;
    if (!TryOpenWithKey(Database, key, &handle)) {
        return QLatin1String(kAnswerEncrypted);
    }
    m_keys->Remember(Database, salt, password, key);
    return QLatin1String(kCipherName);
}

void Security::SetPassword()
{
    std::lock_guard<ConnectionLock> guard(m_lock);
    QByteArray password;
    PageKey key{};
    const WipeOnExit<QByteArray, PageKey> wiped(password, key);
    password = CipherPassword(Password);
    FileSalt head{};
    if (!QFileInfo(Database).isFile()) {
        throw DbError(QStringLiteral("database file not found: %1").arg(Database));
    }
    if (QFileInfo(Database).size() != 0 && (!ReadFileSalt(Database, &head) || !IsPlain(head))) {
        throw DbError(QStringLiteral("the database is already encrypted"));
    }
    Handle handle;
    if (!TryOpen(Database, SQLITE_OPEN_READWRITE, QByteArray(), &handle)) {
        throw DbError(QStringLiteral("file is not a database: %1").arg(Database));
    }
    const FileSalt salt = RandomSalt();
    key = DerivePageKey(password, salt, m_keys->Params());
    ExportAndReplace(handle.db, Database, key, salt);
    m_keys->Remember(Database, salt, password, key);
}

void Security::ChangePassword()
{
    std::lock_guard<ConnectionLock> guard(m_lock);
    QByteArray oldPassword;
    QByteArray newPassword;
    PageKey oldKey{};
    PageKey newKey{};
    const WipeOnExit<QByteArray, QByteArray, PageKey, PageKey> wiped(oldPassword, newPassword, oldKey, newKey);
    oldPassword = CipherPassword(Password);
    newPassword = CipherPassword(ToPassword);
    FileSalt salt{};
    if (!QFileInfo(Database).isFile() || !ReadFileSalt(Database, &salt)) {
        throw DbError(QStringLiteral("database file not found: %1").arg(Database));
    }
    if (IsPlain(salt)) {
        throw DbError(QStringLiteral("the database is not encrypted"));
    }
    oldKey = m_keys->KeyFor(Database, salt, oldPassword);
    Handle handle;
    if (!TryOpenWithKey(Database, oldKey, &handle)) {
        throw DbError(QStringLiteral("the password does not open the database"));
    }
    const FileSalt newSalt = RandomSalt();
    newKey = DerivePageKey(newPassword, newSalt, m_keys->Params());
    ExportAndReplace(handle.db, Database, newKey, newSalt);
    m_keys->Remember(Database, newSalt, newPassword, newKey);
}

} // namespace quillo::db
