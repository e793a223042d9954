#pragma once
// The two database connections of the program: the main database (engine library) and the
// company database (records, settings, favourites, mail template).

#include "base/Database.h"
#include "store/InstallConfig.h"

namespace torvane {

inline const QString kMainDbFile = QStringLiteral("main.jdb");
inline const QString kCompanyDbFile = QStringLiteral("cominfo.jdb");

struct Connections {
    Database main;
    Database company;

    // Closes and reopens both connections from the program directory; false when either fails
    // (a missing, damaged or wrongly keyed file). Nothing is created.
    bool open(const QString& programDir, const InstallConfig& config);
    void close();
};

// Creates the database files that do not exist yet in the program directory from the schema and
// seed scripts of dataDir. Existing files are never touched. Returns false when a missing file
// could not be made; *created receives the names of the files made.
bool CreateMissingDatabases(const QString& programDir, const QString& dataDir,
                            const InstallConfig& config, QStringList* created = nullptr,
                            QString* error = nullptr);

} // namespace torvane
