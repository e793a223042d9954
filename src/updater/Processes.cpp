#include "updater/Processes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace torvane::updater {

QList<pid_t> ProcessesRunning(const QString& exe)
{
    QList<pid_t> found;
    const QString wanted = QFileInfo(exe).canonicalFilePath();
    if (wanted.isEmpty())
        return found;
    // A program whose file was replaced while it ran shows its old path with this mark.
    const QString replaced = wanted + QStringLiteral(" (deleted)");
    const pid_t self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool numeric = false;
        const long pid = e.toLong(&numeric);
        if (!numeric || pid <= 0 || pid == self)
            continue;
        const QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (target == wanted || target == replaced)
            found << pid_t(pid);
    }
    return found;
}

EndOutcome EndProcessesRunning(const QString& exe, int waitMs, const std::atomic<bool>* cancel)
{
    EndOutcome out;
    const QList<pid_t> pids = ProcessesRunning(exe);
    out.found = int(pids.size());
    for (pid_t pid : pids)
        ::kill(pid, SIGTERM);
    QElapsedTimer t;
    t.start();
    QList<pid_t> left = pids;
    // The program saves its records and closes its files before it exits; give it the time.
    while (!left.isEmpty() && t.elapsed() < waitMs) {
        if (cancel && cancel->load()) {
            out.stopped = true;
            return out;
        }
        QThread::msleep(50);
        const QList<pid_t> running = ProcessesRunning(exe);
        left.removeIf([&](pid_t p) { return !running.contains(p); });
    }
    for (pid_t pid : left)
        ::kill(pid, SIGKILL);
    out.killed = int(left.size());
    // A killed process is gone from /proc (or a zombie without an executable) moments later.
    while (!left.isEmpty() && t.elapsed() < waitMs + 5000) {
        QThread::msleep(20);
        const QList<pid_t> running = ProcessesRunning(exe);
        left.removeIf([&](pid_t p) { return !running.contains(p); });
    }
    return out;
}

HarvestLock::HarvestLock(const QString& programDir) : m_path(programDir + fileName()) {}

HarvestLock::~HarvestLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

bool HarvestLock::tryLock()
{
    if (m_held)
        return true;
    if (m_fd < 0)
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return false;
    m_held = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    return m_held;
}

} // namespace torvane::updater
