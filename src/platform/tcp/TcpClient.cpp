#include "tcp/TcpClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillo::tcp {

namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

// Waits for events on fd; returns the poll result (0 on time-out). A
// timeout of 0 or less waits without end.
int PollFor(int fd, short events, int timeoutMs)
{
    pollfd p{};
    p.fd = fd;
    p.events = events;
    const bool bounded = timeoutMs > 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = -1;
        if (bounded) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        const int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR)
            continue;
        return r;
    }
}

void CloseFd(int fd) noexcept
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace

TcpClient::~TcpClient()
{
    Disconnect();
}

void TcpClient::Connect()
{
    Disconnect();
    if (m_host.empty())
        throw TcpError("Connect: no host");

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(m_port);
    const int rc = ::getaddrinfo(m_host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0)
        throw TcpError(std::string("Connect: cannot resolve ") + m_host + ": " + ::gai_strerror(rc));

    const bool bounded = m_connectTimeout > 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_connectTimeout);
    std::string lastError = "Connect: no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            lastError = ErrnoText("socket", errno);
            continue;
        }
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (r < 0 && errno != EINPROGRESS) {
            lastError = ErrnoText("Connect", errno);
            CloseFd(fd);
            continue;
        }
        if (r < 0) {
            int wait = 0;
            if (bounded) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) {
                    CloseFd(fd);
                    lastError = "Connect: timed out";
                    break;
                }
                wait = static_cast<int>(left);
            }
            const int p = PollFor(fd, POLLOUT, wait);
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
        const int flags = ::fcntl(fd, F_GETFL, 0);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
            lastError = ErrnoText("fcntl", errno);
            CloseFd(fd);
            continue;
        }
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
    m_buffering = false;
    m_buffer.clear();
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        CloseFd(m_fd);
        m_fd = -1;
    }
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

void TcpClient::WriteInt32(int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    Write(bytes, sizeof(bytes));
}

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
        const int p = PollFor(fd, POLLOUT, m_readTimeout);
        if (p == 0)
            throw TcpError("Send: timed out");
        if (p < 0)
            throw TcpError(ErrnoText("Send", errno));
        // Never blocks inside send: a peer that stops reading is caught by
        // the time-out of the poll above.
        const ssize_t n = ::send(fd, bytes + sent, count - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            throw TcpError(ErrnoText("Send", errno));
        }
        sent += static_cast<std::size_t>(n);
    }
}

void TcpClient::ReadExact(uint8_t* bytes, std::size_t count)
{
    const int fd = RequireSocket();
    std::size_t got = 0;
    while (got < count) {
        const int p = PollFor(fd, POLLIN, m_readTimeout);
        if (p == 0)
            throw TcpError("Read timed out");
        if (p < 0)
            throw TcpError(ErrnoText("Read", errno));
        const ssize_t n = ::recv(fd, bytes + got, count - got, 0);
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
    const uint32_t v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
    return static_cast<int32_t>(v);
}

void TcpClient::ReadBytes(std::vector<uint8_t>& out, std::size_t count)
{
    if (count == 0) {
        RequireSocket();
        return;
    }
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
