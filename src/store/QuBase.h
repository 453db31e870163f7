#pragma once
// The config values of one notebook and the shared connection: the base of
// the window's QuData and of the sync's QuDataSync, which work on one and the
// same connection and security component (owned by the main window).
//
// A subclass that runs several operations as one (the sync) keeps the
// connection lock with a quillo::db::ConnectionLockHolder on DbLock(); every
// store operation takes that lock for its whole duration and closes the
// connection before it returns.
#include "QuTypes.h"

#include "platform/db/Connection.h"
#include "platform/db/ConnectionLock.h"
#include "platform/db/Security.h"

#include <QString>

namespace quillo {

class QuBase {
public:
    QuBase(db::Connection* connection, db::Security* security);

    QuDbConfig* GetConfig() { return &m_config; }
    const QuDbConfig* GetConfig() const { return &m_config; }
    // Copies every config value except notebook_uuid; false for a null source.
    bool CopyConfig(const QuDbConfig* from);
    // The password itself, or the default database password when it is empty.
    static QString BuildDbPassword(const QString& password);

    // Empties the config values and reads the config table on the
    // connection. Throws the access layer's or a conversion error (a number
    // row that is not a decimal integer).
    bool LoadConfig();

    db::Connection* DbConnection() const { return m_connection; }
    db::Security* DbSecurity() const { return m_security; }
    db::ConnectionLock& DbLock() const;

protected:
    // Writes one config row (an update of the row of that name, or an insert
    // when the row is missing). Runs on the open connection; throws.
    void WriteConfigRow(const QString& name, const QString& value, int type);
    void ResetConfig();

    QuDbConfig m_config;
    db::Connection* m_connection;
    db::Security* m_security;
};

// "yyyy-mm-dd hh:nn:ss" in local time of an unsigned 32-bit count of seconds
// since 1970.
QString FormatUnixTime(int32_t seconds);

} // namespace quillo
