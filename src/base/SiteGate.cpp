/*
 * Keeps one record per host and port in a process-wide map under one mutex, and lets threads wait
 * on one condition variable until their host allows a request. A SiteTurn takes a connection slot
 * in its constructor, start() then claims the moment of sending, and the destructor gives the slot
 * back. A pause set by PauseSite holds back both steps. The waiting loops reread the cancel flag
 * and the host's state on every pass, so a change also reaches turns that already wait.
 */
#include "base/SiteGate.h"

#include <QDateTime>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace torvane {

namespace {

using Clock = std::chrono::steady_clock;

struct Host {
    int inFlight = 0;
    Clock::time_point nextStart{};  // the delay after the last start
    Clock::time_point pausedUntil{}; // the site's own pause
};

struct Gate {
    std::mutex m;
    std::condition_variable cv;
    SitePolicy policy;
    std::map<QString, Host> hosts;
    // Lets AnySitePaused poll without the mutex. PauseSite compares and stores it while holding
    // the mutex, so a shorter pause cannot overwrite a later end.
    std::atomic<qint64> pausedUntilMs{0}; // epoch ms when the last pause of any host ends
};

Gate& gate()
{
    // Never destroyed: fetches may still run on other threads while the process ends.
    static Gate* g = new Gate;
    return *g;
}

} // namespace

void SetSitePolicy(const SitePolicy& policy)
{
    Gate& g = gate();
    {
        std::lock_guard<std::mutex> lock(g.m);
        g.policy.maxConnections = qMax(0, policy.maxConnections);
        g.policy.delayMs = qMax(0, policy.delayMs);
    }
    g.cv.notify_all();
}

SitePolicy CurrentSitePolicy()
{
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.m);
    return g.policy;
}

QString SiteKey(const QString& address)
{
    const QString full = address.contains(QStringLiteral("://")) ? address : QStringLiteral("http://") + address;
    const QUrl url(full);
    if (url.host().isEmpty())
        return {};
    const int defaultPort = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    return url.host().toLower() + QLatin1Char(':') + QString::number(url.port(defaultPort));
}

qint64 RetryAfterMs(const QByteArray& value)
{
    const QByteArray v = value.trimmed();
    if (v.isEmpty())
        return -1;
    bool ok = false;
    const qint64 seconds = v.toLongLong(&ok);
    // Capped in seconds before the multiplication, which therefore cannot overflow: "120" gives
    // 120000, "86400" gives 600000.
    if (ok)
        return seconds < 0 ? -1 : qMin(seconds, kMaxSitePauseMs / 1000) * 1000;
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(v), Qt::RFC2822Date);
    if (!when.isValid())
        return -1;
    // A date already past gives 0, which PauseSite ignores.
    return qBound<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(when), kMaxSitePauseMs);
}

void PauseSite(const QString& address, qint64 ms)
{
    const QString key = SiteKey(address);
    if (key.isEmpty() || ms <= 0)
        return;
    ms = qMin(ms, kMaxSitePauseMs);
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.m);
    Host& h = g.hosts[key];
    h.pausedUntil = std::max(h.pausedUntil, Clock::now() + std::chrono::milliseconds(ms));
    const qint64 end = QDateTime::currentMSecsSinceEpoch() + ms;
    if (end > g.pausedUntilMs.load())
        g.pausedUntilMs = end;
}

qint64 SitePauseLeftMs(const QString& address)
{
    const QString key = SiteKey(address);
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.m);
    const auto it = g.hosts.find(key);
    if (it == g.hosts.end())
        return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(it->second.pausedUntil - Clock::now()).count();
    return left > 0 ? left : 0;
}

bool AnySitePaused()
{
    return gate().pausedUntilMs.load() > QDateTime::currentMSecsSinceEpoch();
}

SiteTurn::SiteTurn(const QString& address, const std::atomic<bool>* cancel, bool wait)
    : m_key(SiteKey(address)), m_cancel(cancel)
{
    Gate& g = gate();
    std::unique_lock<std::mutex> lock(g.m);
    for (;;) {
        if (cancel && cancel->load())
            return;
        Host& h = g.hosts[m_key];
        const auto now = Clock::now();
        const bool full = g.policy.maxConnections > 0 && h.inFlight >= g.policy.maxConnections;
        if (!full && h.pausedUntil <= now) {
            ++h.inFlight;
            m_granted = true;
            return;
        }
        if (!wait)
            return;
        // Short slices, so that a cancel or a changed policy is seen promptly.
        auto until = now + std::chrono::milliseconds(100);
        // Only with a free slot does the end of the pause shorten the slice. On a full host that
        // end may already have passed, and waiting until it would return at once and spin.
        if (!full && h.pausedUntil < until)
            until = h.pausedUntil;
        g.cv.wait_until(lock, until);
    }
}

bool SiteTurn::start(bool wait)
{
    if (!m_granted)
        return false;
    Gate& g = gate();
    std::unique_lock<std::mutex> lock(g.m);
    for (;;) {
        if (m_cancel && m_cancel->load())
            return false;
        Host& h = g.hosts[m_key];
        const auto now = Clock::now();
        const auto ready = std::max(h.nextStart, h.pausedUntil);
        if (ready <= now) {
            // Claimed under the mutex, so threads that are ready together still go out one by one:
            // with delayMs 1000, three of them start at about 0, 1000 and 2000 ms.
            h.nextStart = now + std::chrono::milliseconds(g.policy.delayMs);
            return true;
        }
        if (!wait)
            return false;
        g.cv.wait_until(lock, std::min(ready, now + std::chrono::milliseconds(100)));
    }
}

SiteTurn::~SiteTurn()
{
    // A turn that was not granted never raised inFlight, so it must not lower it.
    if (!m_granted)
        return;
    Gate& g = gate();
    {
        std::lock_guard<std::mutex> lock(g.m);
        Host& h = g.hosts[m_key];
        --h.inFlight;
    }
    // Waiters of every host share this condition variable; waking just one could pick a thread of
    // another host and leave the freed slot unnoticed until a slice ends.
    g.cv.notify_all();
}

} // namespace torvane
