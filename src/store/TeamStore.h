#pragma once
// The team store: the tables of both database files in one PostgreSQL database, made and filled
// by `torvane-cli store init` and `store copy`, and the claims through which harvests on many
// machines share one engine library.

#include "store/Connections.h"

#include <QStringList>

#include <functional>

namespace torvane {

// The file schema script as PostgreSQL statements: generated ids become identity columns.
QString PostgresSchema(const QString& sqliteSchema);

// The tables a team store has beyond the files' (idempotent): the engine claims and the key that
// keeps one company of one engine's page from being stored twice.
bool EnsureTeamTables(Database& main, QString* error = nullptr);

// Creates the tables of both files in an empty store from the scripts of dataDir and, with seed,
// fills them with the shipped content as a new program directory's files are (the schema steps
// of a program's start follow when a program opens it); one transaction.
// Nothing is written to a store that has tables already.
bool InitTeamStore(Connections& store, const QString& dataDir, bool seed, QString* error);

// The tables of both files, each with the database it lives in (true: the main file).
struct StoreTable {
    QString name;
    bool inMain = false;
    bool optional = false; // a table later releases added: a source made before it has none
};
const QList<StoreTable>& StoreTables();

struct CopyReport {
    bool ok = false;
    QString error;
    QStringList counts;  // "table rows" per table, as checked at the end
    qint64 skipped = 0;  // records a team store keeps once: the same company of one engine's page
};

// Copies every row of every table from one pair of connections to the other, ids kept, in one
// transaction per target database. The target must hold no rows in any of the tables: it is
// checked inside that transaction, before anything is written. A team store without tables gets
// them from the schema scripts of schemaDir, and the tables only a team store has, in the same
// transaction, so a refused or failed copy leaves the target as it was. At the end every
// table's rows are counted on both sides. Records the team store holds once (same engine, page
// and name) are counted as skipped.
CopyReport CopyStore(Connections& from, Connections& to, const std::function<void(const QString&)>& progress = {},
                     const QString& schemaDir = QString());

} // namespace torvane
