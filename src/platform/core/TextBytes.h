#pragma once
// Text read from a file of the user's: a byte-order mark (UTF-8, UTF-16LE,
// UTF-16BE) decides the encoding and is dropped; without one the bytes are
// UTF-8, the system's encoding here. Bytes that are no text of that
// encoding become replacement characters.
#include <QByteArrayView>
#include <QString>

namespace quillo {

QString DecodeTextBytes(QByteArrayView bytes);

} // namespace quillo
