#include "engines/EngineList.h"

#include "base/TextUtil.h"
#include "engines/Categories.h"
#include "store/KeptPages.h"

namespace torvane {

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

namespace {

QString progressResetSql(bool keyword)
{
    // The page an engine paused on belongs to the walk that starts over.
    return keyword ? QStringLiteral("update engine set zt=0, resultcount=0, wcpage=0, pageindex=0, pagecount=1, failurl=null, "
                                    "failwhy=null, lasturl=null where id=?")
                   : QStringLiteral("update engine set zt=0, resultcount=0, wcpage=0, pageindex=0, failurl=null, failwhy=null, lasturl=null "
                                    "where id=?");
}

} // namespace

bool ResetEngineProgress(Database& main, int engineId, bool keyword)
{
    return main.exec(progressResetSql(keyword), {engineId});
}

bool ResetEngines(Database& main, Database& company, const EngineReset& reset, QString* error, QList<EngineHold>* held)
{
    if (held)
        held->clear();
    const auto fail = [error](Database& db, const QString& fallback) {
        if (error)
            *error = db.lastError().isEmpty() ? fallback : db.lastError();
        return false;
    };
    // Both write locks first: once they are held no other program can write either file, so
    // neither commit below can meet a lock.
    if (!company.beginWrite())
        return fail(company, QStringLiteral("cannot lock ") + company.path());
    if (!main.beginWrite()) {
        fail(main, QStringLiteral("cannot lock ") + main.path());
        company.rollback();
        return false;
    }
    const auto undoBoth = [&](Database& failed) {
        fail(failed, QStringLiteral("statement failed"));
        main.rollback();
        company.rollback();
        return false;
    };

    // Inside both locks no harvest can take an engine or store its progress until the reset
    // commits (on a team store the engine rows are locked for that).
    QList<int> engines;
    for (int id : reset.recordEngines + reset.progressEngines)
        if (id != 0 && !engines.contains(id))
            engines << id;
    if (!engines.isEmpty()) {
        bool read = false;
        const QList<EngineHold> holds = HeldEngines(main, engines, &read);
        if (!read)
            return undoBoth(main);
        if (!holds.isEmpty()) {
            if (held)
                *held = holds;
            if (error)
                *error = HeldEnginesMessage(holds);
            main.rollback();
            company.rollback();
            return false;
        }
        QStringList ids;
        for (int id : engines)
            ids << QString::number(id);
        if (main.tableExists(QStringLiteral("engineclaim"))
            && !main.exec(QStringLiteral("delete from engineclaim where engineid in (%1)").arg(ids.join(QLatin1Char(',')))))
            return undoBoth(main);
        // Kept pages of a walk that starts over would be fetched twice.
        if (!DropAllKeptPages(main, reset.progressEngines))
            return undoBoth(main);
    }

    QList<int> recordIds = reset.recordEngines;
    if (reset.withUnassigned)
        recordIds.prepend(0);
    if (!recordIds.isEmpty()) {
        QStringList marks;
        QVariantList params;
        for (int id : recordIds) {
            marks << QStringLiteral("?");
            params << id;
        }
        // The records go to the recycle bin in the same transaction.
        if (!MoveToTrash(company, QStringLiteral("engineid in (%1)").arg(marks.join(QLatin1Char(','))), params, reset.cause))
            return undoBoth(company);
    }
    // The engines' progress as it was, to put back should the records' commit fail.
    QList<QVariantList> before;
    {
        Query update(main, progressResetSql(reset.keyword));
        for (int id : reset.progressEngines) {
            const QList<QVariantList> row =
                main.select(QStringLiteral("select id, zt, resultcount, wcpage, pageindex, pagecount from engine where id=?"), {id});
            before += row;
            update.reset();
            if (!update.bind(0, id) || !update.exec())
                return undoBoth(main);
        }
    }

    // The progress commits first. Should the records' commit then fail, the progress is put
    // back; should even that fail, the engines start again over records that are still there:
    // a later run may store a company twice, but nothing harvested is lost.
    if (!main.commit())
        return undoBoth(main);
    if (company.commit())
        return true;
    fail(company, QStringLiteral("commit failed"));
    company.rollback();
    if (main.beginWrite()) {
        bool restored = true;
        for (const QVariantList& r : before)
            restored = restored
                && main.exec(QStringLiteral("update engine set zt=?, resultcount=?, wcpage=?, pageindex=?, pagecount=? where id=?"),
                             {r.value(1), r.value(2), r.value(3), r.value(4), r.value(5), r.value(0)});
        if (restored)
            main.commit();
        else
            main.rollback();
    }
    return false;
}

qint64 CountResetRecords(Database& company, const EngineReset& reset)
{
    QList<int> ids = reset.recordEngines;
    if (reset.withUnassigned)
        ids.prepend(0);
    if (ids.isEmpty())
        return 0;
    QStringList marks;
    QVariantList params;
    for (int id : ids) {
        marks << QStringLiteral("?");
        params << id;
    }
    bool ok = false;
    const QList<QVariantList> rows = company.select(
        QStringLiteral("select count(*) from cominfo where engineid in (%1)").arg(marks.join(QLatin1Char(','))), params, &ok);
    return ok && !rows.isEmpty() ? rows.first().value(0).toLongLong() : -1;
}

bool ClearEngineData(Database& main, Database& company, int engineId, bool keyword, QString* error, QList<EngineHold>* held)
{
    EngineReset reset;
    reset.recordEngines = {engineId};
    reset.progressEngines = {engineId};
    reset.keyword = keyword;
    reset.cause = TrashCause::Clear;
    return ResetEngines(main, company, reset, error, held);
}

EngineReset CategoryReset(Database& main, int kind, int categoryId, bool keyword, bool* ok)
{
    EngineReset reset;
    reset.keyword = keyword;
    if (ok)
        *ok = true;
    if (!keyword && categoryId == 0)
        return reset;
    reset.recordEngines = CategoryEngines(main, keyword ? int(KindKeywordRoot) : kind == 0 ? int(KindTrade) : int(KindRegion),
                                          categoryId, ok);
    // The records stored under engine id 0 go with the keyword list's reset, and with a
    // category's when it has engines.
    reset.withUnassigned = keyword || !reset.recordEngines.isEmpty();
    reset.progressEngines = reset.recordEngines;
    return reset;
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
