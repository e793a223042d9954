#pragma once
// The programs of this program directory the updater must not pull the files from under: the
// running main program, found through /proc by the file it runs (so only the program of this very
// directory is ended, never another program that happens to have the same name), and a
// command-line harvest, which holds harvest.lock of the directory while it runs.

#include <QList>
#include <QString>

#include <atomic>

#include <sys/types.h>

namespace torvane::updater {

// The processes (other than this one) whose executable is the file exe.
QList<pid_t> ProcessesRunning(const QString& exe);

struct EndOutcome {
    int found = 0;       // processes that were asked to close
    int killed = 0;      // of those, how many were still there after the wait and were killed
    bool stopped = false; // the wait was given up through the stop flag; nothing was killed
};

// Ends every process running exe: asks them to close (SIGTERM), waits up to waitMs for them to
// go, and only then kills (SIGKILL) those still there. A raised cancel flag ends the wait
// without killing.
EndOutcome EndProcessesRunning(const QString& exe, int waitMs = 30000, const std::atomic<bool>* cancel = nullptr);

// The lock a command-line harvest holds (shared) on harvest.lock of its program directory for the
// whole run. The updater takes it exclusively, so it has the directory to itself while it
// installs, and no harvest starts before it is done.
class HarvestLock {
public:
    explicit HarvestLock(const QString& programDir);
    ~HarvestLock();
    HarvestLock(const HarvestLock&) = delete;
    HarvestLock& operator=(const HarvestLock&) = delete;

    static QString fileName() { return QStringLiteral("harvest.lock"); }
    // Takes the lock without waiting; false while a harvest holds it (or the file cannot be made).
    bool tryLock();
    bool held() const { return m_held; }
    // The lock file could not be opened (or made): waiting would not help.
    bool unusable() const { return m_fd < 0; }

private:
    QString m_path;
    int m_fd = -1;
    bool m_held = false;
};

} // namespace torvane::updater
