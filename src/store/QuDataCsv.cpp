// CSV export and import of a notebook's records.
#include "CsvTextReader.h"
#include "QuData.h"

#include "CodecAdapters.h"
#include "StoreInternal.h"
#include "core/PrivateFile.h"
#include "core/TextBytes.h"

#include <QFile>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <limits>
#include <memory>
#include <vector>

namespace quillo {

using store_internal::DecodeContentStrict;
using store_internal::EncodeContent;
using store_internal::Guarded;
using store_internal::OperationScope;
using store_internal::StoreError;

namespace {

constexpr int kTitleLimit = 127;
constexpr int kUrlLimit = 255;
constexpr int kContentLimit = 102400;
constexpr int kShortLimit = 63;
constexpr int kMaskLength = 22;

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

// Values of one record piece by the comma-text rule: leading blanks are
// skipped; a quoted value runs to its closing quote (two quotes stand for
// one, a missing closing quote takes the rest); any other value runs to the
// next comma or blank.
QStringList ParseCommaText(const QString& text)
{
    QStringList values;
    const int n = text.size();
    auto at = [&](int i) { return i < n ? text[i] : QChar(0); };
    auto isSpace = [&](int i) { return i < n && text[i].unicode() >= 1 && text[i].unicode() <= 0x20; };
    int p = 0;
    while (isSpace(p)) {
        ++p;
    }
    while (p < n && at(p) != QChar(0)) {
        QString value;
        if (at(p) == QLatin1Char('"')) {
            ++p;
            while (p < n && at(p) != QChar(0)) {
                if (at(p) == QLatin1Char('"')) {
                    if (at(p + 1) == QLatin1Char('"')) {
                        value += QLatin1Char('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                value += at(p);
                ++p;
            }
        } else {
            const int start = p;
            while (p < n && at(p).unicode() > 0x20 && at(p) != QLatin1Char(',')) {
                ++p;
            }
            value = text.mid(start, p - start);
        }
        values.push_back(value);
        while (isSpace(p)) {
            ++p;
        }
        if (at(p) == QLatin1Char(',')) {
            if (p + 1 >= n || at(p + 1) == QChar(0)) {
                values.push_back(QString());
            }
            do {
                ++p;
            } while (isSpace(p));
        }
    }
    return values;
}

// The record pieces of the text: split at every quote, line end, quote.
QStringList SplitRecords(const QString& text)
{
    static const char pattern[] = "\"\\r?\\n\"";
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &errorCode, &errorOffset,
                      nullptr),
        &pcre2_code_free);
    if (!code) {
        throw StoreError("the record separator pattern does not compile");
    }
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
        pcre2_match_data_create_from_pattern(code.get(), nullptr), &pcre2_match_data_free);
    if (!match) {
        throw StoreError("out of memory");
    }
    const QByteArray subject = text.toUtf8();
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.constData());
    const auto length = static_cast<PCRE2_SIZE>(subject.size());
    QStringList pieces;
    PCRE2_SIZE start = 0;
    for (;;) {
        const int rc = pcre2_match(code.get(), bytes, length, start, 0, match.get(), nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) {
            break;
        }
        if (rc < 0) {
            throw StoreError("the record separator search failed");
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
        pieces.push_back(QString::fromUtf8(subject.constData() + start, static_cast<qsizetype>(ovector[0] - start)));
        start = ovector[1];
    }
    pieces.push_back(QString::fromUtf8(subject.constData() + start, static_cast<qsizetype>(length - start)));
    return pieces;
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

} // namespace

// ------------------------------------------------------------ CsvTextReader

bool CsvTextReader::FromFile(const QString& path, CsvTextReader* reader, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString());
        return false;
    }
    *reader = CsvTextReader(DecodeTextBytes(bytes));
    return true;
}

QString CsvTextReader::ReadLine()
{
    const int start = m_pos;
    while (m_pos < m_text.size() && m_text[m_pos] != QLatin1Char('\r') && m_text[m_pos] != QLatin1Char('\n')) {
        ++m_pos;
    }
    const QString line = m_text.mid(start, m_pos - start);
    if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('\r')) {
        ++m_pos;
    }
    if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('\n')) {
        ++m_pos;
    }
    return line;
}

QString CsvTextReader::ReadToEnd()
{
    const QString rest = m_text.mid(m_pos);
    m_pos = m_text.size();
    return rest;
}

// ------------------------------------------------------------------ QuData

QString QuData::EscapeCsvField(const QString& text)
{
    QString out = DoubleQuotes(text);
    if (out.endsWith(QLatin1Char('\\'))) {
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
    const int commas = CountCommas(reader.ReadLine());
    if (commas == 10) {
        return 11;
    }
    if (commas == 2) {
        return CountCommas(reader.ReadLine()) == 8 ? 9 : 0;
    }
    return 0;
}

bool QuData::ExportCsv(const QString& path)
{
    if (!m_open) {
        return false;
    }
    OperationScope scope(m_connection);
    return Guarded("ExportCsv", false, [&] {
        const QString& sk = m_config.session_key;
        // The file holds every password in the clear: it is written 0600
        // from its first byte into a temporary beside the target, which
        // replaces the target only once the whole file is written.
        PrivateFileWriter file(path);
        if (!file.Open()) {
            throw StoreError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.ErrorString()).toStdString());
        }
        auto write = [&](const QString& line) {
            const QByteArray bytes = line.toUtf8() + "\r\n";
            if (!file.Write(bytes)) {
                throw StoreError(file.ErrorString().toStdString());
            }
        };
        db::RunInTransaction(*m_connection, [&] {
            const qint64 count =
                m_connection->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM records")).toLongLong();
            if (count == 0) {
                return;
            }
            write(QStringLiteral("quillo,version:%1, %2 items").arg(kSchemaVersion).arg(count));
            write(QLatin1String(kColumnTitles));
            db::Query query(*m_connection, QStringLiteral(
                "SELECT records.created_at AS created_at, records.title AS title, record_headers.url AS url,"
                " record_headers.favorited AS favorited, records.url_account AS url_account,"
                " records.url_password AS url_password, records.doc AS doc,"
                " records.password_mask AS password_mask, records.password_tip AS password_tip"
                " FROM records LEFT JOIN record_headers ON records.uuid = record_headers.uuid"));
            query.Open();
            for (; !query.Eof(); query.Next()) {
                const QString mask = query.FieldText("password_mask");
                QString login = query.FieldText("url_account");
                QString password = query.FieldText("url_password");
                QString content = query.FieldText("doc");
                if (mask.isEmpty()) {
                    login = DecodeContentStrict(login, sk, false);
                    password = DecodeContentStrict(password, sk, false);
                    content = DecodeContentStrict(content, sk, true);
                }
                const QString line = QStringLiteral("\"%1\",\"%2\",\"%3\",\"%4\",\"%5\",\"%6\",\"%7\",\"%8\",\"%9\"")
                    .arg(QString::number(query.FieldInt("created_at")),
                         EscapeCsvField(CryptField(query.FieldText("title"), sk, false)),
                         EscapeCsvField(CryptField(query.FieldText("url"), sk, false)),
                         QString::number(query.FieldInt("favorited")), mask,
                         EscapeCsvField(CryptField(query.FieldText("password_tip"), sk, false)),
                         EscapeCsvField(login), DoubleQuotes(password), EscapeCsvField(content));
                write(line);
            }
        });
        if (!file.Commit()) {
            throw StoreError(QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.ErrorString()).toStdString());
        }
        return true;
    });
}

bool QuData::ImportCsv(const QString& path)
{
    if (!m_open) {
        return false;
    }
    OperationScope scope(m_connection);
    return Guarded("ImportCsv", false, [&] {
        CsvTextReader reader;
        QString error;
        if (!CsvTextReader::FromFile(path, &reader, &error)) {
            throw StoreError(error.toStdString());
        }
        const int layout = DetectCsvLayout(reader);
        if (layout == 0) {
            return false;
        }
        const QString rest = reader.ReadToEnd();
        m_connection->Open();
        const int stored = layout == 11 ? ImportCsv11(rest) : ImportCsv9(rest);
        // A file whose rows were all refused is no successful import.
        return stored > 0;
    });
}

int QuData::ImportCsv11(const QString& text)
{
    return ImportRows(text, 11);
}

int QuData::ImportCsv9(const QString& text)
{
    return ImportRows(text, 9);
}

int QuData::ImportRows(const QString& text, int layout)
{
    struct Columns {
        int created, title, url, favorite, size, mask, tip, login, password, content;
    };
    const Columns col = layout == 11 ? Columns{0, 1, 2, 3, 5, 6, 7, 8, 9, 10} : Columns{0, 1, 2, 3, -1, 4, 5, 6, 7, 8};
    const QString& sk = m_config.session_key;
    const QStringList pieces = SplitRecords(text);
    int stored = 0;
    db::RunInTransaction(*m_connection, [&] {
        for (const QString& piece : pieces) {
            const QStringList values = ParseCommaText(TrimText(piece));
            if (values.size() != layout) {
                continue;
            }
            const QString mask = values[col.mask];
            const bool locked = mask.size() == kMaskLength;
            if (!mask.isEmpty() && !locked) {
                continue;
            }
            const QString uuid = NewRecordId();
            QString title = TruncateText(values[col.title], kTitleLimit);
            const QString url = TruncateText(values[col.url], kUrlLimit);
            const QString hint = TruncateText(values[col.tip], kShortLimit);
            QString content;
            QString login;
            QString password;
            if (locked) {
                // Stored forms under the record's own password: a cut one
                // could never be decoded again.
                content = values[col.content];
                login = values[col.login];
                password = values[col.password];
            } else {
                content = TrimText(TruncateText(values[col.content], kContentLimit));
                if (content.isEmpty()) {
                    content = title.isEmpty() ? url : title;
                }
                login = TruncateText(values[col.login], kShortLimit);
                password = TruncateText(values[col.password], kShortLimit);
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
            const QString titleCipher = CryptField(title, sk, true);
            m_connection->ExecSQL(
                QStringLiteral("INSERT INTO records (uuid, title, doc, url_account, url_password, password_tip,"
                               " password_mask, record_md5, created_at, doc_size)"
                               " VALUES (:uuid, :title, :doc, :account, :password, :tip, :mask, :md5, :created, :size)"),
                {{":uuid", uuid}, {":title", titleCipher}, {":doc", content}, {":account", login},
                 {":password", password}, {":tip", CryptField(hint, sk, true)}, {":mask", mask}, {":md5", digest},
                 {":created", created}, {":size", size}});
            m_connection->ExecSQL(
                QStringLiteral("INSERT INTO record_headers (uuid, created_at, locked, favorited, title, titleex, url, urlex)"
                               " VALUES (:uuid, :created, :locked, :favorite, :title, :titleex, :url, :urlex)"),
                {{":uuid", uuid}, {":created", created}, {":locked", locked ? 1 : 0},
                 {":favorite", favorite > 0 ? 1 : 0}, {":title", titleCipher},
                 {":titleex", TitleSearchKey(title, sk)}, {":url", CryptField(url, sk, true)},
                 {":urlex", UrlSearchKey(url, sk)}});
            ++stored;
        }
        if (stored > 0) {
            MarkUnsynced();
        }
    });
    return stored;
}

} // namespace quillo
