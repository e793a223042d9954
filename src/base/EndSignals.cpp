#include "base/EndSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace torvane {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};

std::atomic<int> g_writeFd{-1};
int g_readFd = -1;
struct sigaction g_previous[std::size(kSignals)];

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free descriptor");

extern "C" void onEndSignal(int signalNumber)
{
    // Only async-signal-safe work here: one write into the pipe, errno kept for the code the
    // signal interrupted. A full pipe drops the byte; a signal is already waiting in it then.
    const int savedErrno = errno;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

EndSignalWatcher::EndSignalWatcher(QObject* parent, ClosedOutput closedOutput)
    : QObject(parent), m_endOnClosedOutput(closedOutput == ClosedOutput::Ends)
{
    if (g_writeFd.load() >= 0)
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_readFd = fds[0];
    g_writeFd = fds[1];
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls of the other threads (fetches, database writes) carry on.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    m_notifier = new QSocketNotifier(g_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        drain();
        deliver();
    });
    m_active = true;
}

EndSignalWatcher::~EndSignalWatcher()
{
    if (!m_active)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    const int writeFd = g_writeFd.exchange(-1);
    ::close(writeFd);
    ::close(g_readFd);
    g_readFd = -1;
}

int EndSignalWatcher::received()
{
    if (drain())
        QMetaObject::invokeMethod(this, &EndSignalWatcher::deliver, Qt::QueuedConnection);
    return m_first;
}

bool EndSignalWatcher::drain()
{
    if (!m_active)
        return false;
    unsigned char bytes[16];
    ssize_t n;
    bool any = false;
    while ((n = ::read(g_readFd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] == SIGPIPE) {
                // Only the first SIGPIPE of a closed standard output or error ends the program;
                // the writes that follow (the messages of the stop itself) raise more of them.
                if (!m_endOnClosedOutput || m_closedOutputSeen || !outputClosed())
                    continue;
                m_closedOutputSeen = true;
            }
            if (m_first == 0)
                m_first = bytes[i];
            m_pending << int(bytes[i]);
            any = true;
        }
    }
    return any;
}

void EndSignalWatcher::deliver()
{
    const QList<int> pending = std::exchange(m_pending, {});
    for (int signalNumber : pending)
        Q_EMIT endRequested(signalNumber);
}

bool EndSignalWatcher::outputClosed()
{
    // The writing end of a pipe whose reader has gone polls as an error; a socket whose peer
    // has gone as hung up.
    pollfd fds[2] = {{STDOUT_FILENO, POLLOUT, 0}, {STDERR_FILENO, POLLOUT, 0}};
    if (::poll(fds, 2, 0) <= 0)
        return false;
    for (const pollfd& p : fds)
        if (p.revents & (POLLERR | POLLHUP))
            return true;
    return false;
}

QString EndSignalWatcher::signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGPIPE:
        return QStringLiteral("SIGPIPE");
    default:
        return QString::number(signalNumber);
    }
}

} // namespace torvane
