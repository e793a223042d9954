// Reading one page of stored records.
#include "companies/ResultPage.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempProgramDir;

namespace {

// Checks how stored records are read a page at a time and how the source of a page is chosen. The
// braces passed to the loader hold an engine id, a condition and a favourites category, followed
// by the page number, counted from 1, and the page size. Each test starts with an empty temporary
// store and fills it in batches whose order and name prefixes show which rows a page returned.
struct Records : ::testing::Test {
    TempProgramDir dir;
    Connections db;
    void SetUp() override { ASSERT_TRUE(dir.open(db)); }
    void add(int count, int engineId, int favId = 0, const QString& prefix = "公司")
    {
        // One transaction covers the whole batch, so hundreds of inserts are committed together.
        db.company.begin();
        for (int i = 1; i <= count; ++i)
            db.company.exec("insert into cominfo(name, engineid, favid, notefrom, cs8) values(?,?,?,?,?)",
                            {prefix + QString::number(i), engineId, favId, "http://x/" + QString::number(i), "x8"});
        db.company.commit();
    }
};

} // namespace

TEST_F(Records, PagesOfAnEngineInStoredOrder)
{
    add(450, 7);
    add(30, 8); // another engine's records stored after them
    add(20, 7, 0, "后来");

    const ResultPage p1 = LoadResultPageData(db.company, {7, {}, 0}, 1, 200);
    EXPECT_EQ(p1.total, 470);
    EXPECT_EQ(p1.pageCount, 3);
    ASSERT_EQ(p1.rows.size(), 200);
    EXPECT_EQ(p1.rows.first().name, "公司1");
    EXPECT_EQ(p1.rows.last().name, "公司200");

    // Page 3 skips 400 rows and holds the remaining 70: 公司401 to 公司450, then the 20 added later.
    // Engine 8's 30 records in between are neither counted nor returned.
    const ResultPage p3 = LoadResultPageData(db.company, {7, {}, 0}, 3, 200);
    ASSERT_EQ(p3.rows.size(), 70);
    EXPECT_EQ(p3.rows.first().name, "公司401");
    EXPECT_EQ(p3.rows.last().name, "后来20");
    // Columns: name .. introduction, source, engine id, record id, extra 1-8.
    EXPECT_EQ(p3.rows.first().columns().size(), 23);
    EXPECT_EQ(p3.rows.first().source, "http://x/401");
    EXPECT_EQ(p3.rows.first().engineId, "7");
    EXPECT_EQ(p3.rows.first().extra[7], "x8");

    // A page past the last one gives no rows.
    EXPECT_TRUE(LoadResultPageData(db.company, {7, {}, 0}, 4, 200).rows.isEmpty());
}

TEST_F(Records, EmptySourceFavouritesAndConditions)
{
    const ResultPage none = LoadResultPageData(db.company, {99, {}, 0}, 1, 200);
    EXPECT_EQ(none.total, 0);
    EXPECT_EQ(none.pageCount, 0);
    // Finding nothing is a success; ok turns false when the query itself fails, as with the
    // unknown column below.
    EXPECT_TRUE(none.ok);

    add(5, 1, 3);
    add(5, 2, 0, "别的");
    // A favourites category wins over the engine; a condition wins over both.
    EXPECT_EQ(LoadResultPageData(db.company, {2, {}, 3}, 1, 2).total, 5);
    EXPECT_EQ(LoadResultPageData(db.company, {2, {}, 3}, 3, 2).rows.size(), 1);
    // The engine and category both point at the first batch, yet the condition finds the second;
    // page 2 at two per page starts with its third record.
    const ResultPage q = LoadResultPageData(db.company, {1, "name like '别的%'", 3}, 2, 2);
    EXPECT_EQ(q.total, 5);
    ASSERT_EQ(q.rows.size(), 2);
    EXPECT_EQ(q.rows.first().name, "别的3");
    EXPECT_FALSE(LoadResultPageData(db.company, {0, "no_such_column=1", 0}, 1, 2).ok);
}

// A partly filled page counts as a whole one: 201 records need 2 pages, and none need 0.
TEST(PageCount, Ceiling)
{
    EXPECT_EQ(PageCount(0, 200), 0);
    EXPECT_EQ(PageCount(1, 200), 1);
    EXPECT_EQ(PageCount(200, 200), 1);
    EXPECT_EQ(PageCount(201, 200), 2);
    EXPECT_EQ(PageCount(450, 200), 3);
}
