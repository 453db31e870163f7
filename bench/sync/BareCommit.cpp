/*
 * Opens an encrypted notebook database directly through SQLite and times bulk work on it: marking
 * records synced, copying rows from another notebook, and collecting unsynced records with their
 * fields decrypted. The page key is derived from the password and the salt read from the file. Any
 * failure in the constructor leaves m_db null, and the methods shown here use m_db without
 * checking it. Each timed method returns elapsed milliseconds from a steady clock, and the write
 * methods put all their statements in one BEGIN/COMMIT. Rows reads cells that InsertBatched binds
 * back in the same order.
 */
#include "BareCommit.h"

#include "codec/Codec.h"
#include "platform/db/Connection.h"
#include "platform/db/KeyDerivation.h"

#include <sqlite3.h>

#include <chrono>
#include <unordered_map>
#include <stdexcept>

namespace quillo::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Converts a clock duration to fractional milliseconds; for example, 1500 microseconds gives 1.5.
double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// A prepared statement, finalized when it goes.
struct Statement {
    // Passes the SQL length explicitly, and throws with the connection's error text if preparing
    // fails.
    Statement(sqlite3* db, const std::string& sql)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt); }
    // Steps until the statement finishes and discards any result rows; any final code other than
    // SQLITE_DONE throws.
    void Run(sqlite3* db)
    {
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("step: ") + sqlite3_errmsg(db));
    }
    sqlite3_stmt* stmt = nullptr;
};

} // namespace

BareNotebook::BareNotebook(const QString& path, const QString& password, uint32_t timeCost, uint32_t memoryKiB,
                           uint32_t lanes)
{
    db::FileSalt salt{};
    // Without the salt no key can be derived, so the object stays unopened with m_db null.
    if (!db::ReadFileSalt(path, &salt))
        return;
    const db::PageKey key = db::DerivePageKey(password.toUtf8(), salt, db::KdfParams{timeCost, memoryKiB, lanes});
    const QByteArray keyText = db::RawKeyText(key);
    // The key is set right after opening, before any page is read; sqlite3_open_v2 can hand back a
    // handle even when it fails, so the failure path closes it.
    if (sqlite3_open_v2(path.toLocal8Bit().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
        || sqlite3_key_v2(m_db, "main", keyText.constData(), keyText.size()) != SQLITE_OK) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return;
    }
    db::ApplyCipherFormat(m_db, "main");
    // count(*) always yields one row when the step succeeds, so an empty result means the schema
    // could not be read with this key, and the handle is dropped.
    if (Scalar("SELECT count(*) FROM sqlite_master").empty()) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

BareNotebook::~BareNotebook()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

// Copies SQLite's error message before freeing it, because the thrown exception must outlive that
// buffer.
void BareNotebook::Exec(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "error";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

// Returns column 0 of the first row as text; no row, a failed step, or a NULL value all give an
// empty string.
std::string BareNotebook::Scalar(const char* sql)
{
    Statement s(m_db, sql);
    if (sqlite3_step(s.stmt) != SQLITE_ROW)
        return {};
    const unsigned char* text = sqlite3_column_text(s.stmt, 0);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// Each statement has one parameter, :value, so it is bound at position 1; the literals are static,
// so SQLITE_STATIC needs no copy.
void BareNotebook::UpdateConfig()
{
    Statement synced(m_db, "UPDATE config SET value=:value WHERE name='synced'");
    sqlite3_bind_text(synced.stmt, 1, "1", 1, SQLITE_STATIC);
    synced.Run(m_db);
    Statement at(m_db, "UPDATE config SET value=:value WHERE name='synced_at'");
    sqlite3_bind_text(at.stmt, 1, "1001", 4, SQLITE_STATIC);
    at.Run(m_db);
}

// Updates both tables in chunks of up to 200 uuids, each chunk in its own IN-list statement. For
// 450 uuids that is chunks of 200, 200 and 50 per table, so six statements, all inside one
// transaction with the config update.
double BareNotebook::MarkSynced(const std::vector<std::string>& uuids)
{
    const auto start = Clock::now();
    Exec("BEGIN");
    for (const char* table : {"records", "record_headers"}) {
        for (std::size_t from = 0; from < uuids.size(); from += 200) {
            const std::size_t to = std::min(uuids.size(), from + 200);
            std::string sql = std::string("UPDATE ") + table + " SET synced=1 WHERE uuid IN (";
            for (std::size_t i = from; i < to; ++i)
                sql += i > from ? ",?" : "?";
            sql += ")";
            Statement s(m_db, sql);
            // SQLITE_STATIC is valid here because uuids outlives s, which is finalized at the end
            // of each chunk.
            for (std::size_t i = from; i < to; ++i)
                sqlite3_bind_text(s.stmt, static_cast<int>(i - from + 1), uuids[i].data(),
                                  static_cast<int>(uuids[i].size()), SQLITE_STATIC);
            s.Run(m_db);
        }
    }
    UpdateConfig();
    Exec("COMMIT");
    return Ms(Clock::now() - start);
}

// Reads every row ordered by uuid. Integers stay int64 and NULLs keep only their type. Every other
// storage class is read as text bytes and retyped SQLITE_TEXT, so InsertBatched later binds it
// back as text.
std::vector<BareNotebook::Row> BareNotebook::Rows(const std::string& table, const std::string& columns)
{
    std::vector<Row> rows;
    Statement s(m_db, "SELECT " + columns + " FROM " + table + " ORDER BY uuid");
    const int n = sqlite3_column_count(s.stmt);
    while (sqlite3_step(s.stmt) == SQLITE_ROW) {
        Row row(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            Cell& c = row[static_cast<std::size_t>(i)];
            c.type = sqlite3_column_type(s.stmt, i);
            if (c.type == SQLITE_INTEGER) {
                c.integer = sqlite3_column_int64(s.stmt, i);
            } else if (c.type != SQLITE_NULL) {
                c.type = SQLITE_TEXT;
                const unsigned char* text = sqlite3_column_text(s.stmt, i);
                // column_text is called before column_bytes so the byte count describes the text
                // form of the value.
                c.text.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(s.stmt, i)));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Builds one multi-row INSERT per group of perStatement rows. With 12 columns and 25 rows per
// statement, that is 300 parameters. index runs continuously across rows, so each row must hold
// exactly columnCount cells.
void BareNotebook::InsertBatched(const std::string& table, const std::string& columns, int columnCount,
                                 const std::vector<Row>& rows, std::size_t perStatement)
{
    std::string one = "(";
    for (int i = 0; i < columnCount; ++i)
        one += i > 0 ? ",?" : "?";
    one += ")";
    for (std::size_t from = 0; from < rows.size(); from += perStatement) {
        const std::size_t to = std::min(rows.size(), from + perStatement);
        std::string sql = "INSERT INTO " + table + " (" + columns + ") VALUES ";
        for (std::size_t r = from; r < to; ++r)
            sql += (r > from ? "," : "") + one;
        Statement s(m_db, sql);
        int index = 1;
        for (std::size_t r = from; r < to; ++r) {
            for (const Cell& c : rows[r]) {
                if (c.type == SQLITE_INTEGER)
                    sqlite3_bind_int64(s.stmt, index, c.integer);
                else if (c.type == SQLITE_TEXT)
                    sqlite3_bind_text(s.stmt, index, c.text.data(), static_cast<int>(c.text.size()), SQLITE_STATIC);
                else
                    sqlite3_bind_null(s.stmt, index);
                ++index;
            }
        }
        s.Run(m_db);
    }
}

// Reads the source rows before the clock starts, so only the inserts and the config update are
// timed; the 12 and 13 passed below are the counts of names in these column lists.
double BareNotebook::InsertRowsOf(BareNotebook& source)
{
    const std::string recordColumns =
        "uuid,created_at,doc_size,synced,doc_compressed,record_md5,password_mask,title,password_tip,url_account,"
        "url_password,doc";
    const std::string headerColumns =
        "uuid,created_at,synced,locked,title,titleex,open_url_key,paste_key,browser,favorited,tags,url,urlex";
    const std::vector<Row> records = source.Rows("records", recordColumns);
    const std::vector<Row> headers = source.Rows("record_headers", headerColumns);
    const auto start = Clock::now();
    Exec("BEGIN");
    InsertBatched("records", recordColumns, 12, records, 25);
    InsertBatched("record_headers", headerColumns, 13, headers, 25);
    UpdateConfig();
    Exec("COMMIT");
    return Ms(Clock::now() - start);
}

// Fills out with unsynced records, decrypting fields with sk. Records are read first and their
// uuids are indexed in a map. Unsynced headers then fill in the matching entries, and a header
// with no unsynced record is skipped. For a duplicated uuid, emplace keeps the first index, so
// header fields go to the first copy.
double BareNotebook::CollectUnsynced(const std::string& sk, std::vector<Collected>* out)
{
    // Maps a NULL column to an empty string so the decrypt calls never receive a null pointer.
    auto text = [](sqlite3_stmt* stmt, int column) {
        const unsigned char* value = sqlite3_column_text(stmt, column);
        return value ? reinterpret_cast<const char*>(value) : "";
    };
    const char* key = sk.c_str();
    const auto start = Clock::now();
    // Clears earlier contents so the map's indices match positions in out.
    out->clear();
    std::unordered_map<std::string, std::size_t> at;
    Statement records(m_db, "SELECT uuid,title,doc_size,password_mask,password_tip,url_account,url_password,doc,"
                            "created_at,record_md5 FROM records WHERE synced=0");
    while (sqlite3_step(records.stmt) == SQLITE_ROW) {
        Collected c;
        c.uuid = text(records.stmt, 0);
        c.title = CryptFieldUtf8(text(records.stmt, 1), key, false);
        c.docSize = static_cast<uint32_t>(sqlite3_column_int64(records.stmt, 2));
        c.mask = text(records.stmt, 3);
        c.tip = CryptFieldUtf8(text(records.stmt, 4), key, false);
        c.login = CryptContentUtf8(text(records.stmt, 5), key, false, false);
        c.password = CryptContentUtf8(text(records.stmt, 6), key, false, false);
        c.doc = CryptContentUtf8(text(records.stmt, 7), key, false, true);
        c.createdAt = static_cast<uint32_t>(sqlite3_column_int64(records.stmt, 8));
        c.md5 = text(records.stmt, 9);
        at.emplace(c.uuid, out->size());
        out->push_back(std::move(c));
    }
    Statement headers(m_db, "SELECT uuid,open_url_key,paste_key,browser,favorited,tags,url FROM record_headers"
                            " WHERE synced=0");
    while (sqlite3_step(headers.stmt) == SQLITE_ROW) {
        const auto found = at.find(text(headers.stmt, 0));
        if (found == at.end())
            continue;
        Collected& c = (*out)[found->second];
        c.openUrlKey = sqlite3_column_int(headers.stmt, 1);
        c.pasteKey = sqlite3_column_int(headers.stmt, 2);
        c.browser = sqlite3_column_int(headers.stmt, 3);
        c.favorited = sqlite3_column_int(headers.stmt, 4);
        c.tags = CryptFieldUtf8(text(headers.stmt, 5), key, false);
        c.url = CryptFieldUtf8(text(headers.stmt, 6), key, false);
    }
    return Ms(Clock::now() - start);
}

} // namespace quillo::bench
