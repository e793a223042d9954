// Entry of every test program. Programs that test windows get a QApplication (offscreen), the
// others a QCoreApplication, so Qt's event loop and timers work in every test.
#include <gtest/gtest.h>

#ifdef TORVANE_TEST_WIDGETS
#include "app/Application.h"
using TestApp = torvane::TApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

#include <QTemporaryDir>

int main(int argc, char** argv)
{
    // Every test program gets a home and a configuration folder of its own: files the programs
    // keep for the user (the mail key, the log-on start entry) never reach the real ones.
    QTemporaryDir user;
    qputenv("HOME", (user.path() + QStringLiteral("/home")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (user.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TestApp app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
