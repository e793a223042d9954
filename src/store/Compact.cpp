#include "store/Compact.h"

#include "base/Database.h"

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

bool CompactTeamStore(Database& company, QString* error)
{
    for (const char* table : {"cominfo", "ExportMark"}) {
        if (!company.exec(QStringLiteral("VACUUM ANALYZE ") + QLatin1String(table))) {
            if (error)
                *error = company.lastError();
            return false;
        }
    }
    return true;
}

} // namespace torvane
