// One desktop program per program directory: a second start of the built torvane brings the
// first program's window to the front and ends; a program that crashed blocks nothing.
#include "app/MainFrm.h"
#include "app/SingleInstance.h"
#include "store/Settings.h"
#include "support/CliRunner.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using namespace torvane;
using namespace torvane::test;

namespace {

QProcessEnvironment offscreen()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TORVANE_POWER_DRYRUN", "1");
    return env;
}

// Runs the program to its end while this test's own event loop keeps answering.
bool finishes(QProcess& p, int ms)
{
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        p.waitForFinished(20);
    }
    return p.state() == QProcess::NotRunning;
}

// Waits until a program listens for later starts of its directory.
bool listening(const TempProgramDir& dir, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QLocalSocket probe;
        probe.connectToServer(TSingleInstance::serverName(dir.path()));
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(100);
    }
    return false;
}

} // namespace

TEST(SingleInstance, ASecondStartShowsTheFirstWindowAndEnds)
{
    TempProgramDir dir;
    const QString program = CopyProgramInto(dir, QStringLiteral(TORVANE_BIN_DIR "/torvane"));
    ASSERT_FALSE(program.isEmpty());
    Settings s;
    TfrmMain w(dir.path(), &s);
    TSingleInstance first(dir.path());
    ASSERT_EQ(first.start(), TSingleInstance::Role::First);
    ASSERT_TRUE(w.startup());
    QObject::connect(&first, &TSingleInstance::showRequested, &w, &TfrmMain::bringToFront);
    int requests = 0;
    QObject::connect(&first, &TSingleInstance::showRequested, [&requests] { ++requests; });

    // The first window waits in the tray, or minimised on a desktop without one.
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "in the tray" : "minimised");
        SetTrayAvailable([tray] { return tray; });
        w.showNormal();
        w.hideToTray();
        ASSERT_TRUE(!w.isVisible() || w.isMinimized());

        QProcess second;
        second.setProcessEnvironment(offscreen());
        second.start(program, {});
        ASSERT_TRUE(second.waitForStarted());
        ASSERT_TRUE(finishes(second, 60000)) << "the second start did not end";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(w.isMinimized());
    }
    SetTrayAvailable({});
    EXPECT_EQ(requests, 2);
    // Another spelling of the same directory is the same directory.
    EXPECT_EQ(TSingleInstance::serverName(dir.path() + "./"), TSingleInstance::serverName(dir.path()));
    TempProgramDir other;
    EXPECT_NE(TSingleInstance::serverName(other.path()), TSingleInstance::serverName(dir.path()));
}

TEST(SingleInstance, TwoProgramsOneWindowAndACrashBlocksNothing)
{
    TempProgramDir dir;
    const QString program = CopyProgramInto(dir, QStringLiteral(TORVANE_BIN_DIR "/torvane"));
    ASSERT_FALSE(program.isEmpty());
    QProcess first;
    first.setProcessEnvironment(offscreen());
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted());
    const bool up = listening(dir, 60000);
    if (!up)
        first.kill();
    ASSERT_TRUE(up) << first.readAllStandardError().toStdString();

    // A second program ends at once; the first goes on.
    QProcess second;
    second.setProcessEnvironment(offscreen());
    second.start(program, {});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    // While the first holds the directory, no other start takes it.
    {
        TSingleInstance probe(dir.path());
        EXPECT_EQ(probe.start(), TSingleInstance::Role::Second);
    }

    // The first crashes: its socket file stays behind, and the next start works all the same.
    ::kill(pid_t(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(30000));
    TSingleInstance next(dir.path());
    ASSERT_EQ(next.start(), TSingleInstance::Role::First);
    int requests = 0;
    QObject::connect(&next, &TSingleInstance::showRequested, [&requests] { ++requests; });
    QProcess third;
    third.setProcessEnvironment(offscreen());
    third.start(program, {});
    ASSERT_TRUE(third.waitForStarted());
    ASSERT_TRUE(finishes(third, 60000));
    EXPECT_EQ(third.exitCode(), 0) << third.readAllStandardError().toStdString();
    EXPECT_EQ(requests, 1);
}

// A directory whose lock file cannot be made is not guarded (the start-up then refuses the
// directory with its own message); garbage on the socket is not a request.
TEST(SingleInstance, UnwritableDirectoryAndStrayConnections)
{
    TempProgramDir dir;
    {
        TSingleInstance ro(dir.path() + "missing/");
        EXPECT_EQ(ro.start(), TSingleInstance::Role::Unguarded);
    }
    TSingleInstance first(dir.path());
    ASSERT_EQ(first.start(), TSingleInstance::Role::First);
    int requests = 0;
    QObject::connect(&first, &TSingleInstance::showRequested, [&requests] { ++requests; });
    QLocalSocket stray;
    stray.connectToServer(TSingleInstance::serverName(dir.path()));
    ASSERT_TRUE(stray.waitForConnected(2000));
    stray.write("GET / HTTP/1.0\r\n\r\n");
    stray.flush();
    QElapsedTimer t;
    t.start();
    while (stray.state() != QLocalSocket::UnconnectedState && t.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (stray.state() == QLocalSocket::ConnectedState)
            stray.waitForDisconnected(20);
    }
    EXPECT_EQ(stray.state(), QLocalSocket::UnconnectedState);
    EXPECT_EQ(requests, 0);
}
