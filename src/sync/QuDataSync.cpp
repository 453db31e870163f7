#include "QuDataSync.h"

#include "codec/CodecAdapters.h"
#include "codec/JsonFields.h"
#include "WipingAllocator.h"
#include "platform/core/DebugLog.h"
#include "platform/core/SecretMemory.h"
#include "platform/db/Connection.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <vector>
#include <stdexcept>
#include <string>

namespace quillo {

namespace {

const QString kLocalCopySuffix = QStringLiteral("(Local copy)");

// A server value that cannot be stored as it must be.
class MergeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QString FieldPlain(const QString& stored, const QString& key)
{
    return CryptField(stored, key, false);
}

// A server text that its stored form would not give back as it is (a NUL
// or a lone surrogate, which JSON can escape; a field the field cipher's
// reader would take for a cipher text) is an error, as for a text that does
// not encode, never stored changed.
void RequireWhole(TextFault fault)
{
    if (fault != TextFault::None)
        throw MergeError(std::string(TextFaultReason(fault)) + " (from the server)");
}

QString FieldStored(const QString& plain, const QString& key)
{
    RequireWhole(FieldTextFault(plain));
    return CryptField(plain, key, true);
}

// Content form of a server value; a text that does not encode is an error,
// never an empty field.
QString ContentStored(const QString& plain, const QString& key, bool compress)
{
    RequireWhole(ContentTextFault(plain));
    QString stored = CryptContent(plain, key, true, compress);
    if (!plain.isEmpty() && stored.isEmpty())
        throw MergeError("a record field from the server could not be encoded");
    return stored;
}

// Plain form of a stored content value; false when a non-empty value does
// not decode (the row is then left for a later sync rather than sent empty).
bool ContentPlain(const QString& stored, const QString& key, bool compress, QString* plain)
{
    *plain = CryptContent(stored, key, false, compress);
    return stored.isEmpty() || !plain->isEmpty();
}

bool SameRecord(const QuDataSync::SYNC_RECORD& a, const QuDataSync::SYNC_RECORD& b)
{
    return a.doc_size == b.doc_size && a.created_at == b.created_at && a.title == b.title
        && a.password_mask == b.password_mask && a.password_tip == b.password_tip && a.url_account == b.url_account
        && a.url_password == b.url_password && a.doc == b.doc && a.record_md5 == b.record_md5;
}

uint8_t Low8(qint64 value)
{
    return static_cast<uint8_t>(value & 0xff);
}

template <typename Writer>
void WriteText(Writer& writer, const char* name, const QString& text)
{
    writer.Key(name);
    const QByteArray utf8 = text.toUtf8();
    writer.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
}

template <typename Writer>
void WriteNumber(Writer& writer, const char* name, uint32_t value)
{
    writer.Key(name);
    writer.Uint(value);
}

template <typename Map, typename Value>
void InsertFirst(Map& map, const QString& key, Value&& value)
{
    map.emplace(key, std::forward<Value>(value));
}

// Rows of one statement per batch: head, then row once per item (every "#"
// in it replaced by the item's index within the batch, so that its
// parameters get names of their own), separated by commas, then tail.
// Fewer statements to prepare make a large commit much cheaper.
template <typename Items, typename Bind>
void ExecBatched(db::Connection& connection, const Items& items, std::size_t perBatch, const QString& head,
                 const QString& row, const QString& tail, Bind bind)
{
    auto it = items.begin();
    while (it != items.end()) {
        QString sql = head;
        db::Params params;
        for (std::size_t n = 0; n < perBatch && it != items.end(); ++n, ++it) {
            const QString index = QString::number(n);
            if (n > 0)
                sql += QLatin1Char(',');
            sql += QString(row).replace(QLatin1Char('#'), index);
            bind(*it, index, params);
        }
        sql += tail;
        connection.ExecSQL(sql, params);
    }
}

constexpr std::size_t kUuidsPerBatch = 200;
constexpr std::size_t kRowsPerBatch = 25;

// Binds the uuid of a map entry or of a set element as ":u<index>".
struct BindUuid {
    template <typename Entry>
    void operator()(const Entry& entry, const QString& index, db::Params& params) const
    {
        params.emplace_back(QStringLiteral(":u") + index, Key(entry));
    }
    template <typename K, typename V>
    static const QString& Key(const std::pair<K, V>& entry) { return entry.first; }
    static const QString& Key(const QString& uuid) { return uuid; }
};

// The uuids of the collected rows that are still to be marked, in the order
// the rows are stored. Marked in uuid order (random), each batch would change
// rows on almost every page of its table, and a page that an earlier
// statement of the transaction changed is copied to the statement journal
// (and encrypted there) before it is changed again; in storage order each
// batch changes pages of its own. The rows are still chosen by uuid, so a
// rowid that changed meanwhile costs only speed.
template <typename Map>
std::vector<QString> InStorageOrder(std::vector<std::pair<qint64, QString>> rows, const Map& pending)
{
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QString> uuids;
    uuids.reserve(rows.size());
    for (const auto& row : rows) {
        if (pending.count(row.second) > 0)
            uuids.push_back(row.second);
    }
    return uuids;
}

} // namespace

QuDataSync::QuDataSync(db::Connection* connection, db::Security* security)
    : QuBase(connection, security)
{
}

QuDataSync::~QuDataSync()
{
    Clear();
}

void QuDataSync::Clear()
{
    m_localCopies.clear();
    m_clientRecords.clear();
    m_clientSearchs.clear();
    m_clientTags.clear();
    m_clientDeletedTags.clear();
    m_clientDeletedRecords.clear();
    m_clientRecordRows.clear();
    m_clientSearchRows.clear();
    m_clientTagRows.clear();
    m_pendingRecords.clear();
    m_pendingSearchs.clear();
    m_pendingRecordRowid.clear();
    m_pendingSearchRowid.clear();
    m_nextRecord = 0;
    m_nextSearch = 0;
    m_recordsRead.clear();
    m_searchsRead.clear();
    m_readFailed = false;
    m_units.clear();
    m_unitIndex.clear();
    m_unitsRough = 0;
    m_serverRecords.clear();
    m_serverSearchs.clear();
    m_serverTags.clear();
    m_serverDeletedTags.clear();
    m_serverDeletedRecords.clear();
    m_resolvedDeletes.clear();
    m_skipped = false;
    m_heldBack = 0;
    m_tooLarge.clear();
    m_notStored = 0;
}

bool QuDataSync::IsRecordId(const QString& uuid)
{
    if (uuid.size() != 22)
        return false;
    for (const QChar c : uuid) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-'
            || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- collect

namespace {

// Connects the connection for a stage that reads rows after the collection,
// and closes it again when the stage opened it.
class ConnectedScope {
public:
    explicit ConnectedScope(db::Connection& connection) : m_connection(connection), m_opened(!connection.Connected())
    {
        if (m_opened)
            m_connection.SetConnected(true);
    }
    ~ConnectedScope()
    {
        if (!m_opened)
            return;
        try {
            m_connection.SetConnected(false);
        } catch (const std::exception& e) {
            DebugLog(QStringLiteral("Database error when closing after reading changes: ") + QString::fromUtf8(e.what()));
        }
    }
    ConnectedScope(const ConnectedScope&) = delete;
    ConnectedScope& operator=(const ConnectedScope&) = delete;

private:
    db::Connection& m_connection;
    bool m_opened;
};

// The rough bytes of text the collection reads ahead of the merge and the
// upload, which read on as they need.
constexpr std::size_t kCollectAheadBytes = std::size_t(2) << 20;
// The uuids a collection reads in one statement.
constexpr std::size_t kReadPerBatch = 200;
// Rough bytes of an entry besides its texts.
constexpr std::size_t kEntryBytes = 160;

// "<head> IN (:r0,...)" over the rowids, bound.
QString RowidIn(const QString& head, const std::vector<qint64>& rowids, db::Params* params)
{
    QString sql = head + QStringLiteral(" rowid IN (");
    for (std::size_t n = 0; n < rowids.size(); ++n) {
        const QString name = QStringLiteral(":r") + QString::number(n);
        if (n > 0)
            sql += QLatin1Char(',');
        sql += name;
        params->emplace_back(name, rowids[n]);
    }
    return sql + QLatin1Char(')');
}

} // namespace

bool QuDataSync::QueryClientUpdate()
{
    if (!m_connection)
        throw std::runtime_error("no database connection");
    m_connection->SetConnected(true);
    QueryClientUpdateRecord();
    QueryClientUpdateSearchs();
    QueryClientUpdateTag();
    QueryClientUpdateDeletes();
    ReadAhead(kCollectAheadBytes);
    m_connection->SetConnected(false);
    return true;
}

// Finds the unsynced records; they are read later (ReadUnits).
bool QuDataSync::QueryClientUpdateRecord()
{
    try {
        db::Query query(*m_connection, QStringLiteral("SELECT rowid AS row_id,uuid FROM records WHERE synced=0"));
        query.Open();
        for (; !query.Eof(); query.Next()) {
            PendingRow row{query.FieldInt(QStringLiteral("row_id")), query.FieldText(QStringLiteral("uuid"))};
            if (m_pendingRecordRowid.contains(row.uuid))
                continue;
            m_pendingRecordRowid.insert(row.uuid, row.rowid);
            m_pendingRecords.push_back(std::move(row));
        }
    } catch (const std::exception& e) {
        m_skipped = true;
        DebugLog(QStringLiteral("Database error when call QueryClientUpdateRecord: ") + QString::fromUtf8(e.what()));
    }
    std::sort(m_pendingRecords.begin(), m_pendingRecords.end(),
              [](const PendingRow& a, const PendingRow& b) { return a.rowid < b.rowid; });
    return true;
}

// Finds the unsynced headers; they are read later (ReadUnits).
bool QuDataSync::QueryClientUpdateSearchs()
{
    try {
        db::Query query(*m_connection, QStringLiteral("SELECT rowid AS row_id,uuid FROM record_headers WHERE synced=0"));
        query.Open();
        for (; !query.Eof(); query.Next()) {
            PendingRow row{query.FieldInt(QStringLiteral("row_id")), query.FieldText(QStringLiteral("uuid"))};
            if (m_pendingSearchRowid.contains(row.uuid))
                continue;
            m_pendingSearchRowid.insert(row.uuid, row.rowid);
            m_pendingSearchs.push_back(std::move(row));
        }
    } catch (const std::exception& e) {
        m_skipped = true;
        DebugLog(QStringLiteral("Database error when call QueryClientUpdateSearchs: ") + QString::fromUtf8(e.what()));
    }
    std::sort(m_pendingSearchs.begin(), m_pendingSearchs.end(),
              [](const PendingRow& a, const PendingRow& b) { return a.rowid < b.rowid; });
    return true;
}

void QuDataSync::ReadUnits(const std::vector<QString>& uuids)
{
    if (m_readFailed || uuids.empty())
        return;
    const QString& key = m_config.session_key;
    std::vector<qint64> recordRows;
    std::vector<qint64> searchRows;
    for (const QString& uuid : uuids) {
        if (!m_recordsRead.contains(uuid)) {
            const auto rowid = m_pendingRecordRowid.constFind(uuid);
            if (rowid != m_pendingRecordRowid.constEnd())
                recordRows.push_back(rowid.value());
            m_recordsRead.insert(uuid);
        }
        if (!m_searchsRead.contains(uuid)) {
            const auto rowid = m_pendingSearchRowid.constFind(uuid);
            if (rowid != m_pendingSearchRowid.constEnd())
                searchRows.push_back(rowid.value());
            m_searchsRead.insert(uuid);
        }
    }
    // A row whose uuid is not the one found (it cannot change while the
    // session holds the connection) is left alone.
    auto expected = [](const QHash<QString, qint64>& rowids, const QString& uuid, qint64 rowid) {
        const auto it = rowids.constFind(uuid);
        return it != rowids.constEnd() && it.value() == rowid;
    };
    const char* step = "QueryClientUpdateRecord";
    try {
        if (!recordRows.empty()) {
            db::Params params;
            const QString sql = RowidIn(
                QStringLiteral("SELECT rowid AS record_rowid,uuid AS record_uuid,title,doc_size,password_mask,"
                               "password_tip,url_account,url_password,doc,created_at,record_md5 "
                               "FROM records WHERE synced=0 AND"),
                recordRows, &params);
            db::Query query(*m_connection, sql);
            for (const auto& [name, value] : params)
                query.Bind(name, value);
            query.Open();
            for (; !query.Eof(); query.Next()) {
                const QString uuid = query.FieldText(QStringLiteral("record_uuid"));
                const qint64 rowid = query.FieldInt(QStringLiteral("record_rowid"));
                if (!expected(m_pendingRecordRowid, uuid, rowid))
                    continue;
                SYNC_RECORD record;
                record.doc_size = static_cast<uint32_t>(query.FieldInt(QStringLiteral("doc_size")));
                record.created_at = static_cast<uint32_t>(query.FieldInt(QStringLiteral("created_at")));
                record.password_mask = query.FieldText(QStringLiteral("password_mask"));
                record.title = FieldPlain(query.FieldText(QStringLiteral("title")), key);
                record.password_tip = FieldPlain(query.FieldText(QStringLiteral("password_tip")), key);
                const QString account = query.FieldText(QStringLiteral("url_account"));
                const QString password = query.FieldText(QStringLiteral("url_password"));
                const QString doc = query.FieldText(QStringLiteral("doc"));
                if (record.password_mask.isEmpty()) {
                    if (!ContentPlain(account, key, false, &record.url_account)
                        || !ContentPlain(password, key, false, &record.url_password)
                        || !ContentPlain(doc, key, true, &record.doc)) {
                        DebugLog(QStringLiteral("QueryClientUpdateRecord: record %1 does not decode and stays unsynced")
                                     .arg(uuid));
                        m_skipped = true;
                        continue;
                    }
                } else {
                    record.url_account = account;
                    record.url_password = password;
                    record.doc = doc;
                }
                record.record_md5 = query.FieldText(QStringLiteral("record_md5"));
                m_clientRecordRows.emplace_back(rowid, uuid);
                InsertFirst(m_clientRecords, uuid, std::move(record));
            }
        }
        step = "QueryClientUpdateSearchs";
        if (!searchRows.empty()) {
            db::Params params;
            const QString sql = RowidIn(
                QStringLiteral("SELECT rowid AS row_id,uuid,open_url_key,paste_key,browser,favorited,tags,url "
                               "FROM record_headers WHERE synced=0 AND"),
                searchRows, &params);
            db::Query query(*m_connection, sql);
            for (const auto& [name, value] : params)
                query.Bind(name, value);
            query.Open();
            for (; !query.Eof(); query.Next()) {
                const QString uuid = query.FieldText(QStringLiteral("uuid"));
                const qint64 rowid = query.FieldInt(QStringLiteral("row_id"));
                if (!expected(m_pendingSearchRowid, uuid, rowid))
                    continue;
                SYNC_SEARCH search;
                try {
                    search.open_url_key = Low8(query.FieldInt(QStringLiteral("open_url_key")));
                    search.paste_key = Low8(query.FieldInt(QStringLiteral("paste_key")));
                    search.browser = Low8(query.FieldInt(QStringLiteral("browser")));
                    search.favorited = Low8(query.FieldInt(QStringLiteral("favorited")));
                } catch (const std::exception& e) {
                    // This header stays unsynced; the others go on.
                    m_skipped = true;
                    DebugLog(QStringLiteral("Database error when call QueryClientUpdateSearchs: ")
                             + QString::fromUtf8(e.what()));
                    continue;
                }
                search.tags = FieldPlain(query.FieldText(QStringLiteral("tags")), key);
                search.url = FieldPlain(query.FieldText(QStringLiteral("url")), key);
                m_clientSearchRows.emplace_back(rowid, uuid);
                InsertFirst(m_clientSearchs, uuid, std::move(search));
            }
        }
    } catch (const std::exception& e) {
        // What is not read yet stays unsynced for a later sync.
        m_skipped = true;
        m_readFailed = true;
        DebugLog(QStringLiteral("Database error when call %1: ").arg(QLatin1String(step))
                 + QString::fromUtf8(e.what()));
    }
    for (const QString& uuid : uuids) {
        if (m_unitIndex.contains(uuid) || (m_clientRecords.count(uuid) == 0 && m_clientSearchs.count(uuid) == 0))
            continue;
        m_unitIndex.insert(uuid, m_units.size());
        m_units.push_back(uuid);
        m_unitsRough += RoughBytes(uuid);
    }
}

void QuDataSync::ReadAhead(std::size_t roughBytes)
{
    std::vector<QString> batch;
    while (!m_readFailed && m_unitsRough < roughBytes) {
        batch.clear();
        // The records in storage order, each with its header; then the
        // headers whose record did not change.
        for (; m_nextRecord < m_pendingRecords.size() && batch.size() < kReadPerBatch; ++m_nextRecord) {
            const QString& uuid = m_pendingRecords[m_nextRecord].uuid;
            if (!m_recordsRead.contains(uuid) || !m_searchsRead.contains(uuid))
                batch.push_back(uuid);
        }
        for (; m_nextSearch < m_pendingSearchs.size() && batch.size() < kReadPerBatch; ++m_nextSearch) {
            const QString& uuid = m_pendingSearchs[m_nextSearch].uuid;
            if (!m_searchsRead.contains(uuid) && !m_pendingRecordRowid.contains(uuid))
                batch.push_back(uuid);
        }
        if (batch.empty())
            break;
        ReadUnits(batch);
    }
}

std::size_t QuDataSync::UnreadUnits(bool any) const
{
    if (m_readFailed)
        return 0;
    std::size_t n = 0;
    for (std::size_t i = m_nextRecord; i < m_pendingRecords.size() && !(any && n > 0); ++i) {
        const QString& uuid = m_pendingRecords[i].uuid;
        const bool header = m_pendingSearchRowid.contains(uuid) && !m_searchsRead.contains(uuid);
        n += (!m_recordsRead.contains(uuid) || header) ? 1 : 0;
    }
    for (std::size_t i = m_nextSearch; i < m_pendingSearchs.size() && !(any && n > 0); ++i) {
        const QString& uuid = m_pendingSearchs[i].uuid;
        n += (!m_searchsRead.contains(uuid) && !m_pendingRecordRowid.contains(uuid)) ? 1 : 0;
    }
    return n;
}

std::size_t QuDataSync::RoughBytes(const QString& uuid) const
{
    std::size_t bytes = kEntryBytes;
    const auto r = m_clientRecords.find(uuid);
    if (r != m_clientRecords.end()) {
        const SYNC_RECORD& x = r->second;
        bytes += static_cast<std::size_t>(x.title.size() + x.password_mask.size() + x.password_tip.size()
                                          + x.url_account.size() + x.url_password.size() + x.doc.size()
                                          + x.record_md5.size());
    }
    const auto h = m_clientSearchs.find(uuid);
    if (h != m_clientSearchs.end())
        bytes += kEntryBytes + static_cast<std::size_t>(h->second.tags.size() + h->second.url.size());
    return bytes;
}

void QuDataSync::DropClientRecord(const QString& uuid)
{
    m_recordsRead.insert(uuid);
    m_clientRecords.erase(uuid);
}

void QuDataSync::DropClientSearch(const QString& uuid)
{
    m_searchsRead.insert(uuid);
    m_clientSearchs.erase(uuid);
}

bool QuDataSync::QueryClientUpdateTag()
{
    const QString& key = m_config.session_key;
    try {
        db::Query query(*m_connection,
                        QStringLiteral("SELECT rowid AS row_id,uuid,counts,title FROM tags WHERE synced=0"));
        query.Open();
        for (; !query.Eof(); query.Next()) {
            SYNC_TAG tag;
            tag.counts = static_cast<uint32_t>(query.FieldInt(QStringLiteral("counts")));
            tag.title = FieldPlain(query.FieldText(QStringLiteral("title")), key);
            const QString uuid = query.FieldText(QStringLiteral("uuid"));
            m_clientTagRows.emplace_back(query.FieldInt(QStringLiteral("row_id")), uuid);
            InsertFirst(m_clientTags, uuid, std::move(tag));
        }
    } catch (const std::exception& e) {
        m_skipped = true;
        DebugLog(QStringLiteral("Database error when call QueryClientUpdateTag: ") + QString::fromUtf8(e.what()));
    }
    return true;
}

bool QuDataSync::QueryClientUpdateDeletes()
{
    try {
        db::Query query(*m_connection, QStringLiteral("SELECT uuid,type FROM deletes"));
        query.Open();
        for (; !query.Eof(); query.Next()) {
            const QString uuid = query.FieldText(QStringLiteral("uuid"));
            const int32_t type = static_cast<int32_t>(query.FieldInt(QStringLiteral("type")));
            if (type == kDeletedRecord)
                InsertFirst(m_clientDeletedRecords, uuid, kDeletedRecord);
            else
                InsertFirst(m_clientDeletedTags, uuid, type);
        }
    } catch (const std::exception& e) {
        m_skipped = true;
        DebugLog(QStringLiteral("Database error when call QueryClientUpdateDeletes: ") + QString::fromUtf8(e.what()));
    }
    return true;
}

// ------------------------------------------------------------ client JSON

template <typename Writer>
void QuDataSync::WriteClientRecords(Writer& writer, const UploadCut& cut)
{
    writer.Key("records");
    writer.StartArray();
    for (auto it = m_clientRecords.begin(); it != m_clientRecords.end(); ++it) {
        const QString& uuid = it->first;
        const SYNC_RECORD& r = it->second;
        if (!HasRecord(cut, uuid))
            continue;
        writer.StartObject();
        WriteText(writer, "uuid", uuid);
        WriteText(writer, "title", r.title);
        WriteText(writer, "password_mask", r.password_mask);
        WriteText(writer, "password_tip", r.password_tip);
        WriteText(writer, "url_account", r.url_account);
        WriteText(writer, "url_password", r.url_password);
        WriteText(writer, "doc", r.doc);
        WriteNumber(writer, "doc_size", r.doc_size);
        WriteNumber(writer, "created_at", r.created_at);
        WriteText(writer, "record_md5", r.record_md5);
        writer.EndObject();
    }
    writer.EndArray();
}

template <typename Writer>
void QuDataSync::WriteClientSearchs(Writer& writer, const UploadCut& cut)
{
    writer.Key("searchs");
    writer.StartArray();
    for (auto it = m_clientSearchs.begin(); it != m_clientSearchs.end(); ++it) {
        const QString& uuid = it->first;
        const SYNC_SEARCH& s = it->second;
        if (!HasRecord(cut, uuid))
            continue;
        writer.StartObject();
        WriteText(writer, "uuid", uuid);
        WriteNumber(writer, "open_url_key", s.open_url_key);
        WriteNumber(writer, "paste_key", s.paste_key);
        WriteNumber(writer, "browser", s.browser);
        WriteNumber(writer, "favorited", s.favorited);
        WriteText(writer, "tags", s.tags);
        WriteText(writer, "url", s.url);
        writer.EndObject();
    }
    writer.EndArray();
}

template <typename Writer>
void QuDataSync::WriteClientTags(Writer& writer, const UploadCut& cut)
{
    writer.Key("tags");
    writer.StartArray();
    std::size_t n = 0;
    for (const auto& [uuid, t] : m_clientTags) {
        if (n++ >= cut.tags)
            break;
        writer.StartObject();
        WriteText(writer, "uuid", uuid);
        WriteNumber(writer, "counts", t.counts);
        WriteText(writer, "title", t.title);
        writer.EndObject();
    }
    writer.EndArray();
}

template <typename Writer>
void QuDataSync::WriteClientDeletedTags(Writer& writer, const UploadCut& cut)
{
    writer.Key("deleted_tags");
    writer.StartArray();
    std::size_t n = 0;
    for (const auto& [uuid, type] : m_clientDeletedTags) {
        if (type != kDeletedTag)
            continue;
        if (n++ >= cut.deletedTags)
            break;
        writer.StartObject();
        WriteText(writer, "uuid", uuid);
        writer.EndObject();
    }
    writer.EndArray();
}

template <typename Writer>
void QuDataSync::WriteClientDeletedRecords(Writer& writer, const UploadCut& cut)
{
    writer.Key("deleted_records");
    writer.StartArray();
    std::size_t n = 0;
    for (const auto& [uuid, type] : m_clientDeletedRecords) {
        if (type != kDeletedRecord)
            continue;
        if (n++ >= cut.deletedRecords)
            break;
        writer.StartObject();
        WriteText(writer, "uuid", uuid);
        writer.EndObject();
    }
    writer.EndArray();
}

bool QuDataSync::HasRecord(const UploadCut& cut, const QString& uuid) const
{
    if (cut.unitsFrom == 0 && cut.unitsBefore == SIZE_MAX)
        return true;
    const auto it = m_unitIndex.constFind(uuid);
    return it != m_unitIndex.constEnd() && it.value() >= cut.unitsFrom && it.value() < cut.unitsBefore;
}

Utf8String QuDataSync::GetClientUpdateJson()
{
    if (m_connection && UnreadUnits(true) > 0) {
        try {
            const ConnectedScope connected(*m_connection);
            ReadAhead(SIZE_MAX);
        } catch (const std::exception& e) {
            m_skipped = true;
            m_readFailed = true;
            DebugLog(QStringLiteral("Database error when call QueryClientUpdateRecord: ") + QString::fromUtf8(e.what()));
        }
    }
    return WriteClientUpdate(UploadCut());
}

Utf8String QuDataSync::WriteClientUpdate(const UploadCut& cut)
{
    // The text holds every changed record in the clear: its buffer is wiped
    // as it grows and when it goes.
    rapidjson::GenericStringBuffer<rapidjson::UTF8<>, WipingAllocator> buffer;
    rapidjson::Writer<decltype(buffer), rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                      rapidjson::kWriteValidateEncodingFlag>
        writer(buffer);
    writer.StartObject();
    writer.Key("checksum");
    writer.String("Quillo");
    WriteClientRecords(writer, cut);
    WriteClientSearchs(writer, cut);
    WriteClientTags(writer, cut);
    WriteClientDeletedTags(writer, cut);
    WriteClientDeletedRecords(writer, cut);
    writer.EndObject();
    if (!writer.IsComplete()) {
        DebugLog(QStringLiteral("GetClientUpdateJson get problem here!"));
        return {};
    }
    return Utf8String(buffer.GetString(), buffer.GetSize());
}

void QuDataSync::KeepOnly(const UploadCut& cut)
{
    auto keepFirst = [](std::map<QString, int32_t>& journal, int32_t type, std::size_t count) {
        std::size_t n = 0;
        for (auto it = journal.begin(); it != journal.end();) {
            if (it->second == type && n++ >= count)
                it = journal.erase(it);
            else
                ++it;
        }
    };
    keepFirst(m_clientDeletedRecords, kDeletedRecord, cut.deletedRecords);
    keepFirst(m_clientDeletedTags, kDeletedTag, cut.deletedTags);
    if (cut.tags < m_clientTags.size())
        m_clientTags.erase(std::next(m_clientTags.begin(), static_cast<std::ptrdiff_t>(cut.tags)), m_clientTags.end());
    auto keepRange = [this, &cut](auto& map) {
        for (auto it = map.begin(); it != map.end();)
            it = HasRecord(cut, it->first) ? std::next(it) : map.erase(it);
    };
    keepRange(m_clientRecords);
    keepRange(m_clientSearchs);
}

ByteArray QuDataSync::SealClientUpdate(std::size_t maxBytes, const std::function<ByteArray(const Utf8String&)>& seal)
{
    m_heldBack = 0;
    m_tooLarge.clear();
    auto sealed = [&](const UploadCut& cut) {
        Utf8String json = WriteClientUpdate(cut);
        const WipeOnExit<Utf8String> wiped(json);
        return json.empty() ? ByteArray() : seal(json);
    };
    // Reads on (in storage order) until what was read no longer fits or
    // fills 90 % of the frame: each guess from the sealed size of the last.
    // The sealed size has no lower bound in the text's (the cipher
    // compresses), so only sealing tells.
    ByteArray whole;
    std::size_t unread = m_connection ? UnreadUnits(true) : 0;
    if (unread > 0) {
        try {
            const ConnectedScope connected(*m_connection);
            std::size_t target = std::max(m_unitsRough, maxBytes);
            for (int round = 0; round < 16; ++round) {
                ReadAhead(target);
                unread = UnreadUnits(true);
                whole = sealed(UploadCut());
                if (whole.empty() || unread == 0 || whole.size() > maxBytes
                    || double(whole.size()) >= 0.9 * double(maxBytes))
                    break;
                const double ratio = double(whole.size()) / double(std::max<std::size_t>(m_unitsRough, 1));
                target = std::max(m_unitsRough + m_unitsRough / 4,
                                  static_cast<std::size_t>(0.97 * double(maxBytes) / std::max(ratio, 1e-9)));
            }
        } catch (const std::exception& e) {
            m_skipped = true;
            m_readFailed = true;
            unread = 0;
            DebugLog(QStringLiteral("Database error when call QueryClientUpdateRecord: ") + QString::fromUtf8(e.what()));
        }
        unread = unread > 0 ? UnreadUnits() : 0;
        if (!whole.empty() && whole.size() <= maxBytes) {
            m_heldBack = unread;
            if (m_heldBack > 0)
                DebugLog(QStringLiteral("The client update goes up in parts: %1 entries now, %2 in later syncs")
                             .arg(m_units.size())
                             .arg(m_heldBack));
            return whole;
        }
    }
    if (whole.empty())
        whole = sealed(UploadCut());
    if (whole.empty() || (whole.size() <= maxBytes && unread == 0))
        return whole;

    // What can go up on its own, in the order in which a part of the update
    // takes it: the journal, the tags, then each entry read, a record with
    // its header. Sizes are rough (UTF-16 units of the texts); the sealed
    // size decides.
    enum class Kind { DeletedRecord, DeletedTag, Tag, Record };
    struct Unit {
        Kind kind;
        QString uuid;
        std::size_t bytes;
        std::size_t index; // its place in m_units (records)
    };
    std::vector<Unit> units;
    for (const auto& [uuid, type] : m_clientDeletedRecords) {
        if (type == kDeletedRecord)
            units.push_back({Kind::DeletedRecord, uuid, kEntryBytes, 0});
    }
    for (const auto& [uuid, type] : m_clientDeletedTags) {
        if (type == kDeletedTag)
            units.push_back({Kind::DeletedTag, uuid, kEntryBytes, 0});
    }
    for (const auto& [uuid, t] : m_clientTags)
        units.push_back({Kind::Tag, uuid, kEntryBytes + static_cast<std::size_t>(t.title.size()), 0});
    for (std::size_t i = 0; i < m_units.size(); ++i) {
        const QString& uuid = m_units[i];
        if (m_clientRecords.count(uuid) > 0 || m_clientSearchs.count(uuid) > 0)
            units.push_back({Kind::Record, uuid, RoughBytes(uuid), i});
    }

    // A record whose message alone exceeds the frame can never go up: it
    // stays unsynced, and the caller names it. Only records near the limit
    // (their texts may take three bytes a unit) are sealed alone to see.
    std::vector<Unit> fitting;
    fitting.reserve(units.size());
    for (const Unit& unit : units) {
        if (unit.kind == Kind::Record && unit.bytes * 3 + 1024 > maxBytes) {
            UploadCut alone;
            alone.deletedRecords = alone.deletedTags = alone.tags = 0;
            alone.unitsFrom = unit.index;
            alone.unitsBefore = unit.index + 1;
            const std::size_t size = sealed(alone).size();
            if (size > maxBytes || size == 0) {
                const auto record = m_clientRecords.find(unit.uuid);
                m_tooLarge.push_back({unit.uuid, record == m_clientRecords.end() ? QString() : record->second.title,
                                      size});
                DebugLog(QStringLiteral("The record %1 is not uploaded: its message alone takes %2 bytes of %3")
                             .arg(unit.uuid)
                             .arg(size)
                             .arg(maxBytes));
                m_clientRecords.erase(unit.uuid);
                m_clientSearchs.erase(unit.uuid);
                continue;
            }
        }
        fitting.push_back(unit);
    }
    units.swap(fitting);

    std::size_t journal = 0;
    std::size_t journalTags = 0;
    std::size_t tags = 0;
    for (const Unit& unit : units) {
        journal += unit.kind == Kind::DeletedRecord ? 1 : 0;
        journalTags += unit.kind == Kind::DeletedTag ? 1 : 0;
        tags += unit.kind == Kind::Tag ? 1 : 0;
    }
    auto cutOf = [&](std::size_t n) {
        UploadCut cut;
        cut.deletedRecords = std::min(n, journal);
        n -= cut.deletedRecords;
        cut.deletedTags = std::min(n, journalTags);
        n -= cut.deletedTags;
        cut.tags = std::min(n, tags);
        n -= cut.tags;
        const std::size_t first = journal + journalTags + tags;
        if (n == 0)
            cut.unitsBefore = 0; // no record
        else if (first + n < units.size())
            cut.unitsBefore = units[first + n].index;
        return cut;
    };
    std::vector<std::size_t> prefix(units.size() + 1, 0);
    for (std::size_t i = 0; i < units.size(); ++i)
        prefix[i + 1] = prefix[i] + units[i].bytes;
    // The largest count whose rough size, at the given bytes per rough byte,
    // stays within the target.
    auto countFor = [&](double ratio, double target) {
        const auto end = std::upper_bound(prefix.begin(), prefix.end(), target / std::max(ratio, 1e-9));
        return static_cast<std::size_t>(std::distance(prefix.begin(), end)) - 1;
    };

    // Without the records too large, the rest may fit whole.
    if (!m_tooLarge.empty()) {
        ByteArray rest = sealed(cutOf(units.size()));
        if (!rest.empty() && rest.size() <= maxBytes) {
            m_heldBack = unread;
            return rest;
        }
        whole = std::move(rest);
    }
    // Narrow down between a count that fits and one that does not, each guess
    // from the sealed size of the last; a part that fills 90 % of the frame
    // is taken.
    ByteArray best;
    std::size_t bestCount = 0;
    std::size_t fits = 0;
    std::size_t fails = units.size();
    double ratio = prefix.back() > 0 ? double(whole.size()) / double(prefix.back()) : 1.0;
    const double target = 0.95 * double(maxBytes);
    for (int round = 0; round < 16 && fits + 1 < fails; ++round) {
        std::size_t n = countFor(ratio, target);
        n = std::max(fits + 1, std::min(n, fails - 1));
        ByteArray message = sealed(cutOf(n));
        if (message.empty())
            break;
        if (message.size() <= maxBytes) {
            fits = n;
            bestCount = n;
            best = std::move(message);
            if (double(best.size()) >= 0.9 * double(maxBytes))
                break;
            ratio = prefix[n] > 0 ? double(best.size()) / double(prefix[n]) : ratio;
        } else {
            fails = n;
            ratio = prefix[n] > 0 ? double(message.size()) / double(prefix[n]) : ratio * 2;
        }
    }
    if (bestCount == 0)
        return {};
    KeepOnly(cutOf(bestCount));
    m_heldBack = units.size() - bestCount + unread;
    DebugLog(QStringLiteral("The client update goes up in parts: %1 entries now, %2 in later syncs")
                 .arg(bestCount)
                 .arg(m_heldBack));
    return best;
}

// ------------------------------------------------------------ server JSON

int32_t QuDataSync::ParseServerUpdate(const QString& answer, int32_t kind, int32_t* syncedAt)
{
    return ParseServerUpdate(answer.toStdString(), kind, syncedAt);
}

int32_t QuDataSync::ParseServerUpdate(const std::string& answer, int32_t kind, int32_t* syncedAt)
{
    rapidjson::Document document;
    document.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(answer.data(),
                                                                                          answer.size());
    if (document.HasParseError() || !document.IsObject())
        return kInvalidAnswer;
    if (kind != kFullSync)
        return kInvalidAnswer;
    // A number member that is not a JSON integer throws JsonConvertError out
    // of here: the session ends as failed and commits nothing.
    const int32_t writeable = GetJsonInt(&document, "is_writeable");
    const int32_t serverSyncedAt = GetJsonInt(&document, "synced_at");
    MergeServerUpdate(document);
    m_writeable = writeable != 0;
    if (m_writeable)
        return kWriteable;
    if (syncedAt)
        *syncedAt = serverSyncedAt;
    return kReadOnly;
}

template <typename Value>
void QuDataSync::MergeServerUpdate(const Value& document)
{
    const QString& key = m_config.session_key;
    // Calls fn for every element of the array member that is an object with a
    // valid uuid.
    auto forEach = [&document](const char* name, auto&& fn) {
        const rapidjson::Value* array = GetJsonArray(&document, name);
        if (!array)
            return;
        for (const auto& element : array->GetArray()) {
            if (!element.IsObject())
                continue;
            const QString uuid = GetJsonString(&element, "uuid");
            if (!IsRecordId(uuid))
                continue;
            fn(element, uuid);
        }
    };

    forEach("deleted_tags", [this](const rapidjson::Value&, const QString& uuid) {
        if (m_clientDeletedTags.erase(uuid) > 0)
            m_resolvedDeletes.insert(uuid);
        else
            InsertFirst(m_serverDeletedTags, uuid, kDeletedTag);
    });
    forEach("deleted_records", [this](const rapidjson::Value&, const QString& uuid) {
        if (m_clientDeletedRecords.erase(uuid) > 0)
            m_resolvedDeletes.insert(uuid);
        else
            InsertFirst(m_serverDeletedRecords, uuid, kDeletedRecord);
    });
    // A server entry holding a text that this notebook cannot keep whole
    // (the checks throw MergeError) is left out, with the rest of its record:
    // the record and its header stay as they are here, and the merge goes on
    // with the other entries. The server does not send it again, so a later
    // sync is not stopped by it either.
    std::set<QString> refusedRecords;
    auto refuse = [](const char* array, const QString& uuid, const MergeError& error) {
        DebugLog(QStringLiteral("The server's %1 entry %2 is not stored: %3")
                     .arg(QLatin1String(array), uuid, QString::fromUtf8(error.what())));
    };
    forEach("tags", [this, &key, &refuse](const rapidjson::Value& e, const QString& uuid) {
        SYNC_TAG tag;
        tag.counts = static_cast<uint32_t>(GetJsonInt(&e, "counts"));
        try {
            tag.title = FieldStored(GetJsonString(&e, "title"), key);
        } catch (const MergeError& error) {
            refuse("tags", uuid, error);
            ++m_notStored;
            return;
        }
        InsertFirst(m_serverTags, uuid, std::move(tag));
        m_clientTags.erase(uuid);
    });

    // Headers and records are read in full before either is merged, so that
    // a record refused in one array is left out of both.
    std::vector<std::pair<QString, SYNC_SEARCH>> searchs;
    forEach("searchs", [&](const rapidjson::Value& e, const QString& uuid) {
        SYNC_SEARCH search;
        search.favorited = Low8(GetJsonInt(&e, "favorited"));
        search.open_url_key = Low8(GetJsonInt(&e, "open_url_key"));
        search.paste_key = Low8(GetJsonInt(&e, "paste_key"));
        search.browser = Low8(GetJsonInt(&e, "browser"));
        try {
            search.tags = FieldStored(GetJsonString(&e, "tags"), key);
            search.url = FieldStored(GetJsonString(&e, "url"), key);
        } catch (const MergeError& error) {
            refuse("searchs", uuid, error);
            refusedRecords.insert(uuid);
            return;
        }
        searchs.emplace_back(uuid, std::move(search));
    });
    struct ServerRecord {
        QString uuid;
        SYNC_RECORD record;
        // The same texts and fields as the local change of the record.
        bool sameAsLocal;
    };
    std::vector<ServerRecord> records;
    // The local changes of the records the server sends are read now, to be
    // compared with the server's versions.
    {
        std::vector<QString> unread;
        forEach("records", [&](const rapidjson::Value&, const QString& uuid) {
            if (m_pendingRecordRowid.contains(uuid) && !m_recordsRead.contains(uuid))
                unread.push_back(uuid);
        });
        if (!unread.empty() && m_connection) {
            const ConnectedScope connected(*m_connection);
            for (std::size_t start = 0; start < unread.size(); start += kReadPerBatch) {
                const auto from = unread.begin() + static_cast<std::ptrdiff_t>(start);
                ReadUnits(std::vector<QString>(from, from + static_cast<std::ptrdiff_t>(
                                                             std::min(kReadPerBatch, unread.size() - start))));
            }
        }
    }
    forEach("records", [&](const rapidjson::Value& e, const QString& uuid) {
        SYNC_RECORD plain;
        plain.doc_size = static_cast<uint32_t>(GetJsonInt(&e, "doc_size"));
        plain.created_at = static_cast<uint32_t>(GetJsonInt(&e, "created_at"));
        plain.password_mask = GetJsonString(&e, "password_mask");
        plain.record_md5 = GetJsonString(&e, "record_md5");
        plain.title = GetJsonString(&e, "title");
        plain.password_tip = GetJsonString(&e, "password_tip");
        plain.url_account = GetJsonString(&e, "url_account");
        plain.url_password = GetJsonString(&e, "url_password");
        plain.doc = GetJsonString(&e, "doc");
        SYNC_RECORD record;
        record.doc_size = plain.doc_size;
        record.created_at = plain.created_at;
        record.password_mask = plain.password_mask;
        record.record_md5 = plain.record_md5;
        try {
            RequireWhole(ContentTextFault(plain.password_mask));
            RequireWhole(ContentTextFault(plain.record_md5));
            record.title = FieldStored(plain.title, key);
            record.password_tip = FieldStored(plain.password_tip, key);
            if (record.password_mask.isEmpty()) {
                record.url_account = ContentStored(plain.url_account, key, false);
                record.url_password = ContentStored(plain.url_password, key, false);
                record.doc = ContentStored(plain.doc, key, true);
            } else {
                for (const QString* text : {&plain.url_account, &plain.url_password, &plain.doc})
                    RequireWhole(ContentTextFault(*text));
                record.url_account = plain.url_account;
                record.url_password = plain.url_password;
                record.doc = plain.doc;
            }
        } catch (const MergeError& error) {
            refuse("records", uuid, error);
            refusedRecords.insert(uuid);
            return;
        }
        // The client maps hold the local change in the same forms as the
        // server's answer (plain, or as stored for a locked record).
        const auto local = m_clientRecords.find(uuid);
        const bool same = local != m_clientRecords.end() && SameRecord(local->second, plain);
        records.push_back({uuid, std::move(record), same});
    });
    m_notStored += refusedRecords.size();

    for (auto& [uuid, search] : searchs) {
        if (refusedRecords.count(uuid) > 0)
            continue;
        InsertFirst(m_serverSearchs, uuid, std::move(search));
        DropClientSearch(uuid);
    }
    for (ServerRecord& entry : records) {
        const QString& uuid = entry.uuid;
        if (refusedRecords.count(uuid) > 0 || m_serverRecords.count(uuid) > 0)
            continue;
        m_serverRecords.emplace(uuid, std::move(entry.record));
        const auto local = m_clientRecords.find(uuid);
        if (local == m_clientRecords.end())
            continue;
        // Changed on both sides. A local change that the server holds
        // already (an upload whose acknowledgement was lost) needs no copy:
        // the server's version is the same record.
        if (!entry.sameAsLocal)
            InsertFirst(m_localCopies, uuid, FieldStored(local->second.title + kLocalCopySuffix, key));
        DropClientRecord(uuid);
    }
}

// ------------------------------------------------------------------ commit

int QuDataSync::SaveServerRecords()
{
    const QString& key = m_config.session_key;
    for (const auto& [uuid, copyTitle] : m_localCopies) {
        const QString copy = NewRecordId();
        // The copy waits for the next upload (synced 0), so the other
        // clients of the notebook receive the local version too.
        m_connection->ExecSQL(
            QStringLiteral("INSERT INTO records (uuid,created_at,password_mask,password_tip,url_account,url_password,"
                           "doc,doc_size,doc_compressed,record_md5,title,synced) "
                           "SELECT :copy,created_at,password_mask,password_tip,url_account,url_password,doc,doc_size,"
                           "doc_compressed,record_md5,:title,0 FROM records WHERE uuid=:uuid"),
            {{":copy", copy}, {":title", copyTitle}, {":uuid", uuid}});
        m_connection->ExecSQL(
            QStringLiteral("INSERT INTO record_headers (uuid,created_at,visited_at,locked,titleex,url,urlex,favorited,"
                           "tags,open_url_key,paste_key,browser,title,synced) "
                           "SELECT :copy,created_at,0,locked,titleex,url,urlex,favorited,tags,open_url_key,paste_key,"
                           "browser,:title,0 FROM record_headers WHERE uuid=:uuid"),
            {{":copy", copy}, {":title", copyTitle}, {":uuid", uuid}});
    }
    // A replaced record keeps its created_at; the headers that exist
    // already keep their other columns.
    std::map<QString, qint64> createdAt;
    std::set<QString> existing;
    {
        std::vector<QString> uuids;
        uuids.reserve(m_serverRecords.size());
        for (const auto& entry : m_serverRecords)
            uuids.push_back(entry.first);
        auto select = [&](const QString& head, auto&& take) {
            for (std::size_t start = 0; start < uuids.size(); start += kUuidsPerBatch) {
                const std::size_t end = std::min(uuids.size(), start + kUuidsPerBatch);
                QString sql = head;
                for (std::size_t n = start; n < end; ++n)
                    sql += (n > start ? QStringLiteral(",:u") : QStringLiteral(":u")) + QString::number(n - start);
                sql += QLatin1Char(')');
                db::Query query(*m_connection, sql);
                for (std::size_t n = start; n < end; ++n)
                    query.Bind(QStringLiteral(":u") + QString::number(n - start), uuids[n]);
                query.Open();
                for (; !query.Eof(); query.Next())
                    take(query);
            }
        };
        select(QStringLiteral("SELECT uuid,created_at FROM records WHERE uuid IN ("), [&](db::Query& q) {
            createdAt[q.FieldText(QStringLiteral("uuid"))] = q.FieldInt(QStringLiteral("created_at"));
        });
        select(QStringLiteral("SELECT uuid FROM record_headers WHERE uuid IN ("),
               [&](db::Query& q) { existing.insert(q.FieldText(QStringLiteral("uuid"))); });
    }

    ExecBatched(*m_connection, m_serverRecords, kRowsPerBatch,
                QStringLiteral("INSERT OR REPLACE INTO records (uuid,created_at,doc_size,synced,doc_compressed,"
                               "record_md5,password_mask,title,password_tip,url_account,url_password,doc) VALUES "),
                QStringLiteral("(:u#,:c#,:s#,1,0,:m#,:pm#,:t#,:pt#,:a#,:p#,:d#)"), QString(),
                [&createdAt](const auto& entry, const QString& n, db::Params& params) {
                    const SYNC_RECORD& r = entry.second;
                    const auto old = createdAt.find(entry.first);
                    params.emplace_back(QStringLiteral(":u") + n, entry.first);
                    params.emplace_back(QStringLiteral(":c") + n,
                                        old != createdAt.end() ? old->second : static_cast<qint64>(r.created_at));
                    params.emplace_back(QStringLiteral(":s") + n, static_cast<qint64>(r.doc_size));
                    params.emplace_back(QStringLiteral(":m") + n, r.record_md5);
                    params.emplace_back(QStringLiteral(":pm") + n, r.password_mask);
                    params.emplace_back(QStringLiteral(":t") + n, r.title);
                    params.emplace_back(QStringLiteral(":pt") + n, r.password_tip);
                    params.emplace_back(QStringLiteral(":a") + n, r.url_account);
                    params.emplace_back(QStringLiteral(":p") + n, r.url_password);
                    params.emplace_back(QStringLiteral(":d") + n, r.doc);
                });

    // A new header takes the server's header entry of the same answer at
    // once (what SaveServerSearchs would write into it); one without an
    // entry starts with the column defaults.
    struct NewHeader {
        const QString* uuid;
        const SYNC_RECORD* record;
        const SYNC_SEARCH* search;
    };
    std::vector<NewHeader> fresh;
    m_headersWritten.clear();
    for (const auto& [uuid, r] : m_serverRecords) {
        if (existing.count(uuid) > 0) {
            const QString titleex = TitleSearchKey(FieldPlain(r.title, key), key);
            const int locked = r.password_mask.isEmpty() ? 0 : 1;
            m_connection->ExecSQL(
                QStringLiteral("UPDATE record_headers SET locked=:locked,title=:title,titleex=:titleex WHERE uuid=:uuid"),
                {{":locked", locked}, {":title", r.title}, {":titleex", titleex}, {":uuid", uuid}});
            continue;
        }
        const auto search = m_serverSearchs.find(uuid);
        fresh.push_back({&uuid, &r, search == m_serverSearchs.end() ? nullptr : &search->second});
        if (search != m_serverSearchs.end())
            m_headersWritten.insert(uuid);
    }
    ExecBatched(*m_connection, fresh, kRowsPerBatch,
                QStringLiteral("INSERT INTO record_headers (uuid,created_at,synced,locked,title,titleex,open_url_key,"
                               "paste_key,browser,favorited,tags,url,urlex) VALUES "),
                QStringLiteral("(:u#,:c#,1,:l#,:t#,:te#,:o#,:pk#,:b#,:f#,:tg#,:url#,:ue#)"), QString(),
                [&key](const NewHeader& h, const QString& n, db::Params& params) {
                    const SYNC_RECORD& r = *h.record;
                    params.emplace_back(QStringLiteral(":u") + n, *h.uuid);
                    params.emplace_back(QStringLiteral(":c") + n, static_cast<qint64>(r.created_at));
                    params.emplace_back(QStringLiteral(":l") + n, r.password_mask.isEmpty() ? 0 : 1);
                    params.emplace_back(QStringLiteral(":t") + n, r.title);
                    params.emplace_back(QStringLiteral(":te") + n, TitleSearchKey(FieldPlain(r.title, key), key));
                    const SYNC_SEARCH none;
                    const SYNC_SEARCH& s = h.search ? *h.search : none;
                    params.emplace_back(QStringLiteral(":o") + n, int(s.open_url_key));
                    params.emplace_back(QStringLiteral(":pk") + n, int(s.paste_key));
                    params.emplace_back(QStringLiteral(":b") + n, int(s.browser));
                    params.emplace_back(QStringLiteral(":f") + n, int(s.favorited));
                    params.emplace_back(QStringLiteral(":tg") + n, s.tags);
                    params.emplace_back(QStringLiteral(":url") + n, s.url);
                    params.emplace_back(QStringLiteral(":ue") + n,
                                        h.search ? UrlSearchKey(FieldPlain(s.url, key), key) : QString());
                });
    return static_cast<int>(m_serverRecords.size());
}

int QuDataSync::SaveServerSearchs()
{
    const QString& key = m_config.session_key;
    for (const auto& [uuid, s] : m_serverSearchs) {
        if (m_headersWritten.count(uuid) > 0)
            continue;
        const QString urlex = UrlSearchKey(FieldPlain(s.url, key), key);
        m_connection->ExecSQL(
            QStringLiteral("UPDATE record_headers SET synced=1,open_url_key=:open_url_key,paste_key=:paste_key,"
                           "browser=:browser,favorited=:favorited,tags=:tags,url=:url,urlex=:urlex WHERE uuid=:uuid"),
            {{":open_url_key", int(s.open_url_key)},
             {":paste_key", int(s.paste_key)},
             {":browser", int(s.browser)},
             {":favorited", int(s.favorited)},
             {":tags", s.tags},
             {":url", s.url},
             {":urlex", urlex},
             {":uuid", uuid}});
    }
    return static_cast<int>(m_serverSearchs.size());
}

int QuDataSync::SaveServerTags(int synced)
{
    for (const auto& [uuid, t] : m_serverTags) {
        m_connection->ExecSQL(
            QStringLiteral("INSERT OR REPLACE INTO tags (uuid,counts,title,synced) VALUES (:uuid,:counts,:title,:synced)"),
            {{":uuid", uuid}, {":counts", static_cast<qint64>(t.counts)}, {":title", t.title}, {":synced", synced}});
    }
    return static_cast<int>(m_serverTags.size());
}

int QuDataSync::SaveServerDeletedTags()
{
    ExecBatched(*m_connection, m_serverDeletedTags, kUuidsPerBatch, QStringLiteral("DELETE FROM tags WHERE uuid IN ("),
                QStringLiteral(":u#"), QStringLiteral(")"), BindUuid());
    return static_cast<int>(m_serverDeletedTags.size());
}

int QuDataSync::SaveServerDeletedRecords()
{
    ExecBatched(*m_connection, m_serverDeletedRecords, kUuidsPerBatch,
                QStringLiteral("DELETE FROM record_headers WHERE uuid IN ("), QStringLiteral(":u#"),
                QStringLiteral(")"), BindUuid());
    ExecBatched(*m_connection, m_serverDeletedRecords, kUuidsPerBatch,
                QStringLiteral("DELETE FROM records WHERE uuid IN ("), QStringLiteral(":u#"), QStringLiteral(")"),
                BindUuid());
    return static_cast<int>(m_serverDeletedRecords.size());
}

void QuDataSync::MarkClientUpdateSynced()
{
    const QString in = QStringLiteral(":u#");
    const QString close = QStringLiteral(")");
    // Only rows whose mark changes are rewritten. A rewritten row frees the
    // space of a copy that holds just what the new row holds, so zeroing it
    // (secure_delete, on for everything else) protects nothing here.
    m_connection->ExecSQL(QStringLiteral("PRAGMA secure_delete=0"));
    ExecBatched(*m_connection, InStorageOrder(m_clientRecordRows, m_clientRecords), kUuidsPerBatch,
                QStringLiteral("UPDATE records SET synced=1 WHERE synced<>1 AND uuid IN ("), in, close, BindUuid());
    ExecBatched(*m_connection, InStorageOrder(m_clientSearchRows, m_clientSearchs), kUuidsPerBatch,
                QStringLiteral("UPDATE record_headers SET synced=1 WHERE synced<>1 AND uuid IN ("), in, close,
                BindUuid());
    ExecBatched(*m_connection, InStorageOrder(m_clientTagRows, m_clientTags), kUuidsPerBatch,
                QStringLiteral("UPDATE tags SET synced=1 WHERE synced<>1 AND uuid IN ("), in, close, BindUuid());
    m_connection->ExecSQL(QStringLiteral("PRAGMA secure_delete=1"));
    // Only the journal rows that went out in this upload; rows of a type that
    // is never sent stay.
    std::vector<QString> records;
    for (const auto& [uuid, type] : m_clientDeletedRecords) {
        if (type == kDeletedRecord)
            records.push_back(uuid);
    }
    std::vector<QString> tags;
    for (const auto& [uuid, type] : m_clientDeletedTags) {
        if (type == kDeletedTag)
            tags.push_back(uuid);
    }
    ExecBatched(*m_connection, records, kUuidsPerBatch,
                QStringLiteral("DELETE FROM deletes WHERE type=0 AND uuid IN ("), in, close, BindUuid());
    ExecBatched(*m_connection, tags, kUuidsPerBatch,
                QStringLiteral("DELETE FROM deletes WHERE type=2 AND uuid IN ("), in, close, BindUuid());
}

void QuDataSync::DeleteResolvedJournalRows()
{
    ExecBatched(*m_connection, m_resolvedDeletes, kUuidsPerBatch, QStringLiteral("DELETE FROM deletes WHERE uuid IN ("),
                QStringLiteral(":u#"), QStringLiteral(")"), BindUuid());
}

bool QuDataSync::CommitSync(int32_t syncedAt)
{
    if (syncedAt == 0 || !m_connection)
        return false;
    // What the collection skipped (a row that did not decode, a database
    // error) or the upload left for a later sync is still to be sent: the notebook stays marked unsynced.
    bool pending = !m_localCopies.empty() || m_skipped || m_heldBack > 0 || !m_tooLarge.empty();
    if (!m_writeable) {
        bool sendsDeletes = false;
        for (const auto& entry : m_clientDeletedRecords)
            sendsDeletes = sendsDeletes || entry.second == kDeletedRecord;
        for (const auto& entry : m_clientDeletedTags)
            sendsDeletes = sendsDeletes || entry.second == kDeletedTag;
        pending = pending || !m_clientRecords.empty() || !m_clientSearchs.empty() || !m_clientTags.empty()
            || sendsDeletes || UnreadUnits(true) > 0;
    }
    const int32_t synced = pending ? 0 : 1;
    bool committed = false;
    try {
        m_connection->SetConnected(true);
        // A large commit keeps its changed pages in memory until it commits
        // instead of spilling them (and syncing the journal) on the way, and
        // the index pages its rows land in stay decrypted while it runs.
        const db::PageCacheScope cache(
            *m_connection, std::max(qint64(32) << 20, db::PageCacheScope::BytesForFile(
                                                          m_connection->Param(QStringLiteral("Database")))));
        db::RunInTransaction(*m_connection, [&] {
            SaveServerRecords();
            SaveServerSearchs();
            SaveServerTags(1);
            SaveServerDeletedTags();
            SaveServerDeletedRecords();
            if (m_writeable)
                MarkClientUpdateSynced();
            DeleteResolvedJournalRows();
            m_connection->ExecSQL(QStringLiteral("UPDATE config SET value=:value WHERE name='synced'"),
                                  {{":value", QString::number(synced)}});
            m_connection->ExecSQL(QStringLiteral("UPDATE config SET value=:value WHERE name='synced_at'"),
                                  {{":value", QString::number(syncedAt)}});
        });
        committed = true;
    } catch (const std::exception& e) {
        DebugLog(QStringLiteral("Database error when call synced_at: ") + QString::fromUtf8(e.what()));
    }
    try {
        m_connection->SetConnected(false);
    } catch (const std::exception& e) {
        DebugLog(QStringLiteral("Database error when call synced_at: ") + QString::fromUtf8(e.what()));
    }
    if (committed) {
        m_config.synced = synced;
        m_config.synced_at = syncedAt;
        m_pending = pending;
    }
    return committed;
}

} // namespace quillo
