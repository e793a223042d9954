#pragma once
// Running as an ordinary user where the tests run as root (as CI does). Root may write anywhere,
// so the cases about folders that refuse writing take the ids of "nobody": in this process for a
// while, or in a program the test starts. Files the ordinary user must reach are handed to it.

#include <QString>

#include <sys/types.h>

namespace torvane::test {

// The user and group the cases run as when the test runs as root.
constexpr uid_t OrdinaryUid = 65534;
constexpr gid_t OrdinaryGid = 65534;

// Runs this process as an ordinary user while it lives: root takes the effective ids of nobody
// (and gets its own back); anyone else is ordinary already.
class AsOrdinaryUser {
public:
    AsOrdinaryUser();
    ~AsOrdinaryUser();
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
    bool ok() const;

private:
    bool m_switched = false;
};

// Hands path and everything below it to the ordinary user (as root; a no-op otherwise), and back
// to root when it ends, so that a program run as that user can work in a test's folder.
class HandedToOrdinaryUser {
public:
    explicit HandedToOrdinaryUser(const QString& path);
    ~HandedToOrdinaryUser();
    HandedToOrdinaryUser(const HandedToOrdinaryUser&) = delete;
    HandedToOrdinaryUser& operator=(const HandedToOrdinaryUser&) = delete;

private:
    QString m_path;
    bool m_handed = false;
};

} // namespace torvane::test
