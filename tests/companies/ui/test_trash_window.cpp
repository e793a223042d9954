// The recycle bin with the cleanup commands: each removal of records (duplicate removal, 清空数据,
// 全部清空, deleting a favourites category) puts them there, and "回收站" brings them back with
// their ids, favourites and export marks.
#include "ui/Dialogs.h"
#include "companies/Favourites.h"
#include "companies/ui/CleanupCommands.h"
#include "companies/ui/FavouritesView.h"
#include "companies/ui/GLFrm.h"
#include "companies/ui/ResultList.h"
#include "companies/ui/TrashFrm.h"
#include "engines/ui/EngineLibrary.h"
#include "support/Recorders.h"
#include "support/StandInHost.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

struct TrashWindow : ::testing::Test {
    TempProgramDir dir;
    Settings settings;
    RecordingMessages msgs;
    Connections db;
    // Declared after dir, settings and db, so it is destroyed before them; the window is handed a
    // pointer to settings and must not outlive it.
    std::unique_ptr<TStandInHost> w;
    TEngineLibrary* engines = nullptr;
    TResultList* results = nullptr;
    TFavouritesView* favourites = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(dir.open(db));
        // The stored counts 3 and 2 match the records seeded below: 5, 9 and 12 for engine 7, 13
        // and 14 for engine 8.
        ASSERT_TRUE(db.main.exec("insert into engine(id,name,hy,dq,bz,resultcount) values(7,'e7',0,0,1,3),(8,'e8',0,0,1,2)"));
        // 9 is filed in 我的客户 (1), 13 in the user's category 6; 12 was exported.
        ASSERT_TRUE(db.company.exec("insert into fav(id,name,parentid,imageindex) values(6,'展会客户',0,2)"));
        ASSERT_TRUE(db.company.exec("insert into cominfo(id,name,engineid,favid) values"
                                    "(5,'甲',7,0),(9,'甲',7,1),(12,'甲',7,0),(13,'乙',8,6),(14,'丙',8,0)"));
        ASSERT_TRUE(db.company.exec("insert into ExportMark(id, LastExport) values(12,'2026-01-02 03:04')"));
        // The engine lists, the result list, the favourites tree and the cleanup commands on a
        // stand-in for the main window.
        w = std::make_unique<TStandInHost>(dir.path(), &settings);
        ASSERT_TRUE(w->started());
        const THostedLists lists = BuildHostedLists(*w);
        engines = lists.engines;
        results = lists.results;
        favourites = new TFavouritesView(w.get(), engines, results);
        // The pointer is not kept: the tests reach the duplicate removal through its QAction,
        // found under the window by object name.
        new TCleanupCommands(w.get(), engines, favourites);
        engines->load();
        favourites->LoadFavouritesTree();
    }
    // The handlers capture locals of the test body by reference, so none may stay installed after
    // the test ends.
    void TearDown() override { SetDialogHandler({}); }
    QList<QVariantList> records() { return db.company.select("select id, engineid, favid from cominfo order by id"); }
    void selectKeywordEngine(int id)
    {
        w->parts().pageControl->setCurrentIndex(1);
        QTreeWidget* list = w->parts().lsvYX2;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (dynamic_cast<TEngineItem*>(list->topLevelItem(i))->engine.ID == id)
                list->setCurrentItem(list->topLevelItem(i));
    }
    // Searches the tree afresh on each call, so no item pointer is held across a deletion or
    // restore. The recursive flag is needed to reach nested categories; an unknown ID gives
    // nullptr.
    QTreeWidgetItem* favNode(int id)
    {
        for (QTreeWidgetItem* node : w->parts().trvFav->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive))
            if (TFavouritesView::favOf(node).ID == id)
                return node;
        return nullptr;
    }
};

} // namespace

TEST_F(TrashWindow, EveryRemovalCanBeRestored)
{
    // Taken before the first removal and compared at the end, so restored records must match in
    // id, engine and category.
    const QList<QVariantList> before = records();

    // 1. Deleting favourites category 6 with its record 13.
    results->setCustomerMode(true);
    ASSERT_NE(favNode(6), nullptr);
    w->parts().trvFav->setCurrentItem(favNode(6));
    favourites->deleteCategory();
    EXPECT_EQ(msgs.shown.last(), "confirm: 删除分类将删除该分类下的所有公司信息, 您确定要删除吗？");
    // 2. Duplicate removal in engine 7: the question names the count; No leaves everything,
    // Yes removes 5 and 12 while the filed 9 stays.
    selectKeywordEngine(7);
    int asked = 0;
    SetDialogHandler([&](QDialog* d) {
        auto* dlg = qobject_cast<TfrmGL*>(d);
        dlg->fieldList()->setCurrentRow(0); // 公司名称
        dlg->scopeButton(CleanupScope::CurrentEngine)->setChecked(true);
        // One No for the next question only. The second next() finds no queued answer and carries
        // the removal out.
        msgs.answers = {false};
        dlg->next();
        EXPECT_EQ(msgs.shown.last(), "confirm: 将删除 2 条重复记录，是否继续？");
        EXPECT_EQ(dlg->page(), 1);
        // Four, not five: record 13 already went with its category, and the No removed nothing
        // more.
        EXPECT_EQ(db.company.scalar("select count(*) from cominfo").toInt(), 4);
        dlg->next();
        EXPECT_EQ(dlg->page(), 3);
        // Proves that the handler ran to this point; without the check after the trigger, a dialog
        // that never opened would skip these expectations silently.
        ++asked;
        dlg->next();
        return dlg->result();
    });
    w->findChild<QAction*>("dxmiGL")->trigger();
    ASSERT_EQ(asked, 1);
    EXPECT_EQ(records(), (QList<QVariantList>{{9, 7, 1}, {14, 8, 0}}));
    // 3. 清空数据 of engine 8, 4. 全部清空 of the keyword list.
    selectKeywordEngine(8);
    engines->clearEngineData();
    // Takes the last record, 9, although it is filed in a favourites category; duplicate removal
    // had spared it.
    engines->resetCategory();
    EXPECT_TRUE(records().isEmpty());

    SetDialogHandler([&](QDialog* d) {
        auto* dlg = qobject_cast<TfrmTrash*>(d);
        EXPECT_EQ(dlg->windowTitle(), "回收站");
        // 1 from the category, 2 duplicates, 1 from engine 8 and 1 from the full clearing make 5.
        EXPECT_EQ(dlg->totalLabel()->text(), "回收站中共有 5 条记录");
        QTreeWidget* list = dlg->list();
        QStringList causes;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            causes << list->topLevelItem(i)->text(1) + " " + list->topLevelItem(i)->text(2);
        // Sorted so that the check does not depend on the order in which the bin lists its
        // removals.
        causes.sort();
        EXPECT_EQ(causes, (QStringList{"全部清空 1 条", "删除收藏夹分类 1 条", "清空数据 1 条", "过滤重复数据 2 条"}));
        // One record of the duplicate removal, opened and selected.
        QTreeWidgetItem* dedup = list->findItems("过滤重复数据", Qt::MatchExactly, 1).value(0);
        EXPECT_NE(dedup, nullptr);
        // ASSERT macros return void and cannot be used in a lambda that returns int, so the null
        // case leaves by hand.
        if (!dedup)
            return int(QDialog::Rejected);
        dedup->setExpanded(true);
        EXPECT_EQ(dedup->childCount(), 2);
        list->clearSelection();
        // In child rows column 2 holds the record id, while in the top rows it holds the count.
        for (int i = 0; i < dedup->childCount(); ++i)
            if (dedup->child(i)->text(2) == "12")
                dedup->child(i)->setSelected(true);
        dlg->restoreSelected();
        EXPECT_EQ(msgs.shown.last(), "info: 已恢复 1 条记录");
        EXPECT_EQ(dlg->totalLabel()->text(), "回收站中共有 4 条记录");
        dlg->restoreAll();
        // Record 12 is already back, so 4 remain. Record 13 belongs to the deleted category 6,
        // which is therefore created again and named in the message.
        EXPECT_EQ(msgs.shown.last(), "info: 已恢复 4 条记录\n已重新建立收藏夹分类：展会客户");
        EXPECT_EQ(dlg->list()->topLevelItemCount(), 0);
        EXPECT_TRUE(dlg->restoredAny());
        dlg->accept();
        return dlg->result();
    });
    w->findChild<QAction*>("dxmiTrash")->trigger();
    EXPECT_EQ(records(), before);
    EXPECT_EQ(db.company.scalar("select LastExport from ExportMark where id=12").toString(), "2026-01-02 03:04");
    // The favourites category is back in the tree, and the engine rows count their records again.
    ASSERT_NE(favNode(6), nullptr);
    EXPECT_EQ(favNode(6)->text(0), "展会客户");
    QStringList counts;
    // Column 3 shows the record count; it must be back at the seeded 3 and 2 after the removals
    // had lowered it.
    for (int i = 0; i < w->parts().lsvYX2->topLevelItemCount(); ++i)
        counts << w->parts().lsvYX2->topLevelItem(i)->text(3);
    EXPECT_EQ(counts, (QStringList{"3", "2"}));
}

TEST_F(TrashWindow, EmptyingAsksFirst)
{
    selectKeywordEngine(8);
    // Engine 8 holds 13 and 14, and both go to the bin, the filed 13 included.
    engines->clearEngineData();
    SetDialogHandler([&](QDialog* d) {
        auto* dlg = qobject_cast<TfrmTrash*>(d);
        // Nothing is selected yet, so this only shows a hint and restores nothing.
        dlg->restoreSelected();
        EXPECT_EQ(msgs.shown.last(), "info: 请选择要恢复的记录");
        msgs.answers = {false};
        dlg->emptyBin();
        EXPECT_EQ(msgs.shown.last(), "confirm: 确定要清空回收站中的 2 条记录吗？清空后将无法恢复。");
        EXPECT_EQ(TrashCount(db.company), 2);
        dlg->emptyBin();
        EXPECT_EQ(TrashCount(db.company), 0);
        EXPECT_EQ(dlg->totalLabel()->text(), "回收站中共有 0 条记录");
        // An empty bin is reported at once, without a question.
        dlg->emptyBin();
        EXPECT_EQ(msgs.shown.last(), "info: 回收站是空的");
        return int(QDialog::Accepted);
    });
    w->findChild<QAction*>("dxmiTrash")->trigger();
    // Records 5, 9 and 12 of engine 7 were never in the bin, so emptying it leaves them alone.
    EXPECT_EQ(records().size(), 3);
}
