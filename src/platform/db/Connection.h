#pragma once
// The notebook connection over SQLCipher.
//
// Parameters: "DriverID" ("SQLite"), "Database" (the file), "Encrypt"
// ("aes-256", or empty for a plain file) and "Password" (the bare password).
// The first open that the password's key passes wipes the password: the
// connection keeps that key instead (until a parameter changes), and a file
// whose salt has changed since (a password change elsewhere) is refused.
// A statement on a closed connection connects it first (automatic connect),
// which opens an existing file only: new files are made by DatabaseCreator.
// Every call takes the process-wide ConnectionLock for its duration; an open
// Query keeps it until it is closed. Failures throw DbError.
// Single statements (ExecSQL with parameters, ExecSQLScalar, Query) are
// prepared once per open handle and kept, by their SQL text, until the
// connection closes; scripts (ExecSQL without parameters, ExecBatch) are not.
#include "platform/core/PrivateFile.h"
#include "ConnectionLock.h"
#include "DbError.h"
#include "KeyDerivation.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quillo::db {

// Named statement parameters: {":name", value}. A null QVariant binds NULL;
// QString binds text, integers and bool bind integers, QByteArray a blob.
using Params = std::vector<std::pair<QString, QVariant>>;
using FileStampBytes = std::array<uint8_t, 16>;

inline constexpr const char* kDriverId = "SQLite";
inline constexpr const char* kCipherName = "aes-256";

class Connection;
class Query;
class DatabaseCreator;

namespace detail {

// A prepared statement with the indexes of its named parameters.
struct Statement {
    explicit Statement(sqlite3_stmt* prepared);
    ~Statement(); // finalizes
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* stmt;
    QHash<QString, int> indexes; // ":name" -> 1-based index
    quint64 lastUse = 0;
    bool busy = false;
};

// The use of one statement: a statement from the connection's cache, which
// Reset returns there (rows ended, bindings cleared), or one of its own when
// the cached one is in use already.
class StatementLease {
public:
    StatementLease() = default;
    ~StatementLease() { Reset(); }
    StatementLease(StatementLease&& other) noexcept;
    StatementLease& operator=(StatementLease&& other) noexcept;
    StatementLease(const StatementLease&) = delete;
    StatementLease& operator=(const StatementLease&) = delete;

    Statement* get() const { return m_statement; }
    Statement* operator->() const { return m_statement; }
    Statement& operator*() const { return *m_statement; }
    void Reset() noexcept;

private:
    friend class quillo::db::Connection;
    Statement* m_statement = nullptr;
    std::unique_ptr<Statement> m_owned;
};

} // namespace detail

class Connection {
public:
    explicit Connection(std::shared_ptr<KeyCache> keys = KeyCache::Shared(),
                        ConnectionLock& lock = ConnectionLock::Process());
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void ClearParams();
    void SetParam(const QString& name, const QString& value);
    QString Param(const QString& name) const;

    bool Connected() const { return m_connected.load(); }
    // true connects with the current parameters, false closes.
    void SetConnected(bool connected);
    void Open();
    // Closes the connection; an open transaction is rolled back and open
    // queries are ended.
    void Close();

    // One statement or a whole script, without parameters.
    void ExecSQL(const QString& script);
    // One statement with bound parameters; returns the number of changed rows.
    int ExecSQL(const QString& sql, const Params& params);
    // Several statements; each binds those of params that it names, and every
    // parameter that a statement names must be given.
    void ExecBatch(const QString& script, const Params& params);
    // One statement run once for each of values (UTF-8 texts), in their
    // order: each value binds to the parameter named each, params once to
    // theirs for every run. After each run afterEach gets the value's index
    // and the number of rows that run changed; false from it ends the walk
    // there, and ExecEach returns false. A bulk write of many rows this way
    // costs the engine one key search per row, without the list of values a
    // statement with an IN list sorts anew each time.
    bool ExecEach(const QString& sql, const Params& params, const QString& each, const std::vector<QByteArray>& values,
                  const std::function<bool(int index, int changes)>& afterEach);
    // The first column of the first row, or a null QVariant without rows.
    QVariant ExecSQLScalar(const QString& sql, const Params& params = {});

    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    // The stamp of the connection's file (ReadFileStamp). Two equal readings
    // mean that nothing was committed in between; a reading while this
    // connection holds a transaction that has read or written stands for the
    // file until that transaction ends. False when it cannot be read.
    bool FileStamp(FileStampBytes* stamp) const;
    // The engine's data version of the file for this connection: it changes
    // only when another connection commits. Reading it takes a read lock
    // when the connection's transaction holds none yet.
    qint64 DataVersion();

    ConnectionLock& Lock() const { return m_lock; }
    KeyCache& Keys() const { return *m_keys; }
    const std::shared_ptr<KeyCache>& SharedKeys() const { return m_keys; }

private:
    friend class Query;
    friend class DatabaseCreator;

    sqlite3* Handle(); // connects when closed; caller holds the lock
    // The prepared statement of sql (exactly one statement), reused while
    // the connection stays open. Caller holds the lock.
    detail::StatementLease Prepare(const QString& sql);
    void BindParams(detail::Statement& statement, const Params& params);
    // Binds params, steps through every row (onRow sees the first one) and
    // returns the number of changed rows.
    template <typename OnRow>
    int Run(const QString& sql, const Params& params, OnRow&& onRow);
    void DropStatements();
    void OpenKeyed(const QString& file, int flags, const QByteArray& keyText);
    void ForgetHeldKey() noexcept;
    void CloseLocked();
    [[noreturn]] void Fail(const QString& what) const;
    void Register(Query* query);
    void Unregister(Query* query);

    std::shared_ptr<KeyCache> m_keys;
    ConnectionLock& m_lock;
    QMap<QString, QString> m_params;
    // The key that the "Password" parameter proved on the file, which then
    // takes the password's place (the parameter is wiped).
    PageKey m_heldKey{};
    FileSalt m_heldSalt{};
    QString m_heldFile;
    bool m_holdsKey = false;
    sqlite3* m_db = nullptr;
    std::atomic<bool> m_connected{false};
    bool m_creating = false;
    std::set<Query*> m_queries;
    std::unordered_map<QString, std::unique_ptr<detail::Statement>> m_statements;
    quint64 m_statementUses = 0;
};

// A statement whose rows are walked one by one. Open connects automatically
// and keeps the connection lock until Close (or destruction).
class Query {
public:
    Query(Connection& connection, QString sql);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void Bind(const QString& name, const QVariant& value);
    void Open();
    void Close();
    bool Active() const { return m_stmt != nullptr; }

    bool Eof() const { return m_eof; }
    void Next();

    int FieldIndex(const QString& name) const;
    bool FieldIsNull(const QString& name) const;
    // Text of a field (NULL gives "", integers their decimal text).
    QString FieldText(const QString& name) const;
    // Integer of a field: integers as they are, text only when it is a
    // decimal integer (else DbError), NULL gives 0.
    qint64 FieldInt(const QString& name) const;
    // The same by the field's place (FieldIndex), for loops over many rows.
    QString FieldText(int index) const;
    qint64 FieldInt(int index) const;
    // A text field's UTF-8 bytes as the engine holds them (NULL gives ""),
    // valid until the query moves on.
    std::string_view FieldUtf8(int index) const;

private:
    friend class Connection;
    void Step();
    void Finalize();

    Connection& m_connection;
    QString m_sql;
    Params m_params;
    detail::StatementLease m_lease;
    sqlite3_stmt* m_stmt = nullptr; // m_lease's, while open
    bool m_eof = true;
    std::unique_lock<ConnectionLock> m_hold;
    QMap<QString, int> m_columns;
};

// Runs fn inside a transaction on the connection: commits when fn returns,
// rolls back and rethrows when it throws.
template <typename Fn>
void RunInTransaction(Connection& connection, Fn&& fn)
{
    std::lock_guard<ConnectionLock> guard(connection.Lock());
    connection.StartTransaction();
    try {
        fn();
        connection.Commit();
    } catch (...) {
        try {
            connection.Rollback();
        } catch (...) {
        }
        throw;
    }
}

// Sizes the page cache of the connection for one bulk job (an import, a
// sync's commit, a scan of every row) and puts the size it found back when
// it goes. A job over a large notebook touches index pages all over the
// file; with the default cache each of them is read and decrypted again and
// again, and the job grows faster than its rows. The cache only takes the
// pages the job touches, up to the size given. Connects the connection.
class PageCacheScope {
public:
    // Room for about bytes of pages, never less than the size in force.
    PageCacheScope(Connection& connection, qint64 bytes);
    ~PageCacheScope();
    PageCacheScope(const PageCacheScope&) = delete;
    PageCacheScope& operator=(const PageCacheScope&) = delete;

    // Room for a job over the whole file at path and extraBytes more: the
    // file's size plus extraBytes, within [kMinBytes, kMaxBytes].
    static qint64 BytesForFile(const QString& path, qint64 extraBytes = 0);
    static constexpr qint64 kMinBytes = qint64(8) << 20;
    static constexpr qint64 kMaxBytes = qint64(512) << 20;

private:
    Connection& m_connection;
    QVariant m_before; // the cache_size value in force, or null when unread
};

// Makes a new encrypted notebook file at path (where a symbolic link at path
// points) without ever leaving a plain or partial file there: the connection
// works on a hidden, locked file beside it, keyed with a fresh salt, and
// Commit syncs that file, moves it into place (failing when a file has
// appeared there meanwhile) and syncs the folder. Without Commit the file is
// removed. Leftovers of earlier, interrupted creates go first. Holds the
// connection lock for its whole life.
class DatabaseCreator {
public:
    DatabaseCreator(Connection& connection, const QString& path, const QString& password);
    ~DatabaseCreator();
    DatabaseCreator(const DatabaseCreator&) = delete;
    DatabaseCreator& operator=(const DatabaseCreator&) = delete;

    void Commit();

private:
    void Discard() noexcept;

    Connection& m_connection;
    ConnectionLockHolder m_hold;
    QString m_path;
    QString m_target; // path, through symbolic links
    LockedTemporary m_temp;
    FileSalt m_salt{};
    PageKey m_key{};
    QByteArray m_password;
    bool m_done = false;
};

// Sets the notebook page format (kCipherPageSize) on a keyed schema of db
// ("main" or an attached one) before its first page is read. Throws DbError.
void ApplyCipherFormat(sqlite3* db, const char* schema);

// The 16 bytes at offset 24 of a database file: the change counter and the
// fields after it. The engine compares them to tell whether another
// connection changed the file, and every commit rewrites them; in an
// encrypted file they are ciphertext of the first page, which each commit
// encrypts anew under a fresh IV. False when the file is shorter or cannot
// be read.
bool ReadFileStamp(const QString& path, FileStampBytes* stamp);

// Strictly decimal text to integer (optional sign, digits only).
bool ParseDecimal(const QString& text, qint64* value);

// Removes a file and its SQLite side files (journal). Ignores missing ones.
void RemoveDatabaseFiles(const QString& path);

// Removes the hidden copies (and their journals) that killed creates and
// password changes left beside a notebook, except those a program still
// holds. Returns how many files went.
int RemoveAbandonedTemporaries(const QString& notebook);

} // namespace quillo::db
