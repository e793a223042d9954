#pragma once
// The lock a harvest holds on harvest.lock of its program directory for the whole run. It is a
// shared lock, so harvests of one directory still run side by side; the updater takes it
// exclusively, so it waits for every running harvest before it replaces the program's files, and
// a harvest started while it installs waits until it is done.

#include "base/PublicSys.h"
#include "cli/Cli.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace torvane::cli {

class HarvestLock {
public:
    HarvestLock()
    {
        const QByteArray path = QFile::encodeName(ProgramDir() + QStringLiteral("harvest.lock"));
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return; // a directory the harvest cannot write to: nothing to guard against
        if (::flock(m_fd, LOCK_SH | LOCK_NB) == 0)
            return;
        Err(QStringLiteral("torvane-cli: the updater is installing a new release; the harvest starts when it is done"));
        while (::flock(m_fd, LOCK_SH) != 0 && errno == EINTR) {
        }
    }
    ~HarvestLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HarvestLock(const HarvestLock&) = delete;
    HarvestLock& operator=(const HarvestLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace torvane::cli
