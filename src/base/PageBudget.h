#pragma once
// The bytes of web pages that the program holds at once, kept to one budget shared by every
// thread. A harvest worker takes a lease for each page it works on; the fetches of its thread
// charge the page's bytes to that lease as they arrive (weighted for the texts decoded from them),
// and a fetch that finds the budget used up waits for room before it reads on. The lease gives
// its bytes back when the worker is done with the page. So a harvest of huge pages stays within
// the budget whatever the number of threads. Fetches outside a lease are not counted.

#include <QtGlobal>

#include <atomic>

namespace torvane {

// The budget of a process unless SetPageBudget changes it.
inline constexpr qint64 kDefaultPageBudgetBytes = 256LL * 1024 * 1024;

class PageLease {
public:
    // weight: budget bytes charged for each page byte (its own and those of its decoded copies).
    // A lease that may not wait fails a charge that does not fit at once (for work that can be
    // done later, like fetching ahead).
    explicit PageLease(int weight = 1, bool mayWait = true);
    ~PageLease();
    PageLease(const PageLease&) = delete;
    PageLease& operator=(const PageLease&) = delete;

    // Takes room for `bytes` more page bytes, waiting while the budget is used up. The oldest
    // lease that may wait never waits, so the pages in progress always move on (it may pass the
    // budget by what its own page needs). False when *cancel became true while waiting, or when
    // a lease that may not wait finds no room.
    bool grow(qint64 bytes, const std::atomic<bool>* cancel = nullptr);
    // Gives back everything held.
    void release();
    qint64 held() const;

private:
    quint64 m_seq = 0;
    int m_weight = 1;
    bool m_mayWait = true;
    qint64 m_held = 0;
};

// While one of these lives, the fetches of this thread charge the lease.
class PageLeaseScope {
public:
    explicit PageLeaseScope(PageLease* lease);
    ~PageLeaseScope();
    PageLeaseScope(const PageLeaseScope&) = delete;
    PageLeaseScope& operator=(const PageLeaseScope&) = delete;

private:
    PageLease* m_previous;
};

// The lease of this thread's fetches, or nullptr.
PageLease* CurrentPageLease();

// The budget in bytes (0 or less: no limit).
void SetPageBudget(qint64 bytes);
qint64 PageBudget();
// Bytes held by all leases now, and the most held at once since the process started.
qint64 PageBudgetInUse();
qint64 PageBudgetPeak();

} // namespace torvane
