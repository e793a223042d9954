#pragma once
// The periodic version check: at most once in 13 hours the program reads the maker's version
// page and compares its two release dates with the installed ones kept in Update.ini. A newer
// program is announced by a notice; newer engine data start the engine update script. The check
// runs off the window's thread and fails quietly without a network.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace torvane {

struct InstallConfig;

// Update.ini in the program directory, section "main".
struct UpdateBook {
    QDateTime lastUpdate;     // release of the installed program
    QDateTime lastDataUpdate; // release of the installed engine data
    QDateTime lastCheck;      // the last completed check

    static QString fileName() { return QStringLiteral("Update.ini"); }
    // Missing or unreadable values are 1 January 2005, 00:00.
    static UpdateBook load(const QString& programDir);
};

// Reads a date, or a date and a time, the way people write them: "2026-3-1", "2026/03/01",
// "2026-03-01 14:05", "2026-3-1 14:05:09", "2026-03-01T14:05:09". Local time.
std::optional<QDateTime> ParseLooseDateTime(const QString& text);

// The text of the notice that announces a newer program.
QString NewVersionNoticeText();

// The address of the version page, and of the new-features page, on the configured hosts.
QString VersionPageAddress(const InstallConfig& config);
QString NewFeaturesAddress(const InstallConfig& config);

struct VersionCheckOptions {
    QString programDir;       // with a trailing separator
    QString versionUrl;       // the version page
    QDateTime now;            // the clock; invalid: the current time
    // Downloads a page; GetHtml when empty.
    std::function<QByteArray(const QString&)> fetch;
};

struct VersionCheckResult {
    bool checked = false;    // 13 hours had passed: the page was asked for and LastCheck written
    bool newProgram = false; // the page announces a program later than LastUpdate
    bool newData = false;    // the page announces engine data later than LastDataUpdate
};

// Reads Update.ini; when at least 13 whole hours lie between now and LastCheck, downloads the
// version page, compares its dates and writes LastCheck = now. Nothing else is changed.
VersionCheckResult CheckForNewVersion(const VersionCheckOptions& options);

// The engine update script of the program directory; empty when there is none.
QString EngineUpdateScript(const QString& programDir);

} // namespace torvane
