#pragma once
// Client notebooks in a temporary folder (cheap page keys, a connection lock
// of their own), bound to the loopback data server, and a task host whose
// sink collects the finished sessions on the test's thread.
#include "LoopbackDataServer.h"
#include "store/QuData.h"
#include "sync/QuDataSync.h"
#include "sync/QuSync.h"
#include "StoreTestSupport.h"
#include "sync/SyncTask.h"

#include "platform/core/DebugLog.h"
#include "platform/core/Task.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionLock.h"
#include "platform/db/Security.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quillo::test {

// One client notebook file and the store objects a window keeps over it.
class ClientNotebook {
public:
    ClientNotebook(const QString& path, const QString& server = QStringLiteral("127.0.0.1"),
                   const QString& token = QStringLiteral("token-of-the-test"));

    QuData& Data() { return m_data; }
    db::Connection& Connection() { return m_connection; }
    db::Security& Security() { return m_security; }
    db::ConnectionLock& Lock() { return m_lock; }
    const QString& Path() const { return m_path; }
    const QString& Key() const { return m_data.GetConfig()->session_key; }

    // Creates a record; returns its uuid.
    QString Add(const QString& doc, const QString& url = QString(), const QString& login = QString(),
                const QString& password = QString());
    // Replaces a record's note text.
    void Edit(const QString& uuid, const QString& doc);
    void Tag(const QString& uuid, const QString& tag);
    void Delete(const QString& uuid);
    // Re-reads the config (as opening the notebook again does).
    void Reopen();

    void Exec(const QString& sql, const db::Params& params = {});
    qint64 Count(const QString& sql, const db::Params& params = {});
    QString Scalar(const QString& sql, const db::Params& params = {});
    QString ConfigValue(const QString& name);

    // Plain title -> plain note text of every record.
    std::map<QString, QString> Notes();
    // Plain tag titles.
    QStringList TagTitles();
    // Every row of the data tables in a fixed order, for before/after checks.
    QString Dump();

private:
    QString m_path;
    std::shared_ptr<db::KeyCache> m_keys;
    db::ConnectionLock m_lock;
    db::Connection m_connection;
    db::Security m_security;
    QuData m_data;
};

// What the sink saw of one finished session.
struct SyncOutcome {
    int32_t status = -1;
    int32_t kind = 0;
    int32_t serverChanges = 0;
    uint32_t syncedAt = 0;
    QString path;
    bool pending = false;
    bool moreToSend = false;
    std::size_t notStored = 0;
    QStringList tooLarge; // uuids
    bool onHostThread = false;
};

class RecordingSink : public QuSyncSink {
public:
    void HandleSyncResult(const QuSync& session) override;
    std::vector<SyncOutcome> outcomes;
    std::thread::id hostThread = std::this_thread::get_id();
};

class SyncTest : public ::testing::Test {
protected:
    SyncTest();

    QString FilePath(const QString& name) const { return m_dir.filePath(name); }
    QuSyncOptions Options() const;
    // Runs one session through StartSyncTask and waits for its hand-back.
    // After a full sync of 6666 it does what the window does with the result
    // (stores the new synced_at).
    SyncOutcome Run(ClientNotebook& notebook, int32_t kind);
    SyncOutcome Run(ClientNotebook& notebook, int32_t kind, const QuSyncOptions& options);
    // Full syncs one after the other while the last had more to send (as
    // the window runs them); every outcome, the last one last.
    std::vector<SyncOutcome> RunRounds(ClientNotebook& notebook, const QuSyncOptions& options, int most = 50);

    // Debug-log lines written so far (from any thread).
    QStringList Log() const;

    QTemporaryDir m_dir;
    LoopbackDataServer m_server;
    TaskHost m_host;
    RecordingSink m_sink;

private:
    mutable std::mutex m_logMutex;
    QStringList m_log;
    DebugLogCapture m_capture;
};

} // namespace quillo::test
