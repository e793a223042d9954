#pragma once
// The upgrade itself, without its window: read the maker's signed release manifest, compare its
// release with the installed one (ver.ini, or the updater's own build when ver.ini records none),
// download the new main program and the new engine database with resume and check each against
// the manifest; only when everything is verified, wait for a command-line harvest of this
// directory to finish, ask the running main program to close, and put the files in place.
// Nothing is installed unverified, no older release replaces a newer one, and the installed files
// stay as they were until a complete, verified replacement takes their name in one rename. Every
// file written is a plain file of the program directory: links at the names of downloads or
// installed files are replaced, never written through.

#include "updater/Download.h"
#include "updater/Processes.h"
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
    // The installed release number, beside the version text in ver.ini.
    static QString releaseKey() { return QStringLiteral("Release"); }
    // The signed manifest of the newest release and its detached signature.
    static QString manifest() { return QStringLiteral("release.txt"); }
    static QString manifestSignature() { return QStringLiteral("release.txt.sig"); }
};

struct UpgradeOptions {
    QString programDir;   // with a trailing separator
    UpdaterConfig config;
    DownloadOptions download;
    // The release this updater was built with (shipped together with the main program): what is
    // installed when ver.ini records no release, as in a fresh installation. 0 and empty: unknown.
    qint64 builtRelease = 0;
    QString builtVersion;
    // How long the main program has to close after it was asked to, before it is killed.
    int closeWaitMs = 30000;
    // How often a harvest's lock is tried again while the upgrade waits for it.
    int lockPollMs = 250;
    // Ends the running main program (its executable path). Empty: EndProcessesRunning with
    // closeWaitMs and the stop flag.
    std::function<EndOutcome(const QString& exe)> endProgram;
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

// True when the version text a is older than b: their runs of digits, read as numbers, compare
// in order (a missing run counts as 0), so "1.5" is older than "3.0" and "2.9" older than "2.10".
// A text without digits is never older, nor is anything older than it.
bool VersionIsOlder(const QString& a, const QString& b);

// The installed version text (empty when there is none) and release number (0 when none).
QString InstalledVersion(const QString& programDir);
qint64 InstalledRelease(const QString& programDir);
// Records an installed release in ver.ini. The version text is kept byte for byte: one with blanks
// at either end (or in double quotes) is written in double quotes, which reading removes.
bool WriteInstalled(const QString& programDir, const QString& version, qint64 release);

} // namespace torvane::updater
