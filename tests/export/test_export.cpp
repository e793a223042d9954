// Exports of stored records: the BIFF records byte for byte, the split into several files, the
// other formats, the field choice and the export mark.
#include "BiffReader.h"

#include "base/TextUtil.h"
#include "export/Excel.h"
#include "export/Export.h"
#include "export/PartFile.h"
#include "store/Schema.h"
#include "support/OrdinaryUser.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// Turns spaced pairs of digits into bytes, so the expected records can be written as in a dump:
// "A8 03" gives the bytes A8 and 03.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A file that cannot be opened gives "<missing>", which keeps it apart from an empty file, whose
// content is "".
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A short write counts as failure, so a test does not go on with a file that is half there.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Compared by the tests to tell a machine without unzip, where a check is left out, from an
// archive that unzip could not read, which is a failure.
const char* const UnzipMissing = "unzip is not installed";

// The first sheet of an .xlsx file as unzip gives it; *error says why it could not be read:
// UnzipMissing when there is no unzip to run, otherwise unzip's exit code (a broken archive gives
// 9 or 11).
QByteArray xlsxSheet(const QString& path, QString* error)
{
    QProcess unzip;
    // -p sends the entry's content to standard output, so nothing is unpacked into the test
    // directory.
    unzip.start("unzip", {"-p", path, "xl/worksheets/sheet1.xml"});
    if (!unzip.waitForStarted(10000)) {
        *error = UnzipMissing;
        return {};
    }
    // QProcess collects the output while waiting, so it can be read in one piece after the program
    // has ended.
    if (!unzip.waitForFinished(10000)) {
        *error = "unzip did not finish";
        return {};
    }
    // Both conditions are needed: after a crash the exit code alone says nothing reliable.
    if (unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0) {
        *error = QString("unzip exited with %1").arg(unzip.exitCode());
        return {};
    }
    return unzip.readAllStandardOutput();
}

// The texts of the cells of an .xlsx file's first sheet, row by row; *error says why the sheet
// could not be read (as xlsxSheet, or not well-formed XML).
QList<QStringList> xlsxCells(const QString& path, QString* error)
{
    // xlsxSheet writes *error on failure only, so the caller must pass an empty string; an old
    // message would be taken for a new failure.
    const QByteArray sheet = xlsxSheet(path, error);
    if (!error->isEmpty())
        return {};
    QList<QStringList> rows;
    QXmlStreamReader xml(sheet);
    while (!xml.atEnd()) {
        xml.readNext();
        // A <row> opens a new list, and the text of each <t> or <v> joins the latest row. A cell
        // with neither adds nothing, so later texts move up and positions match columns only in
        // rows without empty cells.
        if (xml.isStartElement() && xml.name() == u"row")
            rows.append(QStringList());
        else if (xml.isStartElement() && (xml.name() == u"t" || xml.name() == u"v") && !rows.isEmpty())
            rows.last() << xml.readElementText();
    }
    // A parse error also ends the loop, so rows read before it are returned together with the
    // error text.
    if (xml.hasError())
        *error = xml.errorString();
    return rows;
}

// Each test gets its own temporary program directory with freshly opened stores, so record ids and
// export marks do not carry over.
struct Store : ::testing::Test {
    TempProgramDir dir;
    Connections db;
    void SetUp() override { ASSERT_TRUE(dir.open(db)); }
    // count generated records named 公司1, 公司2, ... of an engine, in one statement.
    void generate(int count, int engineId = 1)
    {
        // The recursion counts from 1 to count inside one statement, which keeps 60001 records
        // quick to make. It starts with row 1 whatever count is, so count must be at least 1. A
        // second call starts at 公司1 again, with new ids.
        ASSERT_TRUE(db.company.exec(
            "with recursive n(i) as (select 1 union all select i+1 from n where i<?) "
            "insert into cominfo(name,tel,email,engineid,loaddate) select '公司'||i, '0571-'||i, 'a'||i||'@x.cn', ?, "
            "'2026-01-01 10:00' from n",
            {count, engineId}));
    }
    // Includes hidden files, so that a forgotten file with a leading dot would be seen too.
    // Folders are not listed.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

// Compares the writer's records with bytes written out by hand. Each begins with a two-byte type
// and a two-byte length, low byte first, so 42 00 02 00 is type 0x0042 with two bytes of data.
TEST(Biff, RecordsByteForByte)
{
    struct Case {
        const char* what;
        QByteArray got;
        QByteArray want;
    };
    QString chinese300;
    // 150 characters of two GBK bytes each make 300 bytes, more than a label may hold.
    for (int i = 0; i < 150; ++i)
        chinese300 += QStringLiteral("公");
    const QByteArray gong = ToGbk(QStringLiteral("公"));
    // The length of a label record is 8 bytes of cell data plus the text: 254 bytes of text give
    // 262, written 06 01. With a leading "a" only 126 whole characters fit, 1 + 252 = 253 bytes
    // (FD), because a 127th would be cut in half.
    const Case cases[] = {
        {"beginning of file", biff::Bof(), hex("09 08 08 00 00 00 10 00 00 00 00 00")},
        {"code page 936", biff::Codepage(936), hex("42 00 02 00 A8 03")},
        {"blank cell carries format 23", biff::Blank(1, 2), hex("01 02 06 00 01 00 02 00 17 00")},
        {"integer 5 is 22", biff::Integer(1, 0, 5), hex("7E 02 0A 00 01 00 00 00 00 00 16 00 00 00")},
        {"integer -1 is -2", biff::Integer(0, 3, -1), hex("7E 02 0A 00 00 00 03 00 00 00 FE FF FF FF")},
        {"largest RK integer: (2^29 - 1) * 4 + 2", biff::Integer(0, 0, (1 << 29) - 1),
         hex("7E 02 0A 00 00 00 00 00 00 00 FE FF FF 7F")},
        {"beyond RK: a number cell", biff::Integer(0, 0, qint64(1) << 29), biff::Number(0, 0, double(qint64(1) << 29))},
        {"number 1.5", biff::Number(2, 1, 1.5), hex("03 02 0E 00 02 00 01 00 00 00 00 00 00 00 00 00 F8 3F")},
        {"empty text", biff::Label(0, 0, ""), hex("04 02 08 00 00 00 00 00 00 00 00 00")},
        {"Chinese text in GBK", biff::Label(0, 1, "公司"), hex("04 02 0C 00 00 00 01 00 00 00 04 00 B9 AB CB BE")},
        {"300 ASCII bytes cut to 254", biff::Label(0, 0, QString(300, 'a')),
         hex("04 02 06 01 00 00 00 00 00 00 FE 00") + QByteArray(254, 'a')},
        {"150 Chinese characters cut to 127", biff::Label(0, 0, chinese300),
         hex("04 02 06 01 00 00 00 00 00 00 FE 00") + gong.repeated(127)},
        {"never half a character", biff::Label(0, 0, "a" + chinese300),
         hex("04 02 05 01 00 00 00 00 00 00 FD 00") + "a" + gong.repeated(126)},
        {"end of file", biff::Eof(), hex("0A 00 00 00")},
    };
    for (const Case& c : cases) {
        // Compared as spaced hex, so a failure shows the differing bytes in readable form.
        EXPECT_EQ(c.got.toHex(' '), c.want.toHex(' ')) << c.what;
    }
}

TEST(Biff, CaptionsAndSplitNames)
{
    // Column names are matched without regard to case, and a name without a caption comes back as
    // it is.
    EXPECT_EQ(ExcelCaption("NAME"), "公司名称");
    EXPECT_EQ(ExcelCaption("email"), "电子邮件");
    EXPECT_EQ(ExcelCaption("cs8"), "附加8");
    EXPECT_EQ(ExcelCaption("NoteFrom"), "数据来源");
    EXPECT_EQ(ExcelCaption("other"), "other");
    EXPECT_EQ(ExcelFileNames("/d/data.xls", 0), QStringList({"/d/data.xls"}));
    EXPECT_EQ(ExcelFileNames("/d/data.xls", 3), QStringList({"/d/data1.xls", "/d/data2.xls", "/d/data3.xls"}));
    // 0 means that no numbering is needed and the chosen name is used as it stands. Above 60000
    // records the count is rounded up: 120001 gives two full files and a third with one record.
    EXPECT_EQ(ExcelFileCount(60000), 0);
    EXPECT_EQ(ExcelFileCount(60001), 2);
    EXPECT_EQ(ExcelFileCount(120001), 3);
}

// Follows one record through the writer and back through ReadBiff, with one column for each kind
// of cell: text, empty text, integer and null.
TEST_F(Store, SpreadsheetCellsByColumnKind)
{
    ASSERT_TRUE(db.company.exec("insert into cominfo(name,tel,engineid,jj) values('杭州公司', '', 5, null)"));
    const QString path = dir.file("one.xls");
    const ExportResult r = ExportRecords(db.company, path, "name,tel,engineid,jj,id", "1=1");
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.files, QStringList({path}));
    const QByteArray bytes = readAll(path);
    // The code page follows the beginning of the file.
    EXPECT_TRUE(bytes.startsWith(biff::Bof() + biff::Codepage(936)));
    const BiffSheet s = ReadBiff(bytes);
    // ok is set only when the end record closes the stream exactly at the last byte, so a
    // truncated file or trailing data would fail here.
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.rows(), 2);
    EXPECT_EQ(s.at(0, 0), "公司名称");
    EXPECT_EQ(s.at(0, 2), "引擎ID");
    EXPECT_EQ(s.at(1, 0), "杭州公司");
    EXPECT_EQ(s.at(1, 1), "");                      // empty text: a label of length 0
    EXPECT_EQ(s.at(1, 2), qint64(5));               // integer column: an RK cell
    EXPECT_FALSE(s.at(1, 3).isValid());             // null: a blank cell
    EXPECT_EQ(s.formats.value({1, 3}), 23);
    EXPECT_EQ(s.at(1, 4), qint64(1));
}

TEST_F(Store, SixtyThousandAndOneRecordsGiveTwoFiles)
{
    // One record more than a file may hold, the smallest count that forces a split.
    generate(60001);
    const QString path = dir.file("data.xls");
    const ExportResult r = ExportRecords(db.company, path, "name,engineid", "1=1");
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.records, 60001);
    EXPECT_EQ(r.files, QStringList({dir.file("data1.xls"), dir.file("data2.xls")}));
    // After a split the plain name is not used; just the numbered files exist.
    EXPECT_FALSE(QFile::exists(path));
    const BiffSheet first = ReadBiffFile(dir.file("data1.xls"));
    const BiffSheet second = ReadBiffFile(dir.file("data2.xls"));
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_EQ(first.rows(), 60001); // header and 60000 rows
    // The header takes row 0, so record n of the first file stands in row n. The second file
    // repeats the header and begins again at row 1.
    EXPECT_EQ(first.at(60000, 0), "公司60000");
    EXPECT_EQ(second.rows(), 2);
    EXPECT_EQ(second.at(0, 0), "公司名称");
    EXPECT_EQ(second.at(1, 0), "公司60001");

    // Exactly 60000 records: one file under the chosen name.
    ASSERT_TRUE(db.company.exec("delete from cominfo where id=60001"));
    const ExportResult one = ExportRecords(db.company, dir.file("all.xls"), "name", "1=1");
    EXPECT_EQ(one.files, QStringList({dir.file("all.xls")}));
    EXPECT_EQ(ReadBiffFile(dir.file("all.xls")).rows(), 60001);
}

// The header rows of the spreadsheet and CSV formats name the fields as the window does, the
// extra fields by the captions the user gave them; the database file keeps the column names.
TEST_F(Store, HeadersCarryTheFieldCaptions)
{
    // The extra fields' rows as every start makes them, two renamed by the user, one emptied.
    ASSERT_TRUE(RunColumnChecks(db.main, db.company, nullptr));
    ASSERT_TRUE(db.main.exec("update fieldcaption set fieldcaption='注册资本' where tablename='cominfo' and comname='cs1'"));
    // The spaces around the caption are there on purpose: the expected header shows it trimmed.
    ASSERT_TRUE(db.main.exec("update fieldcaption set fieldcaption=' 企业类型 ' where tablename='cominfo' and comname='cs2'"));
    ASSERT_TRUE(db.main.exec("update fieldcaption set fieldcaption='' where tablename='cominfo' and comname='cs3'"));
    ASSERT_TRUE(db.company.exec("insert into cominfo(name,notefrom,engineid,cs1) values('甲公司','http://a/',3,'100万')"));
    // Read after the three updates, so the captions carry the user's changes into each export
    // below.
    const ColumnCaptions captions = ExportColumnCaptions(db.main);
    // columns is what the export is asked for, in database names; header is what the first row
    // must show, in the same order.
    struct Case {
        const char* what;
        const char* columns;
        QStringList header;
    };
    const Case cases[] = {
        {"bookkeeping columns", "notefrom,engineid,favid,id,loaddate", {"数据来源", "引擎ID", "收藏夹ID", "流水号ID", "搜索时间"}},
        {"extra fields by their captions, an empty caption keeps the built-in one", "cs1,cs2,cs3,cs8",
         {"注册资本", "企业类型", "附加3", "附加8"}},
        {"record fields", "name,tel,mobile,email,address", {"公司名称", "联系电话", "手机", "电子邮件", "地址"}},
    };
    for (const Case& c : cases) {
        for (const char* ext : {"xls", "xlsx", "csv"}) {
            const QString path = dir.file(QString("header.") + ext);
            // The same target is written again for each case, so an export also has to replace a
            // finished file of the same name.
            const ExportResult r = ExportRecords(db.company, path, c.columns, "1=1", {}, captions);
            ASSERT_TRUE(r.ok) << c.what << ' ' << ext << ": " << r.error.toStdString();
            QStringList header;
            if (QString(ext) == "xls") {
                const BiffSheet sheet = ReadBiffFile(path);
                ASSERT_TRUE(sheet.ok);
                // Reads as many cells as captions are expected, straight from row 0.
                for (int col = 0; col < c.header.size(); ++col)
                    header << sheet.at(0, col).toString();
            } else if (QString(ext) == "xlsx") {
                QString error;
                const QList<QStringList> cells = xlsxCells(path, &error);
                // Leaves out the .xlsx check alone when unzip is not installed; .xls and .csv are
                // still tested.
                if (error == UnzipMissing)
                    continue;
                ASSERT_TRUE(error.isEmpty()) << c.what << ": " << error.toStdString();
                ASSERT_FALSE(cells.isEmpty()) << c.what;
                header = cells.first();
            } else {
                // Drops the byte order mark, takes the first line and splits it at commas. That is
                // enough here because the captions hold no commas or quotes.
                header = QString::fromUtf8(readAll(path)).remove(QChar(0xFEFF)).section("\r\n", 0, 0).split(',');
            }
            EXPECT_EQ(header, c.header) << c.what << ' ' << ext;
        }
    }

    // A program reading the database file finds the columns by their names.
    ASSERT_TRUE(ExportRecords(db.company, dir.file("names.db"), "notefrom,cs1", "1=1", {}, captions).ok);
    // The file is opened with SQLite itself, read-only, so the check does not depend on the
    // program's own database code.
    sqlite3* out = nullptr;
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(dir.file("names.db")).constData(), &out, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(out, "select notefrom, cs1 from 公司信息", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // Column 1 is cs1, found under its database name although the user had renamed its caption.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "100万");
    sqlite3_finalize(st);
    sqlite3_close(out);
}

// One record holds a line break and a null, the other an empty text. The format has no header row,
// and since values may contain line breaks, a line end by itself does not mark the end of a
// record.
TEST_F(Store, TextExportKeepsLineBreaksAndEndsEveryValueWithATab)
{
    ASSERT_TRUE(db.company.exec("insert into cominfo(name,jj,tel) values('甲公司', '第一行\r\n第二行', null)"));
    ASSERT_TRUE(db.company.exec("insert into cominfo(name,jj,tel) values('乙', '', '1')"));
    const ExportResult r = ExportRecords(db.company, dir.file("out.txt"), "name,jj,tel", "1=1");
    ASSERT_TRUE(r.ok);
    // Null and empty text both come out as nothing before their tab, so each record has three tabs
    // for its three columns: "乙", "" and "1" give 乙, tab, tab, 1, tab.
    EXPECT_EQ(readAll(dir.file("out.txt")), QString("甲公司\t第一行\r\n第二行\t\t\r\n乙\t\t1\t\r\n").toUtf8());
}

TEST_F(Store, CsvQuotesWhatNeedsQuoting)
{
    // The name holds a comma and quotes, the second value a bare line feed. Both have to be quoted
    // and the inner quotes doubled, while the plain 1 stays bare.
    ASSERT_TRUE(db.company.exec("insert into cominfo(name,jj,tel) values('A, \"B\"', 'x\ny', '1')"));
    ASSERT_TRUE(ExportRecords(db.company, dir.file("out.csv"), "name,jj,tel", "1=1").ok);
    EXPECT_EQ(readAll(dir.file("out.csv")),
              QByteArray("\xEF\xBB\xBF") + QString("公司名称,公司简介,联系电话\r\n\"A, \"\"B\"\"\",\"x\ny\",1\r\n").toUtf8());
}

// A text cell that a spreadsheet would take for a formula gets a leading apostrophe; numbers of
// numeric columns stay numbers.
TEST_F(Store, CsvTextsNeverRunAsFormulas)
{
    // line is the expected CSV line without its line end, which is added when the whole file is
    // put together.
    struct Case {
        QString tel;        // a text column
        QVariant engineid;  // an integer column
        QByteArray line;
    };
    // What counts is the type of the value, not its look: the text -12 gets an apostrophe and the
    // number -12 does not. "0571-1=2" starts with a digit and stays. The apostrophe goes in before
    // quoting, so it stands inside the quotes, and a null number leaves the cell empty.
    const Case cases[] = {
        {"=1+1", 1, "'=1+1,1"},
        {"=HYPERLINK(\"http://x/\",\"y\")", 1, "\"'=HYPERLINK(\"\"http://x/\"\",\"\"y\"\")\",1"},
        {"+86 571 8888", 1, "'+86 571 8888,1"},
        {"-12", -12, "'-12,-12"},
        {"@SUM(A1)", 1, "'@SUM(A1),1"},
        {"\t=1+1", 1, "'\t=1+1,1"},
        {"\r=1+1", 1, "\"'\r=1+1\",1"},
        {"=1,2", 1, "\"'=1,2\",1"},
        {"0571-1=2", QVariant(), "0571-1=2,"},
        {"", "=1+1", ",'=1+1"}, // a text stored in the integer column is a text
    };
    // The expected file grows along with the inserted records, so a case that is skipped is
    // missing from both sides.
    QByteArray want = QByteArray("\xEF\xBB\xBF") + QString("联系电话,引擎ID\r\n").toUtf8();
    for (const Case& c : cases) {
        // A team store keeps only numbers in a number column.
        if (TeamStoreRun() && c.engineid.typeId() == QMetaType::QString)
            continue;
        ASSERT_TRUE(db.company.exec("insert into cominfo(tel,engineid) values(?,?)", {c.tel, c.engineid}));
        want += c.line + "\r\n";
    }
    ASSERT_TRUE(ExportRecords(db.company, dir.file("out.csv"), "tel,engineid", "1=1").ok);
    EXPECT_EQ(readAll(dir.file("out.csv")), want);
}

TEST(ExportText, CharactersXmlForbidsBecomeReplacements)
{
    // The UTF-8 bytes of U+FFFD, the replacement character.
    const QByteArray r = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        QByteArray in;
        QByteArray out;
    };
    // The number of replacements matters as much as their place: a surrogate's three bytes become
    // one, but overlong and out-of-range bytes become one each, so C0 AF E0 80 AF FF gives six.
    // The literal "a\x01" "b" is split because the hex escape would otherwise swallow the b, and
    // the text with a NUL needs its length, 3, given.
    const Case cases[] = {
        {"Chinese, tab, line feed and carriage return stay", "公司\t\n\r", "公司\t\n\r"},
        {"control characters", "a\x01" "b\x0B\x0C\x1F", "a" + r + "b" + r + r + r},
        {"a NUL inside the text", QByteArray("a\0b", 3), "a" + r + "b"},
        {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", r + r},
        {"U+FFFD, DEL and a C1 control stay", "\xEF\xBF\xBD\x7F\xC2\x85", "\xEF\xBF\xBD\x7F\xC2\x85"},
        {"an unpaired surrogate is one replacement", "x\xED\xA0\x80y\xED\xBF\xBF", "x" + r + "y" + r},
        {"characters beyond the first plane stay", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"overlong forms and stray bytes", "\xC0\xAF\xE0\x80\xAF\xFF", r + r + r + r + r + r},
        {"a character cut short at the end", "ab\xE5\x85", "ab" + r},
        {"a character cut short before ASCII", "\xE5\x85z", r + "z"},
    };
    for (const Case& c : cases) {
        std::string scratch;
        // The result is a view, so both the input and scratch stay alive until it has been
        // compared.
        const std::string_view got = ExportSafeUtf8(std::string_view(c.in.constData(), size_t(c.in.size())), &scratch);
        EXPECT_EQ(QByteArray(got.data(), qsizetype(got.size())).toHex(' '), c.out.toHex(' ')) << c.what;
    }
}

// Records holding characters that XML forbids, the way a hostile page can bring them: every
// format writes a complete file with replacement characters, and every record is marked.
TEST_F(Store, EveryFormatWritesForbiddenCharactersAsReplacements)
{
    SKIP_IN_TEAM_STORE_RUN("bytes that are not UTF-8, which a PostgreSQL text refuses");
    // Three kinds of trouble: a control character with U+FFFE, an unpaired surrogate next to a
    // permitted tab, and a byte that cannot occur in UTF-8.
    const QByteArray values[] = {
        QString("甲").toUtf8() + "\x01\xEF\xBF\xBE" + QString("乙").toUtf8(),
        "x\xED\xA0\x80y\tz",
        "\xFF" + QString("公司").toUtf8(),
    };
    // Casting a hex literal to text stores the bytes exactly as they are; passed as a QString they
    // would already have been converted.
    for (const QByteArray& v : values)
        ASSERT_TRUE(db.company.exec("insert into cominfo(name,engineid) values(cast(x'" + QString::fromLatin1(v.toHex()) + "' as text),1)"));
    const QStringList want = {"甲\uFFFD\uFFFD乙", "x\uFFFDy\tz", "\uFFFD公司"};

    for (const char* name : {"out.txt", "out.csv", "out.db", "out.xlsx", "out.xls"}) {
        // Clears the marks of the previous format, so the count of 3 below comes from this export
        // alone.
        ASSERT_TRUE(db.company.exec("delete from ExportMark"));
        const QString path = dir.file(name);
        const ExportResult r = ExportRecords(db.company, path, "name", "1=1");
        ASSERT_TRUE(r.ok) << name << r.error.toStdString();
        EXPECT_EQ(db.company.scalar("select count(*) from ExportMark").toInt(), 3) << name;
        QStringList got;
        const QString n = name;
        if (n.endsWith(".txt")) {
            // Splits at tab plus line end, not at the tab alone, because the second value has a
            // tab inside it.
            got = QString::fromUtf8(readAll(path)).split("\t\r\n", Qt::SkipEmptyParts);
        } else if (n.endsWith(".csv")) {
            // mid(1) drops the header line, and the byte order mark goes with it.
            got = QString::fromUtf8(readAll(path)).split("\r\n", Qt::SkipEmptyParts).mid(1);
        } else if (n.endsWith(".db")) {
            sqlite3* out = nullptr;
            sqlite3_stmt* st = nullptr;
            ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &out, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            ASSERT_EQ(sqlite3_prepare_v2(out, "select name from 公司信息", -1, &st, nullptr), SQLITE_OK);
            while (sqlite3_step(st) == SQLITE_ROW)
                got << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
            sqlite3_finalize(st);
            sqlite3_close(out);
        } else if (n.endsWith(".xlsx")) {
            QString error;
            const QList<QStringList> cells = xlsxCells(path, &error);
            if (error == UnzipMissing)
                continue;
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
            // The header row and three records.
            ASSERT_EQ(cells.size(), 4);
            for (const QStringList& row : cells.mid(1))
                got << row.value(0);
        } else {
            // GBK has no replacement character: the spreadsheet holds "?" in its place.
            const BiffSheet sheet = ReadBiffFile(path);
            ASSERT_TRUE(sheet.ok);
            for (int row = 1; row < sheet.rows(); ++row)
                got << sheet.at(row, 0).toString().replace("?", "\uFFFD");
        }
        EXPECT_EQ(got, want) << name;
    }
    // The column list writer reads through ExportRows and not through ExportRecords, so it is
    // checked for the same replacements separately.
    ExportRows rows(db.company, "select name from cominfo order by id");
    QString error;
    ASSERT_TRUE(ExportColumnList(rows, "name", dir.file("names.txt"), &error));
    EXPECT_EQ(QString::fromUtf8(readAll(dir.file("names.txt"))), want.join("\r\n") + "\r\n");
}

TEST_F(Store, CustomFieldOrderAndDatabaseExport)
{
    QString columns, error;
    // Translates the user's field labels into column names and keeps their order. "全部字段" becomes
    // "*", and a label that is not known fails with that label named in the error.
    ASSERT_TRUE(ExportColumnsFor("公司名称,邮件地址,数据来源", &columns, &error));
    EXPECT_EQ(columns, "name,email,notefrom");
    ASSERT_TRUE(ExportColumnsFor("地址,邮件地址", &columns, &error));
    EXPECT_EQ(columns, "address,email");
    ASSERT_TRUE(ExportColumnsFor("全部字段", &columns, &error));
    EXPECT_EQ(columns, "*");
    EXPECT_FALSE(ExportColumnsFor("公司名称,电邮", &columns, &error));
    EXPECT_TRUE(error.contains("电邮"));

    // The doubled quote is SQL spelling for O'Neil. The quote must survive the way into the
    // exported database, where the value is read back below.
    ASSERT_TRUE(db.company.exec("insert into cominfo(name,email,notefrom) values('O''Neil 公司', 'a@b.cn', 'http://from/')"));
    const QString path = dir.file("out.db");
    ASSERT_TRUE(ExportRecords(db.company, path, "name,email,notefrom", "1=1").ok);
    sqlite3* out = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &out, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(out, "select * from 公司信息", -1, &st, nullptr), SQLITE_OK);
    // The table holds the three chosen columns and no id beside them.
    ASSERT_EQ(sqlite3_column_count(st), 3);
    EXPECT_STREQ(sqlite3_column_name(st, 1), "email");
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "O'Neil 公司");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), "http://from/");
    sqlite3_finalize(st);
    sqlite3_close(out);

    // Every field: the id is renumbered, the types follow the columns.
    ASSERT_TRUE(db.company.exec("delete from cominfo"));
    // Id 500 is far from 1, so the renumbering shows: the only exported record must come out as 1.
    ASSERT_TRUE(db.company.exec("insert into cominfo(id,name,engineid) values(500,'x',7)"));
    ASSERT_TRUE(ExportRecords(db.company, dir.file("all.db"), "*", "1=1").ok);
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(dir.file("all.db")).constData(), &out, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(out, "select id, engineid, typeof(engineid) from 公司信息", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    EXPECT_EQ(sqlite3_column_int(st, 1), 7);
    // typeof tells how SQLite stored the value: the 7 is a number in the export too, not the text
    // "7".
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), "integer");
    sqlite3_finalize(st);
    sqlite3_close(out);
}

// A record becomes marked by being exported, and the newest-data condition leaves marked ids out.
// Running the same condition again therefore gives just what was added in between: 3 records, then
// 2, then none.
TEST_F(Store, ExportMarksRecordsSoNewestMeansNotExportedYet)
{
    generate(3);
    ExportChoice choice;
    choice.engines = ExportChoice::AllEngines;
    choice.range = ExportChoice::NewestData;
    QString condition, error;
    ASSERT_TRUE(BuildExportCondition(db.main, choice, &condition, &error));
    // The condition starts from "1=1", so further parts can be joined with "and". It contains the
    // query on ExportMark, not a list of ids, and so stays right when it is used again later.
    EXPECT_EQ(condition, "1=1  and id not in (select id from ExportMark)");
    ExportResult r = ExportRecords(db.company, dir.file("a.txt"), "name", condition);
    EXPECT_EQ(r.records, 3);
    EXPECT_EQ(db.company.scalar("select count(*) from ExportMark").toInt(), 3);
    generate(2);
    r = ExportRecords(db.company, dir.file("b.txt"), "name", condition);
    EXPECT_EQ(r.records, 2);
    r = ExportRecords(db.company, dir.file("c.txt"), "name", condition);
    EXPECT_EQ(r.records, 0);
    // An export without records still makes its file: it is empty, while a file that was not there
    // would read as "<missing>".
    EXPECT_EQ(readAll(dir.file("c.txt")), "");
}

TEST_F(Store, ExportConditionsOfTheDialog)
{
    // Engines 9901 and 9902 share trade 9931, and 9903 stands in region 9941. 9902 and 9903 have
    // bz=1, which the keyword case looks for.
    ASSERT_TRUE(db.main.exec("insert into engine(id,name,hy,dq,bz) values(9901,'a',9931,0,0),(9902,'b',9931,0,1),(9903,'c',0,9941,1)"))
        << db.main.lastError().toStdString();
    struct Case {
        const char* what;
        ExportChoice choice;
        QString condition;
    };
    // Sets engine 12, a trade and a region in each choice, so a case also shows that values not
    // belonging to its kind are left out of the condition.
    auto make = [](ExportChoice::Engines e, int trade, int region, QString specified = {}) {
        ExportChoice c;
        c.engines = e;
        c.engineId = 12;
        c.tradeId = trade;
        c.regionId = region;
        c.specified = specified;
        return c;
    };
    // The expected ids are read from the store rather than written here, since engines other than
    // those inserted above may also have bz=1.
    QString keywordIds;
    for (const QVariantList& row : db.main.select("select id from engine where bz=1"))
        keywordIds += "," + row.value(0).toString();
    ExportChoice query = make(ExportChoice::AllEngines, 0, 0);
    query.queryCondition = "1=1 and name like '%x%'";
    // The engine list begins with 0, so it is not empty even when no engine fits the category.
    // Trade and region both at -1 stand for the keyword engines, both at 0 for no category and so
    // no restriction.
    const Case cases[] = {
        {"all engines", make(ExportChoice::AllEngines, 0, 0), "1=1 "},
        {"current engine", make(ExportChoice::CurrentEngine, 0, 0), "1=1  and engineid=12"},
        {"trade category", make(ExportChoice::CurrentCategory, 9931, 0), "1=1  and engineid in (0,9901,9902)"},
        {"region category", make(ExportChoice::CurrentCategory, 0, 9941), "1=1  and engineid in (0,9903)"},
        {"keyword engines", make(ExportChoice::CurrentCategory, -1, -1), "1=1  and engineid in (0" + keywordIds + ")"},
        {"no category chosen", make(ExportChoice::CurrentCategory, 0, 0), "1=1 "},
        {"specified engines", make(ExportChoice::SpecifiedEngines, 0, 0, "3, 4"), "1=1  and engineid in (3,4)"},
        {"a query condition replaces the rest", query, "1=1 and name like '%x%'"},
    };
    for (const Case& c : cases) {
        QString condition, error;
        ASSERT_TRUE(BuildExportCondition(db.main, c.choice, &condition, &error)) << c.what;
        EXPECT_EQ(condition, c.condition) << c.what;
        // Runs the condition against the company store: a count gives exactly one row whatever it
        // finds, so one row shows that the text is valid SQL.
        EXPECT_TRUE(db.company.select("select count(*) from cominfo where " + condition).size() == 1) << c.what;
    }
    QString condition, error;
    // Engine ids are put into the SQL text, so anything but a list of numbers has to be refused;
    // this text would otherwise close the bracket and select all records.
    EXPECT_FALSE(BuildExportCondition(db.main, make(ExportChoice::SpecifiedEngines, 0, 0, "1) or (1=1"), &condition, &error));
}

TEST_F(Store, BadTargetsLeaveNothingBehind)
{
    generate(5);
    // The ending is matched with its case, so ".XLS" is not taken for the spreadsheet format.
    const ExportResult unknown = ExportRecords(db.company, dir.file("out.XLS"), "name", "1=1");
    EXPECT_FALSE(unknown.ok);
    const ExportResult noFolder = ExportRecords(db.company, dir.file("missing/out.xls"), "name", "1=1");
    EXPECT_FALSE(noFolder.ok);
    EXPECT_EQ(noFolder.error, "cannot write " + dir.file("missing/out.xls") + ": No such file or directory");
    // A condition that is not SQL fails before anything is written.
    EXPECT_FALSE(ExportRecords(db.company, dir.file("bad.csv"), "name", "1=1 and (").ok);
    // A file in the way that cannot be replaced: a read-only folder (written to by an ordinary
    // user, as root may write anywhere).
    QDir(dir.path()).mkdir("ro");
    // Reading and entering are allowed, writing is not, so creating a file in the folder fails for
    // an ordinary user.
    QFile::setPermissions(dir.file("ro"), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    // The others' execute bit lets the ordinary user pass through the program directory to reach
    // the folder below it.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther);
    {
        // The change of user is limited to this block, so the permissions are put back afterwards
        // under the test's own user.
        AsOrdinaryUser user;
        ASSERT_TRUE(user.ok());
        for (const char* name : {"ro/a.xls", "ro/a.db", "ro/a.txt", "ro/a.csv", "ro/a.xlsx"}) {
            // Each format is tried, as they must all report the system's reason at the end of the
            // error.
            const ExportResult r = ExportRecords(db.company, dir.file(name), "name", "1=1");
            EXPECT_FALSE(r.ok) << name;
            EXPECT_TRUE(r.error.endsWith(": Permission denied")) << r.error.toStdString();
        }
    }
    // Gives the owner write access again, without which entries in the folder could not be
    // removed.
    QFile::setPermissions(dir.file("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Looks for part files and for anything under the names tried in the top folder.
    for (const QString& f : entries())
        EXPECT_FALSE(f.endsWith(".part") || f.contains(".xls") || f.contains("bad")) << f.toStdString();
    // Nothing was exported, so nothing is marked.
    // A folder under the target name.
    QDir(dir.path()).mkdir("taken.xls");
    const ExportResult folder = ExportRecords(db.company, dir.file("taken.xls"), "name", "1=1");
    EXPECT_FALSE(folder.ok);
    EXPECT_EQ(folder.error, "cannot write " + dir.file("taken.xls") + ": Is a directory");
    QDir(dir.path()).rmdir("taken.xls");
    // Counted after all the failed exports, so a mark left by one of them would show here.
    EXPECT_EQ(db.company.scalar("select count(*) from ExportMark").toInt(), 0);
}

TEST_F(Store, AnExportThatFailsOnTheWayLeavesNoFileAndMarksNothing)
{
    SKIP_IN_TEAM_STORE_RUN("a failure made with SQLite's integer overflow");
    generate(5);
    // Reading fails at the third record (an integer overflow), after two were written.
    const QString condition = "1=1 and (case when id=3 then abs(id-3-9223372036854775807-1) else 1 end)";
    for (const char* name : {"a.xls", "a.db", "a.txt", "a.csv", "a.xlsx"}) {
        const ExportResult r = ExportRecords(db.company, dir.file(name), "name,engineid", condition);
        EXPECT_FALSE(r.ok) << name;
        EXPECT_TRUE(r.error.contains("integer overflow")) << name << ": " << r.error.toStdString();
        // The result names no files after a failure, not even the one that had been begun.
        EXPECT_TRUE(r.files.isEmpty()) << name;
    }
    // What may be left is the program's own: the stores, their side files and the configuration.
    for (const QString& f : entries())
        EXPECT_TRUE(f.endsWith(".jdb") || f.contains(".jdb-") || f.endsWith(".conf")) << f.toStdString();
    // The two records written before the failure are not marked either, so a later newest-data
    // export still offers them.
    EXPECT_EQ(db.company.scalar("select count(*) from ExportMark").toInt(), 0);
}

TEST_F(Store, PartFilesOfKilledExportsAreRemovedByTheNextExport)
{
    generate(2);
    // Names an export could have used: one of the export endings followed by .part, with a
    // numbered and a hidden one among them.
    const QStringList leftovers = {"old.xlsx.part", "data1.xls.part", ".old.db.part", "x.csv.part", "y.txt.part"};
    // Names that come close and must stay: a foreign ending, none at all, or .parts. The link made
    // below points at victim, whose content must also survive.
    const QStringList others = {"movie.mp4.part", "notes.part", "x.csv.parts", "victim"};
    for (const QString& name : leftovers + others)
        ASSERT_TRUE(writeFile(dir.file(name), "half"));
    ASSERT_TRUE(QFile::link(dir.file("victim"), dir.file("link.csv.part")));
    // An export that is still writing holds its part file.
    PartFile busy(dir.file("busy.txt"));
    QString error;
    ASSERT_TRUE(busy.open(&error)) << error.toStdString();

    const ExportResult r = ExportRecords(db.company, dir.file("new.csv"), "name", "1=1");
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFile::exists(dir.file(name))) << name.toStdString();
    for (const QString& name : others)
        EXPECT_EQ(readAll(dir.file(name)), "half") << name.toStdString();
    // The link has a fitting name but is not a regular file; it stays, and so does what it points
    // to.
    EXPECT_TRUE(QFileInfo(dir.file("link.csv.part")).isSymLink());
    EXPECT_TRUE(QFile::exists(dir.file("busy.txt.part")));
    EXPECT_FALSE(QFile::exists(dir.file("new.csv.part")));

    // A second export onto the target that is being written fails and leaves the first alone.
    const ExportResult second = ExportRecords(db.company, dir.file("busy.txt"), "name", "1=1");
    EXPECT_FALSE(second.ok);
    // The message tells a busy target apart from one that the system refuses to write.
    EXPECT_EQ(second.error, "cannot write " + dir.file("busy.txt") + ": another export is writing it");
    EXPECT_TRUE(QFile::exists(dir.file("busy.txt.part")));
    // discard() gives the export up and takes its part file away.
    busy.discard();
    EXPECT_FALSE(QFile::exists(dir.file("busy.txt.part")));
}

TEST_F(Store, MarksThatCannotBeWrittenAreReportedAndTheFileStays)
{
    SKIP_IN_TEAM_STORE_RUN("another program holding a file's write lock");
    generate(3);
    ExportChoice newest;
    newest.engines = ExportChoice::AllEngines;
    newest.range = ExportChoice::NewestData;
    QString condition, error;
    ASSERT_TRUE(BuildExportCondition(db.main, newest, &condition, &error));

    // Another program holds the write lock past the busy time-out.
    Connections other;
    ASSERT_TRUE(dir.open(other));
    ASSERT_TRUE(other.company.beginWrite());
    // Shortens the wait for the lock to 200 ms, so the marking gives up quickly.
    db.company.setBusyTimeout(200);
    // Reading still works while the other side holds the write lock, so the file is written in
    // full and just the marking fails. That is reported in markError, and ok stays true because
    // the export itself is complete.
    ExportResult r = ExportRecords(db.company, dir.file("a.csv"), "name", condition);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.records, 3);
    EXPECT_EQ(r.markError, "database is locked");
    // Four line ends: the header and three records.
    EXPECT_EQ(QString::fromUtf8(readAll(dir.file("a.csv"))).count("\r\n"), 4);
    // Releases the lock, so that the second export can write its marks.
    ASSERT_TRUE(other.company.rollback());

    // Not marked: the next newest export gives them again, and marks them.
    r = ExportRecords(db.company, dir.file("b.csv"), "name", condition);
    EXPECT_EQ(r.records, 3);
    EXPECT_TRUE(r.markError.isEmpty());
    EXPECT_EQ(db.company.scalar("select count(*) from ExportMark").toInt(), 3);
}

TEST_F(Store, XlsxHoldsTheChineseValues)
{
    ASSERT_TRUE(db.company.exec("insert into cominfo(name,engineid) values('杭州 & <公司>', 42)"));
    const QString path = dir.file("out.xlsx");
    ASSERT_TRUE(ExportRecords(db.company, path, "name,engineid", "1=1").ok);
    // "PK" is how a ZIP archive begins; this check works without unzip.
    EXPECT_TRUE(readAll(path).startsWith("PK"));
    QString error;
    const QString xml = QString::fromUtf8(xlsxSheet(path, &error));
    if (error == UnzipMissing)
        GTEST_SKIP() << UnzipMissing;
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // & and < have a meaning in XML and must be escaped in the sheet; the integer stands as a
    // plain number in a <v> element.
    EXPECT_TRUE(xml.contains("杭州 &amp; &lt;公司&gt;"));
    EXPECT_TRUE(xml.contains("公司名称"));
    EXPECT_TRUE(xml.contains("<v>42</v>"));
}

TEST_F(Store, ColumnListsAndRecordTemplates)
{
    // Chosen for the edge cases: an address that occurs twice, a telephone with leading spaces,
    // one of spaces alone, a contact that looks like a placeholder, and a record without a name.
    const char* rows[][4] = {
        {"甲", "a@x.cn", "  0571-1", "张三"},
        {"乙", "a@x.cn", "   ", "<email>"},
        {"丙", "", "0571-3", ""},
        {"", "d@x.cn", "", ""},
    };
    for (const auto& r : rows)
        ASSERT_TRUE(db.company.exec("insert into cominfo(name,email,tel,lxr) values(?,?,?,?)", {r[0], r[1], r[2], r[3]}));
    // The same rows object serves the calls below one after another, so each of them has to read
    // it from the first record again.
    ExportRows all(db.company, "select * from cominfo order by id");
    QString error;
    qint64 lines = -1;
    // Empty values are left out and repeated ones kept, so four records give three lines.
    ASSERT_TRUE(ExportColumnList(all, "email", dir.file("mail.txt"), &error, &lines));
    EXPECT_EQ(readAll(dir.file("mail.txt")), "a@x.cn\r\na@x.cn\r\nd@x.cn\r\n");
    EXPECT_EQ(lines, 3);
    // Spaces alone count as empty and make no line, but a value that does have text keeps its
    // leading spaces.
    ASSERT_TRUE(ExportColumnList(all, "tel", dir.file("tel.txt"), &error, &lines));
    EXPECT_EQ(readAll(dir.file("tel.txt")), "  0571-1\r\n0571-3\r\n");
    EXPECT_EQ(lines, 2);

    struct Case {
        const char* what;
        QString recordTemplate;
        QByteArray file;  // "<missing>" when nothing is written
        qint64 lines;
    };
    const Case cases[] = {
        {"no placeholder writes nothing", "just text", "<missing>", 0},
        {"a key that is not a listed field writes nothing", "<jj> <name>", "<missing>", 0},
        {"name leads, empty e-mail stays empty", "<公司名称>;<邮件地址>",
         QString("甲;a@x.cn\r\n乙;a@x.cn\r\n丙;\r\n").toUtf8(), 3},
        {"a value holding a later column's placeholder is replaced again", "<name>|<lxr>",
         QString("甲|张三\r\n乙|a@x.cn\r\n丙|\r\n").toUtf8(), 3},
        {"e-mail leads, values untrimmed", "<邮件地址> <tel>", QString("a@x.cn   0571-1\r\na@x.cn    \r\nd@x.cn \r\n").toUtf8(), 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = dir.file(QString("t%1.txt").arg(++n));
        // Preset to -1, so a 0 below must have been set by the call and is not left from the case
        // before.
        lines = -1;
        // A template that writes nothing is no error: the call returns true, and just the missing
        // file and the 0 lines tell.
        EXPECT_TRUE(ExpandRecordTemplate(all, c.recordTemplate, path, &error, &lines)) << c.what;
        EXPECT_EQ(readAll(path), c.file) << c.what;
        EXPECT_EQ(lines, c.lines) << c.what;
    }
    // A key that passes the list test without naming a column is an error and writes nothing.
    EXPECT_FALSE(ExpandRecordTemplate(all, "<ame>", dir.file("t9.txt"), &error));
    EXPECT_FALSE(QFile::exists(dir.file("t9.txt")));

    // Only blank values, or no records: no file.
    EXPECT_TRUE(ExportColumnList(all, "fax", dir.file("fax.txt"), &error, &lines));
    EXPECT_EQ(lines, 0);
    EXPECT_FALSE(QFile::exists(dir.file("fax.txt")));
    // A query without records behaves like one with blank values: both calls succeed and no file
    // appears.
    ExportRows none(db.company, "select * from cominfo where 1=0");
    EXPECT_TRUE(ExportColumnList(none, "email", dir.file("none.txt"), &error));
    EXPECT_TRUE(ExpandRecordTemplate(none, "<email>", dir.file("none2.txt"), &error));
    EXPECT_FALSE(QFile::exists(dir.file("none.txt")));
    EXPECT_FALSE(QFile::exists(dir.file("none2.txt")));
}

// A written .xls and .xlsx opened by an independent spreadsheet reader (LibreOffice's headless
// converter, turned into UTF-8 CSV): the Chinese values, a long text cut between characters, and
// the numbers come back as written.
TEST_F(Store, SpreadsheetsReadBackByAnIndependentReader)
{
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    // Long enough to pass the .xls limit, which makes the two formats differ: 254 bytes hold 127
    // of these two-byte characters, while .xlsx keeps all 200.
    const QString longName = QString(200, QChar(0x6C5F)); // 400 GBK bytes
    ASSERT_TRUE(db.company.exec("insert into cominfo(name,address,engineid) values(?,?,?),(?,?,?)",
                                {"杭州某某机械有限公司", "浙江省杭州市, \"文三路\" 1号", 42, longName, "", 7}));
    // The .xls label cell holds at most 254 GBK bytes; .xlsx keeps the whole text.
    const auto want = [&](int longChars) {
        // Builds the expected CSV around the number of characters that survived. The address holds
        // a comma and quotes, so it comes back quoted, and the empty one leaves two commas side by
        // side.
        return QStringLiteral("公司名称,地址,引擎ID\n"
                              "杭州某某机械有限公司,\"浙江省杭州市, \"\"文三路\"\" 1号\",42\n")
               + QString(longChars, QChar(0x6C5F)) + QStringLiteral(",,7\n");
    };
    for (const char* name : {"out.xls", "out.xlsx"}) {
        const QString path = dir.file(name);
        ASSERT_TRUE(ExportRecords(db.company, path, "name,address,engineid", "1=1").ok) << name;
        // Each format gets its own output folder, since both conversions produce a file called
        // out.csv.
        const QString outDir = dir.file(QStringLiteral("csv-") + name);
        QProcess convert;
        // A profile folder inside the test directory keeps the conversion apart from the user's
        // own LibreOffice settings and running windows.
        convert.start(soffice, {"-env:UserInstallation=file://" + dir.file("lo-profile"), "--headless", "--convert-to",
                                "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", outDir, path});
        ASSERT_TRUE(convert.waitForFinished(120000)) << name;
        const QString csv = QString::fromUtf8(readAll(outDir + "/out.csv")).replace("\r\n", "\n");
        EXPECT_EQ(csv, want(QString(name).endsWith("xlsx") ? 200 : 127)) << name << "\n" << convert.readAllStandardError().toStdString();
    }
}

// What a spreadsheet program makes of hostile records: an .xlsx with characters XML forbids in
// hundreds of records reads back whole, and a CSV cell "=1+1" reads back as text, not as 2.
TEST_F(Store, HostileRecordsReadBackByAnIndependentReader)
{
    SKIP_IN_TEAM_STORE_RUN("bytes that are not UTF-8, which a PostgreSQL text refuses");
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    // Endings in hex, picked by i % 5: record 1 gets the second entry, record 5 the first, and
    // record 584 the last, as 584 % 5 is 4.
    const char* const hostile[] = {"01", "efbfbe", "efbfbf", "eda080", "1b5b306d"};
    const int count = 584;
    for (int i = 1; i <= count; ++i) {
        // Puts the name together as hex: 公司, the digits of i, then the ending, so record 12 reads
        // 公司12 before its odd bytes.
        const QString hex = QString::fromLatin1(QByteArray("公司").toHex() + QByteArray::number(i).toHex() + hostile[i % 5]);
        ASSERT_TRUE(db.company.exec("insert into cominfo(name,engineid) values(cast(x'" + hex + "' as text),?)", {i}));
    }
    const char* const formulas[][2] = {{"=1+1", "-12"}, {"+86 571 8888", "5"}, {"@SUM(A1)", "1"}, {"-12", "2"}};
    // These records have a telephone and no name, those above a name and no telephone, so each
    // export below can pick its own group.
    for (const auto& f : formulas)
        ASSERT_TRUE(db.company.exec("insert into cominfo(tel,engineid) values(?,?)", {f[0], QString(f[1]).toInt()}));

    // Converts a file to CSV in a folder named after it and returns the text with plain line
    // feeds. filter takes additional options for reading the input, which the .csv file needs and
    // the .xlsx does not.
    auto convert = [&](const QString& path, const QStringList& filter) {
        const QString outDir = path + "-csv";
        QProcess p;
        p.start(soffice, QStringList{"-env:UserInstallation=file://" + dir.file("lo-profile"), "--headless"} + filter
                             + QStringList{"--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", outDir, path});
        EXPECT_TRUE(p.waitForFinished(120000));
        return QString::fromUtf8(readAll(outDir + "/" + QFileInfo(path).completeBaseName() + ".csv")).replace("\r\n", "\n");
    };

    const ExportResult sheet = ExportRecords(db.company, dir.file("hostile.xlsx"), "name,engineid", "name is not null");
    ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
    QStringList lines = convert(dir.file("hostile.xlsx"), {}).split('\n', Qt::SkipEmptyParts);
    // The header and one line for each record: a single forbidden character left in the sheet
    // could cost the reader part of the table.
    ASSERT_EQ(lines.size(), count + 1);
    EXPECT_EQ(lines.at(1), "公司1\uFFFD,1");   // U+FFFE
    EXPECT_EQ(lines.at(2), "公司2\uFFFD,2");   // U+FFFF
    EXPECT_EQ(lines.at(3), "公司3\uFFFD,3");   // an unpaired surrogate
    EXPECT_EQ(lines.at(4), "公司4\uFFFD[0m,4"); // an escape sequence
    EXPECT_EQ(lines.at(5), "公司5\uFFFD,5");   // a control character
    EXPECT_EQ(lines.at(count), QString("公司%1\uFFFD[0m,%1").arg(count));
    // The export was limited to named records, so the four formula records are not marked yet.
    EXPECT_EQ(db.company.scalar("select count(*) from ExportMark").toInt(), count);

    const ExportResult csv = ExportRecords(db.company, dir.file("formulas.csv"), "tel,engineid", "tel is not null");
    ASSERT_TRUE(csv.ok) << csv.error.toStdString();
    // Read back, the apostrophe is part of the text and "=1+1" has not been worked out, while -12
    // in the number column comes back without one.
    EXPECT_EQ(convert(dir.file("formulas.csv"), {"--infilter=CSV:44,34,76"}),
              "联系电话,引擎ID\n'=1+1,-12\n'+86 571 8888,5\n'@SUM(A1),1\n'-12,2\n");
}
