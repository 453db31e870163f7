#pragma once
// The window's translation table: one key=value list per language, carried
// in the program's resources. Keys match without regard to letter case and
// the first entry of a key wins.
#include <QHash>
#include <QString>
#include <QStringList>

namespace quillo {

class QuTranslation {
public:
    // Parses one language's list: one "key=value" entry a line, the key up to
    // the first '=', "\n" in a value standing for a line break; blank lines
    // and lines starting with '#' are skipped. Adds to what the language had.
    void AddLanguage(const QString& language, const QString& text);
    // Loads the built-in lists ("cn" and "en") from the resources.
    void LoadBuiltIn();

    void SetLanguage(const QString& language) { m_language = language; }
    QString Language() const { return m_language; }
    bool HasLanguage(const QString& language) const { return m_lists.contains(language); }

    // The entry of key in the current language, or "" when there is none.
    QString Lookup(const QString& key) const;
    // The text a control shows for its key: the entry, or the key itself
    // where the current language has none (the control keeps its design
    // text, which is the key and reads as its English meaning).
    QString Caption(const QString& key) const;
    // The keys of a language in stored order (first spelling of each).
    QStringList Keys(const QString& language) const;

private:
    struct List {
        QHash<QString, QString> values; // folded key -> value
        QStringList order;
    };
    QHash<QString, List> m_lists;
    QString m_language;
};

} // namespace quillo
