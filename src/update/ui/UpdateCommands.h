#pragma once
// The update side of the main window: the one-shot timer timCheckVer that runs the version check
// 30 seconds after start, and the two "online upgrade" commands (help menu and tool bar) that
// open the program directory's update.sh, which starts the updater.

#include "base/BackgroundJob.h"
#include "update/VersionCheck.h"

#include <QObject>

class QAction;
class QTimer;

namespace torvane {

class TWindowHost;

class TUpdateCommands : public QObject {
    Q_OBJECT
public:
    // Adds the commands to main's help menu and tool bar and starts the timer.
    explicit TUpdateCommands(TWindowHost* main);

    QTimer* timCheckVer() const { return m_timer; }
    // The clock and the fetcher of the check (tests set them).
    void setCheckOptions(const VersionCheckOptions& options) { m_options = options; }

public Q_SLOTS:
    // Runs the check off the window's thread; the notice and the engine update script follow on
    // the window's thread when it is done.
    void checkForNewVersion();
    // Opens update.sh of the program directory; a missing script is reported by name.
    void openUpdater();

Q_SIGNALS:
    void checkFinished(const torvane::VersionCheckResult& result);

private:
    void apply(const VersionCheckResult& result);

    TWindowHost* m_main;
    QTimer* m_timer;
    VersionCheckOptions m_options;
    BackgroundJob m_job;
};

} // namespace torvane
