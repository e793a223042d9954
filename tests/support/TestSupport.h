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

// Team store addresses that carry a password, in every form and broken in the ways libpq quotes
// back in its messages; none of them reaches a database (no server answers on port 1). secret
// is what no message may show.
struct AddressWithPassword {
    const char* what;
    QString url;
    QString secret;
};
inline QList<AddressWithPassword> AddressesWithPasswords()
{
    return {
        {"address", "postgresql://u:S3cret@127.0.0.1:1/db?connect_timeout=3", "S3cret"},
        {"address, broken percent escape", "postgresql://u:S3cret%zz@127.0.0.1:1/db", "S3cret"},
        {"address, broken brackets", "postgresql://u:S3cret@[::1:5432/db", "S3cret"},
        {"address, raw slash in the password", "postgresql://u:S3c/ret@127.0.0.1:1/db", "S3c"},
        {"address, raw at sign in the password", "postgresql://u:S3c@ret@127.0.0.1:1/db?connect_timeout=3", "ret@"},
        {"address, password parameter", "postgresql://u@127.0.0.1:1/db?password=S3cret&sslmode=bogus", "S3cret"},
        {"options", "host=127.0.0.1 port=1 user=u password=S3cret connect_timeout=3", "S3cret"},
        {"options, quoted password", "host=127.0.0.1 port=1 password='S3 cret' connect_timeout=3", "cret"},
        {"options, unterminated quote", "host=127.0.0.1 password='S3cret", "S3cret"},
        {"options, unknown option after the password", "host=127.0.0.1 password=S3cret bogus=1", "S3cret"},
        {"options, stray word", "host=127.0.0.1 password=S3cret S3cret2", "S3cret"},
    };
}

} // namespace torvane::test
