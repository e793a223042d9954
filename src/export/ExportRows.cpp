#include "export/ExportRows.h"

#include <sqlite3.h>

namespace torvane {

namespace {

// The kind of a column from its declared type; an expression without one is text.
ExportColumn::Kind kindOf(sqlite3_stmt* stmt, int i)
{
    const char* declared = sqlite3_column_decltype(stmt, i);
    const QString type = QString::fromUtf8(declared ? declared : "").toUpper();
    const char* table = sqlite3_column_table_name(stmt, i);
    const char* origin = sqlite3_column_origin_name(stmt, i);
    if (table && origin) {
        int primary = 0, autoinc = 0;
        if (sqlite3_table_column_metadata(sqlite3_db_handle(stmt), sqlite3_column_database_name(stmt, i), table,
                                          origin, nullptr, nullptr, nullptr, &primary, &autoinc) == SQLITE_OK
            && primary && autoinc)
            return ExportColumn::AutoId;
    }
    if (type.contains(QLatin1String("INT")))
        return ExportColumn::Integer;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) || type.contains(QLatin1String("DOUB"))
        || type.contains(QLatin1String("NUMERIC")) || type.contains(QLatin1String("DECIMAL")))
        return ExportColumn::Number;
    return ExportColumn::Text;
}

} // namespace

ExportRows::ExportRows(Database& db, const QString& sql, bool trackIds)
{
    if (!db.isOpen()) {
        m_error = QStringLiteral("the database is not open");
        return;
    }
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db.handle(), text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(db.handle()));
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        return;
    }
    int n = sqlite3_column_count(m_stmt);
    if (trackIds && n > 0)
        m_idColumn = --n;
    for (int i = 0; i < n; ++i)
        m_columns.append({QString::fromUtf8(sqlite3_column_name(m_stmt, i)), kindOf(m_stmt, i)});
}

ExportRows::~ExportRows()
{
    sqlite3_finalize(m_stmt);
}

void ExportRows::rewind()
{
    if (m_stmt)
        sqlite3_reset(m_stmt);
    m_failed = false;
    m_ids.clear();
}

bool ExportRows::next()
{
    if (!m_stmt)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        if (m_idColumn >= 0)
            m_ids.append(sqlite3_column_int64(m_stmt, m_idColumn));
        return true;
    }
    if (rc != SQLITE_DONE) {
        m_failed = true;
        m_error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
    }
    return false;
}

bool ExportRows::isNull(int i) const
{
    return sqlite3_column_type(m_stmt, i) == SQLITE_NULL;
}

qint64 ExportRows::integer(int i) const
{
    return sqlite3_column_int64(m_stmt, i);
}

double ExportRows::number(int i) const
{
    return sqlite3_column_double(m_stmt, i);
}

QByteArray ExportRows::utf8(int i) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
    return QByteArray(p ? p : "", sqlite3_column_bytes(m_stmt, i));
}

std::string_view ExportRows::view(int i) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
    return p ? std::string_view(p, size_t(sqlite3_column_bytes(m_stmt, i))) : std::string_view();
}

QString ExportRows::text(int i) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
    return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, i));
}

} // namespace torvane
