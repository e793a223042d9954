/*
 * Exports company records to .xls, .db, .txt, .csv or .xlsx files and writes plain lists from
 * them. The caller's choices first become an SQL condition and a column list; ExportRecords then
 * opens an ExportRows cursor on them and hands it to the writer that fits the path's ending. The
 * writers share a pattern: open a part file, rewind and read the rows, check the cursor for a read
 * error, and only then rename the part to its target. After a successful export the ids read are
 * stored in ExportMark, which the "newest data" condition uses to leave those records out next
 * time.
 */
#include "export/Export.h"

#include "engines/Categories.h"
#include "export/Excel.h"
#include "export/PartFile.h"

#include <xlsxwriter.h>

#include <array>
#include <cerrno>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace torvane {

// --- Which records ---------------------------------------------------------------------------

bool BuildExportCondition(Database& main, const ExportChoice& choice, QString* condition, QString* error)
{
    // A ready query condition replaces all the other choices: engines, date range and favourites
    // are not looked at.
    if (!choice.queryCondition.isEmpty()) {
        *condition = choice.queryCondition;
        return true;
    }
    // Each part added below begins with " and ", so the "1=1" put in front at the end makes valid
    // SQL of any combination, or of none. Engine 5 with favourites 3 gives "1=1  and engineid=5
    // and favid=3".
    QString c;
    switch (choice.engines) {
    case ExportChoice::CurrentEngine:
        c += QStringLiteral(" and engineid=") + QString::number(choice.engineId);
        break;
    case ExportChoice::CurrentCategory: {
        int kind = 0;
        int id = 0;
        // The leading 0 keeps the list valid SQL when the category has no engines: "in (0)"
        // instead of empty brackets. When SelectedCategory returns false, no engine filter is
        // added.
        if (SelectedCategory(choice.tradeId, choice.regionId, &kind, &id)) {
            c += QStringLiteral(" and engineid in (0");
            for (int engineId : CategoryEngines(main, kind, id))
                c += QLatin1Char(',') + QString::number(engineId);
            c += QLatin1Char(')');
        }
        break;
    }
    case ExportChoice::SpecifiedEngines: {
        // Each id is turned into a number and back, so nothing but numbers and commas goes into
        // the SQL: "12, 07" becomes "12,7". An empty part, as in an empty list or after a trailing
        // comma, is an error.
        QStringList ids;
        for (const QString& part : choice.specified.split(QLatin1Char(','))) {
            bool ok = false;
            const qint64 id = part.trimmed().toLongLong(&ok);
            if (!ok) {
                if (error)
                    *error = QStringLiteral("the engine list '%1' is not a list of engine ids").arg(choice.specified);
                return false;
            }
            ids << QString::number(id);
        }
        c += QStringLiteral(" and engineid in (") + ids.join(QLatin1Char(',')) + QLatin1Char(')');
        break;
    }
    case ExportChoice::AllEngines:
        break;
    }
    if (choice.range == ExportChoice::NewestData)
        c += QStringLiteral(" and id not in (select id from ExportMark)");
    else if (choice.range == ExportChoice::TodayData)
        // The day part of the stored time ("yyyy-MM-dd HH:mm"), read the same way by both stores.
        c += QStringLiteral(" and substr(loaddate,1,10)=")
             + SqlQuote(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    if (choice.favouritesId > 0)
        c += QStringLiteral(" and favid=") + QString::number(choice.favouritesId);
    *condition = QStringLiteral("1=1 ") + c;
    return true;
}

// A caption's position here is the index into the column list of ExportFieldColumn, so both lists
// must be changed together and keep the same order.
const QStringList& ExportFieldCaptions()
{
    static const QStringList captions = {
        QStringLiteral("公司名称"), QStringLiteral("联系人"),   QStringLiteral("职务"),     QStringLiteral("联系电话"),
        QStringLiteral("传真号码"), QStringLiteral("手机号码"), QStringLiteral("地址"),     QStringLiteral("邮编"),
        QStringLiteral("经营范围"), QStringLiteral("邮件地址"), QStringLiteral("网址"),     QStringLiteral("公司简介"),
        QStringLiteral("数据来源")};
    return captions;
}

QString ExportFieldColumn(const QString& caption)
{
    static const QStringList columns = {
        QStringLiteral("name"), QStringLiteral("lxr"),   QStringLiteral("zw"),    QStringLiteral("tel"),
        QStringLiteral("fax"),  QStringLiteral("mobile"), QStringLiteral("address"), QStringLiteral("postcode"),
        QStringLiteral("jyfw"), QStringLiteral("email"), QStringLiteral("url"),   QStringLiteral("jj"),
        QStringLiteral("notefrom")};
    // 手机号码 stands at index 5 and gives "mobile". An unknown caption gives an empty string, which
    // ExportColumnsFor reports as an error.
    const qsizetype i = ExportFieldCaptions().indexOf(caption);
    return i < 0 ? QString() : columns.at(i);
}

bool ExportColumnsFor(const QString& fieldChoice, QString* columns, QString* error)
{
    if (fieldChoice == QStringLiteral("全部字段")) {
        *columns = QStringLiteral("*");
        return true;
    }
    // Each caption is looked up whole, so "邮件地址" is never mistaken for "地址".
    QStringList list;
    // The chosen order is kept: "公司名称,手机号码" gives "name,mobile". Empty parts between commas are
    // skipped, and *columns is set only after every caption has been found.
    for (const QString& caption : fieldChoice.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString column = ExportFieldColumn(caption.trimmed());
        if (column.isEmpty()) {
            if (error)
                *error = QStringLiteral("unknown field '%1'").arg(caption);
            return false;
        }
        list << column;
    }
    if (list.isEmpty()) {
        if (error)
            *error = QStringLiteral("no fields chosen");
        return false;
    }
    *columns = list.join(QLatin1Char(','));
    return true;
}

// --- Formats ---------------------------------------------------------------------------------

ExportFormat ExportFormatOf(const QString& path)
{
    // The comparison is case-sensitive. The endings exclude one another (a name ending in ".xlsx"
    // does not end in ".xls"), so the order of the tests does not matter.
    if (path.endsWith(QLatin1String(".xls")))
        return ExportFormat::Excel;
    if (path.endsWith(QLatin1String(".db")))
        return ExportFormat::Database;
    if (path.endsWith(QLatin1String(".txt")))
        return ExportFormat::Text;
    if (path.endsWith(QLatin1String(".csv")))
        return ExportFormat::Csv;
    if (path.endsWith(QLatin1String(".xlsx")))
        return ExportFormat::Xlsx;
    return ExportFormat::Unknown;
}

namespace {

// Writes chunks of bytes to the part file of the target and renames it on finish().
class ChunkFile {
public:
    // The 64 KiB above the flush limit leave room for the record that crosses it, because the
    // writers call flushIfFull only between records. A longer record just makes the buffer grow.
    explicit ChunkFile(const QString& path) : m_file(path) { buffer.reserve((1 << 20) + (1 << 16)); }
    bool open(QString* error) { return m_file.open(error); }
    QByteArray buffer;
    void flushIfFull()
    {
        if (buffer.size() >= (1 << 20))
            flush();
    }
    void flush()
    {
        m_file.write(buffer.constData(), buffer.size());
        buffer.resize(0); // keeps the capacity for the next chunk
    }
    // Must be the last call. Rows that stopped on a read error look like a normal end to the
    // writer's loop, so the cursor is asked here, and the part file is discarded instead of being
    // renamed.
    bool finish(ExportRows& rows, QString* error)
    {
        flush();
        if (rows.failed()) {
            m_file.discard();
            if (error)
                *error = QStringLiteral("reading the records failed: %1").arg(rows.error());
            return false;
        }
        return m_file.commit(error);
    }

private:
    PartFile m_file;
};

// Appends the bytes as view() gives them, without a detour through QString for each value.
void appendValueText(ExportRows& rows, int i, QByteArray& out)
{
    const std::string_view v = rows.view(i);
    if (!v.empty())
        out.append(v.data(), qsizetype(v.size()));
}

} // namespace

// Writes one line per record and no caption line. A tab follows each value, the last one included:
// the values a and b give a, tab, b, tab, CR LF.
bool WriteTextExport(ExportRows& rows, const QString& path, QString* error, const std::function<void()>& step)
{
    ChunkFile file(path);
    if (!file.open(error))
        return false;
    const int n = int(rows.columns().size());
    rows.rewind();
    while (rows.next()) {
        for (int i = 0; i < n; ++i) {
            appendValueText(rows, i, file.buffer);
            file.buffer += '\t';
        }
        file.buffer += "\r\n";
        file.flushIfFull();
        if (step)
            step();
    }
    return file.finish(rows, error);
}

namespace {

// A spreadsheet takes a cell that starts with one of these for a formula (or, with tab and
// carriage return, strips them and looks again).
bool startsLikeFormula(std::string_view value)
{
    if (value.empty())
        return false;
    const char c = value.front();
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// formulaGuard: a leading apostrophe before a text that a spreadsheet would run as a formula, so
// it shows the text instead.
void appendCsvField(std::string_view value, QByteArray& out, bool formulaGuard = false)
{
    // Decided on the value as it stands, before any quoting, since a quoted field would begin with
    // the quote instead of the formula sign.
    const bool guard = formulaGuard && startsLikeFormula(value);
    // The bytes that make a field quoted: a lookup per byte is far cheaper than a search for each.
    static const auto special = [] {
        std::array<bool, 256> t{};
        for (const unsigned char c : {'"', ',', '\r', '\n'})
            t[c] = true;
        return t;
    }();
    bool quote = false;
    // The cast keeps the index within 0 … 255; UTF-8 bytes above 127 would be negative where char
    // is signed.
    for (const char ch : value)
        quote |= special[static_cast<unsigned char>(ch)];
    if (!quote) {
        if (guard)
            out += '\'';
        out.append(value.data(), qsizetype(value.size()));
        return;
    }
    // The apostrophe goes inside the quotes, where it is part of the value: =1,2 becomes "'=1,2".
    // Quotes within the value are doubled: a"b,c becomes "a""b,c".
    out += '"';
    if (guard)
        out += '\'';
    for (char ch : value) {
        if (ch == '"')
            out += '"';
        out += ch;
    }
    out += '"';
}

} // namespace

bool WriteCsvExport(ExportRows& rows, const QString& path, QString* error, const std::function<void()>& step)
{
    ChunkFile file(path);
    if (!file.open(error))
        return false;
    const QList<ExportColumn>& columns = rows.columns();
    const int n = int(columns.size());
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding; without it some
    // would read Chinese text in the local code page.
    file.buffer += "\xEF\xBB\xBF";
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            file.buffer += ',';
        appendCsvField(columns[i].caption.toUtf8().toStdString(), file.buffer, true);
    }
    file.buffer += "\r\n";
    rows.rewind();
    while (rows.next()) {
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                file.buffer += ',';
            // Numbers of numeric columns ("-12") stay numbers; every text is guarded.
            // (The type is read before the text: reading the text converts the value.)
            if (!rows.isNull(i)) {
                // Both the column's kind and the value itself must be numeric, so a text stored in
                // a numeric column is guarded too. A null value writes nothing between its commas.
                const bool number = columns[i].kind != ExportColumn::Text && rows.isNumber(i);
                appendCsvField(rows.view(i), file.buffer, !number);
            }
        }
        file.buffer += "\r\n";
        file.flushIfFull();
        if (step)
            step();
    }
    return file.finish(rows, error);
}

// Once the workbook exists, errors only clear ok and control runs on to workbook_close, which also
// frees the book. A return from within the loops would leak it, so new error cases should clear ok
// as well.
bool WriteXlsxExport(ExportRows& rows, const QString& path, QString* error, const std::function<void()>& step)
{
    constexpr qint64 maxRows = 1048575; // below the header row
    // The library writes the whole file when the workbook is closed, into the part file that
    // is held from here on.
    PartFile part(path);
    if (!part.open(error))
        return false;
    const QByteArray partName = QFile::encodeName(part.partPath());
    lxw_workbook_options options{};
    // In this mode a row leaves memory once the next one is started, so memory does not grow with
    // the number of records. In return, the cells must be written in row order, as the loop below
    // does.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = nullptr;
    lxw_workbook* book = workbook_new_opt(partName.constData(), &options);
    if (!book) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    const QList<ExportColumn>& columns = rows.columns();
    const int n = int(columns.size());
    // A sheet has 16384 columns. With more, no cell is written, and the export ends in the failure
    // branch after the workbook is closed.
    bool ok = n <= 16384;
    for (int i = 0; ok && i < n; ++i)
        ok = worksheet_write_string(sheet, 0, lxw_col_t(i), columns[i].caption.toUtf8().constData(), nullptr)
             == LXW_NO_ERROR;
    qint64 row = 0;
    QString reason;
    rows.rewind();
    while (ok && rows.next()) {
        // Row 0 holds the captions, so the first record goes to row 1 and record 1048576 is the
        // first without a place. The export then fails as a whole instead of dropping the
        // remaining records.
        if (++row > maxRows) {
            ok = false;
            reason = QStringLiteral("more than %1 records do not fit one .xlsx sheet").arg(maxRows);
            break;
        }
        for (int i = 0; ok && i < n; ++i) {
            if (rows.isNull(i))
                continue;
            const ExportColumn::Kind kind = columns[i].kind;
            lxw_error e = LXW_NO_ERROR;
            if (kind == ExportColumn::Integer || kind == ExportColumn::AutoId)
                e = worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(i), double(rows.integer(i)), nullptr);
            else if (kind == ExportColumn::Number)
                e = worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(i), rows.number(i), nullptr);
            else {
                QByteArray text = rows.utf8(i);
                // A cell holds at most 32767 characters; a pair of surrogates is never cut.
                if (text.size() > 32767) {
                    // UTF-8 never has fewer bytes than UTF-16 has units, so texts up to 32767
                    // bytes skip this count. 12000 Chinese characters of three bytes each take
                    // 36000 bytes and do get here, but keep is then 12000 and nothing is cut.
                    const QString whole = rows.text(i);
                    qsizetype keep = qMin<qsizetype>(whole.size(), 32767);
                    // With keep at 32767 the last unit kept is at index 32766. If that one opens a
                    // surrogate pair, keep drops to 32766 and the whole character is left out.
                    if (keep < whole.size() && whole.at(keep - 1).isHighSurrogate())
                        --keep;
                    text = whole.left(keep).toUtf8();
                }
                e = worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(i), text.constData(), nullptr);
            }
            ok = e == LXW_NO_ERROR;
        }
        if (step)
            step();
    }
    ok = ok && !rows.failed();
    // Closing writes the file: its result decides whether the export is complete.
    const lxw_error closed = workbook_close(book);
    // The most specific cause is reported: the row limit first, then a read error, then the
    // library's own message, and the general text when none of these applies.
    if (!ok || closed != LXW_NO_ERROR) {
        part.discard();
        if (error)
            *error = !reason.isEmpty() ? reason
                     : rows.failed()   ? QStringLiteral("reading the records failed: %1").arg(rows.error())
                     : closed != LXW_NO_ERROR
                         ? QStringLiteral("cannot write %1: %2").arg(path, QString::fromUtf8(lxw_strerror(closed)))
                         : QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return part.commit(error);
}

bool WriteDatabaseExport(ExportRows& rows, const QString& path, QString* error, const std::function<void()>& step)
{
    PartFile part(path);
    if (!part.open(error))
        return false;
    Database db;
    // The database is closed before the part file: closing another descriptor of the file
    // would drop the database's own locks.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        db.close();
        part.discard();
        return false;
    };
    if (!db.openPlain(part.partPath(), true))
        return fail(QStringLiteral("cannot write %1: %2").arg(path, db.lastError()));
    // No journal: a failed export removes the whole file anyway, and a killed one leaves only
    // the part file for the next export to remove.
    db.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
    const QList<ExportColumn>& columns = rows.columns();
    QStringList defs, inserted;
    // Maps each parameter of the INSERT to its source column. With an AutoId column followed by
    // two others it holds 1 and 2: parameter 0 takes column 1, parameter 1 takes column 2.
    QList<int> insertedIndex;
    auto quoted = [](const QString& name) {
        // Doubling the quotes keeps a column name that contains one a single SQL identifier.
        QString s = name;
        s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + s + QLatin1Char('"');
    };
    for (int i = 0; i < columns.size(); ++i) {
        const ExportColumn& c = columns[i];
        QString type;
        switch (c.kind) {
        case ExportColumn::Integer: type = QStringLiteral("INT"); break;
        case ExportColumn::Number: type = QStringLiteral("FLOAT"); break;
        // SQLite numbers this column itself. It is left out of the INSERT, so the new table does
        // not carry over the source's values.
        case ExportColumn::AutoId: type = QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"); break;
        case ExportColumn::Text: type = QStringLiteral("TEXT"); break;
        }
        defs << quoted(c.name) + QLatin1Char(' ') + type;
        if (c.kind != ExportColumn::AutoId) {
            inserted << quoted(c.name);
            insertedIndex << i;
        }
    }
    if (!db.exec(QStringLiteral("CREATE TABLE \"公司信息\"(") + defs.join(QLatin1Char(',')) + QLatin1Char(')')))
        return fail(QStringLiteral("cannot create the table: %1").arg(db.lastError()));
    // One transaction around all the inserts spares SQLite a commit for each record. With the
    // journal off it could not be rolled back, which is why fail removes the file instead.
    if (!db.begin())
        return fail(db.lastError());
    if (!inserted.isEmpty()) {
        QStringList marks;
        for (int k = 0; k < inserted.size(); ++k)
            marks << QStringLiteral("?");
        Query insert(db, QStringLiteral("INSERT INTO \"公司信息\"(") + inserted.join(QLatin1Char(','))
                             + QStringLiteral(") VALUES(") + marks.join(QLatin1Char(',')) + QLatin1Char(')'));
        if (!insert.isValid())
            return fail(db.lastError());
        rows.rewind();
        bool ok = true;
        while (ok && rows.next()) {
            // The statement is prepared once and used for all the records; SQLite refuses new
            // bindings until the previous run has been reset.
            insert.reset();
            for (int k = 0; k < insertedIndex.size(); ++k) {
                const int i = insertedIndex[k];
                if (rows.isNull(i))
                    insert.bind(k, QVariant());
                else if (columns[i].kind == ExportColumn::Integer)
                    insert.bind(k, rows.integer(i));
                else if (columns[i].kind == ExportColumn::Number)
                    insert.bind(k, rows.number(i));
                else
                    insert.bind(k, rows.text(i));
            }
            ok = insert.exec();
            if (step)
                step();
        }
        // A read error ends the loop with ok still true, so both must be tested. It also comes
        // first in the message, since db knows nothing of it.
        if (!ok || rows.failed())
            return fail(rows.failed() ? QStringLiteral("reading the records failed: %1").arg(rows.error())
                                      : QStringLiteral("cannot write the records: %1").arg(db.lastError()));
    }
    if (!db.commit())
        return fail(db.lastError());
    db.close();
    return part.commit(error);
}

bool MarkExported(Database& company, const QList<qint64>& ids, const QDateTime& when, QString* error)
{
    if (ids.isEmpty())
        return true;
    if (!company.beginWrite()) {
        if (error)
            *error = company.lastError();
        return false;
    }
    // The ids come in ascending order; each run of consecutive ids is marked by one statement.
    bool ok = true;
    {
        // The recursive part counts from ?1 to ?2, so a run costs one statement however long it
        // is. The surrounding block ends the statement's life before the commit or rollback.
        Query insert(company, QStringLiteral("with recursive run(i) as (select cast(?1 as bigint) union all select i+1 from run "
                                             "where i<cast(?2 as bigint)) ")
                                  + company.insertOrReplace(QStringLiteral("ExportMark"), QStringLiteral("id"),
                                                            {QStringLiteral("id"), QStringLiteral("LastExport")},
                                                            QStringLiteral("select i, cast(?3 as text) from run where 1=1")));
        const QString time = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        ok = insert.isValid();
        // The body moves i past the whole run. For 1, 2, 3, 7 the first pass takes j to index 2
        // and marks 1 to 3, and the second marks 7 alone. Ids out of order would only give more
        // and shorter runs.
        for (qsizetype i = 0; ok && i < ids.size();) {
            qsizetype j = i;
            while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1)
                ++j;
            ok = insert.bind(0, ids[i]) && insert.bind(1, ids[j]) && insert.bind(2, time) && insert.exec();
            insert.reset();
            i = j + 1;
        }
    }
    if (ok && company.commit())
        return true;
    // The message is fetched before the rollback, which could replace it. The rollback takes back
    // the runs already marked, so either all the ids are marked or none of this call's.
    if (error)
        *error = company.lastError();
    company.rollback();
    return false;
}

ColumnCaptions ExportColumnCaptions(Database& main)
{
    ColumnCaptions captions;
    static const QRegularExpression extra(QStringLiteral("^cs[1-8]$"));
    // The rows come in id order. A later caption of the user's replaces an earlier one, while the
    // built-in 附加1 is taken only as long as cs1 has no entry. Columns other than cs1 to cs8 are
    // ignored.
    Query q(main, QStringLiteral("select comname, fieldcaption from fieldcaption where tablename='cominfo' order by id"));
    while (q.next()) {
        const QString column = q.text(0).trimmed().toLower();
        const QString caption = q.text(1).trimmed();
        // A caption the user gave wins over a row that still holds the built-in one.
        if (extra.match(column).hasMatch() && !caption.isEmpty()
            && (caption != ExcelCaption(column) || !captions.contains(column)))
            captions.insert(column, caption);
    }
    return captions;
}

// The order of the steps matters: the path is checked before anything is touched, the records are
// read inside one transaction, and the marks are stored only after the file is complete. A failed
// export therefore marks nothing, and its records still count as new.
ExportResult ExportRecords(Database& company, const QString& path, const QString& columns, const QString& condition,
                           const std::function<void()>& step, const ColumnCaptions& captions)
{
    ExportResult r;
    const ExportFormat format = ExportFormatOf(path);
    if (format == ExportFormat::Unknown) {
        r.error = QStringLiteral("unknown file type of %1 (use .xls, .db, .txt, .csv or .xlsx)").arg(path);
        return r;
    }
    const QFileInfo info(path);
    if (!info.dir().exists()) {
        r.error = QStringLiteral("cannot write %1: %2").arg(path, SystemReason(ENOENT));
        return r;
    }
    if (info.isDir()) {
        r.error = QStringLiteral("cannot write %1: %2").arg(path, SystemReason(EISDIR));
        return r;
    }
    // Part files that killed exports left in this folder go first.
    RemoveStaleExportParts(info.path());
    // One read snapshot; the ids of the rows written are kept for the export mark.
    company.begin();
    const QString where = QStringLiteral(" from cominfo where ") + condition;
    QList<qint64> ids;
    {
        // The id is selected once more behind the chosen columns, so it is available whichever
        // fields the user picked. Sorting by it gives MarkExported the ascending ids that form
        // long runs.
        ExportRows rows(company, QStringLiteral("select ") + columns + QStringLiteral(", id") + where
                                     + QStringLiteral(" order by id"),
                        true);
        if (!rows.isValid()) {
            company.rollback();
            r.error = QStringLiteral("the records cannot be read: %1").arg(rows.error());
            return r;
        }
        rows.setCaptions(captions);
        switch (format) {
        case ExportFormat::Excel: {
            TDS2Excel excel(rows);
            excel.step = step;
            r.files = excel.WriteFiles(path, true, &r.error);
            // WriteFiles clears the error on success, so an empty text means success. A split that
            // fails at its third file has already finished two, and these are removed here.
            r.ok = r.error.isEmpty();
            if (!r.ok) {
                for (const QString& f : r.files)
                    QFile::remove(f);
                r.files.clear();
            }
            break;
        }
        case ExportFormat::Database: r.ok = WriteDatabaseExport(rows, path, &r.error, step); break;
        case ExportFormat::Text: r.ok = WriteTextExport(rows, path, &r.error, step); break;
        case ExportFormat::Csv: r.ok = WriteCsvExport(rows, path, &r.error, step); break;
        case ExportFormat::Xlsx: r.ok = WriteXlsxExport(rows, path, &r.error, step); break;
        case ExportFormat::Unknown: break;
        }
        // Only the Excel writer can produce several files and reports their names itself; the
        // other formats write exactly the path.
        if (r.ok && format != ExportFormat::Excel)
            r.files = {path};
        // Taken out here because rows ends with this block, before the read transaction is closed.
        ids = rows.ids();
    }
    company.commit();
    if (r.ok) {
        r.records = ids.size();
        // The records written are now exported: "最新数据" leaves them out from here on. When
        // the marks cannot be stored the file stays, and the caller says that these records
        // count as new again.
        QString why;
        // Has to follow the commit above, as it opens a write transaction of its own. r.ok stays
        // true when marking fails, so markError is the only sign of it and must not be empty.
        if (!MarkExported(company, ids, QDateTime::currentDateTime(), &why))
            r.markError = why.isEmpty() ? QStringLiteral("unknown database error") : why;
    }
    return r;
}

// --- Lists -----------------------------------------------------------------------------------

namespace {

bool writeLines(const QByteArray& content, const QString& path, QString* error)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), which is
    // reached only after a complete write. On a failure an existing file at the path keeps its
    // content.
    if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
}

// Ends a list after its rows were read: a failed read is the error; a list without lines writes
// no file, as without records; else the lines are written and counted.
bool finishList(ExportRows& rows, const QByteArray& out, qint64 count, const QString& path, QString* error,
                qint64* lines)
{
    // The read error is tested before the count, so that a failed read without lines is not taken
    // for an empty list. *lines is set last: above zero, it means that the file has been written.
    if (rows.failed()) {
        if (error)
            *error = rows.error();
        return false;
    }
    if (count == 0)
        return true;
    if (!writeLines(out, path, error))
        return false;
    if (lines)
        *lines = count;
    return true;
}

int columnIndex(ExportRows& rows, const QString& column)
{
    // Names are compared exactly, case included; when a name occurs twice, the first column is
    // taken.
    const QList<ExportColumn>& columns = rows.columns();
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name == column)
            return i;
    return -1;
}

} // namespace

bool ExportColumnList(ExportRows& rows, const QString& column, const QString& path, QString* error, qint64* lines)
{
    if (lines)
        *lines = 0;
    const int index = columnIndex(rows, column);
    if (index < 0) {
        if (error)
            *error = QStringLiteral("no column %1").arg(column);
        return false;
    }
    rows.rewind();
    // No rows at all is a success without a file, unless the read failed. Otherwise the first row
    // is already fetched, which is why the loop tests at its end.
    if (!rows.next())
        return !rows.failed();
    QByteArray out;
    qint64 count = 0;
    do {
        const QString value = rows.text(index);
        // Trimming serves only this test. A blank value gives no line, while others are written as
        // stored, outer blanks included.
        if (!value.trimmed().isEmpty()) {
            out += value.toUtf8() + "\r\n";
            ++count;
        }
    } while (rows.next());
    return finishList(rows, out, count, path, error, lines);
}

QString RewriteTemplateAliases(const QString& recordTemplate)
{
    static const char* const aliases[][2] = {
        {"<邮件地址>", "<email>"}, {"<公司名称>", "<name>"},   {"<联系人>", "<lxr>"},     {"<联系电话>", "<tel>"},
        {"<传真号码>", "<fax>"},   {"<地址>", "<address>"},    {"<邮编>", "<postcode>"},  {"<网址>", "<url>"},
        {"<数据来源>", "<notefrom>"}, {"<手机号码>", "<mobile>"}, {"<经营范围>", "<jyfw>"}, {"<职务>", "<zw>"}};
    // The angle brackets belong to each pattern, so the alias for 地址 does not match inside the one
    // for 邮件地址, and the same words in the plain text of the template stay as they are.
    QString t = recordTemplate;
    for (const auto& a : aliases)
        t.replace(QString::fromUtf8(a[0]), QString::fromUtf8(a[1]));
    return t;
}

bool ExpandRecordTemplate(ExportRows& rows, const QString& recordTemplate, const QString& path, QString* error,
                          qint64* lines)
{
    if (lines)
        *lines = 0;
    // The first placeholder becomes the key: a template that starts with the email placeholder
    // writes lines only for records that have an email. A template without a placeholder, or with
    // a first one unknown to keyList, ends as a success with no file and *lines at 0.
    const QString t = RewriteTemplateAliases(recordTemplate);
    const qsizetype open = t.indexOf(QLatin1Char('<'));
    if (open < 0)
        return true;
    const qsizetype close = t.indexOf(QLatin1Char('>'), open + 1);
    const QString key = close < 0 ? t.mid(open + 1) : t.mid(open + 1, close - open - 1);
    static const QString keyList = QStringLiteral("email,name,lxr,tel,fax,address,postcode,url,notefrom,mobile,jyfw,zw,");
    if (key.isEmpty() || !keyList.contains(key + QLatin1Char(',')))
        return true;
    rows.rewind();
    if (!rows.next())
        return !rows.failed();
    // Looked up only once a row exists, so an empty result succeeds even when the key's column was
    // not selected.
    const int keyIndex = columnIndex(rows, key);
    if (keyIndex < 0) {
        if (error)
            *error = QStringLiteral("no column %1").arg(key);
        return false;
    }
    const QList<ExportColumn>& columns = rows.columns();
    // Built once for all the records, in column order. A placeholder whose column is not among the
    // rows' columns stays in the line unchanged.
    QStringList placeholders;
    for (const ExportColumn& c : columns)
        placeholders << QLatin1Char('<') + c.name + QLatin1Char('>');
    QByteArray out;
    qint64 count = 0;
    do {
        // In a do-while loop, continue jumps to the condition, so the next row is still fetched.
        if (rows.text(keyIndex).trimmed().isEmpty())
            continue;
        // With the columns name and tel, a name that contains the tel placeholder gets the number
        // filled in when tel's turn comes. A tel that contains the name placeholder keeps it, as
        // name has already been replaced.
        QString line = t;
        // Column after column over the whole line: a value holding a later placeholder is
        // replaced again, as the template language defines.
        for (int i = 0; i < columns.size(); ++i)
            line.replace(placeholders[i], rows.text(i));
        out += line.toUtf8() + "\r\n";
        ++count;
    } while (rows.next());
    return finishList(rows, out, count, path, error, lines);
}

} // namespace torvane
