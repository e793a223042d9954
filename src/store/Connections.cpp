/*
 * Opens and closes the program's main and company databases, either as two local files or as one
 * shared team store connection, and builds local files that are missing. Opening starts from a
 * closed state, and the failure paths leave both databases closed, with the cause in the error
 * fields. Creation is a separate step that opening does not trigger, so it has to run first on a
 * new installation.
 */
#include "store/Connections.h"

#include "base/DatabasePg.h"

#include <QFile>
#include <QFileInfo>

namespace torvane {

bool Connections::open(const QString& programDir, const InstallConfig& config)
{
    close();
    storeFailure = StoreFailure::None;
    missingFile.clear();
    if (!config.storeUrl.isEmpty()) {
        error = StoreUrlRefusal(config);
        if (!error.isEmpty())
            storeFailure = StoreFailure::PasswordInEnvironment;
        // A refused address ends here, before any connection is tried.
        return error.isEmpty() && openStore(config.storeUrl);
    }
    // A file that is not there is named as missing; opening never makes one.
    for (const QString& file : {kMainDbFile, kCompanyDbFile}) {
        // The folder and the file name are joined as they are, so programDir must end with a
        // slash. A directory of that name also counts as missing.
        if (!QFileInfo(programDir + file).isFile()) {
            missingFile = programDir + file;
            error = file + QStringLiteral(" is missing");
            return false;
        }
    }
    if (!main.open(programDir + kMainDbFile, config.mainPassword)) {
        error = kMainDbFile + QStringLiteral(": ") + main.lastError();
        return false;
    }
    if (!company.open(programDir + kCompanyDbFile, config.companyPassword)) {
        error = kCompanyDbFile + QStringLiteral(": ") + company.lastError();
        // Without this the main database would stay open beside a closed company one.
        main.close();
        return false;
    }
    return true;
}

bool Connections::openStore(const QString& url, bool withTables)
{
    // Repeated here because callers can come straight to this method without open().
    close();
    if (!main.openPostgres(url)) {
        storeFailure = StoreFailure::Unreachable;
        reason = main.lastError();
        error = QStringLiteral("cannot connect to the team store: ") + reason;
        return false;
    }
    company.shareConnection(main);
    // One table from each of the two files stands for the whole set; other tables are not looked
    // for.
    if (withTables && !(main.tableExists(QStringLiteral("engine")) && main.tableExists(QStringLiteral("cominfo")))) {
        storeFailure = StoreFailure::NoTables;
        error = QStringLiteral("the team store has no tables yet: run torvane-cli store init");
        close();
        return false;
    }
    return true;
}

void Connections::close()
{
    main.close();
    company.close();
}

bool StoreUrlHasPassword(const QString& url)
{
    return PgConnectionHasPassword(url);
}

QString StoreUrlRefusal(const InstallConfig& config)
{
    // The same address with a password passes when it did not come from the environment.
    if (config.storeUrlFromEnvironment && StoreUrlHasPassword(config.storeUrl))
        return QStringLiteral("TORVANE_STORE_URL must not hold a password: put it in ~/.pgpass or in torvane.conf");
    return {};
}

QString ReadDatabaseScript(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read ") + path;
        return {};
    }
    // An empty script also gives an empty text, so callers must test the error, not the result.
    return QString::fromUtf8(f.readAll());
}

bool CreateMissingDatabases(const QString& programDir, const QString& dataDir,
                            const InstallConfig& config, QStringList* created, QString* error)
{
    struct Item {
        QString file, schema, seed, key;
    };
    const Item items[] = {
        {kMainDbFile, QStringLiteral("schema-main.sql"), QStringLiteral("seed-main.sql"), config.mainPassword},
        {kCompanyDbFile, QStringLiteral("schema-cominfo.sql"), QStringLiteral("seed-cominfo.sql"), config.companyPassword},
    };
    const QString data = dataDir.endsWith(QLatin1Char('/')) ? dataDir : dataDir + QLatin1Char('/');
    for (const Item& it : items) {
        const QString target = programDir + it.file;
        if (QFileInfo::exists(target))
            continue;
        QString err;
        const QString schema = ReadDatabaseScript(data + it.schema, &err);
        const QString seed = ReadDatabaseScript(data + it.seed, &err);
        // A successful read leaves err alone, so a failed schema read still shows after the seed
        // was read.
        if (!err.isEmpty()) {
            if (error)
                *error = err;
            return false;
        }
        // Built beside the target and renamed, so an interrupted build never leaves half a file.
        const QString temp = target + QStringLiteral(".new");
        QFile::remove(temp);
        // The line break keeps a last schema line without one from running into the seed.
        // QFile::rename does not overwrite, so a target that appeared meanwhile is kept.
        if (!Database::create(temp, it.key, schema + QLatin1Char('\n') + seed, &err)
            || !QFile::rename(temp, target)) {
            QFile::remove(temp);
            if (error)
                *error = it.file + QStringLiteral(": ") + err;
            // Files finished in earlier rounds stay, and the next call skips them.
            return false;
        }
        if (created)
            created->append(it.file);
    }
    return true;
}

} // namespace torvane
