#pragma once
// A blocking TCP client over POSIX sockets.
//
// Connect looks the host up (IPv4 or IPv6) and tries its addresses in turn,
// all within one connect time-out; a lookup that outlasts it is abandoned to
// the helper thread that runs it. Every read waits at most the read time-out
// for the next bytes, and every send as long for room in the socket (0 waits
// without end). A deadline, when set, bounds everything from then on
// (connect, lookup, sends and reads) whatever the peer sends meanwhile, so
// that a peer dripping bytes cannot stretch one exchange for ever. Writes go
// through an optional write buffer, so that a length and its bytes leave in
// one send. Sends never raise SIGPIPE. A cancel signal, when given, ends
// every wait at once from any thread. Every failure throws TcpError; the
// client is then disconnected only where said.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct addrinfo;

namespace quillo::tcp {

class TcpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ends the waits of the clients it is given to, from any thread: Raise wakes
// a client that waits for its peer, its lookup or its connection, and every
// later wait fails at once. It stays raised.
class CancelSignal {
public:
    CancelSignal();
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    void Raise() noexcept;
    bool Raised() const noexcept { return m_raised.load(); }
    // Readable once raised; -1 when none could be made (a raised signal is
    // then seen between waits only).
    int Fd() const noexcept { return m_fds[0]; }

private:
    std::atomic<bool> m_raised{false};
    int m_fds[2] = {-1, -1};
};

class TcpClient {
public:
    using Clock = std::chrono::steady_clock;
    // A host-name lookup with getaddrinfo's contract (the result is freed
    // with freeaddrinfo). It may run on a helper thread that outlives the
    // client, so it must not refer to the client or to the caller's stack.
    using Lookup = std::function<int(const char* host, const char* service, const addrinfo* hints,
                                     addrinfo** result)>;

    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    void SetHost(const std::string& host) { m_host = host; }
    void SetPort(uint16_t port) { m_port = port; }
    // Milliseconds; 0 or less waits as long as the system does.
    void SetConnectTimeout(int milliseconds) { m_connectTimeout = milliseconds; }
    // Milliseconds; 0 or less waits without end.
    void SetReadTimeout(int milliseconds) { m_readTimeout = milliseconds; }
    // Every wait from now on ends by this point in time at the latest (the
    // wait throws TcpError as a time-out does).
    void SetDeadline(Clock::time_point deadline) { m_deadline = deadline; m_hasDeadline = true; }
    void ClearDeadline() { m_hasDeadline = false; }
    // A raised signal ends the wait under way and every later one with
    // TcpError ("cancelled").
    void SetCancel(std::shared_ptr<const CancelSignal> cancel) { m_cancel = std::move(cancel); }
    bool Cancelled() const { return m_cancel && m_cancel->Raised(); }
    // Replaces the system lookup (getaddrinfo) for names that are not
    // numeric addresses; an empty function restores it.
    void SetLookup(Lookup lookup) { m_lookup = std::move(lookup); }
    const std::string& Host() const { return m_host; }
    uint16_t Port() const { return m_port; }

    // Connects to Host():Port(); an existing connection is closed first.
    void Connect();
    // Closes the socket and drops a pending write buffer; never throws.
    void Disconnect() noexcept;
    bool Connected() const { return m_fd >= 0; }

    // Writes collect in memory until WriteBufferClose sends them at once.
    void WriteBufferOpen();
    void WriteBufferClose();
    void WriteBufferCancel() noexcept;
    bool WriteBuffering() const { return m_buffering; }

    // A 32-bit integer in network byte order (big-endian).
    void WriteInt32(int32_t value);
    void Write(const uint8_t* bytes, std::size_t count);
    void Write(const std::vector<uint8_t>& bytes) { Write(bytes.data(), bytes.size()); }

    // A 32-bit integer from network byte order.
    int32_t ReadInt32();
    // Reads exactly count bytes and appends them to out.
    void ReadBytes(std::vector<uint8_t>& out, std::size_t count);

private:
    // Waits for events on fd within the read time-out and the deadline; the
    // poll result (0 when either ran out).
    int Wait(int fd, short events) const;
    bool DeadlinePassed() const;
    addrinfo* Resolve(const std::string& port, bool bounded, Clock::time_point deadline);
    void SendAll(const uint8_t* bytes, std::size_t count);
    void ReadExact(uint8_t* bytes, std::size_t count);
    int RequireSocket() const;

    std::string m_host;
    uint16_t m_port = 0;
    int m_connectTimeout = 0;
    int m_readTimeout = 0;
    int m_fd = -1;
    bool m_buffering = false;
    std::vector<uint8_t> m_buffer;
    Clock::time_point m_deadline{};
    bool m_hasDeadline = false;
    Lookup m_lookup;
    std::shared_ptr<const CancelSignal> m_cancel;
};

} // namespace quillo::tcp
