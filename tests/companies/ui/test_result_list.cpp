// The result list in the main window: pager, detail tab, sorting, source opening and modes.
#include "ui/Dialogs.h"
#include "app/MainFrm.h"
#include "ui/StatusBar.h"
#include "companies/ui/BrowserFrm.h"
#include "companies/ui/ResultList.h"
#include "engines/ui/EngineLibrary.h"
#include "harvest/ui/HarvestView.h"
#include "support/ActiveRun.h"
#include "support/Recorders.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBox>
#include <QToolButton>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

struct ResultWindow : ::testing::Test {
    TempProgramDir dir;
    Settings settings;
    RecordingMessages msgs;
    RecordingShell shell;
    std::unique_ptr<TfrmMain> w;

    void SetUp() override
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        db.company.begin();
        // Names, telephone numbers and sources carry the record's number, so a cell shows which
        // record its row holds. Record 2 alone has an upper-case scheme, for the test of opening
        // sources.
        for (int i = 1; i <= 450; ++i)
            db.company.exec("insert into cominfo(name, tel, lxr, notefrom, engineid) values(?,?,?,?,7)",
                            {QString("公司%1").arg(i), QString("tel%1").arg(i), "张三",
                             i == 2 ? QString("HTTP://upper/%1").arg(i) : QString("http://site/%1").arg(i)});
        db.company.commit();
        w = std::make_unique<TfrmMain>(dir.path(), &settings);
        ASSERT_TRUE(w->startup());
    }
    void TearDown() override { SetDialogHandler({}); }
    TResultList* list() { return w->resultList(); }
    QTreeWidget* rows() { return w->lsvResult(); }
    QToolButton* button(const char* name) { return w->findChild<QToolButton*>(name); }
    QString label() { return w->findChild<QLabel*>("lblPage")->text(); }
    QString field(const char* name) { return w->findChild<QLineEdit*>(name)->text(); }
    // The order is first, previous, next, last. On the first page the first two are off, on the
    // last page the other two.
    QList<bool> buttons()
    {
        return {button("btnFirst")->isEnabled(), button("btnPrv")->isEnabled(), button("btnNext")->isEnabled(),
                button("btnLast")->isEnabled()};
    }
};

} // namespace

TEST_F(ResultWindow, PagingArithmeticAndButtons)
{
    EXPECT_EQ(label(), "第 1/1 页");
    EXPECT_EQ(buttons(), (QList<bool>{false, false, false, false}));

    // An empty list still reads as one page, never "1/0".
    list()->LoadResultPage(99, 1, QString(), 0);
    EXPECT_EQ(label(), "第 1/1 页");
    EXPECT_EQ(buttons(), (QList<bool>{false, false, false, false}));
    EXPECT_EQ(w->statusPanels()->findChild<QLabel*>("StatusPanel0")->text(), "共找到 [0] 条记录");

    list()->LoadResultPage(7, 1, QString(), 0);
    // 450 records at 200 to a page give pages of 200, 200 and 50.
    EXPECT_EQ(label(), "第 1/3 页");
    EXPECT_EQ(rows()->topLevelItemCount(), 200);
    EXPECT_EQ(buttons(), (QList<bool>{false, false, true, true}));
    EXPECT_EQ(w->statusPanels()->findChild<QLabel*>("StatusPanel0")->text(), "共找到 [450] 条记录");

    button("btnLast")->click();
    EXPECT_EQ(label(), "第 3/3 页");
    ASSERT_EQ(rows()->topLevelItemCount(), 50);
    // Numbering runs on across pages: two full pages come before this one, so it starts at 401 and
    // its row 49 is record 450.
    EXPECT_EQ(rows()->topLevelItem(0)->text(0), "401");
    EXPECT_EQ(rows()->topLevelItem(49)->text(1), "公司450");
    EXPECT_EQ(buttons(), (QList<bool>{true, true, false, false}));

    button("btnPrv")->click();
    EXPECT_EQ(label(), "第 2/3 页");
    EXPECT_EQ(rows()->topLevelItem(0)->text(0), "201");
    EXPECT_EQ(buttons(), (QList<bool>{true, true, true, true}));
    button("btnFirst")->click();
    EXPECT_EQ(label(), "第 1/3 页");
    // No progress bar is left over the status bar.
    EXPECT_EQ(w->statusPanels()->findChild<QWidget*>("pbSaving"), nullptr);
}

TEST_F(ResultWindow, SelectingAnEngineRowShowsItsRecords)
{
    Connections db;
    ASSERT_TRUE(dir.open(db));
    db.main.exec("insert into engine(id,name,hy,dq,bz) values(7,'e',0,0,1)");
    // The first window was started before the engine was inserted, so a second one is started that
    // has it in its list.
    TfrmMain w2(dir.path(), &settings);
    ASSERT_TRUE(w2.startup());
    QTreeWidget* keyword = w2.lsvYX2();
    ASSERT_EQ(keyword->topLevelItemCount(), 1);
    // Making the row current is enough to load page 1 of engine 7, with 200 of its 450 records.
    keyword->setCurrentItem(keyword->topLevelItem(0));
    EXPECT_EQ(w2.lsvResult()->topLevelItemCount(), 200);
    EXPECT_EQ(w2.resultList()->source().engineId, 7);
}

TEST_F(ResultWindow, DetailTabFollowsTheRowOnlyInCustomerMode)
{
    list()->LoadResultPage(7, 1, QString(), 0);
    rows()->setCurrentItem(rows()->topLevelItem(3));
    EXPECT_EQ(field("edtName"), ""); // search mode leaves the tab alone

    list()->setCustomerMode(true);
    EXPECT_EQ(w->pageControl()->currentIndex(), 2);
    EXPECT_FALSE(w->pageControl()->tabBar()->isTabVisible(0));
    // A different row from the one above is used, because making the current row current again
    // signals no change.
    rows()->setCurrentItem(rows()->topLevelItem(5));
    EXPECT_EQ(field("edtName"), "公司6");
    EXPECT_EQ(field("edtTel"), "tel6");
    EXPECT_EQ(field("edtLxr"), "张三");
    EXPECT_EQ(w->findChild<QLabel*>("lblSource")->text(), "http://site/6");
    EXPECT_EQ(w->findChild<QLabel*>("lblEngineId")->text(), "7");

    // The same row again does not refill the tab.
    w->findChild<QLineEdit*>("edtName")->setText("edited");
    rows()->setCurrentItem(rows()->topLevelItem(5));
    EXPECT_EQ(field("edtName"), "edited");
    // A list without that company no longer shows it.
    list()->LoadResultPage(99, 1, QString(), 0);
    EXPECT_EQ(field("edtName"), "");
    EXPECT_EQ(field("edtTel"), "");
    list()->LoadResultPage(7, 1, QString(), 0);
    // The same company as before fills the tab again, so emptying the tab also forgot which
    // company it had shown.
    rows()->setCurrentItem(rows()->topLevelItem(5));
    EXPECT_EQ(field("edtName"), "公司6");

    list()->setCustomerMode(false);
    EXPECT_EQ(w->pageControl()->currentIndex(), 0);
    EXPECT_FALSE(w->pageControl()->tabBar()->isTabVisible(2));
    EXPECT_TRUE(w->findChild<QAction*>("dxViewSearch")->isChecked());
}

TEST_F(ResultWindow, CustomerModeIsRefusedDuringARun)
{
    // Makes the window's harvest run count as active without harvesting anything.
    ActiveRun active(w->harvest()->run());
    // Clicking the other group is refused, and the bar has to jump back to 0 so that it agrees
    // with the mode.
    w->groupBar()->setCurrentIndex(1);
    EXPECT_EQ(msgs.shown, QStringList{"info: 正在搜索中，不能切换到客户管理模式"});
    EXPECT_EQ(w->groupBar()->currentIndex(), 0);
    EXPECT_FALSE(list()->customerMode());
    EXPECT_TRUE(w->pageControl()->tabBar()->isTabVisible(0));
    // Ends the run before the scope does, so the rest of the test sees the switch permitted.
    active.stop();
    w->findChild<QAction*>("dxViewGL")->trigger();
    EXPECT_TRUE(list()->customerMode());
    // The mode was changed by a command this time, and the bar follows it.
    EXPECT_EQ(w->groupBar()->currentIndex(), 1);
}

TEST_F(ResultWindow, DoubleClickOpensOnlyLowerCaseHttpSources)
{
    list()->LoadResultPage(7, 1, QString(), 0);
    // The check on the scheme is case-sensitive, so this source is passed over without being
    // opened.
    list()->openSource(rows()->topLevelItem(1)); // "HTTP://upper/2"
    EXPECT_TRUE(shell.opened.isEmpty());
    list()->openSource(rows()->topLevelItem(0));
    EXPECT_EQ(shell.opened, QStringList{"http://site/1"});
}

TEST_F(ResultWindow, SortingIsByTextCaseInsensitiveAscending)
{
    list()->LoadResultPage(7, 1, QString(), 0);
    list()->sortByColumn(0);
    EXPECT_EQ(rows()->topLevelItem(0)->text(0), "1");
    // As text, 10 comes before 2, because the characters are compared from the left.
    EXPECT_EQ(rows()->topLevelItem(1)->text(0), "10"); // numbers sort as text
    // By character code B (66) would come before a (97); only an order that ignores case puts a
    // first.
    rows()->topLevelItem(5)->setText(6, "a");
    rows()->topLevelItem(6)->setText(6, "B");
    list()->sortByColumn(6);
    EXPECT_EQ(rows()->topLevelItem(0)->text(6), "a");
    EXPECT_EQ(rows()->topLevelItem(1)->text(6), "B");
}

TEST_F(ResultWindow, HarvestRowsAreAddedAndCleared)
{
    CompanyRecord record;
    record.name = "新公司";
    list()->addHarvestRow(record);
    // The same record goes in twice and gives two rows, numbered 1 and 2; the list does not filter
    // repeats.
    list()->addHarvestRow(record);
    EXPECT_EQ(list()->rowCount(), 2);
    EXPECT_EQ(rows()->topLevelItem(1)->text(0), "2");
    EXPECT_EQ(rows()->topLevelItem(1)->text(1), "新公司");
    list()->clearRows();
    EXPECT_EQ(list()->rowCount(), 0);
}

TEST_F(ResultWindow, CellsAreRuledOffByGridLines)
{
    CompanyRecord record;
    record.name = "甲";
    list()->addHarvestRow(record);
    list()->addHarvestRow(record);
    w->resize(1000, 700);
    // The rows get their final geometry only once the window is shown and the pending events are
    // handled; the pixel positions below depend on it.
    w->show();
    QApplication::processEvents();
    const QRect cell = rows()->visualItemRect(rows()->topLevelItem(0));
    ASSERT_TRUE(cell.isValid());
    // Grabbing the viewport alone keeps the image in the same coordinates as visualItemRect,
    // without the header's height.
    const QImage image = rows()->viewport()->grab().toImage();
    const QColor grid = rows()->palette().color(QPalette::Mid);
    // The line under the first row, and the line between the first two columns.
    EXPECT_EQ(image.pixelColor(cell.left() + 5, cell.bottom()).rgb(), grid.rgb());
    // The last pixel of the first column: one that starts at 0 and is 60 wide ends at 59.
    const int columnEnd = rows()->header()->sectionViewportPosition(0) + rows()->columnWidth(0) - 1;
    EXPECT_EQ(image.pixelColor(columnEnd, cell.top() + 2).rgb(), grid.rgb());
}
