/*
 * Turns a zero-terminated text into a session message and back. Encrypt hashes the text with its
 * zero, compresses it, writes the digest and the frame length as a 20-byte header and encrypts the
 * zero-padded frame in place. Decrypt reverses these steps and accepts the text only when the
 * digest of the decompressed bytes matches the header.
 */
#include "SessionCipher.h"

#include "platform/core/SecretMemory.h"
#include "sync/QuSyncSettings.h"

#include <mbedtls/aes.h>

#include <cstring>
#include <string>

namespace quillo {

void SessionCipher::SetKey(const uint8_t* newKey, const char* suffix)
{
    std::string text;
    text.reserve(27);
    for (const char* p = sync_settings::kIvText; *p; ++p)
        text.push_back(*p);
    // A null suffix derives the IV from the built-in text alone; a null key keeps the key already
    // held.
    if (suffix)
        text.append(suffix);
    Md5(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), iv);
    if (newKey)
        std::memcpy(key, newKey, sizeof(key));
}

void SessionCipher::Clear() noexcept
{
    WipeMemory(key, sizeof(key));
    WipeMemory(iv, sizeof(iv));
}

ByteArray SessionCipher::Encrypt(const char* text) const
{
    if (!text || !*text)
        return {};
    // The length counts the terminating zero, so the digest and the compressed frame both include
    // it: "abc" gives 4 bytes.
    const std::size_t length = std::strlen(text) + 1;
    if (length > static_cast<std::size_t>(INT32_MAX) - 64)
        return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const int32_t n = static_cast<int32_t>(length);

    uint8_t digest[16];
    Md5(bytes, n, digest);
    ByteArray frame = ZstdCompress(bytes, n); // the text, compressed: wiped like the text
    ByteArray message;
    const WipeOnExit<ByteArray> wiped(frame);
    const int32_t frameLength = static_cast<int32_t>(frame.size());
    if (frameLength == 0)
        return {};
    const int32_t padded = PadTo16(frameLength);

    // With a 37-byte frame the padded body is 48 bytes and the message 68; assign zero-fills the
    // pad, and bytes 16 to 19 hold 37 as 25 00 00 00.
    message.assign(static_cast<std::size_t>(kHeaderBytes + padded), 0);
    std::memcpy(message.data(), digest, sizeof(digest));
    const uint32_t l = static_cast<uint32_t>(frameLength);
    message[16] = static_cast<uint8_t>(l);
    message[17] = static_cast<uint8_t>(l >> 8);
    message[18] = static_cast<uint8_t>(l >> 16);
    message[19] = static_cast<uint8_t>(l >> 24);
    uint8_t* body = message.data() + kHeaderBytes;
    std::memcpy(body, frame.data(), frame.size());

    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    uint8_t work[16];
    // CBC overwrites the IV buffer it is given, so working on a copy keeps the member IV the same
    // for every message.
    std::memcpy(work, iv, sizeof(work));
    const bool ok = mbedtls_aes_setkey_enc(&aes, key, 256) == 0
        && mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, static_cast<std::size_t>(padded), work, body, body) == 0;
    mbedtls_aes_free(&aes);
    if (!ok) {
        WipeText(message); // it holds the frame in the clear
        return {};
    }
    return message;
}

Utf8String SessionCipher::Decrypt(const uint8_t* data, int32_t length) const
{
    if (!data || length < kHeaderBytes)
        return {};
    const int32_t cipherLength = length - kHeaderBytes;
    // CBC output is a whole number of blocks, so any other length is rejected before decryption.
    if (cipherLength % 16 != 0)
        return {};
    ByteArray plain(static_cast<std::size_t>(cipherLength), 0);
    ByteArray text;
    const WipeOnExit<ByteArray, ByteArray> wiped(plain, text);
    if (cipherLength > 0) {
        mbedtls_aes_context aes;
        mbedtls_aes_init(&aes);
        uint8_t work[16];
        std::memcpy(work, iv, sizeof(work));
        const bool ok = mbedtls_aes_setkey_dec(&aes, key, 256) == 0
            && mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_DECRYPT, static_cast<std::size_t>(cipherLength), work,
                                     data + kHeaderBytes, plain.data()) == 0;
        mbedtls_aes_free(&aes);
        if (!ok)
            return {};
    }
    const uint32_t frameLength = uint32_t(data[16]) | (uint32_t(data[17]) << 8) | (uint32_t(data[18]) << 16)
        | (uint32_t(data[19]) << 24);
    // The stored frame length must lie within the decrypted bytes; the zero padding past it is not
    // decompressed.
    if (frameLength > static_cast<uint32_t>(cipherLength))
        return {};
    text = ZstdDecompress(plain.data(), static_cast<int32_t>(frameLength));
    if (text.empty() || text.size() > static_cast<std::size_t>(INT32_MAX))
        return {};
    uint8_t digest[16];
    Md5(text.data(), static_cast<int32_t>(text.size()), digest);
    // The digest covers the decompressed bytes including the terminating zero, as Encrypt hashed
    // them.
    if (std::memcmp(digest, data, sizeof(digest)) != 0)
        return {};
    std::size_t end = 0;
    // The result stops at the first zero byte, so anything after an embedded zero is dropped.
    while (end < text.size() && text[end] != 0)
        ++end;
    return Utf8String(reinterpret_cast<const char*>(text.data()), end);
}

} // namespace quillo
