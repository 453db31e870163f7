// Growth benchmark: notebooks of 1,000, 10,000 and 100,000 generated records
// (more on demand), each used in the real window (offscreen) as its user
// meets it: open and list, a search keystroke, one save, one delete, a first
// sync upload against the loopback data server, the CSV export, deleting
// the rows of a search and the CSV import. Each step is printed beside its
// bare baseline, measured in the same run on a copy of the same notebook
// (SQLCipher with its defaults and the engine's UTF-8 routines, or a plain
// Qt model; its pages go through the program's page cipher, which serves
// every connection of the process once the window has opened a notebook),
// and each step's growth from one size to the next. CPU time is
// the whole process's (worker threads included); the loopback server runs
// in a child process of its own, so a sync's CPU time is the client's.
//
//   bench_growth [records ...]    (default: 1000 10000 100000)
//   bench_growth --size N folder  (one size, as the parent runs it)
//
// Then the first start of the window in a fresh home against a later start
// in the same home (StartMeasure.h; each start a child process).
#include "BareCsv.h"
#include "BenchHome.h"
#include "StartMeasure.h"

#include "LoopbackDataServer.h"

#include "codec/Codec.h"
#include "codec/CodecAdapters.h"
#include "platform/db/Connection.h"
#include "platform/db/KeyDerivation.h"
#include "platform/db/Security.h"
#include "settings/Settings.h"
#include "store/QuData.h"
#include "store/SqlScripts.h"
#include "sync/QuSync.h"
#include "sync/QuSyncSettings.h"
#include "sync/SessionCipher.h"
#include "ui/list/RecordListModel.h"
#include "ui/list/RecordListView.h"
#include "ui/widgets/Prompts.h"
#include "ui/window/MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

using namespace quillo;
using Clock = std::chrono::steady_clock;

namespace {

const QString kPassword = QStringLiteral("growth password");
// The search whose rows are deleted: at 100,000 records about 41% of them.
const QString kSearch = QStringLiteral("3");

double CpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Figure {
    double ms = 0;
    double cpu = 0;
};

// Wall and CPU time of fn.
template <typename Fn>
Figure Measure(Fn&& fn)
{
    const double cpu = CpuMs();
    const auto start = Clock::now();
    fn();
    return Figure{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), CpuMs() - cpu};
}

// Lets the window work until done() holds (a worker's result comes back as
// an event). Between events the thread sleeps in the event loop, as the
// program's own loop does, so that the wait bills no work of its own to the
// step; a short timer wakes it to look again.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 1800000)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// --------------------------------------------------------------- records

struct Generated {
    QString created, title, url, favorite, login, password, doc;
};

// Record i: a note of 15 to 60 words, a third of them links with a login.
Generated Record(int i)
{
    static const char* words[] = {"meeting", "project", "garden", "invoice", "travel", "recipe", "budget", "client",
                                  "server", "password", "login", "shopping", "list", "book", "film", "music",
                                  "weekend", "holiday", "doctor", "school", "report", "draft", "idea", "plan"};
    Generated g;
    g.created = QString::number(1600000000 + i);
    g.title = QStringLiteral("Record %1").arg(i);
    QString doc = QStringLiteral("# Record %1\n\n").arg(i);
    const int n = 15 + (i * 7919) % 46;
    for (int w = 0; w < n; ++w)
        doc += QLatin1String(words[(i * 31 + w * 17) % 24]) + QLatin1Char(w % 10 == 9 ? '\n' : ' ');
    g.doc = doc;
    if (i % 3 == 0) {
        g.url = QStringLiteral("https://site%1.example/login").arg(i % 500);
        g.login = QStringLiteral("user%1@example.org").arg(i);
        g.password = QStringLiteral("pw-%1-secret").arg(i);
    }
    g.favorite = i % 20 == 0 ? QStringLiteral("1") : QStringLiteral("0");
    return g;
}

QByteArray Quote(const QString& value)
{
    return "\"" + QuData::EscapeCsvField(value).toUtf8() + "\"";
}

// The nine-column file of count generated records.
bool WriteCsv(const QString& path, int count)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    out.write("quillo,version:18, " + QByteArray::number(count) + " items\r\n"
              "created time,title,url,favorited,mask,tip,login,password,content\r\n");
    QByteArray chunk;
    for (int i = 0; i < count; ++i) {
        const Generated g = Record(i);
        chunk += Quote(g.created) + "," + Quote(g.title) + "," + Quote(g.url) + "," + Quote(g.favorite) + ",\"\",\"\","
                 + Quote(g.login) + ",\"" + g.password.toUtf8() + "\"," + Quote(g.doc) + "\r\n";
        if (chunk.size() > (1 << 20)) {
            out.write(chunk);
            chunk.clear();
        }
    }
    return out.write(chunk) == chunk.size() && out.flush();
}

// --------------------------------------------------------- bare SQLCipher

// A notebook opened by SQLCipher alone with its page key, with SQLite's
// defaults.
class Bare {
public:
    Bare(const QString& path, const QByteArray& keyText)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
            || sqlite3_key_v2(m_db, "main", keyText.constData(), int(keyText.size())) != SQLITE_OK) {
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            return;
        }
        db::ApplyCipherFormat(m_db, "main");
    }
    ~Bare() { sqlite3_close_v2(m_db); }
    Bare(const Bare&) = delete;
    Bare& operator=(const Bare&) = delete;

    void Exec(const char* sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::fprintf(stderr, "bare: %s: %s\n", sql, error ? error : "");
            sqlite3_free(error);
            m_failed = true;
        }
    }
    sqlite3_stmt* Prepare(const std::string& sql)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "bare: %s: %s\n", sql.c_str(), sqlite3_errmsg(m_db));
            m_failed = true;
        }
        return stmt;
    }
    void Step(sqlite3_stmt* stmt)
    {
        if (sqlite3_step(stmt) != SQLITE_DONE)
            m_failed = true;
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    bool Ok() const { return m_db && !m_failed; }

private:
    sqlite3* m_db = nullptr;
    bool m_failed = false;
};

const char* Text(sqlite3_stmt* stmt, int column)
{
    const unsigned char* text = sqlite3_column_text(stmt, column);
    return text ? reinterpret_cast<const char*>(text) : "";
}

void BindText(sqlite3_stmt* stmt, int index, const std::string& value)
{
    sqlite3_bind_text(stmt, index, value.data(), int(value.size()), SQLITE_TRANSIENT);
}

// The bare listing: the view's query and the three field decryptions a row.
int BareList(Bare& bare, const std::string& sk)
{
    sqlite3_stmt* stmt = bare.Prepare(
        "SELECT uuid, created_at, title, url, favorited, locked, tags FROM record_headers ORDER BY created_at DESC");
    std::vector<std::string> titles;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        titles.push_back(CryptFieldUtf8(Text(stmt, 2), sk.c_str(), false));
        std::string url = CryptFieldUtf8(Text(stmt, 3), sk.c_str(), false);
        std::string tags = CryptFieldUtf8(Text(stmt, 6), sk.c_str(), false);
    }
    sqlite3_finalize(stmt);
    return int(titles.size());
}

// The bare save of one note: its stored forms, both rows and the unsynced
// mark in one transaction, then the saved version.
void BareSave(Bare& bare, const std::string& sk, const std::string& uuid, const std::string& doc)
{
    const std::string title = TitleFromNoteUtf8(doc.c_str());
    const std::string titleCipher = CryptFieldUtf8(title.c_str(), sk.c_str(), true);
    bare.Exec("BEGIN");
    sqlite3_stmt* records = bare.Prepare("UPDATE records SET title=?, doc=?, doc_size=?, record_md5=?, synced=0"
                                         " WHERE uuid=?");
    BindText(records, 1, titleCipher);
    BindText(records, 2, CryptContentUtf8(doc.c_str(), sk.c_str(), true, true));
    sqlite3_bind_int(records, 3, int(QString::fromStdString(doc).size()));
    BindText(records, 4, RecordMd5Utf8(doc.c_str(), "", ""));
    BindText(records, 5, uuid);
    bare.Step(records);
    sqlite3_finalize(records);
    sqlite3_stmt* headers = bare.Prepare("UPDATE record_headers SET title=?, titleex=?, synced=0 WHERE uuid=?");
    BindText(headers, 1, titleCipher);
    BindText(headers, 2, TitleSearchKeyUtf8(title.c_str(), sk.c_str()));
    BindText(headers, 3, uuid);
    bare.Step(headers);
    sqlite3_finalize(headers);
    bare.Exec("UPDATE config SET value='0' WHERE name='synced'");
    bare.Exec("COMMIT");
    sqlite3_stmt* version = bare.Prepare(
        "INSERT INTO record_backups (uuid, doc_size, record_md5, password_mask, title, password_tip, url_account,"
        " url_password, doc) SELECT uuid, doc_size, record_md5, password_mask, title, password_tip, url_account,"
        " url_password, doc FROM records WHERE uuid=?");
    BindText(version, 1, uuid);
    bare.Step(version);
    sqlite3_finalize(version);
}

// Runs head + "uuid IN (...)" over the uuids, 200 a statement.
void BareForUuids(Bare& bare, const std::string& head, const std::vector<std::string>& uuids)
{
    constexpr size_t kPer = 200;
    for (size_t at = 0; at < uuids.size(); at += kPer) {
        const size_t n = std::min(kPer, uuids.size() - at);
        std::string sql = head + " uuid IN (";
        for (size_t i = 0; i < n; ++i)
            sql += i ? ",?" : "?";
        sql += ")";
        sqlite3_stmt* stmt = bare.Prepare(sql);
        for (size_t i = 0; i < n; ++i)
            BindText(stmt, int(i) + 1, uuids[at + i]);
        bare.Step(stmt);
        sqlite3_finalize(stmt);
    }
}

// The bare delete of records: rows, versions and journal entries in one
// transaction, 200 uuids a statement.
void BareDelete(Bare& bare, const std::vector<std::string>& uuids)
{
    bare.Exec("BEGIN");
    for (const char* table : {"records", "record_headers", "record_backups"})
        BareForUuids(bare, std::string("DELETE FROM ") + table + " WHERE", uuids);
    sqlite3_stmt* journal = bare.Prepare("INSERT OR REPLACE INTO deletes (uuid, type) VALUES (?, 0)");
    for (const std::string& uuid : uuids) {
        BindText(journal, 1, uuid);
        bare.Step(journal);
    }
    sqlite3_finalize(journal);
    bare.Exec("UPDATE config SET value='0' WHERE name='synced'");
    bare.Exec("COMMIT");
}

std::string CsvQuoted(const std::string& value, bool escape)
{
    std::string out = "\"";
    for (char c : value) {
        out += c;
        if (c == '"')
            out += '"';
    }
    if (escape) {
        size_t i = value.size();
        while (i > 0 && value[i - 1] == ' ')
            --i;
        if (i > 0 && value[i - 1] == '\\')
            out += ' ';
    }
    return out + "\"";
}

// The bare export: both tables read in storage order, every field decoded,
// the lines written to path.
int BareExport(Bare& bare, const std::string& sk, const QString& path)
{
    struct Header {
        std::string url;
        int favorited = 0;
    };
    std::unordered_map<std::string, Header> headers;
    sqlite3_stmt* h = bare.Prepare("SELECT uuid, url, favorited FROM record_headers");
    while (sqlite3_step(h) == SQLITE_ROW)
        headers[Text(h, 0)] = Header{Text(h, 1), sqlite3_column_int(h, 2)};
    sqlite3_finalize(h);
    std::string lines;
    int rows = 0;
    sqlite3_stmt* r = bare.Prepare("SELECT created_at, title, url_account, url_password, doc, password_mask,"
                                   " password_tip, uuid FROM records");
    const char* key = sk.c_str();
    while (sqlite3_step(r) == SQLITE_ROW) {
        const Header& header = headers[Text(r, 7)];
        lines += "\"" + std::to_string(sqlite3_column_int64(r, 0)) + "\","
                 + CsvQuoted(CryptFieldUtf8(Text(r, 1), key, false), true) + ","
                 + CsvQuoted(CryptFieldUtf8(header.url.c_str(), key, false), true) + ",\""
                 + std::to_string(header.favorited) + "\",\"" + Text(r, 5) + "\","
                 + CsvQuoted(CryptFieldUtf8(Text(r, 6), key, false), true) + ","
                 + CsvQuoted(CryptContentUtf8(Text(r, 2), key, false, false), true) + ","
                 + CsvQuoted(CryptContentUtf8(Text(r, 3), key, false, false), false) + ","
                 + CsvQuoted(CryptContentUtf8(Text(r, 4), key, false, true), true) + "\r\n";
        ++rows;
    }
    sqlite3_finalize(r);
    std::FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return -1;
    const std::string head = "quillo,version:18, " + std::to_string(rows) + " items\r\n"
                             "created time,title,url,favorited,mask,tip,login,password,content\r\n";
    std::fwrite(head.data(), 1, head.size(), out);
    std::fwrite(lines.data(), 1, lines.size(), out);
    fsync(fileno(out));
    std::fclose(out);
    return rows;
}

// The bare import: the file read and split into its quoted values, each
// row's stored forms made, both rows inserted, all in one transaction.
int BareImport(Bare& bare, const std::string& sk, const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = in.readAll();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    const char* key = sk.c_str();
    bare.Exec("BEGIN");
    sqlite3_stmt* records = bare.Prepare(
        "INSERT INTO records (uuid, title, doc, url_account, url_password, password_tip, password_mask, record_md5,"
        " created_at, doc_size) VALUES (?,?,?,?,?,?,?,?,?,?)");
    sqlite3_stmt* headers = bare.Prepare(
        "INSERT INTO record_headers (uuid, created_at, locked, favorited, title, titleex, url, urlex)"
        " VALUES (?,?,?,?,?,?,?,?)");
    int rows = 0;
    bench::ForEachBareCsvRow(p, end, [&](const std::vector<std::string>& values) {
        if (values.size() != 9)
            return;
        const std::string uuid = NewRecordId().toStdString();
        const std::string& doc = values[8];
        const std::string title = CryptFieldUtf8(values[1].c_str(), key, true);
        BindText(records, 1, uuid);
        BindText(records, 2, title);
        BindText(records, 3, CryptContentUtf8(doc.c_str(), key, true, true));
        BindText(records, 4, CryptContentUtf8(values[6].c_str(), key, true, false));
        BindText(records, 5, CryptContentUtf8(values[7].c_str(), key, true, false));
        BindText(records, 6, CryptFieldUtf8(values[5].c_str(), key, true));
        BindText(records, 7, values[4]);
        BindText(records, 8, RecordMd5Utf8(doc.c_str(), values[6].c_str(), values[7].c_str()));
        sqlite3_bind_int64(records, 9, std::atoll(values[0].c_str()));
        sqlite3_bind_int(records, 10, int(QString::fromStdString(doc).size()));
        bare.Step(records);
        BindText(headers, 1, uuid);
        sqlite3_bind_int64(headers, 2, std::atoll(values[0].c_str()));
        sqlite3_bind_int(headers, 3, 0);
        sqlite3_bind_int(headers, 4, values[3] == "1" ? 1 : 0);
        BindText(headers, 5, title);
        BindText(headers, 6, TitleSearchKeyUtf8(values[1].c_str(), key));
        BindText(headers, 7, CryptFieldUtf8(values[2].c_str(), key, true));
        BindText(headers, 8, UrlSearchKeyUtf8(values[2].c_str(), key));
        bare.Step(headers);
        ++rows;
    });
    sqlite3_finalize(records);
    sqlite3_finalize(headers);
    bare.Exec("UPDATE config SET value='0' WHERE name='synced'");
    bare.Exec("COMMIT");
    return rows;
}

// The bare commit of an upload: the rows that went up marked synced (200
// uuids a statement, in the order they were read) and the notebook's two
// sync values, in one transaction.
void BareMarkSynced(Bare& bare, const std::vector<std::string>& records, const std::vector<std::string>& headers)
{
    bare.Exec("BEGIN");
    BareForUuids(bare, "UPDATE records SET synced=1 WHERE", records);
    BareForUuids(bare, "UPDATE record_headers SET synced=1 WHERE", headers);
    bare.Exec("UPDATE config SET value='1' WHERE name='synced'");
    bare.Exec("UPDATE config SET value='1700000000' WHERE name='synced_at'");
    bare.Exec("COMMIT");
}

// The bare first upload: every unsynced record and header read and decoded,
// the client-update JSON written, encrypted, sent over loopback, the 4-byte
// answer read and the rows that went up marked synced. Returns the
// message's bytes.
size_t BareUpload(Bare& bare, const std::string& sk, uint16_t echoPort, double* commitCpu)
{
    std::vector<std::string> sentRecords;
    std::vector<std::string> sentHeaders;
    const char* key = sk.c_str();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    auto text = [&](const char* name, const std::string& value) {
        w.Key(name);
        w.String(value.data(), rapidjson::SizeType(value.size()));
    };
    w.StartObject();
    text("checksum", "Quillo");
    w.Key("records");
    w.StartArray();
    sqlite3_stmt* r = bare.Prepare("SELECT uuid, title, doc_size, password_mask, password_tip, url_account,"
                                   " url_password, doc, created_at, record_md5 FROM records WHERE synced=0");
    while (sqlite3_step(r) == SQLITE_ROW) {
        sentRecords.emplace_back(Text(r, 0));
        w.StartObject();
        text("uuid", Text(r, 0));
        text("title", CryptFieldUtf8(Text(r, 1), key, false));
        text("password_mask", Text(r, 3));
        text("password_tip", CryptFieldUtf8(Text(r, 4), key, false));
        text("url_account", CryptContentUtf8(Text(r, 5), key, false, false));
        text("url_password", CryptContentUtf8(Text(r, 6), key, false, false));
        text("doc", CryptContentUtf8(Text(r, 7), key, false, true));
        w.Key("doc_size");
        w.Uint(unsigned(sqlite3_column_int(r, 2)));
        w.Key("created_at");
        w.Uint(unsigned(sqlite3_column_int64(r, 8)));
        text("record_md5", Text(r, 9));
        w.EndObject();
    }
    sqlite3_finalize(r);
    w.EndArray();
    w.Key("searchs");
    w.StartArray();
    sqlite3_stmt* h = bare.Prepare("SELECT uuid, open_url_key, paste_key, browser, favorited, tags, url"
                                   " FROM record_headers WHERE synced=0");
    while (sqlite3_step(h) == SQLITE_ROW) {
        sentHeaders.emplace_back(Text(h, 0));
        w.StartObject();
        text("uuid", Text(h, 0));
        const char* names[] = {"open_url_key", "paste_key", "browser", "favorited"};
        for (int i = 0; i < 4; ++i) {
            w.Key(names[i]);
            w.Uint(unsigned(sqlite3_column_int(h, i + 1)));
        }
        text("tags", CryptFieldUtf8(Text(h, 5), key, false));
        text("url", CryptFieldUtf8(Text(h, 6), key, false));
        w.EndObject();
    }
    sqlite3_finalize(h);
    w.EndArray();
    w.Key("tags");
    w.StartArray();
    w.EndArray();
    w.Key("deleted_tags");
    w.StartArray();
    w.EndArray();
    w.Key("deleted_records");
    w.StartArray();
    sqlite3_stmt* d = bare.Prepare("SELECT uuid FROM deletes WHERE type=0");
    while (sqlite3_step(d) == SQLITE_ROW)
        w.String(Text(d, 0));
    sqlite3_finalize(d);
    w.EndArray();
    w.EndObject();
    uint8_t sessionKey[32];
    RandomBytes(sessionKey, sizeof(sessionKey));
    SessionCipher cipher;
    cipher.SetKey(sessionKey, sync_settings::kIvSuffix);
    const ByteArray message = cipher.Encrypt(buffer.GetString());
    // Sent whole, whatever the client's frame limit.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(echoPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    ByteArray answer;
    const bool ok = test::WriteFrame(fd, message) && test::ReadFrame(fd, answer, 600000);
    ::close(fd);
    if (!ok)
        return 0;
    const double cpu = CpuMs();
    BareMarkSynced(bare, sentRecords, sentHeaders);
    *commitCpu = CpuMs() - cpu;
    return message.size();
}

// ------------------------------------------------------- child processes

// A child process serving one thing on loopback: the data server over a
// model notebook, or a peer that reads one frame and answers four bytes.
// Finish() ends it and reads what it reports: the server's own work in
// milliseconds and the bytes of the uploads it took.
class Child {
public:
    explicit Child(bool echo)
    {
        int toChild[2];
        int fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
            return;
        m_pid = ::fork();
        if (m_pid < 0)
            return;
        if (m_pid == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            double report[2] = {0, 0};
            if (echo) {
                test::LoopbackSocket socket;
                const uint16_t port = socket.Port();
                if (::write(fromChild[1], &port, sizeof(port)) != ssize_t(sizeof(port)))
                    ::_exit(1);
                for (;;) {
                    const int c = socket.Accept();
                    if (c < 0)
                        break;
                    ByteArray frame;
                    test::ReadFrame(c, frame, 600000);
                    ByteArray ack;
                    test::PutLe32(ack, 1);
                    test::WriteFrame(c, ack);
                    ::close(c);
                    break;
                }
            } else {
                test::ModelNotebook model;
                test::LoopbackDataServer server;
                server.UseModel(&model);
                const uint16_t port = server.Port();
                if (::write(fromChild[1], &port, sizeof(port)) != ssize_t(sizeof(port)))
                    ::_exit(1);
                char c = 0;
                while (::read(toChild[0], &c, 1) > 0) {
                }
                for (const test::SessionRecord& session : server.WaitSessions(server.Connections())) {
                    report[0] += session.workMs;
                    report[1] += double(session.uploadBytes);
                }
                server.UseModel(nullptr);
            }
            if (::write(fromChild[1], report, sizeof(report)) != ssize_t(sizeof(report)))
                ::_exit(1);
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_keepAlive = toChild[1];
        m_report = fromChild[0];
        if (::read(m_report, &m_port, sizeof(m_port)) != ssize_t(sizeof(m_port)))
            m_port = 0;
    }
    ~Child() { Finish(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    uint16_t Port() const { return m_port; }
    // {server work ms, upload bytes}
    std::pair<double, double> Finish()
    {
        double report[2] = {0, 0};
        if (m_pid <= 0)
            return {0, 0};
        ::close(m_keepAlive);
        if (::read(m_report, report, sizeof(report)) != ssize_t(sizeof(report)))
            report[0] = report[1] = 0;
        ::close(m_report);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return {report[0], report[1]};
    }

private:
    pid_t m_pid = -1;
    int m_keepAlive = -1;
    int m_report = -1;
    uint16_t m_port = 0;
};

class Prompts : public QuPrompts {
public:
    bool Confirm(QWidget*, const QString&) override { return true; }
    QString OpenFileName(QWidget*, const QuFileQuestion&) override { return openPath; }
    QString SaveFileName(QWidget*, const QuFileQuestion&) override { return savePath; }
    bool Notice(const QString&, const QString&) override { return false; }
    QString openPath;
    QString savePath;
};

void Report(const char* step, const Figure& ours, const Figure& bare, const char* note = "")
{
    std::printf("STEP %s %.3f %.3f %.3f %.3f %s\n", step, ours.ms, ours.cpu, bare.ms, bare.cpu, note);
    std::fflush(stdout);
    std::fprintf(stderr, "  %s: %.1f ms (CPU %.1f ms), bare %.1f ms (CPU %.1f ms) %s\n", step, ours.ms, ours.cpu,
                 bare.ms, bare.cpu, note);
}

// A new notebook at path with the records of csv (when given), created and
// filled by the store; returns the session key.
QString MakeNotebook(const QString& path, const QString& csv, bool bind, Figure* imported = nullptr)
{
    db::Connection connection;
    db::Security security;
    QuData data(&connection, &security);
    QFile::remove(path);
    if (!data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), path, kPassword)
        || !data.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), path, kPassword))
        return QString();
    bool ok = true;
    const Figure import = Measure([&] { ok = csv.isEmpty() || data.ImportCsv(csv); });
    if (!ok)
        return QString();
    if (imported)
        *imported = import;
    if (bind
        && !data.BindNotebook(QStringLiteral("{\"sync_site\":\"127.0.0.1\",\"title\":\"Growth\","
                                             "\"uuid\":\"AAAAAAAAAAAAAAAAAAAAAA\"}"),
                              QStringLiteral("growth-token")))
        return QString();
    const QString sk = data.GetConfig()->session_key;
    data.CloseDatabase();
    return sk;
}

QByteArray KeyTextOf(const QString& path)
{
    db::FileSalt salt{};
    db::ReadFileSalt(path, &salt);
    // The same key the window's connection derived (and keeps).
    return db::RawKeyText(db::KeyCache::Shared()->KeyFor(path, salt, kPassword.toUtf8()));
}

int CountRecordRows(QuRecordListModel* model)
{
    int n = 0;
    for (int i = 0; i < model->rowCount(); ++i)
        n += model->Row(i).kind == QuRowKind::Record ? 1 : 0;
    return n;
}

// One size, in a process of its own.
int RunSize(int argc, char** argv, int count, const QString& folder)
{
    // Both loopback peers start before any thread of this process does; the
    // echo peer first, so that it holds no end of the server's pipes (the
    // server ends when the last of them closes).
    Child echo(true);
    Child server(false);
    if (server.Port() == 0 || echo.Port() == 0)
        return 2;
    quillo::bench::UseScratchHome(folder + QStringLiteral("/home"));
    QApplication app(argc, argv);
    EnsureDocumentsFolder();
    const QString csv = folder + QStringLiteral("/records.csv");
    const QString path = folder + QStringLiteral("/growth.qudbx");
    const QString copy = folder + QStringLiteral("/bare.qudbx");
    if (!WriteCsv(csv, count))
        return 3;
    // The store's own import of the file, without the window, as the
    // notebook is made.
    Figure storeImport;
    const std::string sk = MakeNotebook(path, csv, true, &storeImport).toStdString();
    if (sk.empty())
        return 4;
    QFile::remove(copy);
    QFile::copy(path, copy);
    const QByteArray copyKey = KeyTextOf(copy);

    auto prompts = std::make_unique<Prompts>();
    Prompts* asked = prompts.get();
    TMainForm form(std::move(prompts));
    form.DisableLaunchTask();
    form.TranslateUi();
    QuSyncOptions options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = server.Port();
    options.connectTimeoutMs = 10000;
    options.readTimeoutMs = 600000;
    options.publicKeyHex = test::TestServerKey().PublicKeyHex();
    form.Sync().SetSyncOptions(options);
    form.resize(379, 564);
    form.show();
    QApplication::processEvents();
    QuListScreen& listPage = form.List();
    auto* searchBox = form.findChild<QLineEdit*>(QStringLiteral("SearchBoxRecords"));
    auto* model = form.findChild<QuRecordListModel*>(QStringLiteral("RecordListModel"));
    QWidget* listPort = form.findChild<QuRecordListView*>(QStringLiteral("ListViewRecords"))->viewport();

    // Open and list. The first open of a notebook derives its page key
    // (the same time at every size); the figure is a later open, as each one
    // after the first in a session is.
    const Figure firstOpen = Measure([&] {
        form.OpenDatabase(path, kPassword);
        QApplication::processEvents();
    });
    std::fprintf(stderr, "  first open with the key derivation: %.1f ms (CPU %.1f ms)\n", firstOpen.ms,
                 firstOpen.cpu);
    bool opened = false;
    const Figure open = Measure([&] {
        opened = form.OpenDatabase(path, kPassword);
        QApplication::processEvents();
        listPort->repaint();
    });
    int rows = CountRecordRows(model);
    Figure bareOpen;
    int bareRows = 0;
    {
        bareOpen = Measure([&] {
            Bare bare(copy, copyKey);
            bareRows = BareList(bare, sk);
        });
    }
    char note[160];
    std::snprintf(note, sizeof(note), "%d_rows", rows);
    Report("open_and_list", open, bareOpen, opened && rows == count && bareRows == count ? note : "FAILED");

    // A search keystroke.
    QStringList titles;
    for (int i = 0; i < model->rowCount(); ++i)
        titles << model->Row(i).title;
    QStringListModel plainTitles(titles);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&plainTitles);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QListView plain;
    plain.setUniformItemSizes(true);
    plain.setModel(&proxy);
    plain.resize(listPort->size());
    plain.show();
    QApplication::processEvents();
    const Figure stroke = Measure([&] {
        searchBox->setText(kSearch);
        listPort->repaint();
    });
    const int found = CountRecordRows(model);
    const Figure bareStroke = Measure([&] {
        proxy.setFilterFixedString(kSearch);
        plain.viewport()->repaint();
    });
    plain.hide();
    std::snprintf(note, sizeof(note), "%d_rows_shown", found);
    Report("search_keystroke", stroke, bareStroke, note);
    searchBox->clear();
    QApplication::processEvents();

    // One save of the note in the middle of the list.
    const QString saved = model->Row(model->rowCount() / 2).uuid;
    form.OpenRecord(saved);
    form.Note().ButtonEditClick();
    const QString newDoc = form.Note().RecordEdit().doc + QStringLiteral("\nOne more line.");
    form.Note().findChild<QPlainTextEdit*>(QStringLiteral("MemoDoc"))->setPlainText(newDoc);
    bool savedOk = false;
    const Figure save = Measure([&] { savedOk = form.Note().AutoSave(); });
    form.toolBackClick();
    QApplication::processEvents();
    Figure bareSave;
    {
        Bare bare(copy, copyKey);
        bareSave = Measure([&] { BareSave(bare, sk, saved.toStdString(), newDoc.toStdString()); });
        savedOk = savedOk && bare.Ok();
    }
    Report("one_save", save, bareSave, savedOk ? "" : "FAILED");

    // One delete, through the record's menu.
    const QString gone = model->Row(1).uuid;
    form.SetCurrentUuid(gone);
    const Figure del = Measure([&] {
        listPage.MenuItemDeleteClick();
        WaitUntil([&] { return !model->Find(gone); });
    });
    Figure bareDel;
    {
        Bare bare(copy, copyKey);
        bareDel = Measure([&] { BareDelete(bare, {gone.toStdString()}); });
    }
    Report("one_delete", del, bareDel, model->Find(gone) ? "FAILED" : "");

    // The first sync, uploading the notebook.
    int32_t syncedAt = 0;
    const Figure sync = Measure([&] {
        form.Sync().StartSync();
        WaitUntil([&] { return !form.Sync().HoldsStore(); });
        form.Tasks().WaitIdle();
        QApplication::processEvents();
    });
    syncedAt = form.Data().GetConfig()->synced_at;
    const std::pair<double, double> served = server.Finish();
    Figure syncClient = sync;
    syncClient.ms -= served.first;
    Figure bareSync;
    size_t bareBytes = 0;
    double bareCommitCpu = 0;
    {
        Bare bare(copy, copyKey);
        bareSync = Measure([&] { bareBytes = BareUpload(bare, sk, echo.Port(), &bareCommitCpu); });
        echo.Finish();
    }
    // The largest notebook of such records whose upload fits one frame.
    const double perRecord = double(bareBytes) / std::max(1, count);
    std::snprintf(note, sizeof(note), "%s_upload_%.0f_bytes_one_frame_carries_%.0f_records_bare_commit_cpu_%.0f_ms",
                  syncedAt > 0 ? "synced" : "FAILED", served.second > 0 ? served.second : double(bareBytes),
                  double(QuSync::kMaxSendFrame) / perRecord, bareCommitCpu);
    Report("first_sync_upload", syncClient, bareSync, note);

    // CSV export.
    const QString exported = folder + QStringLiteral("/export.csv");
    asked->savePath = exported;
    const Figure exportFigure = Measure([&] {
        form.ListBoxItemExportClick();
        WaitUntil([&] { return !form.StoreJobRunning(); });
    });
    Figure bareExport;
    int bareExported = 0;
    {
        Bare bare(copy, copyKey);
        bareExport = Measure([&] { bareExported = BareExport(bare, sk, folder + QStringLiteral("/bare.csv")); });
    }
    std::snprintf(note, sizeof(note), "%lld_bytes_bare_%d_rows", qint64(QFileInfo(exported).size()), bareExported);
    Report("csv_export", exportFigure, bareExport, QFileInfo::exists(exported) ? note : "FAILED");

    // Deleting the rows of a search: search, select all, delete; done when
    // the list shows the result.
    searchBox->setText(kSearch);
    QApplication::processEvents();
    listPage.ListBoxItemMultiSelClick();
    listPage.ButtonAllSelectClick();
    const QStringList checked = model->CheckedUuids();
    const int before = count - 1;
    // The rows are counted once the job has ended: counting them at every
    // turn of the wait would bill the benchmark's own loop over the rows to
    // the step, as often as the wait turns while the delete runs.
    const Figure many = Measure([&] {
        listPage.ButtonAllDeleteClick();
        WaitUntil([&] { return !form.StoreJobRunning() && CountRecordRows(model) == 0; });
    });
    listPage.LeaveMultipleSelection();
    searchBox->clear();
    QApplication::processEvents();
    const int left = CountRecordRows(model);
    std::vector<std::string> uuids;
    for (const QString& uuid : checked)
        uuids.push_back(uuid.toStdString());
    Figure bareMany;
    {
        Bare bare(copy, copyKey);
        bareMany = Measure([&] { BareDelete(bare, uuids); });
    }
    std::snprintf(note, sizeof(note), "%lld_of_%d_deleted_%d_left", qint64(checked.size()), before, left);
    Report("delete_search_rows", many, bareMany, left == before - int(checked.size()) ? note : "FAILED");

    // CSV import of the generated file into an empty notebook.
    const QString empty = folder + QStringLiteral("/import.qudbx");
    const QString bareEmpty = folder + QStringLiteral("/bare-import.qudbx");
    const std::string emptyKey = MakeNotebook(empty, QString(), false).toStdString();
    const std::string bareEmptyKey = MakeNotebook(bareEmpty, QString(), false).toStdString();
    const QByteArray bareEmptyPageKey = KeyTextOf(bareEmpty);
    form.OpenDatabase(empty, kPassword);
    QApplication::processEvents();
    asked->openPath = csv;
    const Figure import = Measure([&] {
        form.ListBoxItemImportClick();
        WaitUntil([&] { return !form.StoreJobRunning(); });
    });
    QApplication::processEvents();
    const int imported = CountRecordRows(model);
    Figure bareImport;
    int bareImported = 0;
    {
        Bare bare(bareEmpty, bareEmptyPageKey);
        bareImport = Measure([&] { bareImported = BareImport(bare, bareEmptyKey, csv); });
    }
    std::snprintf(note, sizeof(note), "%d_listed_bare_%d", imported, bareImported);
    Report("csv_import", import, bareImport, imported == count && bareImported == count ? note : "FAILED");
    Report("csv_import_store", storeImport, bareImport, "the_store_alone_without_the_window");
    (void)emptyKey;
    form.close();
    return 0;
}

struct StepResult {
    Figure ours, bare;
    std::string note;
};

std::map<std::string, StepResult> SpawnSize(int count)
{
    std::map<std::string, StepResult> steps;
    QTemporaryDir folder;
    char self[4096] = {};
    if (!folder.isValid() || ::readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0)
        return steps;
    const std::string command = std::string("'") + self + "' --size " + std::to_string(count) + " '"
                                + folder.path().toStdString() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return steps;
    char line[1024];
    while (std::fgets(line, sizeof(line), pipe)) {
        char name[64] = {};
        char note[512] = {};
        StepResult r;
        const int n = std::sscanf(line, "STEP %63s %lf %lf %lf %lf %511s", name, &r.ours.ms, &r.ours.cpu, &r.bare.ms,
                                  &r.bare.cpu, note);
        if (n >= 5) {
            r.note = note;
            steps[name] = r;
        }
    }
    const int status = ::pclose(pipe);
    if (status != 0)
        std::printf("  (the %d-record run ended with status %d)\n", count, status);
    return steps;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--size")
        return RunSize(argc, argv, std::max(1, std::atoi(argv[2])), QString::fromLocal8Bit(argv[3]));
    bool startChild = false;
    const int startCode = bench::RunStartChild(argc, argv, &startChild);
    if (startChild)
        return startCode;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    if (sizes.empty())
        sizes = {1000, 10000, 100000};
    const char* order[] = {"open_and_list", "search_keystroke", "one_save", "one_delete", "first_sync_upload",
                           "csv_export", "delete_search_rows", "csv_import", "csv_import_store"};
    std::vector<std::map<std::string, StepResult>> runs;
    for (int size : sizes) {
        runs.push_back(SpawnSize(size));
    }
    std::printf("growth benchmark: each step in the real window (offscreen) beside its bare baseline\n");
    std::printf("(CPU: the whole process, worker threads included; sync: the client's share, the\n"
                " loopback server's own work left out; its bare baseline reads and decodes the rows,\n"
                " sends them in one message and marks them synced, the note telling that commit's CPU)\n\n");
    std::printf("%-20s %9s %10s %10s %10s %10s %8s %9s\n", "step", "records", "ours ms", "ours CPU", "bare ms",
                "bare CPU", "CPU x", "growth");
    for (const char* step : order) {
        for (size_t s = 0; s < sizes.size(); ++s) {
            const auto found = runs[s].find(step);
            if (found == runs[s].end()) {
                std::printf("%-20s %9d %10s\n", step, sizes[s], "no figure");
                continue;
            }
            const StepResult& r = found->second;
            char growth[32] = "";
            if (s > 0) {
                const auto prev = runs[s - 1].find(step);
                if (prev != runs[s - 1].end() && prev->second.ours.cpu > 0)
                    std::snprintf(growth, sizeof(growth), "x%.1f", r.ours.cpu / prev->second.ours.cpu);
            }
            std::printf("%-20s %9d %10.1f %10.1f %10.1f %10.1f %8.2f %9s  %s\n", s == 0 ? step : "", sizes[s],
                        r.ours.ms, r.ours.cpu, r.bare.ms, r.bare.cpu, r.bare.cpu > 0 ? r.ours.cpu / r.bare.cpu : 0.0,
                        growth, r.note.c_str());
        }
    }
    std::printf("\ntargets: every step's CPU grows at most x12 from 10,000 to 100,000 records; import and export\n"
                "of 100,000 within x2 of their bare baselines; the first upload within x2 of its baseline.\n");
    const auto& last = runs.back();
    const auto sync = last.find("first_sync_upload");
    if (sync != last.end())
        std::printf("largest notebook one first sync carries (from the %d-record upload): %s\n", sizes.back(),
                    sync->second.note.c_str());
    std::printf("\nfirst start (fresh home) against a later start (same home), each its own process:\n");
    if (!bench::MeasureStarts(5))
        return 1;
    return 0;
}
