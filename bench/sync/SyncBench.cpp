// Full syncs of 10,000 records against the loopback data server (model
// mode): a first sync that uploads them and one that merges them into an
// empty notebook. The loopback server's own work in each is printed apart;
// the client's share (the rest) is printed beside its bare cost, measured in
// the same run: for the upload, the same rows read and decoded by SQLCipher
// and the engine alone, their JSON written, compressed, encrypted and sent
// over loopback; for the merge, the server's answer received and decrypted;
// both without the store and without the server's work.
// A second baseline is the database's own share of the commit: SQLCipher
// alone running the same commit statements on a copy of the same notebook.
// Peak memory is the rise of the resident high-water mark during the sync.
//
//   bench_sync [records] [--no-largest]
// Each sync runs three times, each in a process of its own (the program
// starts itself with --phase), and the loopback server in a child of that
// process.
#include "LoopbackDataServer.h"
#include "store/QuData.h"
#include "store/SqlScripts.h"
#include "sync/QuSync.h"
#include "sync/QuSyncSettings.h"
#include "sync/SessionCipher.h"
#include "sync/SyncTask.h"
#include "BareCommit.h"

#include "codec/CodecAdapters.h"
#include "platform/core/Task.h"
#include "platform/db/Connection.h"
#include "platform/db/Security.h"
#include "platform/tcp/TcpClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <malloc.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace quillo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr db::KdfParams kBenchKdf{1, 256, 1};

struct PlainRecord {
    QString uuid, title, doc, url, login, password, md5;
    uint32_t createdAt = 1700000000;
};

// Notes of about 40 words from a small vocabulary: text that compresses as
// notes do, not as random bytes.
std::vector<PlainRecord> MakeRecords(int count, uint32_t seed)
{
    static const char* words[] = {"meeting", "project", "garden", "invoice", "travel", "recipe", "budget", "client",
                                  "server", "password", "login", "shopping", "list", "book", "film", "music",
                                  "weekend", "holiday", "doctor", "school", "report", "draft", "idea", "plan",
                                  "call", "email", "address", "phone", "birthday", "gift", "train", "flight"};
    std::mt19937 rng(seed);
    std::vector<PlainRecord> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        PlainRecord r;
        r.uuid = NewRecordId();
        QString doc = QStringLiteral("Note %1 %2\n\n").arg(i).arg(QLatin1String(words[rng() % 32]));
        const int n = 30 + static_cast<int>(rng() % 20);
        for (int w = 0; w < n; ++w)
            doc += QLatin1String(words[rng() % 32]) + (w % 9 == 8 ? QStringLiteral(".\n") : QStringLiteral(" "));
        r.doc = doc;
        r.title = TitleFromNote(doc);
        if (i % 3 == 0) {
            r.url = QStringLiteral("https://site%1.example/login").arg(rng() % 500);
            r.login = QStringLiteral("user%1@example.org").arg(rng() % 1000);
            r.password = QStringLiteral("pw-%1-%2").arg(rng()).arg(i);
        }
        r.md5 = RecordMd5(r.doc, r.login, r.password);
        out.push_back(std::move(r));
    }
    return out;
}


// Resident memory in KiB: the current size and the high-water mark, which
// ResetPeak sets back to the current size.
long StatusKiB(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return 0;
}

void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// One client notebook bound to the loopback server.
struct Notebook {
    explicit Notebook(const QString& path)
        : keys(std::make_shared<db::KeyCache>(kBenchKdf)), connection(keys), security(keys),
          data(&connection, &security)
    {
        data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), path, QString());
        data.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), path, QString());
        data.BindNotebook(QStringLiteral("{\"sync_site\":\"127.0.0.1\",\"title\":\"Bench\","
                                         "\"uuid\":\"AAAAAAAAAAAAAAAAAAAAAA\"}"),
                          QStringLiteral("bench-token"));
    }

    // Writes the records in their stored forms, unsynced, in one transaction.
    void Insert(const std::vector<PlainRecord>& records)
    {
        const QString k = data.GetConfig()->session_key;
        db::RunInTransaction(connection, [&] {
            for (const PlainRecord& r : records) {
                const QString title = CryptField(r.title, k, true);
                connection.ExecSQL(
                    QStringLiteral("INSERT INTO records (uuid,created_at,doc_size,record_md5,title,url_account,"
                                   "url_password,doc) VALUES (:u,:c,:s,:m,:t,:a,:p,:d)"),
                    {{":u", r.uuid},
                     {":c", static_cast<qint64>(r.createdAt)},
                     {":s", int(r.doc.size())},
                     {":m", r.md5},
                     {":t", title},
                     {":a", CryptContent(r.login, k, true, false)},
                     {":p", CryptContent(r.password, k, true, false)},
                     {":d", CryptContent(r.doc, k, true, true)}});
                connection.ExecSQL(
                    QStringLiteral("INSERT INTO record_headers (uuid,created_at,title,titleex,url,urlex) "
                                   "VALUES (:u,:c,:t,:te,:url,:ue)"),
                    {{":u", r.uuid},
                     {":c", static_cast<qint64>(r.createdAt)},
                     {":t", title},
                     {":te", TitleSearchKey(r.title, k)},
                     {":url", CryptField(r.url, k, true)},
                     {":ue", UrlSearchKey(r.url, k)}});
            }
        });
        connection.Close();
    }

    qint64 Count(const char* sql)
    {
        const qint64 n = connection.ExecSQLScalar(QString::fromLatin1(sql)).toLongLong();
        connection.Close();
        return n;
    }

    std::shared_ptr<db::KeyCache> keys;
    db::Connection connection;
    db::Security security;
    QuData data;
};

struct Sink : QuSyncSink {
    void HandleSyncResult(const QuSync& session) override
    {
        status = session.Status();
        syncedAt = session.SyncedAt();
        more = session.MoreToSend();
    }
    int32_t status = -1;
    uint32_t syncedAt = 0;
    bool more = false;
};

// The client-update JSON of the rows a bare collect read.
std::string WriteClientJson(const std::vector<bench::BareNotebook::Collected>& records)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    auto text = [&](const char* key, const std::string& value) {
        w.Key(key);
        w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    };
    w.StartObject();
    w.Key("checksum");
    w.String("Quillo");
    w.Key("records");
    w.StartArray();
    for (const auto& r : records) {
        w.StartObject();
        text("uuid", r.uuid);
        text("title", r.title);
        text("password_mask", r.mask);
        text("password_tip", r.tip);
        text("url_account", r.login);
        text("url_password", r.password);
        text("doc", r.doc);
        w.Key("doc_size");
        w.Uint(r.docSize);
        w.Key("created_at");
        w.Uint(r.createdAt);
        text("record_md5", r.md5);
        w.EndObject();
    }
    w.EndArray();
    w.Key("searchs");
    w.StartArray();
    for (const auto& r : records) {
        w.StartObject();
        text("uuid", r.uuid);
        const std::pair<const char*, int> flags[] = {
            {"open_url_key", r.openUrlKey}, {"paste_key", r.pasteKey}, {"browser", r.browser}, {"favorited", r.favorited}};
        for (const auto& [k, v] : flags) {
            w.Key(k);
            w.Uint(static_cast<unsigned>(v));
        }
        text("tags", r.tags);
        text("url", r.url);
        w.EndObject();
    }
    w.EndArray();
    for (const char* k : {"tags", "deleted_tags", "deleted_records"}) {
        w.Key(k);
        w.StartArray();
        w.EndArray();
    }
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The client-update JSON of plain records, as the client writes it (the
// fit search and the server's preload: neither is timed).
std::string WriteClientJson(const std::vector<PlainRecord>& records)
{
    std::vector<bench::BareNotebook::Collected> rows;
    rows.reserve(records.size());
    for (const PlainRecord& r : records) {
        bench::BareNotebook::Collected row;
        row.uuid = r.uuid.toStdString();
        row.title = r.title.toStdString();
        row.login = r.login.toStdString();
        row.password = r.password.toStdString();
        row.doc = r.doc.toStdString();
        row.md5 = r.md5.toStdString();
        row.url = r.url.toStdString();
        row.docSize = static_cast<uint32_t>(r.doc.size());
        row.createdAt = r.createdAt;
        rows.push_back(std::move(row));
    }
    return WriteClientJson(rows);
}

// A loopback peer that reads one frame and answers with another.
class EchoPeer {
public:
    uint16_t Port() const { return m_socket.Port(); }

    // Serves one connection: reads a frame, then sends what reply makes.
    template <typename Reply>
    std::thread Serve(Reply reply)
    {
        return std::thread([this, reply] {
            const int c = m_socket.Accept();
            ByteArray frame;
            test::ReadFrame(c, frame, 30000);
            test::WriteFrame(c, reply());
            ::close(c);
        });
    }

private:
    test::LoopbackSocket m_socket;
};

// Bare upload of what a bare collect read: write the JSON, encrypt it, send
// it and read a 4-byte ack.
double BareUpload(const std::vector<bench::BareNotebook::Collected>& records, const SessionCipher& cipher,
                  std::size_t* messageBytes)
{
    EchoPeer peer;
    ByteArray ack;
    test::PutLe32(ack, 1);
    std::thread server = peer.Serve([ack] { return ack; });
    const auto start = Clock::now();
    const ByteArray message = cipher.Encrypt(WriteClientJson(records));
    tcp::TcpClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    client.Connect();
    SendFrame(&client, message.data(), static_cast<uint32_t>(message.size()));
    ByteArray answer;
    ReceiveFrame(&client, answer);
    const double ms = Ms(Clock::now() - start);
    server.join();
    *messageBytes = message.size();
    return ms;
}

// Bare download: the server's JSON, written and encrypted before the clock
// starts (that is the server's work), sent over loopback, received and
// decrypted.
double BareDownload(const test::ModelNotebook& model, const SessionCipher& cipher, std::size_t* jsonBytes)
{
    EchoPeer peer;
    tcp::TcpClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    const ByteArray reply = cipher.Encrypt(model.ServerUpdateFor(0));
    const auto start = Clock::now();
    std::thread server = peer.Serve([&reply] { return reply; });
    client.Connect();
    const uint8_t one = 1;
    SendFrame(&client, &one, 1);
    ByteArray answer;
    ReceiveFrame(&client, answer);
    const Utf8String text = cipher.Decrypt(answer.data(), static_cast<int32_t>(answer.size()));
    const double ms = Ms(Clock::now() - start);
    server.join();
    *jsonBytes = text.size();
    return ms;
}

SessionCipher BenchCipher()
{
    uint8_t key[32];
    RandomBytes(key, sizeof(key));
    SessionCipher cipher;
    cipher.SetKey(key, sync_settings::kIvSuffix);
    return cipher;
}

struct SyncRun {
    int32_t status = -1;
    double ms = 0;
    long peakKiB = 0;
    int rounds = 0;
};

SyncRun RunSync(TaskHost& host, Notebook& notebook, const QuSyncOptions& options)
{
    Sink sink;
    // Memory freed earlier goes back to the system, so that the rise of the
    // high-water mark is what this sync needs.
    ::malloc_trim(0);
    const long before = StatusKiB("VmRSS");
    ResetPeak();
    const auto start = Clock::now();
    SyncRun run;
    // Changes larger than one upload go up in further rounds, run at once
    // as the window runs them.
    do {
        StartSyncTask(host, sink, &notebook.data, QuSync::kFullSync, options);
        host.WaitIdle();
        ++run.rounds;
        if (sink.status == QuSync::kSuccess)
            notebook.data.SetSyncedAt(static_cast<int32_t>(sink.syncedAt));
    } while (sink.status == QuSync::kSuccess && sink.more);
    run.ms = Ms(Clock::now() - start);
    run.peakKiB = StatusKiB("VmHWM") - before;
    run.status = sink.status;
    return run;
}

// The most records of this shape whose upload fits in one frame.
int LargestNotebook(const SessionCipher& cipher)
{
    int lo = 1;
    int hi = 200000;
    const std::vector<PlainRecord> all = MakeRecords(hi, 7);
    auto fits = [&](int n) {
        const std::vector<PlainRecord> part(all.begin(), all.begin() + n);
        return cipher.Encrypt(WriteClientJson(part)).size() <= QuSync::kMaxSendFrame;
    };
    if (fits(hi))
        return hi;
    while (lo + 1 < hi) {
        const int mid = lo + (hi - lo) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    return lo;
}

} // namespace

struct StepFigures {
    double collect = 1e300, write = 1e300, commitUp = 1e300, bareUp = 1e300;
    double merge = 1e300, commitDown = 1e300, bareDown = 1e300;
};

// The steps of both syncs run one by one on fresh notebooks, to show where
// the time goes, each commit beside the bare SQLCipher commit of the same
// statements on a copy of the same notebook (the copy taken just before the
// commit). The best of a few rounds of each.
StepFigures MeasureSteps(const QString& folder, const std::vector<PlainRecord>& records,
                         const std::string& serverJson, const SessionCipher& cipher, int rounds)
{
    auto ms = [](Clock::time_point from) { return Ms(Clock::now() - from); };
    auto keep = [](double& best, double value) { best = std::min(best, value); };
    StepFigures f;
    std::vector<std::string> uuids;
    for (const PlainRecord& r : records)
        uuids.push_back(r.uuid.toStdString());
    for (int round = 0; round < rounds; ++round) {
        const QString n = QString::number(round);
        {
            Notebook book(folder + QStringLiteral("/steps-up") + n + QStringLiteral(".qudbx"));
            book.Insert(records);
            const QString copy = folder + QStringLiteral("/bare-up") + n + QStringLiteral(".qudbx");
            QFile::copy(book.connection.Param(QStringLiteral("Database")), copy);
            QuDataSync sync(&book.connection, &book.security);
            sync.CopyConfig(book.data.GetConfig());
            auto t = Clock::now();
            sync.QueryClientUpdate();
            keep(f.collect, ms(t));
            t = Clock::now();
            sync.ParseServerUpdate(std::string("{\"is_writeable\":1}"), QuSync::kFullSync, nullptr);
            const ByteArray message = cipher.Encrypt(sync.GetClientUpdateJson());
            keep(f.write, ms(t));
            // Both commits start without earlier writes still on their way to
            // the disk; which one goes first alternates by round.
            auto store = [&] {
                ::sync();
                const auto start = Clock::now();
                sync.CommitSync(1);
                keep(f.commitUp, ms(start));
            };
            auto bareCommit = [&] {
                ::sync();
                // The benchmark's notebooks have no password of their own.
                bench::BareNotebook bare(copy, QuBase::BuildDbPassword(QString()),
                                         kBenchKdf.timeCost, kBenchKdf.memoryKiB, kBenchKdf.lanes);
                if (bare.Ok())
                    keep(f.bareUp, bare.MarkSynced(uuids));
            };
            if (round % 2 == 0) {
                store();
                bareCommit();
            } else {
                bareCommit();
                store();
            }
        }
        {
            Notebook book(folder + QStringLiteral("/steps-down") + n + QStringLiteral(".qudbx"));
            const QString file = book.connection.Param(QStringLiteral("Database"));
            const QString copy = folder + QStringLiteral("/bare-down") + n + QStringLiteral(".qudbx");
            QFile::copy(file, copy);
            QuDataSync sync(&book.connection, &book.security);
            sync.CopyConfig(book.data.GetConfig());
            sync.QueryClientUpdate();
            const ByteArray message = cipher.Encrypt(serverJson);
            auto t = Clock::now();
            const Utf8String text = cipher.Decrypt(message.data(), static_cast<int32_t>(message.size()));
            sync.ParseServerUpdate(text, QuSync::kFullSync, nullptr);
            keep(f.merge, ms(t));
            ::sync();
            t = Clock::now();
            sync.CommitSync(2);
            keep(f.commitDown, ms(t));
            ::sync();
            const QString password = QuBase::BuildDbPassword(QString());
            bench::BareNotebook merged(file, password, kBenchKdf.timeCost, kBenchKdf.memoryKiB, kBenchKdf.lanes);
            bench::BareNotebook bare(copy, password, kBenchKdf.timeCost, kBenchKdf.memoryKiB, kBenchKdf.lanes);
            if (merged.Ok() && bare.Ok())
                keep(f.bareDown, bare.InsertRowsOf(merged));
        }
    }
    return f;
}

// The loopback server runs in a child process, so that the memory figures
// are the client's alone; with preload > 0 its notebook starts with that many
// records. Port() is 0 when it did not start. Finish() ends the child and
// returns the milliseconds its server spent on its own work in all sessions
// (see SessionRecord::workMs): time in which the client only waits.
class ServerProcess {
public:
    explicit ServerProcess(int preload);
    ~ServerProcess() { Finish(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    uint16_t Port() const { return m_port; }
    double Finish();

private:
    uint16_t m_port = 0;
    int m_keepAlive = -1;
    int m_report = -1;
    pid_t m_pid = -1;
};

ServerProcess::ServerProcess(int preload)
{
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0)
        return;
    if (::pipe(fromChild) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    const pid_t pid = ::fork();
    if (pid < 0)
        return;
    if (pid == 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        {
            test::ModelNotebook model;
            if (preload > 0)
                model.ApplyUpload(WriteClientJson(MakeRecords(preload, 2)));
            test::LoopbackDataServer server;
            server.UseModel(&model);
            const uint16_t port = server.Port();
            if (::write(fromChild[1], &port, sizeof(port)) != static_cast<ssize_t>(sizeof(port)))
                ::_exit(1);
            char c = 0;
            while (::read(toChild[0], &c, 1) > 0) {
            }
            // A session is recorded once its client has gone.
            double workMs = 0;
            for (const test::SessionRecord& session : server.WaitSessions(server.Connections()))
                workMs += session.workMs;
            server.UseModel(nullptr);
            if (::write(fromChild[1], &workMs, sizeof(workMs)) != static_cast<ssize_t>(sizeof(workMs)))
                ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_pid = pid;
    m_keepAlive = toChild[1];
    m_report = fromChild[0];
    if (::read(m_report, &m_port, sizeof(m_port)) != static_cast<ssize_t>(sizeof(m_port)))
        m_port = 0;
}

double ServerProcess::Finish()
{
    double workMs = 0;
    if (m_pid < 0)
        return workMs;
    ::close(m_keepAlive);
    if (::read(m_report, &workMs, sizeof(workMs)) != static_cast<ssize_t>(sizeof(workMs)))
        workMs = 0;
    ::close(m_report);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    return workMs;
}

struct PhaseResult {
    int status = -1;
    double syncMs = 0;
    double serverMs = 0;
    double bareMs = 0;
    double bareCollectMs = 0; // of bareMs, for the upload
    long peakKiB = 0;
    unsigned long long jsonBytes = 0;
    unsigned long long messageBytes = 0;
    long long rows = 0;
};

// One sync in a process of its own (so that its memory high-water mark is
// its own): "upload" syncs count new records up, "merge" syncs count server
// records into an empty notebook. Prints one RESULT line.
int RunPhase(int argc, char** argv, bool merge, int count)
{
    ServerProcess server(merge ? count : 0);
    const uint16_t port = server.Port();
    if (port == 0)
        return 2;
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    TaskHost host;
    QuSyncOptions options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = port;
    options.publicKeyHex = test::TestServerKey().PublicKeyHex();
    const SessionCipher cipher = BenchCipher();
    PhaseResult r;
    if (!merge) {
        const std::vector<PlainRecord> records = MakeRecords(count, 1);
        r.jsonBytes = WriteClientJson(records).size();
        Notebook up(dir.filePath(QStringLiteral("up.qudbx")));
        up.Insert(records);
        // The bare collect reads a copy of the notebook as the sync finds it.
        const QString copy = dir.filePath(QStringLiteral("bare-up.qudbx"));
        QFile::copy(up.connection.Param(QStringLiteral("Database")), copy);
        const QString password = QuBase::BuildDbPassword(QString());
        const std::string sk = up.data.GetConfig()->session_key.toStdString();
        const SyncRun run = RunSync(host, up, options);
        r.status = run.status;
        r.syncMs = run.ms;
        r.peakKiB = run.peakKiB;
        r.rows = up.Count("SELECT count(*) FROM records WHERE synced=1");
        r.bareMs = 1e300;
        for (int i = 0; i < 3; ++i) {
            bench::BareNotebook bare(copy, password, kBenchKdf.timeCost, kBenchKdf.memoryKiB, kBenchKdf.lanes);
            std::vector<bench::BareNotebook::Collected> collected;
            const double collectMs = bare.Ok() ? bare.CollectUnsynced(sk, &collected) : 0;
            if (collected.size() != records.size())
                return 3;
            std::size_t bytes = 0;
            const double ms = collectMs + BareUpload(collected, cipher, &bytes);
            if (ms < r.bareMs) {
                r.bareMs = ms;
                r.bareCollectMs = collectMs;
            }
            r.messageBytes = bytes;
        }
    } else {
        // Records of the same shape as the server's, for the bare cost.
        test::ModelNotebook model;
        model.ApplyUpload(WriteClientJson(MakeRecords(count, 3)));
        r.jsonBytes = model.ServerUpdateFor(0).size();
        Notebook down(dir.filePath(QStringLiteral("down.qudbx")));
        const SyncRun run = RunSync(host, down, options);
        r.status = run.status;
        r.syncMs = run.ms;
        r.peakKiB = run.peakKiB;
        r.rows = down.Count("SELECT count(*) FROM records");
        r.bareMs = 1e300;
        for (int i = 0; i < 3; ++i) {
            std::size_t bytes = 0;
            r.bareMs = std::min(r.bareMs, BareDownload(model, cipher, &bytes));
        }
    }
    r.serverMs = server.Finish();
    std::printf("RESULT %d %.3f %.3f %.3f %ld %llu %llu %lld %.3f\n", r.status, r.syncMs, r.serverMs, r.bareMs,
                r.peakKiB, r.jsonBytes, r.messageBytes, r.rows, r.bareCollectMs);
    return 0;
}

PhaseResult SpawnPhase(const char* phase, int count)
{
    PhaseResult r;
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0)
        return r;
    const std::string command = std::string("'") + self + "' --phase " + phase + " " + std::to_string(count);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe)) {
        std::sscanf(line, "RESULT %d %lf %lf %lf %ld %llu %llu %lld %lf", &r.status, &r.syncMs, &r.serverMs,
                    &r.bareMs, &r.peakKiB, &r.jsonBytes, &r.messageBytes, &r.rows, &r.bareCollectMs);
    }
    ::pclose(pipe);
    return r;
}

// Each sync runs a few times, each in a process of its own, as every baseline
// is the best of a few rounds: the figures of the run with the least client
// share, with the highest peak memory of them all. A failed run ends it.
PhaseResult BestPhase(const char* phase, int count, int runs)
{
    PhaseResult best;
    long peakKiB = 0;
    for (int i = 0; i < runs; ++i) {
        const PhaseResult r = SpawnPhase(phase, count);
        if (r.status != QuSync::kSuccess)
            return r;
        peakKiB = std::max(peakKiB, r.peakKiB);
        if (i == 0 || r.syncMs - r.serverMs < best.syncMs - best.serverMs)
            best = r;
    }
    best.peakKiB = peakKiB;
    return best;
}

int main(int argc, char** argv)
{
    if (argc > 3 && std::string(argv[1]) == "--phase")
        return RunPhase(argc, argv, std::string(argv[2]) == "merge", std::max(1, std::atoi(argv[3])));

    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const PhaseResult upload = BestPhase("upload", count, 3);
    const PhaseResult merge = BestPhase("merge", count, 3);

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const SessionCipher cipher = BenchCipher();
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("sync benchmark, %d records (status: upload %d with %lld rows synced, merge %d with %lld rows)\n",
                count, upload.status, upload.rows, merge.status, merge.rows);
    // The client's share of a sync: the whole less the loopback server's own
    // work, in which the client only waits. The bare costs hold no server
    // work either.
    const double uploadClient = upload.syncMs - upload.serverMs;
    const double mergeClient = merge.syncMs - merge.serverMs;
    std::printf("%-34s %12s %12s %8s\n", "", "sync", "bare", "ratio");
    std::printf("%-34s %10.1f ms %10.1f ms %7.2fx  (target <= 3x)\n", "first sync uploading all, client",
                uploadClient, upload.bareMs, ratio(uploadClient, upload.bareMs));
    std::printf("%-34s %10.1f ms %10.1f ms %7.2fx  (target <= 3x)\n", "sync merging all into empty, client",
                mergeClient, merge.bareMs, ratio(mergeClient, merge.bareMs));
    std::printf("%-34s %10.1f MiB %9.1f MiB %7.2fx  (target < 5x the JSON)\n", "peak memory, upload",
                upload.peakKiB / 1024.0, upload.jsonBytes / 1048576.0,
                ratio(upload.peakKiB * 1024.0, static_cast<double>(upload.jsonBytes)));
    std::printf("%-34s %10.1f MiB %9.1f MiB %7.2fx  (target < 5x the JSON)\n", "peak memory, merge",
                merge.peakKiB / 1024.0, merge.jsonBytes / 1048576.0,
                ratio(merge.peakKiB * 1024.0, static_cast<double>(merge.jsonBytes)));
    StepFigures steps;
    {
        const std::vector<PlainRecord> records = MakeRecords(count, 1);
        test::ModelNotebook model;
        model.ApplyUpload(WriteClientJson(records));
        steps = MeasureSteps(dir.path(), records, model.ServerUpdateFor(0), cipher, 3);
    }
    std::printf("%-34s %10.1f ms %10.1f ms %7.2fx  (target <= 1.3x)\n", "commit, upload (bare: SQLCipher)",
                steps.commitUp, steps.bareUp, ratio(steps.commitUp, steps.bareUp));
    std::printf("%-34s %10.1f ms %10.1f ms %7.2fx  (target <= 1.3x)\n", "commit, merge (bare: SQLCipher)",
                steps.commitDown, steps.bareDown, ratio(steps.commitDown, steps.bareDown));
    std::printf("%-34s %10.1f ms %10.1f ms %7.2fx  (target <= 2x)\n", "upload, client (bare with collect + commit)",
                uploadClient, upload.bareMs + steps.bareUp, ratio(uploadClient, upload.bareMs + steps.bareUp));
    std::printf("%-34s %10.1f ms %10.1f ms %7.2fx  (target <= 2x)\n", "merge, client (bare + bare commit)",
                mergeClient, merge.bareMs + steps.bareDown, ratio(mergeClient, merge.bareMs + steps.bareDown));
    std::printf("  upload sync: whole %.1f ms = client %.1f ms + loopback server %.1f ms\n", upload.syncMs,
                uploadClient, upload.serverMs);
    std::printf("  upload bare: %.1f ms, of which the bare collect (SQLCipher read and decode) %.1f ms\n",
                upload.bareMs, upload.bareCollectMs);
    std::printf("  merge sync: whole %.1f ms = client %.1f ms + loopback server %.1f ms\n", merge.syncMs, mergeClient,
                merge.serverMs);
    std::printf("  upload steps: collect %.1f ms, JSON and encrypt %.1f ms, commit %.1f ms\n", steps.collect,
                steps.write, steps.commitUp);
    std::printf("  merge steps: decrypt, parse and merge %.1f ms, commit %.1f ms\n", steps.merge, steps.commitDown);
    std::printf("upload message %llu bytes of %u allowed in one frame\n", upload.messageBytes, QuSync::kMaxSendFrame);
    const bool searchLargest = !(argc > 2 && std::string(argv[2]) == "--no-largest");
    if (searchLargest)
        std::printf("largest notebook of such records that uploads in one frame: %d records\n",
                    LargestNotebook(cipher));
    return upload.status == QuSync::kSuccess && merge.status == QuSync::kSuccess ? 0 : 1;
}
