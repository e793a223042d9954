#pragma once
// Brings database files of older releases up to the current schema. Every step is idempotent:
// it probes before it changes anything, so a crash between steps is repaired by the next start.

#include "base/Database.h"

namespace torvane {

// The schema level read from SoftVer: a decimal number, a text that is not one counts as 2.6.
double SchemaLevel(const QString& softVer);

// The upgrade steps to levels 3.5, 3.6 and 3.7 (they read and raise SoftVer in the company
// database). Each step changes its database in one transaction and raises SoftVer only after
// that committed. False, with the database's message in *error, when a step failed; the steps
// after it are not run.
bool RunUpgradeSteps(Database& main, Database& company, QString* error = nullptr);

// Column checks that add missing columns of the category, engine and record tables, then the
// caption rows of the eight extra fields, then the record indexes; each table's changes in one
// transaction.
bool RunColumnChecks(Database& main, Database& company, QString* error = nullptr);

// Indexes that keep paging records by engine and by favourites category fast (idempotent).
void EnsureRecordIndexes(Database& company);

// Both of the above, in order.
bool UpdateSchema(Database& main, Database& company, QString* error = nullptr);

} // namespace torvane
