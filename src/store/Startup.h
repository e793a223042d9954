#pragma once
// The start of either program on its program directory, shared by the desktop program and
// torvane-cli. Each caller shows the outcome its own way (a message box, a line on stderr).

#include "store/Connections.h"
#include "store/InstallConfig.h"

#include <QString>

namespace torvane {

struct Settings;

// A file of this name in the program directory means a data conversion is pending; the script
// performs it and removes the file.
inline const QString kConversionMarkerFile = QStringLiteral("olddata.jdb");
inline const QString kConversionScriptFile = QStringLiteral("dataupdate.sh");

enum class StartupStatus {
    Ok,
    ConversionPending, // nothing was opened; the conversion script has to run first
    DatabasesFailed,   // a database file is missing, damaged or keyed otherwise; nothing written
};

struct StartupResult {
    StartupStatus status = StartupStatus::Ok;
    QString conversionScript; // full path of the conversion script (ConversionPending)
    QString upgradeError;     // Ok, but a schema upgrade step failed with this message
    bool ok() const { return status == StartupStatus::Ok; }
};

// Starts on programDir (with its trailing separator): stops when a data conversion is pending,
// opens both databases, writes the installation file's missing values only once both opened,
// reads the settings into settings and brings the schema up to date. config receives the
// installation's values.
StartupResult StartProgram(const QString& programDir, Connections& db, InstallConfig& config, Settings& settings);

} // namespace torvane
