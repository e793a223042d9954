#pragma once
// Brings database files of older releases up to the current schema. Every step is idempotent:
// it probes before it changes anything, so a crash between steps is repaired by the next start.

#include "base/Database.h"

namespace torvane {

// The schema level read from SoftVer: a decimal number, a text that is not one counts as 2.6.
double SchemaLevel(const QString& softVer);

// The upgrade steps to levels 3.5, 3.6 and 3.7 (they read and raise SoftVer in the company
// database).
void RunUpgradeSteps(Database& main, Database& company);

// Column checks that add missing columns of the category, engine and record tables, then the
// caption rows of the eight extra fields, then the record indexes.
void RunColumnChecks(Database& main, Database& company);

// Indexes that keep paging records by engine and by favourites category fast (idempotent).
void EnsureRecordIndexes(Database& company);

// Both of the above, in order.
void UpdateSchema(Database& main, Database& company);

} // namespace torvane
