#pragma once
// The upgrade itself, without its window: compare the installed version (ver.ini) with the
// maker's, end the running main program of this directory, download the new main program and the
// new engine database with resume, check each against its detached signature, and put them in
// place. Nothing is installed unverified, and the installed files stay as they were until a
// complete, verified replacement takes their name in one rename.

#include "updater/Download.h"
#include "updater/UpdaterConfig.h"

#include <QString>

#include <atomic>
#include <functional>

namespace torvane::updater {

// What the upgrade shows and asks. The window forwards these to its thread; tests record them.
class UpgradeUi {
public:
    virtual ~UpgradeUi() = default;
    virtual void status(const QString& text) = 0;
    virtual void progress(int position) = 0; // 0 to 10000
    virtual void message(const QString& text) = 0;
    virtual bool ask(const QString& text) = 0; // Yes / No
};

// The installed files and the remote files.
struct Names {
    static QString program() { return QStringLiteral("torvane"); }
    static QString database() { return QStringLiteral("main.jdb"); }
    static QString databaseDownload() { return QStringLiteral("main.rar"); }
    static QString versionFile() { return QStringLiteral("ver.ini"); }
    static QString versionSection() { return QStringLiteral("版本"); }
    static QString remoteVersion() { return QStringLiteral("ver.txt"); }
};

struct UpgradeOptions {
    QString programDir;   // with a trailing separator
    UpdaterConfig config;
    DownloadOptions download;
    // Ends the running main program (its executable path). Empty: EndProcessesRunning.
    std::function<void(const QString& exe)> endProgram;
};

// The status text of one progress report; empty when the announced size is below 3 KB (nothing
// is shown then).
QString ProgressText(const QString& fileName, qint64 total, qint64 done, qint64 elapsedMs, qint64 attemptBytes);
// The progress bar's position (0 to 10000) for a report; -1 when the size is unknown.
int ProgressPosition(qint64 total, qint64 done);

enum class UpgradeResult { UpToDate, Installed, Failed, Stopped };

// Runs a whole upgrade on the calling thread. options.download.cancel stops it between and
// inside downloads.
UpgradeResult RunUpgrade(const UpgradeOptions& options, UpgradeUi& ui);

// The installed version text (empty when there is none).
QString InstalledVersion(const QString& programDir);

} // namespace torvane::updater
