#pragma once
// How a harvest run fetches its pages: one attempt with the raw request or the system fetch, or
// an attempt with its retries (a time-out, a broken connection or a 5xx answer is tried again
// after a pause that grows with each try and that a stop cuts short), and the run's page
// counters: pages requested (every attempt) and pages that still failed after their retries.
// A stop's cancel is no failure.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>

namespace torvane {

class RunQueue;
struct FetchStatus;

// The key a failed page is counted under in the run report: its HTTP status ("403", "500"),
// "capped" for a page cut at the size cap, "certificate", or "network" (no answer: a time-out,
// a broken connection).
QString FailedStatusKey(const FetchStatus& status);

class RunFetcher {
public:
    // Pauses between tries sleep on the queue, so its stop ends them; a stopped queue also ends
    // the retries.
    explicit RunFetcher(RunQueue& queue) : m_queue(queue) {}
    RunFetcher(const RunFetcher&) = delete;
    RunFetcher& operator=(const RunFetcher&) = delete;

    // Tries after the first (0 to 10) and the pause before the second try; the n-th retry waits
    // n times as long.
    void setRetries(int retries, int pauseMs);

    // One attempt at a page, counted as requested.
    QByteArray fetchOnce(const QString& url, bool raw, bool referer, const QString& cookie, FetchStatus* status);
    // One page with its retries. *failed is set when it still failed; *last is its last status.
    QByteArray fetch(const QString& url, bool raw, bool referer, const QString& cookie, bool* failed = nullptr,
                     FetchStatus* last = nullptr);

    // For fetches driven elsewhere (a fetch group): whether a try that ended so is tried again,
    // the pause before it, and counting its end. A retry that only a stop prevents marks the
    // status cancelled: the page ends as a stopped one, not a failed one.
    bool worthRetry(FetchStatus& status, int attempt) const;
    std::chrono::milliseconds retryPause(int attempt) const;
    // Counts a page whose last try failed (a stop's cancel is no failure); true when it did.
    bool countFailure(const FetchStatus& status);
    // A request that went out (started()) or that its host's pause took back before it did.
    void started() { ++m_fetched; }
    void takenBack() { --m_fetched; }
    // A page counted as failed for another reason (a list page that could not be analysed).
    void countFailed() { ++m_failed; }

    qint64 pagesFetched() const { return m_fetched.load(); }
    qint64 pagesFailed() const { return m_failed.load(); }

private:
    RunQueue& m_queue;
    int m_retries = 0;
    int m_retryPauseMs = 0;
    std::atomic<qint64> m_fetched{0};
    std::atomic<qint64> m_failed{0};
};

} // namespace torvane
