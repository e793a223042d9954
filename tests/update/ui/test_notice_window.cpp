// The notice window, the new-features window and the main window's update commands, offscreen.
#include "app/MainFrm.h"
#include "base/ProfileFile.h"
#include "support/Recorders.h"
#include "support/TestSupport.h"
#include "update/ui/MsgFrm.h"
#include "update/ui/NewVerFrm.h"
#include "update/ui/NoticeFrm.h"
#include "update/ui/UpdateCommands.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// Runs the Qt event loop in short rounds until the predicate holds or the time is up, so timers
// and queued signals are served while the test waits. The closing done() call reports the state at
// return, so a condition met during the last round still counts.
template <typename Pred>
bool waitFor(Pred done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// The notice window ShowNotice has just opened.
TMsgForm* newest()
{
    const QList<TMsgForm*> open = TMsgForm::openWindows();
    return open.isEmpty() ? nullptr : open.last();
}

// Deletes the windows at once, without a slide-out. A window left over from one case would be
// returned by newest() in the next if ShowNotice opened nothing there, and the null check would
// pass wrongly.
void closeAll()
{
    for (TMsgForm* w : TMsgForm::openWindows())
        delete w;
}

// Delivers the press synchronously: the handler has run when this returns, so a test can look at
// the timers on its next line. No release follows, so the window has to react to the press alone.
void press(QWidget* w, QPoint at = QPoint(5, 5))
{
    QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Allows 6 steps per channel because the samples are taken one pixel inside the frame, where the
// gradient has already left its end colour a little. From 0xFF to 0x80 over some 229 pixels that
// is less than one step per pixel.
bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 6 && qAbs(a.green() - b.green()) <= 6 && qAbs(a.blue() - b.blue()) <= 6;
}

} // namespace

TEST(NoticeWindow, KindsGiveTheirLabelAndGradient)
{
    // Kind 7 lies outside the range 0 to 2 and must fall back to the label and colour of kind 1.
    struct Case {
        int kind;
        const char* label;
        QColor right;
    } cases[] = {
        {0, "错误", QColor(0xF0, 0x80, 0x80)},
        {1, "提示", QColor(0x80, 0xE0, 0xF0)},
        {2, "警告", QColor(0xE0, 0xF0, 0x80)},
        {7, "提示", QColor(0x80, 0xE0, 0xF0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ShowNotice("该数据还未收藏!", c.kind, 5, false);
        TMsgForm* w = newest();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->kindLabel()->text(), c.label);
        EXPECT_EQ(w->gradientLeft(), QColor(Qt::white));
        EXPECT_EQ(w->gradientRight(), c.right);
        EXPECT_EQ(w->size(), QSize(231, 161));
        // isVisibleTo(w) asks whether the label would show within its window, so the answer does
        // not depend on the window itself being on screen.
        EXPECT_FALSE(w->linkLabel()->isVisibleTo(w));
        // ShowNotice takes the stay in seconds, the timer in milliseconds: 5 becomes 5000.
        EXPECT_EQ(w->delayTimer()->interval(), 5000);
        const QImage shot = w->grab().toImage();
        // Columns 1 and width - 2 lie just inside the one-pixel frame, whose own grey is checked
        // at the corner (0, 0) below.
        EXPECT_TRUE(near(shot.pixelColor(1, 80), Qt::white));
        EXPECT_TRUE(near(shot.pixelColor(w->width() - 2, 80), c.right));
        EXPECT_EQ(shot.pixelColor(0, 0), QColor(0x77, 0x77, 0x77));
        closeAll();
    }
}

TEST(NoticeWindow, SlidesInStaysAndSlidesOut)
{
    const QRect area = TMsgForm::workArea();
    ShowNotice("短消息", 1, 1, true);
    // The QPointer turns null when the window is deleted, which is how the test sees that the
    // notice has really gone and is not just hidden.
    QPointer<TMsgForm> w = newest();
    ASSERT_NE(w, nullptr);
    // It starts just below the bottom edge, at the right edge, and takes no focus.
    EXPECT_EQ(w->geometry().topLeft(), QPoint(area.x() + area.width() - 231, area.y() + area.height() - 1));
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isActiveWindow());
    EXPECT_TRUE(w->linkLabel()->isVisibleTo(w));
    EXPECT_TRUE(w->fadeInTimer()->isActive());
    // The stay timer starts only when the slide-in is over, so its activity marks the moment at
    // which the resting position can be measured.
    ASSERT_TRUE(waitFor([&] { return w->delayTimer()->isActive(); }));
    EXPECT_LE(w->y() + w->height(), area.y() + area.height());
    EXPECT_GT(w->y() + w->height(), area.y() + area.height() - 20); // it stops near the edge
    ASSERT_TRUE(waitFor([&] { return w.isNull(); }, 5000)); // 1 second, then down and gone
    EXPECT_TRUE(TMsgForm::openWindows().isEmpty());
}

TEST(NoticeWindow, ClickWhileSlidingInStartsTheSlideOut)
{
    ShowNotice("点击关闭", 2, 15, false);
    QPointer<TMsgForm> w = newest();
    ASSERT_NE(w, nullptr);
    // No events have been processed since ShowNotice, so the window is still at the start of its
    // slide-in.
    ASSERT_TRUE(w->fadeInTimer()->isActive());
    // A click on the message text counts as a click on the window.
    press(w, w->messageLabel()->geometry().center());
    EXPECT_FALSE(w->fadeInTimer()->isActive());
    // The click must skip the stay altogether: with 15 seconds of it the window would outlast the
    // 5 second wait below.
    EXPECT_FALSE(w->delayTimer()->isActive());
    EXPECT_TRUE(w->fadeOutTimer()->isActive());
    ASSERT_TRUE(waitFor([&] { return w.isNull(); }, 5000));
}

TEST(NoticeWindow, LongTextGrowsTheWindowDownwards)
{
    // The short notice gives the unstretched label height and link position to compare with. It
    // stays open, so the long text must get a window of its own.
    ShowNotice("短", 1, 15, true);
    TMsgForm* shortOne = newest();
    const int labelHeight = shortOne->messageLabel()->height();
    const int linkTop = shortOne->linkLabel()->y();
    QString longText;
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("这是一条很长的提示文字，");
    ShowNotice(longText, 1, 15, true);
    TMsgForm* longOne = newest();
    ASSERT_NE(longOne, shortOne);
    const int grown = longOne->height() - 161;
    EXPECT_GT(grown, 0);
    EXPECT_EQ(longOne->width(), 231);
    // The label takes up the whole growth and the link moves down by the same amount, so the gap
    // between them stays. If the window grows by 300, both differ by exactly 300.
    EXPECT_EQ(longOne->messageLabel()->height(), labelHeight + grown);
    EXPECT_EQ(longOne->linkLabel()->y(), linkTop + grown);
    // The label now holds the whole text at its width.
    const QRect needed = longOne->messageLabel()->fontMetrics().boundingRect(
        QRect(0, 0, 200, 100000), Qt::TextWordWrap, longText);
    EXPECT_GE(longOne->messageLabel()->height(), needed.height());
    // It still starts below the work area: the whole grown window slides in.
    const QRect area = TMsgForm::workArea();
    EXPECT_EQ(longOne->y(), area.y() + area.height() - 1);
    closeAll();
}

TEST(NoticeWindow, LinkOpensTheNewFeaturesWindow)
{
    SetNewFeaturesAddress("http://127.0.0.1:9/torvane/newver.txt");
    QList<QUrl> loaded;
    // The factory stands in for the browser: it records the address and returns an empty widget,
    // so nothing is loaded. It refers to the local list, so it has to be taken out again before
    // the test returns.
    SetNewVerBrowserFactory([&](QWidget* parent, const QUrl& page) {
        loaded << page;
        return new QWidget(parent);
    });
    ShowNotice("新版本", 1, 15, true);
    TMsgForm* w = newest();
    ASSERT_NE(w, nullptr);
    press(w->linkLabel());
    TfrmNewVer* page = nullptr;
    // The press returns nothing, so the page is looked up by type among the top-level windows.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<TfrmNewVer*>(top))
            page = p;
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->windowTitle(), "新版本功能");
    EXPECT_EQ(page->size(), QSize(372, 324));
    EXPECT_FALSE(page->isModal());
    EXPECT_EQ(loaded, QList<QUrl>{QUrl("http://127.0.0.1:9/torvane/newver.txt")});
    // The link opens the page and leaves the notice where it is.
    EXPECT_FALSE(w->fadeOutTimer()->isActive());
    delete page;
    closeAll();
    SetNewVerBrowserFactory(nullptr);
}

TEST(UpdateCommands, BothCommandsOpenTheProgramDirectorysUpdateScript)
{
    TempProgramDir dir(false);
    RecordingShell shell;
    RecordingMessages msgs;
    Settings s;
    TfrmMain main(dir.path(), &s);
    auto* commands = new TUpdateCommands(&main);
    EXPECT_EQ(commands->timCheckVer()->objectName(), "timCheckVer");
    // Constructing the commands is enough to arm the timer. It needs 30 seconds and a running
    // event loop to fire, so it plays no part in this test.
    EXPECT_TRUE(commands->timCheckVer()->isActive());
    EXPECT_TRUE(commands->timCheckVer()->isSingleShot());
    EXPECT_EQ(commands->timCheckVer()->interval(), 30000);

    auto* menuItem = main.findChild<QAction*>("dxmiUpdate");
    auto* toolItem = main.findChild<QAction*>("dxUpdate");
    ASSERT_NE(menuItem, nullptr);
    ASSERT_NE(toolItem, nullptr);
    EXPECT_EQ(menuItem->text(), "在线升级....");
    EXPECT_EQ(toolItem->text(), "在线升级..");
    menuItem->trigger(); // no script yet: nothing runs, and the user is told what is missing
    EXPECT_TRUE(shell.scripts.isEmpty());
    EXPECT_EQ(msgs.shown, QStringList({"info: 找不到在线升级程序 " + dir.file("update.sh") + "，请重新安装本软件"}));
    // Opening and closing leaves an empty file: the commands look only for its existence before
    // they hand it to the shell.
    QFile script(dir.file("update.sh"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.close();
    menuItem->trigger();
    toolItem->trigger();
    EXPECT_EQ(shell.scripts, QStringList({dir.file("update.sh"), dir.file("update.sh")}));
}

TEST(UpdateCommands, StartupArmsTheVersionCheck)
{
    TempProgramDir dir;
    RecordingMessages msgs;
    RecordingShell shell;
    Settings s;
    TfrmMain main(dir.path(), &s);
    // Constructing the main window arms nothing; the timer found further down must therefore come
    // from startup().
    EXPECT_EQ(main.findChild<QTimer*>("timCheckVer"), nullptr);
    ASSERT_TRUE(main.startup());
    auto* timer = main.findChild<QTimer*>("timCheckVer");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_NE(main.findChild<QAction*>("dxmiUpdate"), nullptr);
    EXPECT_TRUE(msgs.shown.isEmpty());
}

TEST(UpdateCommands, CheckShowsTheNoticeAndStartsTheEngineUpdate)
{
    // A later Main date gives a notice, a later SJ date starts the engine script without one, and
    // a date equal to the recorded one counts as nothing new. New data without Engupdate.sh passes
    // silently. The tail |1|15|1 of a recorded notice matches the kind, seconds and link arguments
    // of ShowNotice.
    struct Case {
        const char* name;
        QByteArray page;
        bool engineScript;
        QStringList notices;
        int scripts;
    } cases[] = {
        {"new program", "<!--date2026-07-01Main -->", true,
         {"    系统检测到最新版本，您可以点击[帮助]-[在线升级]菜单升级到最新版本！|1|15|1"}, 0},
        {"new data with script", "<!--date2026-01-01Main --><!--SJStart2026-07-01SjEnd -->", true, {}, 1},
        {"new data without script", "<!--date2026-01-01Main --><!--SJStart2026-07-01SjEnd -->", false, {}, 0},
        {"nothing new", "<!--date2026-01-01Main --><!--SJStart2026-01-01SjEnd -->", true, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramDir dir(false);
        WriteProfileString(dir.file("Update.ini"), "main", "LastUpdate", "2026-01-01");
        WriteProfileString(dir.file("Update.ini"), "main", "LastDataUpdate", "2026-01-01");
        if (c.engineScript) {
            QFile f(dir.file("Engupdate.sh"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        RecordingShell shell;
        RecordingNotices notices;
        Settings s;
        TfrmMain main(dir.path(), &s);
        auto* commands = new TUpdateCommands(&main);
        VersionCheckOptions o;
        o.programDir = dir.path();
        o.versionUrl = "http://127.0.0.1:9/unused";
        // A fixed clock keeps the outcome independent of the day on which the test runs.
        o.now = QDateTime(QDate(2026, 6, 15), QTime(12, 0));
        const QByteArray page = c.page;
        // The page is handed over directly, so the address in versionUrl is not contacted.
        o.fetch = [page](const QString&) { return page; };
        commands->setCheckOptions(o);
        bool done = false;
        QObject::connect(commands, &TUpdateCommands::checkFinished, [&] { done = true; });
        // Restarting with interval 0 makes the 30 second timer fire in the next round of the event
        // loop. The options have to be set before that, since the check runs from the timer.
        commands->timCheckVer()->setInterval(0);
        commands->timCheckVer()->start();
        ASSERT_TRUE(waitFor([&] { return done; }));
        EXPECT_FALSE(commands->timCheckVer()->isActive());
        EXPECT_EQ(notices.shown, c.notices);
        EXPECT_EQ(shell.scripts.size(), c.scripts);
        if (c.scripts) {
            EXPECT_EQ(shell.scripts.value(0), dir.file("Engupdate.sh"));
        }
    }
}
