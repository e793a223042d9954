#include "base/DatabaseFile.h"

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

class FileDialect final : public DialectText {
public:
    SqlDialect kind() const override { return SqlDialect::SQLite; }
    QString likeOperator() const override { return QStringLiteral("like"); }
    QString likeEscape() const override { return {}; }
    QString insertOrIgnore(const QString& rest) const override { return QStringLiteral("insert or ignore into ") + rest; }
    QString insertOrReplace(const QString& table, const QString&, const QStringList& columns,
                            const QString& select) const override
    {
        return QStringLiteral("insert or replace into ") + table + QLatin1Char('(') + columns.join(QLatin1Char(','))
            + QStringLiteral(") ") + select;
    }
    QString trimFunction() const override { return QStringLiteral("trim"); }
    QString nowSeconds() const override { return QStringLiteral("cast(strftime('%s','now') as integer)"); }
    QString lockRowsSkipLocked() const override { return {}; }
};

class FileStatement final : public StatementDriver {
public:
    FileStatement(std::shared_ptr<QString> error, sqlite3* db, const QString& sql, const QVariantList& params);
    ~FileStatement() override
    {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
    }

    bool isValid() const override { return m_stmt != nullptr; }
    bool failed() const override { return m_failed; }
    bool bind(int index, const QVariant& value) override;
    bool next() override;
    bool exec() override;
    void reset() override
    {
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
            m_failed = false;
        }
    }
    void rewind() override
    {
        if (m_stmt)
            sqlite3_reset(m_stmt);
        m_failed = false;
    }
    bool describe() override { return m_stmt != nullptr; }
    int columnCount() const override { return m_stmt ? sqlite3_column_count(m_stmt) : 0; }
    QString columnName(int i) const override
    {
        return m_stmt ? QString::fromUtf8(sqlite3_column_name(m_stmt, i)) : QString();
    }
    QVariant value(int i) const override;
    QString text(int i) const override
    {
        if (!has(i) || sqlite3_column_type(m_stmt, i) == SQLITE_NULL)
            return {};
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
        return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, i));
    }
    qint64 integer(int i) const override { return has(i) ? sqlite3_column_int64(m_stmt, i) : 0; }
    double number(int i) const override { return has(i) ? sqlite3_column_double(m_stmt, i) : 0; }
    bool isNull(int i) const override { return !has(i) || sqlite3_column_type(m_stmt, i) == SQLITE_NULL; }
    std::string_view rawText(int i) const override
    {
        if (!has(i))
            return {};
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
        return p ? std::string_view(p, size_t(sqlite3_column_bytes(m_stmt, i))) : std::string_view();
    }
    bool storedAsNumber(int i) const override
    {
        if (!has(i))
            return false;
        const int type = sqlite3_column_type(m_stmt, i);
        return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    }
    ColumnKind columnKind(int i) const override;
    bool isAutoIdColumn(int i) const override;

private:
    bool has(int i) const { return m_stmt && i >= 0 && i < columnCount(); }
    void fail();

    std::shared_ptr<QString> m_error;
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_failed = false;
};

class FileDriver final : public DatabaseDriver {
public:
    explicit FileDriver(sqlite3* db) : m_db(db) {}
    ~FileDriver() override { sqlite3_close_v2(m_db); }

    std::unique_ptr<StatementDriver> prepare(const QString& sql, const QVariantList& params) override
    {
        return std::make_unique<FileStatement>(errorSink(), m_db, sql, params);
    }
    bool run(const QString& sql) { return prepare(sql, {})->exec(); }
    bool execScript(const QString& script) override
    {
        char* err = nullptr;
        const QByteArray s = script.toUtf8();
        if (sqlite3_exec(m_db, s.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
            setError(QString::fromUtf8(err ? err : "script failed"));
            sqlite3_free(err);
            return false;
        }
        return true;
    }
    // IMMEDIATE takes the write lock now, so the busy time-out applies to it; a deferred
    // transaction that upgrades from reading to writing fails at once instead of waiting.
    bool begin(bool write) override { return run(write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN")); }
    bool commit() override { return run(QStringLiteral("COMMIT")); }
    bool rollback() override { return run(QStringLiteral("ROLLBACK")); }
    const DialectText& dialect() const override { return FileDialectText(); }
    // A statement that reads the table (or column) prepares only when it exists.
    bool tableExists(const QString& table) override
    {
        return prepare(QStringLiteral("select * from ") + table + QStringLiteral(" where 1=0"), {})->isValid();
    }
    bool columnExists(const QString& table, const QString& column) override
    {
        return prepare(QStringLiteral("select ") + column + QStringLiteral(" from ") + table + QStringLiteral(" where 1=0"), {})
            ->isValid();
    }
    void setBusyTimeout(int ms) override { sqlite3_busy_timeout(m_db, ms); }
    qint64 lastInsertId() const override { return sqlite3_last_insert_rowid(m_db); }
    int changes() const override { return sqlite3_changes(m_db); }
    sqlite3* fileHandle() const override { return m_db; }

private:
    sqlite3* m_db;
};

FileStatement::FileStatement(std::shared_ptr<QString> error, sqlite3* db, const QString& sql, const QVariantList& params)
    : m_error(std::move(error)), m_db(db)
{
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_stmt, nullptr) != SQLITE_OK) {
        *m_error = QString::fromUtf8(sqlite3_errmsg(db));
        m_stmt = nullptr;
        m_failed = true;
        return;
    }
    for (int i = 0; i < params.size(); ++i)
        bind(i, params.at(i));
}

void FileStatement::fail()
{
    m_failed = true;
    *m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
}

bool FileStatement::bind(int index, const QVariant& v)
{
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

bool FileStatement::next()
{
    if (!m_stmt || m_failed)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        fail();
    return false;
}

bool FileStatement::exec()
{
    if (!m_stmt || m_failed)
        return false;
    int rc;
    do {
        rc = sqlite3_step(m_stmt);
    } while (rc == SQLITE_ROW);
    if (rc != SQLITE_DONE) {
        fail();
        return false;
    }
    return true;
}

QVariant FileStatement::value(int i) const
{
    if (!has(i))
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

ColumnKind FileStatement::columnKind(int i) const
{
    if (!has(i))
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

bool FileStatement::isAutoIdColumn(int i) const
{
    if (!has(i))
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

} // namespace

const DialectText& FileDialectText()
{
    static const FileDialect dialect;
    return dialect;
}

std::unique_ptr<DatabaseDriver> OpenFileDatabase(const QString& path, const QString& key, QString* error)
{
    const QFileInfo fi(path);
    if (!fi.exists() || !fi.isFile()) {
        *error = QStringLiteral("file not found");
        return nullptr;
    }
    const QByteArray p = path.toUtf8();
    std::unique_ptr<FileDriver> driver;
    // Files are created with 4 KiB encrypted pages; files made before that have 1 KiB pages. The
    // page size is not readable from an encrypted file, so each is tried. The key is checked by
    // reading the schema: a wrong key or a damaged file fails with both.
    for (const int pageSize : {kCipherPageSize, 1024}) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
            *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("open failed");
            sqlite3_close(db);
            return nullptr;
        }
        driver = std::make_unique<FileDriver>(db);
        // The window, torvane-cli and a scheduled run may use the files at the same time: with
        // WAL readers never wait for a writer, and a writer waits for another one up to the busy
        // time-out. It is set before the key check reads the file, so an open that meets another
        // program closing the file (the last connection of a WAL file checkpoints under an
        // exclusive lock) waits too instead of failing. TORVANE_BUSY_TIMEOUT_MS shortens or
        // lengthens the wait, for scripts that prefer to fail fast.
        const int busyMs = qEnvironmentVariableIntValue("TORVANE_BUSY_TIMEOUT_MS");
        driver->setBusyTimeout(busyMs > 0 ? busyMs : Database::kBusyTimeoutMs);
        if (driver->run(keyPragma(key)) && driver->run(QStringLiteral("PRAGMA cipher_page_size = %1").arg(pageSize))
            && driver->prepare(QStringLiteral("SELECT count(*) FROM sqlite_master"), {})->next())
            break;
        const QString err = driver->lastError();
        driver.reset();
        *error = err.isEmpty() ? QStringLiteral("cannot read database") : err;
    }
    if (!driver)
        return nullptr;
    restrictToOwner(path);
    driver->run(QStringLiteral("PRAGMA journal_mode = WAL"));
    driver->run(QStringLiteral("PRAGMA synchronous = NORMAL"));
    driver->run(QStringLiteral("PRAGMA foreign_keys = OFF"));
    // Pages are decrypted on every read from disk; a larger page cache keeps the indexes of a big
    // record table decrypted in memory, so counting and paging stay fast.
    driver->run(QStringLiteral("PRAGMA cache_size = -65536"));
    return driver;
}

std::unique_ptr<DatabaseDriver> OpenPlainFileDatabase(const QString& path, bool create, QString* error)
{
    if (!create && !QFileInfo(path).isFile()) {
        *error = QStringLiteral("file not found");
        return nullptr;
    }
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) != SQLITE_OK) {
        *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("open failed");
        sqlite3_close(db);
        return nullptr;
    }
    return std::make_unique<FileDriver>(db);
}

bool CreateFileDatabase(const QString& path, const QString& key, const QString& script, QString* error)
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
    bool ok = false;
    {
        FileDriver db(raw);
        ok = db.run(keyPragma(key)) && db.run(QStringLiteral("PRAGMA cipher_page_size = %1").arg(kCipherPageSize))
            && db.run(QStringLiteral("PRAGMA journal_mode = WAL")) && db.begin(false) && db.execScript(script)
            && db.commit();
        if (error)
            *error = db.lastError();
    }
    if (!ok)
        QFile::remove(path);
    return ok;
}

} // namespace torvane
