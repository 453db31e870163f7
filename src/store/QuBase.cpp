/*
 * Holds one notebook's config values and the shared database connection, along with store-internal
 * helpers that check text before it is encoded and turn codec failures into StoreError. LoadConfig
 * empties the values and fills them row by row from the config table, and WriteConfigRow writes a
 * single row back. A per-thread fault slot lets an operation leave a reason that a later call on
 * the same thread can read. FormatUnixTime turns a stored record time into local-time text.
 */
#include "QuBase.h"

#include "codec/CodecAdapters.h"
#include "codec/CodecSettings.h"
#include "StoreInternal.h"

#include <ctime>
#include <limits>

namespace quillo {

using store_internal::StoreError;

namespace store_internal {

QuFault& ThreadFault()
{
    // Being thread_local gives each thread its own slot, so a fault one thread records is never
    // seen by another thread's reads.
    thread_local QuFault fault = QuFaultNone;
    return fault;
}

void RequireWholeText(const QString& text)
{
    // Any fault other than TextFault::None stops the operation with TextNotKeptError carrying that
    // fault's reason, before the text reaches the cipher.
    if (const TextFault fault = ContentTextFault(text); fault != TextFault::None) {
        throw TextNotKeptError(TextFaultReason(fault));
    }
}

void RequireWholeField(const QString& text)
{
    if (const TextFault fault = FieldTextFault(text); fault != TextFault::None) {
        throw TextNotKeptError(TextFaultReason(fault));
    }
}

QString EncodeContent(const QString& text, const QString& key, bool compress)
{
    RequireWholeText(text);
    QString stored = CryptContent(text, key, true, compress);
    // Only an empty result from non-empty input counts as a codec failure; empty input may come
    // back empty and is accepted.
    if (!text.isEmpty() && stored.isEmpty()) {
        throw StoreError("a record field could not be encoded");
    }
    return stored;
}

QString EncodeField(const QString& text, const QString& key)
{
    RequireWholeField(text);
    return CryptField(text, key, true);
}

QString DecodeContentStrict(const QString& stored, const QString& key, bool compress)
{
    QString text = CryptContent(stored, key, false, compress);
    // The same rule as on encoding: empty stored text may decode to empty, while non-empty stored
    // text must not.
    if (!stored.isEmpty() && text.isEmpty()) {
        throw StoreError("a stored record field could not be decoded");
    }
    return text;
}

QString LikePattern(const QString& cipher)
{
    // The percent signs make a SQL LIKE match the cipher text anywhere in the column.
    return QLatin1Char('%') + cipher + QLatin1Char('%');
}

} // namespace store_internal

QuBase::QuBase(db::Connection* connection, db::Security* security)
    : m_connection(connection), m_security(security)
{
}

db::ConnectionLock& QuBase::DbLock() const
{
    // Without a connection, the lock from db::ConnectionLock::Process() is used instead, so every
    // caller still gets a lock to take.
    return m_connection ? m_connection->Lock() : db::ConnectionLock::Process();
}

bool QuBase::CopyConfig(const QuDbConfig* from)
{
    if (!from) {
        return false;
    }
    // Copying field by field rather than assigning the whole struct leaves notebook_uuid as it
    // was.
    m_config.server = from->server;
    m_config.token = from->token;
    m_config.notebook_title = from->notebook_title;
    m_config.nickname = from->nickname;
    m_config.session_key = from->session_key;
    m_config.created_at = from->created_at;
    m_config.db_ver = from->db_ver;
    m_config.synced = from->synced;
    m_config.synced_at = from->synced_at;
    return true;
}

QString QuBase::BuildDbPassword(const QString& password)
{
    if (password.isEmpty()) {
        return QString::fromLatin1(codec_settings::kDefaultDatabasePassword);
    }
    return password;
}

void QuBase::ResetConfig()
{
    m_config = QuDbConfig();
}

namespace {

// Accepts only decimal text within the int32 range: "3000000000" is above 2147483647 and throws,
// and so does "12a".
int32_t ConfigNumber(const QString& value)
{
    qint64 number = 0;
    if (!db::ParseDecimal(value, &number) || number < std::numeric_limits<int32_t>::min()
        || number > std::numeric_limits<int32_t>::max()) {
        throw StoreError(QStringLiteral("'%1' is not a valid integer value").arg(value).toStdString());
    }
    return static_cast<int32_t>(number);
}

} // namespace

bool QuBase::LoadConfig()
{
    // Resetting first means any config row missing from the table leaves its default value, and a
    // missing connection returns with empty values.
    ResetConfig();
    if (!m_connection) {
        return false;
    }
    db::Query query(*m_connection, QStringLiteral("SELECT type, name, value FROM config"));
    query.Open();
    // An empty table is only logged; the load still returns true.
    if (query.Eof()) {
        DebugLog(QStringLiteral("The config table is empty!"));
    }
    for (; !query.Eof(); query.Next()) {
        const QString name = query.FieldText(QStringLiteral("name"));
        const QString value = query.FieldText(QStringLiteral("value"));
        if (name == QLatin1String("server")) {
            m_config.server = value;
        } else if (name == QLatin1String("qutoken")) {
            m_config.token = value;
        } else if (name == QLatin1String("notebook_uuid")) {
            m_config.notebook_uuid = value;
        } else if (name == QLatin1String("notebook_title")) {
            m_config.notebook_title = value;
        } else if (name == QLatin1String("nickname")) {
            m_config.nickname = value;
        } else if (name == QLatin1String("qusession")) {
            // The row holds the wrapped form of the key; OpenDatabase checks the unwrapped form
            // kept here for a length of 43.
            m_config.session_key = UnwrapSessionKey(value);
        } else if (name == QLatin1String("created_at")) {
            m_config.created_at = ConfigNumber(value);
        } else if (name == QLatin1String("db_ver")) {
            m_config.db_ver = ConfigNumber(value);
        } else if (name == QLatin1String("synced")) {
            m_config.synced = ConfigNumber(value);
        } else if (name == QLatin1String("synced_at")) {
            m_config.synced_at = ConfigNumber(value);
        } else {
            // A row name not listed above is logged and skipped, so it does not fail the load.
            DebugLog(QStringLiteral("The unknown field : ") + name);
        }
    }
    return true;
}

void QuBase::WriteConfigRow(const QString& name, const QString& value, int type)
{
    // The update comes first; zero changed rows means no row of that name exists yet. The type is
    // written only on insert, so an existing row keeps its type.
    const int changed = m_connection->ExecSQL(QStringLiteral("UPDATE config SET value = :value WHERE name = :name"),
                                              {{":value", value}, {":name", name}});
    if (changed == 0) {
        m_connection->ExecSQL(QStringLiteral("INSERT INTO config (type, name, value) VALUES (:type, :name, :value)"),
                              {{":type", type}, {":name", name}, {":value", value}});
    }
}

QString FormatUnixTime(int32_t seconds)
{
    // Called once per listed record: the C library's conversion is many
    // times cheaper than QDateTime's.
    const time_t count = static_cast<time_t>(static_cast<uint32_t>(seconds));
    struct tm local {};
    // If the conversion fails, the result is an empty string instead of a garbled date.
    if (!localtime_r(&count, &local)) {
        return QString();
    }
    char text[32];
    // The 19 formatted characters fit the 32-byte buffer, and strftime's count is passed on, so no
    // terminating NUL is needed.
    const size_t n = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return QString::fromLatin1(text, static_cast<qsizetype>(n));
}

} // namespace quillo
