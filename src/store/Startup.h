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
    ReadOnlyProgramDir, // the program directory cannot be written; nothing was opened
    ConversionPending, // nothing was opened; the conversion script has to run first
    DatabasesFailed,   // a database file is missing, damaged or keyed otherwise; nothing written
};

struct StartupResult {
    StartupStatus status = StartupStatus::Ok;
    QString conversionScript; // full path of the conversion script (ConversionPending)
    QString upgradeError;     // Ok, but a schema upgrade step failed with this message
    bool ok() const { return status == StartupStatus::Ok; }
};

// The seed scripts of an installed program directory: DIR/share/torvane/data beside DIR/bin, or
// an empty text when there are none (a build folder).
QString InstalledSeedDir(const QString& programDir);

// Whether files can be made in the folder by this process: the access check and, because it
// says yes to root on any folder, a trial file that is made and removed again.
bool DirectoryWritable(const QString& dir);

// Starts on programDir (with its trailing separator): stops when the directory is not writable
// (the databases, their journals and the installation file live there) or a data conversion is
// pending; in an installed program directory without either database makes both from the
// seed scripts (one file without the other fails, naming the missing one); opens
// both databases, writes the installation file's missing values only once both opened,
// reads the settings into settings and brings the schema up to date. config receives the
// installation's values.
StartupResult StartProgram(const QString& programDir, Connections& db, InstallConfig& config, Settings& settings);

} // namespace torvane
