// The harvest run driven from the main window, and the after-run countdown.
#include "ui/Dialogs.h"
#include "app/MainFrm.h"
#include "companies/ui/ResultList.h"
#include "ui/StatusBar.h"
#include "base/DownUrl.h"
#include "base/TextUtil.h"
#include "engines/ui/EngineLibrary.h"
#include "harvest/ui/HarvestView.h"
#include "harvest/ui/RunReportDlg.h"
#include "harvest/ui/TipFrm.h"
#include "loopback/LoopbackHttp.h"
#include "store/Settings.h"
#include "support/Recorders.h"
#include "support/TestSupport.h"
#include "support/TwoCompanySite.h"
#include "system/Power.h"
#include "system/Schedule.h"
#include "system/ui/CloseSysHitFrm.h"
#include "system/ui/SystemView.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QKeyEvent>
#include <QPushButton>

#include <functional>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

struct HarvestWindow : ::testing::Test {
    LoopbackHttpServer server;
    TempProgramDir dir;
    Settings settings;
    RecordingMessages msgs;
    RecordingPower power;
    QList<int> countdowns;
    std::unique_ptr<TfrmMain> w;

    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        ServeTwoCompanySite(server, dir);
        Connections db;
        ASSERT_TRUE(dir.open(db));
        db.main.exec("delete from hyb");
        db.main.exec("insert into hyb(id,name,parentid) values(1,'机械',0)");
        db.main.exec("insert into engine(id,name,hy,dq,bz,tableurl,tabletemplate,comname,pagecount,wcpage,zt,bm) "
                     "values(1,'e1',1,0,0,?,'<a href=\"(.*?)\">||(ID)','公司名称：(.*?)<',1,0,0,0)",
                     {server.url("/list_(PAGENUM).htm")});
        WriteSetting(db.company, "MaxThread", "2");
        WriteSetting(db.company, "AutoGJTX", "1");
        // The countdown is answered by letting it run out.
        SetDialogHandler([this](QDialog* d) {
            auto* hit = qobject_cast<TfrmCloseSysHit*>(d);
            if (!hit)
                return int(QDialog::Rejected);
            countdowns << hit->secondsLeft();
            while (hit->timer()->isActive())
                hit->tick();
            return hit->result();
        });
        w = std::make_unique<TfrmMain>(dir.path(), &settings);
        ASSERT_TRUE(w->startup());
        w->show();
    }
    void TearDown() override { SetDialogHandler({}); }
    bool waitIdle(int ms = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (w->isRunning() && t.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::processEvents();
        return !w->isRunning();
    }
    QString panel(int i) { return w->statusPanels()->panelText(i); }
};

} // namespace

TEST_F(HarvestWindow, ARunShowsItsRowsRecordsAndCountsDown)
{
    QTreeWidget* list = w->lsvYX();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // The engine's stored records (none yet) are one empty page.
    w->resultList()->LoadResultPage(1, 1, QString(), 0);
    auto* pager = w->findChild<QLabel*>("lblPage");
    EXPECT_EQ(pager->text(), "第 1/1 页");
    w->findChild<QAction*>("B1")->trigger();
    EXPECT_TRUE(w->isRunning());
    EXPECT_EQ(pager->text(), "第 1/1 页");
    EXPECT_FALSE(w->close()); // closing is refused while the run goes
    EXPECT_EQ(msgs.shown.last(), "info: 正在搜索过程中，不能关闭程序，请先结束搜索");
    ASSERT_TRUE(waitIdle());

    EXPECT_EQ(list->topLevelItem(0)->text(2), "搜索完成");
    EXPECT_EQ(list->topLevelItem(0)->text(3), "2");
    EXPECT_EQ(w->lsvResult()->topLevelItemCount(), 2);
    EXPECT_EQ(panel(2), "已搜索：2");
    EXPECT_TRUE(panel(3).startsWith("搜索用时："));
    EXPECT_EQ(w->connections().company.scalar("select count(*) from cominfo where engineid=1").toInt(), 2);
    // The after-run action: a 20-second countdown, then shut down (action 0).
    EXPECT_EQ(countdowns, QList<int>{20});
    EXPECT_EQ(power.actions, QList<int>{0});
    EXPECT_TRUE(w->findChild<QAction*>("B1")->isEnabled());

    EXPECT_EQ(pager->text(), "第 1/1 页");

    // Every engine finished: a second start starts nothing and says why.
    msgs.shown.clear();
    w->findChild<QAction*>("B1")->trigger();
    EXPECT_FALSE(w->isRunning());
    EXPECT_EQ(msgs.shown, QStringList{"info: 没有需要搜索的引擎，请先勾选尚未搜索完成的引擎"});
    // So does a start with nothing checked.
    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    w->findChild<QAction*>("B1")->trigger();
    EXPECT_FALSE(w->isRunning());
    EXPECT_EQ(msgs.shown.size(), 2);
}

// When the final save of a run fails (another program holds the company file's write lock past
// the busy time-out), the records are only in memory: no countdown starts, the status bar and the
// log say why, and the records are stored once the lock is gone. The same for a scheduled run.
struct LockedSaveCase {
    const char* name;
    bool scheduled;
    int action;
    QString status; // the start of the status text
};

class HarvestWindowLockedSave : public HarvestWindow, public ::testing::WithParamInterface<LockedSaveCase> {
protected:
    void SetUp() override
    {
        qputenv("TORVANE_BUSY_TIMEOUT_MS", "100");
        {
            Connections db;
            ASSERT_TRUE(dir.open(db));
            WriteSetting(db.company, "AutoGJIndex", QString::number(GetParam().action));
            if (GetParam().scheduled) {
                for (const auto& [key, value] : QList<QPair<QString, QString>>{
                         {"TeskAuto", "1"}, {"TeskEngineId", "1"}, {"TeskAutoZone", "1,2,3,4,5,6,7,"}, {"TeskStartTime", "5:00:00"}}) {
                    ASSERT_TRUE(WriteSetting(db.company, key, value));
                }
            }
        }
        HarvestWindow::SetUp();
    }
    void TearDown() override
    {
        HarvestWindow::TearDown();
        qunsetenv("TORVANE_BUSY_TIMEOUT_MS");
    }
};

TEST_P(HarvestWindowLockedSave, NoAfterRunActionWhileTheRecordsAreOnlyInMemory)
{
    SKIP_IN_TEAM_STORE_RUN("another program holding a file's write lock");
    Connections other;
    ASSERT_TRUE(dir.open(other));
    ASSERT_TRUE(other.company.beginWrite());
    if (GetParam().scheduled) {
        TScheduler* scheduler = w->systemView()->scheduler();
        scheduler->setClock([] { return QDateTime(QDate(2026, 12, 14), QTime(5, 0, 30)); });
        scheduler->tick();
    } else {
        w->findChild<QAction*>("B1")->trigger();
    }
    ASSERT_TRUE(w->isRunning());
    ASSERT_TRUE(waitIdle(30000));

    EXPECT_TRUE(countdowns.isEmpty());
    EXPECT_TRUE(power.actions.isEmpty());
    const QString why = panel(0);
    EXPECT_TRUE(why.startsWith(GetParam().status)) << why.toStdString();
    EXPECT_GT(why.size(), GetParam().status.size()) << "the save's reason follows";
    EXPECT_TRUE(w->mmoErr()->toPlainText().contains(why));
    EXPECT_EQ(w->harvest()->run().unsavedCount(), 2);
    EXPECT_EQ(w->lsvResult()->topLevelItemCount(), 2);

    other.company.rollback();
    EXPECT_TRUE(w->close()); // the close stores what a failed save kept
    EXPECT_EQ(other.company.scalar("select count(*) from cominfo where engineid=1").toInt(), 2);
    EXPECT_TRUE(power.actions.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, HarvestWindowLockedSave,
    ::testing::Values(LockedSaveCase{"StartCommand", false, 0, "保存失败，数据仍在内存中，已取消关机："},
                      LockedSaveCase{"ScheduledRun", true, 2, "保存失败，数据仍在内存中，已取消休眠："}),
    [](const ::testing::TestParamInfo<LockedSaveCase>& info) { return std::string(info.param.name); });

// A run that lost a page shows its report; a clean one does not. Either way a window that is not
// in front has the end told on the desktop.
TEST_F(HarvestWindow, ARunThatLostSomethingShowsItsReportAndTheDesktopIsTold)
{
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        WriteSetting(db.company, "FetchRetries", "0");
        db.main.exec("insert into engine(id,name,hy,dq,bz,tableurl,tabletemplate,comname,pagecount,wcpage,zt,bm) "
                     "values(2,'e2',1,0,0,?,'<a href=\"(.*?)\">||(ID)','公司名称：(.*?)<',1,0,0,0)",
                     {server.url("/bad_(PAGENUM).htm")});
    }
    server.route("/bad_1.htm", [](const HttpRequest&) { return HttpResponse::text("busy", 500); });
    QStringList notices;
    SetDesktopNotifier([&notices](const QString&, const QString& text) { notices << text; });
    w.reset(); // the list is read again with the second engine
    w = std::make_unique<TfrmMain>(dir.path(), &settings);
    ASSERT_TRUE(w->startup());
    w->hide(); // not in front: the end goes to the desktop
    QTreeWidget* list = w->lsvYX();
    ASSERT_EQ(list->topLevelItemCount(), 2);

    struct Case {
        const char* name;
        int row; // the only checked engine
        QString notice;
        bool report;
    };
    const Case cases[] = {
        {"clean", 0, "搜索完成：2 条记录", false},
        {"list page answers 500", 1, "搜索结束：1 个引擎有问题", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        for (int i = 0; i < 2; ++i)
            list->topLevelItem(i)->setCheckState(0, i == c.row ? Qt::Checked : Qt::Unchecked);
        w->findChild<QAction*>("B1")->trigger();
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(notices, QStringList{c.notice});
        TfrmRunReport* dialog = w->harvest()->reportDialog();
        ASSERT_EQ(dialog != nullptr && dialog->isVisible(), c.report);
        if (!c.report)
            continue;
        EXPECT_EQ(dialog->windowTitle(), "搜索报告");
        ASSERT_EQ(dialog->list()->topLevelItemCount(), 1);
        const QTreeWidgetItem* row = dialog->list()->topLevelItem(0);
        EXPECT_EQ(row->text(ReportEngine), "2 e2");
        EXPECT_TRUE(row->text(ReportEnd).startsWith("已暂停")) << row->text(ReportEnd).toStdString();
        EXPECT_TRUE(row->text(ReportEnd).contains(server.url("/bad_1.htm"))) << row->text(ReportEnd).toStdString();
        EXPECT_EQ(row->text(ReportFailed), "1（500×1）");
        dialog->findChild<QPushButton*>("btnClose")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(w->harvest()->reportDialog(), nullptr);
    }
    SetDesktopNotifier({});
}

TEST_F(HarvestWindow, KeywordTabNeedsAKeyword)
{
    w->pageControl()->setCurrentIndex(1);
    w->edtKey()->setText("  在这里输入关键字 ");
    w->findChild<QAction*>("B1")->trigger();
    EXPECT_FALSE(w->isRunning());
    EXPECT_EQ(msgs.shown, QStringList{"info: 请先输入关键字"});
}

TEST_F(HarvestWindow, DebugModeShowsTheLog)
{
    w->findChild<QAction*>("dxBarButton1")->trigger();
    EXPECT_TRUE(w->mmoErr()->isVisibleTo(w.get()));
    EXPECT_EQ(w->findChild<QAction*>("dxBarButton1")->text(), "切换到正常模式");
    w->findChild<QAction*>("B1")->trigger();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(w->mmoErr()->toPlainText().contains("列表页面：" + server.url("/list_1.htm")));
    EXPECT_TRUE(w->mmoErr()->toPlainText().contains("匹配的页面："));
    w->findChild<QAction*>("dxBarButton1")->trigger();
    EXPECT_FALSE(w->mmoErr()->isVisibleTo(w.get()));
}

static void pressEscape(QWidget& w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
}

// The countdown names the harvest's end and the action; it acts once when the seconds run out,
// and every way of closing it (the cancel button, Esc, the window's close button) cancels it.
TEST(CloseSysHit, CountsDownAndActsOnce)
{
    const struct {
        int action;
        const char* first;
        const char* last;
    } cases[] = {
        {0, "搜索已完成，20 秒后将关机", "搜索已完成，1 秒后将关机"},
        {1, "搜索已完成，20 秒后将重启", "搜索已完成，1 秒后将重启"},
        {2, "搜索已完成，20 秒后将休眠", "搜索已完成，1 秒后将休眠"},
        {3, "搜索已完成，20 秒后将待机", "搜索已完成，1 秒后将待机"},
        {4, "搜索已完成，20 秒后将关闭显示器", "搜索已完成，1 秒后将关闭显示器"},
    };
    for (const auto& c : cases) {
        RecordingPower power;
        TfrmCloseSysHit hit(c.action, 20);
        auto* label = hit.findChild<QLabel*>("lblCountdown");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(c.first));
        for (int i = 0; i < 19; ++i)
            hit.tick();
        EXPECT_EQ(label->text(), QString::fromUtf8(c.last));
        EXPECT_TRUE(power.actions.isEmpty());
        hit.tick();
        hit.tick(); // a late tick after the end does nothing more
        EXPECT_EQ(power.actions, QList<int>{c.action});
        EXPECT_FALSE(hit.timer()->isActive());
        EXPECT_EQ(hit.result(), int(QDialog::Accepted));
    }
    EXPECT_EQ(PowerCommand(0), (QStringList{"systemctl", "poweroff"}));
    EXPECT_TRUE(PowerCommand(9).isEmpty());
}

TEST(CloseSysHit, EveryWayOfClosingCancels)
{
    const struct {
        const char* name;
        std::function<void(TfrmCloseSysHit&)> close;
    } ways[] = {
        {"cancel button", [](TfrmCloseSysHit& d) { d.findChild<QPushButton*>("btnCancel")->click(); }},
        {"Esc", [](TfrmCloseSysHit& d) { pressEscape(d); }},
        {"close button", [](TfrmCloseSysHit& d) { d.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        RecordingPower power;
        TfrmCloseSysHit hit(0, 20);
        EXPECT_TRUE(hit.windowFlags() & Qt::WindowCloseButtonHint);
        hit.show();
        hit.tick();
        way.close(hit);
        EXPECT_FALSE(hit.isVisible());
        EXPECT_FALSE(hit.timer()->isActive());
        EXPECT_EQ(hit.result(), int(QDialog::Rejected));
        for (int i = 0; i < 25; ++i)
            hit.tick();
        EXPECT_TRUE(power.actions.isEmpty());
    }
    // Run modally, the dialog ends on Esc as well.
    RecordingPower power;
    TfrmCloseSysHit hit(1, 20);
    QTimer::singleShot(0, &hit, [&hit] { pressEscape(hit); });
    EXPECT_EQ(hit.exec(), int(QDialog::Rejected));
    EXPECT_TRUE(power.actions.isEmpty());
}

TEST(TipWindow, RemembersItsPlaceAndColourAndFallsBackOutsideTheScreen)
{
    // Stored colours: names, or "$" with the bytes in blue-green-red order.
    EXPECT_EQ(ColorToText(QColor(Qt::white)), "clWhite");
    EXPECT_EQ(ColorToText(QColor(0x12, 0x34, 0x56)), "$00563412");
    EXPECT_EQ(TextToColor("$00563412"), QColor(0x12, 0x34, 0x56));
    bool ok = true;
    EXPECT_EQ(TextToColor("nonsense", &ok), QColor(Qt::white));
    EXPECT_FALSE(ok);

    TempProgramDir dir;
    Connections db;
    ASSERT_TRUE(dir.open(db));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    {
        TfrmTip tip(db.company, nullptr);
        tip.showTip();
        EXPECT_EQ(tip.x(), screen.width() - tip.width() - 20);
        EXPECT_EQ(tip.y(), 10);
        tip.move(40, 50);
        tip.setTextColor(QColor(0x12, 0x34, 0x56));
        tip.hide();
    }
    EXPECT_EQ(ReadSetting(db.company, "tipleft", ""), "40");
    EXPECT_EQ(ReadSetting(db.company, "tipTop", ""), "50");
    EXPECT_EQ(ReadSetting(db.company, "fontcolor", ""), "$00563412");
    {
        TfrmTip tip(db.company, nullptr);
        tip.showTip();
        EXPECT_EQ(tip.pos(), QPoint(40, 50));
        EXPECT_EQ(tip.textColor(), QColor(0x12, 0x34, 0x56));
        tip.hide();
    }
    // A left edge outside the screen gives the default place for that edge.
    WriteSetting(db.company, "tipleft", QString::number(screen.width() + 5));
    TfrmTip tip(db.company, nullptr);
    tip.showTip();
    EXPECT_EQ(tip.x(), screen.width() - tip.width() - 20);
    EXPECT_EQ(tip.y(), 50);
}

// The report window lists the engines that lost something first (each group in the run's order),
// with how each ended and what it lost; the notification's text names the problem or the records.
TEST(RunReportWindow, ProblemRowsComeFirstWithWhatTheyLost)
{
    RunReport report;
    report.savedRecords = 14;
    report.pagesFetched = 40;
    report.pagesFailed = 3;
    EngineReport& fine = report.engine(1, "fine");
    fine.end = EngineEnd::Finished;
    fine.records = 10;
    fine.fieldCounts[0] = 10;
    fine.fieldCounts[1] = 5;
    EngineReport& banned = report.engine(2, "banned");
    banned.end = EngineEnd::Paused;
    banned.problem = "列表页面下载失败（403）";
    banned.problemAddress = "http://a.example/list_4.htm";
    banned.records = 4;
    banned.failedByStatus = {{"403", 2}, {"500", 1}};
    banned.fieldCounts[0] = 4;
    EngineReport& stopped = report.engine(3, "stopped");
    stopped.end = EngineEnd::Stopped;
    EngineReport& skipped = report.engine(4, "skipped");
    skipped.end = EngineEnd::Finished;
    skipped.skippedPages = {"http://b.example/list_2.htm"};
    skipped.emptyListPages = 1;
    skipped.pagesWithoutName = 6;
    skipped.nameTemplateFlagged = true;

    TfrmRunReport dialog;
    dialog.setReport(report);
    EXPECT_EQ(dialog.objectName(), "runReportDialog");
    EXPECT_EQ(dialog.windowTitle(), "搜索报告");
    QTreeWidget* list = dialog.list();
    // Engine, how it ended, records, failed pages, empty list pages, pages without a name,
    // skipped pages, then the share of records with a name, telephone, mobile, e-mail, address,
    // contact.
    const QStringList rows[] = {
        {"2 banned", "已暂停：列表页面下载失败（403）（http://a.example/list_4.htm）", "4", "3（403×2，500×1）", "0", "0", "0",
         "100%", "0%", "0%", "0%", "0%", "0%"},
        {"4 skipped", "搜索完成", "0", "0", "1", "6", "http://b.example/list_2.htm", "", "", "", "", "", ""},
        {"1 fine", "搜索完成", "10", "0", "0", "0", "0", "100%", "50%", "0%", "0%", "0%", "0%"},
        {"3 stopped", "已停止", "0", "0", "0", "0", "0", "", "", "", "", "", ""},
    };
    ASSERT_EQ(list->columnCount(), ReportColumnCount);
    ASSERT_EQ(list->topLevelItemCount(), int(std::size(rows)));
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        SCOPED_TRACE(rows[i].first().toStdString());
        const QTreeWidgetItem* item = list->topLevelItem(i);
        for (int c = 0; c < ReportColumnCount; ++c)
            EXPECT_EQ(item->text(c), rows[i][c]) << c;
    }
    EXPECT_TRUE(dialog.summary()->text().contains("2 个引擎有问题")) << dialog.summary()->text().toStdString();
    EXPECT_NE(dialog.findChild<QPushButton*>("btnClose"), nullptr);
    // To look at the window on a display: TORVANE_TEST_SHOW_SECONDS=20 shows it that long.
    if (const int seconds = qEnvironmentVariableIntValue("TORVANE_TEST_SHOW_SECONDS"); seconds > 0) {
        dialog.show();
        QElapsedTimer shown;
        shown.start();
        while (shown.elapsed() < seconds * 1000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    // Filled again, the list shows only the new report.
    RunReport one;
    one.engine(5, "alone").end = EngineEnd::Finished;
    dialog.setReport(one);
    EXPECT_EQ(list->topLevelItemCount(), 1);

    struct Notice {
        const char* name;
        RunReport report;
        QString text;
    };
    RunReport saveFailed = one;
    saveFailed.saveFailed = true;
    RunReport clean = one;
    clean.savedRecords = 7;
    const Notice notices[] = {
        {"clean", clean, "搜索完成：7 条记录"},
        {"nothing harvested", RunReport(), "搜索完成：0 条记录"},
        {"two engines lost pages", report, "搜索结束：2 个引擎有问题"},
        {"records not stored", saveFailed, "搜索结束：记录未能保存"},
    };
    for (const Notice& n : notices)
        EXPECT_EQ(RunNotificationText(n.report), n.text) << n.name;
}
