#pragma once
// The PostgreSQL back end of Database: one libpq connection (shared by the Databases that use
// it), statements with numbered parameters, and results read into QVariants like the file side's.

#include "base/DatabaseDriver.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>
#include <string_view>

namespace torvane {

struct PgLink;
struct PgResult;

// The value of one option of a connection string (empty when it has none or cannot be read).
QString PgConnectionOption(const QString& connectionString, const QString& key);

// Whether a connection string carries a password: the password option libpq reads from it, or
// anything standing where a password stands (USER:PASSWORD@ of an address, also one libpq
// cannot read or reads otherwise, a password= parameter or option).
bool PgConnectionHasPassword(const QString& connectionString);
// The connection string with its password (or what stands in its place) written as "***".
QString PgMaskedConnection(const QString& connectionString);
// A message about the connection string (libpq's, which may quote the string or a piece of it)
// with the string in its masked form and the password, and any quoted piece of it, as "***".
QString PgScrubMessage(const QString& message, const QString& connectionString);

// Connects; nullptr with the server's or libpq's message in *error, cleaned of the password.
std::shared_ptr<PgLink> PgConnect(const QString& connectionString, QString* error);
// The driver of a Database on a new connection (see PgConnect).
std::unique_ptr<DatabaseDriver> OpenPgDatabase(const QString& connectionString, QString* error);

// The statement with `?` and `?N` parameters written as PostgreSQL's `$N`; texts in quotes and
// comments stay as they are.
QByteArray PgStatementText(const QString& sql);

// Runs a statement with its values. Values go as text of no declared type, so the server reads
// each as what its place in the statement needs (as SQLite does); byte arrays go as bytea.
std::shared_ptr<PgResult> PgRun(PgLink& link, const QByteArray& sql, const QVariantList& params, QString* error);
bool PgExecScript(PgLink& link, const QString& script, QString* error);
// BEGIN, COMMIT or ROLLBACK with the nesting of a shared connection.
bool PgTransactionCommand(PgLink& link, const char* command, QString* error);
int PgChanges(const PgLink& link);
void PgSetLockTimeout(PgLink& link, int ms);

int PgRowCount(const PgResult& r);
int PgColumnCount(const PgResult& r);
QString PgColumnName(const PgResult& r, int column);
QVariant PgValue(const PgResult& r, int row, int column);
QString PgText(const PgResult& r, int row, int column);
std::string_view PgRawText(const PgResult& r, int row, int column);
bool PgIsNull(const PgResult& r, int row, int column);
ColumnKind PgColumnKind(const PgResult& r, int column);
bool PgIsIdentityColumn(PgLink& link, const PgResult& r, int column);

} // namespace torvane
