#pragma once
// The state a harvest run shares between its owner (THarvestRun) and its threads, and the events
// the threads report. Private to the run's own files: the list walker, the detail workers and the
// run.
//
// RunShared is held by every thread of the run and by its owner; the queue's lock also guards the
// list slots and the walk ledgers of the list workers. ListWorkerState is one engine being walked
// in one list slot. RunEvents is what the threads hand over to the owner's thread through the
// run's channel (OwnerChannel): they never touch the databases, the engine rows or the windows
// themselves.

#include "base/PageBudget.h"
#include "harvest/Match.h"
#include "harvest/OwnerCall.h"
#include "harvest/RunFetch.h"
#include "harvest/RunQueue.h"
#include "harvest/UrlExpand.h"
#include "harvest/WalkLedger.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace torvane {

class RunEvents;

// Budget bytes charged per page byte: the bytes as fetched (with the growth of their buffer) and
// the text decoded from them, which holds two bytes per character.
inline constexpr int kRunPageWeight = 4;

// A list worker: one engine being searched, in one slot.
struct ListWorkerState {
    int slot = 0;
    int engineId = 0; // the engine walked; the run knows its engines by id
    // The list pages whose entries are not all analysed yet and the engine's analysed position
    // (guarded by the run's mutex). The walk goes on to the next list page while the detail
    // workers still work on earlier ones.
    WalkLedger ledger;
    QString tableTemplate;
    QString nextTemplate; // cuts the next list page's address (empty: pages by number)
    QString pagecs;
    QString cookie;
    bool referer = false;
    bool pageNoReferer = false;
    int encoding = 0;
    std::unique_ptr<ListPager> pager;
    std::shared_ptr<const EngineTemplates> templates;
    // A resumed engine's stored detail pages, kept as digests like the seen links: an engine of a
    // million records costs tens of megabytes, not hundreds.
    SeenLinks storedSources;
    bool resumed = false;
    // The next list page, fetched while the current page's detail pages are analysed; used once,
    // when the walk reaches that address (list worker thread only).
    QString prefetchedUrl;
    QByteArray prefetched;
    std::unique_ptr<PageLease> prefetchLease; // the budget the prefetched page holds
    // The current list page could not be fetched (list worker thread only), and why when the
    // reason is not a failed fetch (a page cut at the size cap).
    bool pageFailed = false;
    QString pageFailReason;
    QString pageFailStatus; // FailedStatusKey of the failed fetch
    // The walk's position after its last page done, and the run of list pages inside the list
    // that gave no company link (list worker thread only): two in a row pause the engine before
    // the first of them.
    WalkPosition lastPosition;
    int emptyRun = 0;
    WalkPosition beforeEmpty;
    QString firstEmpty;
    // Set by the owner: the walk stops at its next step and the engine pauses (its company
    // pages give no company name). Where an engine pauses when that is not the position whose
    // entries are all analysed (guarded by the run's mutex).
    std::atomic<bool> abandon{false};
    std::optional<WalkPosition> pauseAt;
};

struct RunShared {
    RunEvents* events = nullptr; // the owner's side; called on the owner's thread only
    std::shared_ptr<OwnerChannel> channel;
    std::shared_ptr<SeenLinks> seen;

    // The detail entries, the run's stop and its pauses; its lock also guards the list slots and
    // the walk ledgers.
    RunQueue queue;
    RunFetcher fetcher{queue};
    std::condition_variable controlCv; // the controller
    std::vector<std::shared_ptr<ListWorkerState>> slotTable; // nullptr: free
    std::unique_ptr<std::condition_variable[]> slotCv;       // one per slot
    std::vector<std::thread> threads;
    std::atomic<int> liveThreads{0};

    std::atomic<bool> hold{false};           // list workers start no new list page
    std::atomic<bool> listRebuilt{false};
    std::atomic<bool> debug{false};
    std::atomic<bool> handoutDue{true};      // a slot was freed since the last hand-out
    std::atomic<int> recordCount{0};         // mirror of the run record count, for the pause rule
    std::atomic<int> resultRows{0};          // mirror of the unsaved result rows, for the flush
    std::atomic<int> flushAt{0};             // unsaved rows that make the next flush due
    // A list worker walks on to its next list page while no more than this many of its entries
    // wait to be analysed, so the detail workers always have entries to take.
    int runAhead = 0;

    bool keywordRun = false;
    int autoSave = 0;
    bool pauseRule = false;
    int pauseEvery = 1;
    int pauseSeconds = 0;

    std::mutex& m() { return queue.mutex(); }
    bool stopped() const { return queue.stopped(); }
    bool call(const std::function<void()>& f) { return channel->call(f); }

    void wakeAll()
    {
        queue.wakeAll();
        std::lock_guard<std::mutex> lock(m());
        controlCv.notify_all();
        for (size_t i = 0; i < slotTable.size(); ++i)
            slotCv[i].notify_all();
    }

    void wakeSlot(int slot)
    {
        std::lock_guard<std::mutex> lock(m());
        slotCv[size_t(slot)].notify_all();
    }

    // While the run record count is above 0 and a multiple of the pause size, every step of
    // every worker waits the pause length.
    void pauseRuleCheck()
    {
        if (!pauseRule || stopped())
            return;
        const int n = recordCount.load();
        if (n > 0 && n % pauseEvery == 0)
            queue.sleep(std::chrono::seconds(pauseSeconds));
    }
};

// What the run's threads report. Every call runs on the owner's thread (a thread hands it over
// through run->channel) and names the run it comes from: a call of a run that was stopped, or
// replaced by a newer one, changes nothing.
class RunEvents {
public:
    virtual ~RunEvents() = default;

    // The controller: a list slot is free, or a database pause ended; engines are handed out.
    virtual void handOutDue(const std::shared_ptr<RunShared>& run) = 0;
    // The controller: enough unsaved records for a flush (the list workers hold meanwhile).
    virtual void flushDue(const std::shared_ptr<RunShared>& run) = 0;
    // The controller: a site's pause counts down in the status of the searching rows.
    virtual void refreshRows(const std::shared_ptr<RunShared>& run) = 0;

    // A list page's links are all queued (page: its number in the walk), or, with page 0, the
    // walk moved to its next address pattern (every earlier entry is analysed then).
    virtual void pageDone(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                          const WalkPosition& position, quint64 page, const QString& address) = 0;
    // The walk reached its end and every entry it queued is analysed.
    virtual void engineFinished(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w) = 0;
    // A list page could not be fetched or analysed (w->pageFailReason says why, empty for a
    // failed fetch); every entry queued before it is analysed.
    virtual void listPageFailed(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                                const QString& address) = 0;

    // A company entry is analysed (fields empty when it gave nothing; outcome says whether its
    // page failed); the entry counts as analysed then, whatever this does with it.
    virtual void companyAnalysed(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                                 const QueueEntry& entry, const EntryOutcome& outcome, const CompanyFields& fields) = 0;
    // A list page inside the engine's list gave no company link.
    // `count` list pages in a row, from `first` on, gave no company link inside the engine's list.
    virtual void listPageEmpty(const std::shared_ptr<RunShared>& run, const std::shared_ptr<ListWorkerState>& w,
                               const QString& first, int count) = 0;
    // A page was cut at the size cap: it counts as failed, and the status and the log say why.
    virtual void pageCut(const std::shared_ptr<RunShared>& run, const QString& address) = 0;
    // A line of the debug log.
    virtual void log(const std::shared_ptr<RunShared>& run, const QString& line) = 0;
};

// Counts a run thread as live while it runs.
struct LiveThread {
    std::atomic<int>& n;
    explicit LiveThread(std::atomic<int>& count) : n(count) { ++n; }
    ~LiveThread() { --n; }
};

} // namespace torvane
