#pragma once
// Fixtures shared by the tests.

#include "store/Connections.h"
#include "store/InstallConfig.h"

#include <QStringList>
#include <QTemporaryDir>

namespace torvane::test {

// Whether this test run keeps the data of its program directories in team stores
// (TORVANE_TEST_STORE=team): the whole suite runs once on the files and once on PostgreSQL.
bool TeamStoreRun();

// Skips a test that is about the database files themselves (their locks, journals, keys or
// format) in a team store run.
#define SKIP_IN_TEAM_STORE_RUN(why)                                                                \
    do {                                                                                           \
        if (::torvane::test::TeamStoreRun())                                                       \
            GTEST_SKIP() << "about the database files: " why;                                     \
    } while (0)

// A temporary program directory. With seed, it holds the two database files made from the
// shipped schema and seed scripts, and torvane.conf with the shipped keys; in a team store run
// its torvane.conf names a new team store made by store init instead.
class TempProgramDir {
public:
    explicit TempProgramDir(bool seed = true);
    ~TempProgramDir();
    TempProgramDir(const TempProgramDir&) = delete;
    TempProgramDir& operator=(const TempProgramDir&) = delete;
    QString path() const; // with a trailing separator
    QString file(const QString& name) const { return path() + name; }
    InstallConfig config() const
    {
        InstallConfig c = InstallConfig::defaults();
        c.storeUrl = m_storeUrl;
        return c;
    }
    // Opens both databases of the directory.
    bool open(Connections& c) const { return c.open(path(), config()); }
    // The team store of a team store run (empty otherwise).
    QString storeUrl() const { return m_storeUrl; }

private:
    QTemporaryDir m_dir;
    QString m_storeUrl;
};

// Both database files pass SQLite's integrity check (a team store run has no files to check).
void ExpectFilesWhole(Connections& db);
// Both database files were closed properly: no write-ahead log is left beside them (a team
// store run has no files to check).
void ExpectFilesClosed(const TempProgramDir& dir);

// The folder of the shipped schema and seed scripts.
QString DataDir();

} // namespace torvane::test
