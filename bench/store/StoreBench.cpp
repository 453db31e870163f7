// Store benchmark: a generated notebook of 10,000 records (notes of 1 to
// 4 KiB, a third of them links, a tenth locked, 50 tags), each figure printed
// beside a baseline measured in the same run; then CSV imports of 10,000 and
// 1,000,000 short records beside the same file read and split by a bare
// reader, its rows' field encoding and batched inserts into bare SQLCipher,
// each in a fresh process.
//
//   bench_store [folder]   (default: a temporary folder, removed afterwards)
//   bench_store --csv-figures folder records   (the CSV import figures alone)
#include "BareCsv.h"

#include "codec/CodecAdapters.h"
#include "store/QuData.h"
#include "store/QuStoreView.h"
#include "store/SqlScripts.h"

#include "platform/core/DebugLog.h"
#include "platform/db/Connection.h"
#include "platform/db/KeyDerivation.h"
#include "platform/db/Security.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace quillo;
using Clock = std::chrono::steady_clock;

namespace {

// Sets the size of the generated notebook. It is used both for the count in the CSV header line
// and for the figure printed at the start.
constexpr int kRecords = 10000;
constexpr int kTags = 50;
// Every notebook this program creates or opens uses this password, including those in child
// processes, which use the same constant. The text must also match the key literal written into
// the ATTACH statement in main, because the copy that ATTACH makes is later reopened with this
// password.
const QString kPassword = QStringLiteral("bench password");
// Locked generated records store their login, password and content under this password, and their
// mask is derived from it.
const QString kLockPassword = QStringLiteral("lock");

// Converts a steady_clock duration to fractional milliseconds; every figure below goes through it.
double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Best of three runs.
template <typename Fn>
double BestMs(Fn&& fn)
{
    // Starting at 1e300 means the first run always replaces the value, so the result is the
    // fastest of the three runs.
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        fn();
        best = std::min(best, Ms(Clock::now() - start));
    }
    return best;
}

// Runs the work once, for steps that change state and so cannot be repeated, such as create,
// import and delete.
template <typename Fn>
double TimeMs(Fn&& fn)
{
    const auto start = Clock::now();
    fn();
    return Ms(Clock::now() - start);
}

// CLOCK_PROCESS_CPUTIME_ID sums CPU time over all threads of the process, so this can exceed wall
// time when work runs on several threads.
double ProcessCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Returns the number from a line such as "VmRSS:   12345 kB": stol skips the leading blanks and
// stops at " kB", which gives 12345. It returns -1 when no line starts with the field name,
// including when the file cannot be read.
long ProcStatusKiB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stol(line.substr(key.size()));
        }
    }
    return -1;
}

// On Linux, writing 5 to clear_refs resets the peak resident size (VmHWM) to the current size, so
// a later VmHWM read covers only what happened after this call.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The last column is value divided by baseline; for example, 12 ms beside 4 ms prints x3.00. A
// baseline of 0, as in the first-open row, prints x0.00 instead of dividing.
void Row(const char* what, double value, const char* unit, const char* baselineName, double baseline)
{
    std::printf("%-44s %10.3f %-3s | %-36s %10.3f %-3s | x%.2f\n", what, value, unit, baselineName, baseline, unit,
                baseline > 0 ? value / baseline : 0.0);
}

// Keeps what the window would keep of each list item.
class HoldingView : public QuStoreView {
public:
    // Each item keeps its own copies of the strings, so list timings and memory include holding
    // what the window would hold; the unnamed bool of AddRecordItem is dropped.
    struct Item {
        QString uuid, title, time, tags, url;
        bool locked, favorite;
    };
    // Empties the held items when the store asks for the list to be cleared.
    void ClearRecordItems() override { items.clear(); }
    void AddRecordItem(const QString& uuid, const QString& title, bool, bool locked, bool favorite,
                       const QString& time, const QString& tags, const QString& url) override
    {
        items.push_back({uuid, title, time, tags, url, locked, favorite});
    }
    // Tag, no-tags and version items are ignored, so only record items are held and counted.
    void AddNoTagsItem() override {}
    void AddTagItem(const QString&, const QString&) override {}
    void createRecordVersionItem(const QString&, int32_t) override {}
    std::vector<Item> items;
};

// Appends random words until the text has at least bytes characters. About one word in nine is
// followed by CRLF instead of a space, and about one in five is followed by a number up to 99999.
// All characters are Latin-1, so the character count equals the UTF-8 byte count.
QString Words(std::mt19937& rng, int bytes)
{
    static const char* words[] = {"note", "meeting", "project", "idea", "list", "remember", "call", "plan", "budget",
                                  "travel", "garden", "recipe", "book", "password", "account", "server", "design",
                                  "review", "weekly", "draft", "the", "and", "with", "for", "from", "about"};
    QString text;
    // The upper bound is derived from the array size, so every word in the list can be drawn.
    std::uniform_int_distribution<int> pick(0, int(sizeof(words) / sizeof(words[0])) - 1);
    std::uniform_int_distribution<int> digits(0, 99999);
    while (text.size() < bytes) {
        text += QString::fromLatin1(words[pick(rng)]);
        text += (digits(rng) % 9 == 0) ? QStringLiteral("\r\n") : QStringLiteral(" ");
        if (digits(rng) % 5 == 0) {
            text += QString::number(digits(rng)) + QLatin1Char(' ');
        }
    }
    // Trims the last word's overshoot; for example, text that reaches 1030 characters for a
    // request of 1024 is cut to 1024.
    return text.left(bytes);
}

// Quotes a field after EscapeCsvField. The favorited, mask and password columns are instead quoted
// inline where the rows are built.
QByteArray Quote(const QString& value)
{
    return "\"" + QuData::EscapeCsvField(value).toUtf8() + "\"";
}

// A nine-column CSV file of the generated records; locked ones carry their
// stored forms under kLockPassword.
QByteArray GenerateCsv(std::mt19937& rng)
{
    // The mask is computed once and shared by every locked row.
    const QString mask = MakePasswordMask(kLockPassword);
    // There are two header lines: one with the count, then the column names. The bare reader skips
    // exactly two lines before it reads records.
    QByteArray csv = "quillo,version:18, " + QByteArray::number(kRecords) + " items\r\n"
                     "created time,title,url,favorited,mask,tip,login,password,content\r\n";
    std::uniform_int_distribution<int> size(1024, 4096);
    for (int i = 0; i < kRecords; ++i) {
        // Links are records with i % 3 == 0 and locked records have i % 10 == 1. A locked record
        // is therefore also a link only when i % 30 == 21, for example 21 or 51.
        const bool link = i % 3 == 0;
        const bool locked = i % 10 == 1;
        // Content starts with "Record i " followed by 1024 to 4096 characters of words, so each
        // note's length differs.
        QString doc = QStringLiteral("Record %1 ").arg(i) + Words(rng, size(rng));
        QString url = link ? QStringLiteral("https://site%1.example/path/%2").arg(i % 400).arg(i) : QString();
        QString login = link ? QStringLiteral("user%1@example.com").arg(i) : QString();
        QString password = link ? QStringLiteral("pw-%1-secret").arg(i) : QString();
        QString tip;
        QString rowMask;
        // Only locked rows carry a tip and the mask, and their login, password and content are
        // replaced by their CryptContent forms under kLockPassword. Unlocked rows leave mask and
        // tip empty.
        if (locked) {
            tip = QStringLiteral("hint %1").arg(i);
            rowMask = mask;
            login = CryptContent(login, kLockPassword, true, false);
            password = CryptContent(password, kLockPassword, true, false);
            doc = CryptContent(doc, kLockPassword, true, true);
        }
        // Columns follow the header order. Favorited is 1 for every twentieth record (i % 20 ==
        // 0). The password column doubles its quotes inline instead of going through Quote, and
        // the mask is written unescaped.
        csv += "\"" + QByteArray::number(1600000000 + i) + "\"," + Quote(QStringLiteral("Record %1").arg(i)) + ","
               + Quote(url) + ",\"" + QByteArray(i % 20 == 0 ? "1" : "0") + "\",\"" + rowMask.toUtf8() + "\","
               + Quote(tip) + "," + Quote(login) + ",\"" + password.toUtf8().replace("\"", "\"\"") + "\","
               + Quote(doc) + "\r\n";
    }
    return csv;
}

// ------------------------------------------------------ CSV import rows

// The values of generated CSV record i: short notes, a third of them links.
struct CsvValues {
    // created is 1600000000 + i. favorite stays as the text "1" or "0", as it appears in the file.
    int32_t created;
    QString title, url, favorite, tip, login, password, doc;
};

// Built from i alone, with no random generator, so the same index always yields the same values.
// Content is "Note i" and CRLF, then 10 + i % 15 words (10 to 24), with a newline after every
// sixth word. The word index is (i * 7 + w * 3) % 16.
CsvValues CsvRow(int i)
{
    static const char* words[] = {"note", "meeting", "project", "idea", "list", "remember", "call", "plan",
                                  "budget", "travel", "garden", "recipe", "book", "review", "weekly", "draft"};
    CsvValues v;
    v.created = 1600000000 + i;
    QString doc = QStringLiteral("Note %1\r\n").arg(i);
    for (int w = 0; w < 10 + i % 15; ++w) {
        doc += QLatin1String(words[(i * 7 + w * 3) % 16]) + QLatin1Char(w % 6 == 5 ? '\n' : ' ');
    }
    v.doc = doc;
    v.title = QStringLiteral("Note %1").arg(i);
    if (i % 3 == 0) {
        v.url = QStringLiteral("https://site%1.example/path/%2").arg(i % 400).arg(i);
        v.login = QStringLiteral("user%1@example.com").arg(i);
        // The password holds literal double quotes so the file exercises doubled quotes: for i = 3
        // the value pw-3-"secret" is written as "pw-3-""secret""".
        v.password = QStringLiteral("pw-%1-\"secret\"").arg(i);
    }
    // Tips go to every tenth record, but the mask column of this file stays empty for all rows.
    if (i % 10 == 0) {
        v.tip = QStringLiteral("hint %1").arg(i);
    }
    v.favorite = i % 20 == 0 ? QStringLiteral("1") : QStringLiteral("0");
    return v;
}

// The nine-column file of count generated records, as ExportCsv writes it.
void WriteCsvFile(const QString& path, int count)
{
    // Writes the same two header lines as GenerateCsv, with count in place of kRecords.
    QFile out(path);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write("quillo,version:18, " + QByteArray::number(count) + " items\r\n"
              "created time,title,url,favorited,mask,tip,login,password,content\r\n");
    // Rows collect in chunk, which is written out each time it passes 1 MiB (1 << 20 bytes), so
    // the million-record file is never held whole in memory. The final write flushes whatever
    // remains.
    QByteArray chunk;
    for (int i = 0; i < count; ++i) {
        const CsvValues v = CsvRow(i);
        chunk += "\"" + QByteArray::number(v.created) + "\"," + Quote(v.title) + "," + Quote(v.url) + ",\""
                 + v.favorite.toUtf8() + "\",\"\"," + Quote(v.tip) + "," + Quote(v.login) + ",\""
                 + v.password.toUtf8().replace("\"", "\"\"") + "\"," + Quote(v.doc) + "\r\n";
        if (chunk.size() > (1 << 20)) {
            out.write(chunk);
            chunk.clear();
        }
    }
    out.write(chunk);
}

// A new notebook at file, open in data.
bool NewNotebook(QuData& data, const QString& file)
{
    // The old file is removed so creation starts from nothing. The notebook is created with the
    // create script and then opened with the upgrade script, and && stops at the first step that
    // fails.
    QFile::remove(file);
    return data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), file, kPassword)
           && data.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), file, kPassword);
}

// Child mode: ImportCsv of csv into a new notebook; prints its time, the
// resident memory before it and the peak during it.
int CsvImportChild(const QString& file, const QString& csv)
{
    // Each child has its own key cache, so its key derivation runs inside this process before the
    // peak is reset.
    auto keys = std::make_shared<db::KeyCache>(db::kNotebookKdf);
    db::Connection connection(keys);
    db::Security security(keys);
    QuData data(&connection, &security);
    if (!NewNotebook(data, file)) {
        return 1;
    }
    // This is read after the notebook is created and opened, and ResetPeak then drops the peak
    // left by those steps, so peak minus before measures the import's own growth.
    const long before = ProcStatusKiB("VmRSS");
    ResetPeak(); // forget Argon2id's transient memory
    bool ok = false;
    const double cpuStart = ProcessCpuMs();
    const double ms = TimeMs([&] { ok = data.ImportCsv(csv); });
    const double cpuMs = ProcessCpuMs() - cpuStart;
    const long peak = ProcStatusKiB("VmHWM");
    // Prints six numbers in a fixed order: wall ms, RSS before (KiB), peak (KiB), the 1/0 success
    // flag, CPU ms and the unsynced count. CsvImportFigures reads them by position. The non-zero
    // exit on failure also makes RunChild report failure.
    std::printf("%.3f %ld %ld %d %.3f %d\n", ms, before, peak, ok ? 1 : 0, cpuMs, data.CountUnsynced());
    return ok ? 0 : 1;
}

// The values of the record lines of a nine-column file, split by a bare
// reader: quoted values, doubled quotes, one record a line.
std::vector<CsvValues> ParseCsvFile(const QString& csv)
{
    // An unreadable file yields no rows, which the caller's count check then reports as a failure.
    std::vector<CsvValues> rows;
    QFile in(csv);
    if (!in.open(QIODevice::ReadOnly))
        return rows;
    const QByteArray bytes = in.readAll();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    bench::ForEachBareCsvRow(p, end, [&rows](const std::vector<std::string>& values) {
        // Any line that does not split into exactly nine values is dropped without a message; the
        // caller notices by comparing the row count.
        if (values.size() != 9)
            return;
        // Converts value i from UTF-8. Column 4, the mask, is never read, because the import files
        // written here leave it empty.
        const auto text = [&values](int i) {
            return QString::fromUtf8(values[i].data(), qsizetype(values[i].size()));
        };
        CsvValues v;
        // toInt yields 0 for text that is not a number.
        v.created = text(0).toInt();
        v.title = text(1);
        v.url = text(2);
        v.favorite = text(3);
        v.tip = text(5);
        v.login = text(6);
        v.password = text(7);
        v.doc = text(8);
        rows.push_back(std::move(v));
    });
    return rows;
}

// Child mode: the rows of csv, read and split by a bare reader, encoded as
// the import encodes them and inserted into bare SQLCipher in one
// transaction, 25 rows per statement; prints the time.
int CsvBareChild(const QString& file, const QString& csv, int count)
{
    // The first block creates the notebook through QuData and keeps its session key, then closes
    // it. The bare inserts therefore write into the same schema and encrypt fields with the same
    // key that ImportCsv would use.
    auto keys = std::make_shared<db::KeyCache>(db::kNotebookKdf);
    QString sk;
    {
        db::Connection connection(keys);
        db::Security security(keys);
        QuData data(&connection, &security);
        if (!NewNotebook(data, file)) {
            return 1;
        }
        sk = data.GetConfig()->session_key;
        data.CloseDatabase();
    }
    std::vector<CsvValues> rows;
    // The salt is read from the new file and the raw key is obtained through the same key cache.
    // The key text is wiped as soon as SQLCipher has been given it.
    db::FileSalt salt{};
    db::ReadFileSalt(file, &salt);
    QByteArray keyText = db::RawKeyText(keys->KeyFor(file, salt, kPassword.toUtf8()));
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_key_v2(db, "main", keyText.constData(), keyText.size());
    db::Wipe(keyText);
    db::ApplyCipherFormat(db, "main");
    // Twenty-five rows per statement: records then take 250 parameters and headers take 200.
    constexpr int kBatch = 25;
    // Builds a multi-row INSERT from the head followed by n groups of placeholders; for example, 2
    // columns and 2 rows give "(?,?),(?,?)". If preparation fails it prints SQLite's message and
    // returns a null statement.
    auto prepare = [&](const char* head, int columns, int n) {
        std::string sql = head;
        for (int r = 0; r < n; ++r) {
            sql += r ? ",(" : "(";
            for (int c = 0; c < columns; ++c) {
                sql += c ? ",?" : "?";
            }
            sql += ")";
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db));
        }
        return stmt;
    };
    const char* recordsHead = "INSERT INTO records (uuid, title, doc, url_account, url_password, password_tip,"
                              " password_mask, record_md5, created_at, doc_size) VALUES ";
    const char* headersHead = "INSERT INTO record_headers (uuid, created_at, locked, favorited, title, titleex, url,"
                              " urlex) VALUES ";
    // Holds each batch row's values as UTF-8 bytes. They must stay alive and unchanged until the
    // statement has been stepped, because binding uses SQLITE_STATIC.
    struct Encoded {
        QByteArray uuid, title, doc, login, password, tip, md5, titleex, url, urlex;
        int32_t created, size, favorite;
    };
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying, which is safe only because
    // batch is cleared no earlier than the start of the next batch, after both statements have
    // been stepped and reset.
    auto text = [](sqlite3_stmt* stmt, int index, const QByteArray& value) {
        sqlite3_bind_text(stmt, index, value.constData(), int(value.size()), SQLITE_STATIC);
    };
    bool failed = false;
    const double cpuStart = ProcessCpuMs();
    // The timed span covers reading and splitting the file, encoding, inserting and the commit,
    // mirroring ImportCsv, which also reads the file itself.
    const double ms = TimeMs([&] {
        rows = ParseCsvFile(csv);
        // A wrong row count marks the run as failed but still inserts what was read, so the child
        // exits 1 and prints no figures.
        if (int(rows.size()) != count) {
            failed = true;
        }
        // All rows go into one transaction, so the whole baseline pays for a single commit at the
        // end.
        sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
        // The full-size statements are prepared once and reused for every full batch; with 10,000
        // or 1,000,000 rows every batch is full.
        sqlite3_stmt* fullRecords = prepare(recordsHead, 10, kBatch);
        sqlite3_stmt* fullHeaders = prepare(headersHead, 8, kBatch);
        std::vector<Encoded> batch;
        for (size_t at = 0; at < rows.size(); at += kBatch) {
            batch.clear();
            // n is 25 except possibly in the last batch; for example, 1,010 rows give 40 full
            // batches and then n = 10.
            const size_t n = std::min<size_t>(kBatch, rows.size() - at);
            for (size_t r = 0; r < n; ++r) {
                const CsvValues& v = rows[at + r];
                Encoded e;
                // Title, tip and url go through CryptField, while content, login and password go
                // through CryptContent. The md5 and the two search keys are computed from the
                // plaintext values.
                e.uuid = NewRecordId().toUtf8();
                e.title = CryptField(v.title, sk, true).toUtf8();
                e.doc = CryptContent(v.doc, sk, true, true).toUtf8();
                e.login = CryptContent(v.login, sk, true, false).toUtf8();
                e.password = CryptContent(v.password, sk, true, false).toUtf8();
                e.tip = CryptField(v.tip, sk, true).toUtf8();
                e.md5 = RecordMd5(v.doc, v.login, v.password).toUtf8();
                e.titleex = TitleSearchKey(v.title, sk).toUtf8();
                e.url = CryptField(v.url, sk, true).toUtf8();
                e.urlex = UrlSearchKey(v.url, sk).toUtf8();
                e.created = v.created;
                e.size = int32_t(v.doc.size());
                e.favorite = v.favorite == QLatin1String("1") ? 1 : 0;
                batch.push_back(std::move(e));
            }
            // A short last batch needs a statement with exactly n rows of placeholders, so it is
            // prepared here and finalized after its single use.
            const bool full = n == kBatch;
            sqlite3_stmt* records = full ? fullRecords : prepare(recordsHead, 10, int(n));
            sqlite3_stmt* headers = full ? fullHeaders : prepare(headersHead, 8, int(n));
            for (size_t r = 0; r < n; ++r) {
                const Encoded& e = batch[r];
                // Records take 10 parameters per row, so row r starts at r * 10 + 1; for example,
                // row 2 binds 21 to 30. Headers take 8 per row, so their row 2 binds 17 to 24.
                const int b = int(r) * 10;
                text(records, b + 1, e.uuid);
                text(records, b + 2, e.title);
                text(records, b + 3, e.doc);
                text(records, b + 4, e.login);
                text(records, b + 5, e.password);
                text(records, b + 6, e.tip);
                // The password mask is bound as empty text, since none of these rows is locked.
                sqlite3_bind_text(records, b + 7, "", 0, SQLITE_STATIC);
                text(records, b + 8, e.md5);
                sqlite3_bind_int(records, b + 9, e.created);
                sqlite3_bind_int(records, b + 10, e.size);
                const int h = int(r) * 8;
                text(headers, h + 1, e.uuid);
                sqlite3_bind_int(headers, h + 2, e.created);
                // The locked column is 0 for every row.
                sqlite3_bind_int(headers, h + 3, 0);
                sqlite3_bind_int(headers, h + 4, e.favorite);
                text(headers, h + 5, e.title);
                text(headers, h + 6, e.titleex);
                text(headers, h + 7, e.url);
                text(headers, h + 8, e.urlex);
            }
            // Each statement inserts all n rows in one step, and any result other than SQLITE_DONE
            // marks failure. The reset lets the full statements be rebound for the next batch,
            // while short-batch statements are finalized.
            for (sqlite3_stmt* stmt : {records, headers}) {
                if (sqlite3_step(stmt) != SQLITE_DONE) {
                    failed = true;
                }
                sqlite3_reset(stmt);
                if (!full) {
                    sqlite3_finalize(stmt);
                }
            }
        }
        sqlite3_finalize(fullRecords);
        sqlite3_finalize(fullHeaders);
        // Sets the synced config value to 0 and commits in the same exec call.
        sqlite3_exec(db, "UPDATE config SET value=0 WHERE name='synced'; COMMIT;", nullptr, nullptr, nullptr);
    });
    sqlite3_close(db);
    if (failed) {
        std::fprintf(stderr, "bare insert failed\n");
        return 1;
    }
    // Prints two numbers, wall ms and CPU ms, which the parent reads into bare[0] and bare[1].
    std::printf("%.3f %.3f\n", ms, ProcessCpuMs() - cpuStart);
    return 0;
}

// Runs this program again in a child mode and reads the numbers it prints.
bool RunChild(const std::string& arguments, double* values, int count)
{
    // readlink does not NUL-terminate, so the path is built from the returned length; one byte of
    // the buffer is kept spare.
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) {
        return false;
    }
    // Only the program path is quoted here; the caller must quote each argument itself, as
    // CsvImportFigures does.
    const std::string command = "'" + std::string(self, size_t(n)) + "' " + arguments;
    FILE* child = popen(command.c_str(), "r");
    if (!child) {
        return false;
    }
    int read = 0;
    // Reads up to count numbers separated by whitespace from the child's stdout. Success needs all
    // count numbers and an exit status of 0; integers such as the success flag parse fine as
    // doubles.
    while (read < count && std::fscanf(child, "%lf", &values[read]) == 1) {
        ++read;
    }
    return pclose(child) == 0 && read == count;
}

// The CSV import figures for one file size.
void CsvImportFigures(const QString& folder, int count)
{
    // The CSV name carries the count, for example import-10000.csv. Both children use the same
    // target notebook path, and each recreates the file through NewNotebook.
    const QString csv = QDir(folder).filePath(QStringLiteral("import-%1.csv").arg(count));
    WriteCsvFile(csv, count);
    const double fileMiB = QFileInfo(csv).size() / 1048576.0;
    const std::string target = "'" + QDir(folder).filePath(QStringLiteral("import.qudbx")).toStdString() + "'";
    // ours receives CsvImportChild's six numbers and bare receives CsvBareChild's two. Because of
    // &&, the bare child runs only if the import child succeeded.
    double ours[6] = {};
    double bare[2] = {};
    const bool ok = RunChild("--csv-import " + target + " '" + csv.toStdString() + "'", ours, 6)
                    && RunChild("--csv-bare " + target + " '" + csv.toStdString() + "' " + std::to_string(count),
                                bare, 2);
    // The notebook and the CSV are removed before the results are checked, so a failed measurement
    // leaves neither behind.
    db::RemoveDatabaseFiles(QDir(folder).filePath(QStringLiteral("import.qudbx")));
    QFile::remove(csv);
    // Besides both children succeeding, this requires the import's success flag (ours[3]) and an
    // unsynced count (ours[5]) equal to the number of records written.
    if (!ok || ours[3] != 1 || ours[5] != count) {
        std::printf("  (CSV import of %d records: the measurement failed)\n", count);
        return;
    }
    char what[64];
    std::snprintf(what, sizeof(what), "ImportCsv, %d records", count);
    Row(what, ours[0], "ms", "parse + encoding + batched bare inserts", bare[0]);
    std::snprintf(what, sizeof(what), "ImportCsv, %d records, CPU time", count);
    Row(what, ours[4], "ms", "the same, CPU time", bare[1]);
    // Peak growth is (peak − before) / 1024; for example, 300,000 and 100,000 KiB give 195.3 MiB.
    // Dividing that by the file size gives the ratio compared against the x3 target.
    const double peakMiB = (ours[2] - ours[1]) / 1024.0;
    std::printf("  (file %.1f MiB; target: within x2 of the baseline) peak RSS %.1f MiB above the %.1f MiB before:"
                " x%.2f the file (target < x3)\n",
                fileMiB, peakMiB, ours[1] / 1024.0, peakMiB / fileMiB);
}

// Gives every record one or two of the 50 tags and fills table tags.
void TagRecords(db::Connection& raw, const QString& sk, std::mt19937& rng)
{
    // Each tag name is "tag" plus a two-digit, zero-padded number (tag00 to tag49), encrypted once
    // with the session key. Those encrypted forms are later matched with LIKE against each
    // record's encrypted tag list.
    std::vector<QString> cipher;
    for (int t = 0; t < kTags; ++t) {
        cipher.push_back(CryptField(QStringLiteral("tag%1").arg(t, 2, 10, QLatin1Char('0')), sk, true));
    }
    std::vector<QString> uuids;
    {
        // The uuids are collected in their own scope, so that query is finished before the
        // updating transaction starts.
        db::Query q(raw, QStringLiteral("SELECT uuid FROM record_headers"));
        q.Open();
        for (; !q.Eof(); q.Next()) {
            uuids.push_back(q.FieldText("uuid"));
        }
    }
    std::uniform_int_distribution<int> pick(0, kTags - 1);
    db::RunInTransaction(raw, [&] {
        for (const QString& uuid : uuids) {
            // Every record gets tag a. A second tag b is added only when it differs from a and is
            // even, which happens for about half of the records.
            const int a = pick(rng);
            int b = pick(rng);
            // Each name is followed by a comma, for example "tag07,tag12,", and the whole list is
            // encrypted as one field.
            QString list = QStringLiteral("tag%1,").arg(a, 2, 10, QLatin1Char('0'));
            if (b != a && b % 2 == 0) {
                list += QStringLiteral("tag%1,").arg(b, 2, 10, QLatin1Char('0'));
            }
            raw.ExecSQL(QStringLiteral("UPDATE record_headers SET tags = :t WHERE uuid = :u"),
                        {{":t", CryptField(list, sk, true)}, {":u", uuid}});
        }
        // Counts are taken after all updates, inside the same transaction, so they see every
        // record's new tag list.
        for (int t = 0; t < kTags; ++t) {
            const qint64 n = raw.ExecSQLScalar(QStringLiteral("SELECT count(*) FROM record_headers WHERE tags LIKE :p"),
                                               {{":p", QLatin1Char('%') + cipher[t] + QLatin1Char('%')}})
                                 .toLongLong();
            raw.ExecSQL(QStringLiteral("INSERT INTO tags (uuid, title, counts) VALUES (:u, :t, :n)"),
                        {{":u", NewRecordId()}, {":t", cipher[t]}, {":n", n}});
        }
    });
}

// Mean time of one open-key-read-close on SQLCipher directly with a raw key.
double RawKeyReconnectMs(const QString& file, const QByteArray& keyText, int rounds)
{
    // Each round opens the file, applies the raw key, reads sqlite_master (the first access that
    // uses the key) and closes the database. The result is the mean time per round.
    const QByteArray name = QFile::encodeName(file);
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_key_v2(db, "main", keyText.constData(), keyText.size());
        db::ApplyCipherFormat(db, "main");
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    return Ms(Clock::now() - start) / rounds;
}

// Mean time of one open-key-read-close through SQLCipher's own passphrase
// path (PBKDF2 of the password) on file.
double PassphraseReconnectMs(const QString& file, const QByteArray& passphrase, int rounds)
{
    // Unlike the raw-key path, no ApplyCipherFormat call is made here, so SQLCipher derives the
    // key from the passphrase itself. A failed read prints a message but the timing goes on.
    const QByteArray name = QFile::encodeName(file);
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_key_v2(db, "main", passphrase.constData(), passphrase.size());
        if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "passphrase file does not open\n");
        }
        sqlite3_close(db);
    }
    return Ms(Clock::now() - start) / rounds;
}

// Child mode: a fresh process opens the notebook and lists every record,
// so the list's peak memory is not hidden by what generation left behind.
int ListMemory(const QString& file)
{
    // Opening happens before before is read, and ResetPeak follows, so the printed peak reflects
    // the list and not the key derivation.
    auto keys = std::make_shared<db::KeyCache>(db::kNotebookKdf);
    db::Connection connection(keys);
    db::Security security(keys);
    QuData data(&connection, &security);
    if (!data.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), file, kPassword)) {
        return 1;
    }
    HoldingView view;
    const long before = ProcStatusKiB("VmRSS");
    ResetPeak(); // forget Argon2id's transient memory
    data.LoadRecordList(QuSearch{QuViewAll, {}}, &view);
    const long peak = ProcStatusKiB("VmHWM");
    // Prints three numbers: RSS before (KiB), peak (KiB) and the item count, which the parent
    // reads with %ld %ld %zu.
    std::printf("%ld %ld %zu\n", before, peak, view.items.size());
    return 0;
}

} // namespace

// A child mode is chosen only by its exact flag together with its exact argument count; any other
// call runs the full benchmark, taking argv[1], if given, as the folder.
int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--list-memory") {
        return ListMemory(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 4 && std::string(argv[1]) == "--csv-import") {
        return CsvImportChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (argc == 5 && std::string(argv[1]) == "--csv-bare") {
        return CsvBareChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    }
    if (argc == 4 && std::string(argv[1]) == "--csv-figures") {
        // The CSV import figures alone, for one number of records.
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        // This runs only the two CSV import sizes' figures in the given folder, without generating
        // the 10,000-record notebook.
        CsvImportFigures(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
        return 0;
    }
    // Line buffering makes each row appear as soon as it is printed, even when stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Each log line handed to the capture is written to stderr with a "log:" prefix, keeping
    // stdout for the figures.
    DebugLogCapture quiet([](const QString& line) { std::fprintf(stderr, "log: %s\n", qPrintable(line)); });
    QTemporaryDir temp;
    // A folder given on the command line is kept after the run; the temporary one is removed when
    // temp goes out of scope.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("bench.qudbx"));
    QFile::remove(file);
    // The fixed seed makes the generated notebook and the tag assignment the same on every run.
    std::mt19937 rng(12345);

    std::printf("Argon2id page key: t=%u, m=%u KiB, lanes=%u; %d records\n\n", db::kNotebookKdf.timeCost,
                db::kNotebookKdf.memoryKiB, db::kNotebookKdf.lanes, kRecords);

    // ---------------------------------------------------------- generate
    auto keys = std::make_shared<db::KeyCache>(db::kNotebookKdf);
    // The main connection, security object and QuData all share one key cache, which later gives
    // the raw key to the bare baselines.
    db::Connection connection(keys);
    db::Security security(keys);
    QuData data(&connection, &security);
    // The create time includes a single key derivation, as its printed label says.
    const double createMs = TimeMs([&] {
        if (!data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), file, kPassword)) {
            std::fprintf(stderr, "create failed\n");
            std::exit(1);
        }
    });
    if (!data.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), file, kPassword)) {
        std::fprintf(stderr, "open failed\n");
        return 1;
    }
    const QString csvIn = QDir(folder).filePath(QStringLiteral("generated.csv"));
    {
        QFile out(csvIn);
        out.open(QIODevice::WriteOnly);
        out.write(GenerateCsv(rng));
    }
    // The import goes into the notebook just created; its time is printed near the end, beside the
    // export time.
    const double importMs = TimeMs([&] {
        if (!data.ImportCsv(csvIn)) {
            std::fprintf(stderr, "import failed\n");
            std::exit(1);
        }
    });
    {
        // A separate connection with its own SQLite parameters writes tags and favourites outside
        // QuData. Since 1600000000 is a multiple of 20, created_at % 20 == 0 picks exactly the
        // records with i % 20 == 0, which matches the favorited flag in the CSV.
        db::Connection raw(keys);
        raw.SetParam("DriverID", "SQLite");
        raw.SetParam("Database", file);
        raw.SetParam("Encrypt", "aes-256");
        raw.SetParam("Password", kPassword);
        TagRecords(raw, data.GetConfig()->session_key, rng);
        raw.ExecSQL(QStringLiteral("UPDATE record_headers SET favorited = 1 WHERE created_at % 20 = 0;"));
    }
    std::printf("notebook: %.1f MiB; create %.0f ms (one key derivation)\n\n",
                QFileInfo(file).size() / 1048576.0, createMs);

    // ------------------------------------------------- open and reconnect
    keys->ForgetAll();
    // The key cache was just cleared, so this open pays the full key derivation again.
    const double firstOpenMs = TimeMs([&] { data.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), file, kPassword); });
    constexpr int kReconnects = 2000;
    // With the key now cached, each of the 2,000 rounds only reconnects; the loop's total is
    // divided by the round count.
    const double reconnectMs = TimeMs([&] {
        for (int i = 0; i < kReconnects; ++i) {
            connection.Open();
            connection.Close();
        }
    }) / kReconnects;
    // The same notebook keyed by SQLCipher's own passphrase path.
    const QString passphraseFile = QDir(folder).filePath(QStringLiteral("passphrase.db"));
    // Any copy left from an earlier run is removed before a new, empty file is made.
    QFile::remove(passphraseFile);
    {
        QFile empty(passphraseFile); // the connection opens existing files only
        empty.open(QIODevice::WriteOnly);
    }
    {
        connection.Open();
        // sqlcipher_export copies the whole notebook into the attached file keyed by this
        // passphrase, and the passphrase must be kPassword's text.
        connection.ExecSQL(QStringLiteral("ATTACH DATABASE '%1' AS p KEY 'bench password';").arg(passphraseFile));
        connection.ExecSQL(QStringLiteral("SELECT sqlcipher_export('p'); DETACH DATABASE p;"));
        connection.Close();
    }
    // Twenty rounds are enough here because each passphrase open repeats the passphrase key
    // derivation.
    const double passphraseMs = PassphraseReconnectMs(passphraseFile, kPassword.toUtf8(), 20);
    constexpr int kCommits = 50;
    // Each iteration runs the UPDATE and then closes the connection, so each of the 50 rounds pays
    // one reconnect and one committed write, even though no value changes.
    const double commitMs = TimeMs([&] {
        for (int i = 0; i < kCommits; ++i) {
            connection.ExecSQL(QStringLiteral("UPDATE config SET value = value WHERE name = 'nickname';"));
            connection.Close();
        }
    }) / kCommits;
    double bareReconnectMs = 0;
    {
        db::FileSalt salt{};
        db::ReadFileSalt(file, &salt);
        // Derives the same raw key the main connection uses, for the bare raw-key reconnect
        // baseline, and wipes it afterwards.
        QByteArray keyText = db::RawKeyText(keys->KeyFor(file, salt, kPassword.toUtf8()));
        bareReconnectMs = RawKeyReconnectMs(file, keyText, kReconnects);
        db::Wipe(keyText);
    }
    Row("first open (key derivation, config)", firstOpenMs, "ms", "", 0);
    Row("reconnect (cached raw key)", reconnectMs, "ms", "SQLCipher passphrase reconnect", passphraseMs);
    Row("reconnect (cached raw key)", reconnectMs, "ms", "bare SQLCipher raw-key reconnect", bareReconnectMs);
    // For example, a 30 ms passphrase reconnect beside a 0.5 ms cached reconnect prints 60.
    std::printf("  -> passphrase path / ours = %.0f (target >= 30), reconnect target < 1 ms\n",
                passphraseMs / reconnectMs);
    Row("one durable commit (reconnect, 1-row UPDATE)", commitMs, "ms", "reconnect (cached raw key)", reconnectMs);
    std::printf("  (the disk's sync cost: the floor of every write below)\n\n");

    // -------------------------------------------------------------- lists
    HoldingView view;
    const long generationPeak = ProcStatusKiB("VmHWM"); // generation, import, first open
    // RSS is read just before the peak reset, so the list's peak growth can be shown as peak minus
    // this value.
    const long rssBefore = ProcStatusKiB("VmRSS");
    ResetPeak();
    // The first list is timed alone and the peak is read straight after it, before the three
    // repeats. The final figure is the fastest of all four runs.
    double listAllMs = TimeMs([&] { data.LoadRecordList(QuSearch{QuViewAll, {}}, &view); });
    const long listPeak = ProcStatusKiB("VmHWM");
    listAllMs = std::min(listAllMs, BestMs([&] { data.LoadRecordList(QuSearch{QuViewAll, {}}, &view); }));
    const size_t listed = view.items.size();
    // tagged and favourites are the item counts the view holds after the last run of each list.
    const double listTagMs = BestMs([&] { data.LoadRecordList(QuSearch{QuViewTag, QStringLiteral("tag07")}, &view); });
    const size_t tagged = view.items.size();
    const double listFavMs = BestMs([&] { data.LoadRecordList(QuSearch{QuViewFavorites, {}}, &view); });
    const size_t favourites = view.items.size();
    // Clearing and shrinking release the held strings before the later measurements.
    view.items.clear();
    view.items.shrink_to_fit();

    // Bare SELECT of the same columns through SQLCipher with the raw key.
    double bareMs = 0;
    // Each slot ends with the best of its three passes.
    double bareDecryptMs = 0;
    {
        db::FileSalt salt{};
        db::ReadFileSalt(file, &salt);
        QByteArray keyText = db::RawKeyText(keys->KeyFor(file, salt, kPassword.toUtf8()));
        const QString sk = data.GetConfig()->session_key;
        // Six passes alternate. Even passes only convert the text columns, while odd passes also
        // decrypt title, url and tags with CryptField. Every pass times the open and keying as
        // well.
        for (int pass = 0; pass < 6; ++pass) {
            const auto start = Clock::now();
            sqlite3* db = nullptr;
            sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_key_v2(db, "main", keyText.constData(), keyText.size());
            db::ApplyCipherFormat(db, "main");
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, "SELECT uuid, created_at, title, url, favorited, locked, tags FROM record_headers"
                                   " ORDER BY created_at DESC", -1, &stmt, nullptr);
            size_t bytes = 0;
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                const QString title = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)));
                const QString url = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
                const QString tags = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 6)));
                // bytes collects something from each row so the reads cannot be skipped; a total
                // of zero prints "empty select".
                bytes += size_t(sqlite3_column_bytes(stmt, 0)) + size_t(sqlite3_column_int(stmt, 1) & 1);
                if (pass % 2 == 1) {
                    bytes += size_t(CryptField(title, sk, false).size() + CryptField(url, sk, false).size()
                                    + CryptField(tags, sk, false).size());
                } else {
                    bytes += size_t(title.size() + url.size() + tags.size());
                }
            }
            sqlite3_finalize(stmt);
            sqlite3_close(db);
            double& slot = pass % 2 == 0 ? bareMs : bareDecryptMs;
            const double took = Ms(Clock::now() - start);
            // Passes 0 and 1 set their slot outright, and later passes keep the minimum.
            slot = pass < 2 ? took : std::min(slot, took);
            if (bytes == 0) {
                std::fprintf(stderr, "empty select\n");
            }
        }
        db::Wipe(keyText);
    }
    Row("LoadRecordList, all", listAllMs, "ms", "bare SELECT + field decryption", bareDecryptMs);
    std::printf("  (%zu items; bare SELECT alone %.3f ms; best of 3; target: within x3 of the baseline)\n", listed,
                bareMs);
    Row("LoadRecordList, one tag", listTagMs, "ms", "bare SELECT + field decryption", bareDecryptMs);
    std::printf("  (%zu items)\n", tagged);
    Row("LoadRecordList, favourites", listFavMs, "ms", "bare SELECT + field decryption", bareDecryptMs);
    std::printf("  (%zu items)\n", favourites);
    std::printf("  peak RSS while listing all, this process: %.1f MiB (%.1f MiB above the %.1f MiB before)\n",
                listPeak / 1024.0, (listPeak - rssBefore) / 1024.0, rssBefore / 1024.0);
    {
        char self[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
        // If readlink fails, argv[0] is used as the program path.
        const std::string exe = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
        const std::string command = "'" + exe + "' --list-memory '" + file.toStdString() + "'";
        FILE* child = popen(command.c_str(), "r");
        long before = 0, peak = 0;
        size_t items = 0;
        // The fresh-process figure is printed only if all three numbers were read.
        if (child && std::fscanf(child, "%ld %ld %zu", &before, &peak, &items) == 3) {
            std::printf("  peak RSS while listing all, fresh process: %.1f MiB (%.1f MiB above the %.1f MiB after"
                        " opening; %zu items; target < 64 MiB)\n\n",
                        peak / 1024.0, (peak - before) / 1024.0, before / 1024.0, items);
        } else {
            std::printf("  (fresh-process list measurement failed)\n\n");
        }
        if (child) {
            pclose(child);
        }
    }

    // ------------------------------------------------------ record ops
    std::vector<QString> uuids;
    {
        // Locked records are left out, so the read and update rounds use unlocked notes only.
        HoldingView all;
        data.LoadRecordList(QuSearch{QuViewNotes, {}}, &all);
        for (const auto& item : all.items) {
            if (!item.locked) {
                uuids.push_back(item.uuid);
            }
        }
    }
    constexpr int kOps = 200;
    std::vector<QuRecord> read(kOps);
    const double readMs = TimeMs([&] {
        for (int i = 0; i < kOps; ++i) {
            // Stepping by 7 modulo the uuid count spreads the 200 reads; with 6,000 uuids, for
            // example, they hit indexes 0 to 1393. The set must not be empty.
            read[i].uuid = uuids[size_t(i) * 7 % uuids.size()];
            data.ReadRecord(read[i]);
        }
    }) / kOps;
    const double updateMs = TimeMs([&] {
        for (int i = 0; i < kOps; ++i) {
            // Each update appends to the content just read into read[i], so it relies on the read
            // loop having filled every record.
            read[i].doc += QStringLiteral(" edited");
            data.UpdateRecord(read[i]);
        }
    }) / kOps;
    Row("ReadRecord (with its visit-time commit)", readMs, "ms", "one durable commit", commitMs);
    Row("UpdateRecord with its version", updateMs, "ms", "one durable commit", commitMs);
    std::printf("  (target: update < 5 ms; see the disk's commit cost beside it and the tmpfs figures below)\n");

    // The same reads and updates on a copy in memory (tmpfs, where a sync
    // costs nothing): the store's own share of the figures above.
    double memReadMs = -1;
    double memUpdateMs = -1;
    double memCommitMs = -1;
    // The tmpfs copy is made only when /dev/shm exists, and its name includes the process id. If
    // any step fails, the values stay at -1 and the tmpfs rows are not printed.
    if (QFileInfo(QStringLiteral("/dev/shm")).isDir()) {
        const QString copy = QStringLiteral("/dev/shm/quillo-bench-%1.qudbx").arg(getpid());
        QFile::remove(copy);
        if (QFile::copy(file, copy)) {
            db::Connection memConnection(keys);
            db::Security memSecurity(keys);
            QuData memData(&memConnection, &memSecurity);
            if (memData.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), copy, kPassword)) {
                std::vector<QuRecord> memRead(kOps);
                memReadMs = TimeMs([&] {
                    for (int i = 0; i < kOps; ++i) {
                        // Stepping by 11 instead of 7 picks a different spread of records than the
                        // on-disk run.
                        memRead[i].uuid = uuids[size_t(i) * 11 % uuids.size()];
                        memData.ReadRecord(memRead[i]);
                    }
                }) / kOps;
                memUpdateMs = TimeMs([&] {
                    for (int i = 0; i < kOps; ++i) {
                        memRead[i].doc += QStringLiteral(" edited");
                        memData.UpdateRecord(memRead[i]);
                    }
                }) / kOps;
                memCommitMs = TimeMs([&] {
                    for (int i = 0; i < kCommits; ++i) {
                        memConnection.ExecSQL(QStringLiteral("UPDATE config SET value = value WHERE name = 'nickname';"));
                        memConnection.Close();
                    }
                }) / kCommits;
            }
            // The copy's notebook is closed before its files are removed.
            memData.CloseDatabase();
        }
        db::RemoveDatabaseFiles(copy);
    }
    if (memUpdateMs >= 0) {
        Row("ReadRecord, notebook on tmpfs", memReadMs, "ms", "one commit on tmpfs", memCommitMs);
        Row("UpdateRecord with its version, on tmpfs", memUpdateMs, "ms", "one commit on tmpfs", memCommitMs);
    }

    // Deletes the last 100 uuids of the unlocked set; with at least 100 unlocked notes, these are
    // distinct records.
    QStringList doomed;
    for (int i = 0; i < 100; ++i) {
        doomed << uuids[uuids.size() - 1 - size_t(i)];
    }
    // The nonzero sync time is set before the delete, so the deletion runs with the deletion
    // journal.
    data.GetConfig()->synced_at = 1700000000; // with the deletion journal
    const double deleteMs = TimeMs([&] { data.DeleteRecords(doomed); });
    Row("DeleteRecords, 100 records", deleteMs, "ms", "UpdateRecord with its version", updateMs);

    // --------------------------------------------------------- CSV
    const QString csvOut = QDir(folder).filePath(QStringLiteral("export.csv"));
    // The export runs after the deletions, so it writes only the records that remain.
    const double exportMs = TimeMs([&] { data.ExportCsv(csvOut); });
    Row("ExportCsv, all records", exportMs, "ms", "LoadRecordList, all", listAllMs);
    Row("ImportCsv, 10,000 records", importMs, "ms", "ExportCsv, all records", exportMs);
    std::printf("\nCSV import into a new notebook, each in a fresh process:\n");
    // Each size runs its two children through CsvImportFigures; flushing keeps the output in order
    // between the runs.
    for (const int count : {10000, 1000000}) {
        CsvImportFigures(folder, count);
        std::fflush(stdout);
    }
    // The last VmHWM covers everything since the reset before the list. memoryKiB / 1024 is
    // integer division, which matches the %u format.
    std::printf("\npeak RSS: %.1f MiB up to the first open (generating a 10,000-record CSV in memory, its import,"
                " Argon2id's %u MiB), %.1f MiB from the list onwards (record ops, delete, export)\n",
                generationPeak / 1024.0, db::kNotebookKdf.memoryKiB / 1024, ProcStatusKiB("VmHWM") / 1024.0);
    return 0;
}
