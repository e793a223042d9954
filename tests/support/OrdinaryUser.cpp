/*
 * Lowers a root process to ordinary ids, or hands a folder tree to them, for one scope. Both check
 * the effective user id, so hand a tree over before switching; afterwards the handover does
 * nothing.
 */
#include "support/OrdinaryUser.h"

#include <QDirIterator>
#include <QFile>

#include <unistd.h>

namespace torvane::test {

AsOrdinaryUser::AsOrdinaryUser()
{
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group.
    if (::geteuid() == 0)
        m_switched = ::setegid(OrdinaryGid) == 0 && ::seteuid(OrdinaryUid) == 0;
}

AsOrdinaryUser::~AsOrdinaryUser()
{
    if (m_switched) {
        [[maybe_unused]] const int u = ::seteuid(0);
        [[maybe_unused]] const int g = ::setegid(0);
    }
}

bool AsOrdinaryUser::ok() const
{
    return ::geteuid() != 0;
}

namespace {

void chownTree(const QString& path, uid_t uid, gid_t gid)
{
    // The iterator yields only what lies below path, so path itself is changed here.
    [[maybe_unused]] const int top = ::lchown(QFile::encodeName(path).constData(), uid, gid);
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        [[maybe_unused]] const int r = ::lchown(QFile::encodeName(it.next()).constData(), uid, gid);
}

} // namespace

HandedToOrdinaryUser::HandedToOrdinaryUser(const QString& path) : m_path(path)
{
    if (::geteuid() != 0)
        return;
    chownTree(m_path, OrdinaryUid, OrdinaryGid);
    m_handed = true;
}

HandedToOrdinaryUser::~HandedToOrdinaryUser()
{
    if (m_handed)
        chownTree(m_path, 0, 0);
}

} // namespace torvane::test
