#pragma once
// A text reader over a whole CSV file: UTF-8 unless a byte-order mark says
// otherwise (the mark is skipped), read line by line or as the rest.
#include <QString>

namespace quillo {

class CsvTextReader {
public:
    explicit CsvTextReader(QString text = QString()) : m_text(std::move(text)) {}

    // Reads and decodes the file; false (error set) when it cannot be read.
    static bool FromFile(const QString& path, CsvTextReader* reader, QString* error);

    bool AtEnd() const { return m_pos >= m_text.size(); }
    // The next line without its end (CR, LF or CR LF).
    QString ReadLine();
    QString ReadToEnd();

private:
    QString m_text;
    int m_pos = 0;
};

} // namespace quillo
