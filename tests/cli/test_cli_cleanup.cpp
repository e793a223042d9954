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
    r = run({"format", "--tel", "(010)99996666", "--fax", "010-99996666", "--category", "-1:0"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "formatted 1 of 3 records: 1 values changed, 3 left as they were\n");
    EXPECT_EQ(db.company.select("select tel, fax from cominfo where id>=20 order by id"),
              (QList<QVariantList>{{"(0757)6451756 (0755)71723264转991", "13912345678"}, {"0757-6451756/8481509", "  "}}));

    db.close();
    r = run({"compact"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    ASSERT_TRUE(dir.open(db));
    EXPECT_EQ(count(), 4);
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

    // Records that do not exist: said so, nothing filed, not even the ones that exist.
    r = run({"fav", "add", "--category", "1", "--record", "14,404", "--record", "405"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "torvane-cli: there is no record 404, 405; nothing was filed\n");
    EXPECT_EQ(db.company.select("select id, favid from cominfo order by id"),
              (QList<QVariantList>{{5, 5}, {9, 5}, {12, 5}, {14, 0}}));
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
    EXPECT_EQ(count(), 4);
    EXPECT_EQ(db.company.scalar("select count(*) from cominfo where favid<>0").toInt(), 0);
}
