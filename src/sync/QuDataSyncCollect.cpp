// The collection: the unsynced rows found, then read and decoded as the
// merge and the upload need them.
#include "QuDataSync.h"
#include "QuDataSyncInternal.h"

#include "codec/CodecAdapters.h"
#include "platform/core/DebugLog.h"
#include "platform/db/Connection.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace quillo {

using namespace sync_internal;

namespace {

// Plain form of a stored content value; false when a non-empty value does
// not decode (the row is then left for a later sync rather than sent empty).
bool ContentPlain(const ContentOpener& opener, std::string_view stored, bool compress, QString* plain)
{
    *plain = opener.Open(stored.data(), stored.size(), compress);
    return stored.empty() || !plain->isEmpty();
}

// The rough bytes of text the collection reads ahead of the merge and the
// upload, which read on as they need.
constexpr std::size_t kCollectAheadBytes = std::size_t(2) << 20;

// The rows of a read, by rowid: "<head> rowid BETWEEN :lo AND :hi" when the
// rowids (sorted) lie close together, as the unsynced rows read in storage
// order do, else "<head> rowid IN (:r0,...)". A range may take in rows not
// asked for; the reader tells them apart.
QString RowidRows(const QString& head, const std::vector<qint64>& rowids, db::Params* params)
{
    const qint64 span = rowids.back() - rowids.front();
    if (span >= 0 && span < qint64(2 * rowids.size())) {
        params->emplace_back(QStringLiteral(":lo"), rowids.front());
        params->emplace_back(QStringLiteral(":hi"), rowids.back());
        return head + QStringLiteral(" rowid BETWEEN :lo AND :hi");
    }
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
    // One read transaction: the rows found are one view of the file, and the
    // stamp read once its read lock is held stands for that view.
    db::RunInTransaction(*m_connection, [&] {
        m_connection->DataVersion(); // takes the read lock
        m_scanStamped = m_connection->FileStamp(&m_scanStamp);
        if (!TakeCarriedRows()) {
            QueryClientUpdateRecord();
            QueryClientUpdateSearchs();
        }
        QueryClientUpdateTag();
        QueryClientUpdateDeletes();
        ReadAhead(kCollectAheadBytes);
    });
    m_connection->SetConnected(false);
    return true;
}

bool QuDataSync::TakeCarriedRows()
{
    if (!m_carry)
        return false;
    QuPendingRows carried = std::move(*m_carry);
    m_carry->Clear();
    if (!carried.valid || !m_scanStamped || carried.stamp != m_scanStamp
        || carried.path != m_connection->Param(QStringLiteral("Database")))
        return false;
    m_pendingRecords = std::move(carried.records);
    m_pendingSearchs = std::move(carried.searchs);
    m_pendingRecordRowid = std::move(carried.recordRowid);
    m_pendingSearchRowid = std::move(carried.searchRowid);
    m_sealRatio = carried.sealRatio;
    return true;
}

// Finds the unsynced records; they are read later (ReadUnits).
bool QuDataSync::QueryClientUpdateRecord()
{
    FindPendingRows("records", "QueryClientUpdateRecord", m_pendingRecords, m_pendingRecordRowid);
    return true;
}

// Finds the unsynced headers; they are read later (ReadUnits).
bool QuDataSync::QueryClientUpdateSearchs()
{
    FindPendingRows("record_headers", "QueryClientUpdateSearchs", m_pendingSearchs, m_pendingSearchRowid);
    return true;
}

void QuDataSync::FindPendingRows(const char* table, const char* caller, std::vector<PendingRow>& rows,
                                 QHash<QString, qint64>& rowidOf)
{
    try {
        db::Query query(*m_connection,
                        QStringLiteral("SELECT rowid AS row_id,uuid FROM %1 WHERE synced=0").arg(QLatin1String(table)));
        query.Open();
        const int rowid = query.FieldIndex(QStringLiteral("row_id"));
        const int uuid = query.FieldIndex(QStringLiteral("uuid"));
        for (; !query.Eof(); query.Next()) {
            // The uuid is the table's key: each comes once.
            rows.push_back({query.FieldInt(rowid), query.FieldText(uuid)});
        }
    } catch (const std::exception& e) {
        m_skipped = true;
        DebugLog(QStringLiteral("Database error when call %1: ").arg(QLatin1String(caller)) +
                 QString::fromUtf8(e.what()));
    }
    // The index is sized once, for all the rows found.
    rowidOf.reserve(qsizetype(rows.size()));
    for (const PendingRow& row : rows)
        rowidOf.insert(row.uuid, row.rowid);
    std::sort(rows.begin(), rows.end(), [](const PendingRow& a, const PendingRow& b) { return a.rowid < b.rowid; });
}

void QuDataSync::ReadUnits(const std::vector<QString>& uuids)
{
    if (m_readFailed || uuids.empty())
        return;
    const QString& key = m_config.session_key;
    const FieldCipher fields(key);
    const ContentOpener contents(key);
    // The rows to read (rowid, the uuid found there), sorted by rowid, and
    // the rough size of what each uuid gets in this read.
    std::vector<std::pair<qint64, const QString*>> recordRows;
    std::vector<std::pair<qint64, const QString*>> searchRows;
    QHash<QString, std::size_t> readNow;
    readNow.reserve(qsizetype(uuids.size()));
    auto firstRead = [](QSet<QString>& read, const QString& uuid) {
        const qsizetype before = read.size();
        read.insert(uuid);
        return read.size() != before;
    };
    for (const QString& uuid : uuids) {
        if (firstRead(m_recordsRead, uuid)) {
            const auto rowid = m_pendingRecordRowid.constFind(uuid);
            if (rowid != m_pendingRecordRowid.constEnd())
                recordRows.emplace_back(rowid.value(), &uuid);
        }
        if (firstRead(m_searchsRead, uuid)) {
            const auto rowid = m_pendingSearchRowid.constFind(uuid);
            if (rowid != m_pendingSearchRowid.constEnd())
                searchRows.emplace_back(rowid.value(), &uuid);
        }
    }
    const auto byRowid = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::sort(recordRows.begin(), recordRows.end(), byRowid);
    std::sort(searchRows.begin(), searchRows.end(), byRowid);
    // A row read that was not asked for (a range takes in its neighbours),
    // or whose uuid is not the one found there (it cannot change while the
    // session holds the connection), is left alone.
    auto asked = [](const std::vector<std::pair<qint64, const QString*>>& rows, qint64 rowid, const QString& uuid) {
        const auto it = std::lower_bound(rows.begin(), rows.end(), rowid,
                                         [](const auto& row, qint64 value) { return row.first < value; });
        return it != rows.end() && it->first == rowid && *it->second == uuid;
    };
    // The query of these rows (head: up to its condition on the rowid), open.
    auto openRows = [this](const QString& head, const std::vector<std::pair<qint64, const QString*>>& rows) {
        std::vector<qint64> rowids;
        rowids.reserve(rows.size());
        for (const auto& row : rows)
            rowids.push_back(row.first);
        db::Params params;
        auto query = std::make_unique<db::Query>(*m_connection, RowidRows(head, rowids, &params));
        for (const auto& [name, value] : params)
            query->Bind(name, value);
        query->Open();
        return query;
    };
    const char* step = "QueryClientUpdateRecord";
    try {
        if (!recordRows.empty()) {
            const std::unique_ptr<db::Query> rows = openRows(
                QStringLiteral("SELECT rowid AS record_rowid,uuid AS record_uuid,title,doc_size,password_mask,"
                               "password_tip,url_account,url_password,doc,created_at,record_md5 "
                               "FROM records WHERE synced=0 AND"),
                recordRows);
            db::Query& query = *rows;
            const auto column = [&query](const char* name) { return query.FieldIndex(QLatin1String(name)); };
            const int cRowid = column("record_rowid"), cUuid = column("record_uuid"), cDocSize = column("doc_size"),
                      cCreatedAt = column("created_at"), cMask = column("password_mask"), cTitle = column("title"),
                      cTip = column("password_tip"), cAccount = column("url_account"),
                      cPassword = column("url_password"), cDoc = column("doc"), cMd5 = column("record_md5");
            for (; !query.Eof(); query.Next()) {
                const qint64 rowid = query.FieldInt(cRowid);
                const QString uuid = query.FieldText(cUuid);
                if (!asked(recordRows, rowid, uuid))
                    continue;
                SYNC_RECORD record;
                record.doc_size = static_cast<uint32_t>(query.FieldInt(cDocSize));
                record.created_at = static_cast<uint32_t>(query.FieldInt(cCreatedAt));
                record.password_mask = query.FieldText(cMask);
                record.title = fields.Crypt(query.FieldText(cTitle), false);
                record.password_tip = fields.Crypt(query.FieldText(cTip), false);
                if (record.password_mask.isEmpty()) {
                    if (!ContentPlain(contents, query.FieldUtf8(cAccount), false, &record.url_account)
                        || !ContentPlain(contents, query.FieldUtf8(cPassword), false, &record.url_password)
                        || !ContentPlain(contents, query.FieldUtf8(cDoc), true, &record.doc)) {
                        DebugLog(QStringLiteral("QueryClientUpdateRecord: record %1 does not decode and stays unsynced")
                                     .arg(uuid));
                        m_skipped = true;
                        continue;
                    }
                } else {
                    record.url_account = query.FieldText(cAccount);
                    record.url_password = query.FieldText(cPassword);
                    record.doc = query.FieldText(cDoc);
                }
                record.record_md5 = query.FieldText(cMd5);
                readNow[uuid] += RoughBytes(record);
                m_clientRecordRows.emplace_back(rowid, uuid);
                InsertFirst(m_clientRecords, uuid, std::move(record));
            }
        }
        step = "QueryClientUpdateSearchs";
        if (!searchRows.empty()) {
            const std::unique_ptr<db::Query> rows = openRows(
                QStringLiteral("SELECT rowid AS row_id,uuid,open_url_key,paste_key,browser,favorited,tags,url "
                               "FROM record_headers WHERE synced=0 AND"),
                searchRows);
            db::Query& query = *rows;
            const auto column = [&query](const char* name) { return query.FieldIndex(QLatin1String(name)); };
            const int cRowid = column("row_id"), cUuid = column("uuid"), cOpenUrl = column("open_url_key"),
                      cPaste = column("paste_key"), cBrowser = column("browser"), cFavorited = column("favorited"),
                      cTags = column("tags"), cUrl = column("url");
            for (; !query.Eof(); query.Next()) {
                const qint64 rowid = query.FieldInt(cRowid);
                const QString uuid = query.FieldText(cUuid);
                if (!asked(searchRows, rowid, uuid))
                    continue;
                SYNC_SEARCH search;
                try {
                    search.open_url_key = Low8(query.FieldInt(cOpenUrl));
                    search.paste_key = Low8(query.FieldInt(cPaste));
                    search.browser = Low8(query.FieldInt(cBrowser));
                    search.favorited = Low8(query.FieldInt(cFavorited));
                } catch (const std::exception& e) {
                    // This header stays unsynced; the others go on.
                    m_skipped = true;
                    DebugLog(QStringLiteral("Database error when call QueryClientUpdateSearchs: ")
                             + QString::fromUtf8(e.what()));
                    continue;
                }
                search.tags = fields.Crypt(query.FieldText(cTags), false);
                search.url = fields.Crypt(query.FieldText(cUrl), false);
                readNow[uuid] += kEntryBytes + RoughBytes(search);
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
    // Each uuid that got its record or header becomes an entry. Both are
    // read at most once and only here, so an entry's rough size is what
    // this read gave it.
    for (const QString& uuid : uuids) {
        const auto rough = readNow.constFind(uuid);
        if (rough == readNow.constEnd() || m_unitIndex.contains(uuid))
            continue;
        m_unitIndex.insert(uuid, m_units.size());
        m_units.push_back(uuid);
        m_unitsRough += kEntryBytes + rough.value();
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
        n += (!m_recordsRead.contains(uuid)
              || (m_pendingSearchRowid.contains(uuid) && !m_searchsRead.contains(uuid)))
            ? 1
            : 0;
    }
    for (std::size_t i = m_nextSearch; i < m_pendingSearchs.size() && !(any && n > 0); ++i) {
        const QString& uuid = m_pendingSearchs[i].uuid;
        n += (!m_searchsRead.contains(uuid) && !m_pendingRecordRowid.contains(uuid)) ? 1 : 0;
    }
    return n;
}

std::size_t QuDataSync::RoughBytes(const SYNC_RECORD& x)
{
    return static_cast<std::size_t>(x.title.size() + x.password_mask.size() + x.password_tip.size()
                                    + x.url_account.size() + x.url_password.size() + x.doc.size()
                                    + x.record_md5.size());
}

std::size_t QuDataSync::RoughBytes(const SYNC_SEARCH& x)
{
    return static_cast<std::size_t>(x.tags.size() + x.url.size());
}

std::size_t QuDataSync::RoughBytes(const QString& uuid) const
{
    std::size_t bytes = kEntryBytes;
    const auto r = m_clientRecords.find(uuid);
    if (r != m_clientRecords.end())
        bytes += RoughBytes(r->second);
    const auto h = m_clientSearchs.find(uuid);
    if (h != m_clientSearchs.end())
        bytes += kEntryBytes + RoughBytes(h->second);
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

} // namespace quillo
