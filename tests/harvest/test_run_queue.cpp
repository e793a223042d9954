// The run queue between list and detail workers, and the run's fetch with retries, on their own:
// a stop must wake every kind of waiter, entries leave oldest first, a fetch group is woken only
// while it waits with free slots, and retries and page counters follow the answers of a
// loopback site.
#include "base/DownUrl.h"
#include "harvest/RunFetch.h"
#include "harvest/RunQueue.h"
#include "loopback/LoopbackHttp.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace torvane;
using namespace torvane::test;
using namespace std::chrono_literals;

namespace {

QueueEntry entry(const char* address)
{
    QueueEntry e;
    e.address = QString::fromLatin1(address);
    return e;
}

QStringList addresses(const std::vector<QueueEntry>& entries)
{
    QStringList out;
    for (const QueueEntry& e : entries)
        out << e.address;
    return out;
}

// Spins until the condition holds (each waiter announces itself just before it blocks).
template <typename F>
void until(F done)
{
    while (!done())
        std::this_thread::sleep_for(1ms);
}

} // namespace

// Every waiter ends on a stop, however long it meant to wait; nothing is queued afterwards.
TEST(RunQueue, AStopWakesEveryWaiterAndEmptiesTheQueue)
{
    RunQueue queue;
    FetchGroup group(queue.stopFlag());
    queue.joinGroup(&group);
    std::atomic<int> blocked{0};
    std::atomic<int> ended{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        QueueEntry e;
        ++blocked;
        EXPECT_FALSE(queue.take(&e));
        ++ended;
    });
    threads.emplace_back([&] {
        ++blocked;
        EXPECT_FALSE(queue.waitForEntry());
        ++ended;
    });
    threads.emplace_back([&] {
        ++blocked;
        queue.sleep(std::chrono::hours(1));
        ++ended;
    });
    threads.emplace_back([&] {
        EXPECT_TRUE(queue.armWait(&group));
        ++blocked;
        group.wait(3600 * 1000);
        ++ended;
    });
    until([&] { return blocked == 4; });
    EXPECT_EQ(ended, 0);
    queue.stop();
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(ended, 4);
    EXPECT_TRUE(queue.stopped());
    queue.push(entry("late"));
    EXPECT_TRUE(queue.empty());
    QueueEntry e;
    EXPECT_FALSE(queue.take(&e));
    queue.leaveGroup(&group);
}

TEST(RunQueue, TakeUpToTakesTheOldestEntriesAndLeavesTheRest)
{
    RunQueue queue;
    for (const char* a : {"a", "b", "c", "d", "e"})
        queue.push(entry(a));
    EXPECT_EQ(addresses(queue.takeUpTo(3)), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(addresses(queue.takeUpTo(5)), (QStringList{"d", "e"}));
    EXPECT_TRUE(queue.takeUpTo(2).empty());
    EXPECT_TRUE(queue.empty());
}

// A push runs its step under the lock before any taker sees the entry, and wakes a group that
// waits with free slots; a group cannot arm its wait while an entry is queued.
TEST(RunQueue, APushWakesAGroupWaitingWithFreeSlots)
{
    RunQueue queue;
    FetchGroup group(queue.stopFlag());
    queue.joinGroup(&group);
    queue.push(entry("queued"));
    EXPECT_FALSE(queue.armWait(&group));
    EXPECT_EQ(queue.takeUpTo(1).size(), 1u);

    ASSERT_TRUE(queue.armWait(&group));
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        group.wait(3600 * 1000);
        woke = true;
    });
    int counted = 0;
    queue.push(entry("new"), [&] { ++counted; });
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(counted, 1);
    queue.disarmWait(&group);
    queue.leaveGroup(&group);
}

struct RunFetch : ::testing::Test {
    QTemporaryDir dir;
    LoopbackHttpServer server;
    std::atomic<int> failuresLeft{0};
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        FetchConfig c;
        c.cookieJarFile = dir.filePath("cookies.txt");
        SetFetchConfig(c);
        server.route("/page", [this](const HttpRequest&) {
            if (failuresLeft.fetch_sub(1) > 0)
                return HttpResponse::text("busy", 503);
            return HttpResponse::text("fine");
        });
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        server.stop();
        SetFetchConfig(FetchConfig{});
    }
};

// Each case: the 5xx answers before a good one, the retries allowed, and what the run counts.
TEST_F(RunFetch, RetriesTransientAnswersAndCountsEveryRequestAndEachPageThatStillFailed)
{
    const struct {
        int failures;
        int retries;
        bool failed;
        qint64 requested;
        qint64 pagesFailed;
    } cases[] = {
        {0, 2, false, 1, 0},
        {2, 2, false, 3, 0},
        {3, 2, true, 3, 1},
        {1, 0, true, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failures << " failures, " << c.retries << " retries");
        RunQueue queue;
        RunFetcher fetcher(queue);
        fetcher.setRetries(c.retries, 1);
        failuresLeft = c.failures;
        bool failed = false;
        FetchStatus last;
        const QByteArray body = fetcher.fetch(server.url("/page"), false, false, QString(), &failed, &last);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(body, c.failed ? QByteArray("busy") : QByteArray("fine"));
        EXPECT_EQ(last.httpStatus, c.failed ? 503 : 200);
        EXPECT_EQ(fetcher.pagesFetched(), c.requested);
        EXPECT_EQ(fetcher.pagesFailed(), c.pagesFailed);
    }
}

// A stop ends the pause before the next try, on a thread whose fetches the stop cancels (as the
// run's threads are): the page is not asked for again, and a stopped page is no failed page.
TEST_F(RunFetch, AStopEndsTheRetryPause)
{
    RunQueue queue;
    RunFetcher fetcher(queue);
    fetcher.setRetries(3, 3600 * 1000);
    failuresLeft = 100;
    std::thread t([&] {
        FetchCancelScope cancel(queue.stopFlag());
        fetcher.fetch(server.url("/page"), false, false, QString());
    });
    until([&] { return server.requests().size() == 1; });
    queue.stop();
    t.join();
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(fetcher.pagesFailed(), 0);
}
