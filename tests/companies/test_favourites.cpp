// Favourites categories and filing records in them.
#include "companies/Favourites.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempProgramDir;

namespace {

// Exercises the favourites tree and the filing of company records in it, on a fresh temporary
// store for each test. Categories are rows of fav linked by parentid, and a record is filed by the
// favid in its own cominfo row. Two tests check how the loaded list places categories under
// parents and picks their images; the last one takes a category through insert, update, filing and
// deletion, where each step builds on the state left by the one before.
struct Favourites : ::testing::Test {
    TempProgramDir dir;
    Connections db;
    void SetUp() override
    {
        ASSERT_TRUE(dir.open(db));
        for (int i = 1; i <= 4; ++i)
            ASSERT_TRUE(db.company.exec("insert into cominfo(id,name,engineid) values(?,?,1)", {i, QString("公司%1").arg(i)}));
    }
    QList<qint64> filedIn(int favId)
    {
        QList<qint64> out;
        for (const QVariantList& row : db.company.select("select id from cominfo where favid=? order by id", {favId}))
            out << row.value(0).toLongLong();
        return out;
    }
};

} // namespace

TEST_F(Favourites, ShippedTreeIsPlacedWithParentImages)
{
    // parentIndex is a position in this list, not a category id; -1 means top level.
    const QList<PlacedFav> p = LoadFavourites(db.company);
    ASSERT_EQ(p.size(), 5);
    EXPECT_EQ(p[0].fav.Name, "我的客户");
    EXPECT_EQ(p[0].parentIndex, -1);
    EXPECT_EQ(p[0].shownImage, kFavParentImage);
    EXPECT_EQ(p[1].parentIndex, 0);
    EXPECT_EQ(p[1].shownImage, 3);
    EXPECT_EQ(p[4].parentIndex, 3);
    EXPECT_FALSE(FavDeletable(p[0].shownImage)); // has children
    EXPECT_FALSE(FavDeletable(p[1].shownImage)); // system category
}

// Ids 3, 7, 8, 9 load at positions 0 to 3. A parent counts only if it was placed earlier, so 9
// finds 7 at position 1 while 3 does not. Category 7 has a child and shows the parent image
// instead of its stored 2.
TEST_F(Favourites, PlacementFollowsIdOrderAndUnknownParents)
{
    ASSERT_TRUE(db.company.exec("delete from fav"));
    // 3 names parent 7, which comes later: it stays at the top level; 8 names a missing parent.
    ASSERT_TRUE(db.company.exec("insert into fav(id,name,parentid,imageindex) values"
                                "(3,'早',7,2),(7,'父',0,2),(8,'孤',42,2),(9,'子',7,2)"));
    const QList<PlacedFav> p = LoadFavourites(db.company);
    ASSERT_EQ(p.size(), 4);
    EXPECT_EQ(p[0].parentIndex, -1);
    EXPECT_EQ(p[2].parentIndex, -1);
    EXPECT_EQ(p[3].parentIndex, 1);
    EXPECT_EQ(p[1].shownImage, kFavParentImage);
    EXPECT_TRUE(FavDeletable(p[0].shownImage));
}

TEST_F(Favourites, CategoriesAndFiling)
{
    const int id = InsertFavCategory(db.company, "O'Brien's 客户", 4);
    // The five shipped categories come first, so the new one gets 6; the query below relies on
    // that id.
    EXPECT_EQ(id, 6);
    EXPECT_EQ(FavCategoryName(db.company, id), "O'Brien's 客户");
    EXPECT_TRUE(UpdateFavCategory(db.company, id, "改名'", 1));
    EXPECT_EQ(db.company.select("select name, parentid, imageindex from fav where id=6").value(0),
              (QVariantList{"改名'", 1, 2}));

    // Filing moves: a record is in one category at most.
    EXPECT_TRUE(FileRecords(db.company, 2, {1, 2, 3}));
    EXPECT_TRUE(FileRecords(db.company, id, {3}));
    EXPECT_EQ(filedIn(2), (QList<qint64>{1, 2}));
    EXPECT_EQ(filedIn(id), (QList<qint64>{3}));
    // Record 4 was never filed, and unfiling it along with 2 still succeeds.
    EXPECT_TRUE(UnfileRecords(db.company, {2, 4}));
    EXPECT_EQ(filedIn(2), (QList<qint64>{1}));
    EXPECT_EQ(FavRecordCount(db.company, 2), 1);

    // Deleting a category deletes the records filed in it.
    EXPECT_TRUE(DeleteFavCategory(db.company, id));
    EXPECT_EQ(FavCategoryName(db.company, id), "");
    // Only record 3 was still filed in the deleted category, so three of the four remain.
    EXPECT_EQ(db.company.scalar("select count(*) from cominfo").toInt(), 3);
    EXPECT_EQ(filedIn(2), (QList<qint64>{1}));
}
