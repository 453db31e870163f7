/*
 * Turns signals into Qt signals. The constructor opens a non-blocking socket pair, kept in
 * file-wide state, installs HandOffSignal for each number given and remembers the old actions. The
 * handler writes one byte per signal; ReadPending, run by the socket notifier, drains the bytes
 * and emits Received for each one. The destructor restores the old actions and closes the pair.
 */
#include "SignalHandOff.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillo {

namespace {

// The write and read ends; -1 while no hand-off is installed.
int g_pipe[2] = {-1, -1};

extern "C" void HandOffSignal(int number)
{
    // write may set errno, and the code the signal interrupted may be reading errno.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (g_pipe[0] >= 0) {
        // A full buffer drops the byte: one already waiting does the work.
        [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

QuSignalHandOff::QuSignalHandOff(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent)
{
    // A second hand-off made while one is installed sets nothing up and reports itself as not
    // installed.
    if (g_pipe[0] >= 0)
        return;
    int fds[2];
    // Non-blocking, so the handler's write never stalls and ReadPending's loop ends once the
    // socket is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return;
    g_pipe[0] = fds[0];
    g_pipe[1] = fds[1];
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { ReadPending(); });
    m_installed = true;
    for (int number : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = HandOffSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        Saved saved{number, {}};
        if (::sigaction(number, &action, &saved.action) == 0)
            m_saved.push_back(saved);
        else
            m_installed = false;
    }
}

QuSignalHandOff::~QuSignalHandOff()
{
    for (const Saved& saved : m_saved)
        ::sigaction(saved.number, &saved.action, nullptr);
    if (m_notifier) {
        delete m_notifier;
        m_notifier = nullptr;
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    }
}

void QuSignalHandOff::ReadPending()
{
    unsigned char bytes[16];
    for (;;) {
        const ssize_t got = ::read(g_pipe[1], bytes, sizeof bytes);
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            emit Received(bytes[i]);
    }
}

} // namespace quillo
