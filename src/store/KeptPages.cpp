/*
 * Keeps a list of pages per engine in the keptpage table and lets a paused engine step over the
 * page that stopped it. EnsureKeptPages and SkipFailedPage run their own transactions; the
 * functions that add or drop pages only report false and leave the rollback to their caller. A
 * skip moves the address and reason from the engine row's failurl and failwhy into keptpage.
 */
#include "store/KeptPages.h"

#include "store/EngineClaims.h"

#include <QDateTime>

namespace torvane {

bool EnsureKeptPages(Database& main, QString* error)
{
    // Only read when nothing is missing: starting never waits for another program's write lock.
    const bool table = main.tableExists(QStringLiteral("keptpage"));
    const bool url = main.columnExists(QStringLiteral("engine"), QStringLiteral("failurl"));
    const bool why = main.columnExists(QStringLiteral("engine"), QStringLiteral("failwhy"));
    if (table && url && why)
        return true;
    bool ok = main.beginWrite();
    // Each step runs only if those before it succeeded and its part is missing: with just failwhy
    // absent, a single alter table is executed.
    ok = ok
        && (table
            || (main.exec(QStringLiteral("create table keptpage(engineid INTEGER, kind INTEGER, url TEXT, status TEXT, addtime TEXT)"))
                && main.exec(QStringLiteral("create index if not exists idx_keptpage_engine on keptpage(engineid)"))))
        && (url || main.exec(QStringLiteral("alter table engine add column failurl TEXT")))
        && (why || main.exec(QStringLiteral("alter table engine add column failwhy TEXT")));
    if (ok && main.commit())
        return true;
    // Reached by a failed statement and a failed commit alike; the message is fetched before the
    // rollback.
    if (error)
        *error = main.lastError();
    main.rollback();
    return false;
}

QList<KeptPage> LoadKeptPages(Database& main, int engineId, bool* ok)
{
    // Stays true when the table does not exist: that counts as no kept pages, not as an error.
    bool read = true;
    QList<KeptPage> pages;
    if (main.tableExists(QStringLiteral("keptpage"))) {
        // Pages added in one call share their addtime, so the address settles the order among
        // them.
        const QList<QVariantList> rows =
            main.select(QStringLiteral("select kind, url, status from keptpage where engineid=? order by addtime, url"),
                        {engineId}, &read);
        for (const QVariantList& r : rows)
            pages.append({engineId, static_cast<KeptKind>(r.value(0).toInt()), r.value(1).toString(), r.value(2).toString()});
    }
    if (ok)
        *ok = read;
    return pages;
}

bool AddKeptPages(Database& main, const QList<KeptPage>& pages)
{
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (const KeptPage& p : pages) {
        // Kept once: a page that failed again keeps its first time and takes the newest reason.
        const QList<QVariantList> there = main.select(
            QStringLiteral("select 1 from keptpage where engineid=? and kind=? and url=?"), {p.engineId, int(p.kind), p.url});
        // The update leaves addtime alone, so the page keeps its place in the oldest-first order.
        // Kind is part of the match: one address can be kept both as Company and as Skipped.
        const bool ok = there.isEmpty()
            ? main.exec(QStringLiteral("insert into keptpage(engineid, kind, url, status, addtime) values(?,?,?,?,?)"),
                        {p.engineId, int(p.kind), p.url, p.status, now})
            : main.exec(QStringLiteral("update keptpage set status=? where engineid=? and kind=? and url=?"),
                        {p.status, p.engineId, int(p.kind), p.url});
        if (!ok)
            return false;
    }
    return true;
}

bool DropKeptPages(Database& main, int engineId, KeptKind kind, const QStringList& urls)
{
    // An empty list runs no statement and succeeds.
    for (const QString& url : urls)
        if (!main.exec(QStringLiteral("delete from keptpage where engineid=? and kind=? and url=?"), {engineId, int(kind), url}))
            return false;
    return true;
}

bool DropAllKeptPages(Database& main, const QList<int>& engineIds)
{
    if (!main.tableExists(QStringLiteral("keptpage")))
        return true;
    // No kind in the condition, so company pages and skipped pages both go.
    for (int id : engineIds)
        if (!main.exec(QStringLiteral("delete from keptpage where engineid=?"), {id}))
            return false;
    return true;
}

SkipOutcome SkipFailedPage(Database& main, int engineId)
{
    SkipOutcome out;
    // The transaction starts before the checks, so the hold, the engine row and the change are all
    // handled within it.
    if (!main.beginWrite()) {
        out.error = main.lastError();
        return out;
    }
    // The message is built before the rollback runs. The result keeps ok false, though skipped and
    // reason may already be filled.
    const auto fail = [&](const QString& message) {
        out.error = message;
        main.rollback();
        return out;
    };
    bool read = false;
    const QList<EngineHold> holds = HeldEngines(main, {engineId}, &read);
    if (!read)
        return fail(main.lastError());
    if (!holds.isEmpty())
        return fail(HeldEnginesMessage(holds));
    const QList<QVariantList> rows =
        main.select(QStringLiteral("select zt, wcpage, failurl, failwhy from engine where id=?"), {engineId}, &read);
    if (!read)
        return fail(main.lastError());
    if (rows.isEmpty())
        return fail(QStringLiteral("没有这个引擎：%1").arg(engineId));
    const QVariantList& row = rows.first();
    out.skipped = row.value(2).toString();
    out.reason = row.value(3).toString();
    // An empty failurl means there is no page to skip; an engine in state 3 is refused even if an
    // address is still on its row.
    if (out.skipped.isEmpty() || row.value(0).toInt() == 3)
        return fail(QStringLiteral("该引擎没有停在失败的页面上"));
    // The engine paused at the last page whose companies were all analysed: the page that failed
    // is the next one, and the walk goes on after it.
    if (!main.exec(QStringLiteral("update engine set wcpage=wcpage+1, failurl='', failwhy='' where id=?"), {engineId})
        || !AddKeptPages(main, {{engineId, KeptKind::Skipped, out.skipped, out.reason}}))
        return fail(main.lastError());
    // With wcpage at 6 the failed page was 7; the update made it 7, so the walk goes on at 8. Both
    // changes take effect together here.
    if (!main.commit())
        return fail(main.lastError());
    out.ok = true;
    return out;
}

} // namespace torvane
