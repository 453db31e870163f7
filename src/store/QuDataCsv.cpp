// CSV export and import of a notebook's records.
#include "CsvTextReader.h"
#include "QuData.h"

#include "codec/CodecAdapters.h"
#include "StoreInternal.h"
#include "platform/core/PrivateFile.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace quillo {

using store_internal::DecodeContentStrict;
using store_internal::EncodeContent;
using store_internal::EncodeField;
using store_internal::Guarded;
using store_internal::OperationScope;
using store_internal::StoreError;

namespace {

// Cuts of a file another program wrote (a file of ours gives its values
// back whole).
constexpr int kMaskLength = 22;
// Records between two progress reports.
constexpr int kProgressEvery = 512;
// The page cache of an import: room for this many times the file's bytes
// beside the notebook.
constexpr qint64 kImportCacheFactor = 3;
// An import of a file of at least this many bytes, whose records add at
// least a fifth to the notebook (they take about twice the file's bytes once
// stored), builds the search indexes anew.
constexpr qint64 kRebuildIndexesBytes = qint64(256) << 10;
constexpr qint64 kRebuildIndexesShare = 5;
constexpr qint64 kStoredPerFileByte = 2;
// Fresh record ids are made this many at a time at most.
constexpr qint64 kIdBlockLimit = qint64(1) << 16;

const char kColumnTitles[] = "created time,title,url,favorited,mask,tip,login,password,content";

bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

// Trim of blanks and control characters at both ends.
QString TrimText(const QString& text)
{
    int start = 0;
    int end = text.size();
    while (start < end && IsBlankOrControl(text[start])) {
        ++start;
    }
    while (end > start && IsBlankOrControl(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

QString DoubleQuotes(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return out;
}

// Whether the text ends with a backslash followed by blanks (at least
// minBlanks of them).
bool EndsWithBackslashAndBlanks(const QString& text, int minBlanks)
{
    int i = text.size();
    while (i > 0 && text[i - 1] == QLatin1Char(' ')) {
        --i;
    }
    return text.size() - i >= minBlanks && i > 0 && text[i - 1] == QLatin1Char('\\');
}

// An escaped value of a file of ours as it was before EscapeCsvField.
QString UnescapeCsvField(const QString& value)
{
    return EndsWithBackslashAndBlanks(value, 1) ? value.chopped(1) : value;
}

int32_t ToInt32(const QString& value)
{
    QString digits = value;
    digits.remove(QLatin1Char('"'));
    qint64 number = 0;
    if (!db::ParseDecimal(digits, &number) || number < std::numeric_limits<int32_t>::min()
        || number > std::numeric_limits<int32_t>::max()) {
        throw StoreError(QStringLiteral("'%1' is not a valid integer value").arg(digits).toStdString());
    }
    return static_cast<int32_t>(number);
}

int CountCommas(const QString& line)
{
    return static_cast<int>(line.count(QLatin1Char(',')));
}

void ReportProgress(const QuCsvProgress& progress, int percent)
{
    if (progress && !progress(percent)) {
        throw StoreError("stopped");
    }
}

// What the export takes of a record's header; a record without one has ""
// and 0, as a left join gives.
struct ExportHeader {
    QString url;
    qint64 favorited = 0;
};

// The headers of an open walk over record_headers, found by uuid in the
// order of a walk over records.
class HeaderWalk {
public:
    explicit HeaderWalk(db::Query& headers) : m_headers(headers) {}

    ExportHeader Find(const QString& uuid)
    {
        const auto early = m_waiting.find(uuid);
        if (early != m_waiting.end()) {
            ExportHeader found = std::move(early->second);
            m_waiting.erase(early);
            return found;
        }
        for (; !m_headers.Eof(); m_headers.Next()) {
            ExportHeader header;
            header.url = m_headers.FieldText("url");
            header.favorited = m_headers.FieldInt("favorited");
            QString at = m_headers.FieldText("uuid");
            if (at == uuid) {
                m_headers.Next();
                return header;
            }
            m_waiting.emplace(std::move(at), std::move(header));
        }
        return ExportHeader();
    }

private:
    db::Query& m_headers;
    std::unordered_map<QString, ExportHeader> m_waiting;
};

// Fresh record ids for the rows of an import, handed out in ascending order
// a block at a time (about as many as the rest of the file holds): the rows
// then land in the uuid keys of both tables in order, next to the row before,
// instead of each on a page of its own all over the file. Each id is as
// random as one made alone.
class AscendingIds {
public:
    QString Next(const CsvTextReader& reader, qint64 rowsRead)
    {
        if (m_next == m_ids.size()) {
            const qint64 read = std::max<qint64>(1, reader.Offset());
            const qint64 left = (reader.Size() - reader.Offset()) * std::max<qint64>(1, rowsRead) / read;
            const qint64 block = std::clamp<qint64>(left + 1, 1, kIdBlockLimit);
            m_ids.clear();
            m_ids.reserve(static_cast<qsizetype>(block));
            for (qint64 i = 0; i < block; ++i) {
                m_ids.append(NewRecordId());
            }
            m_ids.sort();
            m_next = 0;
        }
        return m_ids.at(m_next++);
    }

private:
    QStringList m_ids;
    qsizetype m_next = 0;
};

} // namespace

// ------------------------------------------------------------------ QuData

QString QuData::EscapeCsvField(const QString& text)
{
    QString out = DoubleQuotes(text);
    if (EndsWithBackslashAndBlanks(out, 0)) {
        out += QLatin1Char(' ');
    }
    return out;
}

QString QuData::TruncateText(const QString& text, int maxChars)
{
    return text.left(maxChars);
}

int QuData::DetectCsvLayout(CsvTextReader& reader)
{
    bool ownFile = false;
    return DetectCsvLayout(reader, &ownFile);
}

int QuData::DetectCsvLayout(CsvTextReader& reader, bool* ownFile)
{
    *ownFile = false;
    const QString first = reader.ReadLine();
    const int commas = CountCommas(first);
    if (commas == 10) {
        return 11;
    }
    if (commas == 2) {
        const QString second = reader.ReadLine();
        if (CountCommas(second) != 8) {
            return 0;
        }
        static const QRegularExpression ourHeader(QStringLiteral("\\Aquillo,version:[0-9]+, [0-9]+ items\\z"));
        *ownFile = ourHeader.match(first).hasMatch() && second == QLatin1String(kColumnTitles);
        return 9;
    }
    return 0;
}

bool QuData::ExportCsv(const QString& path, QuCsvReport* report, const QuCsvProgress& progress)
{
    QuCsvReport local;
    QuCsvReport& told = report ? *report : local;
    told = QuCsvReport();
    if (!m_open) {
        return false;
    }
    OperationScope scope(m_connection);
    return Guarded("ExportCsv", false, [&] {
        const QString& sk = m_config.session_key;
        // One pass writes the header with the number of records that
        // follow, then every record that can be read. When some cannot, the
        // header counted them: a second pass writes the file again with the
        // number the first one found.
        auto pass = [&](qint64 expected, qint64 total, bool log) {
            // The file holds every password in the clear: it is written
            // 0600 from its first byte into a temporary beside the target,
            // which replaces the target only once the whole file is written.
            PrivateFileWriter file(path);
            if (!file.Open()) {
                throw StoreError(
                    QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.ErrorString()).toStdString());
            }
            auto write = [&](const QByteArray& bytes) {
                if (!file.Write(bytes)) {
                    throw StoreError(file.ErrorString().toStdString());
                }
            };
            if (expected > 0) {
                write(QStringLiteral("quillo,version:%1, %2 items\r\n").arg(kSchemaVersion).arg(expected).toUtf8());
                write(QByteArray(kColumnTitles) + "\r\n");
            }
            // Each row's header is found by a walk over record_headers in
            // its storage order beside the walk over records in theirs: both
            // tables get their rows in the same order, so the two walks mostly
            // meet, and a header that comes early waits in a map. (A join
            // looks every header up by its uuid, all over the file, and grows
            // faster than the records.)
            db::Query query(*m_connection, QStringLiteral(
                "SELECT created_at, title, url_account, url_password, doc, password_mask, password_tip, uuid"
                " FROM records"));
            db::Query headers(*m_connection, QStringLiteral("SELECT uuid, url, favorited FROM record_headers"));
            HeaderWalk walk(headers);
            query.Open();
            headers.Open();
            qint64 seen = 0;
            qint64 written = 0;
            int unreadable = 0;
            for (; !query.Eof(); query.Next()) {
                if (++seen % kProgressEvery == 0) {
                    ReportProgress(progress, static_cast<int>(seen * 100 / total));
                }
                const ExportHeader header = walk.Find(query.FieldText("uuid"));
                const QString mask = query.FieldText("password_mask");
                QString login = query.FieldText("url_account");
                QString password = query.FieldText("url_password");
                QString content = query.FieldText("doc");
                if (mask.isEmpty()) {
                    try {
                        login = DecodeContentStrict(login, sk, false);
                        password = DecodeContentStrict(password, sk, false);
                        content = DecodeContentStrict(content, sk, true);
                    } catch (const std::exception& error) {
                        // The backup keeps every other record.
                        if (log) {
                            DebugLog(QStringLiteral("ExportCsv: record %1 left out: %2")
                                         .arg(query.FieldText("uuid"), QString::fromUtf8(error.what())));
                        }
                        ++unreadable;
                        continue;
                    }
                }
                if (written == expected) {
                    ++written; // more than the header counts: this pass is not kept
                    continue;
                }
                const QString line = QStringLiteral("\"%1\",\"%2\",\"%3\",\"%4\",\"%5\",\"%6\",\"%7\",\"%8\",\"%9\"\r\n")
                    .arg(QString::number(query.FieldInt("created_at")),
                         EscapeCsvField(CryptField(query.FieldText("title"), sk, false)),
                         EscapeCsvField(CryptField(header.url, sk, false)),
                         QString::number(header.favorited), mask,
                         EscapeCsvField(CryptField(query.FieldText("password_tip"), sk, false)),
                         EscapeCsvField(login), DoubleQuotes(password), EscapeCsvField(content));
                write(line.toUtf8());
                ++written;
            }
            told.unreadable = unreadable;
            if (written != expected) {
                return written; // the temporary goes with the writer
            }
            ReportProgress(progress, 100);
            if (!file.Commit()) {
                throw StoreError(
                    QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.ErrorString()).toStdString());
            }
            return written;
        };
        bool done = false;
        db::RunInTransaction(*m_connection, [&] {
            const qint64 count =
                m_connection->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM records")).toLongLong();
            const qint64 written = pass(count, count, true);
            if (written == count) {
                done = true;
                return;
            }
            if (written == 0) {
                throw StoreError("no record of the notebook could be read");
            }
            done = pass(written, count, false) == written;
        });
        return done;
    });
}

bool QuData::ImportCsv(const QString& path, QuCsvReport* report, const QuCsvProgress& progress)
{
    QuCsvReport local;
    QuCsvReport& told = report ? *report : local;
    told = QuCsvReport();
    if (!m_open) {
        return false;
    }
    // The file is read before the connection is taken.
    CsvTextReader reader;
    QString error;
    switch (CsvTextReader::FromFile(path, m_csvImportLimit, &reader, &error)) {
    case CsvTextReader::FileRead:
        break;
    case CsvTextReader::FileNotRegular:
        told.refusal = QuCsvNotAFile;
        DebugLog(QStringLiteral("ImportCsv: not a regular file: ") + path);
        return false;
    case CsvTextReader::FileTooLarge:
        told.refusal = QuCsvTooLarge;
        DebugLog(QStringLiteral("ImportCsv: larger than %1 bytes: %2").arg(m_csvImportLimit).arg(path));
        return false;
    case CsvTextReader::FileNotText:
        told.refusal = QuCsvNotText;
        DebugLog(QStringLiteral("ImportCsv: not a text file: ") + path);
        return false;
    case CsvTextReader::FileUnreadable:
        store_internal::LogFailure("ImportCsv", StoreError(error.toStdString()));
        return false;
    }
    OperationScope scope(m_connection);
    const bool imported = Guarded("ImportCsv", false, [&] {
        bool ownFile = false;
        const int layout = DetectCsvLayout(reader, &ownFile);
        if (layout == 0) {
            return false;
        }
        m_connection->Open();
        // Every row lands in the indexes at a place of its random uuid: a
        // cache that holds the notebook and what the file adds keeps those
        // pages decrypted for the whole import. The rows take about twice
        // the file's bytes once stored (the ciphers' text forms, the search
        // keys, the indexes), and the cache keeps its own bookkeeping beside
        // each page: room for three times the file. Only the pages the
        // import touches take memory.
        const db::PageCacheScope cache(*m_connection,
                                       db::PageCacheScope::BytesForFile(m_connection->Param(QStringLiteral("Database")),
                                                                        reader.Size() * kImportCacheFactor));
        const int stored = layout == 11 ? ImportCsv11(reader, progress) : ImportCsv9(reader, ownFile, progress);
        // A file whose rows were all refused is no successful import.
        return stored > 0;
    });
    if (!imported && LastFault() == QuFaultTextNotKept) {
        told.refusal = QuCsvTextNotKept;
    }
    return imported;
}

int QuData::ImportCsv11(CsvTextReader& reader, const QuCsvProgress& progress)
{
    return ImportRows(reader, 11, false, progress);
}

int QuData::ImportCsv9(CsvTextReader& reader, bool ownFile, const QuCsvProgress& progress)
{
    return ImportRows(reader, 9, ownFile, progress);
}

int QuData::ImportRows(CsvTextReader& reader, int layout, bool ownFile, const QuCsvProgress& progress)
{
    struct Columns {
        int created, title, url, favorite, size, mask, tip, login, password, content;
    };
    const Columns col = layout == 11 ? Columns{0, 1, 2, 3, 5, 6, 7, 8, 9, 10} : Columns{0, 1, 2, 3, -1, 4, 5, 6, 7, 8};
    const QString& sk = m_config.session_key;
    // A file of ours gives back what the program stored; the cuts guard
    // against what other writers put into theirs.
    auto field = [ownFile](const QString& value, int limit) {
        return ownFile ? UnescapeCsvField(value) : TruncateText(value, limit);
    };
    int stored = 0;
    int read = 0;
    AscendingIds ids;
    db::RunInTransaction(*m_connection, [&] {
        store_internal::SearchIndexRebuild indexes;
        if (reader.Size() >= kRebuildIndexesBytes
            && reader.Size() * kStoredPerFileByte * kRebuildIndexesShare >= QFileInfo(m_openPath).size()) {
            indexes = store_internal::SearchIndexRebuild(*m_connection);
        }
        QStringList values;
        bool wellFormed = true;
        while (reader.ReadRecord(&values, &wellFormed)) {
            if (++read % kProgressEvery == 0) {
                ReportProgress(progress, reader.Percent());
            }
            if (!wellFormed || values.size() != layout) {
                continue;
            }
            const QString mask = values[col.mask];
            const bool locked = mask.size() == kMaskLength;
            if (!mask.isEmpty() && !locked) {
                continue;
            }
            const QString uuid = ids.Next(reader, read);
            QString title = field(values[col.title], kMaxTitleLength);
            const QString url = field(values[col.url], kMaxUrlLength);
            const QString hint = field(values[col.tip], kMaxPasswordLength);
            QString content;
            QString login;
            QString password;
            if (locked) {
                // Stored forms under the record's own password: a cut one
                // could never be decoded again.
                content = values[col.content];
                login = values[col.login];
                password = values[col.password];
            } else if (ownFile) {
                content = UnescapeCsvField(values[col.content]);
                login = UnescapeCsvField(values[col.login]);
                password = values[col.password];
            } else {
                content = TrimText(TruncateText(values[col.content], kMaxContentLength));
                if (content.isEmpty()) {
                    content = title.isEmpty() ? url : title;
                }
                login = TruncateText(values[col.login], kMaxPasswordLength);
                password = TruncateText(values[col.password], kMaxPasswordLength);
            }
            const int32_t created = ToInt32(values[col.created]);
            const int32_t favorite = ToInt32(values[col.favorite]);
            const int32_t columnSize = col.size >= 0 ? ToInt32(values[col.size]) : 0;
            const QString digest = RecordMd5(content, login, password);
            int32_t size;
            if (locked) {
                size = columnSize;
            } else {
                if (title.isEmpty()) {
                    title = TitleFromNote(content);
                }
                size = static_cast<int32_t>(content.size());
                login = EncodeContent(login, sk, false);
                password = EncodeContent(password, sk, false);
                content = EncodeContent(content, sk, true);
            }
            const QString titleCipher = EncodeField(title, sk);
            m_connection->ExecSQL(
                QStringLiteral("INSERT INTO records (uuid, title, doc, url_account, url_password, password_tip,"
                               " password_mask, record_md5, created_at, doc_size)"
                               " VALUES (:uuid, :title, :doc, :account, :password, :tip, :mask, :md5, :created, :size)"),
                {{":uuid", uuid}, {":title", titleCipher}, {":doc", content}, {":account", login},
                 {":password", password}, {":tip", EncodeField(hint, sk)}, {":mask", mask}, {":md5", digest},
                 {":created", created}, {":size", size}});
            m_connection->ExecSQL(
                QStringLiteral("INSERT INTO record_headers (uuid, created_at, locked, favorited, title, titleex, url, urlex)"
                               " VALUES (:uuid, :created, :locked, :favorite, :title, :titleex, :url, :urlex)"),
                {{":uuid", uuid}, {":created", created}, {":locked", locked ? 1 : 0},
                 {":favorite", favorite > 0 ? 1 : 0}, {":title", titleCipher},
                 {":titleex", TitleSearchKey(title, sk)}, {":url", EncodeField(url, sk)},
                 {":urlex", UrlSearchKey(url, sk)}});
            ++stored;
        }
        indexes.Rebuild();
        ReportProgress(progress, 100);
        if (stored > 0) {
            MarkUnsynced();
        }
    });
    return stored;
}

} // namespace quillo
