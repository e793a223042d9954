#pragma once
// The queue between a harvest run's list workers and its detail workers: the detail entries
// waiting to be fetched, the fetch groups of the detail threads that must wake for a new entry,
// the run's stop flag and the pauses a stop cuts short.
//
// One lock guards the queue; the run keeps the state that changes together with it (the walk
// ledgers, the list slots) under the same lock (mutex()), so an entry is counted in its ledger
// in the same step that makes it visible to the detail workers. A stop empties the queue and
// wakes every thread waiting here: takers, sleepers and fetch groups.

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace torvane {

class FetchGroup;
struct ListWorkerState;

// One company of a list page: its detail addresses and the list page they came from.
struct QueueEntry {
    std::shared_ptr<ListWorkerState> worker;
    QString address;  // several addresses of one company joined by "^"
    quint64 page = 0; // the number of its list page in the walk (WalkLedger::beginPage)
    bool kept = false; // a company page an earlier run could not get, fetched again
};

// How the fetch of a company entry ended: failed after its retries (status: FailedStatusKey),
// or not.
struct EntryOutcome {
    bool failed = false;
    QString status;
};

class RunQueue {
public:
    RunQueue() = default;
    RunQueue(const RunQueue&) = delete;
    RunQueue& operator=(const RunQueue&) = delete;

    // The queue's lock, also held for the run state that changes with the queue.
    std::mutex& mutex() { return m_m; }

    // Queues an entry and wakes one taker (or a fetch group waiting with free slots); alsoLocked
    // runs under the lock before any taker can see the entry. Nothing is queued after a stop.
    void push(QueueEntry entry, const std::function<void()>& alsoLocked = {});
    // Waits for an entry and takes it; false on a stop.
    bool take(QueueEntry* entry);
    // Waits until an entry is queued; false on a stop.
    bool waitForEntry();
    // Takes up to n entries without waiting, oldest first.
    std::vector<QueueEntry> takeUpTo(int n);
    bool empty() const;
    void clear();

    // A detail thread's fetch group, woken when an entry is queued while it waits with free
    // slots (armWait). A registered group must leave before it is destroyed.
    void joinGroup(FetchGroup* group);
    void leaveGroup(FetchGroup* group);
    // The group is about to wait for its fetches with slots free: false (and nothing armed)
    // when an entry is queued already; else the next push wakes it.
    bool armWait(FetchGroup* group);
    void disarmWait(FetchGroup* group);

    // Stops the queue: drops the entries and wakes every waiter; waits end at once from now on.
    void stop();
    bool stopped() const { return m_stop.load(); }
    // The stop flag, for fetches that a stop cancels.
    const std::atomic<bool>* stopFlag() const { return &m_stop; }
    // Wakes every waiter (takers, sleepers, groups) to look at the run's state again.
    void wakeAll();
    // Sleeps, waking early for a stop.
    void sleep(std::chrono::milliseconds d);

private:
    struct Group {
        FetchGroup* group = nullptr;
        bool waiting = false;
    };
    void wakeAllLocked();

    mutable std::mutex m_m;
    std::condition_variable m_takers;
    std::condition_variable m_sleepers;
    std::deque<QueueEntry> m_entries;
    std::vector<Group> m_groups;
    std::atomic<bool> m_stop{false};
};

} // namespace torvane
