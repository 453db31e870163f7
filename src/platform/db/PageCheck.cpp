#include "PageCheck.h"

#include "platform/core/SecretMemory.h"

#include <QFile>

#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>

#include <cstring>

namespace quillo::db {

namespace {

// The page layout of the cipher (AES-256-CBC, HMAC-SHA1): at the end of
// each page its IV, then its HMAC, padded to the cipher block size.
constexpr int kIvBytes = 16;
constexpr int kHmacBytes = 20;
constexpr int kReservedBytes = 48; // IV + HMAC, rounded up to 16
// The HMAC key is PBKDF2-HMAC-SHA1 of the page key over the file salt with
// every byte masked, in two rounds.
constexpr unsigned char kHmacSaltMask = 0x3a;
constexpr unsigned kHmacKeyRounds = 2;
// Enough pages to find an intact one in a damaged file; a wrong key passes
// none of them.
constexpr int kPagesChecked = 16;

bool DeriveHmacKey(const PageKey& key, const FileSalt& salt, PageKey* hmacKey)
{
    FileSalt masked = salt;
    for (auto& byte : masked) {
        byte ^= kHmacSaltMask;
    }
    mbedtls_md_context_t md;
    mbedtls_md_init(&md);
    const bool done = mbedtls_md_setup(&md, mbedtls_md_info_from_type(MBEDTLS_MD_SHA1), 1) == 0
                      && mbedtls_pkcs5_pbkdf2_hmac(&md, key.data(), key.size(), masked.data(), masked.size(),
                                                   kHmacKeyRounds, static_cast<uint32_t>(hmacKey->size()),
                                                   hmacKey->data())
                             == 0;
    mbedtls_md_free(&md);
    return done;
}

// The HMAC of a page other than the first: its encrypted data and IV, then
// its number as 4 bytes little-endian.
bool PagePasses(const PageKey& hmacKey, const QByteArray& page, uint32_t number)
{
    const int covered = kCipherPageSize - kReservedBytes + kIvBytes;
    const unsigned char raw[4] = {static_cast<unsigned char>(number), static_cast<unsigned char>(number >> 8),
                                  static_cast<unsigned char>(number >> 16), static_cast<unsigned char>(number >> 24)};
    unsigned char mac[kHmacBytes] = {};
    mbedtls_md_context_t md;
    mbedtls_md_init(&md);
    const bool made = mbedtls_md_setup(&md, mbedtls_md_info_from_type(MBEDTLS_MD_SHA1), 1) == 0
                      && mbedtls_md_hmac_starts(&md, hmacKey.data(), hmacKey.size()) == 0
                      && mbedtls_md_hmac_update(&md, reinterpret_cast<const unsigned char*>(page.constData()),
                                                static_cast<std::size_t>(covered))
                             == 0
                      && mbedtls_md_hmac_update(&md, raw, sizeof(raw)) == 0 && mbedtls_md_hmac_finish(&md, mac) == 0;
    mbedtls_md_free(&md);
    return made && std::memcmp(mac, page.constData() + covered, kHmacBytes) == 0;
}

} // namespace

bool LaterPagesPassWith(const QString& file, const PageKey& key, const FileSalt& salt)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly) || !in.seek(kCipherPageSize)) {
        return false;
    }
    PageKey hmacKey{};
    const WipeOnExit<PageKey> wiped(hmacKey);
    if (!DeriveHmacKey(key, salt, &hmacKey)) {
        return false;
    }
    for (uint32_t number = 2; number < 2 + kPagesChecked; ++number) {
        const QByteArray page = in.read(kCipherPageSize);
        if (page.size() != kCipherPageSize) {
            return false;
        }
        if (PagePasses(hmacKey, page, number)) {
            return true;
        }
    }
    return false;
}

} // namespace quillo::db
