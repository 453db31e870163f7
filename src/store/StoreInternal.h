#pragma once
// Helpers shared by the store's operations (not part of its interface).
#include "QuTypes.h"

#include "platform/core/DebugLog.h"
#include "platform/db/Connection.h"

#include <QString>

#include <exception>
#include <stdexcept>
#include <vector>

namespace quillo::store_internal {

// The length of a record id.
constexpr int kUuidLength = kRecordIdLength;

// Why the last store operation of this thread failed (QuData::LastFault).
QuFault& ThreadFault();

// Serialises one store operation on the shared connection and closes the
// connection when the operation ends, whatever way it ends.
class OperationScope {
public:
    explicit OperationScope(db::Connection* connection)
        : m_hold(connection ? connection->Lock() : db::ConnectionLock::Process()), m_connection(connection)
    {
        ThreadFault() = QuFaultNone;
    }
    ~OperationScope()
    {
        if (m_connection) {
            m_connection->Close();
        }
    }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

private:
    db::ConnectionLockHolder m_hold;
    db::Connection* m_connection;
};

// An error of the store's own checks (a stored form that could not be made).
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A write refused because a field's stored form cannot keep its text whole.
class TextNotKeptError : public StoreError {
public:
    using StoreError::StoreError;
};

inline void LogFailure(const char* operation, const std::exception& error)
{
    if (dynamic_cast<const TextNotKeptError*>(&error)) {
        ThreadFault() = QuFaultTextNotKept;
    } else if (const auto* db = dynamic_cast<const db::DbError*>(&error)) {
        switch (db->Fault()) {
        case db::DbFault::KeyRefused:
            ThreadFault() = QuFaultKeyRefused;
            break;
        case db::DbFault::Damaged:
            ThreadFault() = QuFaultDamaged;
            break;
        case db::DbFault::Busy:
            ThreadFault() = QuFaultBusy;
            break;
        case db::DbFault::DiskFull:
            ThreadFault() = QuFaultDiskFull;
            break;
        case db::DbFault::ReadOnly:
            ThreadFault() = QuFaultReadOnly;
            break;
        case db::DbFault::Other:
            break;
        }
    }
    DebugLog(QStringLiteral("Database error when call %1: %2")
                 .arg(QLatin1String(operation), QString::fromUtf8(error.what())));
}

inline void LogUnknownFailure(const char* operation)
{
    DebugLog(QStringLiteral("Database error when call %1: unknown error").arg(QLatin1String(operation)));
}

// Runs fn; an exception is logged under the operation's name and gives
// failure instead.
template <typename R, typename Fn>
R Guarded(const char* operation, R failure, Fn&& fn)
{
    try {
        return fn();
    } catch (const std::exception& error) {
        LogFailure(operation, error);
    } catch (...) {
        LogUnknownFailure(operation);
    }
    return failure;
}

// Runs fn under a savepoint on the connection: inside the caller's
// transaction when there is one, else as a transaction of its own. A throw
// rolls back to the savepoint and passes on.
template <typename Fn>
void RunInSavepoint(db::Connection& connection, const char* name, Fn&& fn)
{
    const QString savepoint = QString::fromLatin1(name);
    connection.ExecSQL(QStringLiteral("SAVEPOINT %1;").arg(savepoint));
    try {
        fn();
    } catch (...) {
        try {
            connection.ExecSQL(QStringLiteral("ROLLBACK TO %1; RELEASE %1;").arg(savepoint));
        } catch (...) {
            // the engine may have rolled the whole transaction back already
        }
        throw;
    }
    connection.ExecSQL(QStringLiteral("RELEASE %1;").arg(savepoint));
}

// A write of a text that the content codec (or, for RequireWholeField, the
// field cipher) would not give back as it is fails (throws
// TextNotKeptError) instead of storing it changed.
void RequireWholeText(const QString& text);
void RequireWholeField(const QString& text);
// The content codec, failing loudly where it would give "" for a text that
// is not empty or would see it cut (storing that would lose the text).
QString EncodeContent(const QString& text, const QString& key, bool compress);
// The field cipher of a text to store, failing on a text it would see cut.
QString EncodeField(const QString& text, const QString& key);
QString DecodeContentStrict(const QString& stored, const QString& key, bool compress);

// "%" + cipher + "%" for a LIKE test on cipher text.
QString LikePattern(const QString& cipher);

// The search indexes of records and record_headers (title, address and
// digest; not the tables' keys) taken out for a bulk job that adds or
// removes a large share of the rows, inside the job's transaction. Each of
// those rows would land on an index page of its own, in no order; indexes
// built anew from the rows the job leaves cost less. Rebuild makes them
// again with the statements that made them; without it (the job failed)
// the transaction's rollback brings the old ones back.
class SearchIndexRebuild {
public:
    SearchIndexRebuild() = default;
    // Drops the indexes; the connection is in a transaction.
    explicit SearchIndexRebuild(db::Connection& connection);
    void Rebuild();

private:
    db::Connection* m_connection = nullptr;
    std::vector<QString> m_statements; // the CREATE INDEX of each
};

} // namespace quillo::store_internal
