/*
 * Carries company records from cominfo into table Trash and back, using one column list for both
 * directions. A removal copies the rows, deletes the originals and then purges old entries through
 * EmptyTrash, inside a transaction the caller has begun. A restore turns the pick into an SQL
 * condition, fixes the chosen entries in a temporary table and runs its later steps against that
 * table, so inserting into cominfo cannot change the choice halfway. Listing, moving and restoring
 * expect Trash to exist already, which EnsureTrashTable provides; PurgeTrash checks for it itself.
 */
#include "store/Trash.h"

#include "store/Settings.h"
#include "store/TeamStore.h"

#include <QHash>
#include <QSet>

namespace torvane {

namespace {

// The record columns the bin keeps, as cominfo has them.
const QStringList& recordColumns()
{
    // Used as both the insert list and the select list, so values meet their columns by position.
    // A name added here has to exist in cominfo and in Trash alike, or removals and restores both
    // fail.
    static const QStringList columns = {
        QStringLiteral("id"),       QStringLiteral("name"),     QStringLiteral("lxr"),    QStringLiteral("tel"),
        QStringLiteral("fax"),      QStringLiteral("address"),  QStringLiteral("postcode"), QStringLiteral("email"),
        QStringLiteral("url"),      QStringLiteral("jj"),       QStringLiteral("notefrom"), QStringLiteral("engineid"),
        QStringLiteral("mobile"),   QStringLiteral("zw"),       QStringLiteral("jyfw"),   QStringLiteral("loaddate"),
        QStringLiteral("favid"),    QStringLiteral("cs1"),      QStringLiteral("cs2"),    QStringLiteral("cs3"),
        QStringLiteral("cs4"),      QStringLiteral("cs5"),      QStringLiteral("cs6"),    QStringLiteral("cs7"),
        QStringLiteral("cs8")};
    return columns;
}

// The ids go into the SQL as plain text; being integers they need no quoting or binding. An empty
// list would give "in ()", which PostgreSQL rejects, so the callers test for an empty list first.
QString idList(const QList<qint64>& ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (qint64 id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

// The condition on Trash's columns that a pick selects, with its bound values.
QString pickCondition(const TrashPick& pick, QVariantList* params)
{
    // Adds no bound values, so params stays as the caller passed it.
    if (pick.all)
        return QStringLiteral("1=1");
    QStringList parts;
    if (!pick.recordIds.isEmpty())
        parts << QStringLiteral("id in (%1)").arg(idList(pick.recordIds));
    // The values are appended in the order of their question marks. Ids 3 and 8 plus one removal
    // give "(id in (3,8) or (removedat=? and cause=?))" with two values.
    for (const TrashRemoval& r : pick.removals) {
        parts << QStringLiteral("(removedat=? and cause=?)");
        *params << r.removedAt << r.cause;
    }
    // The outer parentheses matter because the restore appends "and not exists ...", and "and"
    // binds tighter than "or". A pick of nothing becomes a condition that is false for every row,
    // not a missing one that would select the whole bin.
    return parts.isEmpty() ? QStringLiteral("1=0") : QLatin1Char('(') + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

const QString kRestoreTable = QStringLiteral("torvane_restore");
// Selects by trashid and not by record id, since the bin may hold several entries of one record
// id.
const QString kPicked = QStringLiteral("trashid in (select trashid from torvane_restore)");

} // namespace

QString TrashCauseText(const QString& cause)
{
    if (cause == TrashCause::Dedup)
        return QStringLiteral("过滤重复数据");
    if (cause == TrashCause::Clear)
        return QStringLiteral("清空数据");
    if (cause == TrashCause::Reset)
        return QStringLiteral("全部清空");
    if (cause == TrashCause::Favourites)
        return QStringLiteral("删除收藏夹分类");
    if (cause == TrashCause::Category)
        return QStringLiteral("删除分类");
    return cause;
}

int TrashDays(Database& company)
{
    bool ok = false;
    // The ok flag tells a stored "0" from unreadable text, which toInt also turns into 0: "0"
    // keeps entries until the bin is emptied, while "abc" and "-5" both fall back to 30.
    const int days = ReadSetting(company, QStringLiteral("TrashDays"), QString::number(kDefaultTrashDays)).toInt(&ok);
    return ok && days >= 0 ? days : kDefaultTrashDays;
}

QString TrashTableSql(SqlDialect dialect)
{
    // Written in SQLite's form and translated for PostgreSQL below. The record's id is an ordinary
    // column without a unique constraint, because a record can be removed, its id used again and
    // that record removed too; trashid tells the entries apart.
    QString sql = QStringLiteral("CREATE TABLE Trash (trashid INTEGER PRIMARY KEY AUTOINCREMENT, removedat BIGINT, cause TEXT, "
                                 "id BIGINT, name TEXT, lxr TEXT, tel TEXT, fax TEXT, address TEXT, postcode TEXT, "
                                 "email TEXT, url TEXT, jj TEXT, notefrom TEXT, engineid INTEGER, mobile TEXT, zw TEXT, "
                                 "jyfw TEXT, loaddate TEXT, favid INTEGER, cs1 TEXT, cs2 TEXT, cs3 TEXT, cs4 TEXT, "
                                 "cs5 TEXT, cs6 TEXT, cs7 TEXT, cs8 TEXT, LastExport TEXT, favname TEXT, favparent INTEGER)");
    return dialect == SqlDialect::PostgreSQL ? PostgresSchema(sql) : sql;
}

bool EnsureTrashTable(Database& company, QString* error)
{
    if (company.tableExists(QStringLiteral("Trash")))
        return true;
    if (!company.beginWrite()) {
        if (error)
            *error = company.lastError();
        return false;
    }
    // The commit is part of the chain, so a failed commit takes the same path as a failed
    // statement: message first, then rollback.
    if (company.exec(TrashTableSql(company.dialect()))
        && company.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_trash_removedat ON Trash(removedat)"))
        && company.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_trash_id ON Trash(id)")) && company.commit())
        return true;
    if (error)
        *error = company.lastError();
    company.rollback();
    return false;
}

bool MoveToTrash(Database& company, const QString& condition, const QVariantList& params, const QString& cause,
                 qint64* moved)
{
    // Set before the first statement, so a failed move reports 0.
    if (moved)
        *moved = 0;
    // The insert below is one statement, so its rows share one removedat and cause, the pair by
    // which ListTrashRemovals groups them. The cause is bound ahead of params because its question
    // mark comes before those in the condition. ExportMark is cleared before cominfo because its
    // delete still looks up the ids there.
    const QString columns = recordColumns().join(QLatin1Char(','));
    // The favourites category's name and parent go with each record, so a restore can make a
    // category that was deleted meanwhile again.
    if (!company.exec(QStringLiteral("insert into Trash(removedat, cause, %1, LastExport, favname, favparent) "
                                     "select %2, ?, %1, (select m.LastExport from ExportMark m where m.id=cominfo.id), "
                                     "(select f.name from fav f where f.id=cominfo.favid), "
                                     "(select f.parentid from fav f where f.id=cominfo.favid) from cominfo where %3")
                          .arg(columns, company.nowSeconds(), condition),
                      QVariantList{cause} + params))
        return false;
    // The export marks go with their records: a later record of the same id is not exported yet.
    if (!company.exec(QStringLiteral("delete from ExportMark where id in (select id from cominfo where %1)").arg(condition),
                      params)
        || !company.exec(QStringLiteral("delete from cominfo where ") + condition, params))
        return false;
    // Read straight after the delete from cominfo; the purge below runs a delete of its own and
    // would change the number.
    if (moved)
        *moved = company.changes();
    const int days = TrashDays(company);
    // A setting of 0 must not reach EmptyTrash, where 0 days means delete everything, including
    // the entries just made.
    return days <= 0 || EmptyTrash(company, days);
}

bool EmptyTrash(Database& company, int days, qint64* deleted)
{
    // The comparison is strict: with 30 days the limit is 2592000 seconds, and an entry of exactly
    // that age stays. The product is taken in 64 bits, as a 32-bit int would overflow from 24856
    // days on.
    const bool ok = days <= 0 ? company.exec(QStringLiteral("delete from Trash"))
                              : company.exec(QStringLiteral("delete from Trash where removedat < %1 - ?").arg(company.nowSeconds()),
                                             {qint64(days) * 86400});
    if (deleted)
        *deleted = ok ? company.changes() : 0;
    return ok;
}

bool PurgeTrash(Database& company)
{
    const int days = TrashDays(company);
    if (days <= 0 || !company.tableExists(QStringLiteral("Trash")))
        return true;
    const QVariant old = company.scalar(
        QStringLiteral("select count(*) from Trash where removedat < %1 - ?").arg(company.nowSeconds()), {qint64(days) * 86400});
    // A failed count is an error, not an empty result, so it is kept apart from the 0 that means
    // nothing is due.
    if (!old.isValid())
        return false;
    return old.toLongLong() == 0 || EmptyTrash(company, days);
}

QList<TrashRemoval> ListTrashRemovals(Database& company, bool* ok)
{
    QList<TrashRemoval> removals;
    // Times are whole seconds, so two removals for the same cause within one second appear as one
    // line and are listed and restored together.
    Query q(company, QStringLiteral("select removedat, cause, count(*) from Trash group by removedat, cause "
                                    "order by removedat desc, cause"));
    while (q.next())
        removals.append({q.integer(0), q.text(1), q.integer(2)});
    // Checked after the loop, because a query can also fail while its rows are being read.
    if (ok)
        *ok = !q.failed() && q.isValid();
    return removals;
}

QList<TrashEntry> ListTrash(Database& company, bool* ok, const TrashRemoval* removal)
{
    QList<TrashEntry> entries;
    QVariantList params;
    QString where;
    // A removal is identified by its time and cause; its count takes no part in the match.
    if (removal) {
        where = QStringLiteral(" where removedat=? and cause=?");
        params = {removal->removedAt, removal->cause};
    }
    Query q(company,
            QStringLiteral("select trashid, id, removedat, cause, engineid, favid, name from Trash%1 "
                           "order by removedat desc, id")
                .arg(where),
            params);
    while (q.next())
        entries.append({q.integer(0), q.integer(1), q.integer(2), q.text(3), int(q.integer(4)), int(q.integer(5)), q.text(6)});
    if (ok)
        *ok = !q.failed() && q.isValid();
    return entries;
}

qint64 TrashCount(Database& company)
{
    return company.scalar(QStringLiteral("select count(*) from Trash")).toLongLong();
}

QStringList TrashRestore::notes() const
{
    QStringList n;
    // On failure the error is the sole note. Otherwise each point adds its own sentence, and a
    // restore with nothing to report gives an empty list.
    if (!ok) {
        n << QStringLiteral("恢复失败，没有恢复任何记录：") + error;
        return n;
    }
    if (idTaken > 0)
        n << QStringLiteral("%1 条记录的编号已被现有记录使用，仍留在回收站中").arg(idTaken);
    if (samePage > 0)
        n << QStringLiteral("%1 条记录的同一网页的同一公司已重新保存，仍留在回收站中").arg(samePage);
    if (!notInBin.isEmpty()) {
        QStringList ids;
        for (qint64 id : notInBin)
            ids << QString::number(id);
        n << QStringLiteral("回收站中没有编号为 %1 的记录").arg(ids.join(QStringLiteral(", ")));
    }
    if (withoutEngine > 0)
        n << QStringLiteral("%1 条记录的引擎已不存在，记录保留原引擎编号").arg(withoutEngine);
    if (!favCategoriesMade.isEmpty())
        n << QStringLiteral("已重新建立收藏夹分类：%1").arg(favCategoriesMade.join(QStringLiteral("、")));
    if (!countsStored)
        n << QStringLiteral("引擎的名录数量未能更新");
    return n;
}

TrashRestore RestoreFromTrash(Database& main, Database& company, const TrashPick& pick)
{
    TrashRestore r;
    // An empty pick succeeds without opening a transaction.
    if (pick.empty()) {
        r.ok = true;
        return r;
    }
    // The engines that exist, read before the transaction (on the files they are another database).
    QSet<int> engines;
    {
        bool read = false;
        for (const QVariantList& row : main.select(QStringLiteral("select id from engine"), {}, &read))
            engines.insert(row.value(0).toInt());
        if (!read) {
            r.error = main.lastError();
            return r;
        }
    }
    // With one shared connection the records and the engine counts commit or fail together; with
    // two files each has its own transaction.
    const bool oneTransaction = main.sharesConnectionWith(company);
    const auto failed = [&](Database& db) {
        r = TrashRestore();
        // The message is taken before the rollback, as later calls on the database may replace it.
        // The result was reset first, so counts gathered so far are not reported for work that is
        // undone.
        r.error = db.lastError().isEmpty() ? QStringLiteral("statement failed") : db.lastError();
        company.rollback();
        if (oneTransaction)
            main.rollback();
        // Comes after the rollback because PostgreSQL refuses further statements in a transaction
        // that has failed.
        company.exec(QStringLiteral("drop table if exists ") + kRestoreTable);
        return r;
    };
    // Clears a table left on this connection by an earlier call, which would make the create below
    // fail.
    company.exec(QStringLiteral("drop table if exists ") + kRestoreTable);
    if (!company.beginWrite())
        return failed(company);
    if (oneTransaction && !main.beginWrite())
        return failed(main);
    QVariantList params;
    const QString picked = pickCondition(pick, &params);
    bool ok = false;

    // Record ids asked for that the bin does not hold.
    if (!pick.recordIds.isEmpty()) {
        QSet<qint64> held;
        for (const QVariantList& row : company.select(
                 QStringLiteral("select distinct id from Trash where id in (%1)").arg(idList(pick.recordIds)), {}, &ok))
            held.insert(row.value(0).toLongLong());
        if (!ok)
            return failed(company);
        // An id asked for twice is reported once.
        for (qint64 id : pick.recordIds)
            if (!held.contains(id) && !r.notInBin.contains(id))
                r.notInBin << id;
    }
    const qint64 selected =
        company.scalar(QStringLiteral("select count(*) from Trash where ") + picked, params).toLongLong();

    // The entries to put back: one per record id, and none whose id a stored record holds.
    if (!company.exec(QStringLiteral("create temp table %1(trashid bigint)").arg(kRestoreTable))
        || !company.exec(QStringLiteral("insert into %1(trashid) select min(t.trashid) from Trash t where %2 and not exists "
                                        "(select 1 from cominfo c where c.id=t.id) group by t.id")
                             .arg(kRestoreTable, picked),
                         params))
        return failed(company);
    const qint64 candidates = company.scalar(QStringLiteral("select count(*) from ") + kRestoreTable).toLongLong();
    // Also counts further entries of one record id, since just the lowest trashid per id is taken.
    // With two entries for id 7 and one for id 9, where 9 is stored in cominfo, selected is 3,
    // candidates is 1 and idTaken is 2.
    r.idTaken = selected - candidates;

    // Engines that no longer exist.
    for (const QVariantList& row : company.select(
             QStringLiteral("select engineid, count(*) from Trash where %1 group by engineid").arg(kPicked), {}, &ok))
        if (row.value(0).toInt() != 0 && !engines.contains(row.value(0).toInt()))
            r.withoutEngine += row.value(1).toLongLong();
    if (!ok)
        return failed(company);

    // Favourites categories deleted meanwhile are made again under their names: with their own
    // id when it is free, else with a new one (an id another category took keeps that category).
    const QList<QVariantList> favs = company.select(
        QStringLiteral("select distinct favid, favname, favparent from Trash where %1 and favid<>0 and favname is not null")
            .arg(kPicked),
        {}, &ok);
    if (!ok)
        return failed(company);
    QHash<QPair<qint64, QString>, qint64> madeIds; // the category each deleted one's records go to
    for (const QVariantList& f : favs) {
        const qint64 favId = f.value(0).toLongLong();
        const QString name = f.value(1).toString();
        const QList<QVariantList> now = company.select(QStringLiteral("select name from fav where id=?"), {favId}, &ok);
        if (!ok)
            return failed(company);
        // The same id under the same name counts as the category still being there, even if its
        // parent has changed.
        if (!now.isEmpty() && now.first().value(0).toString() == name)
            continue;
        // Entries of one deleted category can carry different parents and so give several rows;
        // the later ones reuse the category found or made for the first. 0 means none yet.
        qint64 id = madeIds.value({favId, name});
        if (id == 0) {
            // A parent that is gone too is replaced by 0, so the category made again does not
            // point to a missing row.
            qint64 parent = f.value(2).toLongLong();
            if (parent != 0 && company.select(QStringLiteral("select 1 from fav where id=?"), {parent}).isEmpty())
                parent = 0;
            // Another category holds the id: one of the same name and parent (made again by an
            // earlier restore) takes the records, else a new one is made.
            if (!now.isEmpty()) {
                const QList<QVariantList> same = company.select(
                    QStringLiteral("select id from fav where name=? and parentid=? order by id"), {name, parent}, &ok);
                if (!ok)
                    return failed(company);
                // The lowest id wins when several categories match.
                id = same.isEmpty() ? 0 : same.first().value(0).toLongLong();
            }
            if (id == 0) {
                // Suppose the deleted category had id 5. If 5 is free it is used again; if another
                // category holds it, a new id is drawn and the entries are moved to that one
                // below. A result of 0 or less counts as a failure.
                id = now.isEmpty() ? favId : company.newId(QStringLiteral("fav"), QStringLiteral("id")).toLongLong();
                if (id <= 0
                    || !company.exec(QStringLiteral("insert into fav(id, name, parentid) values(?,?,?)"), {id, name, parent}))
                    return failed(company);
                r.favCategoriesMade << name;
            }
            madeIds.insert({favId, name}, id);
        }
        // Changes the bin's entries before the records are copied, because the copy takes favid
        // from Trash.
        if (id != favId
            && !company.exec(QStringLiteral("update Trash set favid=? where %1 and favid=? and favname=?").arg(kPicked),
                             {id, favId, name}))
            return failed(company);
    }

    // The records, then their export marks, then the entries that came back leave the bin. A
    // team store keeps one company of one engine's page once: such a record is skipped.
    const QString columns = recordColumns().join(QLatin1Char(','));
    if (!company.exec(company.insertOrIgnore(
            QStringLiteral("cominfo(%1) select %1 from Trash where %2").arg(columns, kPicked))))
        return failed(company);
    // Rows the insert ignored are not counted as changes: 5 candidates with 4 inserted leave
    // samePage at 1.
    r.restored = company.changes();
    r.samePage = candidates - r.restored;
    // No candidate had its id in cominfo before the insert, so a match now means that this entry
    // was restored. Skipped ones fail the test and keep their place in the bin.
    const QString back = kPicked + QStringLiteral(" and exists (select 1 from cominfo c where c.id=Trash.id)");
    if (!company.exec(company.insertOrReplace(QStringLiteral("ExportMark"), QStringLiteral("id"),
                                              {QStringLiteral("id"), QStringLiteral("LastExport")},
                                              QStringLiteral("select id, LastExport from Trash where %1 and LastExport is not null")
                                                  .arg(back))))
        return failed(company);
    // Collected before the delete below, which removes the entries it reads from. Engines that no
    // longer exist are left out, having no row to update.
    QList<int> counted;
    for (const QVariantList& row :
         company.select(QStringLiteral("select distinct engineid from Trash where %1").arg(back), {}, &ok))
        if (engines.contains(row.value(0).toInt()))
            counted << row.value(0).toInt();
    if (!ok || !company.exec(QStringLiteral("delete from Trash where ") + back))
        return failed(company);
    // Counted after the insert and inside the company transaction, so the totals include the
    // restored records. They are full recounts, not additions to the old number.
    QList<QVariantList> counts;
    for (int engine : counted) {
        const QVariant n = company.scalar(QStringLiteral("select count(id) from cominfo where engineid=?"), {engine});
        if (!n.isValid())
            return failed(company);
        counts.append({n, engine});
    }
    const auto storeCounts = [&]() {
        for (const QVariantList& c : counts)
            if (!main.exec(QStringLiteral("update engine set resultcount=? where id=?"), c))
                return false;
        return true;
    };
    if (oneTransaction) {
        // The main side's transaction joined the company side's: it commits with the outer one.
        if (!storeCounts() || !main.commit())
            return failed(main);
        if (!company.commit())
            return failed(company);
    } else {
        // The records commit first, so a failure in the main file can leave a count out of date
        // but cannot lose a record. The restore then still succeeds, and countsStored makes
        // notes() mention it.
        if (!company.commit())
            return failed(company);
        // The records are back; the counts follow in the main file.
        r.countsStored = main.beginWrite() && storeCounts() && main.commit();
        if (!r.countsStored)
            main.rollback();
    }
    // A temporary table outlives the commit and lasts as long as the connection.
    company.exec(QStringLiteral("drop table if exists ") + kRestoreTable);
    r.ok = true;
    return r;
}

} // namespace torvane
