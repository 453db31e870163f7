#pragma once
// The conversions between the engine's UTF-8 and the UTF-16 text of the
// rest of the program, each in one pass written straight into its result,
// sized ahead. Each gives false (or -1) for what it does not take, which the
// caller then converts by the library's own rules; for every other text the
// result is the one the library gives.
#include <QByteArray>
#include <QString>

#include <cstddef>

namespace quillo::text_convert {

// Well-formed UTF-8 (bytes, size) into UTF-16 at out (room for `size` units
// at least); gives the number of units, or -1 for bytes that are not
// well-formed. A leading U+FEFF is kept as a character. The units may be
// written into the memory that holds the bytes, as long as the bytes begin
// at least size + 16 bytes behind out.
std::ptrdiff_t DecodeUtf8Units(const unsigned char* bytes, std::size_t size, char16_t* out);

// As DecodeUtf8Units into a new text; false (out left alone) for bytes that
// are not well-formed or start with a byte-order mark, which the library
// drops and the caller keeps.
bool DecodeUtf8(const char* bytes, std::size_t size, QString* out);

// The text up to its first U+0000 in UTF-8, sized exactly ahead; false for a
// text with a lone surrogate before that point, which UTF-8 has no form for.
bool EncodeUtf8(const QString& text, QByteArray* out);

// Collects UTF-8 handed over in pieces (a sequence may be cut between two)
// as UTF-16, growing its text as it goes. The pieces are gathered in a
// stage and converted a stage at a time, a sequence cut at a stage's end
// kept for the next. Failed() once the bytes are not well-formed; never
// throws (a failed allocation fails it too).
class Utf16Collector {
public:
    explicit Utf16Collector(qsizetype reserveUnits) noexcept;
    void Append(const char* bytes, std::size_t size) noexcept;
    bool Failed() const { return m_failed; }
    // The text collected; false when it failed or ends inside a sequence.
    bool Finish(QString* out) noexcept;

private:
    static constexpr std::size_t kStage = 16384;
    // Converts the stage but for a sequence cut at its end.
    void Flush() noexcept;

    QString m_text;
    qsizetype m_used = 0;
    std::size_t m_staged = 0;
    bool m_failed = false;
    unsigned char m_stage[kStage];
};

}  // namespace quillo::text_convert
