#pragma once
// The message cipher of a data-server session. A message is
//   MD5 of the text and its terminating zero (16 bytes),
//   L = length of the zstd frame of those bytes (4 bytes, little-endian),
//   AES-256-CBC of the frame zero-padded to a multiple of 16,
// under the session key and a fixed IV (the MD5 digest of the built-in IV
// text and a suffix). The same key and IV serve every message of a session,
// in both directions; this is what the data server speaks.
#include "codec/Codec.h"

#include <cstdint>
#include <string>

namespace quillo {

class SessionCipher {
public:
    static constexpr int32_t kHeaderBytes = 20;

    SessionCipher() = default;
    ~SessionCipher() { Clear(); }
    SessionCipher(const SessionCipher&) = default;
    SessionCipher& operator=(const SessionCipher&) = default;
    // Wipes the key and the IV.
    void Clear() noexcept;

    // Sets the IV from the built-in text and suffix, then copies 32 key
    // bytes when key is not null.
    void SetKey(const uint8_t* key, const char* suffix);
    // The message of a zero-terminated text; empty for a null or empty text
    // or when compression fails.
    ByteArray Encrypt(const char* text) const;
    ByteArray Encrypt(const Utf8String& text) const { return Encrypt(text.c_str()); }
    // The text of a message up to its first zero byte; empty when the
    // message fails any check.
    Utf8String Decrypt(const uint8_t* data, int32_t length) const;

    const uint8_t* Iv() const { return iv; }

private:
    uint8_t key[32] = {};
    uint8_t iv[16] = {};
};

} // namespace quillo
