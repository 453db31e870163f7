/*
 * Zeroes secret buffers through explicit_bzero and then empties the strings and containers that
 * held them. A Qt string is zeroed only when it owns its buffer, over its whole capacity. A std
 * container is first grown to its capacity inside its own buffer, so that bytes past the current
 * size are zeroed as well.
 */
#include "SecretMemory.h"

#include <string.h>

namespace quillo {

void WipeMemory(void* data, std::size_t size) noexcept
{
    if (data && size) {
        explicit_bzero(data, size);
    }
}

// The pointer-and-size constructor copies into a new buffer, unlike the copy constructor, which
// would share the buffer of text.
QString OwnedCopy(const QString& text)
{
    return QString(text.constData(), text.size());
}

QByteArray OwnedCopy(const QByteArray& bytes)
{
    return QByteArray(bytes.constData(), bytes.size());
}

void WipeText(QString& text) noexcept
{
    if (text.isDetached() && text.capacity() > 0) {
        // data() does not detach a buffer of its own.
        WipeMemory(text.data(), static_cast<std::size_t>(text.capacity()) * sizeof(QChar));
    }
    text.clear();
}

void WipeText(QByteArray& bytes) noexcept
{
    if (bytes.isDetached() && bytes.capacity() > 0) {
        WipeMemory(bytes.data(), static_cast<std::size_t>(bytes.capacity()));
    }
    bytes.clear();
}

void WipeText(std::string& text) noexcept
{
    text.resize(text.capacity()); // within the capacity: no new buffer
    WipeMemory(text.data(), text.size());
    text.clear();
}

void WipeText(std::vector<unsigned char>& bytes) noexcept
{
    bytes.resize(bytes.capacity());
    WipeMemory(bytes.data(), bytes.size());
    bytes.clear();
}

} // namespace quillo
