// The TCP client against listening sockets on 127.0.0.1.
#include "platform/tcp/TcpClient.h"
#include "LoopbackSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using quillo::tcp::TcpClient;
using quillo::test::LoopbackSocket;
using quillo::tcp::TcpError;

namespace {

// Calls recv until count bytes have arrived or the peer closes or fails. The vector is then cut to
// what actually arrived, so a short read shows up as a mismatch in the comparison.
std::vector<uint8_t> ReadAll(int fd, std::size_t count)
{
    std::vector<uint8_t> out(count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::recv(fd, out.data() + got, count - got, 0);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

// Sets a 2 s connect time-out and the given read time-out, then connects. A connection failure
// surfaces as a TcpError from client.Connect().
void Connect(TcpClient& client, uint16_t port, int readTimeoutMs = 2000)
{
    client.SetHost("127.0.0.1");
    client.SetPort(port);
    client.SetConnectTimeout(2000);
    client.SetReadTimeout(readTimeoutMs);
    client.Connect();
}

} // namespace

TEST(TcpClient, BufferedWriteSendsBigEndianLengthAndBytesTogether)
{
    LoopbackSocket server(true);
    TcpClient client;
    Connect(client, server.Port());
    // The client's connection is already complete in the listen backlog, so Accept returns at
    // once.
    const int peer = server.Accept();
    ASSERT_GE(peer, 0);

    const std::vector<uint8_t> payload = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};
    client.WriteBufferOpen();
    // The integer goes out big-endian: 0x01020304 becomes the bytes 01 02 03 04, ahead of the 6
    // payload bytes.
    client.WriteInt32(0x01020304);
    client.Write(payload);
    // Nothing leaves before the buffer is closed.
    std::vector<uint8_t> early(1);
    // recv with MSG_DONTWAIT returns -1 when nothing is queued, which proves the buffered bytes
    // are still held back.
    EXPECT_EQ(::recv(peer, early.data(), 1, MSG_DONTWAIT), -1);
    client.WriteBufferClose();

    // 4 length bytes plus 6 payload bytes make the 10 bytes expected.
    const auto got = ReadAll(peer, 10);
    const std::vector<uint8_t> want = {0x01, 0x02, 0x03, 0x04, 0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};
    EXPECT_EQ(got, want);

    // A cancelled buffer sends nothing.
    client.WriteBufferOpen();
    client.WriteInt32(7);
    // Cancelling drops the 4 buffered bytes and ends buffering, so the peer receives nothing.
    client.WriteBufferCancel();
    EXPECT_FALSE(client.WriteBuffering());
    EXPECT_EQ(::recv(peer, early.data(), 1, MSG_DONTWAIT), -1);
    ::close(peer);
}

TEST(TcpClient, ReadsNetworkOrderIntegersAndAppendsBytes)
{
    LoopbackSocket server(true);
    TcpClient client;
    Connect(client, server.Port());
    const int peer = server.Accept();
    const uint8_t wire[] = {0xff, 0xff, 0xff, 0xfe, 0x80, 0x00, 0x00, 0x00, 'a', 'b', 'c'};
    ASSERT_EQ(::send(peer, wire, sizeof(wire), 0), static_cast<ssize_t>(sizeof(wire)));

    // The bytes ff ff ff fe read as a signed big-endian 32-bit value give -2, and 80 00 00 00
    // gives INT32_MIN.
    EXPECT_EQ(client.ReadInt32(), -2);
    EXPECT_EQ(client.ReadInt32(), INT32_MIN);
    std::vector<uint8_t> out = {'x'};
    // ReadBytes appends to the vector: a count of 0 leaves it unchanged, and 3 adds "abc" after
    // the existing 'x'.
    client.ReadBytes(out, 0);
    client.ReadBytes(out, 3);
    EXPECT_EQ(out, (std::vector<uint8_t>{'x', 'a', 'b', 'c'}));
    ::close(peer);
}

TEST(TcpClient, FailuresThrow)
{
    // A bound port that does not listen refuses the connection.
    LoopbackSocket closed(false);
    TcpClient client;
    // A refused connection throws and leaves the client reporting that it is not connected.
    EXPECT_THROW(Connect(client, closed.Port()), TcpError);
    EXPECT_FALSE(client.Connected());

    client.SetHost("");
    EXPECT_THROW(client.Connect(), TcpError);

    TcpClient idle;
    // A client that never connected throws on both reading and writing.
    EXPECT_THROW(idle.ReadInt32(), TcpError);
    EXPECT_THROW(idle.WriteInt32(1), TcpError);
}

TEST(TcpClient, ReadTimesOutOnASilentPeer)
{
    LoopbackSocket server(true);
    TcpClient client;
    Connect(client, server.Port(), 200);
    const int peer = server.Accept();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client.ReadInt32(), TcpError);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound leaves 50 ms of slack under the 200 ms read time-out; the upper bound only
    // catches a read that never ends.
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::seconds(5));
    ::close(peer);
}

TEST(TcpClient, SendTimesOutOnAPeerThatNeverReads)
{
    LoopbackSocket server(true);
    TcpClient client;
    // The only time-out given here is the 300 ms read time-out, and the send must give up within
    // 10 s.
    Connect(client, server.Port(), 300);
    const int peer = server.Accept();
    ASSERT_GE(peer, 0);
    // Far more than the socket buffers of both ends hold: once they are
    // full, the send must give up after the time-out instead of waiting
    // for the peer.
    const std::vector<uint8_t> block(64 * 1024 * 1024, 0x5a);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client.Write(block), TcpError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ::close(peer);
}

TEST(TcpClient, PeerClosingMidReadThrowsAndKeepsTheArray)
{
    LoopbackSocket server(true);
    TcpClient client;
    Connect(client, server.Port());
    const int peer = server.Accept();
    const uint8_t half[] = {1, 2};
    ::send(peer, half, sizeof(half), 0);
    ::close(peer);
    // The peer sends 2 of the 4 requested bytes, then closes. out must still hold only {9}, so a
    // failed read appends nothing.
    std::vector<uint8_t> out = {9};
    EXPECT_THROW(client.ReadBytes(out, 4), TcpError);
    EXPECT_EQ(out, std::vector<uint8_t>{9});
}

TEST(TcpClient, WritingToAClosedPeerThrowsWithoutSigpipe)
{
    LoopbackSocket server(true);
    TcpClient client;
    Connect(client, server.Port());
    const int peer = server.Accept();
    ::close(peer);
    // The pause gives the peer's close time to reach the client before writing starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<uint8_t> block(64 * 1024, 0x55);
    // The first sends may still be taken by the kernel; a reset follows.
    bool threw = false;
    // Up to 50 writes of 64 KiB each. If SIGPIPE were raised with its default action, the whole
    // test process would end instead of reaching the check below.
    for (int i = 0; i < 50 && !threw; ++i) {
        try {
            client.Write(block);
        } catch (const TcpError&) {
            threw = true;
        }
    }
    EXPECT_TRUE(threw);
}

TEST(TcpClient, ConnectTimesOutWhenThePeerNeverAnswers)
{
    // A listener with a full backlog that never accepts drops further
    // handshakes, so a later connection attempt stays pending.
    LoopbackSocket server(true, 0);
    std::vector<std::unique_ptr<TcpClient>> clients;
    bool timedOut = false;
    // Clients that do connect are kept in clients so that they go on filling the queue. The loop
    // stops at the first attempt that times out, or after 16 attempts.
    for (int i = 0; i < 16 && !timedOut; ++i) {
        auto client = std::make_unique<TcpClient>();
        client->SetHost("127.0.0.1");
        client->SetPort(server.Port());
        client->SetConnectTimeout(300);
        const auto start = std::chrono::steady_clock::now();
        try {
            client->Connect();
            clients.push_back(std::move(client));
        } catch (const TcpError& e) {
            const auto took = std::chrono::steady_clock::now() - start;
            // With a 300 ms connect time-out, the failure must take at least 250 ms and must not
            // hang for seconds.
            EXPECT_GE(took, std::chrono::milliseconds(250)) << e.what();
            EXPECT_LT(took, std::chrono::seconds(3));
            timedOut = true;
        }
    }
    EXPECT_TRUE(timedOut);
}

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds elapsed since start, measured on the steady clock.
long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

} // namespace

TEST(TcpClient, DeadlineBoundsAReadWhateverThePeerDrips)
{
    struct Case {
        const char* name;
        int dripMs;      // one byte this often, each well inside the read time-out
        int bytes;
        int deadlineMs;
        bool completes;
    };
    // First case: 60 bytes at 100 ms each would take about 6 s. Each gap stays under the 400 ms
    // read time-out, so only the 600 ms deadline can end the read, and the check allows 550 to
    // 2100 ms. Second case: 20 bytes at 10 ms each take about 200 ms, well inside the 3000 ms
    // deadline.
    const Case cases[] = {
        {"a drip that would take 6 s is cut at the deadline", 100, 60, 600, false},
        {"a drip that ends before the deadline is read whole", 10, 20, 3000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackSocket server(true);
        TcpClient client;
        Connect(client, server.Port(), 400);
        const int peer = server.Accept();
        ASSERT_GE(peer, 0);
        std::atomic<bool> stop{false};
        std::thread drip([&] {
            // stop ends the drip once the read is over, so the join does not wait out the full 6
            // s. MSG_NOSIGNAL keeps a send after the client has gone from raising SIGPIPE.
            for (int i = 0; i < c.bytes && !stop; ++i) {
                const uint8_t b = static_cast<uint8_t>(i);
                if (::send(peer, &b, 1, MSG_NOSIGNAL) != 1)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(c.dripMs));
            }
        });
        const auto start = Clock::now();
        client.SetDeadline(start + std::chrono::milliseconds(c.deadlineMs));
        std::vector<uint8_t> out;
        if (c.completes) {
            EXPECT_NO_THROW(client.ReadBytes(out, static_cast<std::size_t>(c.bytes)));
            EXPECT_EQ(out.size(), static_cast<std::size_t>(c.bytes));
        } else {
            EXPECT_THROW(client.ReadBytes(out, static_cast<std::size_t>(c.bytes)), TcpError);
            EXPECT_GE(MsSince(start), c.deadlineMs - 50);
            EXPECT_LT(MsSince(start), c.deadlineMs + 1500);
            // A read cut short by the deadline must leave out empty, with no partial bytes
            // appended.
            EXPECT_TRUE(out.empty());
        }
        stop = true;
        drip.join();
        ::close(peer);
    }
}

TEST(TcpClient, DeadlineBoundsSendsAndConnectsWithoutOtherTimeOuts)
{
    // A peer that never reads, and no per-wait time-out: the deadline alone
    // ends the send.
    LoopbackSocket server(true);
    TcpClient client;
    Connect(client, server.Port(), 0);
    const int peer = server.Accept();
    ASSERT_GE(peer, 0);
    const std::vector<uint8_t> block(64 * 1024 * 1024, 0x5a);
    auto start = Clock::now();
    // A 300 ms deadline on a 64 MiB send to a peer that never reads must end it in under 3 s.
    client.SetDeadline(start + std::chrono::milliseconds(300));
    EXPECT_THROW(client.Write(block), TcpError);
    EXPECT_LT(MsSince(start), 3000);
    ::close(peer);

    // A deadline already passed fails a connection attempt at once; clearing
    // it lets the next one through.
    LoopbackSocket open(true);
    TcpClient late;
    late.SetHost("127.0.0.1");
    late.SetPort(open.Port());
    // The deadline is already 1 ms in the past, so Connect must fail almost at once rather than
    // try.
    late.SetDeadline(Clock::now() - std::chrono::milliseconds(1));
    start = Clock::now();
    EXPECT_THROW(late.Connect(), TcpError);
    EXPECT_LT(MsSince(start), 1000);
    // Once the deadline is cleared, the same client connects to the listening socket without
    // error.
    late.ClearDeadline();
    EXPECT_NO_THROW(late.Connect());
}

TEST(TcpClient, HostLookupIsBoundByTheConnectTimeOut)
{
    LoopbackSocket server(true);
    // A lookup that answers with the loopback address after waitMs; it may
    // run on after the client gave up, so it keeps its state in a shared
    // block of its own.
    struct LookupState {
        std::atomic<int> calls{0};
        std::atomic<bool> finished{false};
    };
    auto slowLookup = [](std::shared_ptr<LookupState> state, int waitMs) {
        return [state, waitMs](const char*, const char* service, const addrinfo* hints, addrinfo** result) {
            ++state->calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            const int rc = ::getaddrinfo("127.0.0.1", service, hints, result);
            state->finished = true;
            return rc;
        };
    };
    struct Case {
        const char* name;
        int lookupMs;
        int connectTimeoutMs;
        int deadlineMs; // 0: none
        bool connects;
    };
    // Cases: a 20 ms lookup well inside a 2000 ms connect time-out; a 1500 ms lookup against a 300
    // ms connect time-out; and a 1500 ms lookup against a 300 ms deadline with the connect
    // time-out at 0.
    const Case cases[] = {
        {"a quick lookup connects", 20, 2000, 0, true},
        {"a lookup past the connect time-out is abandoned", 1500, 300, 0, false},
        {"a lookup past the deadline is abandoned", 1500, 0, 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = std::make_shared<LookupState>();
        {
            TcpClient client;
            // The host name is handed only to the replacement lookup, which ignores it and
            // resolves the loopback address.
            client.SetHost("data-server.invalid");
            client.SetPort(server.Port());
            client.SetConnectTimeout(c.connectTimeoutMs);
            client.SetLookup(slowLookup(state, c.lookupMs));
            const auto start = Clock::now();
            if (c.deadlineMs > 0)
                client.SetDeadline(start + std::chrono::milliseconds(c.deadlineMs));
            if (c.connects) {
                EXPECT_NO_THROW(client.Connect());
                EXPECT_TRUE(client.Connected());
                const int peer = server.Accept();
                EXPECT_GE(peer, 0);
                ::close(peer);
            } else {
                EXPECT_THROW(client.Connect(), TcpError);
                // Failing in under 1200 ms, before the 1500 ms lookup could have finished, shows
                // the client stopped waiting for it.
                EXPECT_LT(MsSince(start), 1200);
                EXPECT_FALSE(client.Connected());
            }
        }
        // Exactly one lookup call per connection attempt.
        EXPECT_EQ(state->calls.load(), 1);
        // The abandoned lookup ends on its own after the client has gone.
        const auto until = Clock::now() + std::chrono::seconds(10);
        // Waits up to 10 s for the abandoned lookup to finish on its own, so no stray thread is
        // still running when the state is checked or the next case starts.
        while (!state->finished && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(state->finished.load());
    }
    // A numeric address is never looked up.
    auto state = std::make_shared<LookupState>();
    TcpClient numeric;
    Connect(numeric, server.Port());
    numeric.SetLookup(slowLookup(state, 0));
    numeric.Connect();
    EXPECT_EQ(state->calls.load(), 0);
    ::close(server.Accept());
}

TEST(TcpClient, ARaisedCancelSignalEndsTheWaitUnderWayAndEveryLaterOne)
{
    LoopbackSocket server(true);
    // A lookup that answers only once the test ends; the client must not
    // wait for it.
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    // Blocks on the gate until the end of the test opens it, so the only way the connection
    // attempt can end sooner is the cancel signal.
    const auto heldLookup = [gate](const char*, const char* service, const addrinfo* hints, addrinfo** result) {
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->cv.wait(lock, [&] { return gate->open; });
        return ::getaddrinfo("127.0.0.1", service, hints, result);
    };
    int peer = -1;
    const struct {
        const char* name;
        std::function<void(TcpClient&)> prepare; // before the signal may come
        std::function<void(TcpClient&)> wait;
        const char* error;
    } cases[] = {
        {"a read from a silent peer",
         [&](TcpClient& client) {
             // The 30 s read time-out is far beyond the test's run, so only the cancel can end the
             // read.
             Connect(client, server.Port(), 30000);
             peer = server.Accept();
         },
         [](TcpClient& client) { client.ReadInt32(); }, "cancelled"},
        {"a lookup that does not answer",
         [&](TcpClient& client) {
             client.SetHost("data-server.invalid");
             client.SetPort(server.Port());
             // The 30 s connect time-out likewise leaves the cancel as the only way out of the
             // held lookup.
             client.SetConnectTimeout(30000);
             client.SetLookup(heldLookup);
         },
         [](TcpClient& client) { client.Connect(); }, "Connect: cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh signal for each case, shared between the client and the thread that raises it.
        auto cancel = std::make_shared<quillo::tcp::CancelSignal>();
        TcpClient client;
        client.SetCancel(cancel);
        c.prepare(client);
        // Raised from another thread, before or while the client waits.
        std::thread raiser([cancel] { cancel->Raise(); });
        std::string error;
        try {
            c.wait(client);
        } catch (const TcpError& e) {
            error = e.what();
        }
        raiser.join();
        // The exact what() text is compared: "cancelled" for the read and "Connect: cancelled" for
        // the lookup.
        EXPECT_EQ(error, c.error);
        // Only the first case sets peer, and it is reset so the next case starts clean.
        if (peer >= 0)
            ::close(peer);
        peer = -1;
        // Raised for good: the next connection fails before it is tried.
        client.SetLookup({});
        client.SetHost("127.0.0.1");
        try {
            client.Connect();
            ADD_FAILURE() << "connected after the cancel";
        } catch (const TcpError& e) {
            EXPECT_EQ(std::string(e.what()), "Connect: cancelled");
        }
    }
    {
        // The gate is opened under its mutex and then every waiter is notified, so held lookups
        // from the cancelled case can resolve and finish.
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->open = true;
    }
    gate->cv.notify_all();
}
