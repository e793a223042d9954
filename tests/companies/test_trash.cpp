// The recycle bin: every removal of records moves them there, and they come back from it.
#include "companies/Cleanup.h"
#include "companies/Favourites.h"
#include "engines/Categories.h"
#include "engines/EngineList.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "store/Trash.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace torvane;
using torvane::test::TempProgramDir;

namespace {

struct Trash : ::testing::Test {
    TempProgramDir dir;
    Connections db;
    void SetUp() override
    {
        ASSERT_TRUE(dir.open(db));
        // Engines 11 and 12 by trade 31, 14 a keyword engine; favourites category 5 (供应商) is shipped.
        ASSERT_TRUE(db.main.exec("insert into engine(id,name,hy,dq,bz,resultcount) values"
                                 "(11,'a',31,0,0,3),(12,'b',31,0,0,1),(14,'k',0,0,1,1)"));
        // 1-3 in engine 11 with the same name, 2 filed in favourites, 3 exported; 4 in engine 12;
        // 6 in the keyword engine, filed.
        ASSERT_TRUE(db.company.exec("insert into cominfo(id,name,engineid,favid,tel,cs3) values"
                                    "(1,'甲',11,0,'1','x'),(2,'甲',11,5,'2',''),(3,'甲',11,0,'3',''),"
                                    "(4,'乙',12,0,'4',''),(6,'丙',14,5,'6','')"));
        ASSERT_TRUE(db.company.exec("insert into ExportMark(id, LastExport) values(3,'2026-01-02 03:04')"));
    }
    QList<QVariantList> records()
    {
        return db.company.select("select id, name, engineid, favid, tel, cs3 from cominfo order by id");
    }
    QList<QVariantList> marks() { return db.company.select("select id, LastExport from ExportMark order by id"); }
    int resultCount(int engineId) { return db.main.scalar("select resultcount from engine where id=?", {engineId}).toInt(); }
    TrashRestore restoreAll()
    {
        TrashPick all;
        all.all = true;
        return RestoreFromTrash(db.main, db.company, all);
    }
};

} // namespace

// Each way of removing records puts them into the bin under its cause, in the removal's own
// transaction; restoring brings back every column, the favourites filing and the export mark,
// and the engines count them again.
TEST_F(Trash, EveryRemovalGoesToTheBinAndComesBackWhole)
{
    const QList<QVariantList> before = records();
    const QList<QVariantList> marksBefore = marks();
    struct Case {
        const char* cause;
        std::function<bool()> remove;
        QList<qint64> removed;
    };
    const Case cases[] = {
        {"dedup", [&] { return RemoveDuplicates(db.main, db.company, "name", QString()).ok; }, {1, 3}},
        {"clear", [&] { return ClearEngineData(db.main, db.company, 11, false); }, {1, 2, 3}},
        {"reset", [&] { return ResetEngines(db.main, db.company, CategoryReset(db.main, 0, 31, false)); }, {1, 2, 3, 4}},
        {"fav", [&] { return DeleteFavCategory(db.company, 5); }, {2, 6}},
        {"category", [&] { DeleteCategory(db.main, db.company, 0, 31); return true; }, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        ASSERT_TRUE(c.remove());
        QList<qint64> inBin;
        for (const TrashEntry& e : ListTrash(db.company)) {
            inBin << e.recordId;
            EXPECT_EQ(e.cause, c.cause);
        }
        std::sort(inBin.begin(), inBin.end());
        EXPECT_EQ(inBin, c.removed);
        EXPECT_EQ(qint64(records().size()), before.size() - c.removed.size());
        const QList<TrashRemoval> removals = ListTrashRemovals(db.company);
        ASSERT_EQ(removals.size(), 1);
        EXPECT_EQ(removals.first().count, c.removed.size());

        const TrashRestore r = restoreAll();
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.restored, c.removed.size());
        EXPECT_TRUE(r.complete());
        EXPECT_EQ(records(), before);
        EXPECT_EQ(marks(), marksBefore);
        EXPECT_EQ(TrashCount(db.company), 0);
        EXPECT_EQ(FavCategoryName(db.company, 5), "供应商");
        // Engines that still exist count their records again.
        if (QString(c.cause) != "category") {
            EXPECT_EQ(resultCount(11), 3);
            EXPECT_EQ(resultCount(12), 1);
        } else {
            EXPECT_EQ(r.withoutEngine, 4); // the category's engines are gone; the records keep their ids
        }
    }
}

// The duplicate rule: a record filed in favourites is never removed; in a group with filed
// records every unfiled one goes, else the lowest id stays. The count matches the removal.
TEST_F(Trash, DuplicateRemovalKeepsFavourites)
{
    ASSERT_TRUE(db.company.exec("insert into cominfo(id,name,engineid,favid) values"
                                "(20,'丁',12,0),(21,'丁',12,5),(22,'丁',12,4),(23,'丁',12,0),"
                                "(30,'戊',12,0),(31,'戊',12,0),(40,'己',12,77)")); // 77: no such category
    ASSERT_TRUE(db.company.exec("insert into cominfo(id,name,engineid,favid) values(41,'己',12,0)"));
    const DedupResult count = CountDuplicates(db.company, "name", QString());
    ASSERT_TRUE(count.ok) << count.error.toStdString();
    EXPECT_EQ(count.groups, 4);
    EXPECT_EQ(count.removed, 6);
    const DedupResult r = RemoveDuplicates(db.main, db.company, "name", QString());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.removed, count.removed);
    QList<qint64> left;
    for (const QVariantList& row : records())
        left << row.value(0).toLongLong();
    // 甲: 2 filed stays, 1 and 3 go; 丁: 21 and 22 filed stay; 戊: 30 stays; 己: 40's category
    // does not exist, so it is not filed and the lowest id stays.
    EXPECT_EQ(left, (QList<qint64>{2, 4, 6, 21, 22, 30, 40}));
}

// A restore never overwrites a stored record: an entry whose id is taken stays in the bin and is
// reported. A favourites category deleted meanwhile is made again (with its id when that is
// free), and an id asked for that the bin lacks is named.
TEST_F(Trash, RestoreKeepsStoredRecordsAndSaysWhatItCouldNotDo)
{
    ASSERT_TRUE(DeleteFavCategory(db.company, 5)); // records 2 and 6, category 5 (供应商)
    ASSERT_TRUE(ClearEngineData(db.main, db.company, 12, false)); // record 4
    // Meanwhile a new record took id 4, and a new category took id 5.
    ASSERT_TRUE(db.company.exec("insert into cominfo(id,name,engineid) values(4,'新',12)"));
    ASSERT_TRUE(db.company.exec("insert into fav(id,name,parentid) values(5,'新分类',0)"));

    TrashPick pick;
    pick.recordIds = {2, 4, 99};
    TrashRestore r = RestoreFromTrash(db.main, db.company, pick);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.restored, 1);
    EXPECT_EQ(r.idTaken, 1);
    EXPECT_EQ(r.notInBin, (QList<qint64>{99}));
    EXPECT_FALSE(r.complete());
    EXPECT_EQ(r.favCategoriesMade, (QStringList{"供应商"}));
    // Record 2 is filed in the category made again under a new id, beside the new category 5.
    const qint64 madeId = db.company.scalar("select favid from cominfo where id=2").toLongLong();
    EXPECT_NE(madeId, 5);
    EXPECT_EQ(FavCategoryName(db.company, int(madeId)), "供应商");
    EXPECT_EQ(FavCategoryName(db.company, 5), "新分类");
    EXPECT_EQ(db.company.scalar("select name from cominfo where id=4").toString(), "新");
    EXPECT_EQ(r.notes(), (QStringList{"1 条记录的编号已被现有记录使用，仍留在回收站中", "回收站中没有编号为 99 的记录",
                                      "已重新建立收藏夹分类：供应商"}));

    // The rest of the same removal goes to the same category; record 4 still waits in the bin.
    pick.recordIds = {6};
    r = RestoreFromTrash(db.main, db.company, pick);
    ASSERT_TRUE(r.complete());
    EXPECT_TRUE(r.favCategoriesMade.isEmpty());
    EXPECT_EQ(db.company.scalar("select favid from cominfo where id=6").toLongLong(), madeId);
    QList<qint64> left;
    for (const TrashEntry& e : ListTrash(db.company))
        left << e.recordId;
    EXPECT_EQ(left, (QList<qint64>{4}));
}

// Entries older than TrashDays go after the next removal and at a start; 0 keeps them until the
// bin is emptied; emptying by age takes only the older ones. Compaction keeps the bin.
TEST_F(Trash, OldEntriesArePurgedByTheSetting)
{
    ASSERT_TRUE(ClearEngineData(db.main, db.company, 12, false));
    ASSERT_TRUE(ClearEngineData(db.main, db.company, 14, false));
    // Record 4 was removed 40 days ago, record 6 10 days ago.
    ASSERT_TRUE(db.company.exec(QStringLiteral("update Trash set removedat=%1-40*86400 where id=4").arg(db.company.nowSeconds())));
    ASSERT_TRUE(db.company.exec(QStringLiteral("update Trash set removedat=%1-10*86400 where id=6").arg(db.company.nowSeconds())));
    auto inBin = [&] {
        QList<qint64> ids;
        for (const TrashEntry& e : ListTrash(db.company))
            ids << e.recordId;
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    ASSERT_TRUE(WriteSetting(db.company, "TrashDays", "0"));
    ASSERT_TRUE(PurgeTrash(db.company));
    EXPECT_EQ(inBin(), (QList<qint64>{4, 6}));
    ASSERT_TRUE(WriteSetting(db.company, "TrashDays", "30")); // the default
    ASSERT_TRUE(PurgeTrash(db.company));
    EXPECT_EQ(inBin(), (QList<qint64>{6}));
    ASSERT_TRUE(WriteSetting(db.company, "TrashDays", "5"));
    ASSERT_TRUE(DeleteFavCategory(db.company, 5)); // a removal purges too: record 2 comes in, 6 goes
    EXPECT_EQ(inBin(), (QList<qint64>{2}));
    qint64 deleted = -1;
    ASSERT_TRUE(EmptyTrash(db.company, 1, &deleted));
    EXPECT_EQ(deleted, 0);
    ASSERT_TRUE(EmptyTrash(db.company, 0, &deleted));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(TrashCount(db.company), 0);
}

// A store made before the bin gets its table from the schema checks, and removals then work.
TEST_F(Trash, StoresWithoutTheBinGainIt)
{
    ASSERT_TRUE(db.company.exec("drop table Trash"));
    EXPECT_FALSE(ClearEngineData(db.main, db.company, 12, false)); // no bin: nothing is removed
    EXPECT_EQ(records().size(), 5);
    QString error;
    ASSERT_TRUE(UpdateSchema(db.main, db.company, &error)) << error.toStdString();
    ASSERT_TRUE(ClearEngineData(db.main, db.company, 12, false));
    EXPECT_EQ(TrashCount(db.company), 1);
    EXPECT_TRUE(restoreAll().complete());
    EXPECT_EQ(records().size(), 5);
}
