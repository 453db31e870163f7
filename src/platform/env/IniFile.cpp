/*
 * Keeps a settings file in memory as four parallel per-line lists: the raw bytes, their UTF-8
 * decoding, the line's kind and the section or key name it gives. SetBytes fills all four, and
 * PutLine and EraseSection keep them aligned. Reads find a key through FindKey and parse its value
 * text. Writes build a new raw line, splice it in and set the changed flag. Each free function
 * runs Load, then its read or edit, then at most one Save, all under one mutex shared by every
 * file in the process.
 */
#include "IniFile.h"
#include "HexDigit.h"

#include "platform/core/DebugLog.h"

#include <QFile>
#include <QSaveFile>

#include <mutex>

namespace quillo::env {

namespace {

// A settings file is a few hundred bytes; one far beyond this size is not
// read (a value that long is no setting) and is treated as unreadable.
constexpr qint64 kMaxIniFileBytes = 4 * 1024 * 1024;

// A function-local static, so that there is one lock for every path, built on first use.
std::mutex& IniMutex()
{
    static std::mutex mutex;
    return mutex;
}

// What a line is, and the name it gives: a section header "[name]" or a
// "key=value" line. Read through views, so that a long line is scanned
// once and never copied.
LineKind Classify(QStringView line, QString* name)
{
    // The section test works on the trimmed line, so " [a] " is a header. It comes before the '='
    // test, so "[a=b]" is a section and not a key.
    const QStringView t = line.trimmed();
    if (t.startsWith(QLatin1Char('['))) {
        // A header without ']' takes the rest of the line as its name: "[abc" names "abc".
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        *name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed().toString();
        return LineKind::Section;
    }
    // Lines with no '=' (blank lines, comments) are kept as Other and never match a lookup. "=x"
    // is a Key with an empty name.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return LineKind::Other;
    *name = line.left(eq).trimmed().toString();
    return LineKind::Key;
}

// The value of a "key=value" line, without the blanks around it.
QString ValueOf(const QString& line)
{
    // Only called for Key lines, so an '=' is always present.
    return QStringView(line).mid(line.indexOf(QLatin1Char('=')) + 1).trimmed().toString();
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool HasLineBreak(const QString& s)
{
    for (const QChar c : s) {
        // NUL counts with CR and LF, because a stored line must not hold any of them.
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.unicode() == 0)
            return true;
    }
    return false;
}

bool ValidSectionName(const QString& s)
{
    // A ']' would end the header early and give a shorter name on rereading.
    return !s.isEmpty() && s == s.trimmed() && !HasLineBreak(s) &&
           !s.contains(QLatin1Char(']'));
}

bool ValidKeyName(const QString& s)
{
    // An '=' would split the key on rereading, and a leading '[' would make the line a section
    // header.
    return !s.isEmpty() && s == s.trimmed() && !HasLineBreak(s) &&
           !s.contains(QLatin1Char('=')) && !s.startsWith(QLatin1Char('['));
}

bool IsQuote(QChar c)
{
    return c == QLatin1Char('"');
}

bool QuotedPair(const QString& text)
{
    return text.size() >= 2 && IsQuote(text.front()) && IsQuote(text.back());
}

// The form of a text value on its line. A value with blanks at either end
// would lose them to the trim on reading, and one that a pair of quotes
// encloses would lose them to the unquoting: both go inside one pair of
// double quotes. Every other value stands as it is.
QString StoredForm(const QString& value)
{
    // Example: " a" is stored as "\" a\"". The value "\"x\"" is stored as "\"\"x\"\"", and reading
    // strips one pair, giving "\"x\"" back. A lone "\"" is shorter than a pair and stays as it is.
    if (value != value.trimmed() || QuotedPair(value))
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

} // namespace

bool ParseIniInt(const QString& text, int32_t& value)
{
    const QString t = text.trimmed();
    // "0x" alone has size 2 and falls through to the decimal path, where 'x' fails.
    if (t.size() > 2 && t[0] == QLatin1Char('0') &&
        (t[1] == QLatin1Char('x') || t[1] == QLatin1Char('X'))) {
        uint64_t v = 0;
        for (int i = 2; i < t.size(); ++i) {
            const int d = HexDigit(t[i].unicode());
            if (d < 0)
                return false;
            v = v * 16 + uint64_t(d);
            // Checked after each digit, so v never gets near overflowing uint64. "0xFFFFFFFF"
            // passes and becomes -1 through the uint32 cast.
            if (v > 0xFFFFFFFFull)
                return false;
        }
        value = int32_t(uint32_t(v));
        return true;
    }
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    // A bare sign, or an empty text after trimming, is no number.
    if (i >= t.size())
        return false;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
        // The limit is 2^31 and not INT32_MAX, so "-2147483648" survives the loop. The positive
        // 2147483648 is refused by the range check that follows.
        if (v > int64_t(1) << 31)
            return false;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
    value = int32_t(v);
    return true;
}

bool IniDocument::Load(const QString& path)
{
    // The document is cleared first, so any failed load leaves it empty and unchanged.
    SetBytes(QByteArray());
    m_changed = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Read up to one byte beyond the limit: the file may grow meanwhile.
    const QByteArray bytes = file.read(kMaxIniFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return false;
    if (bytes.size() > kMaxIniFileBytes) {
        DebugLog(QStringLiteral("The settings file %1 is larger than %2 bytes: not read")
                     .arg(path)
                     .arg(kMaxIniFileBytes));
        return false;
    }
    SetBytes(bytes);
    return true;
}

bool IniDocument::Save(const QString& path) const
{
    // QSaveFile writes to a temporary file and only replaces path in commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = Bytes();
    if (file.write(bytes) != bytes.size()) {
        // Discards the temporary file, so the old file is left as it was.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void IniDocument::SetText(const QString& text)
{
    SetBytes(text.toUtf8());
}

QString IniDocument::Text() const
{
    return QString::fromUtf8(Bytes());
}

void IniDocument::SetBytes(const QByteArray& bytes)
{
    QByteArray b = bytes;
    // A UTF-8 byte-order mark is dropped and is not written back on save.
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    m_raw = b.split('\n');
    // The empty piece after a final '\n' is dropped, and Bytes adds the newline back. "a=1\n"
    // therefore round-trips as one line.
    if (!m_raw.isEmpty() && m_raw.last().isEmpty())
        m_raw.removeLast();
    m_lines.clear();
    m_kinds.clear();
    m_names.clear();
    for (QByteArray& line : m_raw) {
        // The CR is chopped from m_raw itself (line is a reference), so a file with CRLF ends is
        // written back with LF only.
        if (line.endsWith('\r'))
            line.chop(1);
        // Bytes that are not valid UTF-8 decode lossily here, but m_raw keeps them for saving.
        m_lines.append(QString::fromUtf8(line));
        QString name;
        m_kinds.append(Classify(m_lines.last(), &name));
        m_names.append(name);
    }
}

QByteArray IniDocument::Bytes() const
{
    if (m_raw.isEmpty())
        return QByteArray();
    // Any non-empty result ends with '\n', even when the file it came from did not.
    return m_raw.join('\n') + '\n';
}

void IniDocument::PutLine(int i, bool insert, const QByteArray& line)
{
    const QString text = QString::fromUtf8(line);
    QString name;
    const LineKind kind = Classify(text, &name);
    if (insert) {
        m_raw.insert(i, line);
        m_lines.insert(i, text);
        m_kinds.insert(i, kind);
        m_names.insert(i, name);
    } else {
        m_raw[i] = line;
        m_lines[i] = text;
        m_kinds[i] = kind;
        m_names[i] = name;
    }
    // Every PutLine counts as a change. Callers that must not mark an unchanged value skip the
    // call.
    m_changed = true;
}

int IniDocument::FindKey(const QString& section, const QString& key) const
{
    bool inside = false;
    bool seen = false;
    // Keys before the first header belong to no section and are never found.
    for (int i = 0; i < m_lines.size(); ++i) {
        if (m_kinds[i] == LineKind::Section) {
            // Leaving the first matching section ends the search, so a key in a later section of
            // the same name is ignored.
            if (inside)
                return -1; // only the first section of that name counts
            inside = !seen && SameName(m_names[i], section);
            seen = seen || inside;
            continue;
        }
        if (inside && m_kinds[i] == LineKind::Key && SameName(m_names[i], key))
            return i;
    }
    return -1;
}

bool IniDocument::HasKey(const QString& section, const QString& key) const
{
    return FindKey(section, key) >= 0;
}

QString IniDocument::ReadString(const QString& section, const QString& key,
                                const QString& defaultValue) const
{
    const int i = FindKey(section, key);
    if (i < 0)
        return defaultValue;
    const QString value = ValueOf(m_lines[i]);
    // Example: the value "\"\"" yields an empty text.
    if (QuotedPair(value))
        return value.mid(1, value.size() - 2); // one surrounding pair goes
    return value;
}

int32_t IniDocument::ReadInt(const QString& section, const QString& key,
                             int32_t defaultValue) const
{
    const int i = FindKey(section, key);
    if (i < 0)
        return defaultValue;
    int32_t value = 0;
    // A value that does not parse gives the default, the same as an absent key.
    return ParseIniInt(ValueOf(m_lines[i]), value) ? value : defaultValue;
}

bool IniDocument::ReadBool(const QString& section, const QString& key,
                           bool defaultValue) const
{
    // The default goes through as 1 or 0, so "2" reads true, "0" false and "abc" the default.
    return ReadInt(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniDocument::WriteString(const QString& section, const QString& key,
                              const QString& value)
{
    // Refused before quoting, so the document is not changed and Changed() stays false.
    if (HasLineBreak(value))
        return false;
    return WriteRaw(section, key, StoredForm(value).toUtf8());
}

bool IniDocument::ReadRaw(const QString& section, const QString& key,
                          QByteArray& stored) const
{
    const int i = FindKey(section, key);
    if (i < 0)
        return false;
    const QByteArray& line = m_raw[i];
    // Taken from m_raw, not from the decoded line, so bytes that are not UTF-8 move unchanged.
    // Quotes stay in place.
    stored = line.mid(line.indexOf('=') + 1).trimmed();
    return true;
}

bool IniDocument::WriteRaw(const QString& section, const QString& key,
                           const QByteArray& stored)
{
    if (!ValidSectionName(section) || !ValidKeyName(key) ||
        stored.contains('\n') || stored.contains('\r') || stored.contains('\0'))
        return false;
    const QByteArray line = key.toUtf8() + '=' + stored;
    int header = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        // This matches FindKey's rule: only the first section of that name is written to.
        if (m_kinds[i] == LineKind::Section && SameName(m_names[i], section)) {
            header = i;
            break;
        }
    }
    if (header < 0) {
        // A blank line separates the new section from non-blank content above it.
        if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
            PutLine(int(m_lines.size()), true, QByteArray());
        PutLine(int(m_lines.size()), true, '[' + section.toUtf8() + ']');
        PutLine(int(m_lines.size()), true, line);
        return true;
    }
    int lastContent = header;
    for (int i = header + 1; i < m_lines.size(); ++i) {
        if (m_kinds[i] == LineKind::Section)
            break;
        if (m_kinds[i] == LineKind::Key && SameName(m_names[i], key)) {
            // The key keeps the spelling the file gives it.
            const QByteArray kept = m_names[i].toUtf8() + '=' + stored;
            // An equal line is not rewritten, so writing a value a key already holds leaves the
            // document unchanged and IniEdit skips the save.
            if (m_raw[i] != kept)
                PutLine(i, false, kept);
            return true;
        }
        if (!m_lines[i].trimmed().isEmpty())
            lastContent = i;
    }
    // The new key goes after the section's last non-blank line, before any blank lines that lead
    // to the next header. Example: for "[a]", "x=1", "", "[b]", writing a/y inserts at index 2.
    PutLine(lastContent + 1, true, line);
    return true;
}

bool IniDocument::WriteInt(const QString& section, const QString& key,
                           int32_t value)
{
    return WriteString(section, key, QString::number(value));
}

bool IniDocument::WriteBool(const QString& section, const QString& key,
                            bool value)
{
    return WriteString(section, key,
                       value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniDocument::EraseSection(const QString& section)
{
    QStringList kept;
    QList<QByteArray> keptRaw;
    QList<LineKind> keptKinds;
    QStringList keptNames;
    bool erasing = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        // The flag is recomputed at every header, so every section of that name goes, while lines
        // before the first header always stay.
        if (m_kinds[i] == LineKind::Section)
            erasing = SameName(m_names[i], section);
        if (erasing) {
            // Set only when a line is actually removed.
            m_changed = true;
        } else {
            kept.append(m_lines[i]);
            keptRaw.append(m_raw[i]);
            keptKinds.append(m_kinds[i]);
            keptNames.append(m_names[i]);
        }
    }
    // All four lists are replaced together, so they stay aligned.
    m_lines = kept;
    m_raw = keptRaw;
    m_kinds = keptKinds;
    m_names = keptNames;
}

void IniRead(const QString& path,
             const std::function<void(const IniDocument&)>& read)
{
    std::lock_guard<std::mutex> lock(IniMutex());
    IniDocument doc;
    // The load result is ignored: an absent or unreadable file reads as an empty document, and
    // every read returns its default.
    doc.Load(path);
    read(doc);
}

bool IniEdit(const QString& path, const std::function<void(IniDocument&)>& edit)
{
    std::lock_guard<std::mutex> lock(IniMutex());
    IniDocument doc;
    // A file that is there but cannot be read is left alone rather than
    // replaced by one holding only this edit.
    if (!doc.Load(path) && QFile::exists(path))
        return false;
    edit(doc);
    // An edit that changed nothing returns true without touching the file.
    return !doc.Changed() || doc.Save(path);
}

QString IniReadString(const QString& path, const QString& section,
                      const QString& key, const QString& defaultValue)
{
    QString result;
    IniRead(path, [&](const IniDocument& doc) {
        result = doc.ReadString(section, key, defaultValue);
    });
    return result;
}

int32_t IniReadInt(const QString& path, const QString& section,
                   const QString& key, int32_t defaultValue)
{
    int32_t result = defaultValue;
    IniRead(path, [&](const IniDocument& doc) {
        result = doc.ReadInt(section, key, defaultValue);
    });
    return result;
}

bool IniReadBool(const QString& path, const QString& section,
                 const QString& key, bool defaultValue)
{
    bool result = defaultValue;
    IniRead(path, [&](const IniDocument& doc) {
        result = doc.ReadBool(section, key, defaultValue);
    });
    return result;
}

bool IniWriteString(const QString& path, const QString& section,
                    const QString& key, const QString& value)
{
    bool stored = false;
    const bool saved = IniEdit(path, [&](IniDocument& doc) {
        stored = doc.WriteString(section, key, value);
    });
    // A refused value leaves the document unchanged, so saved is true; stored must also be true
    // for the call to report success.
    return stored && saved;
}

bool IniWriteInt(const QString& path, const QString& section,
                 const QString& key, int32_t value)
{
    return IniWriteString(path, section, key, QString::number(value));
}

bool IniWriteBool(const QString& path, const QString& section,
                  const QString& key, bool value)
{
    return IniWriteString(path, section, key,
                          value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniEraseSection(const QString& path, const QString& section)
{
    // Returns true when no section of that name existed, since nothing needed saving.
    return IniEdit(path, [&](IniDocument& doc) { doc.EraseSection(section); });
}

} // namespace quillo::env
