#pragma once
// The rows an export writes: an open statement over the company database with the kind of each
// column, read one row at a time (a million rows never sit in memory). Texts come out fit for
// any file format: characters that XML forbids, and bytes that are not UTF-8, are replaced.

#include "base/Database.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

// The UTF-8 text with every character that XML 1.0 forbids (control characters other than tab,
// line feed and carriage return, U+FFFE, U+FFFF, surrogates) and every byte sequence that is not
// UTF-8 replaced by U+FFFD. A record may hold such characters: a page can carry them in numeric
// character references, and one of them makes a whole .xlsx sheet unreadable. Returns the input
// itself when there is nothing to replace, otherwise a view of *scratch.
std::string_view ExportSafeUtf8(std::string_view text, std::string* scratch);

struct ExportColumn {
    enum Kind { Integer, Number, Text, AutoId };
    QString name;
    Kind kind = Text;
    // The header text of the spreadsheet and CSV formats: the field's caption (ExcelCaption
    // unless setCaptions() gave another).
    QString caption;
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

    bool isValid() const { return m_query && m_query->isValid() && m_error.isEmpty(); }
    QString error() const { return m_error; }
    const QList<ExportColumn>& columns() const { return m_columns; }
    // Gives the columns named in captions (lower-case column name -> caption) those captions.
    void setCaptions(const QHash<QString, QString>& captions);

    // The ids of the rows read since the last rewind (with trackIds).
    const QList<qint64>& ids() const { return m_ids; }

    // Starts again at the first row.
    void rewind();
    // Moves to the next row; false at the end or on an error (failed() tells which).
    bool next();
    bool failed() const { return m_failed; }

    bool isNull(int i) const;
    // The value is stored as an integer or a floating-point number (not as text).
    bool isNumber(int i) const;
    qint64 integer(int i) const;
    double number(int i) const;
    // The value's text, through ExportSafeUtf8.
    QString text(int i) const;
    // The UTF-8 bytes of text(i) (empty for null).
    QByteArray utf8(int i) const;
    // The same bytes without a copy, valid until the next row or the next call for this column.
    std::string_view view(int i) const;

private:
    std::unique_ptr<Query> m_query;
    Database* m_db = nullptr;
    QString m_error;
    QList<ExportColumn> m_columns;
    bool m_failed = false;
    int m_idColumn = -1;
    QList<qint64> m_ids;
    mutable std::vector<std::string> m_scratch; // one per column, for texts that needed replacing
};

} // namespace torvane
