/*
 * Writes what a run found into two stores: records into cominfo of the company store, then
 * progress and kept pages into the main store. Both writers open one write transaction, stop at
 * the first failing statement and pass the result to finish, which alone commits or rolls back.
 * Empty input succeeds without a transaction. ForEachStoredSource only reads, handing back the
 * addresses that StoreRecords put into notefrom.
 */
#include "store/HarvestStore.h"

#include <QDateTime>

namespace torvane {

namespace {

// Ends a write transaction: commit, or roll back and keep the first error.
StoreResult finish(Database& db, StoreResult r)
{
    // A failed commit becomes an error result here, so it takes the same rollback as a failed
    // statement.
    if (r.ok && !db.commit()) {
        r.ok = false;
        r.error = db.lastError();
    }
    if (!r.ok) {
        // The message is already in r.error, so it is taken before the rollback. Rows counted up
        // to the failure are undone with it, hence written goes back to 0.
        db.rollback();
        r.written = 0;
    }
    return r;
}

} // namespace

StoreResult StoreRecords(Database& company, const QList<CompanyRecord>& records,
                         const std::function<void(int)>& progress)
{
    StoreResult r;
    if (records.isEmpty())
        return r;
    if (!company.beginWrite())
        return {false, 0, company.lastError()};
    // A team store keeps one company of one engine's page once, whoever stored it first (a
    // worker that lost its claim, a save repeated after its commit's answer was lost).
    Query insert(company, company.insertOrIgnore(QStringLiteral(
        "COMINFO(NAME, LXR, TEL, FAX, ADDRESS,EMAIL, URL, JJ, NOTEFROM, ENGINEID, POSTCODE, MOBILE, "
        "ZW, JYFW, LOADDATE, cs1, cs2, cs3, cs4, cs5, cs6, cs7, cs8) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")));
    // The transaction is open by now, so this exit goes through finish; a plain return would leave
    // it open.
    if (!insert.isValid())
        return finish(company, {false, 0, company.lastError()});
    // The batch is one transaction: its records share the time it is stored, to the minute.
    const QString loadDate = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    for (const CompanyRecord& c : records) {
        bool isNumber = false;
        const qint64 engineId = c.engineId.toLongLong(&isNumber);
        insert.reset();
        // The order must match the column list above, 23 values for 23 columns; extra[0] goes to
        // cs1 and extra[7] to cs8.
        const QVariantList params = {c.name.left(150), c.lxr, c.tel, c.fax, c.address, c.email, c.url, c.jj, c.source,
                                     isNumber ? engineId : 0, c.postcode, c.mobile, c.zw, c.jyfw, loadDate,
                                     c.extra[0], c.extra[1], c.extra[2], c.extra[3], c.extra[4], c.extra[5],
                                     c.extra[6], c.extra[7]};
        for (int i = 0; i < params.size(); ++i)
            insert.bind(i, params.at(i));
        if (!insert.exec()) {
            r = {false, 0, company.lastError()};
            break;
        }
        // An ignored duplicate changes no row and is not counted: 10 records of which 3 are
        // already stored give 7.
        r.written += company.changes() > 0 ? 1 : 0;
        if (progress)
            progress(r.written);
    }
    return finish(company, r);
}

StoreResult StoreProgress(Database& main, const QList<EngineProgress>& engines, const QString& claimHolder)
{
    StoreResult r;
    if (engines.isEmpty())
        return r;
    if (!main.beginWrite())
        return {false, 0, main.lastError()};
    // The claim is tested by the select itself, inside the transaction, so a lost claim looks just
    // like a missing row.
    const QString sql = claimHolder.isEmpty()
        ? QStringLiteral("select zt, resultcount, wcpage, PageIndex, pagecount, lasturl from engine where id=?")
        : QStringLiteral("select zt, resultcount, wcpage, PageIndex, pagecount, lasturl from engine where id=? and exists "
                         "(select 1 from engineclaim c where c.engineid=engine.id and c.holder=?)");
    for (const EngineProgress& e : engines) {
        Query q(main, sql, claimHolder.isEmpty() ? QVariantList{e.id} : QVariantList{e.id, claimHolder});
        if (!q.next()) {
            if (q.failed()) {
                r = {false, 0, main.lastError()};
                break;
            }
            continue;
        }
        // Kept pages are handled before the comparison below, because a run can fail on pages and
        // leave every counter as it was. Adding comes before dropping, so a company page listed in
        // both keep and keptDone ends up dropped.
        if (!AddKeptPages(main, e.keep) || !DropKeptPages(main, e.id, KeptKind::Company, e.keptDone)
            || !DropKeptPages(main, e.id, KeptKind::Skipped, e.skippedReported)
            || (e.writeFailure
                && !main.exec(QStringLiteral("update engine set failurl=?, failwhy=? where id=?"),
                              {e.failUrl, e.failWhy, e.id}))) {
            r = {false, 0, main.lastError()};
            break;
        }
        // The page count is compared only when it is to be written: a stored 12 against an unset 0
        // causes no update.
        if (q.integer(0) == e.state && q.integer(1) == e.resultCount && q.integer(2) == e.donePages
            && q.integer(3) == e.pageIndex && (!e.writePageCount || q.integer(4) == e.pageCount)
            && q.text(5) == e.lastUrl)
            continue;
        const bool ok = e.writePageCount
            ? main.exec(QStringLiteral("update engine set zt=?, resultcount=?, wcpage=?, PageIndex=?, lasturl=?, pagecount=? where id=?"),
                        {e.state, e.resultCount, e.donePages, e.pageIndex, e.lastUrl, e.pageCount, e.id})
            : main.exec(QStringLiteral("update engine set zt=?, resultcount=?, wcpage=?, PageIndex=?, lasturl=? where id=?"),
                        {e.state, e.resultCount, e.donePages, e.pageIndex, e.lastUrl, e.id});
        if (!ok) {
            r = {false, 0, main.lastError()};
            break;
        }
        ++r.written;
    }
    return finish(main, r);
}

void ForEachStoredSource(Database& company, int engineId, const std::function<void(const QString&)>& f)
{
    // The query has neither distinct nor an order, so f may get the same address repeatedly.
    Query q(company, QStringLiteral("select notefrom from cominfo where engineid=?"), {engineId});
    while (q.next())
        f(q.text(0));
}

} // namespace torvane
