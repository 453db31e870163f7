/*
 * Wraps SQLite behind a Connection that takes its driver, file, cipher and password as named
 * parameters, opens its handle on first use, and keeps prepared statements in a bounded cache
 * keyed by their SQL text. Its calls take the ConnectionLock, and a Query keeps that lock from
 * Open until Close, so that no other call interleaves with its stepping; the connection finalizes
 * every registered query before it closes its handle. For an encrypted file the key derived
 * through the KeyCache is kept after the first successful open and the password is wiped.
 * DatabaseCreator builds a new encrypted file in a locked 0600 temporary and moves it into place
 * without replacing anything; PageCacheScope raises the page cache for one job and restores it
 * afterwards.
 */
#include "Connection.h"
#include "GatheringVfs.h"
#include "PageCipher.h"

#include "platform/core/PrivateFile.h"
#include "platform/core/SecretMemory.h"
#include "platform/core/Utf8Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quillo::db {

namespace {

// Passed to sqlite3_busy_timeout: a handle retries a locked file for up to 5000 ms before a
// statement fails with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;
const char kPlainHeader[] = "SQLite format 3"; // followed by NUL

// Compares sizeof(kPlainHeader) bytes, the 15 characters plus the terminating NUL, so 16 bytes,
// with the start of the salt; an unencrypted SQLite file begins with exactly these bytes.
bool IsPlainHeader(const FileSalt& head)
{
    return std::memcmp(head.data(), kPlainHeader, sizeof(kPlainHeader)) == 0;
}

// The handle's own message names its last failure; without a handle, as when sqlite3_open_v2
// returned none, the generic text of the result code is used instead.
QString SqliteMessage(sqlite3* db, int rc)
{
    if (db) {
        return QString::fromUtf8(sqlite3_errmsg(db));
    }
    return QString::fromUtf8(sqlite3_errstr(rc));
}

// The limit on m_statements: once it is reached, Prepare evicts the idle statement that was leased
// longest ago before it caches a new one.
constexpr std::size_t kMaxCachedStatements = 64;

// The failure of a statement, with what its code says about the file: a
// page or structure that does not decode is damage; a write refused because
// the file was renamed or replaced under the open handle (as another
// program's password change does) means the file is no longer ours to open.
DbError StatementError(int rc, const QString& message)
{
    // Checked before the masking below: SQLITE_READONLY_DBMOVED is an extended code whose low byte
    // is SQLITE_READONLY, so the switch would class it as ReadOnly.
    if (rc == SQLITE_READONLY_DBMOVED) {
        return DbError(message, DbFault::KeyRefused);
    }
    // The low 8 bits of an extended code are its primary code; for example, SQLITE_BUSY_SNAPSHOT
    // falls to SQLITE_BUSY and so to DbFault::Busy.
    switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return DbError(message, DbFault::Damaged);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbError(message, DbFault::Busy);
    case SQLITE_FULL:
        return DbError(message, DbFault::DiskFull);
    case SQLITE_READONLY:
        return DbError(message, DbFault::ReadOnly);
    default:
        return DbError(message);
    }
}

DbError StatementError(sqlite3* db, int rc)
{
    // The handle's extended code is used instead of rc, so that the DBMOVED case can be told
    // apart; rc serves only when there is no handle.
    return StatementError(db ? sqlite3_extended_errcode(db) : rc, SqliteMessage(db, rc));
}

void BindValue(sqlite3* db, sqlite3_stmt* stmt, int index, const QVariant& value)
{
    int rc = SQLITE_OK;
    // An invalid QVariant or a null one binds SQL NULL, whatever its type.
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(stmt, index);
    } else {
        switch (value.metaType().id()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::UChar:
        case QMetaType::SChar:
            rc = sqlite3_bind_int64(stmt, index, value.toLongLong());
            break;
        // Unsigned 64-bit values are cast to signed, so a value above INT64_MAX is stored as a
        // negative integer; for example, 2^64-1 is stored as -1.
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(value.toULongLong()));
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because bytes is a local that is gone
            // once this case ends.
            rc = sqlite3_bind_blob64(stmt, index, bytes.constData(),
                                     static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        // Every other type, QString and dates among them, is bound as the UTF-8 of its toString().
        default: {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text64(stmt, index, text.constData(),
                                     static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        }
    }
    // A failed bind throws a DbError with no fault class, unlike the failures of prepare and step.
    if (rc != SQLITE_OK) {
        throw DbError(SqliteMessage(db, rc));
    }
}

// Prepares exactly one statement; trailing blanks and semicolons are allowed.
sqlite3_stmt* PrepareOne(sqlite3* db, const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // The length includes the terminating NUL, which lets SQLite avoid copying the text; tail then
    // points into text, which stays alive for the scan below.
    const int rc = sqlite3_prepare_v2(db, text.constData(), text.size() + 1, &stmt, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw StatementError(db, rc);
    }
    // Text made of blanks or comments only is prepared with SQLITE_OK but gives no statement.
    if (!stmt) {
        throw DbError(QStringLiteral("empty statement"));
    }
    // Only semicolons and whitespace may follow the statement: "SELECT 1;;\n" passes, while
    // "SELECT 1; SELECT 2" and a trailing comment are refused, and the prepared statement is
    // finalized before the throw.
    for (const char* p = tail; p && *p; ++p) {
        if (*p != ';' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
            sqlite3_finalize(stmt);
            throw DbError(QStringLiteral("more than one statement given where one is expected"));
        }
    }
    return stmt;
}

// Steps through the remaining rows of a statement.
void StepToDone(sqlite3* db, sqlite3_stmt* stmt, int rc)
{
    // rc is the result of the caller's first step; any further rows are stepped through and
    // dropped.
    while (rc == SQLITE_ROW) {
        rc = sqlite3_step(stmt);
    }
    // Anything other than SQLITE_DONE at the end, including an error on the first step, becomes a
    // classified DbError.
    if (rc != SQLITE_DONE) {
        throw StatementError(db, rc);
    }
}

QVariant ColumnValue(sqlite3_stmt* stmt, int column)
{
    // The storage class of the column in the current row decides the QVariant's type; integers
    // always come back as qlonglong.
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_BLOB:
        // The blob is copied out, because SQLite's column memory is valid only until the next step
        // or reset; an empty blob gives an empty QByteArray.
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                                   sqlite3_column_bytes(stmt, column)));
    default:
        // Text goes through TextFromUtf8, so a U+FEFF at the start of a stored value is kept as a
        // character.
        return QVariant(TextFromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                     sqlite3_column_bytes(stmt, column)));
    }
}

// A side file's name is the path with the suffix appended; for example, "notes.db" with "-wal"
// gives "notes.db-wal".
QString SideFile(const QString& path, const char* suffix)
{
    return path + QLatin1String(suffix);
}

// Moves from onto to, failing when to exists. Works on file systems without
// renameat2's no-replace flag by linking.
bool MoveNoReplace(const QString& from, const QString& to, QString* error)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
#if defined(RENAME_NOREPLACE)
    // renameat2 with RENAME_NOREPLACE moves the file and refuses an existing target in one step,
    // so no second file can appear at the target in between.
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // Any other failure of renameat2, such as a file system without the flag, falls through to the
    // link method below.
    if (errno == EEXIST) {
        *error = QStringLiteral("a file already exists at %1").arg(to);
        return false;
    }
#endif
    // link fails with EEXIST when the target exists, which gives the same refusal; the old name is
    // dropped only after the new one exists.
    if (::link(src.constData(), dst.constData()) == 0) {
        ::unlink(src.constData());
        return true;
    }
    if (errno == EEXIST) {
        *error = QStringLiteral("a file already exists at %1").arg(to);
        return false;
    }
    *error = QStringLiteral("cannot move the new file into place: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

} // namespace

void ApplyCipherFormat(sqlite3* db, const char* schema)
{
    const QByteArray pragma = QByteArray("PRAGMA \"") + schema + "\".cipher_page_size = "
                              + QByteArray::number(kCipherPageSize) + ";";
    char* error = nullptr;
    const int rc = sqlite3_exec(db, pragma.constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : SqliteMessage(db, rc);
        sqlite3_free(error);
        throw DbError(QStringLiteral("cannot set the page format: %1").arg(message));
    }
}

// Accepts only an optional sign followed by one or more ASCII digits: "-12" gives -12, while "",
// "+", " 7", "1e3" and "0x1F" are refused. toLongLong then refuses values outside the 64-bit
// range, such as "9223372036854775808", and *value is written only on success.
bool ParseDecimal(const QString& text, qint64* value)
{
    if (text.isEmpty()) {
        return false;
    }
    int start = (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+')) ? 1 : 0;
    if (start == text.size()) {
        return false;
    }
    for (int i = start; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) {
            return false;
        }
    }
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 10);
    if (!ok) {
        return false;
    }
    *value = v;
    return true;
}

int RemoveAbandonedTemporaries(const QString& notebook)
{
    // The notebook's temporaries carry the tags "new" and "rekey", and each may have SQLite's
    // journal, WAL and shared-memory files beside it.
    return quillo::RemoveAbandonedTemporaries(notebook, {QStringLiteral("new"), QStringLiteral("rekey")},
                                              {QStringLiteral("-journal"), QStringLiteral("-wal"),
                                               QStringLiteral("-shm")});
}

// Removes the file and its three possible side files; a missing one is passed over without an
// error.
void RemoveDatabaseFiles(const QString& path)
{
    QFile::remove(path);
    QFile::remove(SideFile(path, "-journal"));
    QFile::remove(SideFile(path, "-wal"));
    QFile::remove(SideFile(path, "-shm"));
}

// ---------------------------------------------------------------- Statement

namespace detail {

Statement::Statement(sqlite3_stmt* prepared) : stmt(prepared)
{
}

Statement::~Statement()
{
    sqlite3_finalize(stmt);
}

// A moved-from lease has a null m_statement, so its Reset does nothing, and a statement is given
// back only once.
StatementLease::StatementLease(StatementLease&& other) noexcept
    : m_statement(other.m_statement), m_owned(std::move(other.m_owned))
{
    other.m_statement = nullptr;
}

StatementLease& StatementLease::operator=(StatementLease&& other) noexcept
{
    if (this != &other) {
        Reset();
        m_statement = other.m_statement;
        m_owned = std::move(other.m_owned);
        other.m_statement = nullptr;
    }
    return *this;
}

// A statement the lease owns, prepared because the cached one was busy, is finalized by its
// destruction. A cached one is reset, its bindings are cleared, and it is marked idle, so that the
// next Prepare of the same text can take it.
void StatementLease::Reset() noexcept
{
    if (!m_statement) {
        return;
    }
    if (m_owned) {
        m_owned.reset();
    } else {
        sqlite3_reset(m_statement->stmt);
        sqlite3_clear_bindings(m_statement->stmt);
        m_statement->busy = false;
    }
    m_statement = nullptr;
}

} // namespace detail

// ---------------------------------------------------------------- Connection

Connection::Connection(std::shared_ptr<KeyCache> keys, ConnectionLock& lock)
    : m_keys(keys ? std::move(keys) : KeyCache::Shared()), m_lock(lock)
{
}

// CloseLocked finalizes every registered query first; then each query's hold is dropped, so that
// no query keeps the lock of a connection that is gone.
Connection::~Connection()
{
    std::lock_guard<ConnectionLock> guard(m_lock);
    CloseLocked();
    for (Query* query : m_queries) {
        query->m_hold = std::unique_lock<ConnectionLock>();
    }
    for (auto it = m_params.begin(); it != m_params.end(); ++it) {
        WipeText(it.value());
    }
    ForgetHeldKey();
}

// Zeroes the held key in place and clears its salt and file, so an open without a password fails
// with KeyRefused until a password has opened the file again.
void Connection::ForgetHeldKey() noexcept
{
    WipeMemory(m_heldKey.data(), m_heldKey.size());
    m_heldSalt = FileSalt{};
    m_heldFile.clear();
    m_holdsKey = false;
}

// Each value, the password among them, is wiped in its own buffer before the map is dropped.
void Connection::ClearParams()
{
    std::lock_guard<ConnectionLock> guard(m_lock);
    for (auto it = m_params.begin(); it != m_params.end(); ++it) {
        WipeText(it.value());
    }
    m_params.clear();
    ForgetHeldKey();
}

void Connection::SetParam(const QString& name, const QString& value)
{
    std::lock_guard<ConnectionLock> guard(m_lock);
    // Each value (the password among them) lives in a buffer of the
    // connection's own, which ClearParams and a replacement wipe in place.
    const auto it = m_params.find(name);
    if (it != m_params.end()) {
        WipeText(it.value());
        it.value() = OwnedCopy(value);
    } else {
        m_params.insert(name, OwnedCopy(value));
    }
    // Only DriverID keeps the held key. Any other name, including one with no meaning here or a
    // value that is set again unchanged, drops the key.
    if (name != QLatin1String("DriverID")) {
        ForgetHeldKey(); // another file, cipher or password
    }
}

QString Connection::Param(const QString& name) const
{
    std::lock_guard<ConnectionLock> guard(m_lock);
    return m_params.value(name);
}

// True opens at once and throws what Open throws; false closes, except while a DatabaseCreator
// holds the connection.
void Connection::SetConnected(bool connected)
{
    if (connected) {
        Open();
    } else {
        Close();
    }
}

// Always throws a DbError with no fault class; callers go on after it as if it never returned.
void Connection::Fail(const QString& what) const
{
    throw DbError(what);
}

// Callers hold m_lock and have closed any previous handle, because m_db is overwritten on success.
// On every failure the new handle is closed before the throw, and m_db and m_connected change only
// on success.
void Connection::OpenKeyed(const QString& file, int flags, const QByteArray& keyText)
{
    sqlite3* db = nullptr;
    const QByteArray name = QFile::encodeName(file);
    // The handle is opened through the VFS named by GatheringVfsName(), with the given flags; only
    // DatabaseCreator adds SQLITE_OPEN_CREATE.
    int rc = sqlite3_open_v2(name.constData(), &db, flags, GatheringVfsName());
    if (rc != SQLITE_OK) {
        const QString message = SqliteMessage(db, rc);
        // sqlite3_open_v2 can return a handle even when it fails; its message is taken and then
        // the handle is closed.
        sqlite3_close_v2(db);
        Fail(QStringLiteral("cannot open %1: %2").arg(file, message));
    }
    // Extended result codes are needed by StatementError, which tells SQLITE_READONLY_DBMOVED from
    // SQLITE_READONLY only by them.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // An empty keyText opens the file without a cipher; otherwise the key and the page format are
    // set before anything is read.
    if (!keyText.isEmpty()) {
        InstallPageCipher();
        rc = sqlite3_key_v2(db, "main", keyText.constData(), keyText.size());
        if (rc != SQLITE_OK) {
            const QString message = SqliteMessage(db, rc);
            sqlite3_close_v2(db);
            Fail(QStringLiteral("cannot key %1: %2").arg(file, message));
        }
        try {
            ApplyCipherFormat(db, "main");
        } catch (...) {
            sqlite3_close_v2(db);
            throw;
        }
    }
    // Reading the schema proves the key (a wrong key fails here: the file's
    // password was changed since the key was made, perhaps by another
    // program, or its first page no longer decodes).
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // The message is taken before sqlite3_close_v2, which frees the memory the message lives
        // in.
        const QString message = SqliteMessage(db, rc);
        sqlite3_close_v2(db);
        // A lock held by another program, a full disk or a read-only file
        // are told as they are.
        DbFault fault = (rc & 0xff) == SQLITE_NOTADB && !keyText.isEmpty() ? DbFault::KeyRefused
                        : (rc & 0xff) == SQLITE_CORRUPT                      ? DbFault::Damaged
                                                                             : DbFault::Other;
        // NOTADB counts as a refused key only for a keyed open; an unkeyed open of a file that is
        // no database stays Other. Busy, DiskFull and ReadOnly, as StatementError classes the
        // code, override both of these.
        if (const DbFault told = StatementError(rc, message).Fault();
            told == DbFault::Busy || told == DbFault::DiskFull || told == DbFault::ReadOnly)
            fault = told;
        throw DbError(QStringLiteral("cannot open %1: %2").arg(file, message), fault);
    }
    // Set only after the schema read has proved the key, so a failed open leaves the connection
    // closed.
    m_db = db;
    m_connected.store(true);
}

// A no-op while a handle is open. Otherwise the driver and the file are checked, and then one of
// three ways is taken: without Encrypt the file opens plainly; without Password the held key is
// used; with Password a key is derived or taken from the KeyCache, the file is opened with it, and
// the password is then traded for the held key.
void Connection::Open()
{
    std::lock_guard<ConnectionLock> guard(m_lock);
    if (m_db) {
        return;
    }
    const QString driver = m_params.value(QStringLiteral("DriverID"));
    if (driver != QLatin1String(kDriverId)) {
        Fail(QStringLiteral("unsupported database driver \"%1\"").arg(driver));
    }
    const QString file = m_params.value(QStringLiteral("Database"));
    if (file.isEmpty()) {
        Fail(QStringLiteral("no database file given"));
    }
    const QFileInfo info(file);
    // A missing file is refused rather than created: only DatabaseCreator passes
    // SQLITE_OPEN_CREATE.
    if (!info.exists() || !info.isFile()) {
        Fail(QStringLiteral("database file not found: %1").arg(file));
    }
    const QString cipher = m_params.value(QStringLiteral("Encrypt"));
    if (cipher.isEmpty()) {
        OpenKeyed(file, SQLITE_OPEN_READWRITE, QByteArray());
        return;
    }
    if (cipher != QLatin1String(kCipherName)) {
        Fail(QStringLiteral("unsupported cipher \"%1\"").arg(cipher));
    }
    FileSalt salt{};
    if (!ReadFileSalt(file, &salt)) {
        Fail(QStringLiteral("file is not an encrypted database: %1").arg(file));
    }
    // A plain SQLite file is refused under a cipher setting rather than opened without a key.
    if (IsPlainHeader(salt)) {
        Fail(QStringLiteral("file is not encrypted: %1").arg(file));
    }
    // Once a password has opened the file, the connection keeps the key
    // it proved and wipes the password; later opens take the key, as long
    // as the file keeps its salt (a password change gives it a new one).
    const auto password = m_params.find(QStringLiteral("Password"));
    if (password == m_params.end()) {
        // The held key serves only the same Database text it was proved on; any other path asks
        // for a password.
        if (!m_holdsKey || m_heldFile != file) {
            throw DbError(QStringLiteral("no password given for %1").arg(file), DbFault::KeyRefused);
        }
        // A changed salt means the file's key has changed since the held key was proved, so that
        // key cannot decode the file.
        if (m_heldSalt != salt) {
            throw DbError(QStringLiteral("cannot open %1: its password was changed").arg(file), DbFault::KeyRefused);
        }
        // The WipeOnExit zeroes the key text on every way out, including an OpenKeyed that throws.
        QByteArray keyText = RawKeyText(m_heldKey);
        const WipeOnExit<QByteArray> wiped(keyText);
        OpenKeyed(file, SQLITE_OPEN_READWRITE, keyText);
        return;
    }
    // passwordBytes, keyText and key are all zeroed when this scope ends, whether OpenKeyed throws
    // or not; key is copied into m_heldKey before that happens.
    QByteArray passwordBytes = password.value().toUtf8();
    bool cached = false;
    PageKey key{};
    QByteArray keyText;
    const WipeOnExit<QByteArray, QByteArray, PageKey> wiped(passwordBytes, keyText, key);
    // cached tells whether the KeyCache already held a key for this file, salt and password. A key
    // is remembered only after it has opened the file, so a wrong password never enters the cache.
    key = m_keys->KeyFor(file, salt, passwordBytes, &cached);
    keyText = RawKeyText(key);
    OpenKeyed(file, SQLITE_OPEN_READWRITE, keyText);
    if (!cached) {
        m_keys->Remember(file, salt, passwordBytes, key);
    }
    // The password is wiped and erased only after a successful open; after a failure it stays in
    // m_params for another attempt.
    WipeText(password.value());
    m_params.erase(password);
    m_heldKey = key;
    m_heldSalt = salt;
    m_heldFile = file;
    m_holdsKey = true;
}

bool ReadFileStamp(const QString& path, FileStampBytes* stamp)
{
    // Reads stamp->size() bytes from byte offset 24 of the file; returns false when the file
    // cannot be opened or seeked, or when the read comes up short.
    constexpr qint64 kStampAt = 24;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly) || !in.seek(kStampAt)) {
        return false;
    }
    return in.read(reinterpret_cast<char*>(stamp->data()), qint64(stamp->size())) == qint64(stamp->size());
}

qint64 Connection::DataVersion()
{
    return ExecSQLScalar(QStringLiteral("PRAGMA data_version")).toLongLong();
}

// Reads the named file directly, not through the handle, so it works while the connection is
// closed; returns false when no Database is set.
bool Connection::FileStamp(FileStampBytes* stamp) const
{
    std::lock_guard<ConnectionLock> guard(m_lock);
    const QString file = m_params.value(QStringLiteral("Database"));
    return !file.isEmpty() && ReadFileStamp(file, stamp);
}

// Callers hold m_lock. Queries are finalized first and the cache dropped next, so no statement of
// this handle is left when it closes.
void Connection::CloseLocked()
{
    for (Query* query : m_queries) {
        query->Finalize();
    }
    DropStatements(); // statements belong to this handle, never to the next file or key
    if (m_db) {
        sqlite3_close_v2(m_db); // rolls back an open transaction
        m_db = nullptr;
    }
    m_connected.store(false);
}

// While m_creating is set, a Close from elsewhere is ignored, and the new file's handle stays
// open.
void Connection::Close()
{
    std::lock_guard<ConnectionLock> guard(m_lock);
    if (m_creating) {
        // The creator owns the connection until it commits or discards.
        return;
    }
    CloseLocked();
}

// Opens lazily, so any statement call may throw what Open throws; callers hold m_lock.
sqlite3* Connection::Handle()
{
    if (!m_db) {
        Open();
    }
    return m_db;
}

// Runs a whole script through sqlite3_exec, one statement after another, with no parameters and no
// caching; the message sqlite3_exec allocated is freed before the throw.
void Connection::ExecSQL(const QString& script)
{
    std::lock_guard<ConnectionLock> guard(m_lock);
    sqlite3* db = Handle();
    const QByteArray text = script.toUtf8();
    char* error = nullptr;
    const int rc = sqlite3_exec(db, text.constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : SqliteMessage(db, rc);
        sqlite3_free(error);
        throw StatementError(sqlite3_extended_errcode(db), message);
    }
}

// Callers hold m_lock. An idle cached statement of the same text is leased as it is; a busy one
// gives way to a fresh statement owned by the lease; and a missing one is prepared and cached.
// Whatever is leased is marked busy until the lease gives it back.
detail::StatementLease Connection::Prepare(const QString& sql)
{
    sqlite3* db = Handle();
    detail::StatementLease lease;
    const auto found = m_statements.find(sql);
    if (found != m_statements.end() && !found->second->busy) {
        lease.m_statement = found->second.get();
    } else {
        auto statement = std::make_unique<detail::Statement>(PrepareOne(db, sql));
        // Parameter names keep their prefix, so a statement with ":id" is bound by ":id" and not
        // by "id"; an unnamed "?" has no name and gets no entry.
        const int count = sqlite3_bind_parameter_count(statement->stmt);
        for (int i = 1; i <= count; ++i) {
            const char* name = sqlite3_bind_parameter_name(statement->stmt, i);
            if (name) {
                const QString key = QString::fromUtf8(name);
                if (!statement->indexes.contains(key)) {
                    statement->indexes.insert(key, i);
                }
            }
        }
        if (found != m_statements.end()) {
            // The cached one is in use (an open query of the same text).
            lease.m_owned = std::move(statement);
            lease.m_statement = lease.m_owned.get();
        } else {
            // The idle statement with the smallest lastUse is evicted; for example, with lastUse 3
            // (busy), 7 and 9, the one at 7 goes. When every cached statement is busy, none is
            // evicted.
            if (m_statements.size() >= kMaxCachedStatements) {
                auto oldest = m_statements.end();
                for (auto it = m_statements.begin(); it != m_statements.end(); ++it) {
                    if (!it->second->busy && (oldest == m_statements.end()
                                              || it->second->lastUse < oldest->second->lastUse)) {
                        oldest = it;
                    }
                }
                if (oldest != m_statements.end()) {
                    m_statements.erase(oldest);
                }
            }
            lease.m_statement = statement.get();
            m_statements.emplace(sql, std::move(statement));
        }
    }
    // lastUse takes the next value of a counter shared by the connection, so it orders every lease
    // over all cached statements.
    lease.m_statement->busy = true;
    lease.m_statement->lastUse = ++m_statementUses;
    return lease;
}

void Connection::BindParams(detail::Statement& statement, const Params& params)
{
    for (const auto& param : params) {
        // Every given name must occur in the statement, or the call throws with that name. A
        // parameter that is not given stays NULL, because the bindings were cleared when the
        // statement was last given back.
        const int index = statement.indexes.value(param.first, 0);
        if (index == 0) {
            Fail(QStringLiteral("unknown statement parameter %1").arg(param.first));
        }
        BindValue(m_db, statement.stmt, index, param.second);
    }
}

template <typename OnRow>
int Connection::Run(const QString& sql, const Params& params, OnRow&& onRow)
{
    detail::StatementLease lease = Prepare(sql);
    BindParams(*lease, params);
    const int rc = sqlite3_step(lease->stmt);
    if (rc == SQLITE_ROW) {
        onRow(lease->stmt);
    }
    // After the first row, if any, has gone to onRow, the rest are stepped through and dropped.
    // The lease gives the statement back at scope end, on a throw too.
    StepToDone(m_db, lease->stmt, rc);
    // sqlite3_changes counts the rows of the handle's last INSERT, UPDATE or DELETE.
    return sqlite3_changes(m_db);
}

void Connection::DropStatements()
{
    // Open queries have given theirs back already (or own them).
    m_statements.clear();
}

// Exactly one statement, cached by its text; returns the rows it changed.
int Connection::ExecSQL(const QString& sql, const Params& params)
{
    std::lock_guard<ConnectionLock> guard(m_lock);
    return Run(sql, params, [](sqlite3_stmt*) {});
}

// Runs several statements with one set of named parameters. Each name a statement uses must be
// given, while names no statement uses are ignored.
void Connection::ExecBatch(const QString& script, const Params& params)
{
    std::lock_guard<ConnectionLock> guard(m_lock);
    sqlite3* db = Handle();
    // For a name given twice, the first value wins, because later entries do not replace it.
    QHash<QString, int> given;
    for (int i = 0; i < static_cast<int>(params.size()); ++i) {
        if (!given.contains(params[i].first)) {
            given.insert(params[i].first, i);
        }
    }
    const QByteArray text = script.toUtf8();
    const char* next = text.constData();
    while (next && *next) {
        sqlite3_stmt* prepared = nullptr;
        const char* tail = nullptr;
        // -1 tells SQLite to read up to the NUL; tail points into text, which lives to the end of
        // the loop.
        const int rc = sqlite3_prepare_v2(db, next, -1, &prepared, &tail);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(prepared);
            throw StatementError(db, rc);
        }
        next = tail;
        if (!prepared) {
            continue; // blanks or a comment
        }
        // A script runs once: its statements are not kept.
        const detail::Statement statement(prepared);
        const int count = sqlite3_bind_parameter_count(prepared);
        for (int i = 1; i <= count; ++i) {
            const char* name = sqlite3_bind_parameter_name(prepared, i);
            // An unnamed "?" is looked up as an empty name, so it needs a parameter given with an
            // empty name.
            const QString wanted = name ? QString::fromUtf8(name) : QString();
            const int at = given.value(wanted, -1);
            if (at < 0) {
                Fail(QStringLiteral("statement parameter %1 not given").arg(wanted));
            }
            BindValue(db, prepared, i, params[static_cast<std::size_t>(at)].second);
        }
        // Each statement runs to its end before the next is prepared, so a later statement sees
        // the tables an earlier one created.
        StepToDone(db, prepared, sqlite3_step(prepared));
    }
}

// Binds params once, then runs the statement once for each element of values, with the parameter
// each bound to it as text. afterEach gets the element's index and the rows changed; when it
// returns false the loop stops and ExecEach returns false.
bool Connection::ExecEach(const QString& sql, const Params& params, const QString& each,
                          const std::vector<QByteArray>& values,
                          const std::function<bool(int index, int changes)>& afterEach)
{
    std::lock_guard<ConnectionLock> guard(m_lock);
    detail::StatementLease lease = Prepare(sql);
    BindParams(*lease, params);
    // each is checked after params are bound, so an unknown name in params is reported first.
    const int index = lease->indexes.value(each, 0);
    if (index == 0) {
        Fail(QStringLiteral("unknown statement parameter %1").arg(each));
    }
    sqlite3_stmt* stmt = lease->stmt;
    for (size_t i = 0; i < values.size(); ++i) {
        // values outlive the runs, and the lease clears the bindings.
        const QByteArray& text = values[i];
        const int bound = sqlite3_bind_text64(stmt, index, text.constData(), static_cast<sqlite3_uint64>(text.size()),
                                              SQLITE_STATIC, SQLITE_UTF8);
        if (bound != SQLITE_OK) {
            throw DbError(SqliteMessage(m_db, bound));
        }
        StepToDone(m_db, stmt, sqlite3_step(stmt));
        const int changes = sqlite3_changes(m_db);
        // The reset keeps the bindings, so params stay bound for the next value, while each is
        // bound again.
        sqlite3_reset(stmt);
        if (afterEach && !afterEach(static_cast<int>(i), changes)) {
            return false;
        }
    }
    return true;
}

// The first column of the first row, read before that row is stepped past; QVariant() when there
// is no row or the value is NULL.
QVariant Connection::ExecSQLScalar(const QString& sql, const Params& params)
{
    std::lock_guard<ConnectionLock> guard(m_lock);
    QVariant result;
    Run(sql, params, [&result](sqlite3_stmt* stmt) { result = ColumnValue(stmt, 0); });
    return result;
}

// A plain BEGIN is deferred: SQLite takes its locks at the first read or write.
void Connection::StartTransaction()
{
    ExecSQL(QStringLiteral("BEGIN;"));
}

void Connection::Commit()
{
    ExecSQL(QStringLiteral("COMMIT;"));
}

// Does nothing when closed or in autocommit, so error paths can call it without a "no transaction"
// error.
void Connection::Rollback()
{
    std::lock_guard<ConnectionLock> guard(m_lock);
    if (m_db && !sqlite3_get_autocommit(m_db)) {
        ExecSQL(QStringLiteral("ROLLBACK;"));
    }
}

bool Connection::InTransaction() const
{
    std::lock_guard<ConnectionLock> guard(m_lock);
    return m_db && !sqlite3_get_autocommit(m_db);
}

// Kept so that CloseLocked can finalize open queries before the handle goes; callers hold m_lock.
void Connection::Register(Query* query)
{
    m_queries.insert(query);
}

void Connection::Unregister(Query* query)
{
    m_queries.erase(query);
}

// --------------------------------------------------------------------- Query

Query::Query(Connection& connection, QString sql) : m_connection(connection), m_sql(std::move(sql))
{
}

// Close gives back the statement and the connection's lock.
Query::~Query()
{
    Close();
}

// Binding a name again replaces its value in place; bindings take effect at the next Open.
void Query::Bind(const QString& name, const QVariant& value)
{
    for (auto& param : m_params) {
        if (param.first == name) {
            param.second = value;
            return;
        }
    }
    m_params.emplace_back(name, value);
}

// Closes any earlier run, then takes the connection's lock and keeps it in m_hold until Close, so
// no other thread uses the connection while rows are read. The first row is stepped here, and a
// failure closes the query before the throw.
void Query::Open()
{
    Close();
    // The lock is taken before Prepare, which expects its caller to hold it.
    std::unique_lock<ConnectionLock> hold(m_connection.m_lock);
    detail::StatementLease lease = m_connection.Prepare(m_sql);
    m_connection.BindParams(*lease, m_params);
    m_lease = std::move(lease);
    m_stmt = m_lease->stmt;
    m_hold = std::move(hold);
    m_connection.Register(this);
    m_eof = false;
    try {
        Step();
    } catch (...) {
        Close();
        throw;
    }
    // Column names after the first step: a kept statement that the schema
    // has changed under is prepared again by it.
    m_columns.clear();
    // Where column names repeat, the first one wins; for example, "SELECT a.id, b.id" maps "id" to
    // 0.
    const int count = sqlite3_column_count(m_stmt);
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(m_stmt, i));
        if (!m_columns.contains(name)) {
            m_columns.insert(name, i);
        }
    }
}

// A row clears m_eof and the end sets it; an error sets it too before the throw, so a failed query
// reads as having no row.
void Query::Step()
{
    if (!m_stmt) {
        m_eof = true;
        return;
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        m_eof = false;
        return;
    }
    m_eof = true;
    if (rc != SQLITE_DONE) {
        throw StatementError(sqlite3_db_handle(m_stmt), rc);
    }
}

// Past the end this does nothing, so no statement is stepped again after SQLITE_DONE.
void Query::Next()
{
    if (!m_eof) {
        Step();
    }
}

// Gives back the lease and forgets the statement, but keeps the registration and the lock, which
// Close handles; a query whose connection has closed therefore reports no current row.
void Query::Finalize()
{
    m_lease.Reset();
    m_stmt = nullptr;
    m_eof = true;
}

// Does nothing when it holds neither a lock nor a statement, so it can be called again and from
// the destructor.
void Query::Close()
{
    if (!m_hold.owns_lock() && !m_stmt) {
        return;
    }
    Finalize();
    m_connection.Unregister(this);
    if (m_hold.owns_lock()) {
        m_hold.unlock();
    }
    m_hold = std::unique_lock<ConnectionLock>();
}

// Looks the name up in the map built by Open; an unknown name throws even while a row is current.
int Query::FieldIndex(const QString& name) const
{
    const auto it = m_columns.constFind(name);
    if (it == m_columns.constEnd()) {
        throw DbError(QStringLiteral("no field %1 in the query").arg(name));
    }
    return it.value();
}

// The name is checked before the row, so an unknown field is reported even at the end.
bool Query::FieldIsNull(const QString& name) const
{
    const int index = FieldIndex(name);
    if (!m_stmt || m_eof) {
        throw DbError(QStringLiteral("no current row"));
    }
    return sqlite3_column_type(m_stmt, index) == SQLITE_NULL;
}

QString Query::FieldText(const QString& name) const
{
    return FieldText(FieldIndex(name));
}

QString Query::FieldText(int index) const
{
    if (!m_stmt || m_eof) {
        throw DbError(QStringLiteral("no current row"));
    }
    // sqlite3_column_text gives null for a NULL value, which comes back as QString().
    const unsigned char* text = sqlite3_column_text(m_stmt, index);
    if (!text) {
        return QString();
    }
    return TextFromUtf8(reinterpret_cast<const char*>(text), sqlite3_column_bytes(m_stmt, index));
}

// The view points into SQLite's memory and is valid only until the next Step, Next or Close.
std::string_view Query::FieldUtf8(int index) const
{
    if (!m_stmt || m_eof) {
        throw DbError(QStringLiteral("no current row"));
    }
    // NULL gives an empty view, which points at a literal, never at null.
    const unsigned char* text = sqlite3_column_text(m_stmt, index);
    if (!text) {
        return std::string_view("", 0);
    }
    return std::string_view(reinterpret_cast<const char*>(text), std::size_t(sqlite3_column_bytes(m_stmt, index)));
}

qint64 Query::FieldInt(const QString& name) const
{
    return FieldInt(FieldIndex(name));
}

qint64 Query::FieldInt(int index) const
{
    if (!m_stmt || m_eof) {
        throw DbError(QStringLiteral("no current row"));
    }
    // NULL reads as 0 and an integer is returned as it is. Anything else is read as decimal text:
    // "42" gives 42, while a float such as 2.5 reads as "2.5" and throws.
    switch (sqlite3_column_type(m_stmt, index)) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_INTEGER:
        return sqlite3_column_int64(m_stmt, index);
    default: {
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index)),
                                               sqlite3_column_bytes(m_stmt, index));
        qint64 value = 0;
        if (!ParseDecimal(text, &value)) {
            throw DbError(QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
        return value;
    }
    }
}

// ----------------------------------------------------------- DatabaseCreator

DatabaseCreator::DatabaseCreator(Connection& connection, const QString& path, const QString& password)
    : m_connection(connection), m_hold(connection.Lock()), m_path(path), m_password(password.toUtf8())
{
    // The path is checked before anything is touched. A symbolic link is then resolved, so that
    // the existence test and the final move both work on the file it points to.
    if (path.isEmpty()) {
        throw DbError(QStringLiteral("no database file given"));
    }
    // Through a symbolic link the notebook is made where the link points,
    // and the link stays.
    m_target = FinalLinkTarget(path);
    // A target that exists is refused here; MoveNoReplace refuses it again at Commit, in case a
    // file appears there in between.
    if (QFileInfo::exists(m_target)) {
        throw DbError(QStringLiteral("a file already exists at %1").arg(path));
    }
    // Any earlier handle closes first, since OpenKeyed replaces m_db.
    m_connection.CloseLocked();
    // Leftovers of the "new" and "rekey" tags beside the target, with their side files, go before
    // a new temporary is made, unless a program still holds them locked.
    RemoveAbandonedTemporaries(m_target);
    m_salt = RandomSalt();
    // The notebook is made 0600 from its first byte (SQLite would create it
    // with the umask's mode, and gives its journal the mode of the file),
    // and kept locked while it is written, so that no cleaner takes it for
    // the leftover of a killed program.
    QString error;
    if (!m_temp.Create(m_target, "new", &error)) {
        throw DbError(error);
    }
    QByteArray keyText;
    try {
        m_key = m_connection.Keys().KeyFor(path, m_salt, m_password); // a fresh salt always derives
        keyText = RawKeyText(m_key, m_salt);
        // SQLite writes into the empty 0600 file that Create made, under the temporary's name, so
        // the notebook's own name stays free until Commit.
        m_connection.OpenKeyed(m_temp.Path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, keyText);
    } catch (...) {
        // keyText is zeroed on every way out; Discard removes the temporary and sets m_done, so
        // the destructor does not discard again.
        Wipe(keyText);
        Discard();
        throw;
    }
    Wipe(keyText);
    // Set last, only once the open has succeeded, so that a Close from elsewhere is ignored only
    // while a new file is really being written.
    m_connection.m_creating = true;
}

// Without a Commit the temporary and its side files are removed; the password and the key are
// zeroed in every case.
DatabaseCreator::~DatabaseCreator()
{
    if (!m_done) {
        Discard();
    }
    Wipe(m_password);
    explicit_bzero(m_key.data(), m_key.size());
}

// The handle closes before its files are removed. They are removed while the temporary is still
// locked, and only then closed, so no cleaner can take the name in between.
void DatabaseCreator::Discard() noexcept
{
    m_connection.m_creating = false;
    m_connection.CloseLocked();
    if (!m_temp.Path().isEmpty()) {
        RemoveDatabaseFiles(m_temp.Path());
    }
    m_temp.Close();
    m_done = true;
}

void DatabaseCreator::Commit()
{
    if (m_done) {
        throw DbError(QStringLiteral("database creation already finished"));
    }
    // The handle closes first, so every page is written to the file and no journal of its own is
    // left.
    m_connection.m_creating = false;
    m_connection.CloseLocked();
    FileSalt written{};
    // A temporary with no page written yet, or with a salt other than the one made here, is not
    // the notebook this creator keyed.
    if (!ReadFileSalt(m_temp.Path(), &written) || written != m_salt) {
        Discard();
        throw DbError(QStringLiteral("the new database was not written"));
    }
    // On disk before it takes the notebook's name; once it has the name the
    // notebook is made, and the folder's sync after it can fail nothing.
    QString error;
    // The file is flushed to disk before it takes the notebook's name; MoveNoReplace fails rather
    // than replace a file that appeared since the constructor ran.
    if (!m_temp.Sync(&error) || !MoveNoReplace(m_temp.Path(), m_target, &error)) {
        Discard();
        throw DbError(error);
    }
    // The lock drops only after the move, so the file is never both unlocked and left under a
    // temporary's name.
    m_temp.Close();
    m_done = true;
    // The key is remembered under m_path, the name as given, which is the name KeyFor was given in
    // the constructor.
    m_connection.Keys().Remember(m_path, m_salt, m_password, m_key);
    SyncFolderOf(m_target);
}

// ---------------------------------------------------------- PageCacheScope

PageCacheScope::PageCacheScope(Connection& connection, qint64 bytes) : m_connection(connection)
{
    // cache_size is in pages when positive and in KiB when negative; for example, -2000 is
    // 2,048,000 bytes, and 500 with a page size of 4096 is also 2,048,000.
    const qint64 before = m_connection.ExecSQLScalar(QStringLiteral("PRAGMA cache_size")).toLongLong();
    m_before = before;
    qint64 beforeBytes = -before * 1024;
    if (before > 0) {
        beforeBytes = before * m_connection.ExecSQLScalar(QStringLiteral("PRAGMA page_size")).toLongLong();
    }
    // The cache is only ever raised; for example, 64 MiB (67108864 bytes) sets cache_size=-65536.
    // m_before is restored at scope end either way.
    if (bytes > beforeBytes) {
        m_connection.ExecSQL(QStringLiteral("PRAGMA cache_size=%1").arg(-(bytes / 1024)));
    }
}

PageCacheScope::~PageCacheScope()
{
    // A connection closed meanwhile took the setting with it: the next one
    // starts with the default.
    if (!m_before.isNull() && m_connection.Connected()) {
        try {
            m_connection.ExecSQL(QStringLiteral("PRAGMA cache_size=%1").arg(m_before.toLongLong()));
        } catch (...) {
            // the job's result stands; the size ends with the connection
        }
    }
}

// A negative extraBytes counts as 0, and a missing file counts as size 0, so the result is then
// kMinBytes at least.
qint64 PageCacheScope::BytesForFile(const QString& path, qint64 extraBytes)
{
    const qint64 bytes = QFileInfo(path).size() + std::max<qint64>(0, extraBytes);
    return std::clamp(bytes, kMinBytes, kMaxBytes);
}

} // namespace quillo::db
