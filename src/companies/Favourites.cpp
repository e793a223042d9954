/*
 * Stores the favourites categories and files company records under them. Filing is one number on
 * the record, so moving, unfiling and counting work on that column alone. Loading gives a flat
 * list whose parent links are indexes into the list itself. Adding and deleting a category each
 * take several steps, so they open their own write transaction and roll it back when a step fails.
 */
#include "companies/Favourites.h"

#include "store/Trash.h"

#include <QStringList>

namespace torvane {

QList<PlacedFav> LoadFavourites(Database& company, bool* ok)
{
    QList<PlacedFav> placed;
    Query q(company, QStringLiteral("select id, name, parentid, imageindex from fav order by id"));
    while (q.next()) {
        PlacedFav p;
        p.fav = {int(q.integer(0)), q.text(1), int(q.integer(2))};
        p.imageIndex = q.isNull(3) ? kFavUserImage : int(q.integer(3));
        p.shownImage = p.imageIndex;
        // Only rows already placed are searched, so a parent's index is lower than its child's and
        // a tree can be built in one pass. If row 1 names row 5 as its parent, row 1 stays at the
        // top level, because 5 comes later.
        for (int i = 0; i < placed.size(); ++i) {
            if (placed[i].fav.ID == p.fav.ParentID) {
                p.parentIndex = i;
                placed[i].shownImage = kFavParentImage;
                break;
            }
        }
        placed.append(p);
    }
    // A query that fails part way still returns the rows read so far; this flag is how the caller
    // can tell.
    if (ok)
        *ok = !q.failed();
    return placed;
}

QString FavCategoryName(Database& company, int id)
{
    return company.scalar(QStringLiteral("select name from fav where id=?"), {id}).toString();
}

int InsertFavCategory(Database& company, const QString& name, int parentId)
{
    if (!company.beginWrite())
        return 0;
    const int id = company.newId(QStringLiteral("fav"), QStringLiteral("id")).toInt();
    // An id that does not convert to a number becomes 0 and ends in the rollback, with no insert
    // tried.
    if (id <= 0
        || !company.exec(QStringLiteral("insert into fav(id,name,parentid,imageindex) values(?,?,?,?)"),
                         {id, name, parentId, kFavUserImage})) {
        company.rollback();
        return 0;
    }
    return company.commit() ? id : 0;
}

bool UpdateFavCategory(Database& company, int id, const QString& name, int parentId)
{
    return company.exec(QStringLiteral("update fav set name=?, parentid=? where id=?"), {name, parentId, id});
}

bool DeleteFavCategory(Database& company, int id)
{
    if (!company.beginWrite())
        return false;
    // The records go to the recycle bin first, while the category's name is still there to go
    // with them.
    if (!MoveToTrash(company, QStringLiteral("favid=?"), {id}, TrashCause::Favourites)
        || !company.exec(QStringLiteral("delete from fav where id=?"), {id})) {
        company.rollback();
        return false;
    }
    return company.commit();
}

bool FileRecords(Database& company, int favId, const QList<qint64>& recordIds)
{
    if (recordIds.isEmpty())
        return true;
    QStringList ids;
    ids.reserve(recordIds.size());
    // Ids 3 and 7 give "in (3,7)"; being integers, they need no quoting.
    for (qint64 id : recordIds)
        ids << QString::number(id);
    return company.exec(QStringLiteral("update cominfo set favid=? where id in (%1)").arg(ids.join(QLatin1Char(','))),
                        {favId});
}

qint64 FavRecordCount(Database& company, int favId)
{
    return company.scalar(QStringLiteral("select count(*) from cominfo where favid=?"), {favId}).toLongLong();
}

} // namespace torvane
