#pragma once
// One page of stored company records for the result list: the records of an engine, of a
// favourites category, or of a data-query condition, in the database's order.

#include "base/Database.h"
#include "store/CompanyRecord.h"

#include <QList>
#include <QStringList>

namespace torvane {

// Record columns in the order of the result list after its number column: name to
// introduction, source, engine id, record id, extra fields 1-8.
const QStringList& ResultColumns();

struct ResultPage {
    int page = 1;
    int pageCount = 0;
    qint64 total = 0;
    bool ok = true;                // false when the query could not be opened
    QList<CompanyRecord> rows;
};

// The source of the records: a non-empty condition (a where-clause made by the data query) wins,
// then a favourites category, then the engine.
struct ResultSource {
    int engineId = 0;
    QString condition;
    int favId = 0;
    bool isSet() const { return engineId > 0 || !condition.isEmpty() || favId > 0; }
};

// Pages hold pageSize records; page 1 is the first. The count comes from the database and the
// page is read with an index seek (engine and favourites) or LIMIT/OFFSET (conditions), never by
// walking the skipped rows in the program.
ResultPage LoadResultPageData(Database& company, const ResultSource& source, int page, int pageSize);

// The whole record set of a source, every column, in the order the pages show it; empty when
// the source is not set.
QString ResultSourceQuery(const ResultSource& source);

// Page count for a record count: ceiling(total / pageSize).
int PageCount(qint64 total, int pageSize);

} // namespace torvane
