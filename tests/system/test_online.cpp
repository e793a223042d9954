// The online check against a loopback server that the tests switch on and off.
#include "loopback/LoopbackHttp.h"
#include "system/OnlineStatus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// Runs the event loop until the checker has delivered its result and started no other check.
bool settle(TInternetChecker* checker, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!checker->busy()) {
            QCoreApplication::processEvents();
            if (!checker->busy())
                return true;
        }
    }
    return false;
}

// The result of one check of an address.
bool checkOnce(TInternetChecker& checker, const QString& url)
{
    bool result = false;
    QObject::connect(&checker, &TInternetChecker::completed, &checker, [&](bool c) { result = c; },
                     Qt::SingleShotConnection);
    checker.setUrl(url);
    checker.check();
    EXPECT_TRUE(checker.busy());
    EXPECT_TRUE(settle(&checker));
    return result;
}

} // namespace

TEST(OnlineState, ThreeFailuresInARowTurnOfflineAndOneSuccessTurnsBack)
{
    struct Step {
        bool connected;
        bool online;
        bool changed;
        int failures;
    };
    const Step steps[] = {
        {false, true, false, 1}, {true, true, false, 0},  // one failure, then a success: never offline
        {false, true, false, 1}, {false, true, false, 2}, {false, false, true, 3},
        {false, false, false, 4}, {true, true, true, 0},  {false, true, false, 1},
    };
    OnlineState state;
    for (const Step& s : steps) {
        const OnlineStep step = ApplyOnlineResult(state, s.connected);
        EXPECT_EQ(state.online, s.online);
        EXPECT_EQ(step.changed, s.changed);
        EXPECT_EQ(state.failures, s.failures);
        EXPECT_EQ(state.lastConnected, s.connected);
    }
}

TEST(InternetChecker, ConnectedExactlyFor200And302)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    server.setFallback([](const HttpRequest& r) {
        return HttpResponse::text("<html>portal</html>", r.path.mid(1).toInt());
    });
    TInternetChecker checker;
    const std::pair<int, bool> cases[] = {{200, true}, {302, true}, {301, false}, {304, false},
                                          {404, false}, {500, false}};
    for (const auto& [status, connected] : cases)
        EXPECT_EQ(checkOnce(checker, server.url(QStringLiteral("/%1").arg(status))), connected) << status;
    // The request bypasses caches and is not redirected.
    EXPECT_EQ(server.requests().first().header("Cache-Control"), "no-cache");
    EXPECT_EQ(server.requestCount(), 6);
    // Nothing listening, and no address at all.
    const quint16 port = server.port();
    server.stop();
    EXPECT_FALSE(checkOnce(checker, QStringLiteral("http://127.0.0.1:%1/200").arg(port)));
    checker.setUrl(QString());
    checker.check();
    EXPECT_FALSE(checker.busy());
}

TEST(InternetChecker, GoesThroughTheNamedProxyOrDirectlyWhateverTheEnvironmentSays)
{
    LoopbackHttpServer proxy;
    ASSERT_TRUE(proxy.start());
    proxy.setFallback([](const HttpRequest&) { return HttpResponse::text("via proxy"); });
    LoopbackHttpServer site;
    ASSERT_TRUE(site.start());
    site.setFallback([](const HttpRequest&) { return HttpResponse::text("site"); });

    TInternetChecker checker;
    checker.setProxy(QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
    EXPECT_TRUE(checkOnce(checker, QStringLiteral("http://portal.invalid/")));
    ASSERT_EQ(proxy.requestCount(), 1);
    EXPECT_EQ(proxy.requests().first().target, "http://portal.invalid/");

    // Direct: the environment's proxy is not used.
    qputenv("http_proxy", proxy.url().toUtf8());
    checker.setProxy(QString());
    EXPECT_TRUE(checkOnce(checker, site.url()));
    qunsetenv("http_proxy");
    EXPECT_EQ(proxy.requestCount(), 1);
    EXPECT_EQ(site.requestCount(), 1);
}

TEST(InternetChecker, ACheckInFlightNeitherBlocksNorOutlivesTheChecker)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    server.setFallback([](const HttpRequest&) { return HttpResponse::of(HttpResponse::Mode::NeverAnswer); });
    int results = 0;
    QElapsedTimer t;
    t.start();
    {
        TInternetChecker checker;
        checker.setTimeouts(30000, 60000);
        QObject::connect(&checker, &TInternetChecker::completed, [&] { ++results; });
        checker.setUrl(server.url());
        checker.check(); // returns at once, the server stays silent
        EXPECT_TRUE(checker.busy());
        checker.check(); // a second check while busy does nothing
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    }
    // The checker's end abandons the request instead of waiting for its time-out.
    EXPECT_LT(t.elapsed(), 20000);
    QCoreApplication::processEvents();
    EXPECT_EQ(results, 0);
    EXPECT_LE(server.requestCount(), 1);

    // A silent server counts as a failure once the time-out has passed.
    TInternetChecker checker;
    checker.setTimeouts(300, 600);
    EXPECT_FALSE(checkOnce(checker, server.url()));
}

struct MonitorTest : ::testing::Test {
    LoopbackHttpServer server;
    quint16 port = 0;
    std::unique_ptr<TOnlineMonitor> monitor;
    QList<bool> changes;

    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        port = server.port();
        server.setFallback([](const HttpRequest&) { return HttpResponse::text("portal"); });
        monitor = std::make_unique<TOnlineMonitor>(QStringList{server.url("/first"), server.url("/second")});
        QObject::connect(monitor.get(), &TOnlineMonitor::onlineChanged, [this](bool on) { changes << on; });
    }
    void tick()
    {
        monitor->tick();
        ASSERT_TRUE(settle(monitor->checker()));
    }
    QStringList paths() const
    {
        QStringList p;
        for (const HttpRequest& r : server.requests())
            p << QString::fromLatin1(r.path);
        return p;
    }
};

TEST_F(MonitorTest, ThreeFailedChecksToOfflineAndOneSuccessBack)
{
    monitor->start();
    EXPECT_TRUE(monitor->timer()->isActive());
    EXPECT_EQ(monitor->timer()->interval(), 6000);
    EXPECT_EQ(monitor->timer()->objectName(), "timChkOnline");
    ASSERT_TRUE(settle(monitor->checker()));
    EXPECT_TRUE(monitor->online());
    EXPECT_EQ(paths(), QStringList{"/first"});

    server.stop();
    tick(); // the first address fails, the second is tried at once and fails too: one failed check
    EXPECT_EQ(monitor->failures(), 1);
    tick();
    EXPECT_EQ(monitor->failures(), 2);
    EXPECT_TRUE(monitor->online());
    EXPECT_TRUE(changes.isEmpty());
    tick(); // the third failed check in a row
    EXPECT_EQ(monitor->failures(), 3);
    EXPECT_FALSE(monitor->online());
    EXPECT_EQ(changes, QList<bool>{false});
    tick(); // still offline: no second change
    EXPECT_EQ(changes, QList<bool>{false});

    ASSERT_TRUE(server.start(port));
    tick();
    EXPECT_TRUE(monitor->online());
    EXPECT_EQ(monitor->failures(), 0);
    EXPECT_EQ(changes, (QList<bool>{false, true}));
    EXPECT_EQ(paths(), (QStringList{"/first", "/first"}));
}

TEST_F(MonitorTest, AnyAddressThatAnswersKeepsTheDisplayOnline)
{
    // The addresses are tried in their order until one answers; a list of none checks nothing.
    struct Case {
        QStringList addresses;     // paths on the server; "dead" is a port nobody listens on
        QStringList requested;     // the paths one check asks for
        int failures;              // after three checks
    };
    LoopbackHttpServer gone;
    ASSERT_TRUE(gone.start());
    const QString dead = gone.url("/dead");
    gone.stop();
    server.route("/blocked", [](const HttpRequest&) { return HttpResponse::text("no", 403); });
    const Case cases[] = {
        {{"dead", "/blocked", "/ok"}, {"/blocked", "/ok"}, 0},
        {{"/ok", "dead"}, {"/ok"}, 0},
        {{"dead", "/blocked"}, {"/blocked"}, 3},
        {{}, {}, 0},
    };
    for (const Case& c : cases) {
        QStringList urls;
        for (const QString& a : c.addresses)
            urls << (a == "dead" ? dead : server.url(a));
        TOnlineMonitor m(urls);
        QList<bool> seen;
        QObject::connect(&m, &TOnlineMonitor::onlineChanged, [&](bool on) { seen << on; });
        for (int i = 0; i < 3; ++i) {
            const int before = server.requestCount();
            m.tick();
            ASSERT_TRUE(settle(m.checker()));
            QStringList requested;
            for (const HttpRequest& r : server.requests().mid(before))
                requested << QString::fromLatin1(r.path);
            EXPECT_EQ(requested, c.requested) << c.addresses.join(' ').toStdString();
        }
        EXPECT_EQ(m.failures(), c.failures) << c.addresses.join(' ').toStdString();
        EXPECT_EQ(m.online(), c.failures < 3) << c.addresses.join(' ').toStdString();
        EXPECT_EQ(seen, c.failures < 3 ? QList<bool>{} : QList<bool>{false}) << c.addresses.join(' ').toStdString();
    }
}
