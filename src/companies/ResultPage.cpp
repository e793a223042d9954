/*
 * Reads the result list one page at a time from a where-clause condition, a favourites category or
 * an engine. The first of these that is set wins, in that order, both for the query text and for
 * the page loader. Loading a page counts the matching records, reads at most one page of them and
 * works out the number of pages from that total.
 */
#include "companies/ResultPage.h"

namespace torvane {

const QStringList& ResultColumns()
{
    return CompanyRecord::columnNames();
}

int PageCount(qint64 total, int pageSize)
{
    if (pageSize <= 0)
        return 0;
    // Rounds up: 401 records at 200 a page give (401 + 199) / 200 = 3 pages, 400 give 2 and none
    // give 0.
    return int((total + pageSize - 1) / pageSize);
}

namespace {

// Rows of a query over ResultColumns().
void readRows(Query& q, int limit, QList<CompanyRecord>& rows)
{
    const int n = q.columnCount();
    // The limit is tested before next(), so a full page fetches no further row. Values are handed
    // over by position, so the query must select the columns in the order of ResultColumns().
    while (rows.size() < limit && q.next()) {
        QStringList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row << q.text(i);
        rows << CompanyRecord::fromColumns(row);
    }
}

} // namespace

QString ResultSourceQuery(const ResultSource& source)
{
    if (!source.condition.isEmpty())
        return QStringLiteral("select * from cominfo where ") + source.condition;
    if (source.favId != 0)
        return QStringLiteral("select * from cominfo where favid=%1 order by id").arg(source.favId);
    if (source.engineId != 0)
        return QStringLiteral("select * from cominfo where engineid=%1 order by id").arg(source.engineId);
    return QString();
}

ResultPage LoadResultPageData(Database& company, const ResultSource& source, int page, int pageSize)
{
    ResultPage r;
    r.page = page;
    if (pageSize <= 0)
        pageSize = 200;
    const QString columns = ResultColumns().join(QLatin1Char(','));
    // Pages count from 1, and lower numbers read the first page; page 3 at 200 a page skips 400
    // records. Widening before the multiplication keeps a large offset from overflowing int.
    const qint64 offset = qint64(qMax(page, 1) - 1) * pageSize;

    if (!source.condition.isEmpty()) {
        const QString where = QStringLiteral(" from cominfo where ") + source.condition;
        Query count(company, QStringLiteral("select count(*)") + where);
        // A count yields one row even when nothing matches, so getting none means the query
        // failed.
        if (!count.next()) {
            r.ok = false;
            return r;
        }
        r.total = count.integer(0);
        Query q(company, QStringLiteral("select ") + columns + where + QStringLiteral(" limit ? offset ?"),
                {pageSize, offset});
        readRows(q, pageSize, r.rows);
        r.ok = !q.failed();
    } else {
        // Engine or favourites category: the records of one key in id order, which is the order
        // they were stored in. The page's first id is found in the index alone, then the page is
        // read from there.
        const QString key = source.favId != 0 ? QStringLiteral("favid") : QStringLiteral("engineid");
        const int value = source.favId != 0 ? source.favId : source.engineId;
        Query count(company, QStringLiteral("select count(*) from cominfo where %1=?").arg(key), {value});
        if (!count.next()) {
            r.ok = false;
            return r;
        }
        r.total = count.integer(0);
        // A page past the end leaves the rows empty but still reports the total and page count.
        // With 450 records at 200 a page, page 3 looks up the 401st id and reads the last 50
        // records from there.
        if (offset < r.total) {
            Query first(company, QStringLiteral("select id from cominfo where %1=? order by id limit 1 offset ?").arg(key),
                        {value, offset});
            if (first.next()) {
                Query q(company,
                        QStringLiteral("select %1 from cominfo where %2=? and id>=? order by id limit ?").arg(columns, key),
                        {value, first.integer(0), pageSize});
                readRows(q, pageSize, r.rows);
                r.ok = !q.failed();
            }
        }
    }
    r.pageCount = PageCount(r.total, pageSize);
    return r;
}

} // namespace torvane
