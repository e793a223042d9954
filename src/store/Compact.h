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

struct Connections;
struct InstallConfig;

struct CompactResult {
    bool compacted = false;
    bool reopened = true; // the company file was opened again after its rebuild
    QString error;
};

// Gives the space of deleted records back, in whichever store the connections use: the company
// file is closed, rebuilt (CompactDatabaseFile) and opened again; a team store's record tables
// are vacuumed while other programs keep working.
CompactResult CompactCompanyData(Connections& db, const QString& programDir, const InstallConfig& config);

} // namespace torvane
