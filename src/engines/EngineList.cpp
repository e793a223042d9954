#include "engines/EngineList.h"

#include "base/TextUtil.h"

namespace torvane {

namespace {

QString joinIds(const QList<int>& ids)
{
    QStringList parts;
    for (int id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

} // namespace

QString EngineListFilter(int hy, int dq, bool keyword, const QString& scheduledIds)
{
    // The filter takes the category's engines plus every keyword engine; the keyword flag then
    // keeps only the rows of the wanted kind. Ids from the schedule list are read as numbers, so
    // nothing of that text reaches the statement.
    QString filter;
    if (keyword) {
        filter = QStringLiteral("bz=1");
    } else {
        if (hy > 0)
            filter = QStringLiteral(" hy=%1").arg(hy);
        if (dq > 0) {
            filter = QStringLiteral(" dq=%1").arg(dq);
        } else if (dq == -2) {
            QStringList terms;
            for (const QString& part : SplitStr(scheduledIds, QStringLiteral(","))) {
                bool ok = false;
                const int id = part.trimmed().toInt(&ok);
                if (ok)
                    terms << QStringLiteral("id=%1").arg(id);
            }
            if (!terms.isEmpty())
                filter = terms.join(QStringLiteral(" or "));
        }
        if (!filter.isEmpty())
            filter += QStringLiteral(" or ");
        filter += QStringLiteral(" bz=1");
    }
    return filter;
}

QList<int> SelectEngineIds(Database& main, int hy, int dq, bool keyword, const QString& scheduledIds)
{
    QList<int> ids;
    Query q(main, QStringLiteral("select id, bz from engine where %1 order by sort, name")
                      .arg(EngineListFilter(hy, dq, keyword, scheduledIds)));
    const int wanted = keyword ? 1 : 0;
    while (q.next())
        if (q.integer(1) == wanted)
            ids << int(q.integer(0));
    return ids;
}

QString EngineRowCaption(int number)
{
    return QString::number(number).rightJustified(3, QLatin1Char(' '));
}

QString EngineStateText(EngineState state)
{
    switch (state) {
    case EngineState::Waiting: return QStringLiteral("待搜索");
    case EngineState::Searching: return QStringLiteral("搜索中");
    case EngineState::Paused: return QStringLiteral("搜索暂停");
    case EngineState::Finished: return QStringLiteral("搜索完成");
    }
    return {};
}

QString EnginePagesText(int donePages, int pageCount, bool keyword)
{
    if (keyword)
        return QString::number(donePages) + QLatin1Char('/')
            + (pageCount > 1 ? QString::number(pageCount) : QStringLiteral("未知"));
    return QString::number(donePages) + QLatin1Char('/') + QString::number(pageCount);
}

bool MoveEngineToCategory(Database& main, int engineId, int nodeKind, int nodeId)
{
    const int hy = nodeKind == 0 ? nodeId : 0;
    const int dq = nodeKind == 0 ? 0 : nodeId;
    Query q(main, QStringLiteral("select hy, dq from engine where id=?"), {engineId});
    if (!q.next())
        return false;
    if (q.integer(0) == hy && q.integer(1) == dq)
        return false;
    return main.exec(QStringLiteral("update engine set hy=?, dq=? where id=?"), {hy, dq, engineId});
}

bool DeleteEngine(Database& main, int engineId)
{
    return main.exec(QStringLiteral("delete from engine where id=?"), {engineId});
}

void ResetEngineProgress(Database& main, int engineId, bool keyword)
{
    if (keyword)
        main.exec(QStringLiteral("update engine set zt=0, resultcount=0, wcpage=0, pageindex=0, pagecount=1 where id=?"),
                  {engineId});
    else
        main.exec(QStringLiteral("update engine set zt=0, resultcount=0, wcpage=0, pageindex=0 where id=?"), {engineId});
}

void ClearEngineData(Database& main, Database& company, int engineId, bool keyword)
{
    ResetEngineProgress(main, engineId, keyword);
    company.exec(QStringLiteral("delete from cominfo where engineid=?"), {engineId});
}

QList<int> DeleteCategoryRecords(Database& main, Database& company, int kind, int categoryId, bool keyword)
{
    QList<int> ids;
    QString sql;
    QVariantList params;
    if (keyword) {
        sql = QStringLiteral("select id from engine where bz=1");
    } else {
        if (categoryId == 0)
            return ids;
        sql = QStringLiteral("select id from engine where %1=?").arg(kind == 0 ? QStringLiteral("hy") : QStringLiteral("dq"));
        params << categoryId;
    }
    Query q(main, sql, params);
    while (q.next())
        ids << int(q.integer(0));
    if (keyword || !ids.isEmpty())
        company.exec(QStringLiteral("delete from cominfo where engineid in (0%1)")
                         .arg(ids.isEmpty() ? QString() : QLatin1Char(',') + joinIds(ids)));
    return ids;
}

QList<TaskListRow> LoadTaskList(Database& main)
{
    QList<TaskListRow> rows;
    Query q(main, QStringLiteral("select id,name,PAGECOUNT, resultcount from engine order by bz,dq,hy"));
    while (q.next())
        rows.append({int(q.integer(0)), q.text(1), int(q.integer(3)), int(q.integer(2))});
    return rows;
}

} // namespace torvane
