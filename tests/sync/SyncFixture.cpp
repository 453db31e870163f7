/*
 * Sets up what the sync tests share. ClientNotebook creates, opens and binds a notebook file when
 * it is built, then offers edits and raw SQL reads over one connection, which each read helper
 * closes afterward. RecordingSink copies each finished session's results into a SyncOutcome.
 * SyncTest gathers log lines under a mutex, points sessions at the local test server and runs each
 * sync task on a host, waiting until the host is idle. Run writes a successful full sync's time
 * back into the notebook, and RunRounds repeats full syncs while the server reports more to send.
 */
#include "SyncFixture.h"

#include "codec/CodecAdapters.h"
#include "platform/core/DebugLog.h"
#include "store/SqlScripts.h"

#include <QCoreApplication>

namespace quillo::test {

namespace {
// Every ClientNotebook binds this same notebook uuid.
const QString kNotebookUuid = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA");
} // namespace

ClientNotebook::ClientNotebook(const QString& path, const QString& server, const QString& token)
    : m_path(path),
      m_keys(std::make_shared<db::KeyCache>(kTestKdf)),
      m_connection(m_keys, m_lock),
      m_security(m_keys, m_lock),
      m_data(&m_connection, &m_security)
{
    // The file is created and then opened with the upgrade script. EXPECT records a failure but
    // lets the constructor go on to the bind.
    EXPECT_TRUE(m_data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), path, QString()));
    EXPECT_TRUE(m_data.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), path, QString()));
    // The binding JSON names the sync site passed in as server.
    const QString json = QStringLiteral("{\"sync_site\":\"%1\",\"title\":\"Book\",\"uuid\":\"%2\"}")
                             .arg(server, kNotebookUuid);
    EXPECT_TRUE(m_data.BindNotebook(json, token));
}

QString ClientNotebook::Add(const QString& doc, const QString& url, const QString& login, const QString& password)
{
    return AddTestRecord(m_data, doc, url, login, password);
}

void ClientNotebook::Edit(const QString& uuid, const QString& doc)
{
    QuRecord record;
    record.uuid = uuid;
    // ReadRecord fills the record in from its uuid. A failed ASSERT returns from Edit, so no
    // update runs on a record that was not read.
    ASSERT_EQ(m_data.ReadRecord(record), QuResultDone);
    record.doc = doc;
    ASSERT_EQ(m_data.UpdateRecord(record), QuResultDone);
}

void ClientNotebook::Tag(const QString& uuid, const QString& tag)
{
    ASSERT_TRUE(m_data.SetRecordTag(uuid, tag, true));
}

void ClientNotebook::Delete(const QString& uuid)
{
    ASSERT_TRUE(m_data.DeleteRecord(uuid));
}

void ClientNotebook::Reopen()
{
    // Opens the same path with the upgrade script, as the constructor does.
    ASSERT_TRUE(m_data.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), m_path, QString()));
}

void ClientNotebook::Exec(const QString& sql, const db::Params& params)
{
    // Like Count and Scalar, Exec closes the connection after its statement.
    m_connection.ExecSQL(sql, params);
    m_connection.Close();
}

qint64 ClientNotebook::Count(const QString& sql, const db::Params& params)
{
    const qint64 n = m_connection.ExecSQLScalar(sql, params).toLongLong();
    m_connection.Close();
    return n;
}

QString ClientNotebook::Scalar(const QString& sql, const db::Params& params)
{
    const QString v = m_connection.ExecSQLScalar(sql, params).toString();
    m_connection.Close();
    return v;
}

QString ClientNotebook::ConfigValue(const QString& name)
{
    return Scalar(QStringLiteral("SELECT value FROM config WHERE name=:name"), {{":name", name}});
}

std::map<QString, QString> ClientNotebook::Notes()
{
    std::map<QString, QString> notes;
    QStringList uuids;
    {
        // All uuids are read and the query's scope ends before Close and before the loop below,
        // because each Scalar call closes the connection.
        db::Query query(m_connection, QStringLiteral("SELECT uuid FROM records"));
        query.Open();
        for (; !query.Eof(); query.Next())
            uuids << query.FieldText(QStringLiteral("uuid"));
    }
    m_connection.Close();
    for (const QString& uuid : uuids) {
        const QString title = CryptField(
            Scalar(QStringLiteral("SELECT title FROM records WHERE uuid=:u"), {{":u", uuid}}), Key(), false);
        // A record with a non-empty password_mask is reported as "<locked>" and its doc is not
        // read. Because the map is keyed on the decrypted title, two records with the same title
        // keep only the last one.
        if (!Scalar(QStringLiteral("SELECT password_mask FROM records WHERE uuid=:u"), {{":u", uuid}}).isEmpty()) {
            notes[title] = QStringLiteral("<locked>");
            continue;
        }
        QuRecord record;
        record.uuid = uuid;
        EXPECT_EQ(m_data.ReadRecord(record), QuResultDone);
        notes[title] = record.doc;
    }
    return notes;
}

QStringList ClientNotebook::TagTitles()
{
    QStringList titles;
    {
        db::Query query(m_connection, QStringLiteral("SELECT title FROM tags"));
        query.Open();
        for (; !query.Eof(); query.Next())
            titles << CryptField(query.FieldText(QStringLiteral("title")), Key(), false);
    }
    m_connection.Close();
    // Sorting makes the result independent of the order in which rows come back.
    titles.sort();
    return titles;
}

QString ClientNotebook::Dump()
{
    QString out;
    // For each table, the dump writes the table name on its own line, then one line per row
    // ordered by the first listed column, with every field followed by '|'. For example, a config
    // row with name x and value 1 gives "x|1|".
    const std::pair<const char*, const char*> tables[] = {
        {"config", "name,value"},
        {"deletes", "uuid,type"},
        {"records", "uuid,created_at,doc_size,synced,record_md5,password_mask,title,password_tip,url_account,"
                    "url_password,doc"},
        {"record_headers", "uuid,created_at,visited_at,synced,locked,favorited,open_url_key,paste_key,browser,tags,"
                           "title,titleex,url,urlex"},
        {"tags", "uuid,synced,counts,title"},
        {"record_backups", "id,uuid,title,doc"},
    };
    for (const auto& [table, columns] : tables) {
        const QStringList names = QString::fromLatin1(columns).split(QLatin1Char(','));
        db::Query query(m_connection,
                        QStringLiteral("SELECT %1 FROM %2 ORDER BY 1").arg(QLatin1String(columns), QLatin1String(table)));
        query.Open();
        out += QLatin1String(table) + QLatin1Char('\n');
        for (; !query.Eof(); query.Next()) {
            for (const QString& column : names)
                out += query.FieldText(column) + QLatin1Char('|');
            out += QLatin1Char('\n');
        }
    }
    m_connection.Close();
    return out;
}

void RecordingSink::HandleSyncResult(const QuSync& session)
{
    SyncOutcome o;
    o.status = session.Status();
    o.kind = session.Kind();
    o.serverChanges = session.ServerChanges();
    o.syncedAt = session.SyncedAt();
    o.path = session.NotebookPath();
    o.pending = session.PendingChanges();
    o.moreToSend = session.MoreToSend();
    o.notStored = session.NotStored();
    for (const auto& record : session.TooLarge())
        o.tooLarge << record.uuid;
    // Records whether the result arrived on the thread stored as hostThread.
    o.onHostThread = std::this_thread::get_id() == hostThread;
    outcomes.push_back(o);
}

SyncTest::SyncTest()
    : m_capture([this](const QString& line) {
          // Captured lines are appended under m_logMutex, the same lock Log takes to return its
          // copy.
          std::lock_guard<std::mutex> lock(m_logMutex);
          m_log << line;
      })
{
    m_server.SetStallLimit(5000);
}

QStringList SyncTest::Log() const
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_log;
}

QuSyncOptions SyncTest::Options() const
{
    QuSyncOptions options;
    // Timeouts are in milliseconds: 2000 to connect, 1000 per read and 20000 for the whole
    // session. The port and public key come from the running test server.
    options.host = QStringLiteral("127.0.0.1");
    options.port = m_server.Port();
    options.connectTimeoutMs = 2000;
    options.readTimeoutMs = 1000;
    options.sessionTimeoutMs = 20000;
    options.publicKeyHex = m_server.PublicKeyHex();
    return options;
}

SyncOutcome SyncTest::Run(ClientNotebook& notebook, int32_t kind)
{
    return Run(notebook, kind, Options());
}

SyncOutcome SyncTest::Run(ClientNotebook& notebook, int32_t kind, const QuSyncOptions& options)
{
    // Exactly one new outcome must appear once the host is idle. Otherwise a failure is added and
    // a default SyncOutcome is returned.
    const std::size_t before = m_sink.outcomes.size();
    StartSyncTask(m_host, m_sink, &notebook.Data(), kind, options);
    m_host.WaitIdle();
    if (m_sink.outcomes.size() != before + 1) {
        ADD_FAILURE() << "no result was handed back";
        return {};
    }
    const SyncOutcome outcome = m_sink.outcomes.back();
    // Only a successful full sync stores its syncedAt in the notebook.
    if (outcome.kind == QuSync::kFullSync && outcome.status == QuSync::kSuccess)
        notebook.Data().SetSyncedAt(static_cast<int32_t>(outcome.syncedAt));
    return outcome;
}

std::vector<SyncOutcome> SyncTest::RunRounds(ClientNotebook& notebook, const QuSyncOptions& options, int most)
{
    std::vector<SyncOutcome> outcomes;
    // Runs at least one round and stops on a failure, when moreToSend is false, or once most
    // rounds have run. With most=3 and moreToSend always true, it runs three rounds.
    do {
        outcomes.push_back(Run(notebook, QuSync::kFullSync, options));
    } while (outcomes.back().status == QuSync::kSuccess && outcomes.back().moreToSend
             && static_cast<int>(outcomes.size()) < most);
    return outcomes;
}

} // namespace quillo::test

int main(int argc, char** argv)
{
    // The application object exists for the whole test run.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
