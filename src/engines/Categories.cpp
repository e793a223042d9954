/*
 * Reads and edits the trade and region categories of the engine library and arranges them for the
 * tree. The kind picks the table, hyb or dqb, and the matching engine column, hy or dq. Deleting a
 * category builds on the engine lookup and spans two databases: records move within the company
 * one, while engines and the category row are deleted from the main one.
 */
#include "engines/Categories.h"

#include "store/Trash.h"

#include <QHash>
#include <QSet>

namespace torvane {

QString CategoryTable(int kind)
{
    return kind == KindTrade ? QStringLiteral("hyb") : QStringLiteral("dqb");
}

QList<PlacedCategory> LoadCategories(Database& main, int kind)
{
    const QString sql = kind == KindTrade ? QStringLiteral("select id, name, parentid from hyb order by id DESC")
                                          : QStringLiteral("select id, name, parentid from dqb order by sortid");
    QList<TEngineSort> rows;
    Query q(main, sql);
    while (q.next())
        rows.append({int(q.integer(0)), q.text(1), int(q.integer(2)), kind == KindTrade ? KindTrade : KindRegion});

    // Children of each parent id, in read order.
    QHash<int, QList<int>> children;
    QSet<int> ids;
    for (int i = 0; i < rows.size(); ++i)
        ids.insert(rows[i].ID);
    for (int i = 0; i < rows.size(); ++i)
        children[rows[i].ParentID].append(i);

    QList<PlacedCategory> out;
    QSet<int> placedRows;     // row indexes already placed
    QHash<int, int> placedId; // category id -> index in out (first placed wins, as in a lookup)
    // Depth-first, parents before children; an explicit stack keeps deep chains safe.
    auto placeFrom = [&](int rootRow, int parentIndex) {
        QList<std::pair<int, int>> stack{{rootRow, parentIndex}};
        while (!stack.isEmpty()) {
            const auto [row, parent] = stack.takeLast();
            // Stops a parent cycle: with 1 under 2 and 2 under 1, row 1 is placed, then 2 below
            // it, and the second visit to 1 ends here.
            if (placedRows.contains(row))
                continue;
            placedRows.insert(row);
            const int index = int(out.size());
            out.append({rows[row], parent});
            // Children go under the first placed row of an id; a later row with that id is still
            // listed.
            if (!placedId.contains(rows[row].ID))
                placedId.insert(rows[row].ID, index);
            else
                continue; // a duplicate id gets no children of its own
            const QList<int>& kids = children.value(rows[row].ID);
            // Pushed in reverse because the stack gives back the last one first, which keeps
            // siblings in read order. The test skips a row that is its own parent.
            for (auto it = kids.crbegin(); it != kids.crend(); ++it)
                if (rows[*it].ID != rows[row].ID || *it != row)
                    stack.append({*it, index});
        }
    };
    // Rows with a known parent are left to be reached through it. Read in the order 1 (parent 0),
    // 2 (parent 1) and 3 (parent 9, unknown), the entries get parentIndex -1, 0 and -2.
    for (int i = 0; i < rows.size(); ++i) {
        const int parent = rows[i].ParentID;
        if (parent == 0)
            placeFrom(i, -1);
        else if (!ids.contains(parent))
            placeFrom(i, -2);
    }
    // Whatever is left sits in a parent cycle: it goes to the top level.
    for (int i = 0; i < rows.size(); ++i)
        if (!placedRows.contains(i))
            placeFrom(i, -2);
    return out;
}

// A trade or region id of 0 or less gives an empty list with ok still true, so ok tells a read
// error from a category without engines.
QList<int> CategoryEngines(Database& main, int kind, int id, bool* ok)
{
    if (ok)
        *ok = true;
    QString sql;
    QVariantList params;
    if (kind == KindKeywordRoot) {
        sql = QStringLiteral("select id from engine where bz=1 order by id");
    } else {
        if (id <= 0)
            return {};
        sql = QStringLiteral("select id from engine where %1=? order by id")
                  .arg(kind == KindTrade ? QStringLiteral("hy") : QStringLiteral("dq"));
        params << id;
    }
    QList<int> ids;
    for (const QVariantList& row : main.select(sql, params, ok))
        ids << row.value(0).toInt();
    return ids;
}

// A region wins over a trade: trade 3 with region 7 gives region 7. When the result is false, as
// for 0 and 0, kind and id are left as they were.
bool SelectedCategory(int tradeId, int regionId, int* kind, int* id)
{
    if (regionId > 0) {
        *kind = KindRegion;
        *id = regionId;
    } else if (tradeId > 0) {
        *kind = KindTrade;
        *id = tradeId;
    } else if (tradeId == -1 && regionId == -1) {
        *kind = KindKeywordRoot;
        *id = -1;
    } else {
        return false;
    }
    return true;
}

QString CategoryName(Database& main, int kind, int id)
{
    return main.scalar(QStringLiteral("select name from %1 where id=?").arg(CategoryTable(kind)), {id}).toString();
}

int InsertCategory(Database& main, int kind, const QString& name, int parentId)
{
    const QString table = CategoryTable(kind);
    const int id = main.newId(table, QStringLiteral("id")).toInt();
    if (id <= 0)
        return 0;
    if (!main.exec(QStringLiteral("insert into %1(id, name, parentid) values(?, ?, ?)").arg(table), {id, name, parentId}))
        return 0;
    return id;
}

bool UpdateCategory(Database& main, int kind, int id, const QString& name, int parentId)
{
    return main.exec(QStringLiteral("update %1 set name=?, parentid=? where id=?").arg(CategoryTable(kind)),
                     {name, parentId, id});
}

// The engine ids are read first, as they are needed to find the records and can no longer be
// looked up once the engines are deleted. Without engines only the category row is deleted, and
// records under engine id 0 stay.
void DeleteCategory(Database& main, Database& company, int kind, int id)
{
    const QString column = kind == KindTrade ? QStringLiteral("hy") : QStringLiteral("dq");
    QStringList ids;
    // Treats every kind but trade as region, so the keyword root cannot select the keyword engines
    // here.
    for (int engineId : CategoryEngines(main, kind == KindTrade ? KindTrade : KindRegion, id))
        ids << QString::number(engineId);
    if (!ids.isEmpty()) {
        // The records go to the recycle bin, all of them or none.
        if (company.beginWrite()) {
            // Engines 4 and 9 give engineid in (0,4,9).
            if (MoveToTrash(company, QStringLiteral("engineid in (0,%1)").arg(ids.join(QLatin1Char(','))), {}, TrashCause::Category))
                company.commit();
            else
                company.rollback();
        }
        main.exec(QStringLiteral("delete from engine where %1=?").arg(column), {id});
    }
    main.exec(QStringLiteral("delete from %1 where id=?").arg(CategoryTable(kind)), {id});
}

QStringList RegionNames(Database& main)
{
    QStringList names;
    Query q(main, QStringLiteral("select name from dqlist order by sortid"));
    while (q.next())
        names << q.text(0);
    return names;
}

QString RegionCode(Database& main, const QString& regionName, int engineId)
{
    Query q(main, QStringLiteral("select dycode from dqdyb where engineid=? and dqname=?"), {engineId, regionName});
    // Takes the first row if several match.
    return q.next() ? q.text(0) : QString();
}

} // namespace torvane
