#pragma once
// Helpers shared by the stages of a sync session's store object (not part
// of its interface): the collection, the client JSON, the merge and the
// commit (QuDataSyncCollect.cpp, QuDataSyncJson.cpp, QuDataSyncMerge.cpp,
// QuDataSyncCommit.cpp).
#include "codec/CodecAdapters.h"
#include "platform/core/DebugLog.h"
#include "platform/db/Connection.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>

namespace quillo::sync_internal {

// The uuids a collection reads in one statement.
constexpr std::size_t kReadPerBatch = 200;
// Rough bytes of an entry besides its texts.
constexpr std::size_t kEntryBytes = 160;

inline QString FieldPlain(const QString& stored, const QString& key)
{
    return CryptField(stored, key, false);
}

inline uint8_t Low8(qint64 value)
{
    return static_cast<uint8_t>(value & 0xff);
}

template <typename Map, typename Value>
void InsertFirst(Map& map, const QString& key, Value&& value)
{
    map.emplace(key, std::forward<Value>(value));
}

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

} // namespace quillo::sync_internal
