#pragma once
// The one error type of the database-access layer. Store operations catch it
// at their boundary, log its message and report failure.
#include <QString>
#include <stdexcept>

namespace quillo::db {

// What a failure says about the notebook file, where the layer can tell.
enum class DbFault {
    Other,
    // The file no longer opens with the connection's key, or was replaced
    // under an open connection: another program changed its password.
    KeyRefused,
    // The file says it is damaged (a page that does not decode, a broken
    // structure) during a statement on an opened notebook.
    Damaged,
    // Another connection (another program) holds the file's lock for longer
    // than the busy wait.
    Busy,
    // The disk or the file system has no room for the write.
    DiskFull,
    // The file or its folder may not be written.
    ReadOnly,
};

class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message, DbFault fault = DbFault::Other)
        : std::runtime_error(message.toStdString()), m_fault(fault) {}
    explicit DbError(const std::string& message) : std::runtime_error(message) {}
    QString Message() const { return QString::fromStdString(what()); }
    DbFault Fault() const { return m_fault; }

private:
    DbFault m_fault = DbFault::Other;
};

} // namespace quillo::db
