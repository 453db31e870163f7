#pragma once
// The store object of one sync session: the notebook's config values and the
// shared connection (QuBase), plus ordered maps of what this client uploads
// and what the server sent, keyed by record or tag uuid (ascending UTF-16
// code-unit order; inserting a present key keeps the value already there).
//
// The unsynced records and headers are found at once but read and decoded
// as they are needed, in the order they are stored: an upload that takes
// several syncs reads, in each, about what that sync sends. The client maps
// hold what has been read so far.
//
// A session calls, in this order: CopyConfig, QueryClientUpdate,
// ParseServerUpdate, GetClientUpdateJson, CommitSync. The caller holds the
// connection lock (DbLock) from the collection to the end of the commit.
#include "store/QuBase.h"

#include "codec/Codec.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillo {

// One tag of a sync exchange; members named as its JSON keys.
struct SYNC_TAG {
    uint32_t counts = 0;
    QString title;
};

// The unsynced records and headers that one sync session left for the next
// (an upload that takes several sessions), each list in storage order with
// the rowid of each uuid, and the stamp of the notebook file as that
// session's commit left it. The next session of the same notebook takes them
// instead of searching the whole notebook again, as long as the file still
// has that stamp: nothing, in this program or another, has written to it
// since. A session takes them whole or not at all, and leaves its own rest
// only after a commit that wrote nothing but its marks.
struct QuPendingRows {
    struct Row {
        qint64 rowid;
        QString uuid;
    };
    bool valid = false;
    QString path;
    db::FileStampBytes stamp{};
    std::vector<Row> records;
    std::vector<Row> searchs;
    QHash<QString, qint64> recordRowid;
    QHash<QString, qint64> searchRowid;
    // Sealed bytes per rough byte of text in the last session's upload.
    double sealRatio = 0;

    void Clear() { *this = QuPendingRows(); }
};

class QuDataSync : public QuBase {
public:
    // One record of a sync exchange; members named as its JSON keys.
    struct SYNC_RECORD {
        uint32_t doc_size = 0;
        uint32_t created_at = 0;
        QString title;
        QString password_mask;
        QString password_tip;
        QString url_account;
        QString url_password;
        QString doc;
        QString record_md5;
    };
    // One record header of a sync exchange; members named as its JSON keys.
    struct SYNC_SEARCH {
        uint8_t favorited = 0;
        uint8_t open_url_key = 0;
        uint8_t paste_key = 0;
        uint8_t browser = 0;
        QString tags;
        QString url;
    };

    // Status results of ParseServerUpdate.
    static constexpr int32_t kWriteable = 6666;
    static constexpr int32_t kReadOnly = 6667;
    static constexpr int32_t kInvalidAnswer = 1007;
    // Kind of a full sync.
    static constexpr int32_t kFullSync = 203;
    // Deletion-journal types.
    static constexpr int32_t kDeletedRecord = 0;
    static constexpr int32_t kDeletedTag = 2;

    QuDataSync(db::Connection* connection, db::Security* security);
    ~QuDataSync();
    QuDataSync(const QuDataSync&) = delete;
    QuDataSync& operator=(const QuDataSync&) = delete;

    // Finds the unsynced rows and collects the deletion journal, the tags and
    // the first of the records with their headers (about a frame's worth of
    // text) into the client maps; the rest is read when the merge or the
    // upload needs it. Always true; a collector that fails logs its error and
    // keeps what it read. Opening or closing the connection may throw.
    // Whatever was left out keeps the notebook's needs-sync mark through the
    // commit.
    bool QueryClientUpdate();

    // Where the collection takes the rows an earlier session left, and the
    // commit leaves the rows still to send (null: neither).
    void SetPendingRows(std::shared_ptr<QuPendingRows> carry) { m_carry = std::move(carry); }

    // Reads the server-update JSON (UTF-8) and merges it into the maps.
    // 6666 writeable, 6667 read-only (its synced_at goes to *syncedAt when
    // the pointer is not null), 1007 when the text is not a JSON object or
    // the kind is not 203. A number member that is not a JSON integer (a
    // quoted number, a fraction, true) throws JsonConvertError; the maps may
    // then hold part of the answer, and the session must not commit.
    int32_t ParseServerUpdate(const std::string& answer, int32_t kind, int32_t* syncedAt);
    int32_t ParseServerUpdate(const QString& answer, int32_t kind, int32_t* syncedAt);

    // The client-update JSON of every collected change as UTF-8 (compact):
    // the rows not read yet are read first. Empty when the writer failed.
    Utf8String GetClientUpdateJson();

    // The client update sealed into one message (seal: the session cipher)
    // of at most maxBytes. When the whole update does not fit, it holds as
    // many whole entries as fit: the deletions, then the tags, then the
    // records, each with its header, in the order they are stored (the
    // headers of records that did not change last); within the message each
    // array stays in uuid order. Only about what fits is read and sealed. The
    // entries left out are taken out of the client maps, so that the commit
    // leaves them unsynced for a later sync (HeldBack). A record that does
    // not fit even alone is taken out too and listed in TooLarge (a record
    // that a sync does not reach is named by the sync that does). Empty when
    // sealing failed or not even one entry fits.
    ByteArray SealClientUpdate(std::size_t maxBytes, const std::function<ByteArray(const Utf8String&)>& seal);

    // Entries that SealClientUpdate left for a later sync.
    std::size_t HeldBack() const { return m_heldBack; }
    // Records (uuid, plain title) that cannot go in any upload: their
    // message alone is larger than a frame allows.
    struct TooLargeRecord {
        QString uuid;
        QString title;
        std::size_t bytes = 0;
    };
    const std::vector<TooLargeRecord>& TooLarge() const { return m_tooLarge; }
    // Server entries (records with their headers, tags) that the merge left
    // out because this notebook cannot store one of their texts.
    std::size_t NotStored() const { return m_notStored; }

    // Writes the server's changes and marks what was sent as synced, all in
    // one transaction; false (nothing written) for a synced_at of 0 or when
    // the transaction rolled back. After a read-only answer the collected
    // local changes stay unsynced.
    bool CommitSync(int32_t syncedAt);

    // After a commit: whether local changes still wait for an upload (the
    // config value synced is then 0): a read-only notebook's, a local copy,
    // or a row the collection skipped.
    bool HasPendingChanges() const { return m_pending; }

    void Clear();

    // The maps (read by the session's tests and benchmarks).
    const std::map<QString, QString>& LocalCopies() const { return m_localCopies; }
    const std::map<QString, SYNC_RECORD>& ClientRecords() const { return m_clientRecords; }
    const std::map<QString, SYNC_SEARCH>& ClientSearchs() const { return m_clientSearchs; }
    const std::map<QString, SYNC_TAG>& ClientTags() const { return m_clientTags; }
    const std::map<QString, int32_t>& ClientDeletedTags() const { return m_clientDeletedTags; }
    const std::map<QString, int32_t>& ClientDeletedRecords() const { return m_clientDeletedRecords; }
    const std::map<QString, SYNC_RECORD>& ServerRecords() const { return m_serverRecords; }
    const std::map<QString, SYNC_SEARCH>& ServerSearchs() const { return m_serverSearchs; }
    const std::map<QString, SYNC_TAG>& ServerTags() const { return m_serverTags; }
    const std::map<QString, int32_t>& ServerDeletedTags() const { return m_serverDeletedTags; }
    const std::map<QString, int32_t>& ServerDeletedRecords() const { return m_serverDeletedRecords; }

    // True for 22 base64url characters.
    static bool IsRecordId(const QString& uuid);

private:
    bool QueryClientUpdateRecord();
    bool QueryClientUpdateSearchs();
    bool QueryClientUpdateTag();
    bool QueryClientUpdateDeletes();

    // An unsynced row found by the collection.
    using PendingRow = QuPendingRows::Row;
    // Takes the rows an earlier session left when the file is as its commit
    // left it; false (nothing taken) otherwise.
    bool TakeCarriedRows();
    // After a commit that wrote nothing but its marks, in a file that nobody
    // else wrote to since the collection: leaves the rows still unsynced for
    // the next session. dataVersion: the connection's data version read in
    // the commit.
    void LeavePendingRows(qint64 dataVersion);
    // Finds the unsynced rows of table (records or record_headers) in
    // storage order, with their rowids by uuid; a failed read is logged
    // under caller's name and leaves the notebook unsynced.
    void FindPendingRows(const char* table, const char* caller, std::vector<PendingRow>& rows,
                         QHash<QString, qint64>& rowidOf);
    // Reads and decodes the records and headers of these uuids (those still
    // to read) into the client maps and appends their entries to m_units.
    void ReadUnits(const std::vector<QString>& uuids);
    // Reads on in storage order until the entries read hold about
    // roughBytes of text, or nothing is left to read.
    void ReadAhead(std::size_t roughBytes);
    // Entries found unsynced and not read yet (0 once reading failed); with
    // any, 1 for some.
    std::size_t UnreadUnits(bool any = false) const;
    // The rough size of an entry (its record and header) as the cut sees it.
    std::size_t RoughBytes(const QString& uuid) const;
    // The texts' share of it, of a record and of a header.
    static std::size_t RoughBytes(const SYNC_RECORD& record);
    static std::size_t RoughBytes(const SYNC_SEARCH& search);
    // Takes a record or header out of the upload (the server's version wins).
    void DropClientRecord(const QString& uuid);
    void DropClientSearch(const QString& uuid);

    // Which entries of the client maps an upload holds: the first counts of
    // each journal map and of the tags, and the records and headers whose
    // entry's place in m_units lies in [unitsFrom, unitsBefore).
    struct UploadCut {
        std::size_t deletedRecords = SIZE_MAX;
        std::size_t deletedTags = SIZE_MAX;
        std::size_t tags = SIZE_MAX;
        std::size_t unitsFrom = 0;
        std::size_t unitsBefore = SIZE_MAX;
    };
    bool HasRecord(const UploadCut& cut, const QString& uuid) const;
    Utf8String WriteClientUpdate(const UploadCut& cut);
    // Takes the entries the cut leaves out out of the client maps.
    void KeepOnly(const UploadCut& cut);

    template <typename Writer> void WriteClientRecords(Writer& writer, const UploadCut& cut);
    template <typename Writer> void WriteClientSearchs(Writer& writer, const UploadCut& cut);
    template <typename Writer> void WriteClientTags(Writer& writer, const UploadCut& cut);
    template <typename Writer> void WriteClientDeletedTags(Writer& writer, const UploadCut& cut);
    template <typename Writer> void WriteClientDeletedRecords(Writer& writer, const UploadCut& cut);

    template <typename Value> void MergeServerUpdate(const Value& document);

    int SaveServerRecords();
    int SaveServerSearchs();
    int SaveServerTags(int synced);
    int SaveServerDeletedTags();
    int SaveServerDeletedRecords();
    // Marks what went up synced. alone: nobody else wrote to the file since
    // the collection; otherwise only rows that still hold what went up are
    // marked. True when a row changed meanwhile (it stays unsynced).
    bool MarkClientUpdateSynced(bool alone);
    void DeleteResolvedJournalRows();

    std::map<QString, QString> m_localCopies;
    std::map<QString, SYNC_RECORD> m_clientRecords;
    std::map<QString, SYNC_SEARCH> m_clientSearchs;
    std::map<QString, SYNC_TAG> m_clientTags;
    std::map<QString, int32_t> m_clientDeletedTags;
    std::map<QString, int32_t> m_clientDeletedRecords;
    // Where each collected row is stored (rowid, uuid), in collection order;
    // the commit marks the rows that went up in rowid order.
    std::vector<std::pair<qint64, QString>> m_clientRecordRows;
    std::vector<std::pair<qint64, QString>> m_clientSearchRows;
    std::vector<std::pair<qint64, QString>> m_clientTagRows;
    // The unsynced records and headers, in storage order, with the rowid of
    // each uuid; the next of each list to read; the uuids whose record or
    // header has been read (or taken by the merge) and needs no reading.
    std::vector<PendingRow> m_pendingRecords;
    std::vector<PendingRow> m_pendingSearchs;
    QHash<QString, qint64> m_pendingRecordRowid;
    QHash<QString, qint64> m_pendingSearchRowid;
    std::size_t m_nextRecord = 0;
    std::size_t m_nextSearch = 0;
    QSet<QString> m_recordsRead;
    QSet<QString> m_searchsRead;
    // Reading stopped at a database error: the rest stays for a later sync.
    bool m_readFailed = false;
    // The uuids of the entries read, in the order an upload takes them, and
    // the place of each (for the cut), and their rough text size.
    std::vector<QString> m_units;
    QHash<QString, std::size_t> m_unitIndex;
    std::size_t m_unitsRough = 0;
    std::map<QString, SYNC_RECORD> m_serverRecords;
    std::map<QString, SYNC_SEARCH> m_serverSearchs;
    std::map<QString, SYNC_TAG> m_serverTags;
    std::map<QString, int32_t> m_serverDeletedTags;
    std::map<QString, int32_t> m_serverDeletedRecords;

    // Journal rows that the merge settled (deleted on both sides).
    std::set<QString> m_resolvedDeletes;
    // New headers that the commit wrote with their server header entry.
    std::set<QString> m_headersWritten;
    bool m_writeable = false;
    bool m_pending = false;
    std::size_t m_heldBack = 0;
    std::vector<TooLargeRecord> m_tooLarge;
    std::size_t m_notStored = 0;
    // The collection left out a row or stopped at a database error.
    bool m_skipped = false;
    // The rows carried between sessions, and the file's stamp as the
    // collection saw it.
    std::shared_ptr<QuPendingRows> m_carry;
    db::FileStampBytes m_scanStamp{};
    bool m_scanStamped = false;
    // Sealed bytes per rough byte of text of the last seal (0: none yet).
    double m_sealRatio = 0;
};

} // namespace quillo
