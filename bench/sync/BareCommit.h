#pragma once
// The database's own share of a sync's commit: SQLCipher alone, with its
// defaults and the notebook's page format, running the commit's statements
// on a copy of the notebook in one transaction, with every value ready.
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace quillo::bench {

// An open copy of a notebook keyed with its page key; closed when it goes.
class BareNotebook {
public:
    // path: the copy; password: the notebook's database password as the
    // connection holds it; kdf: the key-derivation costs the copy was made
    // with.
    BareNotebook(const QString& path, const QString& password, uint32_t timeCost, uint32_t memoryKiB,
                 uint32_t lanes);
    ~BareNotebook();
    BareNotebook(const BareNotebook&) = delete;
    BareNotebook& operator=(const BareNotebook&) = delete;

    bool Ok() const { return m_db != nullptr; }

    // Milliseconds of BEGIN, what marks the listed records and their headers
    // synced (statements of 200 uuids each) and the two config values,
    // COMMIT.
    double MarkSynced(const std::vector<std::string>& uuids);
    // Milliseconds of BEGIN, inserting every row of records and
    // record_headers as the source notebook holds them (statements of 25
    // rows each), the two config values, COMMIT.
    double InsertRowsOf(BareNotebook& source);

    // Milliseconds of reading every unsynced record and header and decoding
    // their fields under the session key sk, as the sync's collect does;
    // the decoded records go to out in the client update's terms.
    struct Collected {
        std::string uuid, title, mask, tip, login, password, doc, md5, tags, url;
        uint32_t docSize = 0, createdAt = 0;
        int openUrlKey = 0, pasteKey = 0, browser = 0, favorited = 0;
    };
    double CollectUnsynced(const std::string& sk, std::vector<Collected>* out);

    std::string Scalar(const char* sql);

private:
    struct Cell {
        int type = 0; // SQLITE_INTEGER, SQLITE_TEXT or SQLITE_NULL
        int64_t integer = 0;
        std::string text;
    };
    using Row = std::vector<Cell>;
    std::vector<Row> Rows(const std::string& table, const std::string& columns);
    void Exec(const char* sql);
    void InsertBatched(const std::string& table, const std::string& columns, int columnCount,
                       const std::vector<Row>& rows, std::size_t perStatement);
    void UpdateConfig();

    sqlite3* m_db = nullptr;
};

} // namespace quillo::bench
