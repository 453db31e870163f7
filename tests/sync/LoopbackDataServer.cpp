/*
 * Runs a loopback TCP test server on one background thread that takes one connection at a time,
 * reads an RSA-sealed hello frame and answers it either from a queued Script or from an in-memory
 * ModelNotebook. Frames carry a 4-byte big-endian length before the payload, while numbers inside
 * payloads are little-endian. TestServerKey opens the 512-byte sealed hello, ReadHello parses and
 * checks its 400 bytes, and ServeScript or ServeModel then sends answer A, reads the encrypted
 * upload and sends an ack. While UseModel has set a model, scripts queued by Push are not
 * consumed. Each finished connection appends a SessionRecord under m_mutex and wakes WaitSessions.
 */
#include "LoopbackDataServer.h"

#include "sync/QuSyncSettings.h"
#include "sync/SessionCipher.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#ifndef QUILLO_TEST_SERVER_KEY_FILE
#error "QUILLO_TEST_SERVER_KEY_FILE must name the test-only private key"
#endif

namespace quillo::test {

namespace {

// Adds the milliseconds from its start to its end to *total.
class WorkTimer {
public:
    explicit WorkTimer(double* total) : m_total(total), m_start(std::chrono::steady_clock::now()) {}
    ~WorkTimer()
    {
        *m_total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    }
    // Copying is deleted so that each timer adds its span to the total exactly once.
    WorkTimer(const WorkTimer&) = delete;
    WorkTimer& operator=(const WorkTimer&) = delete;

private:
    double* m_total;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace

// ------------------------------------------------------------------- key

struct TestServerKey::Impl {
    mbedtls_pk_context pk;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    // Serializes Open calls, because the RSA context and the DRBG are shared state; it is mutable
    // so the const Open can lock it.
    mutable std::mutex mutex;
};

TestServerKey::TestServerKey() : m_impl(std::make_unique<Impl>())
{
    mbedtls_pk_init(&m_impl->pk);
    mbedtls_entropy_init(&m_impl->entropy);
    mbedtls_ctr_drbg_init(&m_impl->drbg);
    const char* personal = "loopback data server";
    // The short-circuit order checks the key type only after a successful parse and seeds the DRBG
    // only for an RSA key; any of the three failures throws.
    if (mbedtls_pk_parse_keyfile(&m_impl->pk, QUILLO_TEST_SERVER_KEY_FILE, nullptr) != 0
        || mbedtls_pk_get_type(&m_impl->pk) != MBEDTLS_PK_RSA
        || mbedtls_ctr_drbg_seed(&m_impl->drbg, mbedtls_entropy_func, &m_impl->entropy,
                                 reinterpret_cast<const unsigned char*>(personal), std::strlen(personal))
            != 0)
        throw std::runtime_error("cannot load the test server key " QUILLO_TEST_SERVER_KEY_FILE);
    mbedtls_rsa_context* rsa = mbedtls_pk_rsa(m_impl->pk);
    // Sets PKCS#1 v1.5 padding, which the decrypt in Open then uses.
    mbedtls_rsa_set_padding(rsa, MBEDTLS_RSA_PKCS_V15, 0);
    // The modulus buffer is 512 bytes and the exponent buffer 3 bytes; export_raw writes
    // big-endian values left-padded with zeros and fails if a value does not fit.
    uint8_t n[512];
    uint8_t e[3];
    if (mbedtls_rsa_export_raw(rsa, n, sizeof(n), nullptr, 0, nullptr, 0, nullptr, 0, e, sizeof(e)) != 0)
        throw std::runtime_error("cannot export the test server key");
    ByteArray all(n, n + sizeof(n));
    all.insert(all.end(), e, e + sizeof(e));
    // The hex text covers 515 bytes: the 512 modulus bytes followed by the 3 exponent bytes.
    m_publicHex = HexEncode(all.data(), static_cast<int32_t>(all.size()));
}

// Frees the contexts in the reverse order of their init calls.
TestServerKey::~TestServerKey()
{
    mbedtls_ctr_drbg_free(&m_impl->drbg);
    mbedtls_entropy_free(&m_impl->entropy);
    mbedtls_pk_free(&m_impl->pk);
}

// Accepts only input of exactly 512 bytes, the modulus size. When decryption fails, plain is left
// at 512 bytes, so callers must check the result.
bool TestServerKey::Open(const uint8_t* sealed, std::size_t length, ByteArray& plain) const
{
    if (length != 512)
        return false;
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    plain.assign(512, 0);
    std::size_t olen = 0;
    // The DRBG is passed so that the private-key operation can use random blinding.
    const int rc = mbedtls_rsa_pkcs1_decrypt(mbedtls_pk_rsa(m_impl->pk), mbedtls_ctr_drbg_random, &m_impl->drbg,
                                             MBEDTLS_RSA_PRIVATE, &olen, sealed, plain.data(), plain.size());
    if (rc != 0)
        return false;
    // olen is the unpadded message length, for example 400 for a well-formed hello.
    plain.resize(olen);
    return true;
}

// ---------------------------------------------------------------- frames

void PutLe32(ByteArray& out, uint32_t v)
{
    // Least significant byte first: 6666 (0x1A0A) becomes 0A 1A 00 00.
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 24));
}

// The caller must provide four readable bytes, which are read as little-endian.
uint32_t GetLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

static uint16_t GetLe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Loops until every byte is sent and retries on EINTR. MSG_NOSIGNAL makes a closed peer return an
// error instead of raising SIGPIPE. Returns false on an error or a zero-byte send.
bool WriteRaw(int fd, const uint8_t* bytes, std::size_t count)
{
    std::size_t sent = 0;
    while (sent < count) {
        const ssize_t n = ::send(fd, bytes + sent, count - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The frame header is big-endian, unlike the PutLe32 fields, so a 9-byte payload is preceded by 00
// 00 00 09. Header and payload go out in one WriteRaw call.
bool WriteFrame(int fd, const ByteArray& payload)
{
    ByteArray wire;
    wire.reserve(payload.size() + 4);
    const uint32_t n = static_cast<uint32_t>(payload.size());
    wire.push_back(static_cast<uint8_t>(n >> 24));
    wire.push_back(static_cast<uint8_t>(n >> 16));
    wire.push_back(static_cast<uint8_t>(n >> 8));
    wire.push_back(static_cast<uint8_t>(n));
    wire.insert(wire.end(), payload.begin(), payload.end());
    return WriteRaw(fd, wire.data(), wire.size());
}

// The timeout applies to each wait for data, not to the whole read. A timeout, a peer close (recv
// returning 0) or an error returns false.
static bool ReadExact(int fd, uint8_t* bytes, std::size_t count, int timeoutMs)
{
    std::size_t got = 0;
    while (got < count) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        const ssize_t n = ::recv(fd, bytes + got, count - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The big-endian length is checked against 64 MiB before anything is allocated. A zero-length
// frame succeeds with an empty payload.
bool ReadFrame(int fd, ByteArray& payload, int timeoutMs)
{
    uint8_t h[4];
    if (!ReadExact(fd, h, 4, timeoutMs))
        return false;
    const uint32_t n = (uint32_t(h[0]) << 24) | (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | uint32_t(h[3]);
    if (n > 64u * 1024 * 1024)
        return false;
    payload.assign(n, 0);
    return n == 0 || ReadExact(fd, payload.data(), n, timeoutMs);
}

// ----------------------------------------------------------------- model

namespace {

// Writes compact JSON with no whitespace; ApplyUpload stores each element in this form.
std::string Serialize(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Returns an empty string for non-objects and for a missing or non-string uuid, and ApplyUpload
// skips such elements.
std::string UuidOf(const rapidjson::Value& element)
{
    if (!element.IsObject())
        return {};
    const auto it = element.FindMember("uuid");
    if (it == element.MemberEnd() || !it->value.IsString())
        return {};
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

} // namespace

// Keeps only the stored JSON text for each uuid and drops changedAt.
std::map<std::string, std::string> ModelNotebook::Texts(const std::map<std::string, Item>& items)
{
    std::map<std::string, std::string> out;
    for (const auto& [uuid, item] : items)
        out.emplace(uuid, item.json);
    return out;
}

std::map<std::string, std::string> ModelNotebook::Records() const { return Texts(m_records); }
std::map<std::string, std::string> ModelNotebook::Searchs() const { return Texts(m_searchs); }
std::map<std::string, std::string> ModelNotebook::Tags() const { return Texts(m_tags); }

// True only when a deletion is recorded and the record is absent.
bool ModelNotebook::RecordDeleted(const std::string& uuid) const
{
    return m_deletedRecords.count(uuid) > 0 && m_records.count(uuid) == 0;
}

// Counts items and deletions whose stamp is strictly later than syncedAt. ServeModel uses the
// count only as a nonzero flag.
std::size_t ModelNotebook::ChangesAfter(uint32_t syncedAt) const
{
    std::size_t n = 0;
    for (const auto* items : {&m_records, &m_searchs, &m_tags})
        for (const auto& entry : *items)
            n += entry.second.changedAt > syncedAt ? 1 : 0;
    for (const auto* deletions : {&m_deletedRecords, &m_deletedTags})
        for (const auto& entry : *deletions)
            n += entry.second > syncedAt ? 1 : 0;
    return n;
}

// Builds the reply text by concatenation, in this order: is_writeable, synced_at, deleted_tags,
// deleted_records, tags, searchs, records. synced_at is the model's current clock, not the
// argument. Items are inserted exactly as they were stored.
std::string ModelNotebook::ServerUpdateFor(uint32_t syncedAt) const
{
    std::string out = "{\"is_writeable\":" + std::to_string(writeable ? 1 : 0)
        + ",\"synced_at\":" + std::to_string(clock);
    auto deletions = [&](const char* name, const std::map<std::string, uint32_t>& items) {
        out += ",\"" + std::string(name) + "\":[";
        bool first = true;
        for (const auto& [uuid, at] : items) {
            // Only stamps later than syncedAt are sent, so a change stamped exactly at syncedAt is
            // left out.
            if (at <= syncedAt)
                continue;
            // The first flag puts commas only between elements, so two items give "[a,b]".
            out += first ? "" : ",";
            out += "{\"uuid\":\"" + uuid + "\"}";
            first = false;
        }
        out += "]";
    };
    auto entries = [&](const char* name, const std::map<std::string, Item>& items) {
        out += ",\"" + std::string(name) + "\":[";
        bool first = true;
        for (const auto& [uuid, item] : items) {
            if (item.changedAt <= syncedAt)
                continue;
            out += first ? "" : ",";
            out += item.json;
            first = false;
        }
        out += "]";
    };
    deletions("deleted_tags", m_deletedTags);
    deletions("deleted_records", m_deletedRecords);
    entries("tags", m_tags);
    entries("searchs", m_searchs);
    entries("records", m_records);
    out += "}";
    return out;
}

// Returns 0 and changes nothing when the model is not writeable, the text does not parse to an
// object, or checksum is not the string "Quillo". Otherwise every change is stamped clock+1 and
// the clock advances even when no arrays are present. For example, with clock 4 every change is
// stamped 5 and 5 is returned.
uint32_t ModelNotebook::ApplyUpload(const std::string& json)
{
    if (!writeable)
        return 0;
    rapidjson::Document document;
    document.Parse(json.data(), json.size());
    if (document.HasParseError() || !document.IsObject())
        return 0;
    const auto checksum = document.FindMember("checksum");
    if (checksum == document.MemberEnd() || !checksum->value.IsString()
        || std::string(checksum->value.GetString()) != "Quillo")
        return 0;
    const uint32_t at = clock + 1;
    // Skips a missing or non-array member and every element without a string uuid.
    auto each = [&](const char* name, auto&& fn) {
        const auto it = document.FindMember(name);
        if (it == document.MemberEnd() || !it->value.IsArray())
            return;
        for (const auto& element : it->value.GetArray()) {
            const std::string uuid = UuidOf(element);
            if (!uuid.empty())
                fn(uuid, element);
        }
    };
    // Uploads are applied before deletions, so a uuid that is both uploaded and deleted in one
    // upload ends up deleted. Re-uploading a record clears its deletion mark.
    each("records", [&](const std::string& uuid, const rapidjson::Value& e) {
        m_records[uuid] = Item{Serialize(e), at};
        m_deletedRecords.erase(uuid);
    });
    each("searchs", [&](const std::string& uuid, const rapidjson::Value& e) {
        m_searchs[uuid] = Item{Serialize(e), at};
    });
    each("tags", [&](const std::string& uuid, const rapidjson::Value& e) {
        m_tags[uuid] = Item{Serialize(e), at};
        m_deletedTags.erase(uuid);
    });
    // A record deletion also removes a search with the same uuid, but searchs have no deletion
    // map, so ServerUpdateFor never reports a search removal.
    each("deleted_records", [&](const std::string& uuid, const rapidjson::Value&) {
        m_records.erase(uuid);
        m_searchs.erase(uuid);
        m_deletedRecords[uuid] = at;
    });
    each("deleted_tags", [&](const std::string& uuid, const rapidjson::Value&) {
        m_tags.erase(uuid);
        m_deletedTags[uuid] = at;
    });
    clock = at;
    return clock;
}

// ---------------------------------------------------------------- server

LoopbackDataServer::LoopbackDataServer()
{
    // Throws before any thread exists if the listening socket is not usable.
    if (!m_listen.Ok())
        throw std::runtime_error("loopback data server: cannot listen");
    m_thread = std::thread([this] { Loop(); });
}

LoopbackDataServer::~LoopbackDataServer()
{
    // Loop sees m_stop within its 100 ms poll, and Stall and Pause check it during a session; the
    // shutdown ends further accepts on the listener.
    m_stop = true;
    ::shutdown(m_listen.Fd(), SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
}

void LoopbackDataServer::Push(const Script& script)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Scripts form a FIFO queue; each connection served without a model takes one.
    m_scripts.push_back(script);
}

// The model is not owned. It must outlive any session that might use it, and passing nullptr
// returns the server to scripts.
void LoopbackDataServer::UseModel(ModelNotebook* model)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_model = model;
}

std::vector<SessionRecord> LoopbackDataServer::Sessions() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy made under the lock.
    return m_sessions;
}

// Polls with a 100 ms timeout so m_stop is checked regularly. Connections are served one after
// another, so a second client waits in the backlog until the first one closes.
void LoopbackDataServer::Loop()
{
    while (!m_stop) {
        pollfd p{m_listen.Fd(), POLLIN, 0};
        const int r = ::poll(&p, 1, 100);
        if (r <= 0)
            continue;
        const int fd = ::accept4(m_listen.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Counts every accepted connection, including those whose hello fails.
        ++m_connections;
        Serve(fd);
        ::close(fd);
    }
}

// A script is dequeued even when the hello then fails to open, so a bad hello uses up one script.
void LoopbackDataServer::Serve(int fd)
{
    SessionRecord record;
    ReadHello(fd, record);
    std::optional<Script> script;
    ModelNotebook* model = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        model = m_model;
        if (!model && !m_scripts.empty()) {
            script = m_scripts.front();
            m_scripts.pop_front();
        }
    }
    // Only a hello that opened gets an answer. A hello with problems still reaches ServeModel,
    // which answers with an error status, and ServeScript ignores the problems.
    if (record.hello.opened) {
        if (model)
            ServeModel(fd, record);
        else if (script)
            ServeScript(fd, *script, record);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sessions.push_back(record);
    }
    // The notify happens after the lock is released, and every connection is recorded whatever its
    // outcome.
    m_recorded.notify_all();
}

// Waits until at least n sessions exist or the timeout passes, and returns the list either way, so
// callers must check its size.
std::vector<SessionRecord> LoopbackDataServer::WaitSessions(std::size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_recorded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_sessions.size() >= n; });
    return m_sessions;
}

// Waits up to 5 s for the frame. The work timer starts only after the frame arrives, so workMs
// excludes the client's delay.
void LoopbackDataServer::ReadHello(int fd, SessionRecord& record)
{
    ByteArray sealed;
    if (!ReadFrame(fd, sealed, 5000))
        return;
    const WorkTimer work(&record.workMs);
    HelloFields& h = record.hello;
    h.sealedBytes = sealed.size();
    ByteArray hello;
    if (!m_key.Open(sealed.data(), sealed.size(), hello) || hello.size() != 400) {
        h.problem = "the seal does not open to 400 bytes";
        return;
    }
    h.opened = true;
    const uint8_t* b = hello.data();
    // Layout: 0-3 marker, 4-5 version, 6-7 fields end, 8-39 session key, 40-43 syncedAt, 44-47
    // zero, 48-49 kind, 50-51 dbVer, 52-53 zero, 54-55 fixed bytes, and a NUL-terminated token
    // from byte 56.
    h.marker = GetLe32(b);
    h.version = GetLe16(b + 4);
    h.fieldsEnd = GetLe16(b + 6);
    std::memcpy(h.key, b + 8, 32);
    h.syncedAt = GetLe32(b + 40);
    h.kind = GetLe16(b + 48);
    h.dbVer = GetLe16(b + 50);
    // The token ends at the first NUL or at byte 400.
    std::size_t end = 56;
    while (end < 400 && b[end] != 0)
        ++end;
    h.token.assign(reinterpret_cast<const char*>(b + 56), end - 56);
    // Every mismatch is collected, each followed by ';', rather than stopping at the first one; an
    // empty text means the hello passed.
    std::string problem;
    if (h.marker != sync_settings::kHelloMarker)
        problem += "marker;";
    if (h.version != 1)
        problem += "version;";
    if (h.fieldsEnd != 304)
        problem += "fields end;";
    if (GetLe32(b + 44) != 0)
        problem += "bytes 44-47;";
    if (h.kind != 202 && h.kind != 203)
        problem += "kind;";
    if (b[52] != 0 || b[53] != 0)
        problem += "bytes 52-53;";
    if (b[54] != 2 || b[55] != 10)
        problem += "bytes 54-55;";
    // The NUL must sit before byte 304, so the token can be at most 247 bytes: 247 bytes gives end
    // 303, which passes, and 248 bytes gives 304, which fails.
    if (end > 303)
        problem += "token not ended within 304 bytes;";
    // From the terminator to byte 399, every byte must be zero.
    for (std::size_t i = end; i < 400; ++i) {
        if (b[i] != 0) {
            problem += "non-zero byte after the token;";
            break;
        }
    }
    bool keyZero = true;
    for (uint8_t k : h.key)
        keyZero = keyZero && k == 0;
    if (keyZero)
        problem += "session key all zero;";
    h.problem = problem;
}

void LoopbackDataServer::Stall(int fd) const
{
    // Reads and drops whatever comes until the client goes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_stallLimitMs.load());
    uint8_t sink[4096];
    while (!m_stop && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            const ssize_t n = ::recv(fd, sink, sizeof(sink), 0);
            if (n <= 0)
                return;
        }
    }
}

// Returns true once ms have passed. Returns false if the peer closes, the socket errors or the
// server stops. The data is peeked, not read, so client bytes stay queued for ReadUpload.
bool LoopbackDataServer::Pause(int fd, int ms) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_stop) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return true;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 20))) > 0) {
            uint8_t byte = 0;
            const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return false;
            // While data is pending, poll returns at once, so the short sleep keeps the loop from
            // spinning.
            if (n > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return false;
}

// Waits delayMs first. With dripMs above 0 the whole frame, header included, goes out one byte at
// a time with pauses only between bytes: a 9-byte payload gives 13 writes and 12 pauses.
bool LoopbackDataServer::SendPaced(int fd, const ByteArray& payload, int delayMs, int dripMs) const
{
    if (delayMs > 0 && !Pause(fd, delayMs))
        return false;
    if (dripMs <= 0)
        return WriteFrame(fd, payload);
    ByteArray wire;
    const uint32_t n = static_cast<uint32_t>(payload.size());
    wire.push_back(static_cast<uint8_t>(n >> 24));
    wire.push_back(static_cast<uint8_t>(n >> 16));
    wire.push_back(static_cast<uint8_t>(n >> 8));
    wire.push_back(static_cast<uint8_t>(n));
    wire.insert(wire.end(), payload.begin(), payload.end());
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (!WriteRaw(fd, wire.data() + i, 1))
            return false;
        if (i + 1 < wire.size() && !Pause(fd, dripMs))
            return false;
    }
    return true;
}

bool LoopbackDataServer::ReadUpload(int fd, const uint8_t* key, SessionRecord& record, std::size_t* bytes)
{
    // The client collects and seals its changes meanwhile, which takes a
    // while for a large notebook under the sanitizers; a client that goes
    // ends the wait at once.
    ByteArray message;
    if (!ReadFrame(fd, message, 120000))
        return false;
    const WorkTimer work(&record.workMs);
    // uploaded is set only after a full frame arrives. uploadJson may be empty when decryption
    // yields nothing, and ServeModel then acks 0.
    record.uploaded = true;
    record.uploadBytes = message.size();
    if (bytes)
        *bytes = message.size();
    SessionCipher cipher;
    cipher.SetKey(key, sync_settings::kIvSuffix);
    record.uploadJson = cipher.Decrypt(message.data(), static_cast<int32_t>(message.size()));
    return true;
}

void LoopbackDataServer::ServeScript(int fd, const Script& s, SessionRecord& record)
{
    // Scripted steps run in this order: onHello, the forced header length, answer A, the upload,
    // onUpload, beforeAck and then the ack.
    if (s.onHello == Act::Stall) {
        Stall(fd);
        return;
    }
    if (s.onHello == Act::Close)
        return;
    // Sends only a 4-byte header that claims n bytes, sends no payload, and then stalls.
    if (s.answerALength) {
        const uint32_t n = *s.answerALength;
        const uint8_t h[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                              static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
        WriteRaw(fd, h, sizeof(h));
        Stall(fd);
        return;
    }
    // Answer A is either the raw answerA bytes or status and count followed by the encrypted json
    // or one flag byte.
    ByteArray answer;
    if (s.answerA) {
        answer = *s.answerA;
    } else {
        PutLe32(answer, static_cast<uint32_t>(s.status));
        PutLe32(answer, static_cast<uint32_t>(s.count));
        if (s.json) {
            SessionCipher cipher;
            cipher.SetKey(record.hello.key, sync_settings::kIvSuffix);
            ByteArray message = cipher.Encrypt(*s.json);
            // Flips bit 0x40 of the last byte, and only when the message is longer than 20 bytes.
            if (s.corruptMessage && message.size() > 20)
                message[message.size() - 1] ^= 0x40;
            answer.insert(answer.end(), message.begin(), message.end());
        } else {
            answer.push_back(s.flag);
        }
    }
    if (!SendPaced(fd, answer, s.answerADelayMs, s.dripMs))
        return;
    if (!ReadUpload(fd, record.hello.key, record, nullptr))
        return;
    if (s.onUpload == Act::Stall) {
        Stall(fd);
        return;
    }
    if (s.onUpload == Act::Close)
        return;
    // Runs after the upload has been read and before the ack is built.
    if (s.beforeAck)
        s.beforeAck();
    ByteArray ack;
    // The default ack is ackSyncedAt as 4 little-endian bytes.
    if (s.ack)
        ack = *s.ack;
    else
        PutLe32(ack, s.ackSyncedAt);
    SendPaced(fd, ack, s.ackDelayMs, s.dripMs);
}

void LoopbackDataServer::ServeModel(int fd, SessionRecord& record)
{
    ModelNotebook& model = *m_model;
    const HelloFields& h = record.hello;
    ByteArray answer;
    // A hello with any problem gets status 1 and count 0 and nothing more.
    if (!h.problem.empty()) {
        PutLe32(answer, 1);
        PutLe32(answer, 0);
        WriteFrame(fd, answer);
        return;
    }
    PutLe32(answer, 6666);
    PutLe32(answer, 1);
    // Kind 202 gets only a byte that tells whether anything changed after syncedAt, and the
    // session ends without an upload.
    if (h.kind == 202) {
        answer.push_back(model.ChangesAfter(h.syncedAt) > 0 ? 1 : 0);
        WriteFrame(fd, answer);
        return;
    }
    {
        const WorkTimer work(&record.workMs);
        SessionCipher cipher;
        cipher.SetKey(h.key, sync_settings::kIvSuffix);
        // Every other kind gets the encrypted model update built from the hello's syncedAt.
        const ByteArray message = cipher.Encrypt(model.ServerUpdateFor(h.syncedAt));
        answer.insert(answer.end(), message.begin(), message.end());
    }
    if (!WriteFrame(fd, answer))
        return;
    if (!ReadUpload(fd, h.key, record, nullptr))
        return;
    ByteArray ack;
    {
        const WorkTimer work(&record.workMs);
        // The ack is the model's new clock, or 0 when the upload is empty or ApplyUpload rejects
        // it.
        PutLe32(ack, record.uploadJson.empty() ? 0 : model.ApplyUpload(record.uploadJson));
    }
    // While lostAcks is positive, the upload is applied but no ack is sent, and one is used up per
    // session.
    if (model.lostAcks > 0) {
        --model.lostAcks;
        return;
    }
    WriteFrame(fd, ack);
}

} // namespace quillo::test
