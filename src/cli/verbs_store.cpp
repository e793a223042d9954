// The team store: a PostgreSQL database that holds both files' tables for a team.
//   store init
//   store copy --to URL | --from URL
#include "cli/Cli.h"

#include "base/PublicSys.h"
#include "store/Connections.h"
#include "store/InstallConfig.h"
#include "store/Startup.h"
#include "store/TeamStore.h"
#include "version.h"

#include <QFile>
#include <QFileInfo>

namespace torvane::cli {

namespace {

// The schema and seed scripts: those of an installed program directory, else the source tree's.
QString seedDir()
{
    const QString installed = InstalledSeedDir(ProgramDir());
    return installed.isEmpty() ? QStringLiteral(TORVANE_DATA_DIR) : installed;
}

// Prints the message and gives exit code 1, so a caller can end with "return fail(...)". Wrong
// command lines go through UsageError instead.
int fail(const QString& message)
{
    Err(QStringLiteral("torvane-cli: ") + message);
    return 1;
}

void printCounts(const CopyReport& r)
{
    for (const QString& line : r.counts)
        Out(QStringLiteral("  ") + line);
    if (r.skipped > 0)
        Out(QStringLiteral("%1 records repeated a company of the same engine and page and were copied once").arg(r.skipped));
}

// Makes the tables of the store named in the configuration. Unlike copy it takes no address from
// the command line, so the configured one is checked first, and a missing or refused address ends
// the verb before any connection is tried.
int storeInit()
{
    const InstallConfig config = InstallConfig::load(ProgramDir(), false, false);
    if (config.storeUrl.isEmpty())
        return fail(QStringLiteral("no team store is set: write [Store] Url in torvane.conf or set TORVANE_STORE_URL"));
    // An empty text means the address is accepted; otherwise the text is the reason to show.
    if (const QString refused = StoreUrlRefusal(config); !refused.isEmpty())
        return fail(refused);
    Connections store;
    if (!store.openStore(config.storeUrl, false))
        return fail(store.error);
    QString error;
    if (!InitTeamStore(store, seedDir(), true, &error))
        return fail(QStringLiteral("store init failed: ") + error);
    // Trade and region categories lie in two tables, hyb and dqb, and the second figure is their
    // sum: 20 and 30 rows are reported as 50 categories.
    Out(QStringLiteral("the team store is ready: %1 engines, %2 categories")
            .arg(store.main.scalar(QStringLiteral("select count(*) from engine")).toLongLong())
            .arg(store.main.scalar(QStringLiteral("select count(*) from hyb")).toLongLong()
                 + store.main.scalar(QStringLiteral("select count(*) from dqb")).toLongLong()));
    return 0;
}

// The program directory's two files, opened with their keys.
bool openFiles(Connections& files, const InstallConfig& config, const QString& dir)
{
    // The address is cleared in a copy of the configuration, so open takes the files in dir even
    // when torvane.conf names a team store. Without this, copyTo could read from the store it is
    // about to fill.
    InstallConfig fileConfig = config;
    fileConfig.storeUrl.clear();
    return files.open(dir, fileConfig);
}

// Copies the program directory's files into the store at url. The files are opened before the
// store, so a directory without usable databases fails without a connection being made.
int copyTo(const QString& url)
{
    const QString dir = ProgramDir();
    const InstallConfig config = InstallConfig::load(dir, false, false);
    Connections files;
    if (!openFiles(files, config, dir))
        return fail(QStringLiteral("cannot open the databases in %1: %2").arg(dir, files.error));
    Connections store;
    if (!store.openStore(url, false))
        return fail(store.error);
    // The seed directory is passed along for this direction only. copyFrom makes its tables from
    // the schema scripts itself and calls CopyStore without one.
    const CopyReport r = CopyStore(files, store, {}, seedDir());
    if (!r.ok)
        return fail(QStringLiteral("store copy failed: ") + r.error);
    Out(QStringLiteral("copied %1 into the team store:").arg(dir));
    printCounts(r);
    return 0;
}

// Fills two new files from the store and moves them to their final names only after CopyStore
// reports success. Until then the work is done under ".new" names, so a failed copy leaves no
// database that the program would open.
int copyFrom(const QString& url)
{
    const QString dir = ProgramDir();
    // One existing file is enough to stop, as the main and company files belong together and a new
    // one must not end up beside an old one. The test comes before the store is contacted.
    for (const QString& name : {kMainDbFile, kCompanyDbFile})
        if (QFileInfo::exists(dir + name))
            return fail(QStringLiteral("%1 exists: the copy writes new files only, move %2 and %3 away first")
                            .arg(dir + name, kMainDbFile, kCompanyDbFile));
    InstallConfig config = InstallConfig::load(dir, true, false);
    Connections store;
    // The store is only read here, and openStore gets true; storeInit and copyTo, which write to
    // it, pass false.
    if (!store.openStore(url, true))
        return fail(store.error);
    // New files beside their place, renamed when the copy is checked.
    const QString data = seedDir() + QLatin1Char('/');
    const QString mainTemp = dir + kMainDbFile + QStringLiteral(".new");
    const QString companyTemp = dir + kCompanyDbFile + QStringLiteral(".new");
    // Files left by a run that was ended part way are removed, so both databases are created from
    // nothing.
    QFile::remove(mainTemp);
    QFile::remove(companyTemp);
    Connections files;
    QString error;
    const QString mainSchema = ReadDatabaseScript(data + QStringLiteral("schema-main.sql"), &error);
    const QString companySchema = ReadDatabaseScript(data + QStringLiteral("schema-cominfo.sql"), &error);
    // Shared exit for each failure once the new files may exist. The databases are closed before
    // their files are removed, since some platforms refuse to delete an open file. The reason is
    // passed in as finished text, so closing the connections cannot change it.
    const auto cleanUp = [&](const QString& why) {
        files.close();
        QFile::remove(mainTemp);
        QFile::remove(companyTemp);
        return fail(QStringLiteral("store copy failed: ") + why);
    };
    // The conditions run from left to right and stop at the first failure: the scripts must have
    // been read before the main file is made, and the main file before the company file. The
    // passwords used here are needed again to open the files below.
    if (!error.isEmpty() || !Database::create(mainTemp, config.mainPassword, mainSchema, &error)
        || !Database::create(companyTemp, config.companyPassword, companySchema, &error))
        return cleanUp(error);
    if (!files.main.open(mainTemp, config.mainPassword) || !files.company.open(companyTemp, config.companyPassword))
        return cleanUp(files.main.lastError() + files.company.lastError());
    const CopyReport r = CopyStore(store, files);
    if (!r.ok)
        return cleanUp(r.error);
    // Both files must be closed before they are renamed, so that no connection still holds them
    // under their old names.
    files.close();
    // Two renames are not one step. When the second fails, the main file is already in place and
    // is taken away again, so the directory is not left with a main file that has no company file.
    if (!QFile::rename(mainTemp, dir + kMainDbFile) || !QFile::rename(companyTemp, dir + kCompanyDbFile)) {
        QFile::remove(dir + kMainDbFile);
        return cleanUp(QStringLiteral("cannot rename the new files into place"));
    }
    Out(QStringLiteral("copied the team store into %1:").arg(dir));
    printCounts(r);
    return 0;
}

// Checks the whole command line before any work is done; the copy functions receive an address
// that is trimmed, not blank and without a password.
int runStore(const CliArgs& args)
{
    const QStringList& p = args.positional;
    if (p == QStringList{QStringLiteral("init")}) {
        // The options are declared for the verb as a whole, so the parser accepts them after init
        // too and they have to be turned down here.
        if (args.has(QStringLiteral("to")) || args.has(QStringLiteral("from")))
            return UsageError(QStringLiteral("store init takes no --to or --from"));
        return storeInit();
    }
    if (p != QStringList{QStringLiteral("copy")})
        return UsageError(QStringLiteral("store needs init or copy"));
    const bool to = args.has(QStringLiteral("to")), from = args.has(QStringLiteral("from"));
    // Equal flags mean that neither or both were given, so one comparison covers both mistakes and
    // leaves exactly one direction.
    if (to == from)
        return UsageError(QStringLiteral("store copy needs one of --to URL or --from URL"));
    const QString url = args.value(to ? QStringLiteral("to") : QStringLiteral("from")).trimmed();
    if (url.isEmpty())
        return UsageError(QStringLiteral("store copy needs a connection string"));
    // A command line is visible to every user of the machine.
    if (StoreUrlHasPassword(url))
        return UsageError(QStringLiteral("the connection string must not hold a password on the command line: put it in ~/.pgpass"));
    return to ? copyTo(url) : copyFrom(url);
}

const CliVerb storeVerb({QStringLiteral("store"), QStringLiteral("init | copy --to URL | copy --from URL"),
                         QStringLiteral("make the tables of the team store ([Store] Url); copy the program directory's files "
                                        "into an empty team store, or a team store into new files"),
                         {Valued(QStringLiteral("to")), Valued(QStringLiteral("from"))}, runStore});

} // namespace

} // namespace torvane::cli
