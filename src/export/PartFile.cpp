/*
 * Writes an export under a temporary name, guarded by an flock, and gives it its final name at the
 * end. The calls run open(), then write() as often as needed, then commit() or discard(). m_fd is
 * -1 whenever no part file is held, which turns write() and discard() into no-ops and makes
 * commit() fail. RemoveStaleExportParts() takes the same lock to tell a leftover from a file in
 * progress.
 */
#include "export/PartFile.h"

#include "export/Export.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace torvane {

namespace {

const QLatin1String kPartSuffix(".part");

// Inode numbers repeat across file systems, so the device has to match as well.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

QString SystemReason(int errnum)
{
    return QString::fromLocal8Bit(std::strerror(errnum));
}

PartFile::PartFile(const QString& target) : m_target(target), m_part(target + kPartSuffix) {}

PartFile::~PartFile()
{
    discard();
}

bool PartFile::open(QString* error)
{
    const QByteArray name = QFile::encodeName(m_part);
    // A leftover part file is reused when nobody holds it. The name is checked after the lock is
    // taken: a cleanup may have removed the file in between, then it is created again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // There is no O_TRUNC here, because another export may be writing this file; it is emptied
        // further down, once the lock is held. O_NOFOLLOW makes the open fail when the name is a
        // symbolic link.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (error)
                *error = QStringLiteral("cannot write %1: %2").arg(m_target, SystemReason(errno));
            return false;
        }
        // LOCK_NB makes a held lock fail at once instead of blocking until the other export ends.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            if (error)
                *error = QStringLiteral("cannot write %1: another export is writing it").arg(m_target);
            return false;
        }
        struct stat held {}, named {};
        // Without this comparison the lock could be on a file that has already lost its name, and
        // commit() would have nothing to rename.
        if (::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && sameFile(held, named)) {
            if (::ftruncate(fd, 0) != 0) {
                // Saved first, since close() may overwrite errno.
                const int e = errno;
                ::close(fd);
                if (error)
                    *error = QStringLiteral("cannot write %1: %2").arg(m_target, SystemReason(e));
                return false;
            }
            // The lock lives as long as this descriptor, so it stays open until commit() or
            // discard().
            m_fd = fd;
            m_writeErrno = 0;
            return true;
        }
        ::close(fd);
    }
    if (error)
        *error = QStringLiteral("cannot write %1: another export is writing it").arg(m_target);
    return false;
}

void PartFile::write(const char* data, qsizetype size)
{
    // After one failure the rest is dropped, so the first errno is the one commit() reports.
    if (m_fd < 0 || m_writeErrno != 0)
        return;
    // write() may take fewer bytes than asked: of 10000 bytes it may take 4096, and the next round
    // offers the other 5904.
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_writeErrno = errno;
            return;
        }
        data += n;
        size -= n;
    }
}

bool PartFile::commit(const QString& target, QString* error)
{
    if (m_fd < 0) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(target);
        return false;
    }
    // e keeps the first failure, and each later step runs only while it is 0. The data is synced
    // before the rename, so the target's name is not given to contents still waiting to reach the
    // disk.
    int e = m_writeErrno;
    if (e == 0 && ::fdatasync(m_fd) != 0)
        e = errno;
    // Renamed while still locked, so no cleanup can take the finished file for a leftover.
    if (e == 0 && std::rename(QFile::encodeName(m_part).constData(), QFile::encodeName(target).constData()) != 0)
        e = errno;
    if (e != 0) {
        discard();
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(target, SystemReason(e));
        return false;
    }
    ::close(m_fd);
    // With no descriptor left, the destructor's discard() does nothing.
    m_fd = -1;
    return true;
}

// The name is removed while the lock is still held. Closing first would let another export lock
// the same file, and the unlink would then take away its name.
void PartFile::discard()
{
    if (m_fd < 0)
        return;
    ::unlink(QFile::encodeName(m_part).constData());
    ::close(m_fd);
    m_fd = -1;
}

void RemoveStaleExportParts(const QString& folder)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& fileName : names) {
        // "list.csv.part" is tested as "list.csv"; a name with no export extension before ".part"
        // is passed over.
        if (ExportFormatOf(fileName.chopped(kPartSuffix.size())) == ExportFormat::Unknown)
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(fileName));
        struct stat named {};
        if (::lstat(path.constData(), &named) != 0 || !S_ISREG(named.st_mode))
            continue;
        // O_NONBLOCK keeps the open from hanging should the name have become a FIFO since the
        // lstat().
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat held {};
        // A part file that an export holds is being written: only an unheld one is a leftover.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && sameFile(held, named))
            ::unlink(path.constData());
        ::close(fd);
    }
}

} // namespace torvane
