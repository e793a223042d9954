#include "updater/Processes.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <csignal>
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

int EndProcessesRunning(const QString& exe, int waitMs)
{
    const QList<pid_t> pids = ProcessesRunning(exe);
    for (pid_t pid : pids)
        ::kill(pid, SIGTERM);
    QElapsedTimer t;
    t.start();
    QList<pid_t> left = pids;
    while (!left.isEmpty() && t.elapsed() < waitMs) {
        QThread::msleep(50);
        const QList<pid_t> running = ProcessesRunning(exe);
        left.removeIf([&](pid_t p) { return !running.contains(p); });
    }
    for (pid_t pid : left)
        ::kill(pid, SIGKILL);
    return int(pids.size());
}

} // namespace torvane::updater
