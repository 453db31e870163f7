#pragma once
// A TCP socket bound to an ephemeral port of 127.0.0.1, for the loopback
// peers of the tests and benchmarks; closed when it goes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace quillo::test {

class LoopbackSocket {
public:
    // Binds, then listens with backlog unless listening is false (a bound
    // port that does not listen refuses connections).
    explicit LoopbackSocket(bool listening = true, int backlog = 4)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
               ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 &&
               (!listening || ::listen(m_fd, backlog) == 0);
        m_port = ntohs(a.sin_port);
    }
    ~LoopbackSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    // Bound, and listening when asked.
    bool Ok() const { return m_ok; }
    int Fd() const { return m_fd; }
    uint16_t Port() const { return m_port; }
    int Accept() { return ::accept(m_fd, nullptr, nullptr); }

private:
    int m_fd = -1;
    bool m_ok = false;
    uint16_t m_port = 0;
};

} // namespace quillo::test
