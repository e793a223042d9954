/*
 * Probes a list of addresses over HTTP and turns the results into an online or offline state that
 * does not flicker. A timer tick starts a round with the first address; the checker runs curl on a
 * worker thread and posts the result back as a queued call, so the owner's thread needs a running
 * event loop. There finish() joins the worker and emits completed(), and the monitor either tries
 * the next address or hands the round's result to ApplyOnlineResult(). The worker gets copies of
 * the settings and shares just the cancel flag with the checker.
 */
#include "system/OnlineStatus.h"

#include <QPointer>
#include <QTimer>

#include <curl/curl.h>

#include <mutex>

namespace torvane {

namespace {

// Points at the flag inside the Flight, which the worker's lambda keeps alive through its
// shared_ptr.
struct Transfer {
    const std::atomic<bool>* cancelled;
};

// Only the status line matters: the body is refused at its first byte.
size_t dropBody(char*, size_t, size_t, void*)
{
    // Taking fewer bytes than offered makes curl abort; the status code has arrived by then and
    // stays readable.
    return 0;
}

int stopWhenCancelled(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return makes curl abort the transfer, so the destructor's join need not wait for
    // the time-out.
    return static_cast<Transfer*>(data)->cancelled->load() ? 1 : 0;
}

bool checkOnce(const QByteArray& url, const QByteArray& proxy, int connectMs, int totalMs,
               const std::atomic<bool>* cancelled)
{
    static std::once_flag globalInit;
    // Each check runs on a new thread, so the global set-up is guarded to happen once per process.
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* h = curl_easy_init();
    if (!h)
        return false;
    Transfer transfer{cancelled};
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its time-outs, which do not suit a worker thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A 302 already counts as connected, so its target is not fetched.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(connectMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(totalMs));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Mozilla/5.0 (X11; Linux x86_64) Torvane online check");
    // An empty proxy text means a direct connection, whatever the environment says.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.constData());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, dropBody);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, stopWhenCancelled);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // The return value is no measure here: an answer with a body ends in a write error because of
    // dropBody(). Without any answer the code below stays 0, which gives false.
    curl_easy_perform(h);
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(h);
    // curl does not copy the list, so it is freed after the handle.
    curl_slist_free_all(headers);
    return code == 200 || code == 302;
}

} // namespace

TInternetChecker::TInternetChecker(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("InternetChecker"));
}

TInternetChecker::~TInternetChecker()
{
    // The flag goes up before the join; otherwise the join could wait for the whole time-out, 10 s
    // by default.
    if (m_flight)
        m_flight->cancelled = true;
    if (m_thread.joinable())
        m_thread.join();
}

void TInternetChecker::setTimeouts(int connectMs, int totalMs)
{
    // curl reads 0 as "use the default" or "no limit", so the floor of 1 ms keeps both limits in
    // force.
    m_connectMs = qMax(1, connectMs);
    m_totalMs = qMax(1, totalMs);
}

void TInternetChecker::check()
{
    if (m_url.isEmpty() || m_busy)
        return;
    // Assigning to a std::thread that is still joinable would end the program.
    if (m_thread.joinable())
        m_thread.join();
    m_busy = true;
    // A new Flight per check ties a cancellation to one request; worker and queued call share its
    // ownership.
    auto flight = std::make_shared<Flight>();
    m_flight = flight;
    m_thread = std::thread([this, flight, url = m_url.toUtf8(), proxy = m_proxy.toUtf8(), connectMs = m_connectMs,
                            totalMs = m_totalMs] {
        const bool connected = checkOnce(url, proxy, connectMs, totalMs, &flight->cancelled);
        if (flight->cancelled)
            return;
        // The destructor joins this thread before the checker goes, so the checker still lives
        // here; a result posted to a checker destroyed later is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, flight, connected] {
                if (!flight->cancelled)
                    finish(connected);
            },
            Qt::QueuedConnection);
    });
}

void TInternetChecker::finish(bool connected)
{
    if (m_thread.joinable())
        m_thread.join();
    // Cleared before the signal, because a slot may call check() at once for the next address, and
    // check() returns early while busy.
    m_busy = false;
    Q_EMIT completed(connected);
}

// From online, failures one and two change nothing, the third sets changed and turns the state
// offline, and a fourth only counts on. One success resets the count to 0.
OnlineStep ApplyOnlineResult(OnlineState& state, bool connected)
{
    OnlineStep step;
    state.lastConnected = connected;
    if (connected) {
        state.failures = 0;
        step.changed = !state.online;
        state.online = true;
        return step;
    }
    ++state.failures;
    if (state.failures >= 3) {
        step.changed = state.online;
        state.online = false;
    }
    return step;
}

TOnlineMonitor::TOnlineMonitor(const QStringList& addresses, QObject* parent)
    : QObject(parent), m_addresses(addresses), m_checker(new TInternetChecker(this)), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("onlineMonitor"));
    m_timer->setObjectName(QStringLiteral("timChkOnline"));
    m_timer->setInterval(6000);
    connect(m_timer, &QTimer::timeout, this, &TOnlineMonitor::tick);
    connect(m_checker, &TInternetChecker::completed, this, &TOnlineMonitor::completed);
}

void TOnlineMonitor::setProxy(bool on, const QString& address, const QString& port)
{
    m_checker->setProxy(on ? address + QLatin1Char(':') + port : QString());
}

void TOnlineMonitor::start()
{
    // The timer fires first after a full interval, so the first check is started by hand.
    tick();
    m_timer->start();
}

void TOnlineMonitor::tick()
{
    // A round of slow addresses can outlast the 6 s interval; ticks that fall into it are skipped.
    if (m_checker->busy() || m_addresses.isEmpty())
        return;
    // Works on a copy: with A, B, C the checker gets A and the round keeps B, C, whatever
    // setAddresses() does meanwhile.
    m_round = m_addresses;
    m_checker->setUrl(m_round.takeFirst());
    m_checker->check();
}

void TOnlineMonitor::completed(bool connected)
{
    // A failed address hands the check on to the next one at once; the check fails only when
    // none answered, so one site that is down or blocked on this network is no alarm.
    if (!connected && !m_round.isEmpty()) {
        m_checker->setUrl(m_round.takeFirst());
        m_checker->check();
        return;
    }
    // An answer from B drops C untried, and the round counts as one success.
    m_round.clear();
    const OnlineStep step = ApplyOnlineResult(m_state, connected);
    if (step.changed)
        Q_EMIT onlineChanged(m_state.online);
}

} // namespace torvane
