// Whole harvest runs against a small directory site served on loopback.
#include "companies/ResultPage.h"
#include "base/DownUrl.h"
#include "base/SiteGate.h"
#include "engines/EngineList.h"
#include "harvest/MainThread.h"
#include "base/TextUtil.h"
#include "store/Settings.h"
#include "loopback/LoopbackHttp.h"
#include "support/HttpsSite.h"
#include "support/TestSupport.h"
#include "harvest/RunFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <array>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace torvane;
using namespace torvane::test;


TEST_F(RunFixture, HarvestsEverySiteOnceAndEndsByItself)
{
    addEngine(1, "e1");
    addEngine(2, "e2");
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    ASSERT_TRUE(run.start(rows({1, 2}), {}));
    ASSERT_TRUE(owner.waitStopped());
    EXPECT_TRUE(owner.natural);
    EXPECT_EQ(owner.closeSysCalls, 1);
    EXPECT_FALSE(run.isRunning());

    // 12 companies per section plus the branch on company 5's page; the repeated link once.
    for (int id : {1, 2}) {
        const QString s = QStringLiteral("e%1").arg(id);
        QStringList names = storedNames(id);
        EXPECT_EQ(names.size(), 13) << s.toStdString();
        EXPECT_EQ(names.removeDuplicates(), 0);
        EXPECT_TRUE(names.contains(s + "分公司5"));
        EXPECT_EQ(requestsFor("/" + s + "/c4.htm"), 1);
        EXPECT_EQ(db.main.select("select zt, wcpage, resultcount from engine where id=?", {id}).first(),
                  (QVariantList{3, 3, 13}));
    }
    // Two records of one page share the source address; the second telephone belongs to it.
    const auto branch = db.company.select("select tel, notefrom, loaddate from cominfo where name='e1分公司5'");
    ASSERT_EQ(branch.size(), 1);
    EXPECT_EQ(branch[0][0].toString(), "0571-95");
    EXPECT_TRUE(branch[0][1].toString().endsWith("/e1/c5.htm"));
    EXPECT_EQ(branch[0][2].toString().size(), 16); // yyyy-MM-dd HH:mm
    EXPECT_EQ(run.recordCount(), 26);
    EXPECT_EQ(owner.shown.size(), 26);
}

// A company of two pages (a link template giving two addresses) is read from both, in order,
// whether the run's fetches share threads (no per-site limit) or each has its own (a limit set).
TEST_F(RunFixture, ACompanyOfTwoPagesIsReadFromBoth)
{
    for (int i = 1; i <= 12; ++i) {
        site.server.route(QStringLiteral("/e1/x%1.htm").arg(i).toLatin1(), [i](const HttpRequest&) {
            return HttpResponse::text(gbk(QStringLiteral("<div>传真：F%1</div><div>电话：x</div>").arg(i)));
        });
    }
    const QString second = site.server.url("/e1/x(ID).htm");
    for (const int limit : {0, 8}) {
        SCOPED_TRACE(limit ? "one thread per fetch" : "grouped fetches");
        db.main.exec("delete from engine");
        db.company.exec("delete from cominfo");
        ASSERT_TRUE(db.main.exec(
            "insert into engine(id,name,tableurl,tabletemplate,comname,comtel,comfax,pagecount,wcpage,zt,bz,bm,hy) "
            "values(1,'e1',?,?,?,?,?,3,0,0,0,0,1)",
            {site.server.url("/e1/list_(PAGENUM).htm"),
             QStringLiteral("href=\"/e1/c(\\d+)\\.htm\"||%1^%2").arg(site.server.url("/e1/c(ID).htm"), second),
             "公司名称：(.*?)<", "电话：(.*?)<", "传真：(.*?)<"}));
        settings.siteConnections = limit;
        TestOwner runOwner;
        THarvestRun run(db.main, db.company, settings, runOwner);
        runOwner.watch(run);
        ASSERT_TRUE(run.start(rows({1}), {}));
        ASSERT_TRUE(runOwner.waitStopped());
        SetSitePolicy({});
        const auto stored = db.company.select("select name, tel, fax from cominfo where name='e1公司7'");
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored[0], (QVariantList{"e1公司7", "0571-7", "F7"}));
        EXPECT_EQ(storedNames(1).size(), 13);
        EXPECT_EQ(db.main.scalar("select zt from engine where id=1").toInt(), 3);
    }
    EXPECT_EQ(requestsFor("/e1/x7.htm"), 2);
}

// Workers keep their connections to a site between pages: a run opens no more connections than
// it has fetching threads (detail workers and list workers), not one per page.
TEST_F(RunFixture, ARunOfOneSiteReusesItsConnections)
{
    site.server.setKeepAlive(true);
    addEngine(1, "e1", 10);
    settings.maxThread = 3;
    settings.maxSearch = 1;
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    ASSERT_TRUE(run.start(rows({1}), {}));
    ASSERT_TRUE(owner.waitStopped());
    EXPECT_EQ(storedNames(1).size(), 41);
    EXPECT_GE(site.server.requestCount(), 50);
    EXPECT_LE(site.server.connections(), 3 + 1);
}

// The per-site limits hold across every engine and worker of a run: two engines of one host with
// four detail workers never have more than two requests at the site at once, and no two requests
// start closer than the delay.
TEST_F(RunFixture, SiteConnectionsAndDelayHoldAcrossEnginesAndWorkers)
{
    addEngine(1, "e1", 1);
    addEngine(2, "e2", 1);
    site.detailDelayMs = 250; // long enough that more workers would overlap
    settings.maxThread = 4;
    settings.maxSearch = 2;
    settings.siteConnections = 2;
    settings.siteDelayMs = 200;
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    // The site sees a request some time after the run let it go, later still on a busy machine:
    // the spacing is checked where that can only add to it, the n-th request to arrive came at
    // least n delays after the start.
    const qint64 startedAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(run.start(rows({1, 2}), {}));
    ASSERT_TRUE(owner.waitStopped());
    SetSitePolicy({});
    EXPECT_EQ(storedNames(1).size(), 4);
    EXPECT_EQ(storedNames(2).size(), 4);
    EXPECT_LE(site.mostInFlight.load(), 2);
    std::lock_guard<std::mutex> lock(site.timesMutex);
    ASSERT_GE(site.arrivals.size(), 10u);
    std::sort(site.arrivals.begin(), site.arrivals.end());
    for (size_t i = 1; i < site.arrivals.size(); ++i)
        EXPECT_GE(site.arrivals[i] - startedAt, qint64(i) * 200 - 2) << "request " << i; // 2 ms for rounding to whole ms
}

// A site answering 503 with Retry-After is left alone for that long; the engine's status says so,
// and the page is fetched once the pause is over.
TEST_F(RunFixture, ASitesRetryAfterPausesItAndShowsInTheStatus)
{
    std::atomic<int> asked{0};
    QElapsedTimer clock;
    std::atomic<qint64> firstAt{0}, againAt{0};
    site.server.route("/e1/list_1.htm", [&](const HttpRequest&) {
        if (++asked == 1) {
            firstAt = clock.elapsed();
            return HttpResponse::text("busy", 503).withHeader("Retry-After", "2");
        }
        againAt = clock.elapsed();
        return HttpResponse::text(gbk("<a href=\"/e1/c1.htm\">x</a>"));
    });
    addEngine(1, "e1", 1);
    clock.start();
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    ASSERT_TRUE(run.start(rows({1}), {}));
    ASSERT_TRUE(owner.waitStopped());
    EXPECT_EQ(storedNames(1), QStringList({"e1公司1"}));
    EXPECT_GE(againAt - firstAt, 1900);
    EXPECT_TRUE(owner.events.filter(QRegularExpression("^0:网站要求暂停[12]秒$")).size() >= 1) << owner.events.join(" ").toStdString();
    EXPECT_EQ(run.pagesFailed(), 0);
}

TEST_F(RunFixture, MaxSearchLimitsTheEnginesSearchedAtOnce)
{
    addEngine(1, "e1", 1);
    addEngine(2, "e2", 1);
    addEngine(3, "e3", 1);
    site.detailDelayMs = 30;
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    ASSERT_TRUE(run.start(rows({1, 2, 3}), {}));
    ASSERT_TRUE(owner.waitStopped());
    // Row 2 starts only after row 0 or row 1 has finished.
    const qsizetype third = owner.events.indexOf("2:登录中");
    const qsizetype firstDone = std::min(owner.events.indexOf("0:搜索完成"), owner.events.indexOf("1:搜索完成"));
    ASSERT_GE(third, 0);
    ASSERT_GE(firstDone, 0);
    EXPECT_LT(owner.events.indexOf("0:登录中"), owner.events.indexOf("1:登录中"));
    EXPECT_GT(third, firstDone);
    for (int id : {1, 2, 3})
        EXPECT_EQ(db.main.scalar("select zt from engine where id=?", {id}).toInt(), 3);
}

TEST_F(RunFixture, AStoppedEngineResumesAtItsNextPage)
{
    addEngine(1, "e1", 3, 2);
    db.main.exec("update engine set zt=2 where id=1");
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    ASSERT_TRUE(run.start(rows({1}), {}));
    ASSERT_TRUE(owner.waitStopped());
    EXPECT_EQ(requestsFor("/e1/list_1.htm"), 0);
    EXPECT_EQ(requestsFor("/e1/list_2.htm"), 0);
    EXPECT_EQ(requestsFor("/e1/list_3.htm"), 1);
    EXPECT_EQ(storedNames(1).size(), 6); // four companies and the two of the repeated page 5
    EXPECT_EQ(db.main.scalar("select wcpage from engine where id=1").toInt(), 3);
}

TEST_F(RunFixture, StopSavesWhatWasFoundAndPausesSearchingEngines)
{
    addEngine(1, "e1", 3);
    site.detailDelayMs = 150;
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    owner.onRecord = [&] {
        if (owner.shown.size() == 2)
            QTimer::singleShot(0, [&] { run.stop(); });
    };
    ASSERT_TRUE(run.start(rows({1}), {}));
    ASSERT_TRUE(owner.waitStopped());
    EXPECT_FALSE(owner.natural);
    EXPECT_EQ(owner.closeSysCalls, 0);
    const int shown = int(owner.shown.size());
    EXPECT_GE(shown, 2);
    EXPECT_EQ(db.company.scalar("select count(*) from cominfo").toInt(), shown);
    EXPECT_EQ(db.main.scalar("select zt from engine where id=1").toInt(), 2);
    EXPECT_EQ(owner.rows[0].State, EngineState::Paused);
    EXPECT_EQ(owner.events.last(), "0:搜索暂停");

    // Workers still fetching save nothing afterwards; a second stop does nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    QCoreApplication::processEvents();
    run.stop();
    EXPECT_EQ(owner.stopped, 1);
    EXPECT_EQ(db.company.scalar("select count(*) from cominfo").toInt(), shown);
}

TEST_F(RunFixture, AutoSaveFlushesWhileTheRunGoesOn)
{
    addEngine(1, "e1", 3);
    settings.autoSave = 5;
    settings.maxThread = 1;
    site.detailDelayMs = 20; // records arrive one by one, so the flushes fall between them
    int storedDuringRun = 0;
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    owner.onRecord = [&] {
        storedDuringRun = std::max(storedDuringRun, db.company.scalar("select count(*) from cominfo").toInt());
    };
    ASSERT_TRUE(run.start(rows({1}), {}));
    ASSERT_TRUE(owner.waitStopped());
    EXPECT_GE(owner.cleared, 3); // the start, then at least two flushes
    EXPECT_GE(storedDuringRun, 5);
    // A link repeated after a flush is still known: nothing is fetched or stored twice.
    EXPECT_EQ(requestsFor("/e1/c5.htm"), 1);
    QStringList names = storedNames(1);
    EXPECT_EQ(names.size(), 13);
    EXPECT_EQ(names.removeDuplicates(), 0);
    EXPECT_EQ(run.recordCount(), 13);
}

TEST_F(RunFixture, ANewKeywordStartsTheCheckedEnginesAgain)
{
    addEngine(1, "e1", 3, 3, 1);
    db.main.exec("update engine set zt=3 where id=1");
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    RunOptions same{true, "阀门", "阀门", ""};
    EXPECT_FALSE(run.start(rows({1}, true), same)); // finished and the same keyword: nothing to do

    RunOptions fresh{true, "泵", "阀门", ""};
    ASSERT_TRUE(run.start(rows({1}, true), fresh));
    ASSERT_TRUE(owner.waitStopped());
    // Reset to one page: only page 1 is fetched, and the page count is kept for keyword engines.
    EXPECT_EQ(requestsFor("/e1/list_1.htm"), 1);
    EXPECT_EQ(requestsFor("/e1/list_2.htm"), 0);
    EXPECT_EQ(storedNames(1).size(), 4);
}

TEST_F(RunFixture, PauseRuleHoldsEveryWorkerAtEachMultipleOfThePauseSize)
{
    addEngine(1, "e1", 2);
    settings.maxThread = 1; // one detail worker: it checks the count after every entry
    settings.qyslxz = true;
    settings.searchSLXZ = 3;
    settings.searchTopSecond = 1;
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(run.start(rows({1}), {}));
    ASSERT_TRUE(owner.waitStopped());
    // After the third record every step waits a second until a fourth record arrives; the run
    // still finishes with everything.
    EXPECT_GE(t.elapsed(), 1000);
    EXPECT_EQ(storedNames(1).size(), 9);
}

TEST(ElapsedText, HoursMinutesSecondsWithoutLeadingZeros)
{
    EXPECT_EQ(ElapsedText(0), "0:0:0");
    EXPECT_EQ(ElapsedText(5 * 60 + 3), "0:5:3");
    EXPECT_EQ(ElapsedText(3600 * 26 + 61), "26:1:1");
}

namespace {

int threadsOfProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The thread count once it is at most limit (the loopback server's connection threads end just
// after their answers), or the count after a second.
int settledThreads(int limit)
{
    QElapsedTimer t;
    t.start();
    int n = threadsOfProcess();
    while (n > limit && t.elapsed() < 1000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = threadsOfProcess();
    }
    return n;
}

} // namespace

TEST_F(RunFixture, ARunWaitsOutAnotherProgramsWriteLock)
{
    addEngine(1, "e1");
    // Another program (a second connection) holds the write lock of both files for two seconds,
    // from before the run starts.
    Connections other;
    ASSERT_TRUE(dir.open(other));
    ASSERT_TRUE(other.main.beginWrite());
    ASSERT_TRUE(other.company.beginWrite());
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        other.main.commit();
        other.company.commit();
    });
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(run.start(rows({1}), {}));
    ASSERT_TRUE(owner.waitStopped(30000));
    holder.join();
    EXPECT_LT(t.elapsed(), 10000); // waited for the lock, not for the whole busy time-out
    EXPECT_EQ(storedNames(1).size(), 13);
    EXPECT_EQ(run.unsavedCount(), 0);
    EXPECT_EQ(db.main.select("select zt, wcpage, resultcount from engine where id=1").first(), (QVariantList{3, 3, 13}));
}

TEST_F(RunFixture, AFailedSaveKeepsTheRecordsAndNeverStoresProgressAheadOfThem)
{
    SKIP_IN_TEAM_STORE_RUN("another program holding a file's write lock");
    addEngine(1, "e1");
    db.company.setBusyTimeout(100);
    Connections other;
    ASSERT_TRUE(dir.open(other));
    ASSERT_TRUE(other.company.beginWrite()); // held for the whole run
    QString failure;
    struct Owner : TestOwner {
        QString* failure;
        void saveFailed(const QString& e) override { *failure = e; }
    } failingOwner;
    failingOwner.failure = &failure;
    THarvestRun run(db.main, db.company, settings, failingOwner);
    failingOwner.watch(run);
    ASSERT_TRUE(run.start(rows({1}), {}));
    ASSERT_TRUE(failingOwner.waitStopped(30000));
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_EQ(run.unsavedCount(), 13);
    // The engine was marked as being searched when it started, and nothing more.
    EXPECT_EQ(db.main.select("select zt, wcpage from engine where id=1").first(), (QVariantList{1, 0}));

    // Once the other program lets go, the kept records and then the progress are stored.
    other.company.rollback();
    EXPECT_TRUE(run.saveLeftovers());
    EXPECT_EQ(run.unsavedCount(), 0);
    EXPECT_EQ(storedNames(1).size(), 13);
    EXPECT_EQ(db.main.select("select zt, wcpage, resultcount from engine where id=1").first(), (QVariantList{3, 3, 13}));
}

TEST_F(RunFixture, AStopMidPageResumesThatPageWithoutStoringItsRecordsTwice)
{
    addEngine(1, "e1", 3);
    settings.maxThread = 1;
    site.detailDelayMs = 40;
    {
        THarvestRun run(db.main, db.company, settings, owner);
        owner.watch(run);
        owner.onRecord = [&] {
            if (owner.shown.size() == 6) // page 2 is being analysed
                QTimer::singleShot(0, [&] { run.stop(); });
        };
        ASSERT_TRUE(run.start(rows({1}), {}));
        ASSERT_TRUE(owner.waitStopped());
        // Page 2 was not finished: the stored position stays at page 1.
        EXPECT_EQ(db.main.select("select zt, wcpage from engine where id=1").first(), (QVariantList{2, 1}));
        EXPECT_EQ(owner.rows[0].DonePages, 1);
    }
    resumeToTheEnd();
}

// A slow company page does not hold the walk: the later list pages are walked and analysed
// meanwhile, also with the debug log on (which logs every company page as it arrives). The stored
// position still waits for the slow page, so a run stopped then resumes at the first list page,
// stores the slow company once, and neither fetches nor stores the other companies again.
TEST_F(RunFixture, TheWalkGoesOnPastASlowPageButTheStoredPositionWaitsForIt)
{
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug log on" : "debug log off");
        db.main.exec("delete from engine");
        db.company.exec("delete from cominfo");
        addEngine(1, "e1", 3);
        const int c1Before = requestsFor("/e1/c1.htm");
        const int c6Before = requestsFor("/e1/c6.htm");
        // The slow page answers once the test lets it go (or after a minute, so a run that waits
        // for it cannot hang the suite). The handler may outlive this case: it owns its flags.
        struct Hold {
            std::atomic<bool> release{false};
            std::atomic<bool> answered{false};
        };
        const auto hold = std::make_shared<Hold>();
        site.server.route("/e1/c1.htm", [hold](const HttpRequest&) {
            for (int i = 0; i < 6000 && !hold->release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            hold->answered = true;
            return HttpResponse::text(gbk(QStringLiteral("<div>公司名称：e1公司1</div><div>电话：0571-1</div>")));
        });
        {
            TestOwner watcher;
            THarvestRun run(db.main, db.company, settings, watcher);
            watcher.watch(run);
            run.setDebugMode(debug);
            ASSERT_TRUE(run.start(rows({1}), {}));
            while (watcher.shown.size() < 12 && !hold->answered)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Every company but the slow one was found while the server still held the slow page.
            ASSERT_FALSE(hold->answered);
            ASSERT_EQ(watcher.shown.size(), 12);
            run.stop();
            ASSERT_TRUE(watcher.waitStopped());
            EXPECT_EQ(db.main.select("select zt, wcpage from engine where id=1").first(), (QVariantList{2, 0}));
            EXPECT_EQ(storedNames(1).size(), 12);
        }
        hold->release = true;
        resumeToTheEnd();
        EXPECT_EQ(requestsFor("/e1/c6.htm") - c6Before, 1);
        EXPECT_EQ(requestsFor("/e1/c1.htm") - c1Before, 2);
    }
}

// The pages column shows the position a save stores: while a slow company page holds its list
// page, the column waits for it like the stored position does, never runs ahead of it and never
// goes back; a stop stores exactly what the column showed.
TEST_F(RunFixture, ThePagesColumnShowsTheStoredPosition)
{
    const struct {
        const char* slowPage;
        const char* shown; // while the slow page is fetched, the rest analysed
        int stored;        // wcpage after the stop
    } cases[] = {
        {"/e1/c1.htm", "0/3", 0},
        {"/e1/c6.htm", "1/3", 1},
        {"/e1/c10.htm", "2/3", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slowPage);
        db.main.exec("delete from engine");
        db.company.exec("delete from cominfo");
        addEngine(1, "e1", 3);
        // The slow page answers at once from the end of its case on, however the case ends. The
        // handler may outlive the case (the server joins it at the fixture's end): it owns its flag.
        const auto release = std::make_shared<std::atomic<bool>>(false);
        struct Release {
            std::shared_ptr<std::atomic<bool>> flag;
            ~Release() { *flag = true; }
        } releaseAtEnd{release};
        site.server.route(c.slowPage, [release](const HttpRequest&) {
            for (int i = 0; i < 1000 && !*release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return HttpResponse::text(gbk(QStringLiteral("<div>公司名称：slow</div>")));
        });
        TestOwner watcher;
        THarvestRun run(db.main, db.company, settings, watcher);
        watcher.watch(run);
        QStringList texts;
        QObject::connect(&run.engineModel(), &RunEngineModel::rowChanged, &run.engineModel(), [&](int row) {
            const QString t = run.engineModel().pagesText(row);
            if (texts.isEmpty() || texts.last() != t)
                texts << t;
        });
        ASSERT_TRUE(run.start(rows({1}), {}));
        QElapsedTimer t;
        t.start();
        while (watcher.shown.size() < 12 && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QStringList names;
        for (const QStringList& row : watcher.shown)
            names << row.value(0);
        ASSERT_EQ(watcher.shown.size(), 12) << names.join(' ').toStdString(); // every company but the slow one
        QCoreApplication::processEvents();
        EXPECT_EQ(run.engineModel().pagesText(0).toStdString(), c.shown) << texts.join(' ').toStdString();
        for (int i = 1; i < texts.size(); ++i)
            EXPECT_LE(texts[i - 1].section('/', 0, 0).toInt(), texts[i].section('/', 0, 0).toInt())
                << texts.join(' ').toStdString();
        run.stop();
        ASSERT_TRUE(watcher.waitStopped());
        *release = true;
        EXPECT_EQ(db.main.scalar("select wcpage from engine where id=1").toInt(), c.stored);
        EXPECT_EQ(run.engineModel().pagesText(0).toStdString(), c.shown);
    }
}

TEST_F(RunFixture, DestroyingARunMidFetchReturnsPromptlyAndLeavesNoThreads)
{
    addEngine(1, "e1");
    FetchConfig fc = CurrentFetchConfig();
    fc.totalTimeoutMs = 60000;
    fc.lowSpeedTimeMs = 60000;
    SetFetchConfig(fc);
    site.server.route("/e1/c1.htm", [](const HttpRequest&) { return HttpResponse::of(HttpResponse::Mode::NeverAnswer); });
    const int before = threadsOfProcess();
    QElapsedTimer t;
    {
        auto run = std::make_unique<THarvestRun>(db.main, db.company, settings, owner);
        owner.watch(*run);
        ASSERT_TRUE(run->start(rows({1}), {}));
        while (requestsFor("/e1/c1.htm") == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        t.start();
        run.reset();
    }
    EXPECT_LT(t.elapsed(), 30000); // the fetch's own time-outs would take 60 s
    // Only the server's thread of the silent connection is left.
    EXPECT_LE(settledThreads(before + 1), before + 1);
}

TEST_F(RunFixture, RepeatedRunsLeaveNoThreadsBehind)
{
    for (int id = 1; id <= 6; ++id)
        addEngine(id, QStringLiteral("e%1").arg(id), 1);
    settings.maxSearch = 3;
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    int afterFirst = 0;
    for (int round = 0; round < 3; ++round) {
        db.main.exec("update engine set zt=0, wcpage=0");
        owner.stopped = 0;
        ASSERT_TRUE(run.start(rows({1, 2, 3, 4, 5, 6}), {}));
        ASSERT_TRUE(owner.waitStopped());
        EXPECT_EQ(run.liveThreads(), 0);
        if (round == 0)
            afterFirst = settledThreads(0);
        else
            EXPECT_LE(settledThreads(afterFirst), afterFirst) << "round " << round;
    }
}

TEST_F(RunFixture, LinksToFilesAndOtherProtocolsAreNotFollowed)
{
    // A page links a local file that would match the templates.
    QFile secret(dir.file("secret.htm"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write(gbk("<div>公司名称：本地文件</div><div>电话：1</div>"));
    secret.close();
    site.server.route("/f/list_1.htm", [&](const HttpRequest&) {
        return HttpResponse::text(gbk(QStringLiteral("<a href=\"file://%1\">x</a><a href=\"/e1/c1.htm\">y</a>"
                                                     "<a href=\"gopher://127.0.0.1:%2/\">z</a>"
                                                     "<a href=\"javascript:void(0)\">s</a><a href=\"mailto:a@b.cn\">m</a>"
                                                     "<a href=\"data:text/html,x\">d</a><a href=\"tel:0571\">t</a>")
                                          .arg(secret.fileName())
                                          .arg(site.server.port())));
    });
    addEngine(1, "f", 1);
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    ASSERT_TRUE(run.start(rows({1}), {}));
    ASSERT_TRUE(owner.waitStopped());
    EXPECT_EQ(storedNames(1), QStringList({"e1公司1"}));
    // Script, mail, data and telephone links were not taken for relative paths of the site.
    for (const HttpRequest& r : site.server.requests())
        EXPECT_FALSE(r.path.contains(':')) << r.path.constData();
}

// Two sites whose list pages use the same links (relative and root-relative) are different
// pages: each engine stores all its companies in one run.
TEST_F(RunFixture, SitesWithTheSameLinksKeepAllTheirCompanies)
{
    Site other;
    site.server.route("/rel/list_1.htm", [](const HttpRequest&) {
        return HttpResponse::text(gbk("<a href=\"d/1_0.htm\">1</a><a href=\"d/2_0.htm\">2</a><a href=\"D/1_0.HTM\">again</a>"));
    });
    other.server.route("/rel/list_1.htm", [](const HttpRequest&) {
        return HttpResponse::text(gbk("<a href=\"d/1_0.htm\">1</a><a href=\"d/2_0.htm\">2</a>"));
    });
    for (Site* s : {&site, &other}) {
        const QString name = s == &site ? QStringLiteral("甲") : QStringLiteral("乙");
        for (int i : {1, 2}) {
            s->server.route(QStringLiteral("/rel/d/%1_0.htm").arg(i).toLatin1(), [name, i](const HttpRequest&) {
                return HttpResponse::text(gbk(QStringLiteral("<div>公司名称：%1公司%2</div><div>电话：%2</div>").arg(name).arg(i)));
            });
        }
    }
    addEngine(1, "e1");
    addEngine(2, "e1");
    ASSERT_TRUE(db.main.exec("update engine set tableurl=? where id=2", {other.server.url("/e1/list_(PAGENUM).htm")}));
    addEngine(3, "rel", 1);
    addEngine(4, "rel", 1);
    ASSERT_TRUE(db.main.exec("update engine set tableurl=? where id=4", {other.server.url("/rel/list_(PAGENUM).htm")}));
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    ASSERT_TRUE(run.start(rows({1, 2, 3, 4}), {}));
    ASSERT_TRUE(owner.waitStopped());
    EXPECT_TRUE(owner.natural);
    for (int id : {1, 2}) {
        QStringList names = storedNames(id);
        EXPECT_EQ(names.size(), 13) << id;
        EXPECT_EQ(names.removeDuplicates(), 0) << id;
    }
    // The same link in other letter case on one site is still one page.
    EXPECT_EQ(storedNames(3), QStringList({"甲公司1", "甲公司2"}));
    EXPECT_EQ(storedNames(4), QStringList({"乙公司1", "乙公司2"}));
    for (int id : {1, 2, 3, 4})
        EXPECT_EQ(db.main.select("select zt from engine where id=?", {id}).first().value(0).toInt(), 3) << id;
}

// An engine whose list or company addresses name another scheme is not walked: no local file is
// read, the run names the engine and does not count it finished, and the other engines run.
TEST_F(RunFixture, AnEngineOfOtherSchemesIsNotWalked)
{
    QFile secret(dir.file("secret.htm"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write(gbk("<a href=\"http://127.0.0.1:1/x\">x</a><div>公司名称：本地文件</div><div>电话：1</div>"));
    secret.close();
    addEngine(1, "e1");
    addEngine(2, "e2");
    addEngine(3, "e3");
    ASSERT_TRUE(db.main.exec("update engine set tableurl=? where id=2", {"file://" + secret.fileName() + "?(PAGENUM)"}));
    ASSERT_TRUE(db.main.exec("update engine set tabletemplate=? where id=3",
                             {"<a href=\"/e3/c(\\d+)\\.htm\">||file://" + secret.fileName() + "?(ID)"}));
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    ASSERT_TRUE(run.start(rows({2, 1, 3}), {}));
    ASSERT_TRUE(owner.waitStopped());
    ASSERT_EQ(run.failedListPages().size(), 2);
    EXPECT_EQ(run.failedListPages()[0].engineId, 2);
    EXPECT_EQ(run.failedListPages()[0].reason, "引擎的列表网址只能是 http 或 https 网址");
    EXPECT_EQ(run.failedListPages()[1].engineId, 3);
    EXPECT_EQ(run.failedListPages()[1].reason, "引擎的企业网址只能是 http 或 https 网址");
    for (const FailedListPage& f : run.failedListPages())
        EXPECT_TRUE(f.refused);
    EXPECT_EQ(storedNames(1).size(), 13);
    for (int id : {2, 3}) {
        EXPECT_TRUE(storedNames(id).isEmpty()) << id;
        EXPECT_EQ(db.main.select("select zt, wcpage from engine where id=?", {id}).first(), (QVariantList{0, 0})) << id;
    }
    EXPECT_EQ(requestsFor("/e3/list_1.htm"), 0);
}

TEST_F(RunFixture, PagesThatFailOnTheWayAreTriedAgainAndCounted)
{
    settings.fetchRetries = 2;
    FetchConfig fc = CurrentFetchConfig();
    fc.retryPauseMs = 10;
    SetFetchConfig(fc);
    std::atomic<int> flaky{0};
    site.server.route("/e1/c2.htm", [&](const HttpRequest&) {
        // Two 503 answers, then the page.
        return ++flaky <= 2 ? HttpResponse::text("busy", 503)
                            : HttpResponse::text(gbk("<div>公司名称：e1公司2</div><div>电话：2</div>"));
    });
    site.server.route("/e1/c3.htm", [](const HttpRequest&) { return HttpResponse::of(HttpResponse::Mode::Reset); });
    // A page past the size cap is not whole: it counts as failed, without a retry, and says why.
    fc.maxBodyBytes = 64 * 1024;
    SetFetchConfig(fc);
    site.server.route("/e1/c4.htm", [](const HttpRequest&) {
        return HttpResponse::text(gbk("<div>公司名称：e1公司4</div><div>电话：4</div>") + QByteArray(100 * 1024, ' '));
    });
    struct StatusOwner : TestOwner {
        QStringList status;
        void showStatus(const QString& text, int panel) override
        {
            if (panel == 0)
                status << text;
        }
    } statusOwner;
    addEngine(1, "e1", 1);
    THarvestRun run(db.main, db.company, settings, statusOwner);
    statusOwner.watch(run);
    ASSERT_TRUE(run.start(rows({1}), {}));
    ASSERT_TRUE(statusOwner.waitStopped());
    EXPECT_EQ(storedNames(1), QStringList({"e1公司1", "e1公司2", "e1公司4"}));
    EXPECT_EQ(requestsFor("/e1/c3.htm"), 3);
    EXPECT_EQ(requestsFor("/e1/c4.htm"), 1);
    EXPECT_EQ(run.pagesFailed(), 2);
    EXPECT_TRUE(statusOwner.status.contains(QStringLiteral("页面超过 65536 字节，已被截断：") + site.server.url("/e1/c4.htm")))
        << statusOwner.status.join('\n').toStdString();
    fc.maxBodyBytes = FetchConfig().maxBodyBytes;
    SetFetchConfig(fc);
}

TEST_F(RunFixture, AListPageThatCannotBeFetchedStopsItsEngineWhereItWas)
{
    settings.fetchRetries = 1;
    const FetchConfig saved = CurrentFetchConfig();
    FetchConfig fc = saved;
    fc.retryPauseMs = 10;
    fc.totalTimeoutMs = 800;
    fc.lowSpeedTimeMs = 800;
    fc.maxBodyBytes = 64 * 1024;
    SetFetchConfig(fc);
    struct Case {
        const char* name;
        int failingPage;        // 0: the site cannot be reached at all
        HttpResponse answer;
        QString reason;         // of the failed list page
    };
    // A list page past the size cap, its links in the part that arrives.
    QString cut;
    for (int i = 1; i <= 4; ++i)
        cut += QStringLiteral("<a href=\"c%1.htm\">x</a>").arg(i);
    cut += QString(70 * 1024, QLatin1Char(' '));
    const Case cases[] = {
        {"5xx", 2, HttpResponse::text("busy", 503), {}},
        {"banned (403)", 2, HttpResponse::text(gbk(QStringLiteral("<a href=\"c9.htm\">访问被拒绝</a>")), 403), {}},
        {"reset", 2, HttpResponse::of(HttpResponse::Mode::Reset), {}},
        {"time-out", 3, HttpResponse::of(HttpResponse::Mode::NeverAnswer), {}},
        {"refused", 0, {}, {}},
        {"cut at the cap", 2, HttpResponse::text(gbk(cut)), QStringLiteral("页面超过 65536 字节，已被截断")},
    };
    int id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int failing = ++id, healthy = ++id;
        const QString section = QStringLiteral("s%1").arg(failing);
        addEngine(failing, section);
        addEngine(healthy, QStringLiteral("s%1").arg(healthy));
        const QString failingList = "/" + section + QStringLiteral("/list_%1.htm").arg(c.failingPage);
        if (c.failingPage == 0) // nothing listens on port 1 of the loopback address
            ASSERT_TRUE(db.main.exec("update engine set tableurl='http://127.0.0.1:1/list_(PAGENUM).htm' where id=?", {failing}));
        else
            site.setOutage([&](const QString& path) { return path == failingList ? std::optional(c.answer) : std::nullopt; });

        TestOwner first;
        {
            THarvestRun run(db.main, db.company, settings, first);
            first.watch(run);
            ASSERT_TRUE(run.start(rows({failing, healthy}), {}));
            ASSERT_TRUE(first.waitStopped(30000));
            EXPECT_TRUE(first.natural);
            ASSERT_EQ(run.failedListPages().size(), 1);
            EXPECT_EQ(run.failedListPages().first().engineId, failing);
            EXPECT_TRUE(run.failedListPages().first().address.endsWith(QStringLiteral("list_%1.htm").arg(qMax(1, c.failingPage))))
                << run.failedListPages().first().address.toStdString();
            EXPECT_EQ(run.failedListPages().first().reason, c.reason);
            EXPECT_FALSE(run.failedListPages().first().refused);
        }
        // The failing engine keeps the pages before the failed one and stays resumable; the
        // healthy one finished.
        const int before = qMax(0, c.failingPage - 1);
        EXPECT_EQ(db.main.select("select zt, wcpage from engine where id=?", {failing}).first(), (QVariantList{2, before}));
        EXPECT_EQ(db.main.select("select zt, wcpage from engine where id=?", {healthy}).first(), (QVariantList{3, 3}));
        EXPECT_EQ(storedNames(healthy).size(), 13);

        // The site is back: the next run harvests the rest, nothing twice.
        site.setOutage(nullptr);
        db.main.exec("update engine set tableurl=? where id=?", {site.server.url("/" + section + "/list_(PAGENUM).htm"), failing});
        TestOwner second;
        THarvestRun run(db.main, db.company, settings, second);
        second.watch(run);
        ASSERT_TRUE(run.start(rows({failing, healthy}), {}));
        ASSERT_TRUE(second.waitStopped(30000));
        EXPECT_TRUE(run.failedListPages().isEmpty());
        QStringList names = storedNames(failing);
        EXPECT_EQ(names.size(), 13);
        EXPECT_EQ(names.removeDuplicates(), 0);
        EXPECT_EQ(db.main.select("select zt, wcpage from engine where id=?", {failing}).first(), (QVariantList{3, 3}));
    }
    SetFetchConfig(saved);
}

// A stop on a failed list page holds for its own run only: the window keeps one run object, and
// its next start walks that engine again from where it stopped.
TEST_F(RunFixture, TheNextStartWalksAnEngineThatStoppedOnAFailedListPage)
{
    settings.fetchRetries = 1;
    const FetchConfig saved = CurrentFetchConfig();
    FetchConfig fc = saved;
    fc.retryPauseMs = 10;
    SetFetchConfig(fc);
    addEngine(1, "e1");
    site.outage = [](const QString& path) {
        return path == QStringLiteral("/e1/list_2.htm") ? std::optional(HttpResponse::text("busy", 503)) : std::nullopt;
    };
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    ASSERT_TRUE(run.start(rows({1}), {}));
    ASSERT_TRUE(owner.waitStopped(30000));
    ASSERT_EQ(run.failedListPages().size(), 1);
    EXPECT_EQ(db.main.select("select zt, wcpage from engine where id=1").first(), (QVariantList{2, 1}));

    site.outage = nullptr;
    owner.stopped = 0;
    ASSERT_TRUE(run.start(rows({1}), {}));
    ASSERT_TRUE(owner.waitStopped(30000));
    EXPECT_TRUE(run.failedListPages().isEmpty());
    QStringList names = storedNames(1);
    EXPECT_EQ(names.size(), 13);
    EXPECT_EQ(names.removeDuplicates(), 0);
    EXPECT_EQ(db.main.select("select zt, wcpage from engine where id=1").first(), (QVariantList{3, 3}));
    SetFetchConfig(saved);
}

// An engine listed twice (a named engine that is also in a named category) is walked by one list
// worker: its pages are fetched and counted once, and the engine list shows it once, checked
// when any of its rows is.
TEST_F(RunFixture, AnEngineListedTwiceIsWalkedOnce)
{
    addEngine(1, "e1");
    addEngine(2, "e2");
    QList<RunEngine> list = rows({1, 2, 1, 2});
    list[1].checked = false;
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    ASSERT_TRUE(run.start(list, {}));
    ASSERT_TRUE(owner.waitStopped());
    EXPECT_TRUE(owner.natural);
    ASSERT_EQ(run.engineModel().rowCount(), 2);
    EXPECT_EQ(run.engineModel().engine(0).ID, 1);
    EXPECT_EQ(run.engineModel().engine(1).ID, 2);
    for (int id : {1, 2}) {
        const QString s = QStringLiteral("e%1").arg(id);
        QStringList names = storedNames(id);
        EXPECT_EQ(names.size(), 13) << s.toStdString();
        EXPECT_EQ(names.removeDuplicates(), 0);
        for (int page = 1; page <= 3; ++page)
            EXPECT_EQ(requestsFor(QStringLiteral("/%1/list_%2.htm").arg(s).arg(page)), 1) << s.toStdString() << page;
        EXPECT_EQ(db.main.select("select zt, wcpage, resultcount from engine where id=?", {id}).first(),
                  (QVariantList{3, 3, 13}));
    }
    EXPECT_EQ(run.recordCount(), 26);
}

TEST_F(RunFixture, ACategoryRunUsesTheKeywordOfTheLastKeywordRun)
{
    addEngine(1, "e1", 1, 0, 1); // a keyword engine
    addEngine(2, "e2", 1);
    ASSERT_TRUE(db.main.exec("update engine set tableurl=? where id=2",
                             {site.server.url("/e2/list_(PAGENUM).htm?k=(KEY2)")}));
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    // Before any keyword run the placeholders are empty.
    ASSERT_TRUE(run.start(rows({2}), {}));
    ASSERT_TRUE(owner.waitStopped());
    db.main.exec("update engine set zt=0, wcpage=0 where id=2");

    owner.stopped = 0;
    ASSERT_TRUE(run.start(rows({1}, true), RunOptions{true, "泵", "", ""}));
    ASSERT_TRUE(owner.waitStopped());
    owner.stopped = 0;
    ASSERT_TRUE(run.start(rows({2}), {}));
    ASSERT_TRUE(owner.waitStopped());
    QStringList targets;
    for (const HttpRequest& r : site.server.requests())
        if (r.path == "/e2/list_1.htm")
            targets << QString::fromLatin1(r.target);
    EXPECT_EQ(targets, QStringList({"/e2/list_1.htm?k=", "/e2/list_1.htm?k=%b1%c3"}));
}

// A reset of an engine that a run walks is refused while the run holds it. Reset anyway (the
// run's claim gone, as after its lease ran out), the engine keeps the reset: the run stores
// neither its progress nor the records it had found for it, while its other engine is
// harvested as usual.
TEST_F(RunFixture, AnEngineResetUnderARunGetsNeitherItsProgressNorItsRecords)
{
    addEngine(1, "e1");
    addEngine(2, "e2");
    site.detailDelayMs = 60;
    THarvestRun run(db.main, db.company, settings, owner);
    owner.watch(run);
    QString refusal;
    bool reset = false;
    owner.onRecord = [&] {
        if (owner.shown.size() != 2)
            return;
        QTimer::singleShot(0, [&] {
            QList<EngineHold> held;
            EXPECT_FALSE(ClearEngineData(db.main, db.company, 1, false, &refusal, &held));
            EXPECT_EQ(held.size(), 1);
            ASSERT_TRUE(db.main.exec("delete from engineclaim where engineid=1"));
            QString error;
            reset = ClearEngineData(db.main, db.company, 1, false, &error);
            EXPECT_TRUE(reset) << error.toStdString();
        });
    };
    ASSERT_TRUE(run.start(rows({1, 2}), {}));
    ASSERT_TRUE(owner.waitStopped(30000));
    EXPECT_TRUE(refusal.startsWith("该引擎正在被其他程序搜索，请先停止搜索：引擎 1 由 ")) << refusal.toStdString();
    ASSERT_TRUE(reset);
    EXPECT_EQ(storedNames(1), QStringList());
    EXPECT_EQ(db.main.select("select zt, wcpage, PageIndex, resultcount from engine where id=1").first(), (QVariantList{0, 0, 0, 0}));
    EXPECT_EQ(storedNames(2).size(), 13);
    EXPECT_EQ(db.main.select("select zt, wcpage, resultcount from engine where id=2").first(), (QVariantList{3, 3, 13}));
    EXPECT_EQ(run.unsavedCount(), 0);
}

// The engine list a run starts with may be older than the store (the window read it before
// another program reset the engine): once the run holds an engine it goes by the stored
// progress, so it starts the reset engine from its first page and counts only what it stores.
TEST_F(RunFixture, ARunGoesByTheStoredProgressOfAnEngineOnceItHoldsIt)
{
    addEngine(1, "e1", 3);
    {
        THarvestRun run(db.main, db.company, settings, owner);
        owner.watch(run);
        owner.onRecord = [&] {
            if (owner.shown.size() == 6)
                QTimer::singleShot(0, [&] { run.stop(); });
        };
        settings.maxThread = 1;
        ASSERT_TRUE(run.start(rows({1}), {}));
        ASSERT_TRUE(owner.waitStopped());
        settings.maxThread = 4;
    }
    const QList<RunEngine> stale = rows({1});
    ASSERT_EQ(stale.first().engine.State, EngineState::Paused);
    ASSERT_GT(stale.first().engine.ResultCount, 0);
    QString error;
    ASSERT_TRUE(ClearEngineData(db.main, db.company, 1, false, &error)) << error.toStdString();

    TestOwner second;
    THarvestRun run(db.main, db.company, settings, second);
    second.watch(run);
    ASSERT_TRUE(run.start(stale, {}));
    ASSERT_TRUE(second.waitStopped());
    EXPECT_EQ(storedNames(1).size(), 13);
    EXPECT_EQ(db.main.select("select zt, wcpage, resultcount from engine where id=1").first(), (QVariantList{3, 3, 13}));
}

// The engine's progress is written after its records' commit; when that write fails (a full
// disk) the records stay stored and the progress is written later: by the same program's next
// try, or, when the program ended before, by the run that resumes the engine, whose count
// takes in the records it skips as stored.
TEST_F(RunFixture, AProgressWriteThatFailedAfterItsRecordsIsMadeUpFor)
{
    SKIP_IN_TEAM_STORE_RUN("a team store commits the records and the progress together");
    addEngine(1, "e1");
    addEngine(2, "e2");
    const auto stored = [&](int id) {
        return QVariantList{db.company.scalar("select count(*) from cominfo where engineid=?", {id}),
                            db.main.scalar("select resultcount from engine where id=?", {id}),
                            db.main.scalar("select zt from engine where id=?", {id})};
    };
    const char* failProgress = "create trigger diskfull before update of resultcount on engine when new.resultcount > 0 "
                               "begin select raise(fail, 'database or disk is full'); end";
    for (const bool sameProgram : {true, false}) {
        SCOPED_TRACE(sameProgram ? "tried again by the same program" : "resumed by the next run");
        const int id = sameProgram ? 1 : 2;
        ASSERT_TRUE(db.main.exec(failProgress));
        auto first = std::make_unique<THarvestRun>(db.main, db.company, settings, owner);
        owner.stopped = 0;
        owner.watch(*first);
        ASSERT_TRUE(first->start(rows({id}), {}));
        ASSERT_TRUE(owner.waitStopped());
        EXPECT_EQ(first->unsavedCount(), 0);
        EXPECT_TRUE(first->progressPending());
        EXPECT_FALSE(first->saveLeftovers());
        EXPECT_EQ(stored(id), (QVariantList{13, 0, 1}));

        ASSERT_TRUE(db.main.exec("drop trigger diskfull"));
        if (sameProgram) {
            EXPECT_TRUE(first->saveLeftovers());
            EXPECT_FALSE(first->progressPending());
        } else {
            // The first program ends, and its claims with it.
            first.reset();
            ASSERT_TRUE(db.main.exec("delete from engineclaim"));
            TestOwner second;
            THarvestRun run(db.main, db.company, settings, second);
            second.watch(run);
            ASSERT_TRUE(run.start(rows({id}), {}));
            ASSERT_TRUE(second.waitStopped());
            EXPECT_EQ(run.savedCount(), 0);
        }
        EXPECT_EQ(stored(id), (QVariantList{13, 13, 3}));
    }
}

// An error while a list page is analysed (here a computed piece of the link template that cannot
// be evaluated for one of the page's links) is a failed page like one that could not be fetched:
// it is counted, the engine stops before it with the entries queued until then analysed and
// stored, and the next run resumes at that page without storing anything twice.
TEST_F(RunFixture, AListPageThatCannotBeAnalysedStopsItsEngineWhereItWas)
{
    addEngine(1, "e1");
    ASSERT_TRUE(db.main.exec("update engine set tabletemplate=? where id=1",
                             {"<a href=\"/e1/c(\\d+)\\.htm\">||/e1/c(ID).htm?n=<12/(ID)>"}));
    site.setOutage([](const QString& path) -> std::optional<HttpResponse> {
        if (path != QLatin1String("/e1/list_2.htm"))
            return std::nullopt;
        return HttpResponse::text(gbk(QStringLiteral("<a href=\"/e1/c5.htm\">x</a><a href=\"/e1/c0.htm\">y</a>"
                                                     "<a href=\"/e1/c6.htm\">z</a>")));
    });
    {
        THarvestRun run(db.main, db.company, settings, owner);
        owner.watch(run);
        ASSERT_TRUE(run.start(rows({1}), {}));
        ASSERT_TRUE(owner.waitStopped());
        EXPECT_TRUE(owner.natural);
        ASSERT_EQ(run.failedListPages().size(), 1);
        const FailedListPage& failed = run.failedListPages().first();
        EXPECT_EQ(failed.engineId, 1);
        EXPECT_TRUE(failed.address.endsWith(QStringLiteral("/e1/list_2.htm"))) << failed.address.toStdString();
        EXPECT_EQ(failed.reason, QStringLiteral("列表页面分析失败"));
        EXPECT_FALSE(failed.refused);
        EXPECT_EQ(run.pagesFailed(), 1);
    }
    EXPECT_EQ(db.main.select("select zt, wcpage from engine where id=1").first(), (QVariantList{2, 1}));
    // Page 1 and the company queued before the error (two records on one page).
    QStringList names = storedNames(1);
    names.sort();
    EXPECT_EQ(names,
              (QStringList{"e1公司1", "e1公司2", "e1公司3", "e1公司4", "e1公司5", "e1分公司5"}));
    EXPECT_EQ(requestsFor("/e1/c6.htm"), 0);

    site.setOutage(nullptr);
    resumeToTheEnd();
    EXPECT_EQ(requestsFor("/e1/c5.htm"), 1);
}

// A site whose certificate is not trusted: its first list page fails with the certificate named,
// the engine pauses before it and nothing is stored; once its certificate is trusted, the next
// run harvests every company of it once.
TEST_F(RunFixture, AnUntrustedCertificatePausesTheEngineUntilItIsTrusted)
{
    LoopbackHttpsSite secure;
    ASSERT_TRUE(secure.start()) << secure.error().toStdString();
    for (int page = 1; page <= 2; ++page) {
        QString list;
        for (int c = page * 2 - 1; c <= page * 2; ++c) {
            list += QStringLiteral("<a href=\"/c%1.htm\">x</a>").arg(c);
            secure.put(QStringLiteral("/c%1.htm").arg(c), gbk(QStringLiteral("<div>公司名称：安全公司%1</div><div>电话：0571-%1</div>").arg(c)));
        }
        secure.put(QStringLiteral("/list_%1.htm").arg(page), gbk(list));
    }
    addEngine(1, "e1", 2);
    ASSERT_TRUE(db.main.exec("update engine set tableurl=? where id=1", {secure.url("/list_(PAGENUM).htm")}));
    std::vector<std::pair<const char*, QByteArray>> savedEnv;
    for (const char* v : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        savedEnv.push_back({v, qgetenv(v)});
        qunsetenv(v);
    }
    const FetchConfig saved = CurrentFetchConfig();
    struct Case {
        const char* name;
        bool trusted;
        QVariantList engine; // zt, wcpage after the run
        int stored;
    };
    const Case cases[] = {{"untrusted", false, {2, 0}, 0}, {"trusted through CaFile", true, {3, 2}, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FetchConfig fc = saved;
        fc.caFile = c.trusted ? secure.certificateFile() : QString();
        SetFetchConfig(fc);
        TestOwner o;
        THarvestRun run(db.main, db.company, settings, o);
        o.watch(run);
        ASSERT_TRUE(run.start(rows({1}), {}));
        ASSERT_TRUE(o.waitStopped(30000));
        if (c.trusted) {
            EXPECT_TRUE(run.failedListPages().isEmpty());
        } else {
            ASSERT_EQ(run.failedListPages().size(), 1);
            const FailedListPage& failed = run.failedListPages().first();
            EXPECT_TRUE(failed.address.endsWith(QStringLiteral("/list_1.htm"))) << failed.address.toStdString();
            EXPECT_TRUE(failed.reason.startsWith(QStringLiteral("服务器证书验证失败："))) << failed.reason.toStdString();
        }
        EXPECT_EQ(db.main.select("select zt, wcpage from engine where id=1").first(), c.engine);
        QStringList names = storedNames(1);
        EXPECT_EQ(names.size(), c.stored);
        EXPECT_EQ(names.removeDuplicates(), 0);
    }
    SetFetchConfig(saved);
    for (const auto& [name, value] : savedEnv)
        if (!value.isNull())
            qputenv(name, value);
}

// A list that pages only by its "下一页" link with an opaque cursor: five pages of three
// companies, each page also linking to the page before and to a page number that leads nowhere.
// The walk follows the cut links until none is left or the page count is reached; a page that
// links back to an earlier one ends it. A stop stores the address of the first list page whose
// companies are not all analysed, and the next run goes on there.
struct CursorList {
    bool loopBack = false; // the last page links back to page 2
    static QString cursor(int page) { return page == 1 ? QString() : QStringLiteral("%1x%2").arg(page * 7919, 0, 16).arg(page); }
    void serve(LoopbackHttpServer& server)
    {
        server.route("/cur/list.php", [this](const HttpRequest& r) {
            const QString target = QString::fromLatin1(r.target);
            int page = 1;
            for (int p = 2; p <= 5; ++p)
                if (target.endsWith(QStringLiteral("cursor=") + cursor(p)))
                    page = p;
            QString body = QStringLiteral("<html><body><ul>");
            for (int i = (page - 1) * 3 + 1; i <= page * 3; ++i)
                body += QStringLiteral("<li><a href=\"c%1.htm\">公司%1</a></li>").arg(i);
            body += QStringLiteral("</ul><div class=\"pager\">");
            if (page > 1)
                body += QStringLiteral("<a href=\"list.php?cursor=%1\">上一页</a>").arg(cursor(page - 1));
            body += QStringLiteral("<a href=\"list.php?page=%1\">%1</a>").arg(page + 1);
            if (page < 5)
                body += QStringLiteral("<a href=\"list.php?cursor=%1\">下一页</a>").arg(cursor(page + 1));
            else if (loopBack)
                body += QStringLiteral("<a href=\"list.php?cursor=%1\">下一页</a>").arg(cursor(2));
            body += QStringLiteral("</div></body></html>");
            return HttpResponse::text(gbk(body));
        });
    }
};

TEST_F(RunFixture, AListWalkedByItsNextPageLinks)
{
    CursorList list;
    list.serve(site.server);
    const QString first = site.server.url("/cur/list.php");
    const auto listAddress = [&](int page) {
        return page == 1 ? first : first + QStringLiteral("?cursor=") + CursorList::cursor(page);
    };
    // The list-page requests since the request numbered from, by target.
    const auto listTargets = [&](qsizetype from) {
        QList<QByteArray> targets;
        const QList<HttpRequest> all = site.server.requests();
        for (qsizetype i = from; i < all.size(); ++i)
            if (all.at(i).path == "/cur/list.php")
                targets << all.at(i).target;
        return targets;
    };
    const auto addCursorEngine = [&](int pageCount) {
        db.main.exec("delete from engine");
        db.company.exec("delete from cominfo");
        ASSERT_TRUE(db.main.exec(
            "insert into engine(id,name,tableurl,tabletemplate,nexturl,comname,comtel,pagecount,wcpage,zt,bz,bm,hy) "
            "values(1,'cur',?,?,?,?,?,?,0,0,0,0,1)",
            {first, "<a href=\"(c\\d+\\.htm)\">||(ID)", "<a href=\"([^\"]*)\">下一页</a>", "公司名称：(.*?)<",
             "电话：(.*?)<", pageCount}));
    };
    struct Case {
        const char* what;
        int pageCount;
        bool loopBack;
        int pagesWalked;
    };
    const Case cases[] = {
        {"to the last page", 20, false, 5},
        {"up to the page count", 3, false, 3},
        {"a last page linking back ends the walk", 20, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.loopBack = c.loopBack;
        addCursorEngine(c.pageCount);
        const qsizetype from = site.server.requests().size();
        TestOwner watcher;
        THarvestRun run(db.main, db.company, settings, watcher);
        watcher.watch(run);
        ASSERT_TRUE(run.start(rows({1}), {}));
        ASSERT_TRUE(watcher.waitStopped());
        QStringList names = storedNames(1);
        EXPECT_EQ(names.size(), c.pagesWalked * 3 + 1); // company 5 holds two companies
        EXPECT_EQ(names.removeDuplicates(), 0);
        QList<QByteArray> wanted;
        for (int page = 1; page <= c.pagesWalked; ++page)
            wanted << listAddress(page).mid(first.indexOf("/cur/")).toLatin1();
        EXPECT_EQ(listTargets(from), wanted);
        // A walk ended by its page count keeps the address it would go on from.
        EXPECT_EQ(db.main.select("select zt, wcpage, coalesce(lasturl, '') from engine where id=1").first(),
                  (QVariantList{3, c.pagesWalked, c.pagesWalked < 5 ? listAddress(c.pagesWalked + 1) : QString()}));
    }

    // Stopped while page 2's companies are analysed: the stored position is page 1 done and the
    // address of page 2; the next run fetches neither page 1 nor a company twice.
    list.loopBack = false;
    addCursorEngine(20);
    settings.maxThread = 1;
    site.detailDelayMs = 40;
    {
        THarvestRun run(db.main, db.company, settings, owner);
        owner.watch(run);
        owner.onRecord = [&] {
            if (owner.shown.size() == 4)
                QTimer::singleShot(0, [&] { run.stop(); });
        };
        ASSERT_TRUE(run.start(rows({1}), {}));
        ASSERT_TRUE(owner.waitStopped());
    }
    EXPECT_EQ(db.main.select("select zt, wcpage, lasturl from engine where id=1").first(),
              (QVariantList{2, 1, listAddress(2)}));
    const int storedBefore = storedNames(1).size();
    EXPECT_GE(storedBefore, 4);
    site.detailDelayMs = 0;
    const qsizetype from = site.server.requests().size();
    TestOwner second;
    THarvestRun run(db.main, db.company, settings, second);
    second.watch(run);
    ASSERT_TRUE(run.start(rows({1}), {}));
    ASSERT_TRUE(second.waitStopped());
    QStringList names = storedNames(1);
    EXPECT_EQ(names.size(), 16);
    EXPECT_EQ(names.removeDuplicates(), 0);
    QList<QByteArray> wanted; // pages 2 to 5, page 1 not again
    for (int page = 2; page <= 5; ++page)
        wanted << listAddress(page).mid(first.indexOf("/cur/")).toLatin1();
    EXPECT_EQ(listTargets(from), wanted);
    EXPECT_EQ(db.main.select("select zt, wcpage, coalesce(lasturl, '') from engine where id=1").first(),
              (QVariantList{3, 5, ""}));
}
