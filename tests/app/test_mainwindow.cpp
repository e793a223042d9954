// The main window's start-up, status bar, tray and close behaviour, under the offscreen platform.
#include "app/Application.h"
#include "app/MainFrm.h"
#include "ui/StatusBar.h"
#include "store/Settings.h"
#include "harvest/ui/HarvestView.h"
#include "support/ActiveRun.h"
#include "support/Recorders.h"
#include "support/PgServer.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QProgressBar>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

QStringList entries(const TempProgramDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

void touch(const QString& path, const QByteArray& content = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

TEST(Startup, PendingConversionStopsBeforeTheDatabases)
{
    TempProgramDir dir;
    touch(dir.file("olddata.jdb"));
    RecordingMessages msgs;
    RecordingShell shell;
    Settings s;
    TfrmMain w(dir.path(), &s);
    EXPECT_FALSE(w.startup());
    EXPECT_EQ(msgs.shown, QStringList{"info: 系统检测到升级程序包，请先运行数据升级程序升级"});
    EXPECT_EQ(msgs.titles, QStringList{"Torvane"});
    EXPECT_EQ(shell.scripts, QStringList{dir.file("dataupdate.sh")});
}

TEST(Startup, UnopenableDatabaseShowsTheMessageAndCreatesNothing)
{
    SKIP_IN_TEAM_STORE_RUN("the files of a program directory");
    struct Case {
        const char* name;
        std::function<void(TempProgramDir&)> spoil;
        QString missing; // the file the message names
    };
    const Case cases[] = {
        {"missing company file", [](TempProgramDir& d) { QFile::remove(d.file("cominfo.jdb")); }, "cominfo.jdb"},
        {"missing main file", [](TempProgramDir& d) { QFile::remove(d.file("main.jdb")); }, "main.jdb"},
        {"other key", [](TempProgramDir& d) {
             QFile::remove(d.file("cominfo.jdb"));
             Database::create(d.file("cominfo.jdb"), "another", "CREATE TABLE XTCS(CSMC TEXT, ZFCS TEXT);");
         }, ""},
        {"damaged file", [](TempProgramDir& d) {
             QFile::remove(d.file("main.jdb"));
             touch(d.file("main.jdb"), QByteArray(4096, '\x5a'));
         }, ""},
    };
    for (const Case& c : cases) {
        TempProgramDir dir;
        c.spoil(dir);
        const QStringList before = entries(dir);
        RecordingMessages msgs;
        Settings s;
        TfrmMain w(dir.path(), &s);
        EXPECT_FALSE(w.startup()) << c.name;
        const QString named = c.missing.isEmpty() ? QString() : "\n找不到数据库文件：" + dir.file(c.missing);
        EXPECT_EQ(msgs.shown, QStringList{"info: 数据库连接失败，请重新安装本软件!" + named}) << c.name;
        EXPECT_EQ(entries(dir), before) << c.name;
    }
}

// The messages a window shows when it starts on a program directory whose store address is
// the one given, in torvane.conf or in TORVANE_STORE_URL. The window must not open.
static QStringList StartupMessages(const QString& url, bool fromEnvironment)
{
    TempProgramDir dir;
    if (fromEnvironment) {
        qputenv("TORVANE_STORE_URL", url.toUtf8());
    } else {
        QSettings ini(dir.file("torvane.conf"), QSettings::IniFormat);
        ini.setValue("Store/Url", url);
    }
    RecordingMessages msgs;
    Settings s;
    TfrmMain w(dir.path(), &s);
    EXPECT_FALSE(w.startup());
    qunsetenv("TORVANE_STORE_URL");
    return msgs.shown;
}

// A team store that cannot be used names its reason in Chinese; the window does not open.
TEST(Startup, ATeamStoreThatCannotBeUsedSaysWhy)
{
    QString why;
    PgServer* server = PgServer::instance(&why);
    if (!server)
        GTEST_SKIP() << why.toStdString();
    struct Case {
        const char* name;
        QString url;
        bool fromEnvironment;
        const char* shown;
    };
    const Case cases[] = {
        {"no server", "postgresql://postgres@127.0.0.1:1/x?connect_timeout=3", false, "info: 数据库连接失败："},
        {"no tables", server->createDatabase(), false, "info: 团队数据库中还没有数据表，请先运行 torvane-cli store init"},
        {"password in the environment", "postgresql://postgres:secret@127.0.0.1:1/x", true,
         "info: 环境变量 TORVANE_STORE_URL 中不能含有密码，请把密码写入 ~/.pgpass 或 torvane.conf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList shown = StartupMessages(c.url, c.fromEnvironment);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown.first().startsWith(QString::fromUtf8(c.shown))) << shown.first().toStdString();
        EXPECT_FALSE(shown.first().contains("secret"));
    }
}

// The start-up box never shows a store address's password, whatever libpq says of the address;
// from the environment an address with a password in any form is refused.
TEST(Startup, AStoreAddressNeverShowsItsPassword)
{
    for (const AddressWithPassword& a : AddressesWithPasswords()) {
        for (const bool fromEnvironment : {false, true}) {
            SCOPED_TRACE(std::string(a.what) + (fromEnvironment ? ", environment" : ", torvane.conf"));
            const QStringList shown = StartupMessages(a.url, fromEnvironment);
            ASSERT_EQ(shown.size(), 1);
            EXPECT_TRUE(shown.first().startsWith(fromEnvironment ? "info: 环境变量 TORVANE_STORE_URL 中不能含有密码"
                                                                 : "info: 数据库连接失败："))
                << shown.first().toStdString();
            EXPECT_FALSE(shown.first().contains(a.secret)) << shown.first().toStdString();
        }
    }
}

TEST(Startup, BringsUpTheWindowOnTheShippedFiles)
{
    TempProgramDir dir;
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        WriteSetting(db.company, "lastKey", "阀门");
        WriteSetting(db.company, "MaxThread", "7");
    }
    RecordingMessages msgs;
    Settings s;
    TfrmMain w(dir.path(), &s);
    ASSERT_TRUE(w.startup());
    EXPECT_TRUE(msgs.shown.isEmpty());
    EXPECT_TRUE(w.windowTitle().startsWith("Torvane "));
    EXPECT_EQ(s.maxThread, 7);
    EXPECT_EQ(w.edtKey()->text(), "阀门");
    EXPECT_EQ(w.currentEngineList(), w.lsvYX());
    EXPECT_FALSE(w.mmoErr()->isVisibleTo(&w));

    // 16 standard columns plus the eight extra ones.
    ASSERT_EQ(w.lsvResult()->columnCount(), 24);
    EXPECT_EQ(w.lsvResult()->headerItem()->text(16), "附加1");
    EXPECT_EQ(w.lsvResult()->headerItem()->text(23), "附加8");
    EXPECT_EQ(w.lsvResult()->columnWidth(23), 100);

    // The named controls are there, and only the two list tabs show tab buttons.
    for (const char* name : {"trvSort", "trvFav", "lsvYX", "lsvYX2", "edtKey", "cblDq", "lsvResult", "mmoErr",
                             "StatusBar1", "btnViewSort", "btnFirst", "btnPrv", "btnNext", "btnLast"})
        EXPECT_NE(w.findChild<QWidget*>(name), nullptr) << name;
    for (const char* name : {"B1", "S4", "dxmiStart", "dxmiEnd", "dxViewSearch", "dxViewGL"})
        EXPECT_NE(w.findChild<QAction*>(name), nullptr) << name;
    auto* tabs = w.findChild<QTabWidget*>("cxPageControl1");
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), "搜索引擎列表");
    EXPECT_EQ(tabs->tabText(1), "按关键字搜索");
    EXPECT_EQ(tabs->tabText(2), "客户信息");
    EXPECT_EQ(tabs->tabText(3), "数据查询");
    EXPECT_TRUE(tabs->tabBar()->isTabVisible(1));
    EXPECT_FALSE(tabs->tabBar()->isTabVisible(2));
    EXPECT_FALSE(tabs->tabBar()->isTabVisible(3));

    // Schema brought up to date on the way.
    EXPECT_EQ(w.connections().main.scalar("select count(*) from fieldcaption where tablename='cominfo'").toInt(), 20);
}

TEST(MainWindow, SearchButtonsAndStatusPanels)
{
    TempProgramDir dir;
    RecordingMessages msgs;
    Settings s;
    TfrmMain w(dir.path(), &s);
    ASSERT_TRUE(w.startup());
    auto* b1 = w.findChild<QAction*>("B1");
    auto* s4 = w.findChild<QAction*>("S4");
    auto* start = w.findChild<QAction*>("dxmiStart");
    auto* stop = w.findChild<QAction*>("dxmiEnd");
    EXPECT_TRUE(b1->isEnabled() && start->isEnabled());
    EXPECT_FALSE(s4->isEnabled() || stop->isEnabled());
    EXPECT_FALSE(w.isRunning());
    w.SetSearchButtons(false);
    EXPECT_FALSE(b1->isEnabled() || start->isEnabled());
    EXPECT_TRUE(s4->isEnabled() && stop->isEnabled());
    EXPECT_FALSE(w.isRunning()); // the run says whether it is active, not the buttons
    w.SetSearchButtons(true);
    {
        ActiveRun active(w.harvest()->run());
        EXPECT_TRUE(w.isRunning());
        EXPECT_FALSE(b1->isEnabled() || start->isEnabled());
        EXPECT_TRUE(s4->isEnabled() && stop->isEnabled());
    }
    EXPECT_FALSE(w.isRunning());
    EXPECT_TRUE(b1->isEnabled());

    w.ShowStatus("已搜索：12", 2);
    w.ShowStatus("ignored", 1);
    EXPECT_EQ(w.statusPanels()->panelText(2), "已搜索：12");
    EXPECT_EQ(w.statusPanels()->panelText(1), "");
    w.ShowStatus("", 2);
    EXPECT_EQ(w.statusPanels()->panelText(2), "");
}

TEST(MainWindow, StatusBarResizeRuleStartsAbove500Pixels)
{
    TStatusBar bar;
    bar.applyResizeRule(500);
    EXPECT_EQ(bar.panelWidth(0), 160);
    EXPECT_EQ(bar.panelWidth(1), 50);
    EXPECT_EQ(bar.panelWidth(2), 50);
    EXPECT_EQ(bar.panelWidth(3), 50);
    bar.applyResizeRule(501);
    EXPECT_EQ(bar.panelWidth(0), 160);
    EXPECT_EQ(bar.panelWidth(1), 101);
    EXPECT_EQ(bar.panelWidth(2), 120);
    EXPECT_EQ(bar.panelWidth(3), 120);

    // The same rule follows the window's own resizing.
    TempProgramDir dir;
    Settings s;
    TfrmMain w(dir.path(), &s);
    ASSERT_TRUE(w.startup());
    w.show();
    w.resize(1000, 700);
    QApplication::processEvents();
    EXPECT_EQ(w.statusPanels()->panelWidth(2), 120);
    EXPECT_EQ(w.statusPanels()->panelWidth(1), 600);
    // Panel 1 takes what remains without pushing the window wider.
    EXPECT_EQ(w.width(), 1000);

    // In a 1200-pixel window panel 1 is plainly visible, and the saving progress bar over it too;
    // resizing back and forth never makes the window grow by itself.
    for (int round = 0; round < 3; ++round) {
        w.resize(1200, 800);
        QApplication::processEvents();
    }
    EXPECT_EQ(w.width(), 1200);
    QWidget* one = w.findChild<QWidget*>("StatusPanel1");
    ASSERT_NE(one, nullptr);
    EXPECT_GT(one->width(), 500);
    one->repaint();
    QProgressBar* progress = w.statusPanels()->beginProgress(10);
    EXPECT_GT(progress->width(), 500);
    EXPECT_TRUE(progress->isVisible());
    w.statusPanels()->endProgress();
}

TEST(MainWindow, CloseIsRefusedDuringARunAndStoresTheKeywordAfterIt)
{
    TempProgramDir dir;
    RecordingMessages msgs;
    Settings s;
    {
        TfrmMain w(dir.path(), &s);
        ASSERT_TRUE(w.startup());
        w.show();
        ActiveRun active(w.harvest()->run());
        w.setLastKeyword("O'Neil 五金");
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(msgs.shown, QStringList{"info: 正在搜索过程中，不能关闭程序，请先结束搜索"});
        {
            Connections db;
            ASSERT_TRUE(dir.open(db));
            EXPECT_EQ(ReadSetting(db.company, "lastKey", "none"), "none");
        }
        active.stop();
        EXPECT_TRUE(w.close());
    }
    Connections db;
    ASSERT_TRUE(dir.open(db));
    EXPECT_EQ(ReadSetting(db.company, "lastKey", ""), "O'Neil 五金");
}

// "隐藏窗口到任务栏(&T)" hides the window to its tray icon only where a notification area shows
// that icon; elsewhere the window is minimised and stays on the task bar.
TEST(MainWindow, HideToTrayOnlyWhereTheDesktopHasATray)
{
    TempProgramDir dir;
    Settings s;
    TfrmMain w(dir.path(), &s);
    ASSERT_TRUE(w.startup());
    auto* tray = w.findChild<QSystemTrayIcon*>("RxTrayIcon1");
    ASSERT_NE(tray, nullptr);
    QAction* command = w.findChild<QAction*>("dxmiHideToTray");
    ASSERT_NE(command, nullptr);
    const struct {
        bool trayAvailable;
        bool visibleAfter, minimisedAfter, iconShown;
    } cases[] = {
        {true, false, false, true},
        {false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trayAvailable ? "tray" : "no tray");
        SetTrayAvailable([&c] { return c.trayAvailable; });
        w.showNormal();
        command->trigger();
        EXPECT_EQ(w.isVisible(), c.visibleAfter);
        EXPECT_EQ(w.isMinimized(), c.minimisedAfter);
        EXPECT_EQ(tray->isVisible(), c.iconShown);
        // A click on the icon, or a second start of the program, brings the window back.
        if (c.iconShown)
            emit tray->activated(QSystemTrayIcon::Trigger);
        else
            w.bringToFront();
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(w.isMinimized());
        EXPECT_FALSE(tray->isVisible());
    }
    SetTrayAvailable({});
}

// The tray icon is the program's own and has a menu to show the window, start and stop a
// harvest, and end the program; start and stop follow the window's commands.
TEST(MainWindow, TrayIconMenu)
{
    TempProgramDir dir;
    RecordingMessages msgs;
    Settings s;
    TfrmMain w(dir.path(), &s);
    ASSERT_TRUE(w.startup());
    auto* tray = w.findChild<QSystemTrayIcon*>("RxTrayIcon1");
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(tray->icon().isNull());
    EXPECT_EQ(tray->icon().pixmap(48).toImage(), ProgramIcon().pixmap(48).toImage());
    QMenu* menu = tray->contextMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    EXPECT_EQ(texts, (QStringList{"显示主窗口", "开始搜索", "停止搜索", "退出"}));
    auto action = [menu](const char* name) { return menu->findChild<QAction*>(name); };

    SetTrayAvailable([] { return true; });
    w.hideToTray();
    ASSERT_FALSE(w.isVisible());
    action("trayShow")->trigger();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(tray->isVisible());
    SetTrayAvailable({});

    // Start and stop: the window's own commands, enabled as they are.
    EXPECT_TRUE(action("trayStart")->isEnabled());
    EXPECT_FALSE(action("trayStop")->isEnabled());
    for (int i = 0; i < w.lsvYX()->topLevelItemCount(); ++i)
        w.lsvYX()->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    action("trayStart")->trigger(); // no engine is checked: the start command says why
    EXPECT_EQ(msgs.shown, QStringList{"info: 没有需要搜索的引擎，请先勾选尚未搜索完成的引擎"});
    {
        ActiveRun active(w.harvest()->run());
        w.SetSearchButtons(false);
        EXPECT_FALSE(action("trayStart")->isEnabled());
        EXPECT_TRUE(action("trayStop")->isEnabled());
        // Ending from the tray is the window's close: refused while a run goes.
        action("trayExit")->trigger();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(msgs.shown.last(), "info: 正在搜索过程中，不能关闭程序，请先结束搜索");
        action("trayStop")->trigger();
        EXPECT_FALSE(w.isRunning());
    }
    action("trayExit")->trigger();
    EXPECT_FALSE(w.isVisible());
}
