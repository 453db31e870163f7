/*
 * Sets up and resets one sync session's store object: the constructor passes the connection and
 * security to QuBase, and Clear empties the client, server and pending maps and zeroes the
 * counters so the object can hold a new session.
 */
#include "QuDataSync.h"

namespace quillo {

QuDataSync::QuDataSync(db::Connection* connection, db::Security* security)
    : QuBase(connection, security)
{
}

QuDataSync::~QuDataSync()
{
    // Clear runs here as well.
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
    // The read cursors go back to the start of the pending lists, so the next collection reads
    // from their first row.
    m_nextRecord = 0;
    m_nextSearch = 0;
    m_recordsRead.clear();
    m_searchsRead.clear();
    // With m_readFailed false, ReadUnits reads again.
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
    m_scanStamped = false;
    m_sealRatio = 0;
}

bool QuDataSync::IsRecordId(const QString& uuid)
{
    // A uuid of the wrong length is refused before any character is checked.
    if (uuid.size() != kRecordIdLength)
        return false;
    // Each UTF-16 code unit must be a base64url character; any other unit, such as 'é' or '+',
    // fails.
    for (const QChar c : uuid) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-'
            || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace quillo
