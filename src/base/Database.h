#pragma once
// One connection to a database, with the small statement helpers every subsystem uses: an
// encrypted SQLite file, or a PostgreSQL database shared by a team. The statements are written
// once with `?` (or `?N`) parameters; the few pieces the two write differently come from the
// dialect helpers below. The helpers swallow database errors: a failed statement reports false
// or an empty result and leaves the caller to carry on.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QHash>
#include <QList>

#include <memory>
#include <string_view>

struct sqlite3;

namespace torvane {

class Database;
class DatabaseDriver;
class DialectText;
class StatementDriver;

enum class SqlDialect { SQLite, PostgreSQL };

// The declared kind of a result column, for writers that keep numbers as numbers.
enum class ColumnKind { Unknown, Integer, Real, Text };

// A prepared statement. Values bind by position (from 0); rows are read with next().
class Query {
public:
    Query(Database& db, const QString& sql, const QVariantList& params = {});
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool isValid() const;
    bool bind(int index, const QVariant& value);
    // Runs to the next row; false at the end or on an error.
    bool next();
    // Runs a statement that returns no rows; true on success.
    bool exec();
    void reset();
    // Reads the rows again from the first one, with the same values.
    void rewind();
    // Makes the result's columns known before the first row is read (PostgreSQL runs the
    // statement for that; the file side knows them once prepared). False on an error.
    bool describe();
    bool failed() const;

    int columnCount() const;
    QString columnName(int i) const;
    int columnIndex(const QString& name) const;
    QVariant value(int i) const;
    QVariant value(const QString& name) const;
    QString text(int i) const;
    QString text(const QString& name) const;
    qint64 integer(int i) const;
    qint64 integer(const QString& name) const;
    double number(int i) const;
    bool isNull(int i) const;
    // The value's UTF-8 text without a copy, valid until the next row (empty for null).
    std::string_view rawText(int i) const;
    // The value is stored as a number (not as text).
    bool storedAsNumber(int i) const;
    // The kind the column is declared with (a table column), or what the database says of it.
    ColumnKind columnKind(int i) const;
    // Whether the column is its table's generated id (an autoincrement or identity key).
    bool isAutoIdColumn(int i) const;

private:
    // The back end's statement; none when the database is not open.
    std::unique_ptr<StatementDriver> m_stmt;
    mutable QHash<QString, int> m_columns; // lower-case name -> index, built on first lookup
};

class Database {
public:
    // How long a statement waits for another connection's write lock before it fails.
    static constexpr int kBusyTimeoutMs = 15000;

    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens an existing file with its key. A missing file, a wrong key or a damaged file fails
    // and creates nothing.
    bool open(const QString& path, const QString& key);
    // Opens a file without a key (files the program writes for others to read); creates it when
    // create is set and it does not exist.
    bool openPlain(const QString& path, bool create);
    // Connects to a PostgreSQL database: a libpq connection string or postgresql:// address
    // (sslmode and the other libpq options apply; a password may come from ~/.pgpass). The
    // string is never part of an error text.
    bool openPostgres(const QString& connectionString);
    // PostgreSQL: uses the connection of another open Database, so that both see and commit one
    // transaction. False for files (each file has its own connection).
    bool shareConnection(const Database& other);
    bool sharesConnectionWith(const Database& other) const;
    SqlDialect dialect() const;
    bool isPostgres() const { return dialect() == SqlDialect::PostgreSQL; }
    // Creates a new file (it must not exist yet) with the key and runs a script in it.
    static bool create(const QString& path, const QString& key, const QString& script,
                       QString* error = nullptr);
    void close();
    bool isOpen() const { return m_driver != nullptr; }
    QString path() const { return m_path; }
    // The SQLite connection of a file (nullptr for PostgreSQL).
    sqlite3* handle() const;
    QString lastError() const;

    // Run statement: true on success; errors are swallowed.
    bool exec(const QString& sql, const QVariantList& params = {});
    // Runs several statements separated by semicolons.
    bool execScript(const QString& script);
    // Open query: all rows of a statement; an error gives no rows (and *ok false).
    QList<QVariantList> select(const QString& sql, const QVariantList& params = {},
                               bool* ok = nullptr);
    // The first column of the first row, or an invalid value.
    QVariant scalar(const QString& sql, const QVariantList& params = {});

    // Table exists: "select * from <table> where 1=0" prepares.
    bool tableExists(const QString& table);
    // Column exists: "select <column> from <table> where 1=0" prepares.
    bool columnExists(const QString& table, const QString& column);
    // New id: highest value of the column plus one as text, "1" for an empty table, an empty
    // text on a database error.
    QString newId(const QString& table, const QString& column);

    bool begin();
    // Starts a transaction that holds the write lock from its first statement on. On a shared
    // PostgreSQL connection a transaction begun inside another one joins it: only the outermost
    // commit commits, and a rollback anywhere ends the whole transaction.
    bool beginWrite();
    bool commit();
    bool rollback();

    // The pieces the two dialects write differently.
    // "like" that ignores the case of Latin letters, as SQLite's like does.
    QString likeOperator() const;
    // What follows a like pattern so that only % and _ are special in it, as in SQLite's like
    // (PostgreSQL's takes a backslash as an escape character unless told otherwise).
    QString likeEscape() const;
    // "insert into REST" that skips a row a unique key already holds.
    QString insertOrIgnore(const QString& rest) const;
    // "insert into TABLE(COLUMNS) SELECT" that replaces the row of the same key.
    QString insertOrReplace(const QString& table, const QString& key, const QStringList& columns,
                            const QString& select) const;
    // trim(EXPR, CHARS): the characters of CHARS removed from both ends.
    QString trimFunction() const;
    // The database server's clock in whole seconds since 1970.
    QString nowSeconds() const;
    // Keeps the rows read by a select for this transaction: other connections skip them.
    QString lockRowsSkipLocked() const;

    // Replaces the busy time-out of this connection (tests and short-lived tools).
    void setBusyTimeout(int ms);

    qint64 lastInsertId() const;
    int changes() const;

private:
    friend class Query;
    // Takes the back end of an open connection; the last error carries over to it.
    void attach(std::unique_ptr<DatabaseDriver> driver);
    const DialectText& dialectText() const;
    std::unique_ptr<DatabaseDriver> m_driver;
    QString m_path;
    QString m_lastError; // while no back end is open
};

// Quotes a text as an SQL literal, single quotes doubled.
QString SqlQuote(const QString& text);

} // namespace torvane
