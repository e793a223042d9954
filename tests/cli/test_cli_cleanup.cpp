// torvane-cli dedup, format, compact and fav in a program directory of their own.
#include "store/Connections.h"
#include "support/CliRunner.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

struct CliCleanup : CliProgramTest {
    Connections db;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CliProgramTest::SetUp());
        ASSERT_TRUE(dir.open(db));
        ASSERT_TRUE(db.main.exec("insert into engine(id,name,hy,dq,bz) values(9901,'a',9931,0,0),(9902,'b',0,0,1)"));
        ASSERT_TRUE(db.company.exec("insert into cominfo(id,name,engineid,tel,email) values"
                                    "(5,'甲','9901','020-87654321','A@X.CN'),(9,'甲','9901','',''),"
                                    "(12,'甲','9902','',''),(14,'乙','9902','02087654321','')"));
    }
    int count() { return db.company.scalar("select count(*) from cominfo").toInt(); }
};

} // namespace

TEST_F(CliCleanup, DedupFormatCompact)
{
    Result r = run({"dedup", "--field", "name", "--category", "0:9931"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "removed 1 duplicate records\n");
    r = run({"dedup", "--field", "name"});
    EXPECT_EQ(r.out, "removed 1 duplicate records\n");
    EXPECT_EQ(db.company.select("select id from cominfo order by id"), (QList<QVariantList>{{5}, {14}}));

    r = run({"format", "--tel", "010-99996666", "--lower-email", "--engine", "9901"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "formatted 1 of 1 records\n");
    EXPECT_EQ(db.company.select("select tel, email from cominfo order by id"),
              (QList<QVariantList>{{"020-87654321", "a@x.cn"}, {"02087654321", ""}}));
    r = run({"format", "--tel", "(010)99996666", "--category", "-1:0"});
    EXPECT_EQ(r.out, "formatted 1 of 1 records\n");
    EXPECT_EQ(db.company.scalar("select tel from cominfo where id=14").toString(), "(0208)7654321");

    db.close();
    r = run({"compact"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    ASSERT_TRUE(dir.open(db));
    EXPECT_EQ(count(), 2);
}

TEST_F(CliCleanup, Favourites)
{
    Result r = run({"fav", "add", "--category", "5", "--record", "5,9", "--record", "12"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "filed 3 records in category 5\n");
    r = run({"fav", "list"});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "1\t我的客户\t0 records\n  2\t重点客户\t0 records\n  3\t潜在客户\t0 records\n"
                     "4\t合作伙伴\t0 records\n  5\t供应商\t3 records\n");
    EXPECT_EQ(run({"fav", "add", "--category", "77", "--record", "5"}).code, 1);
}

TEST_F(CliCleanup, BadInputChangesNothing)
{
    const QStringList cases[] = {
        {"dedup"},
        {"dedup", "--field", "id"},
        {"dedup", "--field", "name;drop table cominfo"},
        {"dedup", "--field", "name", "--category", "0:0"},
        {"dedup", "--field", "name", "--engine", "1", "--category", "0:9931"},
        {"format"},
        {"format", "--tel", "0101"},
        {"compact", "extra"},
        {"fav"},
        {"fav", "add", "--category", "5"},
        {"fav", "add", "--category", "5", "--record", "1 or 1=1"},
    };
    for (const QStringList& args : cases) {
        const Result r = run(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << args.join(' ').toStdString();
    }
    EXPECT_EQ(count(), 4);
    EXPECT_EQ(db.company.scalar("select count(*) from cominfo where favid<>0").toInt(), 0);
}
