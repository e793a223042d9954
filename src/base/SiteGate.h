#pragma once
// Politeness towards the sites the program reads: one gate per host, shared by every thread of
// the process, so that all engines and workers of a harvest together keep to
//  - at most `maxConnections` fetches in flight to one host (0: no limit),
//  - at least `delayMs` between the starts of two requests to one host,
//  - a pause a site asked for (429 or 503 with Retry-After) before the next request to it.
// The fetchers pass every request through the gate of its host.

#include <QString>

#include <atomic>

namespace torvane {

struct SitePolicy {
    int maxConnections = 0; // fetches in flight to one host at once; 0: no limit
    int delayMs = 0;        // least time between the starts of two requests to one host
};

// The longest pause a site's Retry-After can impose.
inline constexpr qint64 kMaxSitePauseMs = 10 * 60 * 1000;

void SetSitePolicy(const SitePolicy& policy);
SitePolicy CurrentSitePolicy();

// The gate's key of an address: its host and port, lower-cased ("example.com:80"). Empty when the
// address names no host.
QString SiteKey(const QString& address);

// Reads a Retry-After value (seconds, or an HTTP date) as milliseconds from now, bounded to
// 0..kMaxSitePauseMs; -1 when the text is neither.
qint64 RetryAfterMs(const QByteArray& value);

// Makes the next request to the address's host wait `ms` from now (bounded at kMaxSitePauseMs).
// A longer pause already set stays.
void PauseSite(const QString& address, qint64 ms);
// What is left of the pause of the address's host, in ms; 0 when none.
qint64 SitePauseLeftMs(const QString& address);
// True while any host is paused (cheap: for status displays that poll).
bool AnySitePaused();

// One request's turn at its host: waits, in slices that watch *cancel, until the host has a free
// connection and its pause has passed. The connection is given back when it ends. With wait
// false it does not wait: granted() tells whether the host was free at once.
class SiteTurn {
public:
    SiteTurn(const QString& address, const std::atomic<bool>* cancel, bool wait = true);
    ~SiteTurn();
    SiteTurn(const SiteTurn&) = delete;
    SiteTurn& operator=(const SiteTurn&) = delete;
    // False when *cancel became true while waiting: the request must not be sent.
    bool granted() const { return m_granted; }
    // Called right before the request goes out, once its connection is made: waits until the
    // host's delay since the last request (and a pause) has passed, and counts this request's
    // start from now, so that a connection that took long to open never brings two requests
    // closer than the delay. False when *cancel became true while waiting, or, with wait false,
    // when the request would have to wait.
    bool start(bool wait = true);

private:
    QString m_key;
    const std::atomic<bool>* m_cancel = nullptr;
    bool m_granted = false;
};

} // namespace torvane
