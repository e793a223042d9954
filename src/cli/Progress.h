#pragma once
// The progress display of the long verbs, on standard error:
//  - on a terminal, one status line rewritten in place (at most five times a second);
//  - elsewhere (cron, a pipe), the status line every 10 seconds;
//  - with --verbose, the verb's own line per step, and no status line;
//  - with --quiet, nothing but the summary and errors.
// Messages (a state change, a warning) end the status line first so that they never mix.

#include "cli/Cli.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>

namespace torvane::cli {

enum class ProgressMode { InPlace, Periodic, Verbose, Quiet };

// The options every long verb takes.
inline CliOption VerboseOption() { return Flag(QStringLiteral("verbose")); }
inline CliOption QuietOption() { return Flag(QStringLiteral("quiet")); }

// --quiet wins over --verbose; without either, InPlace when standard error is a terminal. A verb
// without lines of its own (ownLines false) shows the status line under --verbose too.
ProgressMode ProgressModeOf(const CliArgs& args, bool ownLines = true);

// "H:MM:SS" of a number of seconds.
QString ClockText(qint64 seconds);

class ProgressLine {
public:
    // status: builds the current status line (called only when it is shown).
    ProgressLine(ProgressMode mode, std::function<QString()> status, int periodMs = 10000);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    ProgressMode mode() const { return m_mode; }
    bool verbose() const { return m_mode == ProgressMode::Verbose; }
    // Milliseconds since the display was made.
    qint64 elapsedMs() const { return m_clock.elapsed(); }

    // Something changed: shows the status line when it is due (force: now).
    void tick(bool force = false);
    // A line of its own (not in --quiet).
    void message(const QString& text);
    // A line of --verbose only.
    void detail(const QString& text);
    // A line of the verb's result on standard output, written as Out() writes it. When standard
    // output is a terminal as well, the status line steps aside for it and comes back below it.
    void result(const QString& text);
    // Ends the status line. On a terminal the final state is shown first, so that the line stays
    // as the last state also after a run too short for an update.
    void finish();

private:
    void clearLine();
    void endLine();

    ProgressMode m_mode;
    std::function<QString()> m_status;
    int m_periodMs;
    QElapsedTimer m_clock;
    qint64 m_lastShown = -1;
    bool m_lineOpen = false; // a status line without its line end is on the terminal
    bool m_finished = false; // finished, and nothing happened since
};

// Runs work on a thread of its own and returns once it has ended. Meanwhile this thread's event
// loop runs, so what the work posts to this thread is handled in order, and the status line moves
// on every 250 ms (on a terminal its elapsed time counts while a single long step runs).
void RunWithProgress(ProgressLine& progress, const std::function<void()>& work);

} // namespace torvane::cli
