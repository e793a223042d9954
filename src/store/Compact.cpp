#include "store/Compact.h"

#include "base/Database.h"
#include "store/Connections.h"

namespace torvane {

bool CompactDatabaseFile(const QString& path, const QString& password, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    Database db;
    if (!db.open(path, password))
        return fail(db.lastError());
    // VACUUM writes the new content through the write-ahead log and replaces the pages only when
    // it commits; until then readers and a crash see the old file. The checkpoint then moves the
    // new pages into the file and cuts it to its new size.
    if (!db.exec(QStringLiteral("VACUUM")))
        return fail(db.lastError());
    if (!db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
        return fail(db.lastError());
    db.close();
    return true;
}

CompactResult CompactCompanyData(Connections& db, const QString& programDir, const InstallConfig& config)
{
    CompactResult r;
    if (db.isTeamStore()) {
        r.compacted = true;
        for (const char* table : {"cominfo", "ExportMark", "Trash"})
            r.compacted = r.compacted && db.company.exec(QStringLiteral("VACUUM ANALYZE ") + QLatin1String(table));
        if (!r.compacted)
            r.error = db.company.lastError();
        return r;
    }
    const QString path = programDir + kCompanyDbFile;
    db.company.close();
    r.compacted = CompactDatabaseFile(path, config.companyPassword, &r.error);
    r.reopened = db.company.open(path, config.companyPassword);
    return r;
}

} // namespace torvane
