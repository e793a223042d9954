// Categories and engine-list commands on a seeded library.
#include "engines/Categories.h"
#include "engines/EngineList.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempProgramDir;

namespace {

// Runs the category and engine-list functions against real databases opened from a temporary
// program directory. SetUp empties both category tables and the engine table, so a test can use
// fixed ids and knows every row in them. engine() and record() seed the main and the company
// database; recordsByEngine() and plain selects then read back what a call changed. cominfo is not
// emptied, so the exact record lists rely on the directory starting without company records.
struct Library : ::testing::Test {
    TempProgramDir dir;
    Connections db;
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs on unopened
        // connections.
        ASSERT_TRUE(dir.open(db));
        db.main.exec("delete from dqb");
        db.main.exec("delete from hyb");
        db.main.exec("delete from engine");
    }
    void engine(int id, const QString& name, int hy, int dq, int bz = 0, int sort = 0)
    {
        // The progress columns get distinct non-zero values (3, 9, 4, 7, 2), so a reset shows in
        // each of them and a pagecount left alone still reads 7.
        ASSERT_TRUE(db.main.exec("insert into engine(id,name,hy,dq,bz,sort,zt,resultcount,wcpage,pagecount,PageIndex) "
                                 "values(?,?,?,?,?,?,3,9,4,7,2)",
                                 {id, name, hy, dq, bz, sort}));
    }
    void record(int engineId)
    {
        ASSERT_TRUE(db.company.exec("insert into cominfo(name, engineid) values('r', ?)", {engineId}));
    }
    QList<int> recordsByEngine()
    {
        QList<int> l;
        // One entry for each record, not for each engine: two records of engine 1 and one of
        // engine 2 give {1, 1, 2}.
        for (const auto& r : db.company.select("select engineid from cominfo order by engineid"))
            l << r.at(0).toInt();
        return l;
    }
    static QStringList shape(const QList<PlacedCategory>& l)
    {
        // "name<parentName" with "^" for the root and "!" for the top level.
        QStringList out;
        // A parentIndex of 0 or more is a position in this same list; -1 prints "^" and any other
        // negative value prints "!".
        for (const auto& c : l)
            out << c.sort.Name + "<" + (c.parentIndex >= 0 ? l[c.parentIndex].sort.Name : c.parentIndex == -1 ? "^" : "!");
        return out;
    }
};

} // namespace

TEST_F(Library, TradesAreReadNewestFirstButParentsComeBeforeChildren)
{
    db.main.exec("insert into hyb(id,name,parentid) values(1,'机械',0),(2,'化工',0),(5,'泵阀',1),(6,'涂料',2),(7,'孤儿',99)");
    // A region with the id of a trade parent: never a parent of a trade.
    db.main.exec("insert into dqb(id,name,parentid,sortid) values(1,'北京',0,1),(2,'朝阳',1,2),(3,'无主',42,3)");
    // Descending ids would give 7, 6, 5, 2, 1. Row 6 needs its parent 2 first and row 5 its parent
    // 1, so the list reads 7, 2, 6, 1, 5. Row 7 names parent 99, which has no row, and goes to the
    // top level instead of being dropped.
    EXPECT_EQ(shape(LoadCategories(db.main, KindTrade)),
              (QStringList{"孤儿<!", "化工<^", "涂料<化工", "机械<^", "泵阀<机械"}));
    EXPECT_EQ(shape(LoadCategories(db.main, KindRegion)), (QStringList{"北京<^", "朝阳<北京", "无主<!"}));
}

TEST_F(Library, ParentCyclesEndAtTheTopLevelInsteadOfHanging)
{
    // Rows 1 and 2 are each other's parent and row 3 is its own, so simply following parentid
    // would never end.
    db.main.exec("insert into dqb(id,name,parentid,sortid) values(1,'a',2,1),(2,'b',1,2),(3,'c',3,3)");
    const auto placed = LoadCategories(db.main, KindRegion);
    EXPECT_EQ(placed.size(), 3);
}

TEST_F(Library, CategoryListsNeverShowKeywordEngines)
{
    engine(1, "乙", 5, 0);
    // The sort value -1 puts engine 2 ahead of engine 1 in spite of its higher id.
    engine(2, "甲", 5, 0, 0, -1);
    engine(3, "关键字", 5, 0, 1);
    engine(4, "地区", 0, 8);
    engine(5, "关键字二", 0, 0, 1);
    // Engine 3 also has hy 5, but its bz of 1 keeps it out of a category list.
    EXPECT_EQ(SelectEngineIds(db.main, 5, 0, false), (QList<int>{2, 1}));
    EXPECT_EQ(SelectEngineIds(db.main, 0, 8, false), (QList<int>{4}));
    EXPECT_EQ(SelectEngineIds(db.main, 0, 0, false), QList<int>{});       // a root selects nothing
    // With the flag set, bz alone decides: engine 3 is listed although it has hy 5.
    EXPECT_EQ(SelectEngineIds(db.main, 0, 0, true), (QList<int>{3, 5}));
    // Region -2 selects by the id text instead of a category; the result does not follow the order
    // of the text.
    EXPECT_EQ(SelectEngineIds(db.main, 0, -2, false, "4,1"), (QList<int>{1, 4}));
    EXPECT_EQ(SelectEngineIds(db.main, 0, -2, false, ""), QList<int>{});
    // A hand-edited schedule list cannot change the statement.
    EXPECT_EQ(SelectEngineIds(db.main, 0, -2, false, "4 or 1=1,x"), QList<int>{});
}

TEST_F(Library, RowTexts)
{
    // Short ids are padded on the left to three characters; a longer one such as 1234 is shown
    // whole.
    EXPECT_EQ(EngineRowCaption(7), "  7");
    EXPECT_EQ(EngineRowCaption(1234), "1234");
    EXPECT_EQ(EngineStateText(EngineState::Paused), "搜索暂停");
    EXPECT_EQ(EngineStateText(static_cast<EngineState>(9)), "");
    EXPECT_EQ(EnginePagesText(3, 10, false), "3/10");
    // The flag alone does not hide the total: with a page count of 1 it reads 未知, while the 5 on
    // the next line is still shown.
    EXPECT_EQ(EnginePagesText(0, 1, true), "0/未知");
    EXPECT_EQ(EnginePagesText(2, 5, true), "2/5");
}

TEST_F(Library, MovingToTheSameCategoryStoresNothing)
{
    engine(1, "e", 5, 0);
    // The result tells whether a row changed: engine 1 already has hy 5, so nothing is stored.
    EXPECT_FALSE(MoveEngineToCategory(db.main, 1, KindTrade, 5));
    EXPECT_TRUE(MoveEngineToCategory(db.main, 1, KindRegion, 8));
    // A move sets one of hy and dq and clears the other, so the engine leaves trade 5 when it
    // enters region 8.
    EXPECT_EQ(db.main.select("select hy, dq from engine where id=1").first(), (QVariantList{0, 8}));
    EXPECT_TRUE(MoveEngineToCategory(db.main, 1, KindKeywordRoot, -1));
    EXPECT_EQ(db.main.select("select hy, dq from engine where id=1").first(), (QVariantList{0, -1}));
    // No engine has id 99, which also counts as nothing stored.
    EXPECT_FALSE(MoveEngineToCategory(db.main, 99, KindTrade, 5));
}

// A selection of the engine tree names one category (the region before the trade); its engines
// are read in id order, whatever order they were added in.
TEST_F(Library, TheEnginesOfTheSelectedCategory)
{
    engine(9, "late", 5, 8);
    engine(1, "a", 5, 0);
    engine(3, "c", 6, 8);
    engine(4, "k", 0, 0, 1);
    engine(2, "k2", 5, 0, 1);
    // The engines are checked only where names is true. Trade 5 yields 1, 2 and 9: unlike
    // SelectEngineIds, the keyword engine 2 counts because of its hy, and so does engine 9, which
    // has a region too. The pair -1, -1 names the keyword engines, while a -1 beside a 0 names
    // nothing.
    const struct {
        int trade, region;
        bool names;
        QList<int> engines;
    } cases[] = {
        {5, 0, true, {1, 2, 9}},
        {0, 8, true, {3, 9}},
        {6, 8, true, {3, 9}}, // the region wins
        {-1, -1, true, {2, 4}},
        {7, 0, true, {}},
        {0, 0, false, {}},
        {-1, 0, false, {}},
        {0, -1, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("trade %1 region %2").arg(c.trade).arg(c.region).toStdString());
        int kind = 99, id = 99;
        ASSERT_EQ(SelectedCategory(c.trade, c.region, &kind, &id), c.names);
        if (!c.names)
            continue;
        // Starts false so that the call has to set it; this tells an empty category, such as trade
        // 7, from a failed read.
        bool ok = false;
        EXPECT_EQ(CategoryEngines(db.main, kind, id, &ok), c.engines);
        EXPECT_TRUE(ok);
    }
    // Id 0 is the root of a kind, never a category: it has no engines even where hy or dq is 0.
    EXPECT_TRUE(CategoryEngines(db.main, KindRegion, 0).isEmpty());
    EXPECT_TRUE(CategoryEngines(db.main, KindTrade, 0).isEmpty());
}

TEST_F(Library, ClearAndResetTouchExactlyTheirEngines)
{
    engine(1, "a", 5, 0);
    engine(2, "b", 5, 0);
    engine(3, "c", 6, 0);
    engine(4, "k", 0, 0, 1);
    // Engine 1 gets two records, so clearing it has to remove all its records and not just one.
    for (int id : {1, 1, 2, 3, 4})
        record(id);

    EXPECT_TRUE(ClearEngineData(db.main, db.company, 1, false));
    EXPECT_EQ(recordsByEngine(), (QList<int>{2, 3, 4}));
    // The four progress columns fall to 0, while pagecount keeps its 7 for a category engine.
    EXPECT_EQ(db.main.select("select zt,resultcount,wcpage,PageIndex,pagecount from engine where id=1").first(),
              (QVariantList{0, 0, 0, 0, 7}));

    // CategoryReset only collects the ids; nothing changes until ResetEngines is given the result.
    // Engine 1 is listed although its records are already gone.
    const EngineReset trade = CategoryReset(db.main, KindTrade, 5, false);
    EXPECT_EQ(trade.recordEngines, (QList<int>{1, 2}));
    EXPECT_EQ(trade.progressEngines, (QList<int>{1, 2}));
    EXPECT_TRUE(ResetEngines(db.main, db.company, trade));
    EXPECT_EQ(recordsByEngine(), (QList<int>{3, 4}));
    EXPECT_EQ(db.main.scalar("select zt from engine where id=2").toInt(), 0);
    EXPECT_EQ(db.main.scalar("select zt from engine where id=3").toInt(), 3);
    const EngineReset none = CategoryReset(db.main, KindTrade, 0, false);
    EXPECT_TRUE(none.recordEngines.isEmpty() && none.progressEngines.isEmpty() && !none.withUnassigned);
    // With the flag set, the keyword engines are taken whatever the kind and id say, here engine 4
    // alone.
    const EngineReset keyword = CategoryReset(db.main, KindTrade, 0, true);
    EXPECT_EQ(keyword.recordEngines, QList<int>{4});
    EXPECT_TRUE(ResetEngines(db.main, db.company, keyword));
    EXPECT_EQ(recordsByEngine(), QList<int>{3});
    // Resetting a keyword engine also sets pagecount, from 7 to 1, unlike the clearing of engine 1
    // above.
    EXPECT_EQ(db.main.scalar("select pagecount from engine where id=4").toInt(), 1);
}

// Another program holds the write lock of one file past the busy time-out: the reset changes
// neither file and says why.
TEST_F(Library, AResetThatMeetsALockedFileChangesNothing)
{
    SKIP_IN_TEAM_STORE_RUN("another program holding a file's write lock");
    engine(1, "a", 5, 0);
    engine(2, "b", 5, 0);
    for (int id : {1, 1, 2})
        record(id);
    // Each file is locked in turn, so the reset must leave both unchanged whichever of the two
    // refuses the write.
    for (const bool lockMain : {true, false}) {
        SCOPED_TRACE(lockMain ? "main.jdb locked" : "cominfo.jdb locked");
        Connections other;
        ASSERT_TRUE(dir.open(other));
        Database& locked = lockMain ? other.main : other.company;
        ASSERT_TRUE(locked.beginWrite());
        // A short time-out keeps the wait for the lock brief in each of the refused calls.
        db.main.setBusyTimeout(100);
        db.company.setBusyTimeout(100);
        QString error;
        EXPECT_FALSE(ResetEngines(db.main, db.company, CategoryReset(db.main, KindTrade, 5, false), &error));
        EXPECT_TRUE(error.contains("locked")) << error.toStdString();
        EXPECT_FALSE(ClearEngineData(db.main, db.company, 1, false));
        // The lock has to go before the begin() checks below and before the next round locks the
        // other file.
        locked.rollback();
        EXPECT_EQ(recordsByEngine(), (QList<int>{1, 1, 2}));
        EXPECT_EQ(db.main.select("select zt, resultcount, wcpage, PageIndex from engine order by id"),
                  (QList<QVariantList>{{3, 9, 4, 2}, {3, 9, 4, 2}}));
        // Neither connection is left inside a transaction: the next reset works.
        for (Database* d : {&db.main, &db.company}) {
            EXPECT_TRUE(d->begin());
            d->rollback();
        }
    }
    EXPECT_TRUE(ResetEngines(db.main, db.company, CategoryReset(db.main, KindTrade, 5, false)));
    EXPECT_TRUE(recordsByEngine().isEmpty());
    EXPECT_EQ(db.main.scalar("select sum(zt) from engine").toInt(), 0);
}

TEST_F(Library, CategoryStatementsKeepNamesAndDeleteOnlyTheirOwnRows)
{
    // The apostrophe would end a quoted SQL string, so the name must reach the statement as a
    // value.
    const int parent = InsertCategory(db.main, KindRegion, "O'Hare 区", 0);
    ASSERT_GT(parent, 0);
    const int child = InsertCategory(db.main, KindRegion, "子", parent);
    EXPECT_EQ(child, parent + 1);
    EXPECT_EQ(CategoryName(db.main, KindRegion, parent), "O'Hare 区");
    ASSERT_TRUE(UpdateCategory(db.main, KindRegion, child, "it's", parent));
    EXPECT_EQ(CategoryName(db.main, KindRegion, child), "it's");

    engine(1, "in parent", 0, parent);
    engine(2, "in child", 0, child);
    record(1);
    record(2);
    // Takes the category row, its engine 1 and that engine's record. The child category stays with
    // its engine although its parent is gone; LoadCategories places such a row at the top level.
    DeleteCategory(db.main, db.company, KindRegion, parent);
    EXPECT_EQ(CategoryName(db.main, KindRegion, parent), "");
    EXPECT_EQ(CategoryName(db.main, KindRegion, child), "it's");
    EXPECT_EQ(db.main.scalar("select count(*) from engine").toInt(), 1);
    EXPECT_EQ(recordsByEngine(), QList<int>{2});

    // An empty category still loses its row.
    const int empty = InsertCategory(db.main, KindTrade, "空", 0);
    DeleteCategory(db.main, db.company, KindTrade, empty);
    EXPECT_EQ(CategoryName(db.main, KindTrade, empty), "");
}

TEST_F(Library, RegionCodeLookup)
{
    db.main.exec("insert into dqdyb(engineid,dqname,dycode) values(3,'北京','bj'),(4,'北京','010')");
    // Both rows are named 北京, so the engine id has to decide: engine 4 gets 010, not the bj of
    // engine 3.
    EXPECT_EQ(RegionCode(db.main, "北京", 4), "010");
    EXPECT_EQ(RegionCode(db.main, "上海", 4), "");
    EXPECT_FALSE(RegionNames(db.main).isEmpty());
}
