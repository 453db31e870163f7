#pragma once
// One exchange between the open notebook and its notebook on the data
// server, over one TCP connection: a full sync (kind 203) or a check for
// server changes (kind 202).
//
// Frames are a 32-bit big-endian length and that many bytes. The client
// sends the sealed 400-byte hello; the server answers with a status, a count
// and (check) a changes flag or (full sync) its update in a session-cipher
// message; a writeable notebook then gets the client's update and answers
// with the new synced_at.
//
// The object is built and given the window's config on the UI thread
// (constructor); Execute runs on a worker and never reads the window's
// QuData. A full sync holds the connection lock from its collection to the
// end of its commit; a check never touches the connection.
#include "QuDataSync.h"
#include "SessionCipher.h"

#include "codec/Codec.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillo {

class QuData;

namespace tcp {
class CancelSignal;
class TcpClient;
}

// Where and how a session connects. The defaults are the deployment's; the
// tests point a session at their loopback server with a key of its own.
struct QuSyncOptions {
    // Used when the notebook names no server; empty: GetSyncServerHost().
    QString host;
    uint16_t port;
    // Bounds the host lookup and the connection attempt together.
    int connectTimeoutMs;
    // The frame time-out: each frame is received or sent whole within it,
    // however the server paces its bytes (0: no bound).
    int readTimeoutMs;
    // The session's deadline, counted from the start of Execute: no frame
    // and no connection attempt goes on past it (0: no bound).
    int sessionTimeoutMs;
    // The server's public key as 1030 hex digits; empty: the built-in key.
    std::string publicKeyHex;
    // The largest upload message a session sends (at most, and by default,
    // what a frame holds). Tests lower it to need several syncs for fewer
    // records; what goes over the wire keeps its form.
    uint32_t maxUploadBytes;
    // Raised from another thread, it ends the session at once: the wait for
    // the server under way fails and nothing more is sent. A session whose
    // acknowledgement has come still commits it. Null: none.
    std::shared_ptr<tcp::CancelSignal> cancel;
    // Shared by the sessions of one sync: the unsynced rows a session leaves
    // for the next when its upload did not take them all (QuPendingRows).
    // Null: each session searches the notebook for them.
    std::shared_ptr<QuPendingRows> pendingRows;

    QuSyncOptions();
};

class QuSync {
public:
    // Result codes.
    static constexpr int32_t kSealFailed = 0;   // no hello could be sealed or built
    static constexpr int32_t kNoData = 3;       // no data object
    static constexpr int32_t kFailed = 5;       // connection, short answer, exception, failed commit
    static constexpr int32_t kSendFailed = 6;
    static constexpr int32_t kReceiveFailed = 7;
    static constexpr int32_t kInvalidServerData = 1007;
    static constexpr int32_t kUploadRefused = 1009;
    static constexpr int32_t kSuccess = 6666;
    // Kinds.
    static constexpr int32_t kCheck = 202;
    static constexpr int32_t kFullSync = QuDataSync::kFullSync;

    // Frame limits: a sent frame holds 1..kMaxSendFrame bytes, a received
    // one fewer than kMaxSendFrame.
    static constexpr uint32_t kMaxSendFrame = 0x200000;
    static constexpr int kHelloBytes = 400;
    static constexpr int kSealedHelloBytes = 512;
    static constexpr int kMaxTokenBytes = 247;
    static constexpr int kAckWords = 26;

    // Copies the window's config (all but the notebook uuid) and the
    // notebook's path; a null data leaves the session without config, so
    // that Execute ends with 3.
    explicit QuSync(const QuData* data, const QuSyncOptions& options = QuSyncOptions());
    QuSync(const QuSync&) = delete;
    QuSync& operator=(const QuSync&) = delete;

    // Runs the session; false when it ended before connecting (0 and 3).
    // The outcome is in Status(). Never throws.
    bool Execute(int32_t kind);

    // Fills the 400 zeroed hello bytes; false when the token is longer than
    // the hello allows or no random key can be drawn.
    bool BuildHello(uint8_t* hello, int32_t kind) const;

    int32_t Status() const { return status; }
    int32_t Kind() const { return kind; }
    int32_t ServerChanges() const { return serverChanges; }
    // Acknowledgement word 0: the new synced_at (0 = none).
    uint32_t SyncedAt() const { return ack[0]; }
    const uint32_t* AckWords() const { return ack; }
    // The notebook file the session was started for.
    const QString& NotebookPath() const { return m_notebookPath; }
    // After a committed full sync: local changes still wait for an upload.
    bool PendingChanges() const { return m_pending; }
    // After a committed full sync: local changes that did not fit in this
    // upload's frame wait for the next sync, which may start at once.
    bool MoreToSend() const { return m_moreToSend; }
    // Server entries the merge left out (texts this notebook cannot keep).
    std::size_t NotStored() const { return data.NotStored(); }
    // Local records too large for any upload (they stay unsynced).
    const std::vector<QuDataSync::TooLargeRecord>& TooLarge() const { return data.TooLarge(); }
    const QString& Host() const { return host; }
    uint16_t Port() const { return port; }
    QuDataSync& Data() { return data; }

    // Marks a session that failed outside Execute (for the task wrapper).
    void Fail(int32_t code) { status = code; }

private:
    bool Run(int32_t kind);
    int32_t Converse(tcp::TcpClient& client, const uint8_t* sealed);
    int32_t DoServerData(tcp::TcpClient& client, const std::string& text, int32_t kind, uint32_t* words);
    // Gives the next frame its deadline: the frame time-out from now, or the
    // session's deadline when that comes first.
    void StartFrame(tcp::TcpClient& client) const;
    bool Cancelled() const;

    int32_t status = 0;
    int32_t kind = 0;
    int32_t serverChanges = 0;
    uint32_t ack[kAckWords] = {};
    QuDataSync data;
    SessionCipher m_encrypt;
    QString host;
    uint16_t port;

    bool m_configCopied = false;
    bool m_pending = false;
    bool m_moreToSend = false;
    QString m_notebookPath;
    int m_connectTimeoutMs;
    int m_readTimeoutMs;
    int m_sessionTimeoutMs;
    std::chrono::steady_clock::time_point m_sessionDeadline{};
    std::string m_publicKeyHex;
    uint32_t m_maxUploadBytes;
    std::shared_ptr<tcp::CancelSignal> m_cancel;
};

// A fresh cancel signal for sessions, and raising one from any thread: for
// holders that do not reach the TCP layer themselves.
std::shared_ptr<tcp::CancelSignal> NewSessionCancel();
void RaiseSessionCancel(tcp::CancelSignal& cancel);

// Sends a frame: the count in network byte order, then the bytes, in one
// write. False for no client or data, a count of 0 or above 2,097,152, or a
// send error (logged).
bool SendFrame(tcp::TcpClient* connection, const uint8_t* bytes, uint32_t count);
// Receives a frame of fewer than 2,097,152 bytes into out (replacing its
// contents). False for no client, a length outside the limit or a read
// error (logged).
bool ReceiveFrame(tcp::TcpClient* connection, ByteArray& out);

} // namespace quillo
