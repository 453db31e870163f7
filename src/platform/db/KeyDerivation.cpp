/*
 * Turns a notebook password and a per-file salt into a page key with Argon2id, and writes the key,
 * optionally followed by the salt, as a hex blob literal. It also reads a file's leading salt or
 * makes a random one. KeyCache keeps each derived key under the file's canonical path, so a reopen
 * with the same salt and password skips the costly derivation. It keeps only an HMAC-SHA256 digest
 * of the password, keyed by a random per-cache secret, and wipes keys and digests when they are
 * replaced or forgotten, or when the cache is destroyed.
 */
#include "KeyDerivation.h"

#include "DbError.h"

#include "platform/core/SecretMemory.h"

#include <QFile>
#include <QFileInfo>

#include <argon2.h>
#include <mbedtls/md.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string.h>

namespace quillo::db {

namespace {

void WipeBytes(void* data, std::size_t size)
{
    // explicit_bzero keeps the clearing from being dropped as a dead store; null or empty input is
    // skipped.
    if (data && size) {
        explicit_bzero(data, size);
    }
}

void AppendHex(QByteArray& out, const uint8_t* data, std::size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < size; ++i) {
        // Each byte becomes two uppercase digits, high nibble first: 0x3A gives '3' then 'A'.
        out.append(digits[data[i] >> 4]);
        out.append(digits[data[i] & 0x0F]);
    }
}

void FillRandom(uint8_t* data, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        // getrandom may return fewer bytes than asked, so the loop goes on from where it stopped.
        // An interrupted call retries, and any other failure throws DbError.
        const ssize_t n = getrandom(data + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw DbError(std::string("no random bytes: ") + std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
}

} // namespace

PageKey DerivePageKey(const QByteArray& password, const FileSalt& salt, const KdfParams& params)
{
    PageKey key{};
    const int rc = argon2id_hash_raw(params.timeCost, params.memoryKiB, params.lanes,
                                     password.constData(), static_cast<std::size_t>(password.size()),
                                     salt.data(), salt.size(), key.data(), key.size());
    // Any result other than ARGON2_OK, such as parameters outside Argon2's limits, throws with
    // Argon2's own message.
    if (rc != ARGON2_OK) {
        throw DbError(std::string("key derivation failed: ") + argon2_error_message(rc));
    }
    return key;
}

FileSalt RandomSalt()
{
    FileSalt salt{};
    FillRandom(salt.data(), salt.size());
    return salt;
}

bool ReadFileSalt(const QString& path, FileSalt* salt)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The salt is the file's first bytes. A file that won't open, or is shorter than the salt,
    // yields false, and the salt may then be partly overwritten.
    const qint64 n = file.read(reinterpret_cast<char*>(salt->data()), static_cast<qint64>(salt->size()));
    return n == static_cast<qint64>(salt->size());
}

QByteArray RawKeyText(const PageKey& key)
{
    QByteArray text;
    // The literal is x' and a closing quote around two hex digits per byte, so it has three
    // characters beyond the digits.
    text.reserve(3 + 2 * static_cast<int>(kKeyBytes));
    text.append("x'");
    AppendHex(text, key.data(), key.size());
    text.append('\'');
    return text;
}

QByteArray RawKeyText(const PageKey& key, const FileSalt& salt)
{
    QByteArray text;
    // The salt's digits follow the key's inside the same blob literal.
    text.reserve(3 + 2 * static_cast<int>(kKeyBytes + kSaltBytes));
    text.append("x'");
    AppendHex(text, key.data(), key.size());
    AppendHex(text, salt.data(), salt.size());
    text.append('\'');
    return text;
}

void Wipe(QByteArray& bytes)
{
    WipeText(bytes);
}

KeyCache::KeyCache(KdfParams params) : m_params(params)
{
    // The HMAC secret is random for each cache, so stored digests are meaningless outside this
    // instance.
    FillRandom(m_secret.data(), m_secret.size());
}

KeyCache::~KeyCache()
{
    ForgetAll();
    WipeBytes(m_secret.data(), m_secret.size());
}

KeyCache::Digest KeyCache::PasswordDigest(const QByteArray& password) const
{
    Digest digest{};
    // Keying the HMAC with the secret lets a password be compared against an entry without keeping
    // the password. A failing HMAC call throws rather than returning an unset digest.
    const int rc = mbedtls_md_hmac(mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), m_secret.data(), m_secret.size(),
                                   reinterpret_cast<const unsigned char*>(password.constData()),
                                   static_cast<std::size_t>(password.size()), digest.data());
    if (rc != 0) {
        throw DbError(std::string("cannot make the password digest"));
    }
    return digest;
}

bool KeyCache::Matches(const Entry& entry, const FileSalt& salt, const QByteArray& password) const
{
    // An entry matches only when both the salt and the password digest agree; a changed salt on
    // the same file misses.
    return entry.salt == salt && entry.password == PasswordDigest(password);
}

std::shared_ptr<KeyCache> KeyCache::Shared()
{
    static const std::shared_ptr<KeyCache> cache = std::make_shared<KeyCache>(kNotebookKdf);
    return cache;
}

QString KeyCache::FileKey(const QString& file)
{
    const QFileInfo info(file);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty for a file that doesn't exist yet, so the absolute path stands in
    // for it.
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

void KeyCache::WipeEntry(Entry& entry)
{
    WipeBytes(entry.key.data(), entry.key.size());
    WipeBytes(entry.password.data(), entry.password.size());
}

bool KeyCache::Has(const QString& file, const FileSalt& salt, const QByteArray& password) const
{
    const QString name = FileKey(file);
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_entries.find(name);
    return it != m_entries.end() && Matches(it->second, salt, password);
}

PageKey KeyCache::KeyFor(const QString& file, const FileSalt& salt, const QByteArray& password, bool* cached)
{
    const QString name = FileKey(file);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto it = m_entries.find(name);
        if (it != m_entries.end() && Matches(it->second, salt, password)) {
            if (cached) {
                *cached = true;
            }
            return it->second.key;
        }
        // The lock is dropped before Argon2 runs, so other lookups don't wait on it. Each miss is
        // counted, and the derived key is stored only by a later Remember.
        ++m_derivations;
    }
    if (cached) {
        *cached = false;
    }
    return DerivePageKey(password, salt, m_params);
}

void KeyCache::Remember(const QString& file, const FileSalt& salt, const QByteArray& password,
                        const PageKey& key)
{
    const QString name = FileKey(file);
    // The digest is computed before the lock is taken. An existing entry's old key and digest are
    // wiped before new values replace them.
    const Digest digest = PasswordDigest(password);
    std::lock_guard<std::mutex> guard(m_mutex);
    Entry& entry = m_entries[name];
    WipeEntry(entry);
    entry.salt = salt;
    entry.password = digest;
    entry.key = key;
}

void KeyCache::Forget(const QString& file)
{
    const QString name = FileKey(file);
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_entries.find(name);
    if (it != m_entries.end()) {
        WipeEntry(it->second);
        m_entries.erase(it);
    }
}

void KeyCache::ForgetAll()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (auto& item : m_entries) {
        WipeEntry(item.second);
    }
    m_entries.clear();
}

int KeyCache::Derivations() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_derivations;
}

} // namespace quillo::db
