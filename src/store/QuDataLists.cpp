// Record lists by view, tags with their counts, the tags page's data.
#include "QuData.h"

#include "codec/CodecAdapters.h"
#include "StoreInternal.h"

#include <optional>
#include <vector>

namespace quillo {

using store_internal::Guarded;
using store_internal::kUuidLength;
using store_internal::LikePattern;
using store_internal::OperationScope;

namespace {

// One list entry with its text fields already decrypted. Rows are gathered while the guarded query
// runs, and the view is filled from them only after the query and its connection scope have ended.
// Tag rows use only uuid and title.
struct ListRow {
    QString uuid;
    QString title;
    QString url;
    QString tags;
    int32_t created_at = 0;
    bool favorite = false;
    bool locked = false;
};

// Stored lists end each tag with a comma (SetRecordTag writes "work,home,"), so the split always
// yields a trailing empty piece: "work,home," gives "work", "home", "". Callers test pieces with
// contains, and the empty piece can only match an empty tag, which SetRecordTag refuses.
QStringList SplitTags(const QString& list)
{
    return list.split(QLatin1Char(','));
}

// Where a view's query (open) has the fields of its record rows.
struct RecordColumns {
    // Looks up each name once, so the row loop reads every field by index instead of by name.
    explicit RecordColumns(const db::Query& query)
        : uuid(query.FieldIndex(QStringLiteral("uuid"))),
          title(query.FieldIndex(QStringLiteral("title"))),
          url(query.FieldIndex(QStringLiteral("url"))),
          tags(query.FieldIndex(QStringLiteral("tags"))),
          createdAt(query.FieldIndex(QStringLiteral("created_at"))),
          favorited(query.FieldIndex(QStringLiteral("favorited"))),
          locked(query.FieldIndex(QStringLiteral("locked")))
    {
    }
    // Field positions in the query's result, one per column of kListColumns.
    int uuid, title, url, tags, createdAt, favorited, locked;
};

// One record row of a view's query, its fields decrypted.
ListRow ReadRecordRow(const db::Query& query, const RecordColumns& at, const FieldCipher& cipher)
{
    // uuid and the flags are stored as they are. Title, url and tags are kept in cipher form, and
    // the false argument asks Crypt for the plain form, as CryptField(..., true) gives the stored
    // form elsewhere.
    ListRow row;
    row.uuid = query.FieldText(at.uuid);
    row.title = cipher.Crypt(query.FieldText(at.title), false);
    row.url = cipher.Crypt(query.FieldText(at.url), false);
    row.tags = cipher.Crypt(query.FieldText(at.tags), false);
    // created_at is narrowed to 32 bits, the width ListRow and FormatUnixTime take.
    row.created_at = static_cast<int32_t>(query.FieldInt(at.createdAt));
    // Any value above zero counts as set, and zero or below as clear.
    row.favorite = query.FieldInt(at.favorited) > 0;
    row.locked = query.FieldInt(at.locked) > 0;
    return row;
}

void AddRecordRow(QuStoreView* view, const ListRow& row)
{
    // The creation time reaches the view already formatted as text.
    view->AddRecordItem(row.uuid, row.title, false, row.locked, row.favorite, FormatUnixTime(row.created_at),
                        row.tags, row.url);
}

} // namespace

namespace {

// The condition of a view's records (" WHERE ..." or ""); the one-tag view
// binds :pattern (BindListCondition).
QString ListCondition(const QuSearch& search)
{
    // A record with an empty url is a note. url > '' holds for every non-empty text, so every
    // record with a url is a link.
    switch (search.type) {
    case QuViewNotes:
        return QStringLiteral(" WHERE url = ''");
    case QuViewLinks:
        return QStringLiteral(" WHERE url > ''");
    case QuViewFavorites:
        return QStringLiteral(" WHERE favorited = 1");
    case QuViewTag:
        // An empty tag text selects records whose stored tag list is the empty string. Any other
        // text selects records whose stored list LIKE-matches the pattern that BindListCondition
        // binds.
        return search.text.isEmpty() ? QStringLiteral(" WHERE tags = ''") : QStringLiteral(" WHERE tags LIKE :pattern");
    default: // QuViewAll, QuViewVisited, and any value outside the views: everything
        return QString();
    }
}

// Binds what ListCondition(search) left open in query: the pattern of the
// one-tag view, made from the tag's stored form under the session key sk.
void BindListCondition(db::Query& query, const QuSearch& search, const QString& sk)
{
    // This test must stay the same as ListCondition's tag branch, because only that branch puts
    // :pattern into the SQL. The tag is turned into its stored form so the LIKE compares cipher
    // text with cipher text.
    if (search.type == QuViewTag && !search.text.isEmpty()) {
        query.Bind(":pattern", LikePattern(CryptField(search.text, sk, true)));
    }
}

// Shared by BuildListSql and LoadRecordItem. RecordColumns finds the fields by name, so reordering
// this list does not change how rows are read.
const QString kListColumns = QStringLiteral("SELECT uuid, created_at, title, url, favorited, locked, tags FROM record_headers");

} // namespace

QString QuData::BuildListSql(const QuSearch& search) const
{
    // The tags page reads the tags table instead of record_headers, and it has no ORDER BY.
    if (search.type == QuViewTags) {
        return QStringLiteral("SELECT uuid, title FROM tags");
    }
    // Under DESC, SQLite puts NULL visited_at last, so records never opened follow the visited
    // ones, newest created first. Example: favourites become "... FROM record_headers WHERE
    // favorited = 1 ORDER BY created_at DESC".
    const QString order = search.type == QuViewVisited ? QStringLiteral(" ORDER BY visited_at DESC, created_at DESC")
                                                       : QStringLiteral(" ORDER BY created_at DESC");
    return kListColumns + ListCondition(search) + order;
}

// The view is cleared first, so a closed notebook or a failed query leaves it empty. A closed
// notebook still counts as success. A null view runs the query, and the tag cleanup, without
// showing anything.
bool QuData::LoadRecordList(const QuSearch& search, QuStoreView* view)
{
    if (view) {
        view->ClearRecordItems();
    }
    if (!m_open) {
        return true;
    }
    const bool tagList = search.type == QuViewTags;
    std::vector<ListRow> rows;
    bool ok;
    {
        OperationScope scope(m_connection);
        ok = Guarded("LoadRecordList", false, [&] {
            const QString& sk = m_config.session_key;
            // Computed for every view but used only by the cleanup of an unused tag below.
            const QString tagCipher = CryptField(search.text, sk, true);
            // The view's order is a sort of every row the scan finds; with
            // room for them in the cache it stays in memory instead of
            // merging runs through temporary files.
            const db::PageCacheScope cache(*m_connection, db::PageCacheScope::BytesForFile(
                                                              m_connection->Param(QStringLiteral("Database"))));
            db::Query query(*m_connection, BuildListSql(search));
            BindListCondition(query, search, sk);
            query.Open();
            // These two positions serve only the tags page. RecordColumns is built only for record
            // views, because the tags query has no url, tags or flag fields.
            const int uuidAt = query.FieldIndex(QStringLiteral("uuid"));
            const int titleAt = query.FieldIndex(QStringLiteral("title"));
            const std::optional<RecordColumns> columns =
                tagList ? std::nullopt : std::make_optional(RecordColumns(query));
            const FieldCipher cipher(sk);
            for (; !query.Eof(); query.Next()) {
                if (tagList) {
                    ListRow row;
                    row.uuid = query.FieldText(uuidAt);
                    row.title = cipher.Crypt(query.FieldText(titleAt), false);
                    rows.push_back(std::move(row));
                } else {
                    rows.push_back(ReadRecordRow(query, *columns, cipher));
                }
            }
            query.Close();
            // A one-tag view with no rows means no stored list holds the tag any more. Its tags
            // row is removed by matching its stored title. The delete runs as part of listing,
            // with no transaction shown here.
            if (rows.empty() && search.type == QuViewTag && !search.text.isEmpty()) {
                // A tag that no record holds any more goes when its view is listed.
                m_connection->ExecSQL(QStringLiteral("DELETE FROM tags WHERE title = :title"),
                                      {{":title", tagCipher}});
            }
            return true;
        });
    }
    // On failure the view stays as cleared above and gets no partial rows.
    if (!ok) {
        return false;
    }
    if (!view) {
        return true;
    }
    // The tags page always starts with the no-tags entry, followed by each tag in the order the
    // query returned them.
    if (tagList) {
        view->AddNoTagsItem();
        for (const ListRow& row : rows) {
            view->AddTagItem(row.uuid, row.title);
        }
        return true;
    }
    for (const ListRow& row : rows) {
        AddRecordRow(view, row);
    }
    return true;
}

// Re-reads one record under the same view condition as the list. A record that has left the view,
// such as one no longer favourited in the favourites view, adds nothing but still returns true.
// The view is not cleared, so at most one entry is added to what it already shows.
bool QuData::LoadRecordItem(const QuSearch& search, const QString& uuid, QuStoreView* view)
{
    if (!m_open || !view || search.type == QuViewTags || uuid.size() != kUuidLength) {
        return false;
    }
    std::vector<ListRow> rows;
    {
        OperationScope scope(m_connection);
        const bool ok = Guarded("LoadRecordItem", false, [&] {
            const QString& sk = m_config.session_key;
            const QString condition = ListCondition(search);
            // Joins the uuid test onto the view condition. With no condition (all or visited) this
            // gives " WHERE uuid = :uuid". For notes it gives " WHERE url = '' AND uuid = :uuid".
            db::Query query(*m_connection, kListColumns + condition
                                               + (condition.isEmpty() ? QStringLiteral(" WHERE") : QStringLiteral(" AND"))
                                               + QStringLiteral(" uuid = :uuid"));
            BindListCondition(query, search, sk);
            query.Bind(":uuid", uuid);
            query.Open();
            // Only the first row is read, so at most one entry is added.
            if (!query.Eof()) {
                rows.push_back(ReadRecordRow(query, RecordColumns(query), FieldCipher(sk)));
            }
            query.Close();
            return true;
        });
        if (!ok) {
            return false;
        }
    }
    for (const ListRow& row : rows) {
        AddRecordRow(view, row);
    }
    return true;
}

// Adds or removes one tag in a record's comma-ended list. It then recounts the tag across all
// records: at zero the tag's row goes, otherwise the row is rewritten with the new count. Returns
// false for a missing record, an add of a tag already held, a removal of a tag not held, or a
// refused add.
bool QuData::SetRecordTag(const QString& uuid, const QString& tag, bool add)
{
    if (!m_open || tag.isEmpty()) {
        return false;
    }
    OperationScope scope(m_connection);
    return Guarded("SetRecordTag", false, [&] {
        const QString& sk = m_config.session_key;
        const QVariant stored = m_connection->ExecSQLScalar(
            QStringLiteral("SELECT tags FROM record_headers WHERE uuid = :uuid"), {{":uuid", uuid}});
        // A uuid that names no header gives a null value, which tells a missing record from one
        // with no tags.
        if (stored.isNull()) {
            return false; // no such record
        }
        const QString oldList = CryptField(stored.toString(), sk, false);
        const QStringList pieces = SplitTags(oldList);
        // The match is against whole pieces, so the tag "ab" is not found in "abc,".
        const bool found = pieces.contains(tag);
        QString list;
        if (add) {
            // The comma ends a tag in the list: a tag holding one would read
            // back as two.
            if (tag.contains(QLatin1Char(','))) {
                store_internal::ThreadFault() = QuFaultTagComma;
                return false;
            }
            store_internal::RequireWholeField(tag);
            if (found) {
                return false;
            }
            // "work," plus "home" gives "work,home,", and an empty list gives "home,".
            list = oldList + tag + QLatin1Char(',');
            // A list that the field cipher keeps as it stands holds no cipher
            // form of its tags: no count or tag view would find them.
            if (!FieldCipherHides(list)) {
                store_internal::ThreadFault() = QuFaultTagListFull;
                return false;
            }
        } else {
            if (!found) {
                return false;
            }
            // Rebuilt from the remaining pieces, so the trailing empty piece is dropped. Removing
            // "work" from "work,home," gives "home,", and removing the only tag gives "".
            for (const QString& piece : pieces) {
                if (!piece.isEmpty() && piece != tag) {
                    list += piece + QLatin1Char(',');
                }
            }
        }
        const QString tagCipher = CryptField(tag, sk, true);
        db::RunInTransaction(*m_connection, [&] {
            m_connection->ExecSQL(QStringLiteral("UPDATE record_headers SET tags = :tags, synced = 0 WHERE uuid = :uuid"),
                                  {{":tags", CryptField(list, sk, true)}, {":uuid", uuid}});
            // The count runs after this record's list is rewritten, so it includes the change. It
            // uses the same LIKE over cipher text as the one-tag view, so it equals the number of
            // rows that view would list.
            const qint64 count = m_connection->ExecSQLScalar(
                QStringLiteral("SELECT count(*) FROM record_headers WHERE tags LIKE :pattern"),
                {{":pattern", LikePattern(tagCipher)}}).toLongLong();
            if (count <= 0) {
                m_connection->ExecSQL(QStringLiteral("DELETE FROM tags WHERE title = :title"), {{":title", tagCipher}});
            } else {
                // COALESCE keeps the uuid an existing row for this title already has, so a tag
                // keeps its identity on the tags page. NewRecordId is used only when the tag has
                // no row yet.
                m_connection->ExecSQL(
                    QStringLiteral("INSERT OR REPLACE INTO tags (uuid, title, counts)"
                                   " VALUES (COALESCE((SELECT uuid FROM tags WHERE title = :title), :fresh), :title, :n)"),
                    {{":title", tagCipher}, {":fresh", NewRecordId()}, {":n", count}});
            }
            MarkUnsynced();
        });
        return true;
    });
}

// Fills created time, document size and the decrypted tag list from the record. It then collects
// every tag in the tags table that the record does not hold into otherTags, comma-ended. It tests
// m_connection rather than m_open.
bool QuData::GetRecordTagsInfo(QuRecordTagsInfo* info, const QString& uuid)
{
    if (!info || !m_connection) {
        return false;
    }
    OperationScope scope(m_connection);
    QString others;
    bool read = false;
    Guarded("GetRecordTagsInfo", false, [&] {
        const QString& sk = m_config.session_key;
        QStringList own;
        {
            db::Query query(*m_connection, QStringLiteral(
                "SELECT record_headers.created_at AS created_at, records.doc_size AS doc_size,"
                " record_headers.tags AS tags"
                " FROM record_headers LEFT JOIN records ON record_headers.uuid = records.uuid"
                " WHERE record_headers.uuid = :uuid"));
            query.Bind(":uuid", uuid);
            query.Open();
            // No header row: the lambda returns false, read stays false, and otherTags is left
            // untouched.
            if (query.Eof()) {
                return false;
            }
            info->created_at = static_cast<int32_t>(query.FieldInt("created_at"));
            info->doc_size = static_cast<int32_t>(query.FieldInt("doc_size"));
            // Document size comes through a LEFT JOIN, so it is read even when only the header row
            // exists.
            info->tags = CryptField(query.FieldText("tags"), sk, false);
            own = SplitTags(info->tags);
            read = true;
        }
        db::Query tags(*m_connection, QStringLiteral("SELECT title FROM tags"));
        tags.Open();
        for (; !tags.Eof(); tags.Next()) {
            const QString title = CryptField(tags.FieldText("title"), sk, false);
            // Example: the record holds "a,b," and the tags table holds a, b and c, so others
            // becomes "c,".
            if (!own.contains(title)) {
                others += title + QLatin1Char(',');
            }
        }
        return true;
    });
    // otherTags is assigned only once the record's row was read.
    if (read) {
        info->otherTags = others;
    }
    return read;
}

} // namespace quillo
