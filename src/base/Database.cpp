#include "base/Database.h"

#include "base/DatabasePg.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>

namespace torvane {

namespace {

// The files hold every harvested record and are encrypted with keys that ship with the program:
// only their owner may read them. SQLite gives its -wal and -shm files the same mode.
void restrictToOwner(const QString& path)
{
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    if ((QFile::permissions(path) & ~(owner | QFile::ReadUser | QFile::WriteUser)) != 0)
        QFile::setPermissions(path, owner);
}

// Every page of a file is decrypted and authenticated on its own: 4 KiB pages cost a quarter of
// the per-page work of SQLCipher's 1 KiB default, which makes reading a large record table about
// three times faster.
constexpr int kCipherPageSize = 4096;

QString keyPragma(const QString& key)
{
    // The key is a passphrase; quoting keeps any character of it literal.
    return QStringLiteral("PRAGMA key = %1;").arg(SqlQuote(key));
}

} // namespace

QString SqlQuote(const QString& text)
{
    QString s = text;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// ---------------------------------------------------------------- Query

Query::Query(Database& db, const QString& sql, const QVariantList& params) : m_db(db)
{
    if (db.m_pg) {
        m_pg = true;
        m_pgSql = PgStatementText(sql);
        m_pgParams = params;
        return;
    }
    if (!db.m_db) {
        m_failed = true;
        return;
    }
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db.m_db, utf8.constData(), int(utf8.size()), &m_stmt, nullptr) != SQLITE_OK) {
        db.setError(QString::fromUtf8(sqlite3_errmsg(db.m_db)));
        m_stmt = nullptr;
        m_failed = true;
        return;
    }
    for (int i = 0; i < params.size(); ++i)
        bind(i, params.at(i));
}

Query::~Query()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

bool Query::bind(int index, const QVariant& v)
{
    if (m_pg) {
        if (index < 0)
            return false;
        while (m_pgParams.size() <= index)
            m_pgParams.append(QVariant());
        m_pgParams[index] = v;
        return true;
    }
    if (!m_stmt)
        return false;
    const int pos = index + 1;
    int rc;
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(m_stmt, pos);
    } else {
        switch (v.typeId()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int(m_stmt, pos, v.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Short:
            rc = sqlite3_bind_int64(m_stmt, pos, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_stmt, pos, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob(m_stmt, pos, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text(m_stmt, pos, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK)
        m_failed = true;
    return rc == SQLITE_OK;
}

bool Query::runPg()
{
    m_pgResult.reset();
    m_pgRow = -1;
    if (!m_db.m_pg) {
        m_failed = true;
        return false;
    }
    QString error;
    m_pgResult = PgRun(*m_db.m_pg, m_pgSql, m_pgParams, &error);
    if (!m_pgResult) {
        m_failed = true;
        m_db.setError(error);
        return false;
    }
    return true;
}

bool Query::next()
{
    if (m_pg) {
        if (m_failed || (!m_pgResult && !runPg()))
            return false;
        return ++m_pgRow < PgRowCount(*m_pgResult);
    }
    if (!m_stmt || m_failed)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE) {
        m_failed = true;
        m_db.setError(QString::fromUtf8(sqlite3_errmsg(m_db.m_db)));
    }
    return false;
}

bool Query::exec()
{
    if (m_pg)
        return !m_failed && runPg();
    if (!m_stmt || m_failed)
        return false;
    int rc;
    do {
        rc = sqlite3_step(m_stmt);
    } while (rc == SQLITE_ROW);
    if (rc != SQLITE_DONE) {
        m_failed = true;
        m_db.setError(QString::fromUtf8(sqlite3_errmsg(m_db.m_db)));
        return false;
    }
    return true;
}

void Query::reset()
{
    if (m_pg) {
        m_pgResult.reset();
        m_pgRow = -1;
        m_pgParams.clear();
        m_failed = false;
        return;
    }
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_failed = false;
    }
}

void Query::rewind()
{
    if (m_pg) {
        m_pgRow = -1;
        m_failed = m_failed && !m_pgResult;
        return;
    }
    if (m_stmt)
        sqlite3_reset(m_stmt);
    m_failed = false;
}

bool Query::describe()
{
    if (m_pg)
        return m_pgResult || (!m_failed && runPg());
    return m_stmt != nullptr;
}

std::string_view Query::rawText(int i) const
{
    if (m_pg)
        return m_pgResult && m_pgRow >= 0 ? PgRawText(*m_pgResult, m_pgRow, i) : std::string_view();
    if (!m_stmt || i < 0 || i >= columnCount())
        return {};
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
    return p ? std::string_view(p, size_t(sqlite3_column_bytes(m_stmt, i))) : std::string_view();
}

bool Query::storedAsNumber(int i) const
{
    if (m_pg) {
        const ColumnKind k = m_pgResult ? PgColumnKind(*m_pgResult, i) : ColumnKind::Unknown;
        return !isNull(i) && (k == ColumnKind::Integer || k == ColumnKind::Real);
    }
    if (!m_stmt || i < 0 || i >= columnCount())
        return false;
    const int type = sqlite3_column_type(m_stmt, i);
    return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
}

int Query::columnCount() const
{
    // The columns are known once the statement ran: asked for before the first row, it runs now
    // and the rows are read from that result.
    if (m_pg && !m_pgResult && !m_failed)
        const_cast<Query*>(this)->runPg();
    if (m_pg)
        return m_pgResult ? PgColumnCount(*m_pgResult) : 0;
    return m_stmt ? sqlite3_column_count(m_stmt) : 0;
}

QString Query::columnName(int i) const
{
    if (m_pg)
        return columnCount() > 0 ? PgColumnName(*m_pgResult, i) : QString();
    return m_stmt ? QString::fromUtf8(sqlite3_column_name(m_stmt, i)) : QString();
}

int Query::columnIndex(const QString& name) const
{
    if (m_columns.isEmpty()) {
        const int n = columnCount();
        for (int i = n - 1; i >= 0; --i) // the first of two equal names wins
            m_columns.insert(columnName(i).toLower(), i);
    }
    return m_columns.value(name.toLower(), -1);
}

QVariant Query::value(int i) const
{
    if (m_pg)
        return m_pgResult && m_pgRow >= 0 ? PgValue(*m_pgResult, m_pgRow, i) : QVariant();
    if (!m_stmt || i < 0 || i >= columnCount())
        return {};
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, i));
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(m_stmt, i);
        return QVariant(QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(m_stmt, i)));
    }
    default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
        return QVariant(QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, i)));
    }
    }
}

QVariant Query::value(const QString& name) const
{
    return value(columnIndex(name));
}

QString Query::text(int i) const
{
    if (m_pg)
        return m_pgResult && m_pgRow >= 0 ? PgText(*m_pgResult, m_pgRow, i) : QString();
    if (!m_stmt || i < 0 || i >= columnCount() || sqlite3_column_type(m_stmt, i) == SQLITE_NULL)
        return {};
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
    return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, i));
}

QString Query::text(const QString& name) const
{
    return text(columnIndex(name));
}

qint64 Query::integer(int i) const
{
    if (m_pg)
        return value(i).toLongLong();
    if (!m_stmt || i < 0 || i >= columnCount())
        return 0;
    return sqlite3_column_int64(m_stmt, i);
}

qint64 Query::integer(const QString& name) const
{
    return integer(columnIndex(name));
}

double Query::number(int i) const
{
    if (m_pg)
        return value(i).toDouble();
    if (!m_stmt || i < 0 || i >= columnCount())
        return 0;
    return sqlite3_column_double(m_stmt, i);
}

ColumnKind Query::columnKind(int i) const
{
    if (m_pg)
        return m_pgResult ? PgColumnKind(*m_pgResult, i) : ColumnKind::Unknown;
    if (!m_stmt || i < 0 || i >= columnCount())
        return ColumnKind::Unknown;
    const char* declared = sqlite3_column_decltype(m_stmt, i);
    if (!declared)
        return ColumnKind::Unknown;
    // The declared type's affinity, as SQLite derives it.
    const QByteArray t = QByteArray(declared).toUpper();
    if (t.contains("INT"))
        return ColumnKind::Integer;
    if (t.contains("CHAR") || t.contains("CLOB") || t.contains("TEXT"))
        return ColumnKind::Text;
    if (t.contains("REAL") || t.contains("FLOA") || t.contains("DOUB") || t.contains("NUMERIC") || t.contains("DECIMAL"))
        return ColumnKind::Real;
    return ColumnKind::Unknown;
}

bool Query::isAutoIdColumn(int i) const
{
    if (m_pg)
        return m_pgResult && PgIsIdentityColumn(m_db, *m_pgResult, i);
    if (!m_stmt || i < 0 || i >= columnCount())
        return false;
    const char* table = sqlite3_column_table_name(m_stmt, i);
    const char* origin = sqlite3_column_origin_name(m_stmt, i);
    if (!table || !origin)
        return false;
    int primary = 0, autoInc = 0;
    if (sqlite3_table_column_metadata(sqlite3_db_handle(m_stmt), sqlite3_column_database_name(m_stmt, i), table, origin,
                                      nullptr, nullptr, nullptr, &primary, &autoInc)
        != SQLITE_OK)
        return false;
    return primary && autoInc;
}

bool Query::isNull(int i) const
{
    if (m_pg)
        return !m_pgResult || m_pgRow < 0 || PgIsNull(*m_pgResult, m_pgRow, i);
    return !m_stmt || i < 0 || i >= columnCount() || sqlite3_column_type(m_stmt, i) == SQLITE_NULL;
}

// ---------------------------------------------------------------- Database

Database::~Database()
{
    close();
}

bool Database::open(const QString& path, const QString& key)
{
    close();
    const QFileInfo fi(path);
    if (!fi.exists() || !fi.isFile()) {
        m_lastError = QStringLiteral("file not found");
        return false;
    }
    const QByteArray p = path.toUtf8();
    // Files are created with 4 KiB encrypted pages; files made before that have 1 KiB pages. The
    // page size is not readable from an encrypted file, so each is tried. The key is checked by
    // reading the schema: a wrong key or a damaged file fails with both.
    for (const int pageSize : {kCipherPageSize, 1024}) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
            m_lastError = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("open failed");
            sqlite3_close(db);
            return false;
        }
        m_db = db;
        m_path = path;
        // The window, torvane-cli and a scheduled run may use the files at the same time: with
        // WAL readers never wait for a writer, and a writer waits for another one up to the busy
        // time-out. It is set before the key check reads the file, so an open that meets another
        // program closing the file (the last connection of a WAL file checkpoints under an
        // exclusive lock) waits too instead of failing. TORVANE_BUSY_TIMEOUT_MS shortens or
        // lengthens the wait, for scripts that prefer to fail fast.
        const int busyMs = qEnvironmentVariableIntValue("TORVANE_BUSY_TIMEOUT_MS");
        sqlite3_busy_timeout(m_db, busyMs > 0 ? busyMs : kBusyTimeoutMs);
        if (exec(keyPragma(key)) && exec(QStringLiteral("PRAGMA cipher_page_size = %1").arg(pageSize))
            && Query(*this, QStringLiteral("SELECT count(*) FROM sqlite_master")).next())
            break;
        const QString err = m_lastError;
        close();
        m_lastError = err.isEmpty() ? QStringLiteral("cannot read database") : err;
    }
    if (!m_db)
        return false;
    restrictToOwner(path);
    exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    // Pages are decrypted on every read from disk; a larger page cache keeps the indexes of a big
    // record table decrypted in memory, so counting and paging stay fast.
    exec(QStringLiteral("PRAGMA cache_size = -65536"));
    return true;
}

bool Database::create(const QString& path, const QString& key, const QString& script, QString* error)
{
    if (QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("file exists");
        return false;
    }
    sqlite3* raw = nullptr;
    const QByteArray p = path.toUtf8();
    if (sqlite3_open_v2(p.constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        if (error)
            *error = raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QStringLiteral("create failed");
        sqlite3_close(raw);
        return false;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    Database db;
    db.m_db = raw;
    db.m_path = path;
    bool ok = db.exec(keyPragma(key)) && db.exec(QStringLiteral("PRAGMA cipher_page_size = %1").arg(kCipherPageSize))
        && db.exec(QStringLiteral("PRAGMA journal_mode = WAL"))
        && db.begin() && db.execScript(script) && db.commit();
    if (error)
        *error = db.m_lastError;
    db.close();
    if (!ok)
        QFile::remove(path);
    return ok;
}

bool Database::openPlain(const QString& path, bool create)
{
    close();
    if (!create && !QFileInfo(path).isFile()) {
        m_lastError = QStringLiteral("file not found");
        return false;
    }
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) != SQLITE_OK) {
        m_lastError = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("open failed");
        sqlite3_close(db);
        return false;
    }
    m_db = db;
    m_path = path;
    return true;
}

bool Database::openPostgres(const QString& connectionString)
{
    close();
    QString error;
    m_pg = PgConnect(connectionString, &error);
    if (!m_pg) {
        m_lastError = error;
        return false;
    }
    m_path = QStringLiteral("PostgreSQL");
    return true;
}

bool Database::shareConnection(const Database& other)
{
    if (!other.m_pg)
        return false;
    close();
    m_pg = other.m_pg;
    m_path = other.m_path;
    return true;
}

bool Database::sharesConnectionWith(const Database& other) const
{
    return m_pg && m_pg == other.m_pg;
}

void Database::close()
{
    m_pg.reset();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool Database::exec(const QString& sql, const QVariantList& params)
{
    Query q(*this, sql, params);
    return q.exec();
}

bool Database::execScript(const QString& script)
{
    if (m_pg)
        return PgExecScript(*m_pg, script, &m_lastError);
    if (!m_db)
        return false;
    char* err = nullptr;
    const QByteArray s = script.toUtf8();
    if (sqlite3_exec(m_db, s.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        m_lastError = QString::fromUtf8(err ? err : "script failed");
        sqlite3_free(err);
        return false;
    }
    return true;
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
    if (q.failed())
        rows.clear();
    return rows;
}

QVariant Database::scalar(const QString& sql, const QVariantList& params)
{
    Query q(*this, sql, params);
    if (q.next())
        return q.value(0);
    return {};
}

bool Database::tableExists(const QString& table)
{
    // A failed statement would end a PostgreSQL transaction: the catalogue is asked instead.
    if (m_pg)
        return scalar(QStringLiteral("select count(*) from information_schema.tables where table_schema=current_schema() "
                                     "and table_name=lower(?)"),
                      {table})
                   .toLongLong()
            > 0;
    Query q(*this, QStringLiteral("select * from ") + table + QStringLiteral(" where 1=0"));
    return q.isValid();
}

bool Database::columnExists(const QString& table, const QString& column)
{
    if (m_pg)
        return scalar(QStringLiteral("select count(*) from information_schema.columns where table_schema=current_schema() "
                                     "and table_name=lower(?) and column_name=lower(?)"),
                      {table, column})
                   .toLongLong()
            > 0;
    Query q(*this, QStringLiteral("select ") + column + QStringLiteral(" from ") + table + QStringLiteral(" where 1=0"));
    return q.isValid();
}

QString Database::newId(const QString& table, const QString& column)
{
    Query q(*this, QStringLiteral("SELECT MAX(") + column + QStringLiteral(")+1 AS MAXID FROM ") + table);
    if (!q.next())
        return q.failed() || !q.isValid() ? QString() : QStringLiteral("1");
    if (q.isNull(0))
        return QStringLiteral("1");
    return QString::number(q.integer(0));
}

bool Database::begin()
{
    if (m_pg)
        return pgCommand("BEGIN");
    return exec(QStringLiteral("BEGIN"));
}

bool Database::beginWrite()
{
    if (m_pg)
        return pgCommand("BEGIN");
    // IMMEDIATE takes the write lock now, so the busy time-out applies to it; a deferred
    // transaction that upgrades from reading to writing fails at once instead of waiting.
    return exec(QStringLiteral("BEGIN IMMEDIATE"));
}

bool Database::commit()
{
    if (m_pg)
        return pgCommand("COMMIT");
    return exec(QStringLiteral("COMMIT"));
}

bool Database::rollback()
{
    if (m_pg)
        return pgCommand("ROLLBACK");
    return exec(QStringLiteral("ROLLBACK"));
}

bool Database::pgCommand(const char* sql)
{
    QString error;
    const bool ok = PgTransactionCommand(*m_pg, sql, &error);
    if (!ok)
        m_lastError = error;
    return ok;
}

QString Database::likeOperator() const
{
    return m_pg ? QStringLiteral("ilike") : QStringLiteral("like");
}

QString Database::likeEscape() const
{
    return m_pg ? QStringLiteral(" escape ''") : QString();
}

QString Database::insertOrIgnore(const QString& rest) const
{
    return m_pg ? QStringLiteral("insert into ") + rest + QStringLiteral(" on conflict do nothing")
                : QStringLiteral("insert or ignore into ") + rest;
}

QString Database::insertOrReplace(const QString& table, const QString& key, const QStringList& columns,
                                  const QString& select) const
{
    const QString list = table + QLatin1Char('(') + columns.join(QLatin1Char(',')) + QStringLiteral(") ");
    if (!m_pg)
        return QStringLiteral("insert or replace into ") + list + select;
    QStringList sets;
    for (const QString& c : columns)
        if (c.compare(key, Qt::CaseInsensitive) != 0)
            sets << c + QStringLiteral("=excluded.") + c;
    return QStringLiteral("insert into ") + list + select + QStringLiteral(" on conflict(") + key
        + QStringLiteral(") do update set ") + sets.join(QLatin1Char(','));
}

QString Database::trimFunction() const
{
    return m_pg ? QStringLiteral("btrim") : QStringLiteral("trim");
}

QString Database::nowSeconds() const
{
    return m_pg ? QStringLiteral("cast(extract(epoch from now()) as bigint)")
                : QStringLiteral("cast(strftime('%s','now') as integer)");
}

QString Database::lockRowsSkipLocked() const
{
    return m_pg ? QStringLiteral(" for update skip locked") : QString();
}

void Database::setBusyTimeout(int ms)
{
    if (m_pg)
        PgSetLockTimeout(*m_pg, ms);
    if (m_db)
        sqlite3_busy_timeout(m_db, ms);
}

qint64 Database::lastInsertId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int Database::changes() const
{
    if (m_pg)
        return PgChanges(*m_pg);
    return m_db ? sqlite3_changes(m_db) : 0;
}

} // namespace torvane
