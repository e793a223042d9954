// The query tab: the form, the query through the result list and its pager,
// the query-result mark, and the comprehensive-query program.
#include "ui/StatusBar.h"
#include "companies/ui/DataQueryTab.h"
#include "companies/ui/ResultList.h"
#include "support/Recorders.h"
#include "support/StandInHost.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

struct QueryWindow : ::testing::Test {
    TempProgramDir dir;
    Settings settings;
    RecordingMessages msgs;
    RecordingShell shell;
    std::unique_ptr<TStandInHost> w;
    TResultList* results = nullptr;
    TDataQueryTab* query_ = nullptr;

    void SetUp() override
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        db.company.begin();
        // 250 records of O'Neil among 450, harvested on five days around March 2010.
        static const char* const dates[] = {"2010-02-28 23:59", "2010-03-01 00:00", "2010-03-05 23:59",
                                            "2010-03-06 00:00", "2010-03-06 00:01"};
        // The two cycles are independent. Remainders 0 to 4 of 9 give O'Neil 5 x 50 = 250 names,
        // and each of the five dates falls on 450 / 5 = 90 records. The blanks around and inside
        // the contact name matter to the cases with blanks further down.
        for (int i = 1; i <= 450; ++i)
            db.company.exec("insert into cominfo(name, tel, lxr, engineid, loaddate) values(?,?,?,7,?)",
                            {i % 9 < 5 ? QString("O'Neil 公司%1").arg(i) : QString("公司%1").arg(i),
                             QString("tel%1").arg(i), " 张 三 ", QString::fromLatin1(dates[i % 5])});
        db.company.commit();
        // The result list and the query tab on a stand-in for the main window.
        w = std::make_unique<TStandInHost>(dir.path(), &settings);
        ASSERT_TRUE(w->started());
        results = new TResultList(w.get());
        w->follow(results);
        query_ = new TDataQueryTab(w.get(), results);
        // Opens the query tab the way a user does; the first test relies on it being in front
        // already.
        w->findChild<QToolButton*>("btnQueryCondition")->click();
    }
    TDataQueryTab* query() { return query_; }
    // Searches inside tabQuery only, so a widget of the same name elsewhere in the window cannot
    // be picked up.
    QCheckBox* check(const char* name) { return w->findChild<QWidget*>("tabQuery")->findChild<QCheckBox*>(name); }
    QLineEdit* edit(const char* name) { return w->findChild<QWidget*>("tabQuery")->findChild<QLineEdit*>(name); }
    void click(const char* name) { w->findChild<QPushButton*>(name)->click(); }
    QString label() { return w->findChild<QLabel*>("lblPage")->text(); }
    // Types the text into a field as the keyboard does.
    void type(const char* name, const QString& text)
    {
        // Sends one key press per character straight to the edit, so no focus is needed. The key
        // code is 0 because the text of the event carries the character. sendEvent returns after
        // the edit has handled the key, so its effects can be checked at once.
        for (const QChar c : text) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit(name), &key);
        }
    }
    QString status() { return w->statusPanels()->findChild<QLabel*>("StatusPanel0")->text(); }
};

} // namespace

TEST_F(QueryWindow, TabHasTheFieldsOfTheFormAndTheCommandBringsItToTheFront)
{
    QTabWidget* tabs = w->parts().pageControl;
    EXPECT_EQ(tabs->currentIndex(), 3);
    EXPECT_TRUE(tabs->tabBar()->isTabVisible(3));
    EXPECT_EQ(tabs->tabText(3), "数据查询");
    for (const char* name : {"edtComName", "edtComLxr", "edtComZW", "edtComTel", "edtComMobile", "edtComFax",
                             "edtComEmail", "edtComAddress", "edtComJYFW", "edtComUrl"})
        EXPECT_NE(edit(name), nullptr) << name;
    EXPECT_EQ(check("chkComLxr")->text(), "联 系 人");
    EXPECT_EQ(check("chkComDate")->text(), "搜索时间");
    EXPECT_EQ(query()->startDate()->date(), QDate::currentDate());
    EXPECT_EQ(query()->endDate()->date(), QDate::currentDate());
    EXPECT_EQ(w->findChild<QPushButton*>("btnQuery")->text(), "查询(&S)");
    EXPECT_EQ(w->findChild<QPushButton*>("btnClear")->text(), "清空(&C)");
}

TEST_F(QueryWindow, QuotedNameFindsItsRecordsAndPagesThroughThem)
{
    check("chkComName")->setChecked(true);
    edit("edtComName")->setText("O'Neil");
    EXPECT_FALSE(query()->hasQueryResult());
    click("btnQuery");

    EXPECT_TRUE(query()->hasQueryResult());
    // A team store matches Latin letters of any case with ilike, as SQLite's like does.
    const QString like = "1=1 and name " + w->connections().company.likeOperator() + " '%O''Neil%'"
        + w->connections().company.likeEscape();
    // The quote is doubled inside the literal, and 1=1 gives every ticked field an "and" to
    // follow.
    EXPECT_EQ(results->source().condition, like);
    EXPECT_EQ(status(), "共找到 [250] 条记录");
    // 250 records at 200 to a page make two pages, of 200 and 50 rows.
    EXPECT_EQ(label(), "第 1/2 页");
    ASSERT_EQ(w->parts().lsvResult->topLevelItemCount(), 200);

    w->findChild<QToolButton*>("btnNext")->click();
    EXPECT_EQ(label(), "第 2/2 页");
    ASSERT_EQ(w->parts().lsvResult->topLevelItemCount(), 50);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(w->parts().lsvResult->topLevelItem(i)->text(1).startsWith("O'Neil")) << i;
    // The first column counts through the whole result, not the page: the second page begins at
    // 200 + 1.
    EXPECT_EQ(w->parts().lsvResult->topLevelItem(0)->text(0), "201");
    // Paging keeps the condition and the mark.
    EXPECT_TRUE(query()->hasQueryResult());
    EXPECT_EQ(query()->exportCondition(), like);

    // Another upper tab ends the query result: a later export no longer takes the condition.
    w->parts().pageControl->setCurrentIndex(0);
    EXPECT_FALSE(query()->hasQueryResult());
    w->parts().pageControl->setCurrentIndex(3);
    // Coming back to the tab does not revive the result; a new query is needed before an export
    // gets a condition again.
    EXPECT_EQ(query()->exportCondition(), "");
}

TEST_F(QueryWindow, FormCasesGiveTheirRecordCounts)
{
    // Each case fills the form from an empty state and names the number of records its condition
    // must match among the 450.
    struct Case {
        const char* what;
        std::function<void()> fill;
        int records;
    };
    // Cases that use setText tick their box themselves, while those that use type() test the
    // automatic tick. The pattern O%公司1 wants an O'Neil name whose number starts with 1: 1 itself,
    // six of 10 to 19 and 56 of 100 to 199 have a remainder below 5, which makes 63. " O'Neil"
    // finds nothing because the stored names have no blank in front.
    const QList<Case> cases = {
        {"nothing ticked: every record", [] {}, 450},
        {"typing into a field ticks its box", [&] { type("edtComName", "O'Neil"); }, 250},
        {"a box unticked after typing stays unticked", [&] {
             type("edtComName", "O'Neil");
             check("chkComName")->setChecked(false);
         }, 450},
        {"typing blanks ticks nothing", [&] { type("edtComTel", "  "); }, 450},
        {"blanks only are ignored", [&] { check("chkComName")->setChecked(true); edit("edtComName")->setText("   "); }, 450},
        {"blanks around a word stay in the pattern",
         [&] { check("chkComLxr")->setChecked(true); edit("edtComLxr")->setText(" 张 "); }, 450},
        {"blanks around a word that needs them to match",
         [&] { check("chkComName")->setChecked(true); edit("edtComName")->setText(" O'Neil"); }, 0},
        {"% keeps its pattern meaning",
         [&] { check("chkComName")->setChecked(true); edit("edtComName")->setText("O%公司1"); }, 63},
        {"the whole end day and 00:00 of the next",
         [&] {
             // Three of the five dates fit: 03-01 00:00, 03-05 23:59 and 03-06 00:00, with 90
             // records each. One minute before the first day and one minute past the last midnight
             // are out.
             check("chkComDate")->setChecked(true);
             query()->startDate()->setDate({2010, 3, 1});
             query()->endDate()->setDate({2010, 3, 5});
         },
         270},
    };
    for (const Case& c : cases) {
        // Clear leaves the ticks alone, so they are removed here; a tick left by one case would
        // narrow the next.
        for (QCheckBox* b : w->findChild<QWidget*>("tabQuery")->findChildren<QCheckBox*>())
            b->setChecked(false);
        click("btnClear");
        c.fill();
        click("btnQuery");
        // Counts with the list's own condition directly in the database, so the number in the
        // status bar is compared with an independent count.
        const qint64 total = w->connections().company.select(
            "select count(*) from cominfo where " + results->source().condition).value(0).value(0).toLongLong();
        EXPECT_EQ(total, c.records) << c.what;
        EXPECT_EQ(status(), QString("共找到 [%1] 条记录").arg(total)) << c.what;
    }
}

TEST_F(QueryWindow, ReversedDateRangeIsRefusedUnlessTheDateIsUnticked)
{
    // Runs a query with nothing ticked first, so that there is a shown result which the refused
    // query could disturb.
    click("btnQuery");
    const QString everything = results->source().condition;
    query()->startDate()->setDate({2010, 3, 6});
    query()->endDate()->setDate({2010, 3, 5});
    check("chkComDate")->setChecked(true);
    click("btnQuery");
    EXPECT_EQ(msgs.shown, QStringList{"info: 开始日期不能晚于结束日期"});
    EXPECT_EQ(results->source().condition, everything); // the list keeps what it showed
    // The refusal also leaves the query mark in place, since an export would still get the earlier
    // condition.
    EXPECT_EQ(query()->exportCondition(), everything);

    // The same day at both ends is one day; without the tick the dates do not count.
    query()->startDate()->setDate({2010, 3, 5});
    // Start and end are both 5 March now, and the query is accepted.
    click("btnQuery");
    check("chkComDate")->setChecked(false);
    // 9 March lies after the end date of 5 March, but with the box unticked the order is not
    // checked.
    query()->startDate()->setDate({2010, 3, 9});
    click("btnQuery");
    // Only the refusal at the top has been recorded; neither of the last two queries added a
    // message.
    EXPECT_EQ(msgs.shown.size(), 1);
}

TEST_F(QueryWindow, ClearEmptiesTheEditsOnly)
{
    check("chkComTel")->setChecked(true);
    edit("edtComTel")->setText("tel1");
    // The box of this field stays unticked, which shows that Clear does not go by the ticks.
    edit("edtComUrl")->setText("http://x");
    query()->startDate()->setDate({2011, 1, 2});
    click("btnClear");
    EXPECT_EQ(edit("edtComTel")->text(), "");
    EXPECT_EQ(edit("edtComUrl")->text(), "");
    EXPECT_TRUE(check("chkComTel")->isChecked());
    EXPECT_EQ(query()->startDate()->date(), QDate(2011, 1, 2));
}

TEST_F(QueryWindow, ComprehensiveQueryStartsTheProgramOrOffersTheQueryTab)
{
    QAction* menuItem = w->findChild<QAction*>("dxmiZenquery");
    ASSERT_NE(menuItem, nullptr);
    EXPECT_EQ(menuItem->text(), "综合查询(&Q)");
    const QString offer = "confirm: 没有安装综合查询程序。\n是否打开“数据查询”页，按条件查询已搜索到的记录？";
    // Without the program both commands say so; Yes brings the query tab to the front.
    for (const bool yes : {false, true}) {
        // Starts from another tab, so that a jump to the query tab can be told from staying put.
        w->parts().pageControl->setCurrentIndex(0);
        msgs.shown.clear();
        // The menu command gets No and the other command gets Yes, so the two passes cover both
        // commands and both answers.
        msgs.answers = {yes};
        (yes ? w->findChild<QAction*>("dxZenquery") : menuItem)->trigger();
        EXPECT_EQ(msgs.shown, QStringList{offer}) << yes;
        EXPECT_EQ(w->parts().pageControl->currentIndex(), yes ? 3 : 0) << yes;
    }
    // Without the program file nothing may be started, not even after Yes.
    EXPECT_TRUE(shell.started.isEmpty());

    // The file appears after the window was built, so the command has to look for it when it is
    // triggered.
    QFile program(dir.file("zenquery"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\n");
    program.close();
    // Written files are not executable by default, so the owner's execute right is added to make
    // it pass for a program.
    program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
    msgs.shown.clear();
    w->findChild<QAction*>("dxZenquery")->trigger();
    EXPECT_EQ(shell.started, QStringList{dir.file("zenquery")});
    EXPECT_TRUE(msgs.shown.isEmpty());
}
