#pragma once
// Duplicate removal and formatting leave the records of an engine alone while a harvest walks
// it: a harvest counts and stores that engine's records meanwhile, so the clean-up is refused
// and names the program that holds the engine.

#include "base/Database.h"
#include "store/EngineClaims.h"

#include <QList>
#include <QString>

namespace torvane {

// The harvests' valid claims on the engines whose records a clean-up condition (CleanupCondition)
// covers: any engine's for all data. *ok false on a database error.
QList<EngineHold> HeldEnginesInCleanup(Database& main, const QString& condition, bool* ok);

} // namespace torvane
