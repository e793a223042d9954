#pragma once
// The two database connections of the program: the main database (engine library) and the
// company database (records, settings, favourites, mail template).

#include "base/Database.h"
#include "store/InstallConfig.h"

namespace torvane {

inline const QString kMainDbFile = QStringLiteral("main.jdb");
inline const QString kCompanyDbFile = QStringLiteral("cominfo.jdb");

// The two connections. With a team store (InstallConfig::storeUrl) both use one connection to
// one PostgreSQL database that holds the tables of both files, so a harvest stores its records
// and its engines' progress in one transaction.
struct Connections {
    // Why a team store could not be opened.
    enum class StoreFailure { None, PasswordInEnvironment, Unreachable, NoTables };

    Database main;
    Database company;
    QString error;                                 // why the last open failed (for torvane-cli)
    StoreFailure storeFailure = StoreFailure::None;
    QString reason;                                // the database's own message, when it gave one
    QString missingFile;                           // the database file that does not exist (full path)

    // Closes and reopens both connections from the program directory or the team store; false
    // when either fails (a missing, damaged or wrongly keyed file; a store that cannot be reached,
    // refuses the login or has no tables yet). Nothing is created.
    bool open(const QString& programDir, const InstallConfig& config);
    // Opens a team store by its connection string (which must not hold a password: see
    // StoreUrlHasPassword); withTables checks that the store was initialised.
    bool openStore(const QString& url, bool withTables = true);
    bool isTeamStore() const { return main.isPostgres(); }
    void close();
};

// Whether a connection string carries a password. One that does may stand only in torvane.conf
// (readable by its owner only); anywhere else (the environment, a command line) it is refused and
// the password belongs in ~/.pgpass. Anything standing where a password would counts, also in
// a string libpq cannot read.
bool StoreUrlHasPassword(const QString& url);
// Why the installation's team store address is refused (a password from the environment), or
// an empty text.
QString StoreUrlRefusal(const InstallConfig& config);

// The text of a schema or seed script; empty, with *error set, when it cannot be read.
QString ReadDatabaseScript(const QString& path, QString* error);

// Creates the database files that do not exist yet in the program directory from the schema and
// seed scripts of dataDir. Existing files are never touched. Returns false when a missing file
// could not be made; *created receives the names of the files made.
bool CreateMissingDatabases(const QString& programDir, const QString& dataDir,
                            const InstallConfig& config, QStringList* created = nullptr,
                            QString* error = nullptr);

} // namespace torvane
