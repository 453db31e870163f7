#pragma once
// A reader over a whole CSV file, held once as UTF-8: a byte-order mark
// decides the encoding (UTF-8 or UTF-16, the mark skipped), UTF-8 without
// one. Read line by line (the header lines) or record by record.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quillo {

class CsvTextReader {
public:
    explicit CsvTextReader(QByteArray utf8 = QByteArray()) : m_text(std::move(utf8)) {}
    explicit CsvTextReader(const QString& text) : m_text(text.toUtf8()) {}

    // Why FromFile gave no reader.
    enum FileResult {
        FileRead,        // the reader holds the file's text
        FileUnreadable,  // it cannot be opened or read (error set)
        FileNotRegular,  // not a regular file: a folder, a FIFO, a device
        FileTooLarge,    // more than maxBytes
        FileNotText,     // it holds a NUL once decoded (a binary file)
    };
    // Reads and decodes the file. Whatever the path names is opened without
    // waiting (a FIFO without a writer never blocks) and read only when it
    // is a regular file of at most maxBytes.
    static FileResult FromFile(const QString& path, qint64 maxBytes, CsvTextReader* reader, QString* error);

    bool AtEnd() const { return m_pos >= m_text.size(); }
    // The next line without its end (CR, LF or CR LF).
    QString ReadLine();
    // The values of the next record; false at the end of the text. A value
    // in double quotes runs to its closing quote (two quotes stand for one
    // and line breaks belong to the value); any other runs to the next
    // comma or blank. A record ends at a line break outside quotes. When
    // the text breaks these rules (a quote without its end, something other
    // than a comma or a line end after a closing quote), *wellFormed is
    // false and the reader goes on at the next line that begins with a
    // quote, where the next record line would begin.
    bool ReadRecord(QStringList* values, bool* wellFormed);
    // How far the reader has come, 0..100.
    int Percent() const;
    // The bytes of the file's text, and how many of them were read.
    qint64 Size() const { return m_text.size(); }
    qint64 Offset() const { return m_pos; }

private:
    QByteArray m_text;
    qsizetype m_pos = 0;
};

} // namespace quillo
