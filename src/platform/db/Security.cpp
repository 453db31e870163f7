#include "Security.h"

#include "Connection.h"
#include "DbError.h"
#include "GatheringVfs.h"
#include "PageCipher.h"
#include "PageCheck.h"

#include "platform/core/PrivateFile.h"
#include "platform/core/SecretMemory.h"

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
    int rc = sqlite3_open_v2(name.constData(), &handle->db, flags, GatheringVfsName());
    if (rc != SQLITE_OK) {
        throw DbError(QStringLiteral("cannot open %1: %2").arg(file, ErrorOf(handle->db, rc)));
    }
    sqlite3_busy_timeout(handle->db, 5000);
    if (!keyText.isEmpty()) {
        InstallPageCipher();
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
        // A key that decodes the first page and then a broken structure
        // behind it: the file is damaged (cut short, overwritten).
        throw DbError(QStringLiteral("cannot read %1: %2").arg(file, ErrorOf(handle->db, rc)),
                      (rc & 0xff) == SQLITE_CORRUPT ? DbFault::Damaged : DbFault::Other);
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

// Copies the open database db into a new file keyed with (key, salt) and
// puts it in place of the file database (where a symbolic link points, so
// that a link stays a link). A write lock on the old file is held from
// before the copy until the copy has replaced it: other programs' writes
// wait for it, and then find the file replaced (SQLite refuses to write a
// file that was renamed under its handle), so nothing they were told was
// saved stays behind in the old file. sourceKey opens the old file (null
// for a plain one).
void ExportAndReplace(sqlite3* db, const QString& database, const PageKey* sourceKey, const PageKey& key,
                      const FileSalt& salt)
{
    const QString target = FinalLinkTarget(database);
    // The new file takes the mode of the file it replaces; until it is in
    // place it is the owner's only (0600 from its first byte).
    const int mode = FilePermissionBits(target);
    if (mode < 0) {
        throw DbError(QStringLiteral("cannot read the mode of %1").arg(target));
    }
    Handle writeLock;
    const bool opened = sourceKey ? TryOpenWithKey(target, *sourceKey, &writeLock)
                                  : TryOpen(target, SQLITE_OPEN_READWRITE, QByteArray(), &writeLock);
    if (!opened) {
        throw DbError(QStringLiteral("the password does not open the database"));
    }
    if (sqlite3_exec(writeLock.db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw DbError(QStringLiteral("cannot lock %1 for the copy: %2").arg(target, ErrorOf(writeLock.db, SQLITE_BUSY)));
    }
    // Locked while it is written, so that no cleaner takes it for the
    // leftover of a killed program (the handle may lack the create flag, so
    // the empty file is made here).
    LockedTemporary temp;
    QString error;
    if (!temp.Create(target, "rekey", &error)) {
        throw DbError(error);
    }
    const auto fail = [&temp](const QString& message) {
        RemoveDatabaseFiles(temp.Path());
        throw DbError(message);
    };
    QByteArray keyText = RawKeyText(key, salt);
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS quillo_rekeyed KEY ?2;", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        Wipe(keyText);
        fail(ErrorOf(db, rc));
    }
    const QByteArray tempName = temp.Path().toUtf8();
    sqlite3_bind_text(stmt, 1, tempName.constData(), tempName.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, keyText.constData(), keyText.size(), SQLITE_TRANSIENT);
    rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    Wipe(keyText);
    if (rc != SQLITE_DONE) {
        fail(ErrorOf(db, rc));
    }
    char* message = nullptr;
    try {
        ApplyCipherFormat(db, "quillo_rekeyed");
    } catch (const DbError& format) {
        sqlite3_exec(db, "DETACH DATABASE quillo_rekeyed;", nullptr, nullptr, nullptr);
        fail(format.Message());
    }
    rc = sqlite3_exec(db, "SELECT sqlcipher_export('quillo_rekeyed');", nullptr, nullptr, &message);
    QString why = message ? QString::fromUtf8(message) : ErrorOf(db, rc);
    sqlite3_free(message);
    const int detach = sqlite3_exec(db, "DETACH DATABASE quillo_rekeyed;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK && detach != SQLITE_OK) {
        rc = detach;
        why = ErrorOf(db, detach);
    }
    if (rc != SQLITE_OK) {
        fail(why);
    }
    FileSalt written{};
    if (!ReadFileSalt(temp.Path(), &written) || written != salt) {
        fail(QStringLiteral("the re-keyed database was not written"));
    }
    if (static_cast<unsigned>(mode) != kPrivateFileMode
        && ::chmod(QFile::encodeName(temp.Path()).constData(), static_cast<mode_t>(mode)) != 0) {
        fail(QStringLiteral("cannot give the re-keyed database the mode of %1: %2")
                 .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // On disk before it takes the notebook's name; once it has the name the
    // change is done, and the folder's sync after it can fail nothing.
    if (!temp.Sync(&error)) {
        fail(error);
    }
    if (std::rename(QFile::encodeName(temp.Path()).constData(), QFile::encodeName(target).constData()) != 0) {
        fail(QStringLiteral("cannot replace %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    }
    temp.Close();
    SyncFolderOf(target);
    sqlite3_exec(writeLock.db, "ROLLBACK;", nullptr, nullptr, nullptr);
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

bool CannotBeNotebook(const QString& file)
{
    const QFileInfo info(file);
    if (!info.isFile()) {
        return false;
    }
    FileSalt head{};
    return info.size() < kCipherPageSize || (ReadFileSalt(file, &head) && IsPlain(head));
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
        // Later pages that pass their check under this key prove the
        // password: it is the first page that is damaged.
        if (LaterPagesPassWith(Database, key, salt)) {
            throw DbError(QStringLiteral("the first page of %1 is damaged").arg(Database), DbFault::Damaged);
        }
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
    ExportAndReplace(handle.db, Database, nullptr, key, salt);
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
    RemoveAbandonedTemporaries(Database);
    const FileSalt newSalt = RandomSalt();
    newKey = DerivePageKey(newPassword, newSalt, m_keys->Params());
    ExportAndReplace(handle.db, Database, &oldKey, newKey, newSalt);
    m_keys->Remember(Database, newSalt, newPassword, newKey);
}

} // namespace quillo::db
