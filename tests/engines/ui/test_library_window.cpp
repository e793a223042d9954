// The engine library in the main window: tree, lists and their commands, driven by control names.
#include "ui/Dialogs.h"
#include "app/MainFrm.h"
#include "companies/ui/ResultList.h"
#include "engines/ui/EngineLibrary.h"
#include "engines/ui/MoveEngineFrm.h"
#include "engines/ui/SortFrm.h"
#include "engines/ui/TaskListFrm.h"
#include "store/KeptPages.h"
#include "store/Settings.h"
#include "harvest/ui/HarvestView.h"
#include "ui/StatusBar.h"
#include "support/ActiveRun.h"
#include "support/Recorders.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

using namespace torvane;
using namespace torvane::test;

namespace {

struct LibraryWindow : ::testing::Test {
    TempProgramDir dir;
    Settings settings;
    RecordingMessages msgs;
    std::unique_ptr<TfrmMain> w;

    void SetUp() override
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        db.main.exec("delete from hyb");
        db.main.exec("delete from dqb");
        db.main.exec("delete from engine");
        db.main.exec("insert into hyb(id,name,parentid) values(1,'机械',0),(2,'化工',0),(3,'泵阀',1)");
        db.main.exec("insert into dqb(id,name,parentid,sortid) values(1,'北京',0,1)");
        auto engine = [&](int id, const char* name, int hy, int dq, int bz) {
            db.main.exec("insert into engine(id,name,hy,dq,bz,sort,zt,resultcount,wcpage,pagecount) values(?,?,?,?,?,0,3,5,2,4)",
                         {id, QString::fromUtf8(name), hy, dq, bz});
        };
        engine(1, "a机械甲", 1, 0, 0);
        engine(2, "b机械乙", 1, 0, 0);
        engine(3, "c机械丙", 1, 0, 0);
        engine(4, "d关键字", 1, 0, 1);
        engine(5, "e化工", 2, 0, 0);
        for (int id : {1, 2, 2, 4, 5})
            db.company.exec("insert into cominfo(name, engineid) values('r', ?)", {id});
    }
    void TearDown() override { SetDialogHandler({}); }

    void start()
    {
        w = std::make_unique<TfrmMain>(dir.path(), &settings);
        ASSERT_TRUE(w->startup());
    }
    TEngineLibrary* lib() { return w->engineLibrary(); }
    QTreeWidget* tree() { return w->trvSort(); }
    QStringList names(QTreeWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(1);
        return out;
    }
    QStringList captions(QTreeWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(0);
        return out;
    }
    QTreeWidgetItem* node(const QString& caption)
    {
        const auto found = tree()->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    QAction* act(const char* name) { return w->findChild<QAction*>(name); }
    QList<int> recordEngines()
    {
        QList<int> l;
        for (const auto& r : w->connections().company.select("select engineid from cominfo order by engineid"))
            l << r.at(0).toInt();
        return l;
    }
};

} // namespace

TEST_F(LibraryWindow, TreeShapeAndInitialSelection)
{
    start();
    QStringList top;
    for (int i = 0; i < tree()->topLevelItemCount(); ++i)
        top << tree()->topLevelItem(i)->text(0);
    EXPECT_EQ(top, (QStringList{"按关键字搜索", "计划任务", "按行业搜索", "按地区搜索"}));
    // Trades newest first, with the sub-trade under its parent.
    QTreeWidgetItem* trades = tree()->topLevelItem(2);
    ASSERT_EQ(trades->childCount(), 2);
    EXPECT_EQ(trades->child(0)->text(0), "化工");
    EXPECT_EQ(trades->child(1)->text(0), "机械");
    EXPECT_EQ(trades->child(1)->child(0)->text(0), "泵阀");
    EXPECT_EQ(tree()->currentItem()->text(0), "化工");
    EXPECT_EQ(names(w->lsvYX()), QStringList{"e化工"});
    EXPECT_EQ(names(w->lsvYX2()), QStringList{"d关键字"});
    EXPECT_EQ(w->cblDq()->count() > 1, true);
    EXPECT_EQ(w->cblDq()->itemText(0), "==请选择地区==");
}

// What the main window answers as selection host, and the notices of each change: the list in
// front, the category, the selected and the checked rows, the result list's current record.
TEST_F(LibraryWindow, TheHostsSelectionFollowsTheTabsTheTreeAndTheRows)
{
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        db.company.exec("insert into cominfo(name, lxr, email, engineid) values('甲公司','张三','a@x.cn',2)");
    }
    start();
    const TSelectionHost& sel = *w;
    int scopes = 0, rows = 0, records = 0;
    TSelectionNotifier* n = sel.selectionNotifier();
    QObject::connect(n, &TSelectionNotifier::scopeChanged, [&] { ++scopes; });
    QObject::connect(n, &TSelectionNotifier::engineRowsChanged, [&] { ++rows; });
    QObject::connect(n, &TSelectionNotifier::currentRecordChanged, [&] { ++records; });
    const auto noticed = [](int& count) { return std::exchange(count, 0) > 0; };

    EXPECT_EQ(sel.shownScope(), EngineScope::Category);
    EXPECT_EQ(sel.currentCategory(), (CategoryChoice{2, 0}));
    tree()->setCurrentItem(node("北京"));
    EXPECT_TRUE(noticed(scopes));
    EXPECT_EQ(sel.currentCategory(), (CategoryChoice{0, 1}));
    tree()->setCurrentItem(node("机械"));
    EXPECT_TRUE(noticed(scopes));
    EXPECT_EQ(sel.currentCategory(), (CategoryChoice{1, 0}));

    // A selected row of the category list, and its check marks.
    w->lsvYX()->clearSelection();
    EXPECT_FALSE(sel.engineRowSelected());
    EXPECT_EQ(sel.selectedEngineId(), 0);
    noticed(rows);
    w->lsvYX()->setCurrentItem(w->lsvYX()->topLevelItem(1));
    EXPECT_TRUE(noticed(rows));
    EXPECT_TRUE(sel.engineRowSelected());
    EXPECT_EQ(sel.selectedEngineId(), 2);
    EXPECT_EQ(sel.checkedEngineIds(), (QList<int>{1, 2, 3}));
    w->lsvYX()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(noticed(rows));
    EXPECT_EQ(sel.checkedEngineIds(), (QList<int>{2, 3}));
    // The current row deselected is no selected engine.
    w->lsvYX()->topLevelItem(1)->setSelected(false);
    EXPECT_TRUE(noticed(rows));
    EXPECT_EQ(sel.selectedEngineId(), 0);

    // The keyword tab: its list is the current one; the other list's changes are not noticed.
    w->pageControl()->setCurrentIndex(1);
    EXPECT_TRUE(noticed(scopes));
    EXPECT_EQ(sel.shownScope(), EngineScope::Keyword);
    EXPECT_EQ(sel.checkedEngineIds(), QList<int>{4});
    EXPECT_FALSE(sel.engineRowSelected());
    w->lsvYX()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_FALSE(noticed(rows));
    w->lsvYX2()->setCurrentItem(w->lsvYX2()->topLevelItem(0));
    EXPECT_TRUE(noticed(rows));
    EXPECT_EQ(sel.selectedEngineId(), 4);

    // The detail tab: no list in front, so no selected engine; the category list is current.
    w->pageControl()->setCurrentIndex(2);
    EXPECT_TRUE(noticed(scopes));
    EXPECT_EQ(sel.shownScope(), EngineScope::None);
    EXPECT_EQ(sel.selectedEngineId(), 0);
    EXPECT_EQ(sel.checkedEngineIds(), (QList<int>{1, 2, 3}));

    // The current record is the result list's current row.
    w->resultList()->LoadResultPage(2, 1, QString(), 0);
    w->lsvResult()->setCurrentItem(nullptr);
    noticed(records);
    EXPECT_FALSE(sel.currentRecord().has_value());
    QTreeWidgetItem* row = w->lsvResult()->findItems("甲公司", Qt::MatchExactly, 1).value(0);
    ASSERT_NE(row, nullptr);
    w->lsvResult()->setCurrentItem(row);
    EXPECT_TRUE(noticed(records));
    ASSERT_TRUE(sel.currentRecord().has_value());
    EXPECT_EQ(sel.currentRecord()->name, "甲公司");
    EXPECT_EQ(sel.currentRecord()->email, "a@x.cn");
}

TEST_F(LibraryWindow, WithoutTradesTheRegionRootIsSelectedAndTheListIsEmpty)
{
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        db.main.exec("delete from hyb");
    }
    start();
    EXPECT_EQ(tree()->currentItem()->text(0), "按地区搜索");
    EXPECT_EQ(w->lsvYX()->topLevelItemCount(), 0);
}

TEST_F(LibraryWindow, CategoryListDropsKeywordEnginesAndShowsRowTexts)
{
    start();
    tree()->setCurrentItem(node("机械"));
    EXPECT_EQ(names(w->lsvYX()), (QStringList{"a机械甲", "b机械乙", "c机械丙"}));
    EXPECT_EQ(captions(w->lsvYX()), (QStringList{"  1", "  2", "  3"}));
    QTreeWidgetItem* row = w->lsvYX()->topLevelItem(0);
    EXPECT_EQ(row->text(2), "搜索完成");
    EXPECT_EQ(row->text(3), "5");
    EXPECT_EQ(row->text(4), "2/4");
    EXPECT_EQ(row->checkState(0), Qt::Checked);
    EXPECT_TRUE(lib()->listRebuilt);

    tree()->setCurrentItem(node("按关键字搜索"));
    EXPECT_EQ(w->pageControl()->currentIndex(), 1);
    EXPECT_EQ(w->currentEngineList(), w->lsvYX2());
}

TEST_F(LibraryWindow, CategoryChangeIsRefusedDuringARun)
{
    start();
    QTreeWidgetItem* before = tree()->currentItem();
    ActiveRun active(w->harvest()->run());
    tree()->setCurrentItem(node("机械"));
    EXPECT_EQ(tree()->currentItem(), before);
    EXPECT_EQ(msgs.shown, QStringList{"info: 搜索过程中，请不要改变分类"});
}

TEST_F(LibraryWindow, MovesUpAndDownStopAtTheEnds)
{
    start();
    tree()->setCurrentItem(node("机械"));
    QTreeWidget* list = w->lsvYX();
    list->setCurrentItem(list->topLevelItem(0));
    act("dxMoveUp")->setEnabled(true);
    act("dxMoveUp")->trigger();
    EXPECT_FALSE(act("dxMoveUp")->isEnabled());
    EXPECT_EQ(names(list), (QStringList{"a机械甲", "b机械乙", "c机械丙"}));

    list->setCurrentItem(list->topLevelItem(2));
    act("dxMoveDown")->setEnabled(true);
    act("dxMoveDown")->trigger();
    EXPECT_FALSE(act("dxMoveDown")->isEnabled());

    lib()->moveUp();
    EXPECT_EQ(names(list), (QStringList{"a机械甲", "c机械丙", "b机械乙"}));
    EXPECT_EQ(captions(list), (QStringList{"  1", "  3", "  2"})); // captions are not renumbered
    EXPECT_EQ(list->currentItem()->text(1), "c机械丙");
    EXPECT_EQ(static_cast<TEngineItem*>(list->currentItem())->engine.ID, 3);

    // Check all twice, then uncheck all.
    act("dxSelectAll")->trigger();
    act("dxSelectAll")->trigger();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list->topLevelItem(i)->checkState(0), Qt::Checked);
    act("dxSelectNone")->trigger();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list->topLevelItem(i)->checkState(0), Qt::Unchecked);
}

TEST_F(LibraryWindow, MoveToCategory)
{
    start();
    tree()->setCurrentItem(node("机械"));
    QTreeWidget* list = w->lsvYX();
    list->setCurrentItem(list->topLevelItem(0));

    // The same category: nothing stored, the row stays.
    SetDialogHandler([&](QDialog* d) {
        auto* dlg = static_cast<TfrmMoveEngine*>(d);
        dlg->tree()->setCurrentItem(dlg->tree()->findItems("机械", Qt::MatchExactly | Qt::MatchRecursive).first());
        dlg->tryAccept();
        return dlg->result();
    });
    act("dxmiMoveEngine")->trigger();
    EXPECT_EQ(names(list).size(), 3);
    EXPECT_EQ(w->connections().main.scalar("select hy from engine where id=1").toInt(), 1);

    // Another category: stored, the row leaves and the rest are renumbered.
    SetDialogHandler([&](QDialog* d) {
        auto* dlg = static_cast<TfrmMoveEngine*>(d);
        dlg->tree()->setCurrentItem(dlg->tree()->findItems("北京", Qt::MatchExactly | Qt::MatchRecursive).first());
        dlg->tryAccept();
        return dlg->result();
    });
    act("dxmiMoveEngine")->trigger();
    EXPECT_EQ(names(list), (QStringList{"b机械乙", "c机械丙"}));
    EXPECT_EQ(captions(list), (QStringList{"1", "2"}));
    EXPECT_EQ(w->connections().main.select("select hy, dq from engine where id=1").first(), (QVariantList{0, 1}));

    // A root with id 0 leaves the name empty: OK is refused.
    SetDialogHandler([&](QDialog* d) {
        auto* dlg = static_cast<TfrmMoveEngine*>(d);
        dlg->tree()->setCurrentItem(dlg->tree()->findItems("按行业搜索", Qt::MatchExactly).first());
        dlg->tryAccept();
        EXPECT_TRUE(dlg->nameEdit()->text().isEmpty());
        return int(QDialog::Rejected);
    });
    list->setCurrentItem(list->topLevelItem(0));
    act("dxmiMoveEngine")->trigger();
    EXPECT_EQ(msgs.shown.last(), "info: 选定类别不能为空，请重新选择");
}

TEST_F(LibraryWindow, DeleteClearAndResetTouchExactlyTheirEngines)
{
    start();
    tree()->setCurrentItem(node("机械"));
    QTreeWidget* list = w->lsvYX();

    // Delete asks first; No keeps everything.
    list->setCurrentItem(list->topLevelItem(0));
    msgs.answers = {false};
    act("dxmiDelEngine")->trigger();
    EXPECT_EQ(names(list).size(), 3);
    act("dxmiDelEngine")->trigger();
    EXPECT_EQ(names(list), (QStringList{"b机械乙", "c机械丙"}));
    EXPECT_EQ(w->connections().main.scalar("select count(*) from engine where id=1").toInt(), 0);
    EXPECT_EQ(recordEngines(), (QList<int>{1, 2, 2, 4, 5})); // records stay

    // Clear data of engine 2.
    list->setCurrentItem(list->topLevelItem(0));
    act("dxmiClearData")->trigger();
    EXPECT_EQ(recordEngines(), (QList<int>{1, 4, 5}));
    EXPECT_EQ(list->topLevelItem(0)->text(2), "待搜索");
    EXPECT_EQ(list->topLevelItem(0)->text(4), "0/4");

    // Reset the category: the records of every engine stored under the trade go (the keyword
    // engine 4 is stored there too); engine 1 no longer exists and engine 5 is elsewhere.
    act("dxmiResetAll")->trigger();
    EXPECT_EQ(recordEngines(), (QList<int>{1, 5}));
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        EXPECT_EQ(list->topLevelItem(i)->text(3), "0");
    EXPECT_EQ(w->connections().main.scalar("select resultcount from engine where id=5").toInt(), 5);
}

// "跳过失败页面" is offered only for an engine that paused on a failed page, and never during a
// run; it moves the engine past that page in the store, keeps the page as skipped, refreshes the
// row and names the page; a skip the store refuses changes nothing and says why.
TEST_F(LibraryWindow, SkipFailedPageIsOfferedOnlyForAPausedEngineAndMovesItPastThePage)
{
    start(); // brings the engine table up to date
    // a机械甲 paused before its second page, which failed; c机械丙 finished with a stale address
    // (the store refuses to skip for it); b机械乙 has nothing to skip.
    ASSERT_TRUE(w->connections().main.exec("update engine set zt=2, wcpage=1, failurl='http://a.example/list_2.htm', "
                                           "failwhy='列表页面下载失败（500）' where id=1"));
    ASSERT_TRUE(w->connections().main.exec("update engine set failurl='http://c.example/list_3.htm', failwhy='x' where id=3"));
    tree()->setCurrentItem(node("化工"));
    tree()->setCurrentItem(node("机械"));
    QTreeWidget* list = w->lsvYX();
    ASSERT_EQ(names(list), (QStringList{"a机械甲", "b机械乙", "c机械丙"}));
    QAction* skip = act("dxmiSkipFailedPage");
    ASSERT_NE(skip, nullptr);
    ASSERT_TRUE(lib()->listMenu()->actions().contains(skip));
    const auto offered = [&](int row) {
        list->setCurrentItem(list->topLevelItem(row));
        Q_EMIT list->customContextMenuRequested(QPoint(1, 1));
        lib()->listMenu()->hide();
        return skip->isEnabled();
    };
    struct Offer {
        const char* name;
        int row;
        bool running;
        bool enabled;
    };
    const Offer offers[] = {
        {"paused on a failed page", 0, false, true},
        {"nothing to skip", 1, false, false},
        {"paused on a failed page, during a run", 0, true, false},
    };
    for (const Offer& o : offers) {
        std::optional<ActiveRun> active;
        if (o.running)
            active.emplace(w->harvest()->run());
        EXPECT_EQ(offered(o.row), o.enabled) << o.name;
    }
    for (int i = 0; i < 500 && w->isRunning(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_FALSE(w->isRunning());

    // The skip itself, on the store.
    const auto status = [&] { return w->statusPanels()->findChild<QLabel*>("StatusPanel0")->text(); };
    ASSERT_TRUE(offered(0)); // the run is over
    skip->trigger();
    EXPECT_EQ(w->connections().main.select("select zt, wcpage, coalesce(failurl, ''), coalesce(failwhy, '') from engine where id=1").value(0),
              (QVariantList{2, 2, QString(), QString()}));
    const QList<KeptPage> kept = LoadKeptPages(w->connections().main, 1);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first().kind, KeptKind::Skipped);
    EXPECT_EQ(kept.first().url, "http://a.example/list_2.htm");
    EXPECT_EQ(list->topLevelItem(0)->text(4), "2/4");
    EXPECT_TRUE(status().contains("http://a.example/list_2.htm")) << status().toStdString();
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.shown.join('\n').toStdString();
    EXPECT_FALSE(offered(0)); // nothing left to skip

    // The store refuses for an engine that did not pause on a failed page: a message, no change.
    ASSERT_TRUE(offered(2));
    skip->trigger();
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_TRUE(msgs.shown.first().startsWith("warning: 跳过失败页面失败：")) << msgs.shown.first().toStdString();
    EXPECT_EQ(w->connections().main.select("select zt, wcpage, failurl from engine where id=3").value(0),
              (QVariantList{3, 2, "http://c.example/list_3.htm"}));
    EXPECT_EQ(list->topLevelItem(2)->text(4), "2/4");
}

TEST_F(LibraryWindow, ClearingAndResettingAskFirstNamingWhatGoesAndNoKeepsEverything)
{
    // A record under engine id 0 goes with a reset of a category that has engines.
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        db.company.exec("insert into cominfo(name, engineid) values('r', 0)");
    }
    start();
    tree()->setCurrentItem(node("机械"));
    QTreeWidget* list = w->lsvYX();
    ASSERT_EQ(names(list), (QStringList{"a机械甲", "b机械乙", "c机械丙"}));
    const auto status = [&] { return w->statusPanels()->findChild<QLabel*>("StatusPanel0")->text(); };
    list->setCurrentItem(list->topLevelItem(1));
    Q_EMIT list->itemClicked(list->topLevelItem(1), 1);
    ASSERT_EQ(status(), "共找到 [2] 条记录");
    ASSERT_EQ(w->lsvResult()->topLevelItemCount(), 2);

    // No leaves records and rows as they were; Yes removes the records and starts the rows again.
    struct Step {
        const char* what;
        const char* command;
        bool answer;
        QString question;
        QList<int> recordsAfter;
        QStringList statesAfter; // of the three rows
        int shownAfter;          // records of engine 2 in the result list and the status bar
    };
    const QString done = "搜索完成", waiting = "待搜索";
    const Step steps[] = {
        {"clear, answered No", "dxmiClearData", false, "确定要清空引擎“b机械乙”的 2 条记录吗？", {0, 1, 2, 2, 4, 5},
         {done, done, done}, 2},
        {"clear, answered Yes", "dxmiClearData", true, "确定要清空引擎“b机械乙”的 2 条记录吗？", {0, 1, 4, 5},
         {done, waiting, done}, 0},
        {"reset of the category, answered No", "dxmiResetAll", false, "确定要清空当前类别 3 个引擎的 3 条记录吗？",
         {0, 1, 4, 5}, {done, waiting, done}, 0},
        {"reset of the category, answered Yes", "dxmiResetAll", true, "确定要清空当前类别 3 个引擎的 3 条记录吗？", {5},
         {waiting, waiting, waiting}, 0},
    };
    for (const Step& step : steps) {
        msgs.shown.clear();
        msgs.answers = {step.answer};
        act(step.command)->trigger();
        EXPECT_EQ(msgs.shown, QStringList{"confirm: " + step.question}) << step.what;
        EXPECT_EQ(recordEngines(), step.recordsAfter) << step.what;
        QStringList states;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            states << list->topLevelItem(i)->text(2);
        EXPECT_EQ(states, step.statesAfter) << step.what;
    }
    // The result list and the status bar show what is stored now.
    EXPECT_EQ(w->lsvResult()->topLevelItemCount(), 0);
    EXPECT_EQ(status(), "共找到 [0] 条记录");

    // The keyword list's reset names its own engines.
    w->pageControl()->setCurrentIndex(1);
    msgs.shown.clear();
    msgs.answers = {false};
    act("dxmiResetAll")->trigger();
    EXPECT_EQ(msgs.shown, QStringList{"confirm: 确定要清空当前类别 1 个引擎的 0 条记录吗？"});
}

TEST_F(LibraryWindow, AResetThatMeetsALockedFileChangesNeitherFileNorRowAndSaysWhy)
{
    SKIP_IN_TEAM_STORE_RUN("another program holding a file's write lock");
    qputenv("TORVANE_BUSY_TIMEOUT_MS", "200");
    start();
    qunsetenv("TORVANE_BUSY_TIMEOUT_MS");
    tree()->setCurrentItem(node("机械"));
    QTreeWidget* list = w->lsvYX();
    for (const bool lockMain : {true, false}) {
        SCOPED_TRACE(lockMain ? "main.jdb locked" : "cominfo.jdb locked");
        Connections other;
        ASSERT_TRUE(dir.open(other));
        Database& locked = lockMain ? other.main : other.company;
        ASSERT_TRUE(locked.beginWrite());
        act("dxmiResetAll")->trigger();
        EXPECT_TRUE(msgs.shown.last().startsWith("warning: 重置失败，引擎和数据均未改变：database is locked"))
            << msgs.shown.last().toStdString();
        list->setCurrentItem(list->topLevelItem(1));
        act("dxmiClearData")->trigger();
        EXPECT_TRUE(msgs.shown.last().startsWith("warning: 清空数据失败，引擎和数据均未改变：")) << msgs.shown.last().toStdString();
        locked.rollback();
        EXPECT_EQ(recordEngines(), (QList<int>{1, 2, 2, 4, 5}));
        EXPECT_EQ(w->connections().main.scalar("select sum(zt) from engine where hy=1 and bz=0").toInt(), 9);
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            EXPECT_EQ(list->topLevelItem(i)->text(2), "搜索完成");
    }
    act("dxmiResetAll")->trigger();
    EXPECT_EQ(recordEngines(), (QList<int>{5}));
    EXPECT_EQ(list->topLevelItem(0)->text(2), "待搜索");
}

TEST_F(LibraryWindow, CategoryDialogKeepsApostrophesAndChecksItsFields)
{
    start();
    tree()->setCurrentItem(node("北京"));
    SetDialogHandler([&](QDialog* d) {
        auto* dlg = static_cast<TfrmSort*>(d);
        EXPECT_EQ(dlg->parentEdit()->text(), "北京");
        dlg->tryAccept(); // empty name
        dlg->nameEdit()->setText("O'Brien's 区");
        dlg->tryAccept();
        return dlg->result();
    });
    act("dxmiNewSort")->trigger();
    EXPECT_EQ(msgs.shown, QStringList{"info: 名称不能为空"});
    ASSERT_NE(node("O'Brien's 区"), nullptr);
    EXPECT_EQ(tree()->currentItem()->text(0), "O'Brien's 区");
    EXPECT_EQ(w->connections().main.scalar("select name from dqb where parentid=1").toString(), "O'Brien's 区");

    // Under the keyword root the parent field starts empty and no parent is accepted.
    tree()->setCurrentItem(node("按关键字搜索"));
    msgs.shown.clear();
    SetDialogHandler([&](QDialog* d) {
        auto* dlg = static_cast<TfrmSort*>(d);
        EXPECT_TRUE(dlg->parentEdit()->text().isEmpty());
        dlg->nameEdit()->setText("x");
        dlg->parentEdit()->setText("北京");
        dlg->tryAccept();
        return dlg->result();
    });
    act("dxmiNewSort")->trigger();
    EXPECT_EQ(msgs.shown, QStringList{"info: 找不到该上级分类"});

    // Deleting a category removes its node, engines and records.
    tree()->setCurrentItem(node("化工"));
    act("dxmiDelSort")->trigger();
    EXPECT_EQ(node("化工"), nullptr);
    EXPECT_EQ(w->connections().main.scalar("select count(*) from engine where id=5").toInt(), 0);
    EXPECT_FALSE(recordEngines().contains(5));
}

TEST_F(LibraryWindow, TaskListReturnsTheCheckedIds)
{
    start();
    TfrmTaskList dlg(w->connections().main, w.get());
    ASSERT_EQ(dlg.list()->topLevelItemCount(), 5);
    dlg.tryAccept();
    EXPECT_EQ(msgs.shown.last(), "info: 您未选中任何引擎");
    EXPECT_EQ(dlg.result(), "");
    dlg.list()->topLevelItem(3)->setCheckState(0, Qt::Checked);
    dlg.list()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    dlg.tryAccept();
    const QStringList ids = dlg.result().split(',');
    EXPECT_EQ(ids.size(), 2);
    EXPECT_EQ(dlg.list()->topLevelItem(0)->data(0, Qt::UserRole).toString(), ids.first());
}

TEST_F(LibraryWindow, EditingARootChangesNothing)
{
    start();
    auto& main = w->connections().main;
    const int trades = main.scalar("select count(*) from hyb").toInt();
    const int regions = main.scalar("select count(*) from dqb").toInt();
    bool opened = false;
    SetDialogHandler([&](QDialog* d) {
        opened = true;
        auto* dlg = static_cast<TfrmSort*>(d);
        dlg->nameEdit()->setText("改名");
        dlg->tryAccept();
        return dlg->result();
    });
    for (const char* root : {"按行业搜索", "按地区搜索"}) {
        tree()->setCurrentItem(node(root));
        act("dxmiEditSort")->trigger();
        EXPECT_NE(node(root), nullptr) << root;
    }
    EXPECT_FALSE(opened);
    EXPECT_EQ(main.scalar("select count(*) from hyb").toInt(), trades);
    EXPECT_EQ(main.scalar("select count(*) from dqb").toInt(), regions);

    // A real category is still edited.
    tree()->setCurrentItem(node("北京"));
    act("dxmiEditSort")->trigger();
    EXPECT_TRUE(opened);
    EXPECT_NE(node("改名"), nullptr);
}

TEST_F(LibraryWindow, TheListIsEnteredByKeyboardAndAClickOnTheSelectedRowShowsItsRecordsAgain)
{
    start();
    w->show();
    tree()->setCurrentItem(node("机械"));
    QTreeWidget* list = w->lsvYX();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    act("dxCopy")->setEnabled(false);
    int shown = 0;
    QObject::connect(lib(), &TEngineLibrary::engineSelected, lib(), [&](int) { ++shown; });

    // Focus alone enters the list; arrow keys move the selection and the move commands follow.
    list->setFocus();
    QApplication::processEvents();
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_TRUE(act("dxCopy")->isEnabled());
    EXPECT_FALSE(act("dxMoveUp")->isEnabled());
    EXPECT_TRUE(act("dxMoveDown")->isEnabled());
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(list, &down);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(1));
    EXPECT_TRUE(act("dxMoveUp")->isEnabled());
    EXPECT_TRUE(act("dxMoveDown")->isEnabled());
    QApplication::sendEvent(list, &down);
    EXPECT_TRUE(act("dxMoveUp")->isEnabled());
    EXPECT_FALSE(act("dxMoveDown")->isEnabled());
    const int afterKeys = shown;
    EXPECT_GE(afterKeys, 3); // every selection showed its records

    // A click on the row already selected shows its records again.
    Q_EMIT list->itemClicked(list->currentItem(), 1);
    EXPECT_EQ(shown, afterKeys + 1);
}
