// The commit: the server's changes written and what went up marked synced,
// in one transaction.
#include "QuDataSync.h"
#include "QuDataSyncInternal.h"

#include "codec/CodecAdapters.h"
#include "platform/core/DebugLog.h"
#include "platform/db/Connection.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <vector>

namespace quillo {

using namespace sync_internal;

namespace {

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

bool QuDataSync::MarkClientUpdateSynced(bool alone)
{
    const QString in = QStringLiteral(":u#");
    const QString close = QStringLiteral(")");
    // Only rows whose mark changes are rewritten. A rewritten row frees the
    // space of a copy that holds just what the new row holds, so zeroing it
    // (secure_delete, on for everything else) protects nothing here.
    m_connection->ExecSQL(QStringLiteral("PRAGMA secure_delete=0"));
    const std::vector<QString> records = InStorageOrder(m_clientRecordRows, m_clientRecords);
    const std::vector<QString> searchs = InStorageOrder(m_clientSearchRows, m_clientSearchs);
    bool changedMeanwhile = false;
    if (alone) {
        ExecBatched(*m_connection, records, kUuidsPerBatch,
                    QStringLiteral("UPDATE records SET synced=1 WHERE synced<>1 AND uuid IN ("), in, close, BindUuid());
        ExecBatched(*m_connection, searchs, kUuidsPerBatch,
                    QStringLiteral("UPDATE record_headers SET synced=1 WHERE synced<>1 AND uuid IN ("), in, close,
                    BindUuid());
        ExecBatched(*m_connection, InStorageOrder(m_clientTagRows, m_clientTags), kUuidsPerBatch,
                    QStringLiteral("UPDATE tags SET synced=1 WHERE synced<>1 AND uuid IN ("), in, close, BindUuid());
    } else {
        // Another program wrote to the notebook while this session ran: a
        // row it changed after the collection read it went up in its older
        // form, and keeps its unsynced mark for the next sync. A row is
        // marked only while it still holds what went up.
        const FieldCipher fields(m_config.session_key);
        for (const QString& uuid : records) {
            const SYNC_RECORD& r = m_clientRecords.at(uuid);
            const bool locked = !r.password_mask.isEmpty();
            const int marked = m_connection->ExecSQL(
                QStringLiteral("UPDATE records SET synced=1 WHERE synced<>1 AND uuid=:uuid AND record_md5=:md5"
                               " AND password_mask=:mask AND title=:title AND password_tip=:tip AND doc_size=:size"
                               " AND (:locked=0 OR (doc=:doc AND url_account=:account AND url_password=:password))"),
                {{":uuid", uuid},
                 {":md5", r.record_md5},
                 {":mask", r.password_mask},
                 {":title", fields.Crypt(r.title, true)},
                 {":tip", fields.Crypt(r.password_tip, true)},
                 {":size", qint64(r.doc_size)},
                 {":locked", locked ? 1 : 0},
                 {":doc", locked ? r.doc : QString()},
                 {":account", locked ? r.url_account : QString()},
                 {":password", locked ? r.url_password : QString()}});
            changedMeanwhile = changedMeanwhile || marked == 0;
        }
        for (const QString& uuid : searchs) {
            const SYNC_SEARCH& h = m_clientSearchs.at(uuid);
            const int marked = m_connection->ExecSQL(
                QStringLiteral("UPDATE record_headers SET synced=1 WHERE synced<>1 AND uuid=:uuid"
                               " AND open_url_key=:open_url_key AND paste_key=:paste_key AND browser=:browser"
                               " AND favorited=:favorited AND tags=:tags AND url=:url"),
                {{":uuid", uuid},
                 {":open_url_key", int(h.open_url_key)},
                 {":paste_key", int(h.paste_key)},
                 {":browser", int(h.browser)},
                 {":favorited", int(h.favorited)},
                 {":tags", fields.Crypt(h.tags, true)},
                 {":url", fields.Crypt(h.url, true)}});
            changedMeanwhile = changedMeanwhile || marked == 0;
        }
        for (const QString& uuid : InStorageOrder(m_clientTagRows, m_clientTags)) {
            const SYNC_TAG& t = m_clientTags.at(uuid);
            const int marked = m_connection->ExecSQL(
                QStringLiteral("UPDATE tags SET synced=1 WHERE synced<>1 AND uuid=:uuid AND counts=:counts"
                               " AND title=:title"),
                {{":uuid", uuid}, {":counts", qint64(t.counts)}, {":title", fields.Crypt(t.title, true)}});
            changedMeanwhile = changedMeanwhile || marked == 0;
        }
    }
    m_connection->ExecSQL(QStringLiteral("PRAGMA secure_delete=1"));
    // Only the journal rows that went out in this upload; rows of a type that
    // is never sent stay.
    std::vector<QString> deletedRecords;
    for (const auto& [uuid, type] : m_clientDeletedRecords) {
        if (type == kDeletedRecord)
            deletedRecords.push_back(uuid);
    }
    std::vector<QString> tags;
    for (const auto& [uuid, type] : m_clientDeletedTags) {
        if (type == kDeletedTag)
            tags.push_back(uuid);
    }
    ExecBatched(*m_connection, deletedRecords, kUuidsPerBatch,
                QStringLiteral("DELETE FROM deletes WHERE type=0 AND uuid IN ("), in, close, BindUuid());
    ExecBatched(*m_connection, tags, kUuidsPerBatch,
                QStringLiteral("DELETE FROM deletes WHERE type=2 AND uuid IN ("), in, close, BindUuid());
    return changedMeanwhile;
}

void QuDataSync::DeleteResolvedJournalRows()
{
    ExecBatched(*m_connection, m_resolvedDeletes, kUuidsPerBatch, QStringLiteral("DELETE FROM deletes WHERE uuid IN ("),
                QStringLiteral(":u#"), QStringLiteral(")"), BindUuid());
}

void QuDataSync::LeavePendingRows(qint64 dataVersion)
{
    // The stamp after the commit, read under a read lock; the data version
    // (which changes only when another connection commits) tells that no
    // other commit came between this one and the lock.
    db::FileStampBytes stamp{};
    bool alone = false;
    db::RunInTransaction(*m_connection, [&] {
        alone = m_connection->DataVersion() == dataVersion
            && m_connection->FileStamp(&stamp);
    });
    if (!alone)
        return;
    QuPendingRows& rest = *m_carry;
    rest.path = m_connection->Param(QStringLiteral("Database"));
    rest.stamp = stamp;
    rest.sealRatio = m_sealRatio;
    // What went up is marked; the rest is what a search would find now.
    // Both lists are in storage order: one pass takes the sent rows out.
    auto keep = [](std::vector<PendingRow>& rows, QHash<QString, qint64>& rowids,
                   const std::vector<std::pair<qint64, QString>>& collected, const auto& sent,
                   std::vector<PendingRow>& kept, QHash<QString, qint64>& keptRowids) {
        std::vector<qint64> gone;
        gone.reserve(sent.size());
        for (const auto& [rowid, uuid] : collected) {
            if (sent.count(uuid) > 0) {
                gone.push_back(rowid);
                rowids.remove(uuid);
            }
        }
        std::sort(gone.begin(), gone.end());
        kept.reserve(rows.size() - std::min(rows.size(), gone.size()));
        auto next = gone.begin();
        for (PendingRow& row : rows) {
            while (next != gone.end() && *next < row.rowid)
                ++next;
            if (next == gone.end() || *next != row.rowid)
                kept.push_back(std::move(row));
        }
        keptRowids = std::move(rowids);
        rows.clear();
    };
    keep(m_pendingRecords, m_pendingRecordRowid, m_clientRecordRows, m_clientRecords, rest.records, rest.recordRowid);
    keep(m_pendingSearchs, m_pendingSearchRowid, m_clientSearchRows, m_clientSearchs, rest.searchs, rest.searchRowid);
    rest.valid = true;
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
    bool committed = false;
    int32_t synced = 0;
    // The rows still unsynced can be left for the next session when this
    // commit writes nothing but its marks (the server sent no records,
    // headers or deletions) and nobody wrote to the file since the
    // collection saw it.
    bool carry = m_carry && m_writeable && m_serverRecords.empty() && m_serverSearchs.empty()
        && m_serverDeletedRecords.empty() && m_localCopies.empty();
    qint64 dataVersion = 0;
    if (m_carry)
        m_carry->Clear();
    try {
        m_connection->SetConnected(true);
        // A large commit keeps its changed pages in memory until it commits
        // instead of spilling them (and syncing the journal) on the way, and
        // the index pages its rows land in stay decrypted while it runs.
        const db::PageCacheScope cache(
            *m_connection, std::max(qint64(32) << 20, db::PageCacheScope::BytesForFile(
                                                          m_connection->Param(QStringLiteral("Database")))));
        db::RunInTransaction(*m_connection, [&] {
            m_connection->ExecSQL(QStringLiteral("UPDATE config SET value=:value WHERE name='synced_at'"),
                                  {{":value", QString::number(syncedAt)}});
            // The transaction has written: no other connection commits until
            // it ends, and the stamp tells whether one did since the
            // collection read the rows.
            db::FileStampBytes found{};
            const bool alone = m_scanStamped && m_connection->FileStamp(&found) && found == m_scanStamp;
            SaveServerRecords();
            SaveServerSearchs();
            SaveServerTags(1);
            SaveServerDeletedTags();
            SaveServerDeletedRecords();
            bool changedMeanwhile = false;
            if (m_writeable)
                changedMeanwhile = MarkClientUpdateSynced(alone);
            DeleteResolvedJournalRows();
            synced = pending || changedMeanwhile ? 0 : 1;
            m_connection->ExecSQL(QStringLiteral("UPDATE config SET value=:value WHERE name='synced'"),
                                  {{":value", QString::number(synced)}});
            carry = carry && alone;
            if (carry)
                dataVersion = m_connection->DataVersion();
        });
        committed = true;
        if (carry)
            LeavePendingRows(dataVersion);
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
        m_pending = synced == 0;
    }
    return committed;
}

} // namespace quillo
