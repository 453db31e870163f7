#pragma once
// Page keys of notebook files. The key of a file is Argon2id of the password
// with the file's own 16-byte SQLCipher salt (the first 16 bytes of the file),
// handed to SQLCipher as a raw key. Derivation is deliberately slow, so each
// (file, salt, password) is derived once and the key kept in memory.
#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace quillo::db {

// Argon2id cost parameters (version 0x13, 32-byte output).
struct KdfParams {
    uint32_t timeCost;    // passes
    uint32_t memoryKiB;   // memory in KiB
    uint32_t lanes;       // parallelism
};

// Constants of the notebook file format: every notebook is keyed with these.
inline constexpr KdfParams kNotebookKdf{2, 65536, 1};

// SQLCipher page size of every notebook, in bytes (SQLCipher's own default
// is 1024). Each page is encrypted and authenticated on its own, so larger
// pages cost less per byte; the cipher and the HMAC are SQLCipher's defaults.
inline constexpr int kCipherPageSize = 4096;

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kSaltBytes = 16;
using PageKey = std::array<uint8_t, kKeyBytes>;
using FileSalt = std::array<uint8_t, kSaltBytes>;

// Argon2id(password, salt). Throws DbError when libargon2 fails.
PageKey DerivePageKey(const QByteArray& password, const FileSalt& salt, const KdfParams& params);

// A fresh random salt from the system's entropy source. Throws DbError.
FileSalt RandomSalt();

// Reads the first 16 bytes of a file. False when the file is shorter or
// cannot be read.
bool ReadFileSalt(const QString& path, FileSalt* salt);

// The SQLCipher raw-key text: x'<64 hex key>' or, with a salt, x'<key><salt>'.
QByteArray RawKeyText(const PageKey& key);
QByteArray RawKeyText(const PageKey& key, const FileSalt& salt);

// Overwrites a byte array's storage with zeros when the buffer is its own
// (a shared buffer is left to its last holder) and empties it.
void Wipe(QByteArray& bytes);

// Keeps the derived key of each file: one entry per file, for the latest
// (salt, password) that opened it. The password itself is not kept, only a
// digest of it under a secret of the cache, which tells the same password
// again. Thread-safe.
class KeyCache {
public:
    explicit KeyCache(KdfParams params = kNotebookKdf);
    ~KeyCache();
    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;

    // The process's cache with the file-format parameters.
    static std::shared_ptr<KeyCache> Shared();

    const KdfParams& Params() const { return m_params; }

    // The cached key for (file, salt, password), or a fresh derivation (not
    // stored; call Remember once the key has proved to open the file).
    // *cached tells whether the key came from the cache.
    PageKey KeyFor(const QString& file, const FileSalt& salt, const QByteArray& password, bool* cached = nullptr);
    // True when the cache holds this exact (file, salt, password).
    bool Has(const QString& file, const FileSalt& salt, const QByteArray& password) const;
    void Remember(const QString& file, const FileSalt& salt, const QByteArray& password,
                  const PageKey& key);
    void Forget(const QString& file);
    void ForgetAll();

    // Number of derivations this cache has run (tests and benchmarks).
    int Derivations() const;

private:
    using Digest = std::array<uint8_t, 32>;
    struct Entry {
        FileSalt salt{};
        Digest password{};
        PageKey key{};
    };
    static QString FileKey(const QString& file);
    static void WipeEntry(Entry& entry);
    Digest PasswordDigest(const QByteArray& password) const;
    bool Matches(const Entry& entry, const FileSalt& salt, const QByteArray& password) const;

    const KdfParams m_params;
    std::array<uint8_t, 32> m_secret{}; // random, for the password digests
    mutable std::mutex m_mutex;
    std::map<QString, Entry> m_entries;
    int m_derivations = 0;
};

} // namespace quillo::db
