/*
 * Holds one RSA public key in an mbedtls context and seals short inputs with it. Both constructors
 * load key text through LoadKeyText, which hex-decodes it and passes it to SetPublicKey. A text
 * that does not decode to exactly 515 bytes leaves no key set, so every later PublicEncrypt
 * returns false.
 */
#include "RsaClient.h"

#include "codec/Codec.h"
#include "sync/QuSyncSettings.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>

#include <cstring>
#include <vector>

namespace quillo {

RsaClient::RsaClient()
{
    mbedtls_rsa_init(&m_rsa, MBEDTLS_RSA_PKCS_V15, 0);
    LoadBuiltInKey();
}

RsaClient::RsaClient(const char* publicKeyHex)
{
    mbedtls_rsa_init(&m_rsa, MBEDTLS_RSA_PKCS_V15, 0);
    try {
        LoadKeyText(publicKeyHex);
    } catch (...) {
        mbedtls_rsa_free(&m_rsa);
        throw;
    }
}

RsaClient::~RsaClient()
{
    mbedtls_rsa_free(&m_rsa);
}

void RsaClient::LoadBuiltInKey()
{
    LoadKeyText(sync_settings::kServerPublicKeyHex);
}

void RsaClient::LoadKeyText(const char* hex)
{
    ByteArray decoded;
    if (!HexDecode(hex, decoded) || decoded.size() != static_cast<std::size_t>(kKeyBytes))
        return;
    std::vector<uint8_t> buffer(1024, 0);
    std::memcpy(buffer.data(), decoded.data(), decoded.size());
    SetPublicKey(buffer.data());
}

int32_t RsaClient::SetPublicKey(const uint8_t* key)
{
    if (key_set || !key)
        return 0;
    // The first 512 bytes become N and the last 3 become E; completion and the public-key check
    // must both pass before the key counts as set.
    if (mbedtls_rsa_import_raw(&m_rsa, key, kModulusBytes, nullptr, 0, nullptr, 0, nullptr, 0,
                               key + kModulusBytes, kKeyBytes - kModulusBytes) != 0
        || mbedtls_rsa_complete(&m_rsa) != 0 || mbedtls_rsa_check_pubkey(&m_rsa) != 0) {
        // Freeing and initialising again returns the context to empty, so key_set stays false and
        // a later call can still load another key.
        mbedtls_rsa_free(&m_rsa);
        mbedtls_rsa_init(&m_rsa, MBEDTLS_RSA_PKCS_V15, 0);
        return 0;
    }
    key_set = true;
    return kKeyBytes;
}

bool RsaClient::PublicEncrypt(const uint8_t* in, int32_t length, uint8_t* out)
{
    if (!in || !out || length <= 0 || length > kMaxInput || !key_set)
        return false;
    // A modulus with leading zero bytes would give a shorter seal than the
    // server reads.
    if (mbedtls_rsa_get_len(&m_rsa) != static_cast<std::size_t>(kModulusBytes))
        return false;

    // A fresh entropy source and generator are seeded on each call and freed on every path below.
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
    const char* personal = sync_settings::kRsaPersonalisation;
    bool ok = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy,
                                    reinterpret_cast<const unsigned char*>(personal),
                                    std::strlen(personal)) == 0;
    if (ok) {
        std::vector<uint8_t> sealed(kModulusBytes);
        ok = mbedtls_rsa_pkcs1_encrypt(&m_rsa, mbedtls_ctr_drbg_random, &drbg, MBEDTLS_RSA_PUBLIC,
                                       static_cast<std::size_t>(length), in, sealed.data()) == 0;
        if (ok)
            std::memcpy(out, sealed.data(), sealed.size());
    }
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
    return ok;
}

} // namespace quillo
