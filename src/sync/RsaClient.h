#pragma once
// Seals the opening message of a data-server session with the server's
// RSA-4096 public key (RSAES-PKCS1-v1_5, random padding from a CTR_DRBG
// seeded afresh for every seal).
#include <mbedtls/rsa.h>

#include <cstdint>

namespace quillo {

class RsaClient {
public:
    // Loads the built-in key of the deployment settings.
    RsaClient();
    // Loads the given key text instead (1030 upper-case hex digits: N then
    // E); for a test server with a key of its own. Throws
    // std::invalid_argument from the hex decoder for a text that is no hex.
    explicit RsaClient(const char* publicKeyHex);
    ~RsaClient();
    RsaClient(const RsaClient&) = delete;
    RsaClient& operator=(const RsaClient&) = delete;

    // N is 512 bytes, E 3 bytes; both big-endian, N first.
    static constexpr int32_t kModulusBytes = 512;
    static constexpr int32_t kKeyBytes = 515;
    // The most a 512-byte modulus can seal with PKCS#1 v1.5 padding.
    static constexpr int32_t kMaxInput = kModulusBytes - 11;

    void LoadBuiltInKey();
    // Reads N and E from the 515 bytes at key. Returns 0 and does nothing
    // when a key is already set, the pointer is null or the bytes are no
    // usable public key; else sets the key and returns 515.
    int32_t SetPublicKey(const uint8_t* key);
    bool KeySet() const { return key_set; }
    // Writes the 512-byte encryption of length (1..501) bytes to out. False
    // without any work for null pointers, a length out of range or no key.
    bool PublicEncrypt(const uint8_t* in, int32_t length, uint8_t* out);

private:
    void LoadKeyText(const char* hex);

    bool key_set = false;
    mbedtls_rsa_context m_rsa;
};

} // namespace quillo
