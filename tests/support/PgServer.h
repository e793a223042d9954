#pragma once
// Team stores for the tests, on the PostgreSQL server of the test program.

#include "pgserver/PgServer.h"

#include <QString>

namespace torvane::test {

// A team store made with store init in a new database of the server (the test program's
// server when none is given).
struct TeamStoreDb {
    QString url;
    bool ok = false;
    QString error;
};
TeamStoreDb MakeTeamStore(bool seed = true, PgServer* server = nullptr);

} // namespace torvane::test
