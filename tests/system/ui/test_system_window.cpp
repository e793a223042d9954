// The system parameters dialog, the scheduled run and the online indicator in the main window.
#include "ui/Dialogs.h"
#include "ui/FileDialogs.h"
#include "app/MainFrm.h"
#include "base/DownUrl.h"
#include "base/TextUtil.h"
#include "engines/ui/CategoryTree.h"
#include "engines/ui/TaskListFrm.h"
#include "harvest/ui/HarvestView.h"
#include "loopback/LoopbackHttp.h"
#include "store/AutoStart.h"
#include "store/Settings.h"
#include "support/ActiveRun.h"
#include "support/Recorders.h"
#include "support/TestSupport.h"
#include "support/TwoCompanySite.h"
#include "system/OnlineStatus.h"
#include "system/Power.h"
#include "system/Schedule.h"
#include "system/ui/CloseSysHitFrm.h"
#include "system/ui/OnlineIndicator.h"
#include "system/ui/SystemView.h"
#include "system/ui/XTCSFrm.h"
#include "update/ui/NoticeFrm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// Fixture for the tests of the running main window. A test writes its values with store(), then
// start() builds the window that reads them, and dialog() opens the settings dialog on it. Results
// are checked in the table with stored(), in the shared settings object and on the window's own
// parts. Keep w as the last member: members are destroyed in reverse order, so the window goes
// before the settings it points to, the two recorders and the program directory.
struct SystemWindow : ::testing::Test {
    TempProgramDir dir;
    QTemporaryDir xdg; // the log-on start entry goes here, never into the real home
    Settings settings;
    RecordingMessages msgs;
    RecordingNotices notices;
    std::unique_ptr<TfrmMain> w;

    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", xdg.path().toUtf8());
        // Local to this set-up: the connection is gone before start() lets the window open its
        // own.
        Connections db;
        ASSERT_TRUE(dir.open(db));
        // Leaves 11, 12 and 13 as the only engines, so 99 in a stored id list is certain to be
        // missing.
        db.main.exec("delete from engine");
        // Listed by bz, dq, hy: 12 (dq 1), 13 (dq 2), 11 (dq 3).
        auto engine = [&](int id, const char* name, int hy, int dq) {
            // hy and bz are the same in all three rows, so dq alone decides the order. The result,
            // 12, 13, 11, differs from both the id order and the insert order, so a list sorted
            // the wrong way is noticed.
            db.main.exec("insert into engine(id,name,hy,dq,bz,sort,zt,resultcount,wcpage,pagecount) values(?,?,?,?,0,0,0,0,0,1)",
                         {id, QString::fromUtf8(name), hy, dq});
        };
        engine(11, "丙引擎", 1, 3);
        engine(12, "甲引擎", 1, 1);
        engine(13, "乙引擎", 1, 2);
    }
    // Runs after the test body but before the members are destroyed. Handlers set by the tests
    // capture the body's locals by reference, so none may stay installed for the next test.
    void TearDown() override
    {
        SetDialogHandler({});
        qunsetenv("XDG_CONFIG_HOME");
    }
    // Writes one setting through a connection of its own. Call it before start() for values that
    // the program must find when it starts.
    void store(const QString& key, const QString& value)
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        WriteSetting(db.company, key, value);
    }
    // Returns nothing because ASSERT_TRUE can only be used in a void function. Every use of w in a
    // test has to come after this call.
    void start()
    {
        w = std::make_unique<TfrmMain>(dir.path(), &settings);
        ASSERT_TRUE(w->startup());
    }
    // Builds the dialog directly instead of through the menu command, so a test can click, look at
    // the fields and click again. It works on the window's own scheduler, so start() must come
    // first. Each new dialog shows the values stored at that moment.
    std::unique_ptr<TfrmXTCS> dialog()
    {
        return std::make_unique<TfrmXTCS>(w.get(), w->systemView()->scheduler());
    }
    // The fallback "(none)" tells a key that was never written from one stored as empty text, such
    // as TeskAutoZone with no day picked.
    QString stored(const QString& key) { return ReadSetting(w->connections().company, key, "(none)"); }
    // Finds a child by its object name. EXPECT_NE is used because ASSERT cannot be used in a
    // function that returns a value; the failure message names the widget.
    template <typename T>
    static T* control(QWidget* d, const char* name)
    {
        T* c = d->findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // The engine rows from top to bottom, each as "id:name", for example "12:甲引擎".
    static QStringList rows(QWidget* d)
    {
        QStringList r;
        auto* list = control<QTreeWidget>(d, "lsvEngine");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            r << list->topLevelItem(i)->text(0) + ":" + list->topLevelItem(i)->text(1);
        return r;
    }
    // Position 0 is chkWeek1, Monday, so ",1,5," reads as true at positions 0 and 4.
    static QList<bool> days(QWidget* d)
    {
        QList<bool> on;
        for (int i = 1; i <= 7; ++i)
            on << d->findChild<QCheckBox*>(QStringLiteral("chkWeek%1").arg(i))->isChecked();
        return on;
    }
    // The button's slots run inside this call, so the dialog's result can be checked on the next
    // line.
    static void click(QWidget* d, const char* button) { control<QPushButton>(d, button)->click(); }
};

} // namespace

// Opens the dialog on stored values, changes some fields and confirms. The result must then show
// in the table, in the live settings, in the scheduler's timer and in the log-on start file, with
// no restart in between.
TEST_F(SystemWindow, DialogShowsTheSettingsAndStoresEveryOneAtOnce)
{
    store("MaxThread", "7");
    store("AutoSave", "5");
    store("SiteConnections", "2");
    store("TeskAutoZone", ",1,5,");
    store("TeskEngineId", "11,12,99,13");
    store("TeskStartTime", "6:45:00");
    store("AutoStart", "1");
    store("AutoGJIndex", "3");
    start();
    auto d = dialog();
    EXPECT_EQ(d->windowTitle(), "选项");
    EXPECT_EQ(d->size(), QSize(424, 360));
    EXPECT_EQ(control<QSpinBox>(d.get(), "seMaxThread")->value(), 7);
    EXPECT_EQ(control<QSpinBox>(d.get(), "seMaxThread")->maximum(), 32);
    EXPECT_EQ(control<QSpinBox>(d.get(), "seSearchTimeOut")->maximum(), 20);
    EXPECT_EQ(control<QSpinBox>(d.get(), "seSiteConnections")->value(), 2);
    EXPECT_EQ(control<QSpinBox>(d.get(), "seSiteConnections")->maximum(), 32);
    EXPECT_EQ(control<QSpinBox>(d.get(), "seSiteDelayMs")->maximum(), 60000);
    EXPECT_EQ(control<QComboBox>(d.get(), "cbAutoSave")->currentIndex(), 5);
    EXPECT_EQ(control<QComboBox>(d.get(), "cbAutoGJIndex")->currentText(), "待机");
    EXPECT_EQ(control<QTimeEdit>(d.get(), "dtpStartTime")->time(), QTime(6, 45));
    EXPECT_TRUE(control<QCheckBox>(d.get(), "chkAutoStart")->isChecked());
    EXPECT_EQ(days(d.get()), (QList<bool>{true, false, false, false, true, false, false}));
    // Ordered by the engines' columns; the missing engine 99 is not listed but kept.
    EXPECT_EQ(rows(d.get()), (QStringList{"12:甲引擎", "13:乙引擎", "11:丙引擎"}));
    // The id text keeps the stored order, with 11 first, although the rows above show 12 first.
    // Sorting is for display only.
    EXPECT_EQ(d->engineIds(), "11,12,99,13");

    control<QSpinBox>(d.get(), "seMaxThread")->setValue(12);
    control<QComboBox>(d.get(), "cbAutoSave")->setCurrentIndex(0);
    control<QSpinBox>(d.get(), "seMaxPerPage")->setValue(50);
    control<QTimeEdit>(d.get(), "dtpStartTime")->setTime(QTime(7, 5));
    control<QCheckBox>(d.get(), "chkTeskAuto")->setChecked(true);
    control<QCheckBox>(d.get(), "chkQYSLXZ")->setChecked(true);
    control<QSpinBox>(d.get(), "seSiteDelayMs")->setValue(300);
    for (int i = 1; i <= 7; ++i)
        d->findChild<QCheckBox*>(QStringLiteral("chkWeek%1").arg(i))->setChecked(false);
    click(d.get(), "btnOK");
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // No message: every check before storing was passed.
    EXPECT_TRUE(msgs.shown.isEmpty());

    // The table and the running program change together.
    const std::pair<const char*, const char*> expected[] = {
        {"MaxThread", "12"}, {"AutoSave", "0"}, {"MaxPerPage", "50"}, {"TeskAuto", "1"},
        {"TeskStartTime", "7:05:00"}, {"TeskAutoZone", ""}, {"TeskEngineId", "11,12,99,13"},
        {"QYSLXZ", "1"}, {"AutoGJIndex", "3"}, {"Pory", "0"}, {"AutoStart", "1"},
        {"SiteConnections", "2"}, {"SiteDelayMs", "300"},
    };
    // Untouched fields are written too: Pory was never stored in this test and now reads "0". The
    // start time is stored without a leading zero in the hour, 7:05:00.
    for (const auto& [key, value] : expected)
        EXPECT_EQ(stored(key), value) << key;
    // This is the same object that start() handed to the window, so the new values hold for the
    // running program.
    EXPECT_EQ(settings.maxThread, 12);
    EXPECT_EQ(settings.autoSave, 0);
    EXPECT_EQ(settings.maxPerPage, 50);
    EXPECT_EQ(settings.teskStartTime.get(), QTime(7, 5));
    EXPECT_TRUE(settings.qyslxz);
    EXPECT_EQ(settings.siteDelayMs, 300);
    // The timer depends on chkTeskAuto alone: it runs although no week day is ticked and no run
    // can come due.
    EXPECT_TRUE(w->systemView()->scheduler()->timer()->isActive());
    EXPECT_TRUE(QFile::exists(AutoStartFile()));

    // No week day: the next opening shows all seven boxes cleared. Unticking the start entry
    // removes the file.
    auto again = dialog();
    EXPECT_EQ(days(again.get()), QList<bool>(7, false));
    control<QCheckBox>(again.get(), "chkAutoStart")->setChecked(false);
    control<QCheckBox>(again.get(), "chkTeskAuto")->setChecked(false);
    click(again.get(), "btnOK");
    EXPECT_EQ(stored("AutoStart"), "0");
    EXPECT_FALSE(QFile::exists(AutoStartFile()));
    // Unticking chkTeskAuto stops the timer with the same confirmation.
    EXPECT_FALSE(w->systemView()->scheduler()->timer()->isActive());
}

// Removes one row per case and checks that the id text has no stray comma left, whichever position
// the entry had.
TEST_F(SystemWindow, DeletingAnEngineKeepsTheIdListWellFormed)
{
    start();
    struct Case {
        const char* ids;
        int row; // in display order: 12, 13, 11
        const char* left;
    };
    const Case cases[] = {
        {"12,13,11", 0, "13,11"}, // the first
        {"12,13,11", 1, "12,11"}, // a middle one
        {"12,13,11", 2, "12,13"}, // the last
        {"11", 0, ""},            // the only one
        {"12,12", 1, "12"},       // picked twice: listed twice, one entry goes
    };
    for (const Case& c : cases) {
        // Written after start() on purpose: the dialog made on the next line reads the table
        // afresh, so one window serves all cases.
        WriteSetting(w->connections().company, "TeskEngineId", c.ids);
        auto d = dialog();
        auto* list = control<QTreeWidget>(d.get(), "lsvEngine");
        click(d.get(), "btnDel"); // no selection: nothing happens
        EXPECT_EQ(d->engineIds(), c.ids);
        // Each case lists its ids in display order, so the row number is also the position in the
        // text: row 1 of "12,13,11" is 13, which leaves "12,11".
        list->setCurrentItem(list->topLevelItem(c.row));
        click(d.get(), "btnDel");
        EXPECT_EQ(d->engineIds(), c.left) << c.ids << " row " << c.row;
        // Counted from the ids before the deletion: "12,13,11" splits into 3 and leaves 2 rows,
        // "11" splits into 1 and leaves none.
        EXPECT_EQ(list->topLevelItemCount(), QString(c.ids).split(',').size() - 1);
    }
}

// The handler answers the dialogs that the program opens and returns their result code, so the
// task list is worked without a user. The first pick is accepted, the second cancelled.
TEST_F(SystemWindow, EnginesAreAddedThroughTheTaskListAndCleared)
{
    store("TeskEngineId", "13");
    start();
    auto d = dialog();
    int picks = 0;
    SetDialogHandler([&](QDialog* dlg) {
        auto* tasks = qobject_cast<TfrmTaskList*>(dlg);
        // A dialog of another kind is turned down and not counted as a pick.
        if (!tasks)
            return int(QDialog::Rejected);
        ++picks;
        if (picks == 2) // cancelled: nothing is added
            return int(QDialog::Rejected);
        for (int i = 0; i < tasks->list()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = tasks->list()->topLevelItem(i);
            // The engine id is kept in the item's user data. Ticking all but 12 picks 13 and 11,
            // and 13 is already in the dialog's list, which shows that an engine may be added
            // twice.
            if (item->data(0, Qt::UserRole).toInt() != 12)
                item->setCheckState(0, Qt::Checked);
        }
        tasks->tryAccept();
        // result() gives the picked entries here, not the dialog code, so an empty one is reported
        // as a cancelled dialog.
        return tasks->result().isEmpty() ? int(QDialog::Rejected) : int(QDialog::Accepted);
    });
    click(d.get(), "btnAdd");
    EXPECT_EQ(d->engineIds(), "13,13,11"); // appended in the task list's order
    EXPECT_EQ(rows(d.get()), (QStringList{"13:乙引擎", "13:乙引擎", "11:丙引擎"}));
    click(d.get(), "btnAdd");
    EXPECT_EQ(d->engineIds(), "13,13,11"); // the cancelled pick adds nothing
    click(d.get(), "btnClear");
    EXPECT_EQ(d->engineIds(), "");
    EXPECT_TRUE(rows(d.get()).isEmpty());
    click(d.get(), "btnCancel");
    EXPECT_EQ(stored("TeskEngineId"), "13"); // cancel stores nothing
}

// The dialog can be opened and edited during a run; the refusal comes at OK, and neither the table
// nor the live settings may change.
TEST_F(SystemWindow, ConfirmingDuringARunStoresNothing)
{
    store("MaxThread", "7");
    start();
    ActiveRun run(w->harvest()->run());
    ASSERT_TRUE(w->isRunning());
    auto d = dialog();
    control<QSpinBox>(d.get(), "seMaxThread")->setValue(20);
    click(d.get(), "btnOK");
    EXPECT_EQ(msgs.shown, QStringList{"info: 正在搜索中，不能进行系统设置，请先停止搜索"});
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_EQ(stored("MaxThread"), "7");
    EXPECT_EQ(settings.maxThread, 7);
    run.stop();
    // The refused 20 is gone: a new dialog shows the stored 7. The temporary dialog lives until
    // the end of the whole expression, so the spin box is still there when its value is read.
    EXPECT_EQ(control<QSpinBox>(dialog().get(), "seMaxThread")->value(), 7);
}

// First the refusals by clicking OK, then an accepted proxy through the menu command, which must
// reach the online checker without a restart.
TEST_F(SystemWindow, ProxyChecksFocusTheirFieldAndTheProxyAppliesAtOnce)
{
    start();
    auto d = dialog();
    // The dialog has to be shown, or isVisible() below could not prove that a refusal leaves it
    // open.
    d->show();
    control<QCheckBox>(d.get(), "chkPory")->setChecked(true);
    // An address of blanks only counts as empty. The port is empty too, yet the last message is
    // about the address, so that check comes first and ends the attempt.
    control<QLineEdit>(d.get(), "edtPoryAddress")->setText("  ");
    click(d.get(), "btnOK");
    EXPECT_EQ(msgs.shown.last(), "warning: 代理服务器地址不能为空");
    EXPECT_EQ(d->focusWidget(), control<QLineEdit>(d.get(), "edtPoryAddress"));
    EXPECT_TRUE(d->isVisible());
    control<QLineEdit>(d.get(), "edtPoryAddress")->setText("proxy.lan");
    click(d.get(), "btnOK");
    EXPECT_EQ(msgs.shown.last(), "warning: 代理服务器端口不能为空");
    EXPECT_EQ(d->focusWidget(), control<QLineEdit>(d.get(), "edtPoryPort"));
    // Two refused confirmations have stored nothing, not even the ticked Pory box.
    EXPECT_EQ(stored("Pory"), "(none)");

    // Through the menu command: the checker uses the new proxy from its next check on.
    SetDialogHandler([](QDialog* dlg) {
        auto* x = qobject_cast<TfrmXTCS*>(dlg);
        x->findChild<QCheckBox*>("chkPory")->setChecked(true);
        x->findChild<QLineEdit*>("edtPoryAddress")->setText("proxy.lan");
        x->findChild<QLineEdit*>("edtPoryPort")->setText("3128");
        // Confirms from inside the handler, while the menu command is still waiting for the
        // dialog's result.
        x->confirm();
        return x->result();
    });
    w->findChild<QAction*>("dxSetting")->trigger();
    EXPECT_EQ(stored("PoryAddress"), "proxy.lan");
    EXPECT_TRUE(settings.pory);
    // Address and port are joined with a colon for the checker.
    EXPECT_EQ(w->systemView()->onlineMonitor()->checker()->proxy(), "proxy.lan:3128");
}

// A whole scheduled run against a local site: the tick starts it, the engine list is shown, two
// companies are stored and the after-run countdown is cancelled. The second half shows that the
// mark blocks the next day until the settings are confirmed.
TEST_F(SystemWindow, ScheduledRunStartsLikeTheStartCommandOncePerMark)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    ServeTwoCompanySite(server, dir);
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        // Only engine 13 gets an address and patterns. The (PAGENUM) part of the address stands
        // for the page number, and the enclosing block closes this connection before the window
        // starts.
        db.main.exec("update engine set tableurl=?, tabletemplate='<a href=\"(.*?)\">||(ID)', "
                     "comname='公司名称：(.*?)<' where id=13",
                     {server.url("/list_(PAGENUM).htm")});
    }
    store("TeskAuto", "1");
    store("TeskEngineId", "13");
    store("TeskStartTime", "5:00:00");
    store("AutoGJIndex", "2");
    store("AutoGJTX", "1");
    RecordingPower power;
    QList<int> countdowns;
    SetDialogHandler([&](QDialog* d) {
        auto* hit = qobject_cast<TfrmCloseSysHit*>(d);
        if (!hit)
            return int(QDialog::Rejected);
        // Noted before cancel(), so the list holds the full count as first offered, and its length
        // shows how often the dialog came up.
        countdowns << hit->secondsLeft();
        hit->cancel(); // the user keeps the computer running
        return hit->result();
    });
    start();
    TScheduler* scheduler = w->systemView()->scheduler();
    EXPECT_TRUE(scheduler->timer()->isActive());
    QDateTime now(QDate(2026, 12, 14), QTime(5, 0, 30));
    // Captures now by reference: assigning to it later moves the scheduler's time. 5:00:30 lies
    // within the start minute 5:00. TeskAutoZone is not stored here, so the default week days
    // apply.
    scheduler->setClock([&] { return now; });

    // Called directly instead of waiting for the timer. The run is started within the call, as the
    // checks right after it need.
    scheduler->tick();
    EXPECT_TRUE(scheduler->marked());
    ASSERT_TRUE(w->isRunning());
    EXPECT_FALSE(w->findChild<QAction*>("B1")->isEnabled());
    EXPECT_EQ(SortData(w->trvSort()->currentItem()).Kind, KindScheduledRoot);
    ASSERT_EQ(w->lsvYX()->topLevelItemCount(), 1);
    EXPECT_EQ(w->lsvYX()->topLevelItem(0)->text(1), "乙引擎");
    QElapsedTimer t;
    t.start();
    // The run goes on through the event loop, so events must be handled here. After 15 seconds the
    // loop gives up, and the check below fails instead of hanging.
    while (w->isRunning() && t.elapsed() < 15000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(w->isRunning());
    EXPECT_EQ(w->connections().company.scalar("select count(*) from cominfo where engineid=13").toInt(), 2);
    EXPECT_EQ(countdowns, QList<int>{20}); // the after-run action was offered and cancelled
    // Cancelling the countdown must leave no power action recorded.
    EXPECT_TRUE(power.actions.isEmpty());

    // The next day, the same program does not start again until the dialog is confirmed.
    now = now.addDays(1);
    // Puts the engine back to the values it was inserted with, so that a finished engine cannot be
    // the reason why no run starts. What is left is the mark.
    w->connections().main.exec("update engine set zt=0, wcpage=0 where id=13");
    scheduler->tick();
    EXPECT_FALSE(w->isRunning());
    SetDialogHandler([](QDialog* dlg) {
        auto* x = qobject_cast<TfrmXTCS*>(dlg);
        if (!x)
            return int(QDialog::Rejected);
        // Emptied before confirming, so that the same confirmation clears the mark and also
        // empties the list shown in the main window.
        x->clearEngines();
        x->confirm();
        return x->result();
    });
    w->findChild<QAction*>("dxSetting")->trigger();
    EXPECT_FALSE(scheduler->marked());
    EXPECT_EQ(w->lsvYX()->topLevelItemCount(), 0); // the shown scheduled list follows the dialog
}

// Counts failures one check at a time: 1 and 2 still show online, the 3rd turns the indicator
// offline with one notice, the 4th adds none, and a single success turns it back.
TEST_F(SystemWindow, IndicatorTurnsOfflineAfterThreeFailuresWithOneNotice)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    // Kept so that the server can come back on the same port, where the stored addresses point.
    const quint16 port = server.port();
    // Answers any path with a plain text, which is enough to count as online.
    server.setFallback([](const HttpRequest&) { return HttpResponse::text("portal"); });
    store("OnlineCheckUrls", server.url("/first") + ", " + server.url("/second"));
    // Stopped before the window starts, so that its very first check already fails.
    server.stop();
    start();
    TOnlineMonitor* monitor = w->systemView()->onlineMonitor();
    TOnlineIndicator* indicator = w->systemView()->onlineIndicator();
    // Handles events while a check is busy, but for at least 50 ms, so that a check that has not
    // begun yet gets its chance. 15 seconds is the upper limit.
    auto settle = [&] {
        QElapsedTimer t;
        t.start();
        do {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        } while ((monitor->checker()->busy() || t.elapsed() < 50) && t.elapsed() < 15000);
    };
    ASSERT_EQ(monitor->addresses(), (QStringList{server.url("/first"), server.url("/second")}));
    settle(); // the check at start fails at both addresses: one failure, still shown online
    EXPECT_EQ(monitor->failures(), 1);
    monitor->tick();
    settle();
    EXPECT_EQ(monitor->failures(), 2);
    // isHidden() reads the label's own state, so it holds even when the main window is not on the
    // screen.
    EXPECT_FALSE(w->findChild<QLabel*>("RzAnimator1")->isHidden());
    EXPECT_TRUE(w->findChild<QLabel*>("imgOffline")->isHidden());
    EXPECT_EQ(w->findChild<QLabel*>("lblOnline")->text(), "网络已连接");

    monitor->tick();
    settle();
    EXPECT_FALSE(indicator->online());
    EXPECT_TRUE(w->findChild<QLabel*>("RzAnimator1")->isHidden());
    EXPECT_FALSE(w->findChild<QLabel*>("imgOffline")->isHidden());
    EXPECT_EQ(w->findChild<QLabel*>("lblOnline")->text(), "网络已断开");
    monitor->tick();
    settle();
    // Four failures in a row, still one notice: it belongs to the change to offline, not to each
    // failed check.
    EXPECT_EQ(notices.shown, QStringList{"您的网络连接已经断开|1|5|0"});

    ASSERT_TRUE(server.start(port));
    monitor->tick();
    settle();
    EXPECT_TRUE(indicator->online());
    EXPECT_FALSE(w->findChild<QLabel*>("RzAnimator1")->isHidden());
    EXPECT_EQ(w->findChild<QLabel*>("lblOnline")->text(), "网络已连接");
    // Coming back online gives no notice.
    EXPECT_EQ(notices.shown.size(), 1);
}

// The file of trusted certificates on the sites tab: a file that is missing or holds no PEM
// certificate is refused with its field focused and nothing stored; one chosen through 浏览 is
// stored and taken into the running program's settings.
TEST_F(SystemWindow, TheTrustedCertificateFileIsCheckedAndStored)
{
    const QString pem = dir.file("sites.pem"), text = dir.file("notes.txt");
    for (const auto& [file, content] : {std::pair{pem, QByteArray("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n")},
                                        std::pair{text, QByteArray("no certificate\n")}}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    start();
    auto d = dialog();
    // Shown for the same reason as in the proxy test: the visibility check needs it.
    d->show();
    auto* field = control<QLineEdit>(d.get(), "edtCaFile");
    struct Refusal {
        QString file;
        QString message;
    };
    const Refusal refusals[] = {
        {pem + ".gone", "warning: 可信证书文件不存在或无法读取：" + pem + ".gone"},
        {text, "warning: 可信证书文件不是 PEM 格式的证书：" + text},
    };
    // The same dialog is used for both files, so a refusal must leave it open and usable for the
    // next try.
    for (const Refusal& r : refusals) {
        field->setText(r.file);
        click(d.get(), "btnOK");
        EXPECT_EQ(msgs.shown.last(), r.message);
        EXPECT_EQ(d->focusWidget(), field);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(stored("CaFile"), "(none)");
    }

    SetFileDialogHandler([&](FileDialogKind, const QString&, const QString&, const QString&) { return pem; });
    click(d.get(), "btnCaFile");
    // Removed right after the click, since TearDown() resets only the dialog handler and this one
    // refers to a local of the test.
    SetFileDialogHandler({});
    EXPECT_EQ(field->text(), pem);
    click(d.get(), "btnOK");
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(stored("CaFile"), pem);
    EXPECT_EQ(settings.caFile.get(), pem);
    EXPECT_EQ(dialog()->findChild<QLineEdit*>("edtCaFile")->text(), pem);
}
