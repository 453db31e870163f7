// The server's update: read, checked and merged into the maps under the
// conflict rules.
#include "QuDataSync.h"
#include "QuDataSyncInternal.h"

#include "codec/CodecAdapters.h"
#include "codec/JsonFields.h"
#include "platform/core/DebugLog.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillo {

using namespace sync_internal;

namespace {

const QString kLocalCopySuffix = QStringLiteral("(Local copy)");

// A server value that cannot be stored as it must be.
class MergeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

bool SameRecord(const QuDataSync::SYNC_RECORD& a, const QuDataSync::SYNC_RECORD& b)
{
    return a.doc_size == b.doc_size && a.created_at == b.created_at && a.title == b.title
        && a.password_mask == b.password_mask && a.password_tip == b.password_tip && a.url_account == b.url_account
        && a.url_password == b.url_password && a.doc == b.doc && a.record_md5 == b.record_md5;
}

} // namespace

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

} // namespace quillo
