#pragma once
// Exporting company records to a file: which records and columns, and the file formats
// (.xls spreadsheet, .db database, .txt tab-separated text, .csv, .xlsx).

#include "base/Database.h"
#include "export/ExportRows.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace torvane {

// --- Which records ---------------------------------------------------------------------------

struct ExportChoice {
    enum Engines { AllEngines, CurrentCategory, CurrentEngine, SpecifiedEngines };
    enum Range { AllData, NewestData, TodayData };
    Engines engines = CurrentCategory;
    Range range = AllData;
    int engineId = 0;        // the current engine
    int tradeId = 0;         // the current category: trade node id, or -1 for the keyword list
    int regionId = 0;        // region node id, or -1 for the keyword list
    QString specified;       // comma-separated engine ids of "指定引擎"
    int favouritesId = 0;    // > 0: only the records filed in this favourites category
    QString queryCondition;  // a data-query condition; when set it replaces every other choice
};

// The where-clause of an export: "1=1 " and the engine, range and favourites parts, or the query
// condition when there is one. The engines of a category are read from the main database. False
// with *error when the specified engine list is not a list of numbers.
bool BuildExportCondition(Database& main, const ExportChoice& choice, QString* condition, QString* error);

// The field captions of the custom field choice, in their order, with their columns.
const QStringList& ExportFieldCaptions();
QString ExportFieldColumn(const QString& caption);
// The columns for a field choice: "*" for "全部字段", otherwise the comma-separated captions
// replaced by their columns, in their order. False with *error naming an unknown caption.
bool ExportColumnsFor(const QString& fieldChoice, QString* columns, QString* error);

// --- Formats ---------------------------------------------------------------------------------

enum class ExportFormat { Unknown, Excel, Database, Text, Csv, Xlsx };
// By the file's extension, compared exactly with the lower-case forms.
ExportFormat ExportFormatOf(const QString& path);

struct ExportResult {
    bool ok = false;     // the files are complete
    QString error;       // why not
    QStringList files;   // the files written
    qint64 records = 0;
    // Set when the files are complete but the export marks of their records could not be
    // stored (the database error): "最新数据" would give these records again.
    QString markError;
};

// Writers of one format over open rows. Each writes TARGET.part and renames it over the target
// when it is complete; false with *error otherwise (nothing is left under the target name, and
// the part file is removed).
// Text: every value followed by a tab, lines ended by CR LF, UTF-8, no header.
bool WriteTextExport(ExportRows& rows, const QString& path, QString* error, const std::function<void()>& step = {});
// CSV: UTF-8 with a byte-order mark, a header of captions, RFC 4180 quoting, CR LF.
bool WriteCsvExport(ExportRows& rows, const QString& path, QString* error, const std::function<void()>& step = {});
// XLSX: one sheet, a header of captions, numbers for numeric columns.
bool WriteXlsxExport(ExportRows& rows, const QString& path, QString* error, const std::function<void()>& step = {});
// Database: an unencrypted SQLite file with one table 公司信息 of the rows' columns, filled in one
// transaction (an auto-increment column is numbered anew).
bool WriteDatabaseExport(ExportRows& rows, const QString& path, QString* error, const std::function<void()>& step = {});

// Header captions that replace the built-in ones (lower-case column -> caption).
using ColumnCaptions = QHash<QString, QString>;
// The captions the user gave the extra fields cs1 … cs8 (table fieldcaption of the main
// database); the other columns keep their built-in captions.
ColumnCaptions ExportColumnCaptions(Database& main);

// Exports "select columns from cominfo where condition" to the file, in the format of its
// extension (more than 60000 records to .xls give data1.xls, data2.xls, ...), then marks the
// exported records as exported now. Only a complete file marks its records. Part files left in
// the folder by killed exports are removed first. Errors name the file and the system's reason.
// The header rows of .xls, .xlsx and .csv carry the field captions (captions over the built-in
// ones); the database file keeps the column names, which programs reading it rely on.
ExportResult ExportRecords(Database& company, const QString& path, const QString& columns, const QString& condition,
                           const std::function<void()>& step = {}, const ColumnCaptions& captions = {});

// Records the export time of the records in the table ExportMark, in one transaction (waiting
// for another program's write lock up to the busy time-out). The newest-data choice of an export
// leaves marked records out. False with *error (the database's message) when nothing was marked.
bool MarkExported(Database& company, const QList<qint64>& ids, const QDateTime& when, QString* error = nullptr);

// --- Lists -----------------------------------------------------------------------------------

// One line per record whose value in the column is not blank after trimming (the value as read),
// lines ended by CR LF, UTF-8. No line to write (no records, or only blank values): no file. False with *error when the file cannot be
// written or the column does not exist. *lines: the lines written (0 when no file was written).
bool ExportColumnList(ExportRows& rows, const QString& column, const QString& path, QString* error,
                      qint64* lines = nullptr);
// One line per record from a template with <column> placeholders (and the Chinese aliases of
// the field captions). The first placeholder is the key field: records whose key value is blank
// give no line. Nothing is written when there is no line, no key field, or a key field that
// is not a listed field; a listed key that is not a column is an error. *lines: the lines written.
bool ExpandRecordTemplate(ExportRows& rows, const QString& recordTemplate, const QString& path, QString* error,
                          qint64* lines = nullptr);
// The template with its aliases rewritten to column placeholders.
QString RewriteTemplateAliases(const QString& recordTemplate);

} // namespace torvane
