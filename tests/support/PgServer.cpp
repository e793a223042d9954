/*
 * Makes a database, opens it and sets it up as a team store, returning at the first failure with
 * ok still false.
 */
#include "support/PgServer.h"

#include "store/Connections.h"
#include "store/TeamStore.h"
#include "support/TestSupport.h"

namespace torvane::test {

TeamStoreDb MakeTeamStore(bool seed, PgServer* server)
{
    TeamStoreDb t;
    if (!server)
        server = PgServer::instance(&t.error);
    if (!server)
        return t;
    t.url = server->createDatabase();
    Connections store;
    // An empty url skips openStore, so both failures share one message.
    if (t.url.isEmpty() || !store.openStore(t.url, false)) {
        t.error = QStringLiteral("cannot make a database: ") + store.error;
        return t;
    }
    t.ok = InitTeamStore(store, DataDir(), seed, &t.error);
    return t;
}

} // namespace torvane::test
