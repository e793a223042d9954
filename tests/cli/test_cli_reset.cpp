// torvane-cli when a file is locked, the site is down or another program harvests: reset-engines
// changes the records and the progress together or not at all and leaves an engine that a
// harvest walks alone, and a harvest that meets an unreachable list page fails and resumes there.
#include "base/TextUtil.h"
#include "loopback/LoopbackHttp.h"
#include "store/Connections.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "support/CliRunner.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace torvane;
using namespace torvane::test;

namespace {

// Engine 77 of trade 5 harvests a loopback site of 30 companies on 3 list pages.
struct CliEngineState : CliProgramTest {
    // While held, company pages wait (up to 20 s each) until they are let go (declared
    // before the server, whose threads wait on them).
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    bool holding = false;
    void hold(bool on)
    {
        {
            std::lock_guard<std::mutex> lock(holdMutex);
            holding = on;
        }
        holdChanged.notify_all();
    }
    LoopbackHttpServer server;
    std::atomic<bool> down{false};
    std::atomic<int> delayMs{0}; // before each company page
    std::atomic<int> brokenCompany{0}; // this company's page answers 503

    void TearDown() override
    {
        hold(false);
        CliProgramTest::TearDown();
    }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CliProgramTest::SetUp());
        ASSERT_TRUE(server.start());
        server.setFallback([this](const HttpRequest& r) {
            const QString path = QString::fromLatin1(r.path);
            if (down)
                return HttpResponse::text("maintenance", 503);
            if (path.startsWith("/list_")) {
                const int page = path.mid(6).section('.', 0, 0).toInt();
                QByteArray body;
                for (int i = 1; i <= 10; ++i)
                    body += "<a href=\"/c" + QByteArray::number((page - 1) * 10 + i) + ".htm\">x</a>";
                return HttpResponse::text(body);
            }
            if (brokenCompany > 0 && path == "/c" + QString::number(brokenCompany) + ".htm")
                return HttpResponse::text("maintenance", 503);
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            {
                std::unique_lock<std::mutex> lock(holdMutex);
                holdChanged.wait_for(lock, std::chrono::seconds(20), [this] { return !holding; });
            }
            return HttpResponse::text(ToGbk("<b>公司名称：" + path.mid(1).section('.', 0, 0) + "号公司</b>"));
        });
        Connections db;
        ASSERT_TRUE(dir.open(db));
        // The files are up to date, so no verb needs to write on start.
        ASSERT_TRUE(UpdateSchema(db.main, db.company));
        ASSERT_TRUE(db.main.exec("insert into engine(id,name,hy,dq,bz,tableurl,tabletemplate,comname,pagecount,wcpage,zt,bm) "
                                 "values(77,'site',5,0,0,?,'<a href=\"(.*?)\">||(ID)','公司名称：(.*?)<',3,0,0,0)",
                                 {server.url("/list_(PAGENUM).htm")}));
        WriteSetting(db.company, "MaxThread", "3");
        WriteSetting(db.company, "FetchRetries", "1");
    }
    Result runFast(const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TORVANE_BUSY_TIMEOUT_MS", "200");
        return RunProgram(cli, args, {}, env);
    }
    // Records of engine 77, distinct sources, zt and wcpage.
    QVariantList state()
    {
        Connections db;
        EXPECT_TRUE(dir.open(db));
        return {db.company.scalar("select count(*) from cominfo where engineid=77"),
                db.company.scalar("select count(distinct notefrom) from cominfo where engineid=77"),
                db.main.scalar("select zt from engine where id=77"), db.main.scalar("select wcpage from engine where id=77")};
    }
};

} // namespace

TEST_F(CliEngineState, AResetWithALockedFileChangesNothingAndFails)
{
    SKIP_IN_TEAM_STORE_RUN("another program holding a file's write lock");
    const Result harvested = run({"harvest", "--engine", "77"});
    ASSERT_EQ(harvested.code, 0) << harvested.err.toStdString();
    ASSERT_EQ(state(), (QVariantList{30, 30, 3, 3}));

    for (const bool lockMain : {true, false}) {
        SCOPED_TRACE(lockMain ? "main.jdb locked" : "cominfo.jdb locked");
        Connections other;
        ASSERT_TRUE(dir.open(other));
        Database& locked = lockMain ? other.main : other.company;
        ASSERT_TRUE(locked.beginWrite());
        const Result r = runFast({"reset-engines", "--category", "0:5"});
        locked.rollback();
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains("reset failed, nothing was changed: database is locked")) << r.err.toStdString();
        EXPECT_EQ(state(), (QVariantList{30, 30, 3, 3}));
    }

    // Unlocked, the reset takes both; the next run stores every company once.
    const Result reset = runFast({"reset-engines", "--category", "0:5"});
    EXPECT_EQ(reset.code, 0) << reset.err.toStdString();
    EXPECT_EQ(reset.out, "reset 1 engines\n");
    EXPECT_EQ(state(), (QVariantList{0, 0, 0, 0}));
    ASSERT_EQ(run({"harvest", "--engine", "77"}).code, 0);
    EXPECT_EQ(state(), (QVariantList{30, 30, 3, 3}));
}

TEST_F(CliEngineState, ASiteOutageFailsTheHarvestAndTheNextRunHarvestsEverything)
{
    down = true;
    const Result outage = run({"harvest", "--engine", "77"});
    EXPECT_EQ(outage.code, 1);
    EXPECT_TRUE(outage.out.contains("engine 77 site stopped on a failed list page, resumes there: " + server.url("/list_1.htm")))
        << outage.out.toStdString();
    EXPECT_EQ(state(), (QVariantList{0, 0, 2, 0}));

    down = false;
    const Result healthy = run({"harvest", "--engine", "77"});
    EXPECT_EQ(healthy.code, 0) << healthy.out.toStdString() << healthy.err.toStdString();
    EXPECT_TRUE(healthy.out.startsWith("saved 30 records")) << healthy.out.toStdString();
    EXPECT_FALSE(healthy.out.contains("failed list page"));
    EXPECT_EQ(state(), (QVariantList{30, 30, 3, 3}));
}

// A company page that still fails after its retries is a record the run did not get: the
// command does not report success.
TEST_F(CliEngineState, ACompanyPageThatStillFailsFailsTheHarvest)
{
    brokenCompany = 7;
    const Result r = run({"harvest", "--engine", "77"});
    EXPECT_EQ(r.code, 1) << r.out.toStdString();
    EXPECT_TRUE(r.out.startsWith("saved 29 records")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(", 1 failed,")) << r.out.toStdString();
}

// Two programs: a harvest walks engine 77 of a slow site while another program resets, cleans up
// or formats it. Everything that would change the engine's records or counts under the harvest
// is refused and names the harvest; the old records stay. With the harvest's claim gone (its
// lease ran out), the reset goes through, and the harvest then writes neither progress nor
// records over it.
TEST_F(CliEngineState, WhatChangesAnEngineThatAHarvestWalksIsRefused)
{
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        for (int i = 1; i <= 5; ++i)
            ASSERT_TRUE(db.company.exec("insert into cominfo(name, notefrom, engineid) values(?, ?, 77)",
                                        {QString("旧公司%1").arg(i), QString("http://old.example/%1").arg(i)}));
    }
    // The harvest walks until the test lets its company pages go, however long the other
    // programs take on a busy machine.
    hold(true);
    const auto claimed = [&] {
        Connections db;
        EXPECT_TRUE(dir.open(db));
        return db.main.tableExists("engineclaim") && db.main.scalar("select count(*) from engineclaim where engineid=77").toInt() == 1;
    };
    QProcess harvest;
    harvest.start(cli, {"harvest", "--engine", "77", "--verbose"});
    ASSERT_TRUE(harvest.waitForStarted());
    QElapsedTimer t;
    t.start();
    while (!claimed() && t.elapsed() < 20000)
        QThread::msleep(50);
    if (!claimed()) {
        harvest.kill();
        harvest.waitForFinished();
    }
    ASSERT_TRUE(claimed()) << "requests served: " << server.requests().size() << "\n"
                           << harvest.readAllStandardError().toStdString() << harvest.readAllStandardOutput().toStdString();

    struct Case {
        const char* what;
        QStringList args;
    };
    const Case cases[] = {
        {"reset", {"reset-engines", "--category", "0:5"}},
        {"dedup of the engine", {"dedup", "--field", "name", "--engine", "77"}},
        {"dedup of all records", {"dedup", "--field", "name"}},
        {"format of its category", {"format", "--lower-email", "--category", "0:5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = run(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.startsWith("torvane-cli: 该引擎正在被其他程序搜索，请先停止搜索：引擎 77 由 ")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString("（进程 %1）").arg(harvest.processId()))) << r.err.toStdString();
        EXPECT_EQ(state().value(0).toInt(), 5);
    }
    ASSERT_TRUE(claimed()) << "the harvest ended before the test was done";

    // The claim is gone: the reset goes through; the harvest stores nothing for the engine.
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        ASSERT_TRUE(db.main.exec("delete from engineclaim where engineid=77"));
    }
    const Result reset = run({"reset-engines", "--category", "0:5"});
    EXPECT_EQ(reset.code, 0) << reset.err.toStdString();
    hold(false);
    ASSERT_TRUE(harvest.waitForFinished(60000));
    const QString out = QString::fromUtf8(harvest.readAllStandardOutput());
    EXPECT_TRUE(out.startsWith("saved 0 records")) << out.toStdString();
    EXPECT_EQ(state(), (QVariantList{0, 0, 0, 0}));
    Connections db;
    ASSERT_TRUE(dir.open(db));
    EXPECT_EQ(db.main.scalar("select resultcount from engine where id=77").toInt(), 0);

    // The next harvest starts it afresh.
    delayMs = 0;
    ASSERT_EQ(run({"harvest", "--engine", "77"}).code, 0);
    EXPECT_EQ(state(), (QVariantList{30, 30, 3, 3}));
}
