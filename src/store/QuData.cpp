/*
 * Runs the main window's operations on one notebook file: creating, opening, upgrading, re-keying
 * and closing it, and keeping the sync flags and account rows of the config table. Each operation
 * takes an OperationScope on the connection and runs its body inside Guarded, which turns a thrown
 * error into the given fallback result. OpenDatabase sets m_open; AcceptSchemaVersion,
 * ChangeDbPassword and CountUnsynced refuse while it is false. When a notebook has another schema
 * version, its upgrade script waits in m_heldUpgrade until AcceptSchemaVersion runs it. Passwords
 * handed to the security component are wiped once the open or the password change ends.
 */
#include "QuData.h"

#include "codec/CodecAdapters.h"
#include "codec/JsonFields.h"
#include "store/SqlScripts.h"
#include "StoreInternal.h"
#include "platform/core/SecretMemory.h"

#include <QFileInfo>

#include <rapidjson/document.h>

namespace quillo {

using store_internal::Guarded;
using store_internal::OperationScope;
using store_internal::StoreError;

namespace {

// CreateDatabase checks both a new key and its unwrapped form against this length, and
// OpenDatabase checks the loaded key against it.
constexpr int kSessionKeyLength = 43;

QString CipherPassword(const QString& password)
{
    // Passwords reach the security component as the cipher name, a colon, then the password, or
    // the default password when it is empty.
    return QLatin1String(db::kCipherName) + QLatin1Char(':') + QuBase::BuildDbPassword(password);
}

// Leaves no password in the security component after an operation.
class SecurityPasswordsCleared {
public:
    explicit SecurityPasswordsCleared(db::Security* security) : m_security(security) {}
    // The destructor runs however the operation ends, whether by returning or by unwinding, so
    // neither password field keeps its text.
    ~SecurityPasswordsCleared()
    {
        if (m_security) {
            WipeText(m_security->Password);
            WipeText(m_security->ToPassword);
        }
    }
    SecurityPasswordsCleared(const SecurityPasswordsCleared&) = delete;
    SecurityPasswordsCleared& operator=(const SecurityPasswordsCleared&) = delete;

private:
    db::Security* m_security;
};

bool RefusedAnswer(const QString& answer)
{
    // CheckEncryption returning either of these answers makes OpenDatabase or ChangeDbPassword
    // return false without going further.
    return answer == QLatin1String(db::kAnswerUnencrypted) || answer == QLatin1String(db::kAnswerEncrypted);
}

} // namespace

QuData::QuData(db::Connection* connection, db::Security* security) : QuBase(connection, security)
{
}

bool QuData::IsConnectionBusy() const
{
    // The calling thread's own hold on the lock does not count; only another thread's hold makes
    // this true.
    return DbLock().IsHeldByOtherThread();
}

bool QuData::CreateDatabase(const QString& createScript, const QString& path, const QString& password)
{
    // An existing path is refused, so a create never overwrites a file.
    if (!m_connection || createScript.isEmpty() || path.isEmpty() || QFileInfo::exists(path)) {
        return false;
    }
    OperationScope scope(m_connection);
    return Guarded("CreateDatabase", false, [&] {
        m_connection->Close();
        // The creator makes the file encrypted from its first page and
        // removes it again unless every step below succeeds. It leaves the
        // connection's parameters alone, so the notebook that is open stays
        // usable when the create fails.
        db::DatabaseCreator creator(*m_connection, path, BuildDbPassword(password));
        m_connection->ExecSQL(createScript);
        const QString session = NewSessionKey();
        // If either length is wrong, the throw leaves the creator uncommitted, so the new file is
        // removed again.
        if (session.size() != kSessionKeyLength || UnwrapSessionKey(session).size() != kSessionKeyLength) {
            throw StoreError("the session key of the new notebook could not be made");
        }
        m_connection->StartTransaction();
        // The config rows, with the new session key bound, go in within a single transaction.
        m_connection->ExecBatch(QString::fromUtf8(sql::kConfigRows), {{":qusession", session}});
        m_connection->Commit();
        // The creator is committed last, so the file is kept only after every earlier step has
        // succeeded.
        creator.Commit();
        return true;
    });
}

QuFault QuData::LastFault() const
{
    return store_internal::ThreadFault();
}

bool QuData::OpenDatabase(const QString& upgradeScript, const QString& path, const QString& password)
{
    // The fault is cleared first, so LastFault reports only what happened during this open.
    store_internal::ThreadFault() = QuFaultNone;
    if (!m_connection || !m_security || path.isEmpty() || !QFileInfo(path).isFile()) {
        return false;
    }
    OperationScope scope(m_connection);
    SecurityPasswordsCleared cleared(m_security);
    // A previously open notebook counts as closed from here on; a failed open leaves IsOpen false
    // and OpenPath empty.
    m_open = false;
    m_heldUpgrade.clear();
    Guarded("OpenDatabase", false, [&] {
        db::RemoveAbandonedTemporaries(path);
        if (db::CannotBeNotebook(path)) {
            // Asking for a password would only have the user retype it.
            DebugLog(QStringLiteral("The file is empty, too short or a plain SQLite file: ") + path);
            store_internal::ThreadFault() = QuFaultDamaged;
            return false;
        }
        m_connection->Close();
        const QString previous = m_connection->Param(QStringLiteral("Database"));
        // The cached key is forgotten only when moving to a different file; reopening the same
        // path keeps it.
        if (!previous.isEmpty() && previous != path) {
            m_connection->Keys().Forget(previous); // the key of the notebook we leave
        }
        m_connection->ClearParams();
        m_connection->SetParam(QStringLiteral("DriverID"), QLatin1String(db::kDriverId));
        m_connection->SetParam(QStringLiteral("Database"), path);
        m_security->Database = path;
        m_security->Password = CipherPassword(password);
        // The check runs before the connection gets its Encrypt and Password parameters, so a
        // refused file is never opened.
        if (RefusedAnswer(m_security->CheckEncryption())) {
            return false;
        }
        m_connection->SetParam(QStringLiteral("Encrypt"), QLatin1String(db::kCipherName));
        m_connection->SetParam(QStringLiteral("Password"), BuildDbPassword(password));
        m_connection->Open();
        // The config first, without the upgrade: a notebook of another
        // schema version is not written before the user has agreed.
        if (!LoadConfig()) {
            return false;
        }
        if (m_config.session_key.size() != kSessionKeyLength) {
            // Without its session key the content codec would store bodies,
            // logins and passwords in the clear.
            DebugLog(QStringLiteral("The session key of the notebook cannot be read: ") + path);
            ResetConfig();
            return false;
        }
        // A notebook of the same version is upgraded right away; any other version keeps the
        // script back, so nothing is written yet.
        if (m_config.db_ver == kSchemaVersion) {
            if (!upgradeScript.isEmpty()) {
                m_connection->ExecSQL(upgradeScript);
            }
        } else {
            m_heldUpgrade = upgradeScript;
        }
        // A stored synced value of 0 means there are local changes the server has not received.
        m_needsSync = (m_config.synced == 0);
        m_open = true;
        return true;
    });
    m_openPath = m_open ? path : QString();
    return m_open;
}

bool QuData::AcceptSchemaVersion()
{
    if (!m_open || !m_connection) {
        return false;
    }
    OperationScope scope(m_connection);
    return Guarded("AcceptSchemaVersion", false, [&] {
        // If the script throws, it stays held and a later call can run it again; it is cleared
        // only after it has run.
        if (!m_heldUpgrade.isEmpty()) {
            m_connection->ExecSQL(m_heldUpgrade);
            m_heldUpgrade.clear();
        }
        return true;
    });
}

bool QuData::ChangeDbPassword(const QString& oldPassword, const QString& newPassword)
{
    if (!m_open || !m_connection || !m_security) {
        return false;
    }
    OperationScope scope(m_connection);
    SecurityPasswordsCleared cleared(m_security);
    return Guarded("ChangeDbPassword", false, [&] {
        // The connection is closed so the security component can work on the file directly.
        m_connection->Close();
        m_security->Database = m_connection->Param(QStringLiteral("Database"));
        m_security->Password = CipherPassword(oldPassword);
        if (RefusedAnswer(m_security->CheckEncryption())) {
            return false;
        }
        m_security->ToPassword = CipherPassword(newPassword);
        m_security->ChangePassword();
        // The connection takes the new password only after ChangePassword returns without
        // throwing, so a failed change keeps the old one.
        m_connection->SetParam(QStringLiteral("Password"), BuildDbPassword(newPassword));
        return true;
    });
}

void QuData::CloseDatabase()
{
    // The in-memory state is cleared even when there is no connection.
    m_open = false;
    m_heldUpgrade.clear();
    m_needsSync = false;
    m_openPath.clear();
    ResetConfig();
    if (!m_connection) {
        return;
    }
    OperationScope scope(m_connection);
    m_connection->Close();
    const QString path = m_connection->Param(QStringLiteral("Database"));
    if (!path.isEmpty()) {
        m_connection->Keys().Forget(path);
    }
    m_connection->ClearParams();
}

void QuData::MarkUnsynced()
{
    if (!m_connection) {
        return;
    }
    auto mark = [this] {
        m_connection->ExecSQL(QStringLiteral("UPDATE config SET value=0 WHERE name='synced';"));
        m_config.synced = 0;
        m_needsSync = true;
        return true;
    };
    // Inside a transaction the write runs unguarded, so its exception reaches the caller's
    // transaction.
    if (m_connection->InTransaction()) {
        mark(); // a step of the caller's write: a failure rolls that write back
        return;
    }
    // Called on its own (the window, when the server reports changes): a
    // failed write is logged and leaves the flags as they were.
    Guarded("MarkUnsynced", false, mark);
}

void QuData::SetSyncedAt(int32_t syncedAt, bool pending)
{
    // This changes memory only; nothing is written to the config table.
    m_config.synced_at = syncedAt;
    m_needsSync = pending;
}

int QuData::CountUnsynced()
{
    if (!m_open || !m_connection) {
        return 0;
    }
    OperationScope scope(m_connection);
    return Guarded("CountUnsynced", 0, [&] {
        // Adds the deletes of type 0 to the records whose own row or header row has synced = 0.
        // Through the LEFT JOIN, a record without a header row counts only through records.synced.
        const QVariant count = m_connection->ExecSQLScalar(QStringLiteral(
            "SELECT (SELECT count(*) FROM deletes WHERE type = 0)"
            " + (SELECT count(*) FROM records LEFT JOIN record_headers ON records.uuid = record_headers.uuid"
            "    WHERE records.synced = 0 OR record_headers.synced = 0)"));
        return static_cast<int>(count.toLongLong());
    });
}

bool QuData::WriteAccountRows(const char* operation, const QStringList& names, const QStringList& values)
{
    if (!m_connection) {
        return false;
    }
    OperationScope scope(m_connection);
    return Guarded(operation, false, [&] {
        m_connection->Open();
        db::RunInTransaction(*m_connection, [&] {
            // Names and values are paired by index, and every row the loop writes uses type 1 on
            // insert.
            for (int i = 0; i < names.size(); ++i) {
                WriteConfigRow(names[i], values[i], 1);
            }
        });
        return true;
    });
}

bool QuData::SaveLoginToken(const QString& answer, const QString& token)
{
    // An empty answer is refused before the config or the table changes.
    if (answer.isEmpty()) {
        return false;
    }
    // Memory takes the new token before the write, so it keeps that token even if the write fails;
    // SetToken does the same.
    m_config.token = token;
    return WriteAccountRows("SaveLoginToken", {QStringLiteral("qutoken")}, {token});
}

bool QuData::SetToken(const QString& token)
{
    m_config.token = token;
    return WriteAccountRows("SetToken", {QStringLiteral("qutoken")}, {token});
}

bool QuData::BindNotebook(const QString& notebookJson, const QString& token)
{
    rapidjson::Document document;
    const QByteArray text = notebookJson.toUtf8();
    document.Parse(text.constData(), static_cast<std::size_t>(text.size()));
    // When the JSON cannot be parsed, the config stays untouched and nothing is written.
    if (document.HasParseError()) {
        return false;
    }
    m_config.token = token;
    m_config.server = GetJsonString(&document, "sync_site");
    m_config.notebook_title = GetJsonString(&document, "title");
    m_config.notebook_uuid = GetJsonString(&document, "uuid");
    return WriteAccountRows("BindNotebook",
                            {QStringLiteral("qutoken"), QStringLiteral("server"), QStringLiteral("notebook_title"),
                             QStringLiteral("notebook_uuid")},
                            {m_config.token, m_config.server, m_config.notebook_title, m_config.notebook_uuid});
}

void QuData::SignOut()
{
    // Unlike SetToken, memory is cleared only after the write has succeeded.
    if (WriteAccountRows("SignOut", {QStringLiteral("qutoken"), QStringLiteral("server")}, {QString(), QString()})) {
        m_config.token.clear();
        m_config.server.clear();
    }
}

} // namespace quillo
