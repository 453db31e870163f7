/*
 * A blocking TCP client on POSIX sockets. Connect resolves the host (at once for numeric
 * addresses, on a detached helper thread when a bound applies), tries each address with a
 * non-blocking connect bounded by PollUntil, then puts the chosen socket back in blocking mode.
 * Every later wait goes through Wait, which joins the read time-out, the deadline and the cancel
 * pipe into one poll before each send or recv. Writes between WriteBufferOpen and WriteBufferClose
 * collect in m_buffer and leave through SendAll; Disconnect drops them.
 */
#include "TcpClient.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillo::tcp {

namespace {

// ("Send", EPIPE) gives "Send:" followed by the C library's text for EPIPE.
std::string ErrnoText(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

// What PollUntil gives when the cancel signal was raised.
constexpr int kPollCancelled = -2;

// Waits for events on fd until the deadline (without end when bounded is
// false) or until cancel is raised; returns the poll result (0 on time-out,
// kPollCancelled when cancelled).
int PollUntil(int fd, short events, bool bounded, TcpClient::Clock::time_point deadline,
              const CancelSignal* cancel)
{
    pollfd p[2] = {};
    p[0].fd = fd;
    p[0].events = events;
    // p[1] watches the cancel pipe's read end; with no signal or no pipe its fd is -1, and poll is
    // given one entry only.
    p[1].fd = cancel ? cancel->Fd() : -1;
    p[1].events = POLLIN;
    for (;;) {
        // Checked before and after each poll: Raise sets the flag before writing the byte, and a
        // signal without a pipe is seen only here.
        if (cancel && cancel->Raised())
            return kPollCancelled;
        int wait = -1;
        // The time left is rounded up and clamped to INT_MAX for poll's int: 2.3 ms left waits 3
        // ms, and a passed deadline polls with 0 and returns at once.
        if (bounded) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - TcpClient::Clock::now()).count();
            wait = left > 0 ? static_cast<int>(std::min<long long>(left, INT_MAX)) : 0;
        }
        const int r = ::poll(p, p[1].fd >= 0 ? 2 : 1, wait);
        // On EINTR the time left is computed again; other failures return -1 with errno set for
        // the caller.
        if (r < 0 && errno == EINTR)
            continue;
        if (cancel && cancel->Raised())
            return kPollCancelled;
        return r;
    }
}

void CloseFd(int fd) noexcept
{
    if (fd >= 0)
        ::close(fd);
}

// A lookup on a helper thread that the caller may stop waiting for: the
// thread then frees the answer itself when it comes.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // Set by the waiting caller under the mutex when it gives up; the thread then frees its result
    // instead of storing it.
    bool abandoned = false;
    int rc = 0;
    // Owned by the caller once done is true and abandoned is false; null when rc is not 0.
    addrinfo* result = nullptr;
};

} // namespace

CancelSignal::CancelSignal()
{
    // The non-blocking write end keeps Raise from blocking; on failure both ends are -1 and Fd()
    // gives -1.
    if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0)
        m_fds[0] = m_fds[1] = -1;
}

CancelSignal::~CancelSignal()
{
    CloseFd(m_fds[0]);
    CloseFd(m_fds[1]);
}

void CancelSignal::Raise() noexcept
{
    // exchange makes Raise act once: only the first call writes, so repeated raises cannot fill
    // the pipe.
    if (m_raised.exchange(true))
        return;
    if (m_fds[1] >= 0) {
        const char byte = 1;
        // One byte keeps the read end readable for good; a full pipe has one.
        [[maybe_unused]] const ssize_t n = ::write(m_fds[1], &byte, 1);
    }
}

TcpClient::~TcpClient()
{
    Disconnect();
}

// Gives an addrinfo list the caller frees with freeaddrinfo, or throws TcpError. An unbounded
// lookup runs on this thread; a bounded one runs on a detached thread, waited for in 50 ms steps.
addrinfo* TcpClient::Resolve(const std::string& port, bool bounded, Clock::time_point deadline)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is always passed as a decimal string, so no service-name lookup is needed.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // A numeric address needs no lookup and never waits.
    addrinfo numeric = hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    if (::getaddrinfo(m_host.c_str(), port.c_str(), &numeric, &found) == 0)
        return found;
    found = nullptr;

    // The chosen lookup is copied into the thread, so a later SetLookup does not reach a lookup
    // under way.
    const Lookup lookup = m_lookup ? m_lookup : Lookup(&::getaddrinfo);
    auto fail = [this](int rc) {
        return TcpError(std::string("Connect: cannot resolve ") + m_host + ": " + ::gai_strerror(rc));
    };
    if (!bounded) {
        const int rc = lookup(m_host.c_str(), port.c_str(), &hints, &found);
        if (rc != 0)
            throw fail(rc);
        return found;
    }
    auto pending = std::make_shared<PendingLookup>();
    try {
        // The thread holds copies of host, port, hints and the lookup, and the shared_ptr keeps
        // PendingLookup alive however long the lookup outlives this call or the client.
        std::thread([pending, lookup, host = m_host, port, hints] {
            addrinfo* result = nullptr;
            const int rc = lookup(host.c_str(), port.c_str(), &hints, &result);
            std::lock_guard<std::mutex> lock(pending->mutex);
            if (pending->abandoned) {
                if (rc == 0 && result)
                    ::freeaddrinfo(result);
            } else {
                pending->rc = rc;
                pending->result = rc == 0 ? result : nullptr;
            }
            pending->done = true;
            pending->finished.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        throw TcpError(std::string("Connect: cannot start the lookup: ") + e.what());
    }
    std::unique_lock<std::mutex> lock(pending->mutex);
    // The lookup cannot be woken by the cancel signal: the wait looks at it
    // in short steps.
    constexpr auto kCancelStep = std::chrono::milliseconds(50);
    for (;;) {
        // With 120 ms left the waits last 50, 50 and 20 ms, looking at the cancel signal between
        // them.
        const Clock::time_point step = std::min(deadline, Clock::now() + kCancelStep);
        if (pending->finished.wait_until(lock, step, [&pending] { return pending->done; }))
            break;
        if (Cancelled()) {
            // abandoned is set while the lock is held, so the thread sees it when it finishes and
            // frees the result; the throw then releases the lock.
            pending->abandoned = true;
            throw TcpError("Connect: cancelled");
        }
        if (Clock::now() >= deadline) {
            pending->abandoned = true;
            throw TcpError("Connect: the lookup of " + m_host + " timed out");
        }
    }
    if (pending->rc != 0)
        throw fail(pending->rc);
    return pending->result;
}

void TcpClient::Connect()
{
    Disconnect();
    if (m_host.empty())
        throw TcpError("Connect: no host");
    if (Cancelled())
        throw TcpError("Connect: cancelled");

    // One bound for the lookup and every address tried: the connect
    // time-out, or the deadline when that comes first.
    bool bounded = m_connectTimeout > 0;
    // Time-out 5000 ms with a deadline 2 s away: the deadline wins. Time-out 0 with no deadline:
    // unbounded, and the deadline computed from 0 ms is not used.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_connectTimeout);
    if (m_hasDeadline && (!bounded || m_deadline < deadline)) {
        deadline = m_deadline;
        bounded = true;
    }
    const std::string port = std::to_string(m_port);
    addrinfo* found = Resolve(port, bounded, deadline);

    // Holds the failure of the last address tried, thrown if none connects.
    std::string lastError = "Connect: no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        // One deadline covers all addresses, so a slow first address leaves less time for the
        // next.
        if (bounded && Clock::now() >= deadline) {
            lastError = "Connect: timed out";
            break;
        }
        // Non-blocking so that the connect below can be bounded by poll.
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            lastError = ErrnoText("socket", errno);
            continue;
        }
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // EINPROGRESS means the connection is under way; it finishes in the poll below.
        if (r < 0 && errno != EINPROGRESS) {
            lastError = ErrnoText("Connect", errno);
            CloseFd(fd);
            continue;
        }
        // Completion is read from SO_ERROR once the socket is writable; a refused address moves on
        // to the next.
        if (r < 0) {
            const int p = PollUntil(fd, POLLOUT, bounded, deadline, m_cancel.get());
            // The list is freed before throwing, since the free after the loop is skipped.
            if (p == kPollCancelled) {
                CloseFd(fd);
                ::freeaddrinfo(found);
                throw TcpError("Connect: cancelled");
            }
            // Poll gives 0 only when bounded, so the shared deadline has passed and no further
            // address is tried.
            if (p == 0) {
                CloseFd(fd);
                lastError = "Connect: timed out";
                break;
            }
            int error = 0;
            socklen_t len = sizeof(error);
            if (p < 0) {
                error = errno;
            } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) < 0) {
                error = errno;
            }
            if (error != 0) {
                lastError = ErrnoText("Connect", error);
                CloseFd(fd);
                continue;
            }
        }
        // Back to blocking mode: later sends and reads wait in poll first, and SendAll passes
        // MSG_DONTWAIT itself.
        const int flags = ::fcntl(fd, F_GETFL, 0);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
            lastError = ErrnoText("fcntl", errno);
            CloseFd(fd);
            continue;
        }
        // Turns off Nagle's algorithm so that small writes, such as a 4-byte length, leave without
        // delay.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        m_fd = fd;
        break;
    }
    ::freeaddrinfo(found);
    if (m_fd < 0)
        throw TcpError(lastError);
}

void TcpClient::Disconnect() noexcept
{
    // A pending write buffer is dropped unsent.
    m_buffering = false;
    m_buffer.clear();
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        CloseFd(m_fd);
        m_fd = -1;
    }
}

// The bound is the read time-out from now or the deadline, whichever comes first: a 3000 ms read
// time-out with a deadline 1 s away waits at most 1 s.
int TcpClient::Wait(int fd, short events) const
{
    bool bounded = m_readTimeout > 0;
    Clock::time_point until = Clock::now() + std::chrono::milliseconds(m_readTimeout);
    if (m_hasDeadline && (!bounded || m_deadline < until)) {
        until = m_deadline;
        bounded = true;
    }
    const int r = PollUntil(fd, events, bounded, until, m_cancel.get());
    if (r == kPollCancelled)
        throw TcpError("cancelled");
    return r;
}

// Tells a deadline expiry from a plain read time-out after poll gave 0.
bool TcpClient::DeadlinePassed() const
{
    return m_hasDeadline && Clock::now() >= m_deadline;
}

int TcpClient::RequireSocket() const
{
    if (m_fd < 0)
        throw TcpError("Not connected");
    return m_fd;
}

void TcpClient::WriteBufferOpen()
{
    RequireSocket();
    m_buffer.clear();
    m_buffering = true;
}

void TcpClient::WriteBufferClose()
{
    if (!m_buffering)
        return;
    // Buffering ends and the buffer is swapped out before sending, so a throwing send leaves the
    // client not buffering with an empty buffer.
    m_buffering = false;
    std::vector<uint8_t> pending;
    pending.swap(m_buffer);
    SendAll(pending.data(), pending.size());
}

void TcpClient::WriteBufferCancel() noexcept
{
    m_buffering = false;
    m_buffer.clear();
}

// 258 is sent as 00 00 01 02; a negative value goes through uint32_t, so -1 is FF FF FF FF.
void TcpClient::WriteInt32(int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    Write(bytes, sizeof(bytes));
}

// RequireSocket runs first, so even a zero-byte write on a closed client throws "Not connected".
void TcpClient::Write(const uint8_t* bytes, std::size_t count)
{
    RequireSocket();
    if (count == 0)
        return;
    if (!bytes)
        throw TcpError("Write: no data");
    if (m_buffering)
        m_buffer.insert(m_buffer.end(), bytes, bytes + count);
    else
        SendAll(bytes, count);
}

void TcpClient::SendAll(const uint8_t* bytes, std::size_t count)
{
    const int fd = RequireSocket();
    std::size_t sent = 0;
    while (sent < count) {
        const int p = Wait(fd, POLLOUT);
        if (p == 0)
            throw TcpError(DeadlinePassed() ? "Send: deadline passed" : "Send: timed out");
        if (p < 0)
            throw TcpError(ErrnoText("Send", errno));
        // Never blocks inside send: a peer that stops reading is caught by
        // the time-out of the poll above.
        const ssize_t n = ::send(fd, bytes + sent, count - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        // EAGAIN can follow a POLLOUT when room ran out meanwhile; the loop polls again.
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            throw TcpError(ErrnoText("Send", errno));
        }
        // A partial send advances sent, and the rest goes in the next round.
        sent += static_cast<std::size_t>(n);
    }
}

// Each chunk gets a fresh read time-out from Wait, so only the deadline bounds the whole read.
void TcpClient::ReadExact(uint8_t* bytes, std::size_t count)
{
    const int fd = RequireSocket();
    std::size_t got = 0;
    while (got < count) {
        const int p = Wait(fd, POLLIN);
        if (p == 0)
            throw TcpError(DeadlinePassed() ? "Read: deadline passed" : "Read timed out");
        if (p < 0)
            throw TcpError(ErrnoText("Read", errno));
        const ssize_t n = ::recv(fd, bytes + got, count - got, 0);
        // recv giving 0 means the peer closed its side.
        if (n == 0)
            throw TcpError("Connection closed gracefully.");
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            throw TcpError(ErrnoText("Read", errno));
        }
        got += static_cast<std::size_t>(n);
    }
}

int32_t TcpClient::ReadInt32()
{
    uint8_t b[4];
    ReadExact(b, sizeof(b));
    // The reverse of WriteInt32: bytes FF FF FF FE give -2.
    const uint32_t v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
    return static_cast<int32_t>(v);
}

void TcpClient::ReadBytes(std::vector<uint8_t>& out, std::size_t count)
{
    // A zero count still requires a connection.
    if (count == 0) {
        RequireSocket();
        return;
    }
    // On failure out shrinks back to start, so partial bytes never stay in it.
    const std::size_t start = out.size();
    out.resize(start + count);
    try {
        ReadExact(out.data() + start, count);
    } catch (...) {
        out.resize(start);
        throw;
    }
}

} // namespace quillo::tcp
