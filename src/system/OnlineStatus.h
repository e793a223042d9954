#pragma once
// Online status: an asynchronous HTTP check every few seconds of a list of addresses (the setting
// OnlineCheckUrls), tried in their order until one answers; the display turns to offline only
// after three failed checks in a row and back to online with the first success.

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

class QTimer;

namespace torvane {

// One HTTP request at a time, on a thread of its own; the result arrives on the thread that owns
// the checker. Connected means the answer's status code was 200 or 302.
class TInternetChecker : public QObject {
    Q_OBJECT
public:
    explicit TInternetChecker(QObject* parent = nullptr);
    // A check in flight is abandoned at once; its result is never delivered.
    ~TInternetChecker() override;

    void setUrl(const QString& url) { m_url = url; }
    QString url() const { return m_url; }
    // "host:port" of a proxy server; empty: a direct connection (the environment's proxy
    // variables are not used either).
    void setProxy(const QString& proxy) { m_proxy = proxy; }
    QString proxy() const { return m_proxy; }
    // Time-outs of one check.
    void setTimeouts(int connectMs, int totalMs);

    // Starts one request of the URL, bypassing caches, and returns at once. Does nothing when
    // the URL is empty or a check is in flight.
    void check();
    // From check() until the result has been delivered.
    bool busy() const { return m_busy; }

Q_SIGNALS:
    void completed(bool connected);

private:
    struct Flight {
        std::atomic<bool> cancelled{false};
    };
    void finish(bool connected);

    QString m_url;
    QString m_proxy;
    int m_connectMs = 5000;
    int m_totalMs = 10000;
    bool m_busy = false;
    std::shared_ptr<Flight> m_flight;
    std::thread m_thread;
};

// The state of the display: online at first; offline after three failures in a row.
struct OnlineState {
    bool lastConnected = true;
    int failures = 0;
    bool online = true;
};

struct OnlineStep {
    bool changed = false; // the display turned (to online or to offline)
};
// Applies the result of one check.
OnlineStep ApplyOnlineResult(OnlineState& state, bool connected);

class TOnlineMonitor : public QObject {
    Q_OBJECT
public:
    // The addresses of one check, tried in their order until one answers. No address switches
    // the checks off: the display stays online.
    explicit TOnlineMonitor(const QStringList& addresses, QObject* parent = nullptr);

    TInternetChecker* checker() const { return m_checker; }
    // The timer "timChkOnline", 6000 ms.
    QTimer* timer() const { return m_timer; }
    QStringList addresses() const { return m_addresses; }
    // New addresses count from the next check on.
    void setAddresses(const QStringList& addresses) { m_addresses = addresses; }
    // The proxy of the checks: "address:port" when on, else a direct connection.
    void setProxy(bool on, const QString& address, const QString& port);
    // Starts the first check and the timer.
    void start();

    bool online() const { return m_state.online; }
    int failures() const { return m_state.failures; }

public Q_SLOTS:
    // A timer tick: when no check is in flight, starts one with the first address.
    void tick();

Q_SIGNALS:
    // The display turned to online (true) or offline (false).
    void onlineChanged(bool online);

private:
    void completed(bool connected);

    QStringList m_addresses;
    TInternetChecker* m_checker;
    QTimer* m_timer;
    OnlineState m_state;
    QStringList m_round; // the addresses of the check in flight still to try after this one
};

} // namespace torvane
