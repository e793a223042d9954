#pragma once
// What a back end of Database provides: prepared statements, transactions, the last error and
// the pieces of SQL its dialect writes its own way. Database and Query hold one driver and one
// statement and forward to them, so the rest of the program never asks which back end it has.
// The encrypted file back end lives in DatabaseFile.*, the PostgreSQL one in DatabasePg.*.

#include "base/Database.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <string_view>

namespace torvane {

// The pieces of SQL one dialect writes differently (see Database for what each one means).
class DialectText {
public:
    virtual ~DialectText() = default;
    virtual SqlDialect kind() const = 0;
    virtual QString likeOperator() const = 0;
    virtual QString likeEscape() const = 0;
    virtual QString insertOrIgnore(const QString& rest) const = 0;
    virtual QString insertOrReplace(const QString& table, const QString& key, const QStringList& columns,
                                    const QString& select) const = 0;
    virtual QString trimFunction() const = 0;
    virtual QString nowSeconds() const = 0;
    virtual QString lockRowsSkipLocked() const = 0;
};

// The dialect of a database that is not open: the file one.
const DialectText& FileDialectText();

// One prepared statement of a driver; Query forwards every call to it.
class StatementDriver {
public:
    virtual ~StatementDriver() = default;
    virtual bool isValid() const = 0;
    virtual bool failed() const = 0;
    virtual bool bind(int index, const QVariant& value) = 0;
    virtual bool next() = 0;
    virtual bool exec() = 0;
    virtual void reset() = 0;
    virtual void rewind() = 0;
    virtual bool describe() = 0;
    virtual int columnCount() const = 0;
    virtual QString columnName(int i) const = 0;
    virtual QVariant value(int i) const = 0;
    virtual QString text(int i) const = 0;
    virtual qint64 integer(int i) const = 0;
    virtual double number(int i) const = 0;
    virtual bool isNull(int i) const = 0;
    virtual std::string_view rawText(int i) const = 0;
    virtual bool storedAsNumber(int i) const = 0;
    virtual ColumnKind columnKind(int i) const = 0;
    virtual bool isAutoIdColumn(int i) const = 0;
};

// One open connection. Failures record their message as the driver's last error.
class DatabaseDriver {
public:
    virtual ~DatabaseDriver() = default;

    // A statement with `?` / `?N` parameters and its first values. Always a statement object:
    // one that failed to prepare reports it through isValid() and failed().
    virtual std::unique_ptr<StatementDriver> prepare(const QString& sql, const QVariantList& params) = 0;
    virtual bool execScript(const QString& script) = 0;

    // write: the transaction takes the write lock at once.
    virtual bool begin(bool write) = 0;
    virtual bool commit() = 0;
    virtual bool rollback() = 0;

    QString lastError() const { return *m_lastError; }
    void setError(const QString& e) { *m_lastError = e; }
    // Where the driver's statements write their errors; it stays valid for a statement that
    // outlives its driver.
    std::shared_ptr<QString> errorSink() const { return m_lastError; }

    virtual const DialectText& dialect() const = 0;

    // Whether a table or a column exists, asked without a statement that fails.
    virtual bool tableExists(const QString& table) = 0;
    virtual bool columnExists(const QString& table, const QString& column) = 0;

    // A second driver on the same connection (both see one transaction); nullptr when the back
    // end gives every Database its own connection.
    virtual std::unique_ptr<DatabaseDriver> shareConnection() const { return nullptr; }
    virtual bool sharesConnectionWith(const DatabaseDriver&) const { return false; }

    virtual void setBusyTimeout(int ms) = 0;
    virtual qint64 lastInsertId() const { return 0; }
    virtual int changes() const = 0;
    // The SQLite connection of a file driver.
    virtual sqlite3* fileHandle() const { return nullptr; }

private:
    std::shared_ptr<QString> m_lastError = std::make_shared<QString>();
};

} // namespace torvane
