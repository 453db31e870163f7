#pragma once
// A blocking TCP client over POSIX sockets.
//
// Connect resolves the host (IPv4 or IPv6) and tries its addresses in turn
// within one connect time-out. Every read waits at most the read time-out
// for the next bytes, and every send as long for room in the socket (0 waits
// without end). Writes go through an optional write buffer, so that a length
// and its bytes leave in one send. Sends never raise SIGPIPE. Every failure throws TcpError; the client is then disconnected
// only where said.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillo::tcp {

class TcpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TcpClient {
public:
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
};

} // namespace quillo::tcp
