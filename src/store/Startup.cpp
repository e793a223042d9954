#include "store/Startup.h"

#include "store/Schema.h"
#include "store/Settings.h"
#include "store/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

namespace torvane {

QString InstalledSeedDir(const QString& programDir)
{
    const QString dir = QDir::cleanPath(programDir + QStringLiteral("/../share/torvane/data"));
    return QFileInfo(dir + QStringLiteral("/schema-main.sql")).isFile() ? dir : QString();
}

bool DirectoryWritable(const QString& dir)
{
    const QByteArray path = QFile::encodeName(dir);
    if (!QFileInfo(dir).isDir() || ::faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    const QByteArray trial = QFile::encodeName(QDir(dir).filePath(
        QStringLiteral(".torvane-write-check-") + QUuid::createUuid().toString(QUuid::WithoutBraces)));
    const int fd = ::open(trial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(trial.constData());
    return true;
}

StartupResult StartProgram(const QString& programDir, Connections& db, InstallConfig& config, Settings& settings)
{
    StartupResult result;
    if (!DirectoryWritable(programDir)) {
        result.status = StartupStatus::ReadOnlyProgramDir;
        return result;
    }
    if (QFileInfo::exists(programDir + kConversionMarkerFile)) {
        result.status = StartupStatus::ConversionPending;
        result.conversionScript = programDir + kConversionScriptFile;
        return result;
    }

    // The configuration file is read first without writing anything, so a failed start leaves
    // the program directory as it was.
    config = InstallConfig::load(programDir, false);
    // An installed program directory gets its shipped databases on its first start (and again
    // when the user deleted both to start over); a build folder is seeded by the build. One file
    // without the other is not a first start: making the missing one anew would hide the user's
    // records behind an empty database, so the open below fails and names it.
    const bool firstStart = !QFileInfo::exists(programDir + kMainDbFile) && !QFileInfo::exists(programDir + kCompanyDbFile);
    if (const QString seeds = InstalledSeedDir(programDir); !seeds.isEmpty() && config.storeUrl.isEmpty() && firstStart)
        CreateMissingDatabases(programDir, seeds, config);
    if (!db.open(programDir, config)) {
        result.status = StartupStatus::DatabasesFailed;
        return result;
    }
    config = InstallConfig::load(programDir, true);

    LoadSettings(db.company, settings);
    // Addresses an older installation named in torvane.conf serve until the setting is stored.
    if (config.onlineCheckUrls) {
        bool ok = false;
        const QList<QVariantList> rows = db.company.select(
            QStringLiteral("select count(*) from XTCS where CSMC=?"), {QStringLiteral("OnlineCheckUrls")}, &ok);
        if (ok && !rows.isEmpty() && rows.first().value(0).toLongLong() == 0)
            settings.onlineCheckUrls.set(config.onlineCheckUrls->join(QLatin1Char(' ')));
    }
    QString error;
    if (!UpdateSchema(db.main, db.company, &error))
        result.upgradeError = error.isEmpty() ? QStringLiteral("upgrade failed") : error;
    else
        PurgeTrash(db.company); // the bin's entries older than TrashDays
    return result;
}

} // namespace torvane
