#pragma once
// The spreadsheet writer: a bare stream of BIFF records (one worksheet, no workbook globals)
// that spreadsheet programs open directly. Texts are GBK, announced by a CODEPAGE record (936)
// right after the beginning-of-file record. More than 60000 rows go into several files.

#include "export/ExportRows.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace torvane {

// The single BIFF records, byte for byte (little-endian).
namespace biff {
QByteArray Bof();                                     // 09 08 08 00 00 00 10 00 00 00 00 00
QByteArray Codepage(quint16 codepage);                // 42 00 02 00 cp
QByteArray Blank(quint16 row, quint16 col);           // format index 23
// An RK integer cell (value × 4 + 2); a value outside −2^29 … 2^29−1, which RK cannot hold, is
// written as a number cell instead.
QByteArray Integer(quint16 row, quint16 col, qint64 value);
QByteArray Number(quint16 row, quint16 col, double value);
// A label cell with the text's GBK bytes, cut to at most 254 bytes between characters.
QByteArray Label(quint16 row, quint16 col, const QString& text);
QByteArray Eof();                                     // 0A 00 00 00
} // namespace biff

// The header caption of a record column (compared in lower case): the field names the window
// shows, the bookkeeping columns included; any other column keeps its name in lower case.
QString ExcelCaption(const QString& column);

// Rows per file.
inline constexpr int kExcelRowsPerFile = 60000;

// The file names of a split: fileCount 0 gives the path itself; n > 0 gives folder + base name
// + index + extension for the indexes 1 … n ("data.xls" → "data1.xls", "data2.xls").
QStringList ExcelFileNames(const QString& path, int fileCount);
// How many files a number of records needs: 0 (one file at the path) up to 60000 records,
// otherwise ceiling(records / 60000).
int ExcelFileCount(qint64 records);

class TDS2Excel {
public:
    explicit TDS2Excel(ExportRows& rows) : m_rows(rows) {}
    // Called once per record written.
    std::function<void()> step;

    // Writes the rows from the first one on, 60000 to a file (each file with the header row when
    // header is set), and returns the names written: the path itself when the rows fit one file,
    // otherwise the numbered names of ExcelFileNames. Each file is written beside its target and
    // renamed when complete, so a failure leaves no half file under a target name. On a failure
    // *error says why and the names written so far are returned.
    QStringList WriteFiles(const QString& path, bool header, QString* error = nullptr);

private:
    ExportRows& m_rows;
};

} // namespace torvane
