/*
 * Replaces three entries of SQLCipher's crypto provider table (random, HMAC and cipher) with
 * functions that keep per-thread state between pages. Each thread holds one cipher context per
 * direction and one HMAC context, each still set up for the key it last used, plus a 4096-byte
 * store of random bytes refilled from the provider's original random function. Install checks the
 * library version and the provider name, saves the original random function, and only then swaps
 * the three pointers. A fork counter, bumped in the child by a pthread_atfork handler, tells each
 * thread's Random to drop a store copied from the parent.
 */
#include "PageCipher.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <sqlite3.h>

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <mutex>

// SQLCipher 3.4's table of crypto functions (its provider), as the library
// registers and hands it out.
extern "C" {
// The field order must match the library's table exactly, because Install writes the replacement
// functions into these slots by position.
struct SqlcipherProvider {
    int (*activate)(void* ctx);
    int (*deactivate)(void* ctx);
    const char* (*get_provider_name)(void* ctx);
    int (*add_random)(void* ctx, void* buffer, int length);
    int (*random)(void* ctx, void* buffer, int length);
    int (*hmac)(void* ctx, unsigned char* hmac_key, int key_sz, unsigned char* in, int in_sz, unsigned char* in2,
                int in2_sz, unsigned char* out);
    int (*kdf)(void* ctx, const unsigned char* pass, int pass_sz, unsigned char* salt, int salt_sz, int workfactor,
               int key_sz, unsigned char* key);
    int (*cipher)(void* ctx, int mode, unsigned char* key, int key_sz, unsigned char* iv, unsigned char* in, int in_sz,
                  unsigned char* out);
    int (*set_cipher)(void* ctx, const char* cipher_name);
    const char* (*get_cipher)(void* ctx);
    int (*get_key_sz)(void* ctx);
    int (*get_iv_sz)(void* ctx);
    int (*get_block_sz)(void* ctx);
    int (*get_hmac_sz)(void* ctx);
    int (*ctx_copy)(void* target_ctx, void* source_ctx);
    int (*ctx_cmp)(void* c1, void* c2);
    int (*ctx_init)(void** ctx);
    int (*ctx_free)(void** ctx);
    int (*fips_status)(void* ctx);
    const char* (*get_provider_version)(void* ctx);
};
void sqlcipher_activate(void);
SqlcipherProvider* sqlcipher_get_provider(void);
}

namespace quillo::db {

namespace {

// The OpenSSL provider's context: the cipher it was set to.
struct OpensslContext {
    // Cipher casts the provider's ctx argument to this and reads only the cipher from it.
    const EVP_CIPHER* cipher;
};

// Bounds the fixed key buffers below; Hmac and Cipher reject longer keys before any memcpy into
// them.
constexpr int kMaxKeyBytes = 64;
// Requests larger than a quarter of this (1024 bytes) bypass the store.
constexpr int kRandomStoreBytes = 4096;
constexpr size_t kSha1Bytes = 20;

// The provider's own random function, saved by Install before it is replaced; Random refills from
// it.
int (*g_systemRandom)(void*, void*, int) = nullptr;
EVP_MAC* g_hmac = nullptr;
std::atomic<unsigned> g_forks{0};

// A context keyed once and used again while the key stays the same.
struct KeyedCipher {
    EVP_CIPHER_CTX* ctx = nullptr;
    const EVP_CIPHER* cipher = nullptr;
    unsigned char key[kMaxKeyBytes] = {};
    int keyBytes = 0;
};

struct ThreadCrypto {
    // Indexed by SQLCipher's mode value, which Cipher checks is 0 or 1 before indexing.
    KeyedCipher ciphers[2]; // by mode: decrypt, encrypt
    EVP_MAC_CTX* hmac = nullptr;
    unsigned char hmacKey[kMaxKeyBytes] = {};
    // -1 matches no real key length, so the first call, or the first call after a failure, always
    // keys the context in full.
    int hmacKeyBytes = -1;
    unsigned char random[kRandomStoreBytes] = {};
    // The unused bytes are always the last randomLeft bytes of the store.
    int randomLeft = 0;
    unsigned randomForks = 0;

    // Runs at thread exit; the keys and any leftover random bytes are cleansed along with the
    // contexts.
    ~ThreadCrypto()
    {
        for (KeyedCipher& c : ciphers) {
            EVP_CIPHER_CTX_free(c.ctx);
            OPENSSL_cleanse(c.key, sizeof(c.key));
        }
        EVP_MAC_CTX_free(hmac);
        OPENSSL_cleanse(hmacKey, sizeof(hmacKey));
        OPENSSL_cleanse(random, sizeof(random));
    }
};

ThreadCrypto& Crypto()
{
    // thread_local, so the contexts need no locking; each thread keys its own.
    thread_local ThreadCrypto crypto;
    return crypto;
}

// Only bumps a counter: the child's thread sees the change on its next Random call and drops the
// store it inherited.
void ForgetRandomInChild() { g_forks.fetch_add(1, std::memory_order_relaxed); }

// Random bytes from SQLCipher's own source, drawn a store at a time; each
// byte handed out once and wiped from the store.
int Random(void* ctx, void* buffer, int length)
{
    ThreadCrypto& crypto = Crypto();
    const unsigned forks = g_forks.load(std::memory_order_relaxed);
    if (crypto.randomForks != forks) {
        OPENSSL_cleanse(crypto.random, sizeof(crypto.random));
        crypto.randomLeft = 0;
        crypto.randomForks = forks;
    }
    if (length > kRandomStoreBytes / 4) {
        return g_systemRandom(ctx, buffer, length);
    }
    // When fewer bytes are left than asked, the whole store is refilled; e.g. 10 left and 16 asked
    // gives a fresh 4096, of which 16 go out and 4080 stay.
    if (crypto.randomLeft < length) {
        if (g_systemRandom(ctx, crypto.random, kRandomStoreBytes) != SQLITE_OK) {
            // A failed refill marks the store empty, so none of its bytes are handed out.
            crypto.randomLeft = 0;
            return SQLITE_ERROR;
        }
        crypto.randomLeft = kRandomStoreBytes;
    }
    // Bytes are taken from the front of what is left: with 4096 left the offset is 0, and after 16
    // are taken it is 16.
    unsigned char* from = crypto.random + (kRandomStoreBytes - crypto.randomLeft);
    std::memcpy(buffer, from, size_t(length));
    OPENSSL_cleanse(from, size_t(length));
    crypto.randomLeft -= length;
    return SQLITE_OK;
}

int Hmac(void*, unsigned char* key, int keyBytes, unsigned char* in, int inBytes, unsigned char* in2, int in2Bytes,
         unsigned char* out)
{
    ThreadCrypto& crypto = Crypto();
    if (keyBytes < 0 || keyBytes > kMaxKeyBytes) {
        return SQLITE_ERROR;
    }
    if (!crypto.hmac) {
        crypto.hmac = EVP_MAC_CTX_new(g_hmac);
        if (!crypto.hmac) {
            return SQLITE_ERROR;
        }
    }
    int ok = 0;
    // Same key as last time: initialising with a null key keeps the key and digest and only
    // restarts the MAC.
    if (crypto.hmacKeyBytes == keyBytes && std::memcmp(crypto.hmacKey, key, size_t(keyBytes)) == 0) {
        ok = EVP_MAC_init(crypto.hmac, nullptr, 0, nullptr);
    } else {
        char digest[] = "SHA1";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        ok = EVP_MAC_init(crypto.hmac, key, size_t(keyBytes), params);
        // The key is remembered only when the init succeeded.
        crypto.hmacKeyBytes = ok ? keyBytes : -1;
        if (ok) {
            std::memcpy(crypto.hmacKey, key, size_t(keyBytes));
        }
    }
    size_t written = 0;
    // The MAC covers in and then in2, and its output must be exactly 20 bytes.
    ok = ok && EVP_MAC_update(crypto.hmac, in, size_t(inBytes)) && EVP_MAC_update(crypto.hmac, in2, size_t(in2Bytes))
         && EVP_MAC_final(crypto.hmac, out, &written, kSha1Bytes);
    if (!ok || written != kSha1Bytes) {
        // Forgetting the key after a failure forces a full re-init next time.
        crypto.hmacKeyBytes = -1;
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

// One page through a context set up for this cipher, key and direction.
bool CipherWith(KeyedCipher& keyed, const EVP_CIPHER* cipher, int mode, const unsigned char* key, int keyBytes,
                const unsigned char* iv, const unsigned char* in, int inBytes, unsigned char* out)
{
    if (!keyed.ctx) {
        keyed.ctx = EVP_CIPHER_CTX_new();
        if (!keyed.ctx) {
            return false;
        }
    }
    // With the same cipher and key, only the IV has to be set.
    const bool same = keyed.cipher == cipher && keyed.keyBytes == keyBytes
                      && std::memcmp(keyed.key, key, size_t(keyBytes)) == 0;
    bool ok = false;
    if (same) {
        ok = EVP_CipherInit_ex(keyed.ctx, nullptr, nullptr, nullptr, iv, mode) == 1;
    } else {
        // Cleared first, so a setup that fails partway leaves the context marked as unkeyed.
        keyed.cipher = nullptr;
        // Padding is off and the output length must equal the input length, so Final may add
        // nothing beyond whole blocks.
        ok = EVP_CipherInit_ex(keyed.ctx, cipher, nullptr, nullptr, nullptr, mode) == 1
             && EVP_CIPHER_CTX_set_padding(keyed.ctx, 0) == 1
             && EVP_CipherInit_ex(keyed.ctx, nullptr, nullptr, key, iv, mode) == 1;
        if (ok) {
            keyed.cipher = cipher;
            keyed.keyBytes = keyBytes;
            std::memcpy(keyed.key, key, size_t(keyBytes));
        }
    }
    int part = 0;
    int last = 0;
    ok = ok && EVP_CipherUpdate(keyed.ctx, out, &part, in, inBytes) == 1
         && EVP_CipherFinal_ex(keyed.ctx, out + part, &last) == 1 && part + last == inBytes;
    // Any failure marks the context as unkeyed, so the next call runs the full setup.
    if (!ok) {
        keyed.cipher = nullptr;
    }
    return ok;
}

int Cipher(void* ctx, int mode, unsigned char* key, int keyBytes, unsigned char* iv, unsigned char* in, int inBytes,
           unsigned char* out)
{
    const EVP_CIPHER* cipher = static_cast<OpensslContext*>(ctx)->cipher;
    if (keyBytes < 0 || keyBytes > kMaxKeyBytes || (mode != 0 && mode != 1)) {
        return SQLITE_ERROR;
    }
    KeyedCipher& keyed = Crypto().ciphers[mode];
    if (CipherWith(keyed, cipher, mode, key, keyBytes, iv, in, inBytes, out)) {
        return SQLITE_OK;
    }
    // Once more from a fresh context: SQLCipher does not look at the result
    // and would store or hand on whatever is in out.
    EVP_CIPHER_CTX_free(keyed.ctx);
    // Resets to a null context with zeroed key bytes, so the retry takes the full setup path.
    keyed = KeyedCipher();
    if (CipherWith(keyed, cipher, mode, key, keyBytes, iv, in, inBytes, out)) {
        return SQLITE_OK;
    }
    // On a second failure, out is zeroed so no half-made page is stored or returned.
    std::memset(out, 0, size_t(inBytes));
    return SQLITE_ERROR;
}

bool Install()
{
    sqlite3* db = nullptr;
    // A throwaway in-memory database, used only to ask the library for its version.
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    bool version34 = false;
    if (sqlite3_prepare_v2(db, "PRAGMA cipher_version;", -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // Only a version starting with "3.4." passes; any other version leaves the provider as it
        // is.
        version34 = text && std::strncmp(text, "3.4.", 4) == 0;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (!version34) {
        return false;
    }
    // Activated once for good: the provider table then stays for the
    // process instead of being made anew (with the stock functions) after
    // the last keyed connection closes.
    sqlcipher_activate();
    SqlcipherProvider* provider = sqlcipher_get_provider();
    // The replacements produce the OpenSSL provider's page format, so any other provider is left
    // alone.
    if (!provider || !provider->get_provider_name || !provider->random
        || std::strcmp(provider->get_provider_name(nullptr), "openssl") != 0) {
        return false;
    }
    g_hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    // Every check comes before the pointers are changed, so a failure here leaves the provider
    // untouched.
    if (!g_hmac || pthread_atfork(nullptr, nullptr, ForgetRandomInChild) != 0) {
        return false;
    }
    // Saved before the swap, because Random calls through it.
    g_systemRandom = provider->random;
    provider->random = Random;
    provider->hmac = Hmac;
    provider->cipher = Cipher;
    return true;
}

} // namespace

bool InstallPageCipher()
{
    // A function-local static, so Install runs once even with concurrent callers; later calls
    // return its first result, including false.
    static const bool installed = Install();
    return installed;
}

} // namespace quillo::db
