#pragma once
// The one error type of the database-access layer. Store operations catch it
// at their boundary, log its message and report failure.
#include <QString>
#include <stdexcept>

namespace quillo::db {

class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    explicit DbError(const std::string& message) : std::runtime_error(message) {}
    QString Message() const { return QString::fromStdString(what()); }
};

} // namespace quillo::db
