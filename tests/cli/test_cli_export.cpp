// torvane-cli export and query in a program directory of their own.
#include "store/Connections.h"
#include "store/Schema.h"
#include "support/CliRunner.h"
#include "support/OrdinaryUser.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// Runs the copied program as a separate process against a fresh store and judges it by exit code,
// both output streams and the files it leaves. Two of the seeded records belong to engine 9901 and
// one to engine 5, so each scope has its own expected count. SetUp's connection goes out of scope
// before a test runs the program. A successful export also marks its records, which a later
// --newest leaves out, so the order of the runs inside a test matters.
struct CliExport : CliProgramTest {
    void SetUp() override
    {
        // An ASSERT in the base SetUp returns from that function only; the wrapper ends this one
        // too, so nothing is seeded into a store that was not set up.
        ASSERT_NO_FATAL_FAILURE(CliProgramTest::SetUp());
        Connections db;
        ASSERT_TRUE(dir.open(db));
        ASSERT_TRUE(db.main.exec("insert into engine(id,name,hy,dq,bz) values(9901,'a',9931,0,0)"));
        const char* rows[][4] = {
            {"杭州甲公司", "O'Neil", "9901", "2010-03-01 08:00"},
            {"杭州乙公司", "王五", "9901", "2010-03-07 08:00"},
            {"上海丙公司", "赵六", "5", "2010-03-02 08:00"},
        };
        // The values are bound, so the quote in O'Neil reaches the table unchanged.
        for (const auto& r : rows)
            ASSERT_TRUE(db.company.exec("insert into cominfo(name,lxr,engineid,loaddate,email) values(?,?,?,?,'m@x.cn')",
                                        {r[0], r[1], r[2], r[3]}));
    }
    // A file that cannot be opened reads as "<missing>", which a failed comparison then shows,
    // where an empty result could pass for an empty file.
    QByteArray read(const QString& name)
    {
        QFile f(dir.file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

} // namespace

TEST_F(CliExport, ExportsByScopeAndFieldsAndMarksWhatItWrote)
{
    Result r = run({"export", dir.file("a.txt"), "--engine", "9901", "--fields", "公司名称,邮件地址,联系人"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "exported 2 records to " + dir.file("a.txt") + "\n");
    // Columns follow the order given to --fields. The text format has no header line and puts a
    // tab after every field, the last one included, before the CRLF.
    EXPECT_EQ(read("a.txt"), QString("杭州甲公司\tm@x.cn\tO'Neil\t\r\n杭州乙公司\tm@x.cn\t王五\t\r\n").toUtf8());

    // The engine's records are exported now: only the other one is new.
    r = run({"export", dir.file("b.csv"), "--newest", "--fields", "公司名称"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "exported 1 records to " + dir.file("b.csv") + "\n");
    // CSV differs from the text format: a UTF-8 byte order mark, then a header line, and no
    // separator after the last field.
    EXPECT_EQ(read("b.csv"), QByteArray("\xEF\xBB\xBF") + QString("公司名称\r\n上海丙公司\r\n").toUtf8());

    // 9931 is the hy value SetUp gave engine 9901.
    r = run({"export", dir.file("c.xls"), "--category", "0:9931"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // fromHex skips the space in the literal. Only the leading bytes are compared, so this checks
    // the kind of file and not its cells.
    EXPECT_TRUE(read("c.xls").startsWith(QByteArray::fromHex("090808000000100000000000420002 00a803")));
    // Without a scope option all three records go out, although the earlier runs have marked them:
    // marks matter to --newest, not to a plain export.
    r = run({"export", dir.file("d.db")});
    EXPECT_EQ(r.out, "exported 3 records to " + dir.file("d.db") + "\n");
}

// The command line writes the same headers as the window: field captions, the extra fields by
// the captions the user gave them, never the internal column names.
TEST_F(CliExport, HeadersNameTheFieldsByTheirCaptions)
{
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        // The column checks come before the update, because an update that matches no caption row
        // would still succeed and leave the old caption in place.
        ASSERT_TRUE(RunColumnChecks(db.main, db.company, nullptr));
        ASSERT_TRUE(db.main.exec("update fieldcaption set fieldcaption='注册资本' where tablename='cominfo' and comname='cs1'"));
    }
    const Result r = run({"export", dir.file("all.csv"), "--engine", "5"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The byte order mark is removed first, or it would stick to the first caption and that one
    // would not be found. contains() compares whole cells, so "id" is not found inside a longer
    // header.
    const QStringList header = QString::fromUtf8(read("all.csv")).remove(QChar(0xFEFF)).section("\r\n", 0, 0).split(',');
    for (const char* caption : {"流水号ID", "公司名称", "数据来源", "引擎ID", "搜索时间", "收藏夹ID", "注册资本", "附加2"})
        EXPECT_TRUE(header.contains(caption)) << caption << " in " << header.join(',').toStdString();
    for (const char* column : {"id", "notefrom", "engineid", "favid", "loaddate", "cs1"})
        EXPECT_FALSE(header.contains(column)) << column;
}

TEST_F(CliExport, BadInputExitsWithTwoAndLeavesNoFile)
{
    // Each line breaks one rule: no file name, an unsupported or upper-case extension, an unknown
    // field, a non-numeric id, two scopes at once, a bad category, an unknown column, a condition
    // without "=", an impossible date.
    const QStringList cases[] = {
        {"export"},
        {"export", dir.file("out.pdf")},
        {"export", dir.file("out.XLS")},
        {"export", dir.file("out.xls"), "--fields", "公司名称,电邮"},
        {"export", dir.file("out.xls"), "--engine", "x"},
        {"export", dir.file("out.xls"), "--engine", "1", "--favourites", "2"},
        {"export", dir.file("out.xls"), "--newest", "--today"},
        {"export", dir.file("out.xls"), "--category", "7:1"},
        {"query", "--where", "bogus=1"},
        {"query", "--where", "name"},
        {"query", "--from", "2010-13-40"},
    };
    for (const QStringList& args : cases) {
        const Result r = run(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << args.join(' ').toStdString();
    }
    // All the cases share one directory, so a single listing at the end catches a file left by any
    // of them. Hidden files are listed too, in case a temporary one stays behind.
    for (const QString& f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(f == "torvane-cli" || f.endsWith(".jdb") || f.contains(".jdb-") || f.endsWith(".conf")) << f.toStdString();
}

// Failures while exporting are not usage errors: exit code 1 and the system's reason.
TEST_F(CliExport, RunTimeFailuresExitWithOneAndTheSystemsReason)
{
    QDir(dir.path()).mkdir("taken.xls");
    QDir(dir.path()).mkdir("ro");
    QFile::setPermissions(dir.file("ro"), QFile::ReadOwner | QFile::ExeOwner);
    struct Case {
        QString file;
        QString reason;
    };
    // Each path fails for a different reason: the parent folder does not exist, a folder already
    // has the file's name, and the parent folder has no write permission.
    const Case cases[] = {{dir.file("missing/out.xls"), "No such file or directory"},
                          {dir.file("taken.xls"), "Is a directory"},
                          {dir.file("ro/out.csv"), "Permission denied"}};
    {
        // Run by an ordinary user, as root may write anywhere.
        HandedToOrdinaryUser handed(dir.path());
        for (const Case& c : cases) {
            const Result r = RunProgramAsOrdinaryUser(cli, {"export", c.file});
            EXPECT_EQ(r.code, 1) << c.file.toStdString();
            EXPECT_EQ(r.err, "torvane-cli: export failed: cannot write " + c.file + ": " + c.reason + "\n");
        }
    }
    QFile::setPermissions(dir.file("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(QDir(dir.file("ro")).isEmpty());
    Connections db;
    ASSERT_TRUE(dir.open(db));
    // A failed export must mark nothing, or --newest would pass over records that never reached a
    // file.
    EXPECT_EQ(db.company.scalar("select count(*) from ExportMark").toInt(), 0);
}

// The file is written before the marks, so a failure to mark comes too late to undo the export:
// the file stays, and the exit code and message tell that the marks are absent.
TEST_F(CliExport, MarksThatCannotBeWrittenFailTheCommandAndKeepTheFile)
{
    SKIP_IN_TEAM_STORE_RUN("another program holding a file's write lock");
    // Another program holds the company file's write lock past the busy time-out (the files are
    // up to date, so starting needs no write).
    Connections other;
    ASSERT_TRUE(dir.open(other));
    ASSERT_TRUE(UpdateSchema(other.main, other.company));
    // The lock is held until the rollback below, so the program's attempt to mark its records runs
    // into it.
    ASSERT_TRUE(other.company.beginWrite());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A short time-out keeps the wait for the lock brief.
    env.insert("TORVANE_BUSY_TIMEOUT_MS", "200");
    Result r = RunProgram(cli, {"export", dir.file("a.csv"), "--newest"}, {}, env);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "exported 3 records to " + dir.file("a.csv") + "\n");
    EXPECT_EQ(r.err, "torvane-cli: the records were exported but not marked as exported (database is locked); "
                     "--newest will export them again\n");
    // Four line ends: the header and three records.
    EXPECT_EQ(read("a.csv").count("\r\n"), 4);
    ASSERT_TRUE(other.company.rollback());

    // With the lock gone the same three records count as new again, and this time they are marked,
    // so the next --newest run finds none.
    r = run({"export", dir.file("b.csv"), "--newest"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "exported 3 records to " + dir.file("b.csv") + "\n");
    EXPECT_EQ(run({"export", dir.file("c.csv"), "--newest"}).out, "exported 0 records to " + dir.file("c.csv") + "\n");
}

TEST_F(CliExport, QueryPrintsTheMatchingRecords)
{
    struct Case {
        QStringList args;
        QStringList names;
    };
    // A condition matches anywhere in the field. The date case drops 杭州乙公司, loaded on 03-07, by
    // --to 03-05, and 上海丙公司, loaded on 03-02 within the range, by its name.
    const Case cases[] = {
        {{"query"}, {"杭州甲公司", "杭州乙公司", "上海丙公司"}},
        {{"query", "--where", "name=杭州"}, {"杭州甲公司", "杭州乙公司"}},
        {{"query", "--where", "lxr=O'Neil"}, {"杭州甲公司"}},
        {{"query", "--where", "name=杭州_公司"}, {"杭州甲公司", "杭州乙公司"}},
        // Two texts for one field: both must match, whichever comes first.
        {{"query", "--where", "name=杭州", "--where", "name=乙"}, {"杭州乙公司"}},
        {{"query", "--where", "name=乙", "--where", "name=杭州"}, {"杭州乙公司"}},
        {{"query", "--where", "name=杭州", "--from", "2010-03-01", "--to", "2010-03-05"}, {"杭州甲公司"}},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        QStringList names;
        for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) {
            // split() keeps empty parts, so a record with empty fields must still have all 23
            // columns.
            EXPECT_EQ(line.split('\t').size(), 23);
            names << line.section('\t', 0, 0);
        }
        EXPECT_EQ(names, c.names) << c.args.join(' ').toStdString();
    }
}

// A backslash in the typed text is a character like any other on both stores (PostgreSQL's like
// would take it as an escape); % and _ keep their pattern meaning.
TEST_F(CliExport, BackslashPercentAndUnderscoreMatchAlikeOnBothStores)
{
    Connections db;
    ASSERT_TRUE(dir.open(db));
    ASSERT_TRUE(db.company.exec("delete from cominfo"));
    // In C++ spelling "\\" is one backslash: "100\\%" is the name 100\% and "tail\\" ends in a
    // backslash.
    for (const char* name : {"a\\b", "100%", "100\\%", "100\\", "c_d", "c\\_d", "cxd", "50%off", "tail\\"})
        ASSERT_TRUE(db.company.exec("insert into cominfo(name,engineid) values(?,9901)", {QString::fromUtf8(name)}));
    struct Case {
        const char* text;
        QStringList names;
    };
    const Case cases[] = {
        {"\\", {"a\\b", "100\\%", "100\\", "c\\_d", "tail\\"}},
        {"100\\%", {"100\\%", "100\\"}},            // "100\" then anything
        {"100\\\\", {}},                            // two backslashes stand for two
        {"\\_", {"a\\b", "100\\%", "c\\_d"}},     // a backslash, then any one character
        {"\\b", {"a\\b"}},
        {"c_d", {"c_d", "cxd"}},                    // _ is any one character
        {"0%o", {"50%off"}},                        // % is any text
        {"a\\", {"a\\b"}},
        {"l\\", {"tail\\"}},
    };
    for (const Case& c : cases) {
        const Result r = run({"query", "--where", QStringLiteral("name=") + QString::fromUtf8(c.text)});
        ASSERT_EQ(r.code, 0) << c.text << r.err.toStdString();
        QStringList names;
        for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts))
            names << line.section('\t', 0, 0);
        EXPECT_EQ(names, c.names) << c.text;
    }
}
