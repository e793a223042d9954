#pragma once
// The recycle bin of company records. Every removal of records (duplicate removal, clearing the
// data of an engine or of a category's engines, deleting a category or a favourites category
// with its records) moves the records into table Trash of the company database, inside the
// removal's own transaction, with the time and the cause of the removal and the record's export
// mark. Records come back from there with their ids, engines, favourites categories and export
// marks; a restore never overwrites a stored record. The bin keeps its entries for the days of
// setting TrashDays (0: until it is emptied); older entries are purged after each removal and
// when a program starts.

#include "base/Database.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace torvane {

// The causes of a removal, as column cause stores them.
namespace TrashCause {
inline const QString Dedup = QStringLiteral("dedup");       // 过滤重复数据
inline const QString Clear = QStringLiteral("clear");       // 清空数据 of one engine
inline const QString Reset = QStringLiteral("reset");       // 全部清空, reset-engines
inline const QString Favourites = QStringLiteral("fav");    // a favourites category deleted with its records
inline const QString Category = QStringLiteral("category"); // a trade or region category deleted with its engines
} // namespace TrashCause

// The window's text of a cause ("过滤重复数据", "清空数据", ...); an unknown cause as stored.
QString TrashCauseText(const QString& cause);

// How many days the bin keeps an entry when TrashDays has no row.
constexpr int kDefaultTrashDays = 30;
// TrashDays as stored (a number of days, 0 = keep until emptied); kDefaultTrashDays without a
// row or for a text that is not a number of days.
int TrashDays(Database& company);

// The statement that makes table Trash in a database of the dialect (for stores made before it).
QString TrashTableSql(SqlDialect dialect);
// Makes table Trash when the store lacks it; one transaction. False with the reason in *error.
bool EnsureTrashTable(Database& company, QString* error = nullptr);

// Moves the records of cominfo that meet condition (an SQL condition on cominfo's columns, with
// its bound values) into the bin, their export marks with them, and deletes them. It runs in the
// caller's write transaction on company, so the removal and the bin change together; entries
// older than TrashDays are purged in the same step. *moved gets the records moved. False, with
// the database's message in company.lastError(), on an error: the caller rolls back then.
bool MoveToTrash(Database& company, const QString& condition, const QVariantList& params, const QString& cause,
                 qint64* moved = nullptr);

// Deletes the entries removed more than days days ago (every entry for days <= 0); one
// statement. *deleted gets the entries deleted. False on a database error.
bool EmptyTrash(Database& company, int days = 0, qint64* deleted = nullptr);
// Purges the entries older than TrashDays (nothing when it is 0); writes only when there is such
// an entry, so a start does not wait for another program's write lock for nothing.
bool PurgeTrash(Database& company);

// One record in the bin.
struct TrashEntry {
    qint64 trashId = 0;
    qint64 recordId = 0;
    qint64 removedAt = 0; // seconds since 1970, by the store's clock
    QString cause;
    int engineId = 0;
    int favId = 0;
    QString name;
};
// One removal: the records moved to the bin at one time for one cause.
struct TrashRemoval {
    qint64 removedAt = 0;
    QString cause;
    qint64 count = 0;
};
// The removals, newest first. *ok false on a database error.
QList<TrashRemoval> ListTrashRemovals(Database& company, bool* ok = nullptr);
// The records of the bin, newest removal first, then by record id; with a removal given only
// the records of that removal.
QList<TrashEntry> ListTrash(Database& company, bool* ok = nullptr, const TrashRemoval* removal = nullptr);
qint64 TrashCount(Database& company);

// What to restore: every entry, or the records of the given ids and of the given removals.
struct TrashPick {
    bool all = false;
    QList<qint64> recordIds;
    QList<TrashRemoval> removals;
    bool empty() const { return !all && recordIds.isEmpty() && removals.isEmpty(); }
};

struct TrashRestore {
    bool ok = false;
    QString error;
    qint64 restored = 0;
    // Picked entries that stay in the bin: a stored record holds their id, or (on a team store)
    // the same company of the same engine page is stored again.
    qint64 idTaken = 0;
    qint64 samePage = 0;
    QList<qint64> notInBin; // record ids asked for that the bin does not hold
    // Restored records whose engine no longer exists (they keep its id, as the records of a
    // deleted engine do), and favourites categories made again for restored records.
    qint64 withoutEngine = 0;
    QStringList favCategoriesMade;
    bool countsStored = true; // the engines' record counts were stored again (files: after the records)
    // Everything picked came back.
    bool complete() const { return ok && idTaken == 0 && samePage == 0 && notInBin.isEmpty(); }
    // What could not be restored or came back changed, one sentence per point, for the user.
    QStringList notes() const;
};

// Puts picked records back into cominfo with their ids, engines, favourites and export marks,
// in one transaction of the company database, and removes them from the bin. A record whose id
// a stored record holds stays in the bin. A favourites category deleted meanwhile is made again
// under its name (with its id when that is free). The record counts of the engines that got
// records back are stored again.
TrashRestore RestoreFromTrash(Database& main, Database& company, const TrashPick& pick);

} // namespace torvane
