#include "store/Startup.h"

#include "store/Schema.h"
#include "store/Settings.h"

#include <QFileInfo>

namespace torvane {

StartupResult StartProgram(const QString& programDir, Connections& db, InstallConfig& config, Settings& settings)
{
    StartupResult result;
    if (QFileInfo::exists(programDir + kConversionMarkerFile)) {
        result.status = StartupStatus::ConversionPending;
        result.conversionScript = programDir + kConversionScriptFile;
        return result;
    }

    // The configuration file is read first without writing anything, so a failed start leaves
    // the program directory as it was.
    config = InstallConfig::load(programDir, false);
    if (!db.open(programDir, config)) {
        result.status = StartupStatus::DatabasesFailed;
        return result;
    }
    config = InstallConfig::load(programDir, true);

    LoadSettings(db.company, settings);
    QString error;
    if (!UpdateSchema(db.main, db.company, &error))
        result.upgradeError = error.isEmpty() ? QStringLiteral("upgrade failed") : error;
    return result;
}

} // namespace torvane
