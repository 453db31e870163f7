#pragma once
// Profile (ini) files as the settings file uses them.
//
// A line "[name]" opens a section, a line "key=value" holds one value;
// section and key names are found without regard to case, names and values
// are taken without the blanks around them, the first of several equal
// sections or keys counts, and lines this reader does not understand are
// kept as they are. Files are UTF-8 (a byte-order mark is skipped); every
// line a write does not change keeps its bytes, even those that are not
// UTF-8.
//
// Value forms: integers are signed 32-bit decimal text (so 0xFFFFFFFF is
// written "-1"); on reading a text beginning "0x" is hexadecimal, and an
// absent key or a text that is no number gives the default. Booleans are
// written "1" and "0" and read as integers (not 0 = true). Texts are kept
// as they are, except that a text with blanks at either end, or one that
// begins and ends with a double quote, is written inside one pair of double
// quotes; reading a text strips one pair of double quotes that encloses it.
// A text or name holding a line break or a NUL cannot be stored on one line
// and is refused.
//
// The free functions below open the file anew for every call. Each runs
// under one process-wide lock and every write replaces the file atomically
// (temporary file and rename), so callers on several threads never lose
// each other's writes. An absent or unreadable file reads as empty; writing
// creates it (its folder must exist).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace quillo::env {

enum class LineKind : char { Other, Section, Key };

// One profile file held in memory.
class IniDocument {
public:
    // Replaces the contents with the file's; false (and empty) when the
    // file is absent, cannot be read or is far larger than a settings file
    // (4 MiB): such a file is not rewritten by IniEdit either.
    bool Load(const QString& path);
    // Writes the contents to path atomically; false on failure (the old
    // file is then left as it was).
    bool Save(const QString& path) const;
    // Parses a file's text (tests and Load).
    void SetText(const QString& text);
    QString Text() const;
    void SetBytes(const QByteArray& bytes);
    QByteArray Bytes() const;

    bool HasKey(const QString& section, const QString& key) const;
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    int32_t ReadInt(const QString& section, const QString& key,
                    int32_t defaultValue) const;
    bool ReadBool(const QString& section, const QString& key,
                  bool defaultValue) const;
    // False (nothing changed) for a name or value that cannot be stored.
    bool WriteString(const QString& section, const QString& key,
                     const QString& value);
    bool WriteInt(const QString& section, const QString& key, int32_t value);
    bool WriteBool(const QString& section, const QString& key, bool value);
    // A value's stored form (quotes and all) as the file holds its bytes,
    // to move a value that may not be UTF-8 to another key unchanged. False
    // when the key is absent; a stored form with a line break or a NUL is
    // refused.
    bool ReadRaw(const QString& section, const QString& key, QByteArray& stored) const;
    bool WriteRaw(const QString& section, const QString& key, const QByteArray& stored);
    // Removes every section of that name with all its lines.
    void EraseSection(const QString& section);

    // True once a write or an erase has changed the contents.
    bool Changed() const { return m_changed; }

private:
    // Index of the first line holding key in the first section called
    // section; -1 when absent.
    int FindKey(const QString& section, const QString& key) const;
    // Replaces line i or inserts a line before it.
    void PutLine(int i, bool insert, const QByteArray& line);
    // Each line as decoded (for the names) and as the file holds it, with
    // what it is and the section or key name it gives, found once.
    QStringList m_lines;
    QList<QByteArray> m_raw;
    QList<LineKind> m_kinds;
    QStringList m_names;
    bool m_changed = false;
};

// Integer form of a value text: decimal (optional sign) within 32 bits, or
// "0x"/"0X" and hexadecimal digits up to 0xFFFFFFFF. False for anything
// else.
bool ParseIniInt(const QString& text, int32_t& value);

// Runs read under the process-wide lock over the file as it is now.
void IniRead(const QString& path,
             const std::function<void(const IniDocument&)>& read);
// Loads the file, runs edit and, when it changed something, saves the file,
// all under the process-wide lock. False when the save failed.
bool IniEdit(const QString& path,
             const std::function<void(IniDocument&)>& edit);

// One key at a time.
QString IniReadString(const QString& path, const QString& section,
                      const QString& key, const QString& defaultValue);
int32_t IniReadInt(const QString& path, const QString& section,
                   const QString& key, int32_t defaultValue);
bool IniReadBool(const QString& path, const QString& section,
                 const QString& key, bool defaultValue);
bool IniWriteString(const QString& path, const QString& section,
                    const QString& key, const QString& value);
bool IniWriteInt(const QString& path, const QString& section,
                 const QString& key, int32_t value);
bool IniWriteBool(const QString& path, const QString& section,
                  const QString& key, bool value);
bool IniEraseSection(const QString& path, const QString& section);

} // namespace quillo::env
