// Favourites beside the result list: the tree, filing and moving rows, unfiling, the category dialog
// and deleting categories.
#include "ui/Dialogs.h"
#include "companies/ui/AddToFavFrm.h"
#include "companies/ui/FavFlFrm.h"
#include "companies/ui/FavouritesView.h"
#include "companies/ui/ResultList.h"
#include "support/Recorders.h"
#include "support/StandInHost.h"
#include "support/TestSupport.h"
#include "update/ui/NoticeFrm.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace torvane;
using namespace torvane::test;

namespace {

struct FavWindow : ::testing::Test {
    TempProgramDir dir;
    Settings settings;
    RecordingMessages msgs;
    RecordingNotices notices;
    std::unique_ptr<TStandInHost> w;
    TEngineLibrary* engines = nullptr;
    TResultList* results = nullptr;
    TFavouritesView* favourites = nullptr;

    void SetUp() override
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        for (int i = 1; i <= 6; ++i)
            ASSERT_TRUE(db.company.exec("insert into cominfo(id,name,engineid) values(?,?,7)", {i, QString("公司%1").arg(i)}));
        // The engine lists, the result list and the favourites tree on a stand-in for the main
        // window.
        w = std::make_unique<TStandInHost>(dir.path(), &settings);
        ASSERT_TRUE(w->started());
        const THostedLists lists = BuildHostedLists(*w);
        engines = lists.engines;
        results = lists.results;
        favourites = new TFavouritesView(w.get(), engines, results);
        engines->load();
        favourites->LoadFavouritesTree();
    }
    void TearDown() override { SetDialogHandler({}); }
    // Finds a category at any depth by its exact caption and returns null if there is none, which
    // the tests also use to prove a category gone.
    QTreeWidgetItem* node(const QString& caption)
    {
        const auto found = w->parts().trvFav->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    QAction* act(const char* name) { return w->findChild<QAction*>(name); }
    // Takes row positions counted from 0. The old selection is dropped first, because the commands
    // act on all selected rows.
    void selectRows(const QList<int>& rows)
    {
        w->parts().lsvResult->clearSelection();
        for (int r : rows)
            w->parts().lsvResult->topLevelItem(r)->setSelected(true);
    }
    QStringList names()
    {
        QStringList out;
        for (int i = 0; i < w->parts().lsvResult->topLevelItemCount(); ++i)
            out << w->parts().lsvResult->topLevelItem(i)->text(1);
        return out;
    }
    // Answers the next add dialog by choosing a category (by caption) and pressing OK.
    void chooseCategory(const QString& caption, QString* title = nullptr)
    {
        // Caption and pointer are captured by value because the handler runs after this helper has
        // returned. The string behind title must live until the command has been triggered.
        SetDialogHandler([caption, title](QDialog* d) {
            auto* dlg = qobject_cast<TfrmAddToFav*>(d);
            EXPECT_NE(dlg, nullptr);
            if (title)
                *title = dlg->windowTitle();
            // Tries OK before choosing, so each use of the helper also proves that the dialog
            // insists on a category.
            dlg->tryAccept(); // nothing chosen yet: stays open
            EXPECT_EQ(dlg->result(), 0);
            const auto found = dlg->tree()->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
            EXPECT_EQ(found.size(), 1);
            // Besides making the item current this selects it, and the selection is what counts as
            // a choice.
            dlg->tree()->setCurrentItem(found.first());
            dlg->tryAccept();
            return dlg->result();
        });
    }
};

} // namespace

TEST_F(FavWindow, TreeIsBuiltAtStartUp)
{
    QTreeWidget* tree = w->parts().trvFav;
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* mine = tree->topLevelItem(0);
    EXPECT_EQ(mine->text(0), "我的客户");
    EXPECT_EQ(mine->childCount(), 2);
    EXPECT_TRUE(mine->isExpanded());
    EXPECT_EQ(TFavouritesView::shownImage(mine), 0);
    EXPECT_EQ(TFavouritesView::favOf(mine->child(1)).Name, "潜在客户");
    EXPECT_EQ(TFavouritesView::favOf(mine->child(1)).ParentID, 1);
    EXPECT_EQ(TFavouritesView::shownImage(mine->child(1)), 3);
    for (const char* name : {"dxmiAddToFav", "dxmiNewFav", "dxmiEditFav", "dxmiDeleteFav"})
        EXPECT_NE(act(name), nullptr) << name;
}

TEST_F(FavWindow, FilingMovingAndUnfilingRows)
{
    results->LoadResultPage(7, 1, QString(), 0);
    // The rows at 0, 2 and 4 are companies 1, 3 and 5, which come back below as the content of the
    // category.
    selectRows({0, 2, 4});
    QString title;
    chooseCategory("重点客户", &title);
    w->findChild<QToolButton*>("btnAddFav")->click();
    EXPECT_EQ(title, "收藏信息");
    EXPECT_EQ(w->parts().lsvResult->topLevelItemCount(), 6); // adding keeps the rows

    // Choosing the category shows its records from page 1, the customer tab in front.
    w->parts().trvFav->setCurrentItem(node("重点客户"));
    EXPECT_EQ(names(), (QStringList{"公司1", "公司3", "公司5"}));
    EXPECT_EQ(w->parts().pageControl->currentIndex(), 2);
    EXPECT_EQ(w->parts().lsvResult->currentItem(), w->parts().lsvResult->topLevelItem(0));

    // In a category the command moves: the rows leave the list and appear in the target.
    selectRows({1});
    chooseCategory("供应商", &title);
    act("dxmiAddToFav")->trigger();
    EXPECT_EQ(title, "移动该信息到...");
    EXPECT_EQ(names(), (QStringList{"公司1", "公司5"}));
    w->parts().trvFav->setCurrentItem(node("供应商"));
    EXPECT_EQ(names(), QStringList{"公司3"});

    // Unfiling asks, removes the rows, keeps the records.
    selectRows({0});
    // One No is queued. The first command leaves the row where it is, and the second, with the
    // queue empty, counts as confirmed.
    msgs.answers = {false};
    results->deleteFavouriteAction()->trigger();
    EXPECT_EQ(names(), QStringList{"公司3"});
    results->deleteFavouriteAction()->trigger();
    EXPECT_EQ(msgs.shown.last(), "confirm: 确定要从收藏夹中删除吗？");
    EXPECT_TRUE(names().isEmpty());
    // A fresh connection reads what was stored, independently of what the window shows.
    Connections db;
    ASSERT_TRUE(dir.open(db));
    EXPECT_EQ(db.company.scalar("select favid from cominfo where id=3").toInt(), 0);
    EXPECT_EQ(db.company.scalar("select count(*) from cominfo").toInt(), 6);
    EXPECT_TRUE(notices.shown.isEmpty());
}

TEST_F(FavWindow, OkWithoutAChosenCategoryFilesNothing)
{
    Connections db;
    ASSERT_TRUE(dir.open(db));
    // Category 2 is the one captioned 重点客户, so the move case below starts with two rows in it.
    ASSERT_TRUE(db.company.exec("update cominfo set favid=2 where id in (1,2)"));
    // Lists the category of each company in id order, which makes a stray change to any of the six
    // visible.
    auto favids = [&db] {
        QList<int> out;
        for (const QVariantList& row : db.company.select("select favid from cominfo order by id"))
            out << row.value(0).toInt();
        return out;
    };
    // Filing from an engine's list, and moving out of a category (where the rows would leave the list).
    struct Case {
        // show brings up the list a case starts from, and rows is what it must hold both before
        // and after the dialog.
        const char* what;
        std::function<void()> show;
        QStringList rows;
    };
    const Case cases[] = {
        {"add", [&] { results->LoadResultPage(7, 1, QString(), 0); }, {"公司1", "公司2", "公司3", "公司4", "公司5", "公司6"}},
        {"move", [&] { w->parts().trvFav->setCurrentItem(node("重点客户")); }, {"公司1", "公司2"}},
    };
    for (const Case& c : cases) {
        c.show();
        ASSERT_EQ(names(), c.rows) << c.what;
        selectRows({0, 1});
        bool stayedOpen = false;
        SetDialogHandler([&](QDialog* d) {
            auto* dlg = qobject_cast<TfrmAddToFav*>(d);
            // The dialog is shown for real here, because isVisible() below could not tell an open
            // dialog from a closed one otherwise.
            dlg->show();
            // The view makes its first node current when it gets the focus, without choosing it.
            QTreeWidget* tree = dlg->tree();
            // NoUpdate moves the current index without touching the selection. That separates the
            // two states: an item is current, yet nothing has been chosen.
            tree->selectionModel()->setCurrentIndex(tree->model()->index(0, 0), QItemSelectionModel::NoUpdate);
            EXPECT_NE(tree->currentItem(), nullptr);
            EXPECT_TRUE(tree->selectedItems().isEmpty());
            dlg->findChild<QPushButton*>("btnOK")->click();
            // Must be read before Cancel closes the dialog.
            stayedOpen = dlg->isVisible() && dlg->result() == 0;
            dlg->findChild<QPushButton*>("btnCancel")->click();
            return dlg->result();
        });
        act("dxmiAddToFav")->trigger();
        EXPECT_TRUE(stayedOpen) << c.what;
        EXPECT_EQ(names(), c.rows) << c.what;
        // Companies 1 and 2 keep category 2 and the rest stay unfiled, whether the command would
        // have added or moved.
        EXPECT_EQ(favids(), (QList<int>{2, 2, 0, 0, 0, 0})) << c.what;
    }
}

TEST_F(FavWindow, RowsWithoutStoredIdGetANotice)
{
    CompanyRecord harvested;
    harvested.name = "刚找到";
    results->clearRows();
    // The row comes from a record that was never stored, so there is no id under which it could be
    // filed or unfiled.
    results->addHarvestRow(harvested);
    selectRows({0});
    // Both commands must stop at a notice; a dialog that opens all the same makes the test fail
    // and is dismissed with 0.
    SetDialogHandler([](QDialog*) {
        ADD_FAILURE() << "no dialog expected";
        return 0;
    });
    w->findChild<QToolButton*>("btnAddFav")->click();
    results->deleteFavouriteAction()->trigger();
    EXPECT_EQ(notices.shown, (QStringList{
                                 "该数据可能搜索出来了但还未保存,请点击点击上面的引擎列表中提取您需要的数据!|1|5|0",
                                 "该数据还未收藏!|1|5|0"}));
}

TEST_F(FavWindow, NewEditAndDeleteCategories)
{
    // Outside customer management mode the commands only say so.
    w->parts().trvFav->setCurrentItem(node("供应商"));
    // Choosing a category brought the customer tab to the front but did not switch the mode, so
    // the command is still refused.
    act("dxmiNewFav")->trigger();
    EXPECT_EQ(msgs.shown.last(), "info: 请先切换到[客户管理]模式");
    results->setCustomerMode(true);

    SetDialogHandler([&](QDialog* d) {
        auto* dlg = qobject_cast<TfrmFavFl*>(d);
        EXPECT_EQ(dlg->parentEdit()->text(), "供应商");
        // The name is still empty, so the dialog reports it and stays open for the second try.
        dlg->tryAccept();
        EXPECT_EQ(msgs.shown.last(), "info: 名称不能为空");
        // The quote checks that names reach the database intact, as the one in the edited name
        // does later.
        dlg->nameEdit()->setText("O'Neil 的厂");
        dlg->tryAccept();
        return dlg->result();
    });
    act("dxmiNewFav")->trigger();
    QTreeWidgetItem* added = node("O'Neil 的厂");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(w->parts().trvFav->currentItem(), added);
    // The new category receives id 6, which the statement that files companies 1 and 2 in it
    // relies on.
    EXPECT_EQ(TFavouritesView::favOf(added).ID, 6);
    // A category with children is drawn with image 0, as 我的客户 is at start-up.
    EXPECT_EQ(TFavouritesView::shownImage(node("供应商")), 0);

    // The parent now has a child: it is refused like a system category.
    w->parts().trvFav->setCurrentItem(node("供应商"));
    act("dxmiDeleteFav")->trigger();
    EXPECT_EQ(msgs.shown.last(), "info: 该分类为系统分类，不能删除");

    // The commands act on the current category, so the new one is made current again after the
    // refused deletion of its parent.
    w->parts().trvFav->setCurrentItem(added);
    SetDialogHandler([](QDialog* d) {
        auto* dlg = qobject_cast<TfrmFavFl*>(d);
        EXPECT_EQ(dlg->parentEdit()->text(), "供应商");
        EXPECT_EQ(dlg->nameEdit()->text(), "O'Neil 的厂");
        dlg->nameEdit()->setText("改'名");
        dlg->tryAccept();
        return dlg->result();
    });
    act("dxmiEditFav")->trigger();
    // Editing renames the existing node instead of rebuilding the tree, so the pointer is still
    // good here.
    EXPECT_EQ(added->text(0), "改'名");

    // Deleting a user category deletes the records filed in it.
    Connections db;
    ASSERT_TRUE(dir.open(db));
    ASSERT_TRUE(db.company.exec("update cominfo set favid=6 where id in (1,2)"));
    // The first deletion is declined and must leave the node; the second finds no queued answer
    // and goes ahead.
    msgs.answers = {false};
    act("dxmiDeleteFav")->trigger();
    EXPECT_NE(node("改'名"), nullptr);
    act("dxmiDeleteFav")->trigger();
    EXPECT_EQ(msgs.shown.last(), "confirm: 删除分类将删除该分类下的所有公司信息, 您确定要删除吗？");
    // The category is looked up by caption, since the pointer from above must not be used once its
    // node is deleted.
    EXPECT_EQ(node("改'名"), nullptr);
    EXPECT_EQ(db.company.scalar("select count(*) from fav where id=6").toInt(), 0);
    // The two companies filed in the category went with it, which leaves four of the six.
    EXPECT_EQ(db.company.scalar("select count(*) from cominfo").toInt(), 4);

    // Reloading shows the same tree the commands left.
    favourites->LoadFavouritesTree();
    EXPECT_EQ(node("供应商")->childCount(), 0);
}
