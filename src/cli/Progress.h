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
    // Ends the status line (the terminal's line stays as the last state).
    void finish();

private:
    void clearLine();

    ProgressMode m_mode;
    std::function<QString()> m_status;
    int m_periodMs;
    QElapsedTimer m_clock;
    qint64 m_lastShown = -1;
    bool m_lineOpen = false; // a status line without its line end is on the terminal
};

} // namespace torvane::cli
