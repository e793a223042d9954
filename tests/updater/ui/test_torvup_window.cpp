// The updater's window, offscreen: its buttons drive an upgrade on a worker thread; its boxes
// speak Chinese.
#include "../ReleaseSite.h"

#include "base/QtTranslations.h"
#include "updater/TorvupFrm.h"
#include "version.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <functional>

using namespace torvane;
using namespace torvane::test;
using namespace torvane::updater;

namespace {

// Runs the event loop of the calling thread in slices of at most 10 ms, so that signals queued by
// the worker thread are delivered while the test waits. The condition is tested once more on
// return, so one that comes true just at the limit still counts. On a timeout the result is false,
// which is why callers wrap it in ASSERT_TRUE.
template <typename Pred>
bool waitFor(Pred done, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Puts recorders in place of the window's three hooks, so no modal box blocks a test and no real
// program is ended. The lambdas hold the address of this object, so it must stay where it was
// built.
struct Window {
    TfrmTorvup w;
    QStringList messages;
    QStringList questions;
    QStringList ended;
    // -1 means that finished has not been emitted yet; the tests wait for a value of 0 or more.
    int result = -1;
    explicit Window(const InstalledDir& dir) : w(dir.path())
    {
        w.showMessage = [this](const QString& t) { messages << t; };
        w.askQuestion = [this](const QString& t) {
            questions << t;
            // Every question is answered yes, so an upgrade that finds a part resumes it.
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
    // Checked before any events are processed: the click itself must disable the button, and
    // waitFor could already let the upgrade end and enable it again.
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
    // The part is a true prefix of the served file, so 4000 old bytes plus the rest must give the
    // whole file again.
    writeFile(dir.file("main.rar.tmp"), site.files["main.rar"].left(4000));
    Window win(dir);
    win.w.upgradeButton()->click();
    ASSERT_TRUE(waitFor([&] { return win.result >= 0; }));
    EXPECT_EQ(win.result, int(UpgradeResult::Installed));
    EXPECT_EQ(win.questions, QStringList{"文件已存在，是否断点续传？"});
    // Bytes 0 to 3999 are on disk, so the request starts at offset 4000. If no request came,
    // value(0) yields an empty one and the comparison fails without reading out of range.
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
    // Stopping only after the request has reached the site makes sure that the download is under
    // way, not still in an earlier step.
    ASSERT_TRUE(waitFor([&] { return !site.requestsFor("/web_search/torvane").isEmpty(); }));
    win.w.stopButton()->click();
    // No events are processed between the click and these checks, so the window must be ready
    // again, and finished emitted, within the click itself.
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

// With no release recorded in ver.ini, the window's upgrade counts the release it was built with
// as installed: a signed release of the same number is not installed.
TEST(TorvupWindow, AFreshInstallationKnowsItsRelease)
{
    ReleaseSite site;
    site.release = TORVANE_RELEASE;
    site.version = "0.1";
    InstalledDir dir(site);
    QFile::remove(dir.file("ver.ini"));
    Window win(dir);
    win.w.upgradeButton()->click();
    ASSERT_TRUE(waitFor([&] { return win.result >= 0; }));
    EXPECT_EQ(win.result, int(UpgradeResult::Failed));
    EXPECT_EQ(win.messages, QStringList{"服务器上的版本不比已安装的版本新，不予安装！"});
    // The refusal must come before the program is requested, not after a download.
    EXPECT_TRUE(site.requestsFor("/web_search/torvane").isEmpty());
    EXPECT_EQ(readAll(dir.file("torvane")), dir.oldProgram);
}

// A download that stops receiving fails after the stall time of torvup.conf with its message, and
// keeps what came for a later resume.
TEST(TorvupWindow, AStalledDownloadFailsWithAMessage)
{
    ReleaseSite site;
    site.overrides["/web_search/torvane"] = [&site](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(site.files["torvane"], 200, "application/octet-stream");
        r.mode = HttpResponse::Mode::Stall;
        r.sendBytes = 20000;
        return r;
    };
    InstalledDir dir(site);
    {
        // Append keeps the settings already in the file, and the inner block closes it, writing
        // the line out before the window is built.
        QFile conf(dir.file("torvup.conf"));
        ASSERT_TRUE(conf.open(QIODevice::Append));
        conf.write("StallSeconds=2\n");
    }
    Window win(dir);
    QElapsedTimer clock;
    clock.start();
    win.w.upgradeButton()->click();
    // The wait is far longer than the 7 seconds allowed below, so a late stall is reported by the
    // time check with its real duration.
    ASSERT_TRUE(waitFor([&] { return win.result >= 0; }, 30000));
    EXPECT_LT(clock.elapsed(), 7000); // about the stall time, not curl's longer average
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_EQ(win.result, int(UpgradeResult::Failed));
    EXPECT_EQ(win.messages, QStringList{"下载长时间没有进展，已中断，再次升级时可断点续传！"});
    EXPECT_EQ(readAll(dir.file("torvane.tmp")), site.files["torvane"].left(20000));
    EXPECT_EQ(readAll(dir.file("torvane")), dir.oldProgram);
    EXPECT_TRUE(win.ended.isEmpty());
    EXPECT_TRUE(win.w.upgradeButton()->isEnabled());
}

// The updater's own boxes show Qt's buttons in Chinese, as the desktop program's do.
TEST(TorvupWindow, BoxButtonsAreChinese)
{
    ReleaseSite site;
    InstalledDir dir(site);
    bool found = false;
    // One folder holding the catalogue is enough.
    for (const QString& folder : TranslationFolders(dir.path()))
        found = found || QFileInfo::exists(folder + "/qtbase_zh_CN.qm");
    if (!found)
        GTEST_SKIP() << "Qt's Chinese catalogues are not installed (qt6-translations-l10n)";
    PrepareTorvupApplication(qApp, dir.path());
    // A bare window is used here, because Window would replace the very hooks that open the real
    // boxes.
    TfrmTorvup w(dir.path());
    w.show();
    struct Case {
        const char* name;
        std::function<void()> open;
        QStringList buttons;
    } cases[] = {
        {"resume question", [&] { w.askQuestion(QStringLiteral("文件已存在，是否断点续传？")); }, {"是(&Y)", "否(&N)"}},
        {"message", [&] { w.showMessage(QStringLiteral("已经是最新版本，无需升级！")); }, {"确定"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList seen;
        // A std::function, not auto, because the lambda names itself to try again every 10 ms
        // until the box is the active modal widget.
        std::function<void()> answer = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                QTimer::singleShot(10, answer);
                return;
            }
            for (QAbstractButton* b : box->buttons())
                seen << b->text();
            // Closes the box; without this click open() would not return.
            box->buttons().constLast()->click();
        };
        // Has to be queued before open(), which blocks in the box's own event loop; that loop then
        // runs the timer.
        QTimer::singleShot(0, answer);
        c.open();
        // Both lists are sorted because the order of a box's buttons depends on the platform's
        // layout.
        seen.sort();
        QStringList expected = c.buttons;
        expected.sort();
        EXPECT_EQ(seen, expected);
    }
}
