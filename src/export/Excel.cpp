/*
 * Builds spreadsheet files as byte strings of BIFF records. Each function in biff returns one
 * finished record, and TDS2Excel::WriteFiles strings them together: beginning-of-file, code page,
 * an optional row of captions, the cells row by row, end-of-file. The rows come from an ExportRows
 * cursor, which WriteFiles rewinds once and then reads one row ahead, so that at the end of a file
 * it knows whether another must follow. ExcelFileNames supplies the numbered names of such a
 * split.
 */
#include "export/Excel.h"

#include "base/TextUtil.h"
#include "export/PartFile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstdio>
#include <cstring>

namespace torvane {

namespace biff {

namespace {

void put16(QByteArray& b, quint16 v)
{
    const char bytes[2] = {char(v & 0xff), char(v >> 8)};
    b.append(bytes, 2);
}

void put32(QByteArray& b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}

// length counts the bytes after this four-byte head. The caller must append exactly that many,
// since a reader finds the next record by it.
QByteArray head(quint16 type, quint16 length)
{
    QByteArray b;
    b.reserve(4 + length);
    put16(b, type);
    put16(b, length);
    return b;
}

// Row, column and format fill the first six bytes of the body, so length is 6 plus what the caller
// appends: 10 for an integer, 14 for a double.
QByteArray cell(quint16 type, quint16 length, quint16 row, quint16 col, quint16 format)
{
    QByteArray b = head(type, length);
    put16(b, row);
    put16(b, col);
    put16(b, format);
    return b;
}

} // namespace

QByteArray Bof()
{
    QByteArray b = head(0x0809, 8);
    put16(b, 0);      // version
    put16(b, 0x0010); // worksheet
    put16(b, 0);
    put16(b, 0);
    return b;
}

QByteArray Codepage(quint16 codepage)
{
    QByteArray b = head(0x0042, 2);
    put16(b, codepage);
    return b;
}

QByteArray Blank(quint16 row, quint16 col)
{
    return cell(0x0201, 6, row, col, 23);
}

QByteArray Integer(quint16 row, quint16 col, qint64 value)
{
    constexpr qint64 low = -(qint64(1) << 29), high = (qint64(1) << 29) - 1;
    if (value < low || value > high)
        return Number(row, col, double(value));
    QByteArray b = cell(0x027E, 10, row, col, 0);
    // 5 is stored as 5 × 4 + 2 = 22, where the added 2 marks an integer. At the upper bound the
    // result is 2^31 − 2, which still fits 32 bits.
    put32(b, quint32(qint32(value) * 4 + 2));
    return b;
}

QByteArray Number(quint16 row, quint16 col, double value)
{
    QByteArray b = cell(0x0203, 14, row, col, 0);
    quint64 bits = 0;
    // The bits are copied into an integer so that the low half can be written first on any
    // machine: 1.0 gives 00000000, then 3FF00000.
    std::memcpy(&bits, &value, sizeof bits);
    put32(b, quint32(bits & 0xffffffffu));
    put32(b, quint32(bits >> 32));
    return b;
}

QByteArray Label(quint16 row, quint16 col, const QString& text)
{
    QByteArray bytes = ToGbk(text);
    // The limit counts GBK bytes, not characters: 127 Chinese characters of two bytes each just
    // fit. The length is taken after the cut, because the record head and the text's own count
    // both depend on it.
    if (bytes.size() > 254)
        bytes = ToGbk(GbkLeft(text, 254));
    const quint16 length = quint16(bytes.size());
    QByteArray b = cell(0x0204, quint16(length + 8), row, col, 0);
    put16(b, length);
    b.append(bytes);
    return b;
}

QByteArray Eof()
{
    return head(0x000A, 0);
}

} // namespace biff

QString ExcelCaption(const QString& column)
{
    static const QHash<QString, QString> captions = {
        {QStringLiteral("name"), QStringLiteral("公司名称")},   {QStringLiteral("lxr"), QStringLiteral("联系人")},
        {QStringLiteral("zw"), QStringLiteral("职务")},         {QStringLiteral("jyfw"), QStringLiteral("经营范围")},
        {QStringLiteral("tel"), QStringLiteral("联系电话")},    {QStringLiteral("mobile"), QStringLiteral("手机")},
        {QStringLiteral("fax"), QStringLiteral("传真")},        {QStringLiteral("address"), QStringLiteral("地址")},
        {QStringLiteral("postcode"), QStringLiteral("邮编")},   {QStringLiteral("email"), QStringLiteral("电子邮件")},
        {QStringLiteral("url"), QStringLiteral("网址")},        {QStringLiteral("jj"), QStringLiteral("公司简介")},
        {QStringLiteral("cs1"), QStringLiteral("附加1")},       {QStringLiteral("cs2"), QStringLiteral("附加2")},
        {QStringLiteral("cs3"), QStringLiteral("附加3")},       {QStringLiteral("cs4"), QStringLiteral("附加4")},
        {QStringLiteral("cs5"), QStringLiteral("附加5")},       {QStringLiteral("cs6"), QStringLiteral("附加6")},
        {QStringLiteral("cs7"), QStringLiteral("附加7")},       {QStringLiteral("cs8"), QStringLiteral("附加8")},
        {QStringLiteral("id"), QStringLiteral("流水号ID")},     {QStringLiteral("notefrom"), QStringLiteral("数据来源")},
        {QStringLiteral("engineid"), QStringLiteral("引擎ID")}, {QStringLiteral("loaddate"), QStringLiteral("搜索时间")},
        {QStringLiteral("favid"), QStringLiteral("收藏夹ID")},
    };
    const QString lower = column.toLower();
    return captions.value(lower, lower);
}

QStringList ExcelFileNames(const QString& path, int fileCount)
{
    if (fileCount <= 0)
        return {path};
    const QFileInfo info(path);
    QString folder = info.path();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // Only the last extension counts, and it keeps its dot: "a.b.xls" splits into "a.b" and
    // ".xls", so index 2 gives "a.b2.xls". Without an extension the number ends the name.
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString base = info.fileName().left(info.fileName().size() - suffix.size());
    QStringList names;
    for (int i = 1; i <= fileCount; ++i)
        names << folder + base + QString::number(i) + suffix;
    return names;
}

int ExcelFileCount(qint64 records)
{
    if (records <= kExcelRowsPerFile)
        return 0;
    // Adding 59999 before the division rounds up: 60001 records give 120000 / 60000 = 2.
    return int((records + kExcelRowsPerFile - 1) / kExcelRowsPerFile);
}

QStringList TDS2Excel::WriteFiles(const QString& path, bool header, QString* error)
{
    QStringList written;
    const QList<ExportColumn>& columns = m_rows.columns();
    const int n = int(columns.size());
    // Files finished earlier stay on disk when a later one fails; the returned list lets the
    // caller remove them.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return written;
    };
    m_rows.rewind();
    // Without any row the loop below still runs once and writes one file, with no more than the
    // header in it.
    bool more = m_rows.next();
    for (int index = 1;; ++index) {
        // Each file is written beside its target and renamed when complete. The first file's
        // name depends on whether a second one follows, which is known only at its end.
        const QString target = index == 1 ? path : ExcelFileNames(path, index).constLast();
        PartFile file(target);
        QString why;
        if (!file.open(&why))
            return fail(why);
        QByteArray out = biff::Bof();
        out += biff::Codepage(936);
        // Starts again at 0 in each file. Below a header the last record lands in row 60000,
        // within 16 bits.
        quint16 row = 0;
        if (header) {
            for (int c = 0; c < n; ++c)
                out += biff::Label(row, quint16(c), columns[c].caption);
            ++row;
        }
        int inFile = 0;
        while (more && inFile < kExcelRowsPerFile) {
            for (int c = 0; c < n; ++c) {
                const quint16 col = quint16(c);
                if (m_rows.isNull(c))
                    out += biff::Blank(row, col);
                else if (columns[c].kind == ExportColumn::Integer || columns[c].kind == ExportColumn::AutoId)
                    out += biff::Integer(row, col, m_rows.integer(c));
                else if (columns[c].kind == ExportColumn::Number)
                    out += biff::Number(row, col, m_rows.number(c));
                else
                    out += biff::Label(row, col, m_rows.text(c));
            }
            ++row;
            ++inFile;
            if (step)
                step();
            if (out.size() > (1 << 20)) {
                file.write(out.constData(), out.size());
                out.clear();
            }
            more = m_rows.next();
        }
        out += biff::Eof();
        file.write(out.constData(), out.size());
        // A read error ends the row loop just as the last row does, so it must be ruled out before
        // the file gets its final name.
        if (m_rows.failed())
            return fail(QStringLiteral("reading the records failed: %1").arg(m_rows.error()));
        // For data.xls, exactly 60000 rows leave more false and the name unchanged; with 60001
        // this file becomes data1.xls and the next data2.xls.
        const QString name = index == 1 && more ? ExcelFileNames(path, 1).constFirst() : target;
        if (!file.commit(name, &why))
            return fail(why);
        written << name;
        if (!more)
            break;
    }
    if (error)
        error->clear();
    return written;
}

} // namespace torvane
