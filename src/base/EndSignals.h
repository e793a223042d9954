#pragma once
// The signals that end a program from outside: SIGTERM (a log-out, a service stop, the updater),
// SIGINT (Ctrl-C) and SIGHUP (the terminal or the session went away). While a watcher lives they
// no longer kill the process where it stands; each one becomes the Qt signal endRequested on the
// watcher's thread, so the program can run its normal close (stop the run, save, close the
// database files). The handler itself only writes the signal number into a pipe, which is safe
// inside a signal handler; the watcher reads the pipe in the event loop.
//
// SIGPIPE (a write to a pipe nobody reads any more: `torvane-cli harvest | head`) is caught too,
// so a closed standard output or error never kills the process where it stands; the write fails
// and is ignored. Where the watcher is asked to (ClosedOutput::Ends, a command-line run whose
// reader went away), a SIGPIPE while standard output or error is such a pipe ends the program
// like SIGTERM, once. A SIGPIPE of any other pipe or socket (a fetch, a database connection) is
// left to the write that met it.
//
// One watcher at a time per process; the previous handlers come back when it is destroyed.

#include <QList>
#include <QObject>

class QSocketNotifier;

namespace torvane {

class EndSignalWatcher : public QObject {
    Q_OBJECT
public:
    enum class ClosedOutput { Ignored, Ends };
    explicit EndSignalWatcher(QObject* parent = nullptr, ClosedOutput closedOutput = ClosedOutput::Ignored);
    ~EndSignalWatcher() override;

    // False when the handlers could not be installed (another watcher lives, or no pipe).
    bool isActive() const { return m_active; }
    // The first signal received so far, 0 when none. It also sees a signal that came while no
    // event loop ran; endRequested for it follows from the event loop.
    int received();

    // "SIGTERM", "SIGINT", "SIGHUP", "SIGPIPE", or the number.
    static QString signalName(int signalNumber);
    // Whether standard output or standard error is a pipe or socket whose reader has gone.
    static bool outputClosed();

Q_SIGNALS:
    void endRequested(int signalNumber);

private:
    // Reads the signals waiting in the pipe; true when there were any.
    bool drain();
    void deliver();

    bool m_active = false;
    bool m_endOnClosedOutput = false;
    bool m_closedOutputSeen = false; // a SIGPIPE of a closed output was reported already
    int m_first = 0;
    QList<int> m_pending; // read from the pipe, endRequested not emitted yet
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace torvane
