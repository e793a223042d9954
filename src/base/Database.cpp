/*
 * Forwards SQL work to whichever back end is open, an SQLite file or PostgreSQL. An open function
 * builds a driver and attach() installs it; a Query then gets its statement from that driver, and
 * helpers such as select() and scalar() run through a Query. With no driver or statement, calls
 * give false, zero or empty values. The last error text moves between the Database and its driver,
 * so it can be read before, during and after a connection.
 */
#include "base/Database.h"

#include "base/DatabaseDriver.h"
#include "base/DatabaseFile.h"
#include "base/DatabasePg.h"

namespace torvane {

// For example, O'Neil becomes 'O''Neil'.
QString SqlQuote(const QString& text)
{
    QString s = text;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// ---------------------------------------------------------------- Query

Query::Query(Database& db, const QString& sql, const QVariantList& params)
{
    // Without an open driver m_stmt stays null, and the methods below test for that.
    if (db.m_driver)
        m_stmt = db.m_driver->prepare(sql, params);
}

Query::~Query() = default;

bool Query::isValid() const
{
    return m_stmt && m_stmt->isValid();
}

bool Query::failed() const
{
    // A missing statement counts as failed, so a query on a closed database is not mistaken for an
    // empty result.
    return !m_stmt || m_stmt->failed();
}

bool Query::bind(int index, const QVariant& value)
{
    return m_stmt && m_stmt->bind(index, value);
}

bool Query::next()
{
    return m_stmt && m_stmt->next();
}

bool Query::exec()
{
    return m_stmt && m_stmt->exec();
}

void Query::reset()
{
    if (m_stmt)
        m_stmt->reset();
}

void Query::rewind()
{
    if (m_stmt)
        m_stmt->rewind();
}

bool Query::describe()
{
    return m_stmt && m_stmt->describe();
}

std::string_view Query::rawText(int i) const
{
    return m_stmt ? m_stmt->rawText(i) : std::string_view();
}

bool Query::storedAsNumber(int i) const
{
    return m_stmt && m_stmt->storedAsNumber(i);
}

int Query::columnCount() const
{
    return m_stmt ? m_stmt->columnCount() : 0;
}

QString Query::columnName(int i) const
{
    return m_stmt ? m_stmt->columnName(i) : QString();
}

int Query::columnIndex(const QString& name) const
{
    // Walking backwards lets the first column overwrite later ones: for columns id, name, ID the
    // entry "id" is set to 2, then to 0. While no columns are known the map stays empty, so the
    // next lookup tries again.
    if (m_columns.isEmpty()) {
        const int n = columnCount();
        for (int i = n - 1; i >= 0; --i) // the first of two equal names wins
            m_columns.insert(columnName(i).toLower(), i);
    }
    // An unknown name gives -1, which the by-name readers pass on to the statement as the index.
    return m_columns.value(name.toLower(), -1);
}

QVariant Query::value(int i) const
{
    return m_stmt ? m_stmt->value(i) : QVariant();
}

QVariant Query::value(const QString& name) const
{
    return value(columnIndex(name));
}

QString Query::text(int i) const
{
    return m_stmt ? m_stmt->text(i) : QString();
}

QString Query::text(const QString& name) const
{
    return text(columnIndex(name));
}

qint64 Query::integer(int i) const
{
    return m_stmt ? m_stmt->integer(i) : 0;
}

qint64 Query::integer(const QString& name) const
{
    return integer(columnIndex(name));
}

double Query::number(int i) const
{
    return m_stmt ? m_stmt->number(i) : 0;
}

ColumnKind Query::columnKind(int i) const
{
    return m_stmt ? m_stmt->columnKind(i) : ColumnKind::Unknown;
}

bool Query::isAutoIdColumn(int i) const
{
    return m_stmt && m_stmt->isAutoIdColumn(i);
}

bool Query::isNull(int i) const
{
    // Without a statement every column reads as null.
    return !m_stmt || m_stmt->isNull(i);
}

// ---------------------------------------------------------------- Database

Database::Database() = default;

Database::~Database()
{
    close();
}

void Database::attach(std::unique_ptr<DatabaseDriver> driver)
{
    m_driver = std::move(driver);
    // From here on lastError() reads the driver's text, so the one kept so far is handed over.
    m_driver->setError(m_lastError);
}

bool Database::open(const QString& path, const QString& key)
{
    // The old connection goes first, so a failed open leaves the database closed and lastError()
    // reads m_lastError.
    close();
    auto driver = OpenFileDatabase(path, key, &m_lastError);
    if (!driver)
        return false;
    m_path = path;
    attach(std::move(driver));
    return true;
}

bool Database::create(const QString& path, const QString& key, const QString& script, QString* error)
{
    return CreateFileDatabase(path, key, script, error);
}

bool Database::openPlain(const QString& path, bool create)
{
    close();
    auto driver = OpenPlainFileDatabase(path, create, &m_lastError);
    if (!driver)
        return false;
    m_path = path;
    attach(std::move(driver));
    return true;
}

bool Database::openPostgres(const QString& connectionString)
{
    close();
    auto driver = OpenPgDatabase(connectionString, &m_lastError);
    if (!driver)
        return false;
    m_path = QStringLiteral("PostgreSQL");
    attach(std::move(driver));
    return true;
}

bool Database::shareConnection(const Database& other)
{
    // The shared driver is obtained before close(), so a refusal leaves this database's current
    // connection as it was.
    auto driver = other.m_driver ? other.m_driver->shareConnection() : nullptr;
    if (!driver)
        return false;
    close();
    m_path = other.m_path;
    attach(std::move(driver));
    return true;
}

bool Database::sharesConnectionWith(const Database& other) const
{
    return m_driver && other.m_driver && m_driver->sharesConnectionWith(*other.m_driver);
}

SqlDialect Database::dialect() const
{
    return dialectText().kind();
}

const DialectText& Database::dialectText() const
{
    // A closed database answers with the file dialect, so SQL text can be built without a
    // connection.
    return m_driver ? m_driver->dialect() : FileDialectText();
}

sqlite3* Database::handle() const
{
    return m_driver ? m_driver->fileHandle() : nullptr;
}

QString Database::lastError() const
{
    return m_driver ? m_driver->lastError() : m_lastError;
}

void Database::close()
{
    if (m_driver) {
        // Copied before the driver goes, because lastError() falls back to m_lastError once it is
        // closed.
        m_lastError = m_driver->lastError();
        m_driver.reset();
    }
}

bool Database::exec(const QString& sql, const QVariantList& params)
{
    Query q(*this, sql, params);
    return q.exec();
}

bool Database::execScript(const QString& script)
{
    return m_driver && m_driver->execScript(script);
}

QList<QVariantList> Database::select(const QString& sql, const QVariantList& params, bool* ok)
{
    QList<QVariantList> rows;
    Query q(*this, sql, params);
    while (q.next()) {
        QVariantList row;
        const int n = q.columnCount();
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row.append(q.value(i));
        rows.append(row);
    }
    if (ok)
        *ok = !q.failed();
    // An error part way through discards the rows already read, so a partial result is not taken
    // for a whole one.
    if (q.failed())
        rows.clear();
    return rows;
}

QVariant Database::scalar(const QString& sql, const QVariantList& params)
{
    Query q(*this, sql, params);
    // No row and a failed statement both end in the invalid value below.
    if (q.next())
        return q.value(0);
    return {};
}

bool Database::tableExists(const QString& table)
{
    return m_driver && m_driver->tableExists(table);
}

bool Database::columnExists(const QString& table, const QString& column)
{
    return m_driver && m_driver->columnExists(table, column);
}

QString Database::newId(const QString& table, const QString& column)
{
    // table and column become part of the SQL text as they stand, so they must be identifiers, not
    // values. With ids 3 and 7 the result is "8".
    Query q(*this, QStringLiteral("SELECT MAX(") + column + QStringLiteral(")+1 AS MAXID FROM ") + table);
    // An error must not look like an empty table, so it gives an empty text instead of "1".
    if (!q.next())
        return q.failed() || !q.isValid() ? QString() : QStringLiteral("1");
    // MAX over no rows still returns one row, holding null.
    if (q.isNull(0))
        return QStringLiteral("1");
    return QString::number(q.integer(0));
}

bool Database::begin()
{
    return m_driver && m_driver->begin(false);
}

bool Database::beginWrite()
{
    // true asks the driver to take the write lock at once, where begin() passes false.
    return m_driver && m_driver->begin(true);
}

bool Database::commit()
{
    return m_driver && m_driver->commit();
}

bool Database::rollback()
{
    return m_driver && m_driver->rollback();
}

QString Database::likeOperator() const
{
    return dialectText().likeOperator();
}

QString Database::likeEscape() const
{
    return dialectText().likeEscape();
}

QString Database::insertOrIgnore(const QString& rest) const
{
    return dialectText().insertOrIgnore(rest);
}

QString Database::insertOrReplace(const QString& table, const QString& key, const QStringList& columns,
                                  const QString& select) const
{
    return dialectText().insertOrReplace(table, key, columns, select);
}

QString Database::trimFunction() const
{
    return dialectText().trimFunction();
}

QString Database::nowSeconds() const
{
    return dialectText().nowSeconds();
}

QString Database::lockRowsSkipLocked() const
{
    return dialectText().lockRowsSkipLocked();
}

void Database::setBusyTimeout(int ms)
{
    if (m_driver)
        m_driver->setBusyTimeout(ms);
}

qint64 Database::lastInsertId() const
{
    return m_driver ? m_driver->lastInsertId() : 0;
}

int Database::changes() const
{
    return m_driver ? m_driver->changes() : 0;
}

} // namespace torvane
