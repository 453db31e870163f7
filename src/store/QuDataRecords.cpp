// Records, locks, favourites, deletion and saved versions.
#include "QuData.h"

#include "codec/CodecAdapters.h"
#include "StoreInternal.h"

#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quillo {

using store_internal::DecodeContentStrict;
using store_internal::EncodeContent;
using store_internal::EncodeField;
using store_internal::Guarded;
using store_internal::kUuidLength;
using store_internal::OperationScope;

namespace {

// Versions kept per record. SaveVersion removes the oldest once six exist, so six remain after
// each save.
constexpr int kMaxVersions = 6;
// Rows of a bulk delete between two reports of its progress.
constexpr int kDeleteBatch = 256;
// A bulk delete of at least one record in this many rebuilds the record
// tables' search indexes once instead of taking each row out of them.
constexpr qint64 kRebuildIndexesShare = 5;

// The columns a version copies from records and gives back. RestoreVersion spells out the
// record_backups columns in this same order, so a column added here needs adding there too.
const QString kColumnsOfVersion = QStringLiteral(
    "doc_size, doc_compressed, record_md5, password_mask, title, password_tip, url_account, url_password, doc");

// Whether a record of a notebook may be asked for by uuid: QuResultDone, or
// the code that says why not.
int RecordAccess(bool open, const QString& uuid)
{
    // A closed notebook is reported before a bad uuid.
    if (!open) {
        return QuResultNotOpen;
    }
    if (uuid.size() != kUuidLength) {
        return QuResultBadUuid;
    }
    return QuResultDone;
}

} // namespace

// Drops every index on the two record tables that has its own SQL, and keeps the CREATE statements
// for Rebuild. Indexes with NULL sql, which SQLite makes itself for constraints, are not touched.
// The drops run only after the block has ended the query over sqlite_master.
store_internal::SearchIndexRebuild::SearchIndexRebuild(db::Connection& connection) : m_connection(&connection)
{
    std::vector<QString> names;
    {
        db::Query query(connection, QStringLiteral(
            "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"
            " AND tbl_name IN ('records', 'record_headers') ORDER BY name"));
        query.Open();
        for (; !query.Eof(); query.Next()) {
            names.push_back(query.FieldText("name"));
            m_statements.push_back(query.FieldText("sql"));
        }
    }
    for (QString& name : names) {
        // A double quote inside a name is doubled, so the quoted name stays one identifier.
        name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        connection.ExecSQL(QStringLiteral("DROP INDEX \"%1\";").arg(name));
    }
}

// Recreates the indexes in name order, then clears the statements so a second call runs nothing.
void store_internal::SearchIndexRebuild::Rebuild()
{
    for (const QString& statement : m_statements) {
        m_connection->ExecSQL(statement);
    }
    m_statements.clear();
}

// The digest covers doc, account and password as held in record.
QString QuData::RecordDigest(const QuRecord& record) const
{
    return RecordMd5(record.doc, record.url_account, record.url_password);
}

// Returns 0 when the record has no lock (empty mask), 1 when the password matches the mask, and 2
// when it does not. Callers refuse on 2, decrypt with the record password on 1, and otherwise use
// the session key.
int QuData::CheckRecordPassword(const QString& password, const QString& mask)
{
    if (mask.isEmpty()) {
        return 0;
    }
    return CheckPasswordMask(password, mask) ? 1 : 2;
}

// Codes: 0 means no lock and no new password, so nothing is done. 1 means locked, with the old
// password empty or wrong. 2 means lock an unlocked record. 3 means change the password of a lock.
// 4 means remove a lock. Example: with a mask, old password "p" matching and new password "", the
// result is 4.
int QuData::LockTransition(const QString& oldPassword, const QString& newPassword, const QString& mask)
{
    if (!mask.isEmpty() && !oldPassword.isEmpty() && CheckPasswordMask(oldPassword, mask)) {
        return newPassword.isEmpty() ? 4 : 3;
    }
    if (!mask.isEmpty()) {
        return 1;
    }
    return newPassword.isEmpty() ? 0 : 2;
}

// Writes the new record's content row and header row in one transaction. The title is taken from
// the note and returned in record.title, and record.uuid is set only once the transaction is done.
// Content is kept under the session key, because a new record has no lock.
int QuData::CreateRecord(QuRecord& record)
{
    if (!m_open) {
        return QuResultNotOpen;
    }
    if (record.doc.isEmpty()) {
        return QuResultEmptyNote;
    }
    OperationScope scope(m_connection);
    return Guarded("CreateRecord", int(QuResultNotFound), [&] {
        const QString& sk = m_config.session_key;
        const QString uuid = NewRecordId();
        const QString doc = EncodeContent(record.doc, sk, true);
        const QString account = EncodeContent(record.url_account, sk, false);
        const QString password = EncodeContent(record.url_password, sk, false);
        const QString urlCipher = EncodeField(record.url, sk);
        // Both tables hold the title in stored form. titleex and urlex are search keys made from
        // the plain title and url.
        const QString title = TitleFromNote(record.doc);
        record.title = title;
        const QString titleCipher = CryptField(title, sk, true);
        db::RunInTransaction(*m_connection, [&] {
            m_connection->ExecSQL(
                QStringLiteral("INSERT INTO records (uuid, doc, url_account, url_password, record_md5, title, doc_size)"
                               " VALUES (:uuid, :doc, :account, :password, :md5, :title, :size)"),
                {{":uuid", uuid}, {":doc", doc}, {":account", account}, {":password", password},
                 {":md5", RecordDigest(record)}, {":title", titleCipher}, {":size", int(record.doc.size())}});
            m_connection->ExecSQL(
                QStringLiteral("INSERT INTO record_headers (uuid, title, titleex, url, urlex)"
                               " VALUES (:uuid, :title, :titleex, :url, :urlex)"),
                {{":uuid", uuid}, {":title", titleCipher}, {":titleex", TitleSearchKey(title, sk)},
                 {":url", urlCipher}, {":urlex", UrlSearchKey(record.url, sk)}});
            MarkUnsynced();
        });
        record.uuid = uuid;
        return int(QuResultDone);
    });
}

// A locked record's content is encrypted under the password given, while the header fields always
// use the session key. The records row is always marked unsynced. The header's synced is reset
// only when its url changed or no header row was found. A version of the new content is saved in
// the same transaction.
int QuData::UpdateRecord(QuRecord& record)
{
    if (const int access = RecordAccess(m_open, record.uuid); access != QuResultDone) {
        return access;
    }
    OperationScope scope(m_connection);
    // Set when the record is not (or no longer) in the notebook: another
    // program or a sync deleted it.
    bool gone = false;
    const int result = Guarded("UpdateRecord", int(QuResultNotFound), [&] {
        const QString& sk = m_config.session_key;
        QString mask;
        QString storedUrl;
        bool headerFound = false;
        {
            // Joined from records, so a records row without a header is still found. A NULL
            // header_uuid marks that case.
            db::Query query(*m_connection, QStringLiteral(
                "SELECT records.password_mask AS password_mask, record_headers.url AS url,"
                " record_headers.uuid AS header_uuid"
                " FROM records LEFT JOIN record_headers ON records.uuid = record_headers.uuid"
                " WHERE records.uuid = :uuid"));
            query.Bind(":uuid", record.uuid);
            query.Open();
            if (query.Eof()) {
                gone = true;
                return int(QuResultNotFound);
            }
            mask = query.FieldText("password_mask");
            storedUrl = query.FieldText("url");
            headerFound = !query.FieldIsNull("header_uuid");
        }
        const int check = CheckRecordPassword(record.password, mask);
        if (check == 2) {
            return int(QuResultWrongPassword);
        }
        // Check 1 uses the record's own password, and check 0 (no lock) uses the session key.
        const QString key = check == 1 ? record.password : sk;
        const QString account = EncodeContent(record.url_account, key, false);
        const QString password = EncodeContent(record.url_password, key, false);
        const QString doc = EncodeContent(record.doc, key, true);
        const QString title = TitleFromNote(record.doc);
        record.title = title;
        const QString titleCipher = CryptField(title, sk, true);
        const QString urlCipher = EncodeField(record.url, sk);
        // The url is compared in stored form. A missing header counts as changed.
        const bool urlChanged = !headerFound || urlCipher != storedUrl;
        db::RunInTransaction(*m_connection, [&] {
            m_connection->ExecSQL(
                QStringLiteral("UPDATE record_headers SET url = :url, urlex = :urlex, title = :title,"
                               " titleex = :titleex, synced = CASE WHEN :changed THEN 0 ELSE synced END"
                               " WHERE uuid = :uuid"),
                {{":url", urlCipher}, {":urlex", UrlSearchKey(record.url, sk)}, {":title", titleCipher},
                 {":titleex", TitleSearchKey(title, sk)}, {":changed", urlChanged}, {":uuid", record.uuid}});
            // The digest here covers the encoded forms, not the plain ones. The changed-row count
            // shows whether the row still existed.
            const int updated = m_connection->ExecSQL(
                QStringLiteral("UPDATE records SET synced = 0, doc_size = :size, title = :title, record_md5 = :md5,"
                               " doc = :doc, url_account = :account, url_password = :password WHERE uuid = :uuid"),
                {{":size", int(record.doc.size())}, {":title", titleCipher},
                 {":md5", RecordMd5(doc, account, password)}, {":doc", doc}, {":account", account},
                 {":password", password}, {":uuid", record.uuid}});
            if (updated == 0) {
                // Deleted by another program since it was read above: the
                // text was stored nowhere.
                gone = true;
                throw store_internal::StoreError("the record was deleted meanwhile");
            }
            MarkUnsynced();
            // Runs after the update, so the version copies the content just written.
            SaveVersionKeepingTheSave("UpdateRecord", record.uuid);
        });
        return int(QuResultDone);
    });
    // Set after the guarded call, for both the read that found nothing and the update that changed
    // nothing.
    if (gone) {
        store_internal::ThreadFault() = QuFaultNoRecord;
    }
    return result;
}

// Decrypts a record for display. The tip is decrypted before the password check, so a caller gets
// the hint even when the password is wrong. The visit time is written only after a successful
// read.
int QuData::ReadRecord(QuRecord& record)
{
    if (const int access = RecordAccess(m_open, record.uuid); access != QuResultDone) {
        return access;
    }
    OperationScope scope(m_connection);
    const int result = Guarded("ReadRecord", int(QuResultNotFound), [&] {
        const QString& sk = m_config.session_key;
        db::Query query(*m_connection, QStringLiteral(
            "SELECT records.password_mask AS password_mask, records.password_tip AS password_tip,"
            " record_headers.tags AS tags, record_headers.url AS url, records.url_account AS url_account,"
            " records.url_password AS url_password, records.doc AS doc, records.doc_compressed AS doc_compressed"
            " FROM records LEFT JOIN record_headers ON records.uuid = record_headers.uuid"
            " WHERE records.uuid = :uuid"));
        query.Bind(":uuid", record.uuid);
        query.Open();
        if (query.Eof()) {
            store_internal::ThreadFault() = QuFaultNoRecord;
            return int(QuResultNotFound);
        }
        const QString mask = query.FieldText("password_mask");
        record.password_tip = CryptField(query.FieldText("password_tip"), sk, false);
        const int check = CheckRecordPassword(record.password, mask);
        if (check == 2) {
            return int(QuResultWrongPassword);
        }
        // A locked record's content opens with its own password, and anything else opens with the
        // session key.
        const QString key = check == 1 ? record.password : sk;
        record.locked = !mask.isEmpty();
        record.tags = CryptField(query.FieldText("tags"), sk, false);
        record.url = CryptField(query.FieldText("url"), sk, false);
        // The last flag is true only for doc, matching EncodeContent's flag for doc in the writes.
        record.url_account = CryptContent(query.FieldText("url_account"), key, false, false);
        record.url_password = CryptContent(query.FieldText("url_password"), key, false, false);
        record.doc = CryptContent(query.FieldText("doc"), key, false, true);
        return int(QuResultDone);
    });
    if (result == QuResultDone) {
        // A visit time that cannot be written (read-only file, full disk)
        // does not undo a read that succeeded.
        Guarded("ReadRecord", false, [&] {
            // Unix seconds, the value the visited view orders by.
            m_connection->ExecSQL(QStringLiteral("UPDATE record_headers SET visited_at = strftime('%s','now')"
                                                 " WHERE uuid = :uuid"),
                                  {{":uuid", record.uuid}});
            return true;
        });
    }
    return result;
}

// Moves a record's content from its old key to its new key following LockTransition's code. The
// mask, header lock mark and hint are updated, and earlier versions are brought under the new
// lock. Code 0 writes nothing and reports done. Code 1 reports a wrong password.
int QuData::SetRecordLock(const QString& uuid, const QString& oldPassword, const QString& newPassword,
                          const QString& hint)
{
    if (const int access = RecordAccess(m_open, uuid); access != QuResultDone) {
        return access;
    }
    OperationScope scope(m_connection);
    const int result = Guarded("SetRecordLock", int(QuResultNotFound), [&] {
        const QString& sk = m_config.session_key;
        QString mask, account, password, doc;
        {
            db::Query query(*m_connection, QStringLiteral(
                "SELECT password_mask, url_account, url_password, doc, doc_compressed FROM records WHERE uuid = :uuid"));
            query.Bind(":uuid", uuid);
            query.Open();
            if (query.Eof()) {
                return int(QuResultNotFound);
            }
            mask = query.FieldText("password_mask");
            account = query.FieldText("url_account");
            password = query.FieldText("url_password");
            doc = query.FieldText("doc");
        }
        const int transition = LockTransition(oldPassword, newPassword, mask);
        if (transition == 0) {
            return int(QuResultDone);
        }
        if (transition == 1) {
            return int(QuResultWrongPassword);
        }
        // Code 2 goes from the session key to the new password. Code 3 goes from the old password
        // to the new one. Code 4 goes from the old password to the session key.
        const QString oldKey = transition == 2 ? sk : oldPassword;
        const QString newKey = transition == 4 ? sk : newPassword;
        // The envelope sees the password as UTF-8 up to a NUL: another text
        // would open the lock.
        store_internal::RequireWholeText(newPassword);
        const QString newAccount = EncodeContent(DecodeContentStrict(account, oldKey, false), newKey, false);
        const QString newPasswordForm = EncodeContent(DecodeContentStrict(password, oldKey, false), newKey, false);
        const QString newDoc = EncodeContent(DecodeContentStrict(doc, oldKey, true), newKey, true);
        // An unlock clears the mask. A lock whose mask comes back empty is stopped by the throw
        // before anything is written.
        const QString newMask = transition == 4 ? QString() : MakePasswordMask(newPassword);
        if (transition != 4 && newMask.isEmpty()) {
            throw store_internal::StoreError("the lock password verifier could not be made");
        }
        // The hint is stored under the session key, which is how ReadRecord opens it without the
        // record password. It is written for every transition, unlock included.
        const QString tipCipher = EncodeField(hint, sk);
        db::RunInTransaction(*m_connection, [&] {
            m_connection->ExecSQL(
                QStringLiteral("UPDATE records SET synced = 0, doc = :doc, url_account = :account,"
                               " url_password = :password, password_tip = :tip, password_mask = :mask"
                               " WHERE uuid = :uuid"),
                {{":doc", newDoc}, {":account", newAccount}, {":password", newPasswordForm},
                 {":tip", tipCipher}, {":mask", newMask}, {":uuid", uuid}});
            // Versions saved before the lock would otherwise restore the
            // record in the clear. An unlock leaves them as they are.
            if (transition != 4) {
                RelockVersions(uuid, transition, oldPassword, newPassword, newMask, tipCipher);
            }
            // The header's lock mark follows the new mask.
            m_connection->ExecSQL(QStringLiteral("UPDATE record_headers SET locked = :locked WHERE uuid = :uuid"),
                                  {{":locked", newMask.isEmpty() ? 0 : 1}, {":uuid", uuid}});
            MarkUnsynced();
            SaveVersionKeepingTheSave("SetRecordLock", uuid);
        });
        return int(QuResultDone);
    });
    return result;
}

// All uuids are updated in one transaction. A uuid with no header changes nothing, and the call
// still returns true.
bool QuData::SetFavorites(const QStringList& uuids, bool favorite)
{
    if (!m_open || uuids.isEmpty()) {
        return false;
    }
    OperationScope scope(m_connection);
    return Guarded("SetFavorites", false, [&] {
        db::RunInTransaction(*m_connection, [&] {
            for (const QString& uuid : uuids) {
                m_connection->ExecSQL(
                    QStringLiteral("UPDATE record_headers SET favorited = :fav, synced = 0 WHERE uuid = :uuid"),
                    {{":fav", favorite ? 1 : 0}, {":uuid", uuid}});
            }
            MarkUnsynced();
        });
        return true;
    });
}

// Unlike SetFavorites, the uuid is not checked and no empty input is refused.
bool QuData::SetFavorite(bool favorite, const QString& uuid)
{
    if (!m_open) {
        return false;
    }
    OperationScope scope(m_connection);
    return Guarded("SetFavorite", false, [&] {
        db::RunInTransaction(*m_connection, [&] {
            m_connection->ExecSQL(
                QStringLiteral("UPDATE record_headers SET favorited = :fav, synced = 0 WHERE uuid = :uuid"),
                {{":fav", favorite ? 1 : 0}, {":uuid", uuid}});
            MarkUnsynced();
        });
        return true;
    });
}

// Requires uuids sorted and without duplicates, because the version lookup uses binary_search. It
// runs inside the caller's transaction. Returns the rows removed from record_headers and records
// together, so a record with both rows counts 2.
int QuData::DeleteRows(const std::vector<QByteArray>& uuids, const std::function<bool(int done)>& step)
{
    // Each table is walked once in the order of the (sorted) uuids, one row
    // at a time: the engine then searches each key once, where a statement
    // with a list of uuids would sort the list into a table of its own and
    // search each key in it again. What each delete changed tells which
    // uuids named a record.
    const QString uuid = QStringLiteral(":uuid");
    // named[i] becomes 1 when uuids[i] removed a header or records row. It decides which uuids are
    // journalled.
    std::vector<char> named(uuids.size(), 0);
    int deleted = 0;
    int done = 0;
    using Uuids = std::vector<QByteArray>;
    // mark adds changes to deleted and marks named. unchanged collects the indexes whose statement
    // changed nothing. counted decides whether a row advances done and can trigger step.
    const auto walk = [&](const QString& sql, const db::Params& params, const Uuids& values, bool mark,
                          std::vector<int>* unchanged, bool counted) {
        const bool whole = m_connection->ExecEach(sql, params, uuid, values, [&](int index, int changes) {
            if (mark && changes > 0) {
                named[static_cast<size_t>(index)] = 1;
                deleted += changes;
            }
            if (unchanged && changes == 0) {
                unchanged->push_back(index);
            }
            if (!counted) {
                return true;
            }
            ++done;
            // step is called at 256, 512 and so on. A false return stops ExecEach, and the walk
            // throws.
            return !step || done % kDeleteBatch != 0 || step(done);
        });
        if (!whole) {
            throw store_internal::StoreError("stopped");
        }
    };
    walk(QStringLiteral("DELETE FROM record_headers WHERE uuid = :uuid"), {}, uuids, true, nullptr, true);
    walk(QStringLiteral("DELETE FROM records WHERE uuid = :uuid"), {}, uuids, true, nullptr, true);
    // Versions go with their record, and with a uuid that names none. A
    // notebook holds fewer versions than records as a rule: when there are
    // fewer of them than uuids, a walk over the versions finds the uuids
    // that have any, and only theirs are looked up.
    std::vector<QByteArray> versioned;
    bool fewVersions = false;
    // Only above 256 uuids. The LIMIT caps the count at the number of uuids, so at most that many
    // version rows are read. Example: 1000 uuids and 300 versions gives 300 < 1000, so the
    // versions are scanned.
    if (uuids.size() > size_t(kDeleteBatch)) {
        const QString count = QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM record_backups LIMIT :n)");
        fewVersions = m_connection->ExecSQLScalar(count, {{QStringLiteral(":n"), qint64(uuids.size())}}).toLongLong()
                      < qint64(uuids.size());
    }
    if (fewVersions) {
        db::Query query(*m_connection, QStringLiteral("SELECT DISTINCT uuid FROM record_backups ORDER BY uuid"));
        query.Open();
        for (; !query.Eof(); query.Next()) {
            QByteArray owner = query.FieldText("uuid").toUtf8();
            if (std::binary_search(uuids.begin(), uuids.end(), owner)) {
                versioned.push_back(std::move(owner));
            }
        }
        query.Close();
        // Uuids without versions are counted as done without a statement, so done still reaches
        // one step per uuid per table. This addition does not call step.
        done += static_cast<int>(uuids.size() - versioned.size());
    }
    walk(QStringLiteral("DELETE FROM record_backups WHERE uuid = :uuid"), {}, fewVersions ? versioned : uuids, false,
         nullptr, true);
    // The journal of deletes is kept only once the notebook has synced.
    if (m_config.synced_at != 0) {
        // Only uuids that named a record are journalled. A uuid journalled
        // before (deleted twice between syncs) keeps one entry with the
        // later time. One insert of a row (no statement over many rows that
        // replaces) needs no statement journal, whose every page the cipher
        // would encrypt.
        std::vector<QByteArray> journalled;
        journalled.reserve(uuids.size());
        for (size_t i = 0; i < uuids.size(); ++i) {
            if (named[i]) {
                journalled.push_back(uuids[i]);
            }
        }
        done += static_cast<int>(uuids.size() - journalled.size());
        // The time is read once, so every journal entry of this delete has the same deleted_at.
        const QString clock = QStringLiteral("SELECT CAST(strftime('%s','now') AS INTEGER)");
        const db::Params now{{QStringLiteral(":now"), m_connection->ExecSQLScalar(clock)}};
        std::vector<int> before;
        // An existing uuid makes INSERT OR IGNORE change nothing, and its index lands in before.
        // Example: a uuid journalled at an earlier delete is refreshed by the update walk that
        // follows, which does not count toward progress.
        walk(QStringLiteral("INSERT OR IGNORE INTO deletes (uuid, type, deleted_at) VALUES (:uuid, 0, :now)"), now,
             journalled, false, &before, true);
        std::vector<QByteArray> again;
        for (const int index : before) {
            again.push_back(journalled[static_cast<size_t>(index)]);
        }
        walk(QStringLiteral("UPDATE deletes SET type = 0, deleted_at = :now WHERE uuid = :uuid"), now, again, false,
             nullptr, false);
    }
    return deleted;
}

// Deletes one uuid without progress. Returns true only if a row was removed, and marks the
// notebook unsynced only then.
bool QuData::DeleteRecord(const QString& uuid)
{
    if (RecordAccess(m_open, uuid) != QuResultDone) {
        return false;
    }
    OperationScope scope(m_connection);
    return Guarded("DeleteRecord", false, [&] {
        bool deleted = false;
        db::RunInTransaction(*m_connection, [&] {
            deleted = DeleteRows({uuid.toUtf8()}, {}) > 0;
            if (deleted) {
                MarkUnsynced();
            }
        });
        return deleted;
    });
}

// Returns true once the guarded transaction finished, even when no uuid named a record.
bool QuData::DeleteRecords(const QStringList& uuids, const QuJobProgress& progress)
{
    if (!m_open || uuids.isEmpty()) {
        return false;
    }
    // Sorted as the engine orders the keys (bytes of UTF-8) and each once:
    // the walks below then touch the tables' key pages in order, so a page
    // is read (and decrypted) about once.
    std::vector<QByteArray> sorted;
    sorted.reserve(static_cast<size_t>(uuids.size()));
    for (const QString& uuid : uuids) {
        sorted.push_back(uuid.toUtf8());
    }
    // std::sort over QByteArray orders by bytes, and std::unique needs that order to remove
    // repeats.
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    OperationScope scope(m_connection);
    return Guarded("DeleteRecords", false, [&] {
        // Every page of the record tables and their indexes takes part in
        // a large delete, and the journal keeps its first form: a cache with
        // room for the whole file (and the cache's own bookkeeping of each
        // page) reads and decrypts each page once.
        std::optional<db::PageCacheScope> cache;
        // Only for more than 256 uuids. The cache is sized from the notebook file.
        if (sorted.size() > size_t(kDeleteBatch)) {
            const qint64 fileBytes = QFileInfo(m_openPath).size();
            cache.emplace(*m_connection, db::PageCacheScope::BytesForFile(m_openPath, fileBytes / 4));
        }
        db::RunInTransaction(*m_connection, [&] {
            // The rows of a large share of the notebook lie on nearly every
            // page of the search indexes: they are built anew from the rows
            // that stay.
            store_internal::SearchIndexRebuild indexes;
            if (sorted.size() > size_t(kDeleteBatch)) {
                const qint64 records =
                    m_connection->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM records")).toLongLong();
                // Example: 300 uuids against 1400 records gives 1500 >= 1400, so the indexes are
                // dropped and rebuilt. Against 2000 records it gives 1500 < 2000, and they stay.
                if (qint64(sorted.size()) * kRebuildIndexesShare >= records) {
                    indexes = store_internal::SearchIndexRebuild(*m_connection);
                }
            }
            // Three tables, and the journal once the notebook has synced.
            const qint64 steps = qint64(sorted.size()) * (m_config.synced_at != 0 ? 4 : 3);
            qint64 reported = 0;
            DeleteRows(sorted, [&](int done) {
                reported = done;
                return !progress || progress(static_cast<int>(qint64(done) * 100 / steps));
            });
            // Sends a final 100 unless the last report was at exactly the total. For 4000 steps
            // the last batch report is 3840, so 100 is sent. A refusal here throws like a stop in
            // mid-walk.
            if (progress && reported != steps && !progress(100)) {
                throw store_internal::StoreError("stopped");
            }
            // Recreated after the rows are gone, inside the same transaction as the delete.
            indexes.Rebuild();
            MarkUnsynced();
        });
        return true;
    });
}

// Returns an empty string when the notebook is closed. Otherwise it returns the decrypted url read
// by uuid.
QString QuData::GetRecordUrl(const QString& uuid)
{
    if (!m_open) {
        return QString();
    }
    OperationScope scope(m_connection);
    return Guarded("GetRecordUrl", QString(), [&] {
        m_connection->Open();
        const QVariant url = m_connection->ExecSQLScalar(
            QStringLiteral("SELECT url FROM record_headers WHERE uuid = :uuid"), {{":uuid", uuid}});
        return CryptField(url.toString(), m_config.session_key, false);
    });
}

// Brings a record's saved versions under the lock just set. Unlocked versions open with the
// session key. For a change of password (code 3), versions whose mask matches the old password
// open with it. Every other version is left as it is. All rows are read before any is rewritten.
void QuData::RelockVersions(const QString& uuid, int transition, const QString& oldPassword,
                            const QString& newPassword, const QString& newMask, const QString& tipCipher)
{
    struct Version {
        qint64 id;
        QString oldKey, account, password, doc;
    };
    const QString& sk = m_config.session_key;
    std::vector<Version> versions;
    {
        db::Query query(*m_connection, QStringLiteral(
            "SELECT id, password_mask, url_account, url_password, doc FROM record_backups WHERE uuid = :uuid"));
        query.Bind(":uuid", uuid);
        query.Open();
        for (; !query.Eof(); query.Next()) {
            const QString mask = query.FieldText("password_mask");
            QString oldKey;
            // An empty mask means the version was saved unlocked, under the session key.
            if (mask.isEmpty()) {
                oldKey = sk;
            } else if (transition == 3 && CheckPasswordMask(oldPassword, mask)) {
                oldKey = oldPassword;
            } else {
                continue; // under an older lock: locked already, and not ours to open
            }
            versions.push_back({query.FieldInt("id"), oldKey, query.FieldText("url_account"),
                                query.FieldText("url_password"), query.FieldText("doc")});
        }
    }
    // Each selected version gets the record's new mask and tip, and its content is encoded under
    // the new password.
    for (const Version& version : versions) {
        m_connection->ExecSQL(
            QStringLiteral("UPDATE record_backups SET doc = :doc, url_account = :account, url_password = :password,"
                           " password_tip = :tip, password_mask = :mask WHERE id = :id"),
            {{":doc", EncodeContent(DecodeContentStrict(version.doc, version.oldKey, true), newPassword, true)},
             {":account",
              EncodeContent(DecodeContentStrict(version.account, version.oldKey, false), newPassword, false)},
             {":password",
              EncodeContent(DecodeContentStrict(version.password, version.oldKey, false), newPassword, false)},
             {":tip", tipCipher}, {":mask", newMask}, {":id", version.id}});
    }
}

// Copies the record's current row into record_backups inside a savepoint of the caller's
// transaction. A bad uuid length does nothing.
void QuData::SaveVersion(const QString& uuid)
{
    if (uuid.size() != kUuidLength) {
        return;
    }
    const db::Params key{{":uuid", uuid}};
    store_internal::RunInSavepoint(*m_connection, "save_version", [&] {
        const qint64 count = m_connection->ExecSQLScalar(
            QStringLiteral("SELECT count(*) FROM record_backups WHERE uuid = :uuid"), key).toLongLong();
        // Example: with six versions, the oldest by created_at and then id is deleted, and the
        // insert brings the count back to six.
        if (count >= kMaxVersions) {
            // Versions of the same second count in the order they were saved:
            // ids only grow (AUTOINCREMENT), so the oldest goes and the new
            // version takes a new id.
            m_connection->ExecSQL(QStringLiteral(
                "DELETE FROM record_backups WHERE id = (SELECT id FROM record_backups WHERE uuid = :uuid"
                " ORDER BY created_at ASC, id ASC LIMIT 1)"), key);
        }
        m_connection->ExecSQL(
            QStringLiteral("INSERT INTO record_backups (uuid, created_at, %1)"
                           " SELECT uuid, strftime('%s','now'), %1 FROM records WHERE uuid = :uuid")
                .arg(kColumnsOfVersion),
            key);
    });
}

// Only std::exception is caught, and it is logged under the calling operation's name.
void QuData::SaveVersionKeepingTheSave(const char* operation, const QString& uuid)
{
    // The version is saved in the save's own transaction (one commit), but
    // the save stands even when its version cannot be kept.
    try {
        SaveVersion(uuid);
    } catch (const std::exception& error) {
        store_internal::LogFailure(operation, error);
    }
}

// Lists versions newest first, with id breaking ties in the same order SaveVersion trims by. It
// tests m_connection, not m_open or the uuid length. The view is filled after the scope, from the
// collected pairs.
bool QuData::LoadVersions(const QString& uuid, QuStoreView* view)
{
    std::vector<std::pair<int32_t, int32_t>> versions; // (created_at, id)
    bool ok;
    {
        OperationScope scope(m_connection);
        ok = m_connection && Guarded("LoadVersions", false, [&] {
            db::Query query(*m_connection, QStringLiteral(
                "SELECT id, created_at FROM record_backups WHERE uuid = :uuid ORDER BY created_at DESC, id DESC"));
            query.Bind(":uuid", uuid);
            query.Open();
            for (; !query.Eof(); query.Next()) {
                versions.emplace_back(static_cast<int32_t>(query.FieldInt("created_at")),
                                      static_cast<int32_t>(query.FieldInt("id")));
            }
            return true;
        });
    }
    if (!ok) {
        return false;
    }
    if (view) {
        for (const auto& version : versions) {
            view->createRecordVersionItem(FormatUnixTime(version.first), version.second);
        }
    }
    return true;
}

// Copies one version's columns back over its record with INSERT OR REPLACE. The record keeps its
// uuid and created_at, and synced goes to 0. The join needs the version's uuid to equal the
// record's, so an id from another record changes nothing and the call returns false. The header's
// url and tags stay as they are.
bool QuData::RestoreVersion(const QString& uuid, int32_t id)
{
    if (uuid.size() != kUuidLength || !m_connection) {
        return false;
    }
    OperationScope scope(m_connection);
    return Guarded("RestoreVersion", false, [&] {
        const QString& sk = m_config.session_key;
        bool restored = false;
        db::RunInTransaction(*m_connection, [&] {
            const int changed = m_connection->ExecSQL(
                QStringLiteral("INSERT OR REPLACE INTO records (uuid, created_at, synced, %1)"
                               " SELECT records.uuid, records.created_at, 0, %2"
                               " FROM records JOIN record_backups ON record_backups.uuid = records.uuid"
                               " WHERE records.uuid = :uuid AND record_backups.id = :id")
                    .arg(kColumnsOfVersion,
                         QStringLiteral("record_backups.doc_size, record_backups.doc_compressed,"
                                        " record_backups.record_md5, record_backups.password_mask,"
                                        " record_backups.title, record_backups.password_tip,"
                                        " record_backups.url_account, record_backups.url_password,"
                                        " record_backups.doc")),
                {{":uuid", uuid}, {":id", id}});
            // No matching version or record: nothing further is written, and restored stays false.
            if (changed == 0) {
                return;
            }
            // The header shows the restored version's title and lock mark.
            db::Query query(*m_connection,
                            QStringLiteral("SELECT title, password_mask FROM records WHERE uuid = :uuid"));
            query.Bind(":uuid", uuid);
            query.Open();
            // The stored title is copied into the header as it is. titleex is made from the plain
            // title, so the title is decrypted first.
            const QString titleCipher = query.FieldText("title");
            const bool locked = !query.FieldText("password_mask").isEmpty();
            query.Close();
            m_connection->ExecSQL(
                QStringLiteral("UPDATE record_headers SET title = :title, titleex = :titleex, locked = :locked"
                               " WHERE uuid = :uuid"),
                {{":title", titleCipher}, {":titleex", TitleSearchKey(CryptField(titleCipher, sk, false), sk)},
                 {":locked", locked ? 1 : 0}, {":uuid", uuid}});
            MarkUnsynced();
            restored = true;
        });
        return restored;
    });
}

} // namespace quillo
