// torvane-cli dedup, format, trash, compact and fav in a program directory of their own.
#include "store/Connections.h"
#include "store/Trash.h"
#include "support/CliRunner.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// Fixture that pairs the command line program with a second view of its data: run() starts a
// command, while db reads and edits the same databases directly, so a test can check stored rows
// as well as printed text. GoogleTest builds a new fixture for each test, so none depends on rows
// another one left.
struct CliCleanup : CliProgramTest {
    Connections db;

    void SetUp() override
    {
        // A fatal assertion in the base SetUp only returns from that function. Without this
        // wrapper the lines below would go on to open and fill a directory that was not set up.
        ASSERT_NO_FATAL_FAILURE(CliProgramTest::SetUp());
        ASSERT_TRUE(dir.open(db));
        // The two engines differ in hy and bz so that --category can tell them apart: 0:9931
        // matches 9901, and -1:0 matches 9902.
        ASSERT_TRUE(db.main.exec("insert into engine(id,name,hy,dq,bz) values(9901,'a',9931,0,0),(9902,'b',0,0,1)"));
        // Name 甲 occurs three times, twice under 9901 and once under 9902, so a dedup limited to
        // one category and a dedup over everything give different results. The tel values hold one
        // number with a dash and one without.
        ASSERT_TRUE(db.company.exec("insert into cominfo(id,name,engineid,tel,email) values"
                                    "(5,'甲','9901','020-87654321','A@X.CN'),(9,'甲','9901','',''),"
                                    "(12,'甲','9902','',''),(14,'乙','9902','02087654321','')"));
    }
    // Counts stored records only; rows moved to the recycle bin are not in cominfo.
    int count() { return db.company.scalar("select count(*) from cominfo").toInt(); }
};

} // namespace

TEST_F(CliCleanup, DedupFormatCompact)
{
    // Within 0:9931 only 5 and 9 share a name, so one goes. Record 12 has the same name but lies
    // outside the category, and falls to the unrestricted run that follows.
    Result r = run({"dedup", "--field", "name", "--category", "0:9931"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "removed 1 duplicate records\n");
    r = run({"dedup", "--field", "name"});
    EXPECT_EQ(r.out, "removed 1 duplicate records\n");
    EXPECT_EQ(db.company.select("select id from cominfo order by id"), (QList<QVariantList>{{5}, {14}}));

    r = run({"format", "--tel", "010-99996666", "--lower-email", "--engine", "9901"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "formatted 1 of 1 records: 1 values changed, 1 left as they were\n");
    EXPECT_EQ(db.company.select("select tel, email from cominfo order by id"),
              (QList<QVariantList>{{"020-87654321", "a@x.cn"}, {"02087654321", ""}}));
    r = run({"format", "--tel", "(010)99996666", "--category", "-1:0"});
    EXPECT_EQ(r.out, "formatted 1 of 1 records: 1 values changed, 0 left as they were\n");
    EXPECT_EQ(db.company.scalar("select tel from cominfo where id=14").toString(), "(020)87654321");

    // Several numbers with an extension, a mobile alone, and a value the layout cannot read.
    ASSERT_TRUE(db.company.exec("insert into cominfo(id,name,engineid,tel,fax) values"
                                "(20,'丙',9902,'0757-6451756 0755-71723264转991','13912345678'),"
                                "(21,'丁',9902,'0757-6451756/8481509','  ')"));
    // The range now holds 14, 20 and 21. Only 20's tel changes; 14's tel, 20's fax and 21's tel
    // are the 3 left as they were. Blank values, such as 21's fax of two spaces, enter neither
    // total.
    r = run({"format", "--tel", "(010)99996666", "--fax", "010-99996666", "--category", "-1:0"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "formatted 1 of 3 records: 1 values changed, 3 left as they were\n");
    EXPECT_EQ(db.company.select("select tel, fax from cominfo where id>=20 order by id"),
              (QList<QVariantList>{{"(0757)6451756 (0755)71723264转991", "13912345678"}, {"0757-6451756/8481509", "  "}}));

    // Lets go of this process's connections so that compact runs without them. They must be opened
    // again before count() can be used.
    db.close();
    r = run({"compact"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    ASSERT_TRUE(dir.open(db));
    // Records 5, 14, 20 and 21 remain.
    EXPECT_EQ(count(), 4);
}

TEST_F(CliCleanup, Favourites)
{
    // --record takes a comma list and may also be repeated; both forms add to one set of three.
    Result r = run({"fav", "add", "--category", "5", "--record", "5,9", "--record", "12"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "filed 3 records in category 5\n");
    r = run({"fav", "list"});
    ASSERT_EQ(r.code, 0);
    // Child categories are indented by two spaces, and a parent's number leaves out its children:
    // 4 shows 0 although 5 beneath it holds 3.
    EXPECT_EQ(r.out, "1\t我的客户\t0 records\n  2\t重点客户\t0 records\n  3\t潜在客户\t0 records\n"
                     "4\t合作伙伴\t0 records\n  5\t供应商\t3 records\n");
    // An unknown category is well-formed input that fails against the stored data, hence exit code
    // 1 and not the 2 used for malformed arguments.
    EXPECT_EQ(run({"fav", "add", "--category", "77", "--record", "5"}).code, 1);

    // Records that do not exist: said so, nothing filed, not even the ones that exist.
    r = run({"fav", "add", "--category", "1", "--record", "14,404", "--record", "405"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "torvane-cli: there is no record 404, 405; nothing was filed\n");
    // Record 14 exists and was named in the refused call, so its favid of 0 shows that filing is
    // all or nothing.
    EXPECT_EQ(db.company.select("select id, favid from cominfo order by id"),
              (QList<QVariantList>{{5, 5}, {9, 5}, {12, 5}, {14, 0}}));
}

TEST_F(CliCleanup, BadInputChangesNothing)
{
    // Each entry must be refused while the arguments are checked, with exit code 2 and a message.
    // The wizard addresses are on the loopback interface, so no outside host is involved even if a
    // check lets one through.
    const QStringList cases[] = {
        {"dedup"},
        {"dedup", "--field", "id"},
        {"dedup", "--field", "name;drop table cominfo"},
        {"dedup", "--field", "name", "--category", "0:0"},
        {"dedup", "--field", "name", "--engine", "1", "--category", "0:9931"},
        {"format"},
        {"format", "--tel", "0101"},
        {"compact", "extra"},
        {"trash"},
        {"trash", "purge"},
        {"trash", "restore"},
        {"trash", "restore", "--all", "--id", "5"},
        {"trash", "restore", "--id", "5 or 1=1"},
        {"trash", "list", "--all"},
        {"trash", "empty", "--older-than", "-1"},
        {"trash", "empty", "--older-than", "3 days"},
        {"fav"},
        {"fav", "add", "--category", "5"},
        {"fav", "add", "--category", "5", "--record", "1 or 1=1"},
        // Names are one line without control characters.
        {"wizard", "http://127.0.0.1:9/list_1.htm", "--save", "--category", "0:9931", "--name", "机械\n名录", "--pages", "2"},
        {"wizard", "http://127.0.0.1:9/list_1.htm", "--save", "--category", "0:9931", "--name", "机械\r", "--pages", "2"},
        {"wizard", "http://127.0.0.1:9/list_1.htm", "--save", "--category", "0:9931", "--name", "a\u2028b", "--pages", "2"},
        {"wizard", "http://127.0.0.1:9/list_1.htm", "--save", "--category", "0:9931", "--name", "tab\tname", "--pages", "2"},
        {"harvest", "--keyword", "阀门", "--region", "北京\n上海"},
        {"harvest", "--keyword", "阀门", "--region", QString("北京") + QChar(0x1b)},
    };
    for (const QStringList& args : cases) {
        const Result r = run(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << args.join(' ').toStdString();
    }
    // Checked once after the whole loop: the four seeded records are still there and none has been
    // filed.
    EXPECT_EQ(count(), 4);
    EXPECT_EQ(db.company.scalar("select count(*) from cominfo where favid<>0").toInt(), 0);
}

// dedup --dry-run counts and removes nothing; the removal goes to the bin, where trash list shows
// it, restore brings records back with their ids (one whose id was taken stays and is named),
// and empty deletes them for good.
TEST_F(CliCleanup, DryRunAndTheRecycleBin)
{
    ASSERT_TRUE(db.company.exec("update cominfo set favid=5 where id=12")); // filed: it stays
    ASSERT_TRUE(db.company.exec("insert into ExportMark(id, LastExport) values(9,'2026-01-02 03:04')"));
    // Whole rows are kept, not just ids, so the comparison after the last restore covers every
    // column, favid included.
    const QList<QVariantList> before = db.company.select("select * from cominfo order by id");
    Result r = run({"dedup", "--field", "name", "--dry-run"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Records 5, 9 and 12 share one name, which makes 1 repeated value and 2 records to remove.
    // The filed record 12 is the one kept, despite its higher id.
    EXPECT_EQ(r.out, "would remove 2 duplicate records (1 repeated values); nothing was removed\n");
    EXPECT_EQ(count(), 4);
    r = run({"dedup", "--field", "name"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "removed 2 duplicate records\n");
    EXPECT_EQ(db.company.select("select id from cominfo order by id"), (QList<QVariantList>{{12}, {14}}));

    r = run({"trash", "list"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // Drops the second tab-separated field, so the comparison does not depend on it: the id is
    // joined by a bar to everything from the third field on.
    for (QString& line : lines)
        line = line.section('\t', 0, 0) + "|" + line.section('\t', 2);
    EXPECT_EQ(lines, (QStringList{"5|dedup\t9901\t0\t甲", "9|dedup\t9901\t0\t甲"}));

    // Record 5's id is taken meanwhile: it stays; 9 comes back with its export mark; 77 is no entry.
    ASSERT_TRUE(db.company.exec("insert into cominfo(id,name,engineid) values(5,'新',9901)"));
    // A partial restore still brings back what it can, but exits with 1 and reports each kind of
    // failure on its own line.
    r = run({"trash", "restore", "--id", "5", "--id", "9", "--id", "77"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "restored 1 records\n");
    EXPECT_EQ(r.err, "torvane-cli: 1 records stay in the recycle bin: a stored record holds their id\n"
                     "torvane-cli: the recycle bin holds no record 77\n");
    EXPECT_EQ(db.company.scalar("select LastExport from ExportMark where id=9").toString(), "2026-01-02 03:04");
    // Restoring also refreshes the engine's stored resultcount: 9901 now has the new record 5 and
    // the returned 9.
    EXPECT_EQ(db.main.scalar("select resultcount from engine where id=9901").toInt(), 2);
    // Frees the id, so the entry still waiting in the bin can return under it.
    ASSERT_TRUE(db.company.exec("delete from cominfo where id=5"));
    r = run({"trash", "restore", "--all"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "restored 1 records\n");
    EXPECT_EQ(db.company.select("select * from cominfo order by id"), before);

    // Emptying by age keeps what is newer; emptying takes the rest for good.
    ASSERT_TRUE(run({"dedup", "--field", "name"}).code == 0);
    // Backdates entry 5 by eight days, past the seven-day limit used next, while entry 9 keeps its
    // fresh time. That run therefore deletes one entry, and the run without an age deletes the
    // other.
    ASSERT_TRUE(db.company.exec(QStringLiteral("update Trash set removedat=%1-8*86400 where id=5").arg(db.company.nowSeconds())));
    r = run({"trash", "empty", "--older-than", "7"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "deleted 1 records from the recycle bin\n");
    r = run({"trash", "empty"});
    EXPECT_EQ(r.out, "deleted 1 records from the recycle bin\n");
    EXPECT_EQ(run({"trash", "list"}).out, "");
    // Only 12 and 14 are left; emptying the bin does not touch stored records.
    EXPECT_EQ(count(), 2);
}
