#pragma once
// Turns the field values cut out of one company entry into the records they hold: every value
// may carry several records' pieces joined by "^", and the company name decides how many
// records there are. Each record names the entry's first address as its source.

#include "harvest/Match.h"
#include "store/CompanyRecord.h"

#include <QList>

namespace torvane {

// address: the entry, several addresses of one company joined by "^".
QList<CompanyRecord> RecordsFromFields(const CompanyFields& fields, const QString& address, int engineId);

} // namespace torvane
