#pragma once
// The store object of one sync session: the notebook's config values and the
// shared connection (QuBase), plus ordered maps of what this client uploads
// and what the server sent, keyed by record or tag uuid (ascending UTF-16
// code-unit order; inserting a present key keeps the value already there).
//
// A session calls, in this order: CopyConfig, QueryClientUpdate,
// ParseServerUpdate, GetClientUpdateJson, CommitSync. The caller holds the
// connection lock (DbLock) from the collection to the end of the commit.
#include "store/QuBase.h"

#include "codec/Codec.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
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

    // Collects the unsynced rows and the deletion journal into the client
    // maps. Always true; a collector that fails logs its error and keeps what
    // it read. Opening or closing the connection may throw. Whatever was left
    // out keeps the notebook's needs-sync mark through the commit.
    bool QueryClientUpdate();

    // Reads the server-update JSON (UTF-8) and merges it into the maps.
    // 6666 writeable, 6667 read-only (its synced_at goes to *syncedAt when
    // the pointer is not null), 1007 when the text is not a JSON object or
    // the kind is not 203. A number member that is not a JSON integer (a
    // quoted number, a fraction, true) throws JsonConvertError; the maps may
    // then hold part of the answer, and the session must not commit.
    int32_t ParseServerUpdate(const std::string& answer, int32_t kind, int32_t* syncedAt);
    int32_t ParseServerUpdate(const QString& answer, int32_t kind, int32_t* syncedAt);

    // The client-update JSON of the client maps as UTF-8 (compact); empty
    // when the writer failed.
    Utf8String GetClientUpdateJson();

    // The client update sealed into one message (seal: the session cipher)
    // of at most maxBytes. When the whole update does not fit, it holds as
    // many whole entries as fit: the deletions, then the tags, then the
    // records, each with its header, in uuid order. The entries left out are
    // taken out of the client maps, so that the commit leaves them unsynced
    // for a later sync (HeldBack). A record that does not fit even alone is
    // taken out too and listed in TooLarge. Empty when sealing failed or not
    // even one entry fits.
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

    // Which entries of the client maps an upload holds: the first counts of
    // each journal map and of the tags, and the records and headers whose
    // uuid lies in [recordsFrom, recordsBefore) (no end: to the last).
    struct UploadCut {
        std::size_t deletedRecords = SIZE_MAX;
        std::size_t deletedTags = SIZE_MAX;
        std::size_t tags = SIZE_MAX;
        QString recordsFrom;
        std::optional<QString> recordsBefore;
        bool HasRecord(const QString& uuid) const
        {
            return uuid >= recordsFrom && (!recordsBefore || uuid < *recordsBefore);
        }
    };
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
    void MarkClientUpdateSynced();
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
};

} // namespace quillo
