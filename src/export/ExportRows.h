#pragma once
// The rows an export writes: an open statement over the company database with the kind of each
// column, read one row at a time (a million rows never sit in memory).

#include "base/Database.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <string_view>

struct sqlite3_stmt;

namespace torvane {

struct ExportColumn {
    enum Kind { Integer, Number, Text, AutoId };
    QString name;
    Kind kind = Text;
};

class ExportRows {
public:
    // Opens the statement; isValid() is false (and error() says why) when it does not prepare.
    // With trackIds the statement's last column is the record id: it is left out of columns()
    // and the ids of the rows read are kept, in order, in ids().
    ExportRows(Database& db, const QString& sql, bool trackIds = false);
    ~ExportRows();
    ExportRows(const ExportRows&) = delete;
    ExportRows& operator=(const ExportRows&) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    QString error() const { return m_error; }
    const QList<ExportColumn>& columns() const { return m_columns; }

    // The ids of the rows read since the last rewind (with trackIds).
    const QList<qint64>& ids() const { return m_ids; }

    // Starts again at the first row.
    void rewind();
    // Moves to the next row; false at the end or on an error (failed() tells which).
    bool next();
    bool failed() const { return m_failed; }

    bool isNull(int i) const;
    qint64 integer(int i) const;
    double number(int i) const;
    QString text(int i) const;
    // The UTF-8 bytes of the value as stored (empty for null).
    QByteArray utf8(int i) const;
    // The same bytes without a copy, valid until the next call on this row.
    std::string_view view(int i) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
    QString m_error;
    QList<ExportColumn> m_columns;
    bool m_failed = false;
    int m_idColumn = -1;
    QList<qint64> m_ids;
};

} // namespace torvane
