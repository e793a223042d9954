// Upgrade steps and column checks on database files of older releases, built here from their
// older schemas.
#include "store/Connections.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempProgramDir;

namespace {

// A release-3.4 pair of files: no update columns, no message tables, no extra fields, no sortid.
const char* kOldMain =
    "CREATE TABLE engine (id INTEGER PRIMARY KEY, name TEXT, tableurl TEXT, tabletemplate TEXT, hy INTEGER, dq INTEGER,"
    " comname TEXT, bz INTEGER, sort INTEGER);"
    "CREATE TABLE dqb (id INTEGER PRIMARY KEY, name TEXT, parentid INTEGER);"
    "CREATE TABLE hyb (id INTEGER PRIMARY KEY, name TEXT, parentid INTEGER);"
    "CREATE TABLE fieldcaption (id INTEGER, tablename TEXT, fieldname TEXT, fieldcaption TEXT, comname TEXT, keyword TEXT);"
    "INSERT INTO engine(id,name) VALUES(7,'甲'),(41,'乙');";
// There is no SoftVer row in XTCS, so an upgrade of this file starts from the lowest level. The
// single record points at engine 7 of the main file.
const char* kOldCompany =
    "CREATE TABLE cominfo (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, engineid INTEGER, favid INTEGER);"
    "CREATE TABLE XTCS (CSMC TEXT, ZFCS TEXT);"
    "CREATE TABLE fav (id INTEGER PRIMARY KEY, name TEXT, parentid INTEGER, imageindex INTEGER);"
    "INSERT INTO cominfo(name, engineid) VALUES('某公司', 7);";

// A main and a company file built from the old schemas and opened as a pair. dir is declared
// before db, so the connections are destroyed before the directory that holds their files. The
// constructor uses EXPECT because the ASSERT macros return from the function and cannot be used in
// a constructor.
struct OldFiles {
    TempProgramDir dir{false};
    Connections db;
    explicit OldFiles(const QString& extraCompany = QString())
    {
        const InstallConfig c = InstallConfig::defaults();
        EXPECT_TRUE(Database::create(dir.file(kMainDbFile), c.mainPassword, QString::fromUtf8(kOldMain)));
        EXPECT_TRUE(Database::create(dir.file(kCompanyDbFile), c.companyPassword,
                                     QString::fromUtf8(kOldCompany) + extraCompany));
        EXPECT_TRUE(dir.open(db));
    }
    // The fallback text tells a missing row from a stored level; a failed query would read as an
    // empty string instead.
    QString softVer() { return ReadSetting(db.company, QStringLiteral("SoftVer"), QStringLiteral("(none)")); }
    // The old fieldcaption table starts empty, so whatever this counts was added by an upgrade.
    int captionRows()
    {
        return db.main.scalar(QStringLiteral("select count(*) from fieldcaption where tablename='cominfo'")).toInt();
    }
};

} // namespace

// Export marks kept in the record table by an earlier version move to their own table.
TEST(Schema, ExportMarksOfTheRecordTableMoveOver)
{
    // Adds a second record with a mark; the record from the old schema gets NULL in the new
    // column.
    OldFiles f(QStringLiteral("ALTER TABLE cominfo ADD COLUMN LastExport TEXT;"
                              "INSERT INTO cominfo(name, LastExport) VALUES('已导出', '2026-03-01 08:00:00');"));
    ASSERT_TRUE(UpdateSchema(f.db.main, f.db.company));
    const auto marks = f.db.company.select("select c.name, m.LastExport from ExportMark m join cominfo c on c.id=m.id");
    // One row only: the record whose LastExport was NULL must not get an entry in ExportMark.
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks.first().at(0).toString(), "已导出");
    EXPECT_EQ(marks.first().at(1).toString(), "2026-03-01 08:00:00");
}

TEST(Schema, OldFilesGainEveryColumnAndTable)
{
    OldFiles f;
    UpdateSchema(f.db.main, f.db.company);

    // PageNorefererbz and the cs columns come from different checks than updateDate, so a name
    // from each group is looked up. The column name is streamed into the message to show which one
    // is missing.
    for (const char* col : {"updateDate", "engineid", "PageNorefererbz", "cs1", "cs6", "cs7", "cs8"})
        EXPECT_TRUE(f.db.main.columnExists("engine", col)) << col;
    for (const char* col : {"cs1", "cs5", "cs8"})
        EXPECT_TRUE(f.db.company.columnExists("cominfo", col)) << col;
    EXPECT_TRUE(f.db.main.columnExists("dqb", "sortid"));
    EXPECT_TRUE(f.db.main.columnExists("hyb", "sortid"));
    EXPECT_TRUE(f.db.company.tableExists("MsgMod"));
    EXPECT_TRUE(f.db.company.tableExists("LinkLog"));
    EXPECT_TRUE(f.db.company.tableExists("ExportMark"));
    // With no SoftVer to start from and every column absent, all steps write and the level ends at
    // 3.7. Files that already have the columns stop at 3.6, as the tests below show.
    EXPECT_EQ(f.softVer(), "3.7");

    // The new engine columns are filled for existing engines; records are untouched.
    EXPECT_EQ(f.db.main.scalar("select engineid from engine where id=41").toString(), "41");
    EXPECT_EQ(f.db.main.scalar("select updateDate from engine where id=7").toString(), "2008-06-13 00:00:00");
    EXPECT_EQ(f.db.company.scalar("select name from cominfo").toString(), "某公司");

    // Eight caption rows, ids 14 to 21.
    const auto rows = f.db.main.select("select id, fieldname, fieldcaption, comname from fieldcaption order by id");
    ASSERT_EQ(rows.size(), 8);
    // The table was empty, yet the ids start at 14: they are fixed numbers, not the result of
    // newId, which would give 1 here.
    EXPECT_EQ(rows.first().at(0).toInt(), 14);
    EXPECT_EQ(rows.first().at(2).toString(), "附加1");
    EXPECT_EQ(rows.last().at(0).toInt(), 21);
    EXPECT_EQ(rows.last().at(1).toString(), "cs8");
    EXPECT_EQ(rows.last().at(3).toString(), "cs8");
}

TEST(Schema, SecondStartChangesNothing)
{
    OldFiles f;
    UpdateSchema(f.db.main, f.db.company);
    // The first call left SoftVer at 3.7, so this one must find nothing to do.
    UpdateSchema(f.db.main, f.db.company);
    EXPECT_EQ(f.captionRows(), 8);
    // Extra fields the user renamed are still there: no second set of rows.
    ASSERT_TRUE(f.db.main.exec("update fieldcaption set fieldcaption='注册资本' where comname in ('cs1','cs7')"));
    // Two captions no longer have their original text, so the check has to recognise its rows by
    // something other than the caption. If it went by the caption, the count would rise above 8.
    RunColumnChecks(f.db.main, f.db.company);
    EXPECT_EQ(f.captionRows(), 8);
    EXPECT_EQ(f.softVer(), "3.7");
    // Each raise of the level replaces the row; a plain insert per step would leave several.
    EXPECT_EQ(f.db.company.scalar("select count(*) from XTCS where CSMC='SoftVer'").toInt(), 1);
}

TEST(Schema, PartlyExtendedRecordTableGainsOnlyTheMissingColumns)
{
    OldFiles f;
    // Creates cs1 to cs6 by hand, leaving cs7 and cs8 to the check. SQLite rejects adding a column
    // that exists, so each column has to be tested separately; judging by cs1 alone would leave
    // the last two out.
    for (int n = 1; n <= 6; ++n)
        ASSERT_TRUE(f.db.company.exec(QStringLiteral("alter table cominfo add column cs%1 TEXT").arg(n)));
    f.db.company.exec("update cominfo set cs3='kept'");
    RunColumnChecks(f.db.main, f.db.company);
    EXPECT_TRUE(f.db.company.columnExists("cominfo", "cs7"));
    EXPECT_TRUE(f.db.company.columnExists("cominfo", "cs8"));
    EXPECT_EQ(f.db.company.scalar("select cs3 from cominfo").toString(), "kept");
}

TEST(Schema, CurrentFilesAtLevel34OnlyRaiseSoftVerTo36)
{
    TempProgramDir dir;
    Connections db;
    ASSERT_TRUE(dir.open(db));
    // The shipped files already have the newer columns; only the stored level is set back, so the
    // steps run against a schema that needs no new engine columns.
    WriteSetting(db.company, "SoftVer", "3.4");
    const auto before = db.main.select("select * from engine");
    UpdateSchema(db.main, db.company);
    EXPECT_EQ(ReadSetting(db.company, "SoftVer", ""), "3.6");
    // Compares every row and column of engine, so a step that refilled updateDate or engineid
    // would be noticed.
    EXPECT_EQ(db.main.select("select * from engine"), before);
}

TEST(Schema, NonNumericSoftVerRunsEveryStepAndOnlyRewritesSoftVer)
{
    // Text that is not a number counts as 2.6, which lies below every step. "v3" further down
    // takes the same path although it contains a digit.
    EXPECT_DOUBLE_EQ(SchemaLevel("abc"), 2.6);
    EXPECT_DOUBLE_EQ(SchemaLevel("3.5"), 3.5);

    TempProgramDir dir;
    Connections db;
    ASSERT_TRUE(dir.open(db));
    WriteSetting(db.company, "SoftVer", "v3");
    UpdateSchema(db.main, db.company);
    // updateDate and PageNorefererbz exist already, so only the message-table step writes.
    EXPECT_EQ(ReadSetting(db.company, "SoftVer", ""), "3.6");
    // The shipped file has 12 caption rows for cominfo and the column check adds 8 for cs1 to cs8,
    // which makes 20.
    EXPECT_EQ(db.main.scalar("select count(*) from fieldcaption where tablename='cominfo'").toInt(), 20);
}

TEST(Schema, NewIdRule)
{
    OldFiles f;
    // The next id is the largest one plus 1, not the row count plus 1: engine holds 7 and 41, so
    // 42. An empty table starts at 1, and a failed query gives an empty string rather than a
    // usable id.
    EXPECT_EQ(f.db.main.newId("engine", "id"), "42");
    EXPECT_EQ(f.db.main.newId("dqb", "id"), "1");
    EXPECT_EQ(f.db.main.newId("no_such_table", "id"), "");
}

TEST(Schema, AStepThatCannotWriteChangesNothingAndSaysWhy)
{
    OldFiles f;
    // Keeps the wait for the lock held below to a tenth of a second.
    f.db.main.setBusyTimeout(100);
    Connections other;
    ASSERT_TRUE(f.dir.open(other));
    ASSERT_TRUE(other.main.beginWrite()); // another program holds the main file
    QString error;
    EXPECT_FALSE(UpdateSchema(f.db.main, f.db.company, &error));
    EXPECT_TRUE(error.contains("locked")) << error.toStdString();
    // In WAL mode readers are not blocked by a writer, so this can be asked while the other
    // connection still holds its transaction.
    EXPECT_FALSE(f.db.main.columnExists("engine", "updateDate"));
    EXPECT_EQ(f.softVer(), "(none)"); // the level is raised only after its step committed

    other.main.rollback();
    // Because the level was not raised, the same call now runs the failed step again and carries
    // on to the end.
    EXPECT_TRUE(UpdateSchema(f.db.main, f.db.company, &error));
    EXPECT_EQ(f.softVer(), "3.7");
}

TEST(Database, FilesAreReadableByTheirOwnerOnlyAndUseWal)
{
    SKIP_IN_TEAM_STORE_RUN("file modes and journals");
    TempProgramDir dir;
    // The mode 0x6644 set below gives the owner read and write and lets group and others read. The
    // check after opening therefore passes only if opening the file removed those two read bits.
    for (const QString& name : {kMainDbFile, kCompanyDbFile}) {
        const QString path = dir.file(name);
        // An older installation's file readable by everybody is tightened when it is opened.
        QFile::setPermissions(path, QFile::Permissions(0x6644));
        Connections db;
        ASSERT_TRUE(dir.open(db));
        EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions())
            << name.toStdString();
        Database& d = name == kMainDbFile ? db.main : db.company;
        // The journal mode belongs to each database file, so both are asked, each through its own
        // connection.
        EXPECT_EQ(d.scalar("pragma journal_mode").toString(), "wal") << name.toStdString();
    }
}
