/*
 * Runs one sync session against the server. For a full sync, it locks the notebook's connection
 * and collects the local changes first. It then builds a hello that carries a fresh session key,
 * RSA-seals it, connects over TCP and exchanges length-prefixed frames. The frames are the hello,
 * the server's answer (a status word, a count word, then data decrypted with the session cipher),
 * and for a full sync the sealed client update and the server's acknowledgement words. A per-frame
 * time-out, capped by one session deadline, bounds every read. Only a successful full sync with a
 * nonzero acknowledgement commits, through data.CommitSync.
 */
#include "QuSync.h"

#include "store/QuData.h"
#include "sync/QuSyncSettings.h"
#include "RsaClient.h"
#include "platform/core/DebugLog.h"
#include "platform/core/SecretMemory.h"
#include "platform/db/ConnectionLock.h"
#include "platform/tcp/TcpClient.h"
#include "settings/Settings.h"

#include <cstring>
#include <exception>
#include <memory>
#include <optional>

namespace quillo {

namespace {

// Little-endian; the caller makes sure that four bytes are there.
uint32_t ReadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void WriteLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void WriteLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

QString ErrorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// By default an upload may take the largest frame that SendFrame accepts.
QuSyncOptions::QuSyncOptions()
    : port(sync_settings::kPort),
      connectTimeoutMs(sync_settings::kConnectTimeoutMs),
      readTimeoutMs(sync_settings::kReadTimeoutMs),
      sessionTimeoutMs(sync_settings::kSessionTimeoutMs),
      maxUploadBytes(QuSync::kMaxSendFrame)
{
}

// maxUploadBytes is clamped: zero, or anything at or above kMaxSendFrame, becomes kMaxSendFrame.
// The host falls back from the option to the settings, then to the built-in default, and a server
// named in the notebook's config overrides all three when connecting.
QuSync::QuSync(const QuData* source, const QuSyncOptions& options)
    : data(source ? source->DbConnection() : nullptr, source ? source->DbSecurity() : nullptr),
      host(options.host),
      port(options.port),
      m_connectTimeoutMs(options.connectTimeoutMs),
      m_readTimeoutMs(options.readTimeoutMs),
      m_sessionTimeoutMs(options.sessionTimeoutMs),
      m_publicKeyHex(options.publicKeyHex),
      m_maxUploadBytes(options.maxUploadBytes > 0 && options.maxUploadBytes < kMaxSendFrame ? options.maxUploadBytes
                                                                                             : kMaxSendFrame),
      m_cancel(options.cancel)
{
    if (host.isEmpty())
        host = GetSyncServerHost();
    if (host.isEmpty())
        host = QString::fromLatin1(sync_settings::kDefaultHost);
    if (source) {
        m_configCopied = data.CopyConfig(source->GetConfig());
        m_notebookPath = source->OpenPath();
    }
    data.SetPendingRows(options.pendingRows);
}

// Fills the fixed hello layout with the other bytes left zero: the marker at 0, two 16-bit words
// at 4 and 6, 32 random bytes at 8 that become the session key, synced_at at 40, the session kind
// at 48, db_ver at 50, two single bytes at 54 and 55, and the token from 56. Fails for a token
// that is too long or holds a NUL, or when no random bytes are available.
bool QuSync::BuildHello(uint8_t* hello, int32_t helloKind) const
{
    const QuDbConfig* config = data.GetConfig();
    const QByteArray token = config->token.toUtf8();
    if (token.size() > kMaxTokenBytes || token.contains('\0'))
        return false;
    std::memset(hello, 0, kHelloBytes);
    WriteLe32(hello, sync_settings::kHelloMarker);
    WriteLe16(hello + 4, 1);
    WriteLe16(hello + 6, 304);
    if (!RandomBytes(hello + 8, 32))
        return false;
    WriteLe32(hello + 40, static_cast<uint32_t>(config->synced_at));
    WriteLe16(hello + 48, static_cast<uint16_t>(helloKind));
    WriteLe16(hello + 50, static_cast<uint16_t>(config->db_ver));
    hello[54] = 2;
    hello[55] = 10;
    std::memcpy(hello + 56, token.constData(), static_cast<std::size_t>(token.size()));
    return true;
}

// Any exception out of Run becomes status kFailed with true returned. Run returns false only when
// the config was not copied or the hello could not be built or sealed; every other outcome is
// reported through status.
bool QuSync::Execute(int32_t sessionKind)
{
    try {
        return Run(sessionKind);
    } catch (const std::exception& e) {
        DebugLog(QStringLiteral("Sync session failed: ") + ErrorText(e));
    } catch (...) {
        DebugLog(QStringLiteral("Sync session failed"));
    }
    status = kFailed;
    return true;
}

bool QuSync::Run(int32_t sessionKind)
{
    kind = sessionKind;
    // The deadline is set before the local changes are collected, so the collection counts against
    // the session time as well.
    status = kNoData;
    m_sessionDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_sessionTimeoutMs);
    if (!m_configCopied)
        return false;
    // A check on a notebook that has never synced succeeds without contacting the server.
    if (kind == kCheck && data.GetConfig()->synced == 0) {
        status = kSuccess;
        return true;
    }

    // A full sync keeps the connection to itself from collecting the local
    // changes to committing the server's.
    std::optional<db::ConnectionLockHolder> hold;
    if (kind != kCheck) {
        // The hold lives until Run returns, so the lock also covers the conversation and
        // CommitSync.
        hold.emplace(data.DbLock());
        try {
            data.QueryClientUpdate();
        } catch (const std::exception& e) {
            DebugLog(QStringLiteral("Database error when collecting the local changes: ") + ErrorText(e));
            status = kFailed;
            return true;
        }
    }
    if (Cancelled()) {
        status = kFailed;
        return true;
    }

    // The session key lives in the hello and the cipher for this session
    // only: both are wiped on every way out.
    uint8_t hello[kHelloBytes] = {};
    const WipeOnExit<uint8_t[kHelloBytes], SessionCipher> wiped(hello, m_encrypt);
    if (!BuildHello(hello, kind)) {
        status = kSealFailed;
        return false;
    }
    // The cipher is keyed from the random bytes before the plain hello is wiped.
    m_encrypt.SetKey(hello + 8, sync_settings::kIvSuffix);
    // Every return until the conversation's result reports kSealFailed.
    status = kSealFailed;
    uint8_t sealed[kSealedHelloBytes] = {};
    {
        std::unique_ptr<RsaClient> rsa = m_publicKeyHex.empty()
            ? std::make_unique<RsaClient>()
            : std::make_unique<RsaClient>(m_publicKeyHex.c_str());
        const bool ok = rsa->PublicEncrypt(hello, kHelloBytes, sealed);
        // The plain hello is wiped as soon as it is sealed, whether or not sealing worked.
        std::memset(hello, 0, sizeof(hello));
        if (!ok)
            return false;
    }

    tcp::TcpClient client;
    const QString& server = data.GetConfig()->server;
    client.SetHost((server.isEmpty() ? host : server).toStdString());
    client.SetPort(port);
    client.SetConnectTimeout(m_connectTimeoutMs);
    client.SetCancel(m_cancel);
    // A server that paces its bytes cannot hold the session (and, for a full
    // sync, the notebook) past these bounds: the frame time-out bounds each
    // frame whole, the session's deadline the lookup, the connection and all
    // frames together.
    client.SetReadTimeout(m_readTimeoutMs);
    if (m_sessionTimeoutMs > 0)
        client.SetDeadline(m_sessionDeadline);
    int32_t result = kFailed;
    try {
        client.Connect();
        result = Converse(client, sealed);
    } catch (const std::exception& e) {
        DebugLog(ErrorText(e));
        result = kFailed;
    }
    // The conversation's result replaces kSealFailed, and every way out of the try reaches
    // Disconnect.
    status = result;
    client.Disconnect();

    if (status == kSuccess && kind == kFullSync) {
        if (ack[0] == 0) {
            // Success without a new synced_at: nothing to commit, and the
            // window must not take it for a completed sync.
            status = kInvalidServerData;
        } else if (data.CommitSync(static_cast<int32_t>(ack[0]))) {
            // Records whether local changes remain and whether part of the update was held back
            // for a later sync.
            m_pending = data.HasPendingChanges();
            m_moreToSend = data.HeldBack() > 0;
        } else {
            std::memset(ack, 0, sizeof(ack));
            status = kFailed;
        }
    }
    // Any outcome other than success leaves the acknowledgement words zeroed, so no stale value is
    // read.
    if (status != kSuccess)
        std::memset(ack, 0, sizeof(ack));
    return true;
}

bool QuSync::Cancelled() const
{
    return m_cancel && m_cancel->Raised();
}

// Each frame's deadline is the earlier of now plus the read time-out and the session deadline:
// with a 30 s read time-out and the session ending in 10 s, the frame gets 10 s. With neither set,
// the deadline is cleared.
void QuSync::StartFrame(tcp::TcpClient& client) const
{
    using Clock = std::chrono::steady_clock;
    if (m_readTimeoutMs <= 0 && m_sessionTimeoutMs <= 0) {
        client.ClearDeadline();
        return;
    }
    Clock::time_point deadline = m_sessionDeadline;
    if (m_readTimeoutMs > 0) {
        const Clock::time_point frame = Clock::now() + std::chrono::milliseconds(m_readTimeoutMs);
        if (m_sessionTimeoutMs <= 0 || frame < deadline)
            deadline = frame;
    }
    client.SetDeadline(deadline);
}

int32_t QuSync::Converse(tcp::TcpClient& client, const uint8_t* sealed)
{
    StartFrame(client);
    if (!SendFrame(&client, sealed, kSealedHelloBytes))
        return kSendFailed;
    ByteArray answer;
    StartFrame(client);
    if (!ReceiveFrame(&client, answer))
        return kReceiveFailed;
    if (answer.size() < 8)
        return kFailed;
    // A status other than success, or a count of zero or less, is returned as it is; success with
    // no count means there is nothing to merge.
    const int32_t s = static_cast<int32_t>(ReadLe32(answer.data()));
    const int32_t c = static_cast<int32_t>(ReadLe32(answer.data() + 4));
    if (s != kSuccess || c <= 0)
        return s;
    if (answer.size() < 9)
        return kFailed;
    if (kind == kCheck) {
        // A check reads only the one byte after the header.
        serverChanges = answer[8];
        return kSuccess;
    }
    Utf8String text = m_encrypt.Decrypt(answer.data() + 8, static_cast<int32_t>(answer.size() - 8));
    const WipeOnExit<Utf8String> wiped(text);
    // The encrypted answer is released once its plain text is held.
    answer.clear();
    answer.shrink_to_fit();
    if (text.empty())
        return kInvalidServerData;
    return DoServerData(client, text, kind, ack);
}

// A read-only answer puts the server's synced_at in words[0] and sends nothing. A writeable answer
// seals and sends the client update, then reads the acknowledgement into words. A zero first word
// means the upload was refused.
int32_t QuSync::DoServerData(tcp::TcpClient& client, const std::string& text, int32_t sessionKind, uint32_t* words)
{
    int32_t serverSyncedAt = 0;
    const int32_t r = data.ParseServerUpdate(text, sessionKind, &serverSyncedAt);
    // A session other than a full sync returns the parse result as it is.
    if (sessionKind != kFullSync)
        return r;
    if (r == QuDataSync::kReadOnly) {
        words[0] = static_cast<uint32_t>(serverSyncedAt);
        return kSuccess;
    }
    if (r == QuDataSync::kInvalidAnswer)
        return kInvalidServerData;
    // Ended while the server's update was merged: nothing is sent.
    if (Cancelled())
        return kFailed;

    DebugLog(QStringLiteral("Before getClientUpdate Json!"));
    // Changes that do not fit in one frame go up over several syncs: this
    // one sends what fits and marks only that synced.
    const ByteArray message = data.SealClientUpdate(
        m_maxUploadBytes, [this](const Utf8String& json) { return m_encrypt.Encrypt(json); });
    DebugLog(QStringLiteral("after m_encrypt.Encrypt"));
    DebugLog(QStringLiteral("Do server data! , after encrypt: %1%  ").arg(message.size()));
    // An empty message means SealClientUpdate found no part that fits a frame.
    if (message.empty() || message.size() > kMaxSendFrame) {
        DebugLog(QStringLiteral("No part of the client update could be sealed into a frame"));
        return kSendFailed;
    }

    DebugLog(QStringLiteral("Before send"));
    StartFrame(client);
    if (!SendFrame(&client, message.data(), static_cast<uint32_t>(message.size())))
        return kSendFailed;
    DebugLog(QStringLiteral("Send successfully!"));
    ByteArray answer;
    StartFrame(client);
    if (!ReceiveFrame(&client, answer))
        return kReceiveFailed;
    DebugLog(QStringLiteral("receive data"));
    // The acknowledgement must hold at least one whole word and at most 31 bytes.
    if (answer.size() < 4 || answer.size() > 31)
        return kInvalidServerData;
    DebugLog(QStringLiteral("receive right data!"));
    if (ReadLe32(answer.data()) == 0)
        return kUploadRefused;
    // A short acknowledgement is zero-padded: 6 bytes give a full first word, a second word from
    // two low bytes, and zeros for the rest.
    uint8_t bytes[kAckWords * 4] = {};
    std::memcpy(bytes, answer.data(), answer.size());
    for (int i = 0; i < kAckWords; ++i)
        words[i] = ReadLe32(bytes + 4 * i);
    return kSuccess;
}

std::shared_ptr<tcp::CancelSignal> NewSessionCancel()
{
    return std::make_shared<tcp::CancelSignal>();
}

void RaiseSessionCancel(tcp::CancelSignal& cancel)
{
    cancel.Raise();
}

// Writes a 4-byte length and then the bytes as one buffered write; a failure inside it cancels the
// buffered write. Errors come back as false and are never thrown.
bool SendFrame(tcp::TcpClient* connection, const uint8_t* bytes, uint32_t count)
{
    if (!connection || !bytes || count == 0 || count > QuSync::kMaxSendFrame)
        return false;
    try {
        connection->WriteBufferOpen();
        try {
            connection->WriteInt32(static_cast<int32_t>(count));
            connection->Write(bytes, count);
            connection->WriteBufferClose();
        } catch (const std::exception& e) {
            connection->WriteBufferCancel();
            DebugLog(ErrorText(e));
            return false;
        }
    } catch (const std::exception& e) {
        DebugLog(ErrorText(e));
        return false;
    }
    return true;
}

// The length is read as a signed word and cast, so a negative length becomes huge and is refused;
// only lengths below kMaxSendFrame are accepted. out is cleared before anything is read.
bool ReceiveFrame(tcp::TcpClient* connection, ByteArray& out)
{
    if (!connection)
        return false;
    out.clear();
    try {
        const uint32_t length = static_cast<uint32_t>(connection->ReadInt32());
        if (length >= QuSync::kMaxSendFrame)
            return false;
        connection->ReadBytes(out, length);
    } catch (const std::exception& e) {
        DebugLog(ErrorText(e));
        return false;
    }
    return true;
}

} // namespace quillo
