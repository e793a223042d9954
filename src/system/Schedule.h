#pragma once
// Scheduled harvest runs: a once-a-second check that starts the run of the scheduled engines at
// the configured minute of the configured week days, at most once until the scheduler's mark is
// cleared (by confirming the system parameters dialog). The clock can be replaced, so a schedule
// can be run without waiting for real time.

#include <QDateTime>
#include <QObject>

#include <functional>

class QTimer;

namespace torvane {

struct Settings;

// True when a check at now falls on the start minute (seconds ignored) of a day the week-day
// text enables (the ISO day number followed by a comma).
bool ScheduleDue(const QString& zone, const QTime& start, const QDateTime& now);
// The first start at or after now's minute, or an invalid time when no day is enabled.
QDateTime NextScheduledRun(const QString& zone, const QTime& start, const QDateTime& now);

class TScheduler : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    explicit TScheduler(Settings& settings, QObject* parent = nullptr);

    // The timer "timTask", 1000 ms; enabled exactly while scheduled runs are on.
    QTimer* timer() const { return m_timer; }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Tells whether a harvest run is going on; a tick then does nothing.
    void setRunningProbe(std::function<bool()> running) { m_running = std::move(running); }

    // The run has been started since the mark was last cleared.
    bool marked() const { return m_marked; }
    void clearMark() { m_marked = false; }
    // Enables the timer exactly when the TeskAuto setting is on.
    void applySettings();

public Q_SLOTS:
    // One check: nothing while marked or while a run goes, or off the scheduled minute; else
    // sets the mark and asks for the run.
    void tick();

Q_SIGNALS:
    void startRequested();

private:
    Settings& m_settings;
    QTimer* m_timer;
    Clock m_clock;
    std::function<bool()> m_running;
    bool m_marked = false;
};

} // namespace torvane
