/*
 * Picks the decoder from a leading byte-order mark, skips the mark's 3 or 2 bytes, and decodes the
 * rest in one stateless pass; without a mark the bytes are decoded as UTF-8.
 */
#include "TextBytes.h"

#include <QStringDecoder>

namespace quillo {

QString DecodeTextBytes(QByteArrayView bytes)
{
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    qsizetype skip = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
    } else if (bytes.startsWith("\xFF\xFE")) {
        encoding = QStringConverter::Utf16LE;
        skip = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = QStringConverter::Utf16BE;
        skip = 2;
    }
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder(bytes.sliced(skip));
}

} // namespace quillo
