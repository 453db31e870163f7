#pragma once
// A real data server on 127.0.0.1 for the sync session tests and benchmarks.
//
// It binds an ephemeral port, opens every hello with the test-only private
// key under keys/, checks each of the hello's 400 bytes and speaks the
// session cipher with the key the hello carries. It serves one connection at
// a time, in one of two modes:
//   scripted: each connection takes the next Script (what to answer, how to
//             misbehave) and records what the client sent;
//   model:    a ModelNotebook holds the server's copy of a notebook, answers
//             checks and full syncs from it and applies uploads to it.
#include "codec/Codec.h"
#include "LoopbackSocket.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillo::test {

// The test-only RSA-4096 key pair of the loopback server.
class TestServerKey {
public:
    TestServerKey();
    ~TestServerKey();
    TestServerKey(const TestServerKey&) = delete;
    TestServerKey& operator=(const TestServerKey&) = delete;

    // N then E as 1030 upper-case hex digits (what the client is given).
    const std::string& PublicKeyHex() const { return m_publicHex; }
    // Opens a 512-byte seal; false when it does not decrypt.
    bool Open(const uint8_t* sealed, std::size_t length, ByteArray& plain) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_publicHex;
};

// The fields of a hello as the server read them.
struct HelloFields {
    bool opened = false;      // the seal decrypted to 400 bytes
    std::string problem;      // empty when every byte is as the client must send it
    uint32_t marker = 0;
    uint16_t version = 0;
    uint16_t fieldsEnd = 0;
    uint8_t key[32] = {};
    uint32_t syncedAt = 0;
    uint16_t kind = 0;
    uint16_t dbVer = 0;
    std::string token;
    std::size_t sealedBytes = 0;
};

// How the server behaves at one point of a scripted session.
enum class Act { Answer, Stall, Close };

struct Script {
    // Answer A.
    Act onHello = Act::Answer;
    std::optional<ByteArray> answerA;        // this payload as it is
    std::optional<uint32_t> answerALength;   // only this length word, then close
    int32_t status = 6666;
    int32_t count = 1;
    uint8_t flag = 0;                        // a check's changes flag
    std::optional<std::string> json;         // a full sync's server update
    bool corruptMessage = false;             // flip a ciphertext byte
    // Pacing: a wait before answer A and before answer B, and answers sent
    // one byte at a time, dripMs apart (0: whole). A paced step ends when
    // the client goes.
    int answerADelayMs = 0;
    int ackDelayMs = 0;
    int dripMs = 0;
    // Answer B.
    Act onUpload = Act::Answer;
    // Run on the server's thread once the upload has come, before answer B
    // (another program writing to the notebook while the session runs).
    std::function<void()> beforeAck;
    std::optional<ByteArray> ack;            // this payload as it is
    uint32_t ackSyncedAt = 0;                // else these 4 bytes, little-endian
};

// What one connection brought.
struct SessionRecord {
    HelloFields hello;
    bool uploaded = false;
    std::size_t uploadBytes = 0;
    std::string uploadJson;   // the decrypted client update ("" when it did not decrypt)
    // Milliseconds the server spent on its own work: opening the hello,
    // making its answers, decrypting and applying the upload. Waits for the
    // client's frames and the sending of its own are left out.
    double workMs = 0;
};

// The server's copy of one notebook: every entry with the server time of its
// last change; deletions are kept as tombstones.
class ModelNotebook {
public:
    bool writeable = true;
    uint32_t clock = 1000;
    // The next this many uploads are applied, but their acknowledgement is
    // lost: the server closes the connection instead of sending it.
    int lostAcks = 0;

    // The server update for a client last synced at syncedAt.
    std::string ServerUpdateFor(uint32_t syncedAt) const;
    // Number of entries changed after syncedAt.
    std::size_t ChangesAfter(uint32_t syncedAt) const;
    // Applies a client update; the new synced_at, or 0 when it is refused.
    uint32_t ApplyUpload(const std::string& json);

    // Entries by uuid: the JSON object text as last uploaded.
    std::map<std::string, std::string> Records() const;
    std::map<std::string, std::string> Searchs() const;
    std::map<std::string, std::string> Tags() const;
    bool RecordDeleted(const std::string& uuid) const;

private:
    struct Item {
        std::string json;
        uint32_t changedAt = 0;
    };
    static std::map<std::string, std::string> Texts(const std::map<std::string, Item>& items);
    std::map<std::string, Item> m_records;
    std::map<std::string, Item> m_searchs;
    std::map<std::string, Item> m_tags;
    std::map<std::string, uint32_t> m_deletedRecords;
    std::map<std::string, uint32_t> m_deletedTags;
};

class LoopbackDataServer {
public:
    LoopbackDataServer();
    ~LoopbackDataServer();
    LoopbackDataServer(const LoopbackDataServer&) = delete;
    LoopbackDataServer& operator=(const LoopbackDataServer&) = delete;

    uint16_t Port() const { return m_listen.Port(); }
    const std::string& PublicKeyHex() const { return m_key.PublicKeyHex(); }

    // Scripted mode: the next connection takes the first queued script.
    void Push(const Script& script);
    // Model mode (null returns to scripted mode). The model is used on the
    // server's thread while a session runs; read it between sessions only.
    void UseModel(ModelNotebook* model);

    std::vector<SessionRecord> Sessions() const;
    // Waits (at most timeoutMs) until n sessions have been recorded; the
    // server records a session only after the client has gone.
    std::vector<SessionRecord> WaitSessions(std::size_t n, int timeoutMs = 60000) const;
    std::size_t Connections() const { return m_connections.load(); }
    // How long a stalled step waits for the client to go (ms).
    void SetStallLimit(int milliseconds) { m_stallLimitMs = milliseconds; }

private:
    void Loop();
    void Serve(int fd);
    void ServeScript(int fd, const Script& script, SessionRecord& record);
    void ServeModel(int fd, SessionRecord& record);
    void ReadHello(int fd, SessionRecord& record);
    // Waits for an upload frame; false when the client closed instead.
    bool ReadUpload(int fd, const uint8_t* key, SessionRecord& record, std::size_t* bytes);
    void Stall(int fd) const;
    // Waits ms; false when the client closed meanwhile.
    bool Pause(int fd, int ms) const;
    // Sends a frame after delayMs, dripped when dripMs > 0; false when the
    // client went.
    bool SendPaced(int fd, const ByteArray& payload, int delayMs, int dripMs) const;

    TestServerKey m_key;
    LoopbackSocket m_listen{true, 16};
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_connections{0};
    std::atomic<int> m_stallLimitMs{10000};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_recorded;
    std::deque<Script> m_scripts;
    ModelNotebook* m_model = nullptr;
    std::vector<SessionRecord> m_sessions;
    std::thread m_thread;
};

// Frame helpers over a raw socket (big-endian length, then the bytes).
bool WriteFrame(int fd, const ByteArray& payload);
bool WriteRaw(int fd, const uint8_t* bytes, std::size_t count);
// Reads a frame within timeoutMs; false on close, time-out or error.
bool ReadFrame(int fd, ByteArray& payload, int timeoutMs);

// Little-endian helpers for the message fields.
void PutLe32(ByteArray& out, uint32_t value);
uint32_t GetLe32(const uint8_t* p);

} // namespace quillo::test
