/*
 * Parses each language's key=value text into a hash keyed by the case-folded key, plus a list of
 * first spellings in file order. Lookup and Caption read only the list of the language set by
 * SetLanguage.
 */
#include "Translation.h"

#include <QFile>

namespace quillo {

namespace {

// Only "\n" and "\\" are translated. Any other backslash, and a lone backslash at the end, is kept
// as it is; "a\nb" becomes "a", a line break, then "b".
QString Unescape(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value[i + 1];
            if (next == QLatin1Char('n')) {
                out += QLatin1Char('\n');
                ++i;
                continue;
            }
            if (next == QLatin1Char('\\')) {
                out += QLatin1Char('\\');
                ++i;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

} // namespace

void QuTranslation::AddLanguage(const QString& language, const QString& text)
{
    // operator[] creates the list even when text has no entries, so HasLanguage is then true.
    List& list = m_lists[language];
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Removes the carriage return of CRLF line endings.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips lines with no '=' and lines whose key would be empty.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq);
        const QString folded = key.toCaseFolded();
        // The list persists between calls, so a key already loaded keeps its first value, even
        // across separate AddLanguage calls.
        if (list.values.contains(folded))
            continue;
        list.values.insert(folded, Unescape(line.mid(eq + 1)));
        list.order.append(key);
    }
}

void QuTranslation::LoadBuiltIn()
{
    for (const char* language : {"cn", "en"}) {
        QFile file(QStringLiteral(":/quillo/translations/%1.txt").arg(QLatin1String(language)));
        // A resource that fails to open leaves that language out without any error.
        if (file.open(QIODevice::ReadOnly))
            AddLanguage(QLatin1String(language), QString::fromUtf8(file.readAll()));
    }
}

QString QuTranslation::Lookup(const QString& key) const
{
    const auto list = m_lists.constFind(m_language);
    // An unknown current language or an empty key gives "".
    if (list == m_lists.constEnd() || key.isEmpty())
        return QString();
    return list->values.value(key.toCaseFolded());
}

QString QuTranslation::Caption(const QString& key) const
{
    const auto list = m_lists.constFind(m_language);
    if (list != m_lists.constEnd()) {
        const auto entry = list->values.constFind(key.toCaseFolded());
        if (entry != list->values.constEnd())
            return *entry;
    }
    // Falls back to the key as written, with its own letter case.
    return key;
}

QStringList QuTranslation::Keys(const QString& language) const
{
    // An unknown language gives an empty list.
    return m_lists.value(language).order;
}

} // namespace quillo
