#pragma once
// The signals that end a program from outside: SIGTERM (a log-out, a service stop, the updater),
// SIGINT (Ctrl-C) and SIGHUP (the terminal or the session went away). While a watcher lives they
// no longer kill the process where it stands; each one becomes the Qt signal endRequested on the
// watcher's thread, so the program can run its normal close (stop the run, save, close the
// database files). The handler itself only writes the signal number into a pipe, which is safe
// inside a signal handler; the watcher reads the pipe in the event loop.
//
// One watcher at a time per process; the previous handlers come back when it is destroyed.

#include <QList>
#include <QObject>

class QSocketNotifier;

namespace torvane {

class EndSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit EndSignalWatcher(QObject* parent = nullptr);
    ~EndSignalWatcher() override;

    // False when the handlers could not be installed (another watcher lives, or no pipe).
    bool isActive() const { return m_active; }
    // The first signal received so far, 0 when none. It also sees a signal that came while no
    // event loop ran; endRequested for it follows from the event loop.
    int received();

    // "SIGTERM", "SIGINT", "SIGHUP", or the number.
    static QString signalName(int signalNumber);

Q_SIGNALS:
    void endRequested(int signalNumber);

private:
    // Reads the signals waiting in the pipe; true when there were any.
    bool drain();
    void deliver();

    bool m_active = false;
    int m_first = 0;
    QList<int> m_pending; // read from the pipe, endRequested not emitted yet
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace torvane
