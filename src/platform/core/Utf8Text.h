#pragma once
// UTF-8 bytes to UTF-16 text with every character kept. QString::fromUtf8
// takes a U+FEFF at the start for a byte-order mark and drops it; in a
// stored field, a server's JSON or a CSV value it is the text's own first
// character.
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <cstring>

namespace quillo {

inline QString TextFromUtf8(const char* data, qsizetype size)
{
    if (size >= 3 && data[0] == '\xEF' && data[1] == '\xBB' && data[2] == '\xBF') {
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        return decoder.decode(QByteArrayView(data, size));
    }
    return QString::fromUtf8(data, size);
}

// Up to the text's first NUL byte.
inline QString TextFromUtf8(const char* text)
{
    return text ? TextFromUtf8(text, qsizetype(std::strlen(text))) : QString();
}

} // namespace quillo
