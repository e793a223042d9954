/*
 * Hands entries from the pushing threads to the taking ones in first-in, first-out order under one
 * mutex. Takers block on a condition variable, while a fetch group arms itself and is woken
 * through its own wakeup. After stop, push refuses new entries, so the queue stays empty and every
 * wait returns at once.
 */
#include "harvest/RunQueue.h"

#include "base/DownUrl.h"

#include <algorithm>

namespace torvane {

void RunQueue::push(QueueEntry entry, const std::function<void()>& alsoLocked)
{
    {
        std::lock_guard<std::mutex> lock(m_m);
        // Checked under the lock, so no entry can slip in after stop has emptied the queue;
        // alsoLocked does not run either, and nothing is counted for a dropped entry.
        if (m_stop)
            return;
        m_entries.push_back(std::move(entry));
        if (alsoLocked)
            alsoLocked();
        for (Group& g : m_groups) {
            if (g.waiting) {
                // Clearing the flag spends this group's wakeup: a second push before it arms again
                // wakes the next waiting group instead.
                g.waiting = false;
                g.group->wakeup();
                break;
            }
        }
    }
    m_takers.notify_one();
}

bool RunQueue::take(QueueEntry* entry)
{
    std::unique_lock<std::mutex> lock(m_m);
    m_takers.wait(lock, [&] { return m_stop || !m_entries.empty(); });
    if (m_stop)
        return false;
    *entry = std::move(m_entries.front());
    m_entries.pop_front();
    return true;
}

bool RunQueue::waitForEntry()
{
    // The entry is not reserved: another thread may take it before the caller does, so a following
    // takeUpTo can still come back empty.
    std::unique_lock<std::mutex> lock(m_m);
    m_takers.wait(lock, [&] { return m_stop || !m_entries.empty(); });
    return !m_stop;
}

std::vector<QueueEntry> RunQueue::takeUpTo(int n)
{
    std::vector<QueueEntry> out;
    std::lock_guard<std::mutex> lock(m_m);
    while (int(out.size()) < n && !m_entries.empty()) {
        out.push_back(std::move(m_entries.front()));
        m_entries.pop_front();
    }
    return out;
}

bool RunQueue::empty() const
{
    std::lock_guard<std::mutex> lock(m_m);
    return m_entries.empty();
}

void RunQueue::clear()
{
    std::lock_guard<std::mutex> lock(m_m);
    m_entries.clear();
}

void RunQueue::joinGroup(FetchGroup* group)
{
    std::lock_guard<std::mutex> lock(m_m);
    m_groups.push_back({group, false});
}

void RunQueue::leaveGroup(FetchGroup* group)
{
    std::lock_guard<std::mutex> lock(m_m);
    m_groups.erase(std::remove_if(m_groups.begin(), m_groups.end(), [group](const Group& g) { return g.group == group; }),
                   m_groups.end());
}

bool RunQueue::armWait(FetchGroup* group)
{
    // Looking for entries and arming happen under one lock; otherwise a push between the two would
    // find no waiting group and its entry would wake nobody.
    std::lock_guard<std::mutex> lock(m_m);
    if (!m_entries.empty())
        return false;
    for (Group& g : m_groups)
        if (g.group == group)
            g.waiting = true;
    return true;
}

void RunQueue::disarmWait(FetchGroup* group)
{
    std::lock_guard<std::mutex> lock(m_m);
    for (Group& g : m_groups)
        if (g.group == group)
            g.waiting = false;
}

void RunQueue::stop()
{
    // The flag is atomic, yet it is set under the lock so that a thread which has just tested it
    // and is about to block cannot miss the notification.
    std::lock_guard<std::mutex> lock(m_m);
    m_stop = true;
    m_entries.clear();
    wakeAllLocked();
}

void RunQueue::wakeAll()
{
    std::lock_guard<std::mutex> lock(m_m);
    wakeAllLocked();
}

void RunQueue::wakeAllLocked()
{
    for (Group& g : m_groups)
        g.group->wakeup();
    m_takers.notify_all();
    m_sleepers.notify_all();
}

void RunQueue::sleep(std::chrono::milliseconds d)
{
    std::unique_lock<std::mutex> lock(m_m);
    m_sleepers.wait_for(lock, d, [&] { return m_stop.load(); });
}

} // namespace torvane
