// The updater's window, offscreen: its buttons drive an upgrade on a worker thread.
#include "../ReleaseSite.h"

#include "updater/TorvupFrm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using namespace torvane;
using namespace torvane::test;
using namespace torvane::updater;

namespace {

template <typename Pred>
bool waitFor(Pred done, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

struct Window {
    TfrmTorvup w;
    QStringList messages;
    QStringList questions;
    QStringList ended;
    int result = -1;
    explicit Window(const InstalledDir& dir) : w(dir.path())
    {
        w.showMessage = [this](const QString& t) { messages << t; };
        w.askQuestion = [this](const QString& t) {
            questions << t;
            return true;
        };
        w.endProgram = [this](const QString& exe) {
            ended << exe;
            return EndOutcome{1, 0, false};
        };
        QObject::connect(&w, &TfrmTorvup::finished, [this](int r) { result = r; });
    }
};

} // namespace

TEST(TorvupWindow, LooksAsItShould)
{
    ReleaseSite site;
    InstalledDir dir(site);
    Window win(dir);
    EXPECT_EQ(win.w.windowTitle(), "Torvane在线升级");
    EXPECT_EQ(win.w.size(), QSize(407, 180));
    EXPECT_EQ(win.w.statusLabel()->text(), "就绪");
    EXPECT_EQ(win.w.upgradeButton()->text(), "立即升级");
    EXPECT_EQ(win.w.stopButton()->text(), "停止");
    EXPECT_EQ(win.w.progressBar()->maximum(), 10000);
}

TEST(TorvupWindow, UpToDateOffersTheButtonAgain)
{
    ReleaseSite site;
    site.version = "1.0";
    InstalledDir dir(site);
    Window win(dir);
    win.w.upgradeButton()->click();
    EXPECT_FALSE(win.w.upgradeButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return win.result >= 0; }));
    EXPECT_EQ(win.result, int(UpgradeResult::UpToDate));
    EXPECT_EQ(win.messages, QStringList{"已经是最新版本，无需升级！"});
    EXPECT_TRUE(win.w.upgradeButton()->isEnabled());
}

TEST(TorvupWindow, UpgradeAsksBeforeResumingAndFinishes)
{
    ReleaseSite site;
    InstalledDir dir(site);
    writeFile(dir.file("main.rar.tmp"), site.files["main.rar"].left(4000));
    Window win(dir);
    win.w.upgradeButton()->click();
    ASSERT_TRUE(waitFor([&] { return win.result >= 0; }));
    EXPECT_EQ(win.result, int(UpgradeResult::Installed));
    EXPECT_EQ(win.questions, QStringList{"文件已存在，是否断点续传？"});
    EXPECT_EQ(site.requestsFor("/web_search/main.rar").value(0).header("Range"), "bytes=4000-");
    EXPECT_EQ(win.w.statusLabel()->text(), "升级完毕，请关闭本窗口");
    EXPECT_EQ(win.w.progressBar()->value(), 10000);
    EXPECT_EQ(win.ended, QStringList{dir.file("torvane")});
    EXPECT_EQ(readAll(dir.file("main.jdb")), site.files["main.rar"]);
}

TEST(TorvupWindow, StopReturnsToReadyAndKeepsThePart)
{
    ReleaseSite site;
    site.overrides["/web_search/torvane"] = [](const HttpRequest&) {
        return HttpResponse::of(HttpResponse::Mode::NeverAnswer);
    };
    InstalledDir dir(site);
    Window win(dir);
    win.w.upgradeButton()->click();
    ASSERT_TRUE(waitFor([&] { return !site.requestsFor("/web_search/torvane").isEmpty(); }));
    win.w.stopButton()->click();
    EXPECT_EQ(win.w.statusLabel()->text(), "就绪");
    EXPECT_TRUE(win.w.upgradeButton()->isEnabled());
    EXPECT_EQ(win.result, int(UpgradeResult::Stopped));
    EXPECT_FALSE(win.w.busy());
    // The worker ends on its own; the part stays for a later resume and nothing was replaced.
    QCoreApplication::processEvents();
    EXPECT_TRUE(QFileInfo::exists(dir.file("torvane.tmp")));
    EXPECT_EQ(readAll(dir.file("torvane")), dir.oldProgram);
    EXPECT_TRUE(win.messages.isEmpty());
}
