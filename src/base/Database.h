#pragma once
// One connection to an encrypted database file, with the small statement helpers every
// subsystem uses. The helpers swallow database errors: a failed statement reports false or an
// empty result and leaves the caller to carry on.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QHash>
#include <QList>

struct sqlite3;
struct sqlite3_stmt;

namespace torvane {

class Database;

// A prepared statement. Values bind by position (from 0); rows are read with next().
class Query {
public:
    Query(Database& db, const QString& sql, const QVariantList& params = {});
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    bool bind(int index, const QVariant& value);
    // Runs to the next row; false at the end or on an error.
    bool next();
    // Runs a statement that returns no rows; true on success.
    bool exec();
    void reset();
    bool failed() const { return m_failed; }

    int columnCount() const;
    QString columnName(int i) const;
    int columnIndex(const QString& name) const;
    QVariant value(int i) const;
    QVariant value(const QString& name) const;
    QString text(int i) const;
    QString text(const QString& name) const;
    qint64 integer(int i) const;
    qint64 integer(const QString& name) const;
    bool isNull(int i) const;

private:
    Database& m_db;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_failed = false;
    mutable QHash<QString, int> m_columns; // lower-case name -> index, built on first lookup
};

class Database {
public:
    // How long a statement waits for another connection's write lock before it fails.
    static constexpr int kBusyTimeoutMs = 15000;

    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens an existing file with its key. A missing file, a wrong key or a damaged file fails
    // and creates nothing.
    bool open(const QString& path, const QString& key);
    // Creates a new file (it must not exist yet) with the key and runs a script in it.
    static bool create(const QString& path, const QString& key, const QString& script,
                       QString* error = nullptr);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }
    sqlite3* handle() const { return m_db; }
    QString lastError() const { return m_lastError; }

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
    // Starts a transaction that holds the write lock from its first statement on.
    bool beginWrite();
    bool commit();
    bool rollback();

    // Replaces the busy time-out of this connection (tests and short-lived tools).
    void setBusyTimeout(int ms);

    qint64 lastInsertId() const;
    int changes() const;

private:
    friend class Query;
    void setError(const QString& e) { m_lastError = e; }
    sqlite3* m_db = nullptr;
    QString m_path;
    QString m_lastError;
};

// Quotes a text as an SQL literal, single quotes doubled.
QString SqlQuote(const QString& text);

} // namespace torvane
