#pragma once
// Rebuilds a database file to give the space of deleted rows back to the disk.

#include <QString>

namespace torvane {

// Compacts the file in place with its key: the rebuild runs as one transaction of the database
// itself, so a failure at any point (wrong key, file locked by another program, disk full)
// leaves the file exactly as it was. False, with the reason in *error, when nothing was
// compacted. Other connections to the file should be closed first; one that keeps a write
// transaction open makes the compaction fail after the busy time-out.
bool CompactDatabaseFile(const QString& path, const QString& password, QString* error = nullptr);

class Database;
// Gives the space of deleted records back in a team store (VACUUM of the record tables; other
// programs keep working meanwhile).
bool CompactTeamStore(Database& company, QString* error = nullptr);

} // namespace torvane
