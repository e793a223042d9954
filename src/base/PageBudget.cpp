/*
 * Keeps one count of page bytes for the whole process, guarded by one mutex, and holds back
 * charges that would pass the limit. A lease draws a sequence number when built; grow adds
 * weighted bytes to the lease and the shared total alike, and release or the destructor takes them
 * off both and wakes the waiting threads. PageLeaseScope hands a lease to its thread through a
 * thread-local pointer.
 */
#include "base/PageBudget.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace torvane {

namespace {

struct BudgetState {
    std::mutex m;
    std::condition_variable room;
    qint64 limit = kDefaultPageBudgetBytes;
    qint64 used = 0;
    qint64 peak = 0;
    quint64 nextSeq = 0;
    std::set<quint64> waiters; // leases that may wait, oldest first
};

BudgetState& budget()
{
    // Never destroyed: worker threads may still end their leases while the process ends.
    static BudgetState* s = new BudgetState;
    return *s;
}

thread_local PageLease* t_lease = nullptr;

} // namespace

PageLease::PageLease(int weight, bool mayWait) : m_weight(qMax(1, weight)), m_mayWait(mayWait)
{
    BudgetState& b = budget();
    std::lock_guard<std::mutex> lock(b.m);
    m_seq = b.nextSeq++;
    if (m_mayWait)
        b.waiters.insert(m_seq);
}

PageLease::~PageLease()
{
    BudgetState& b = budget();
    std::lock_guard<std::mutex> lock(b.m);
    b.used -= m_held;
    m_held = 0;
    // The next lease in the set becomes the oldest and may now pass the limit, so the waiters must
    // be woken even if no bytes were held.
    b.waiters.erase(m_seq);
    b.room.notify_all();
}

bool PageLease::grow(qint64 bytes, const std::atomic<bool>* cancel)
{
    if (bytes <= 0)
        return true;
    const qint64 n = bytes * m_weight;
    BudgetState& b = budget();
    std::unique_lock<std::mutex> lock(b.m);
    while (true) {
        // Without this exception, leases that each hold part of the budget could wait for each
        // other forever. With limit 100, used 90 and n 20, the others wait while the oldest goes
        // on and used becomes 110.
        const bool oldest = m_mayWait && !b.waiters.empty() && *b.waiters.begin() == m_seq;
        if (b.limit <= 0 || b.used + n <= b.limit || oldest) {
            b.used += n;
            m_held += n;
            b.peak = qMax(b.peak, b.used);
            return true;
        }
        if (!m_mayWait || (cancel && cancel->load()))
            return false;
        // Woken by every release; the slice lets a cancel end the wait promptly.
        b.room.wait_for(lock, std::chrono::milliseconds(100));
    }
}

// The lease keeps its sequence number and its place among the waiters.
void PageLease::release()
{
    BudgetState& b = budget();
    std::lock_guard<std::mutex> lock(b.m);
    b.used -= m_held;
    m_held = 0;
    b.room.notify_all();
}

qint64 PageLease::held() const
{
    BudgetState& b = budget();
    std::lock_guard<std::mutex> lock(b.m);
    return m_held;
}

PageLeaseScope::PageLeaseScope(PageLease* lease) : m_previous(t_lease)
{
    t_lease = lease;
}

PageLeaseScope::~PageLeaseScope()
{
    // Restoring the earlier pointer lets scopes nest.
    t_lease = m_previous;
}

PageLease* CurrentPageLease()
{
    return t_lease;
}

void SetPageBudget(qint64 bytes)
{
    BudgetState& b = budget();
    std::lock_guard<std::mutex> lock(b.m);
    b.limit = bytes;
    b.room.notify_all();
}

qint64 PageBudget()
{
    BudgetState& b = budget();
    std::lock_guard<std::mutex> lock(b.m);
    return b.limit;
}

qint64 PageBudgetInUse()
{
    BudgetState& b = budget();
    std::lock_guard<std::mutex> lock(b.m);
    return b.used;
}

qint64 PageBudgetPeak()
{
    BudgetState& b = budget();
    std::lock_guard<std::mutex> lock(b.m);
    return b.peak;
}

} // namespace torvane
