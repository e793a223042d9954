#include "support/TestSupport.h"

#include "support/PgServer.h"
#include "version.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace torvane::test {

namespace {

// Writes what every seeded program directory starts with into dir: torvane.conf with the shipped
// keys and no online check address, and (for the files) the two databases from the shipped
// scripts.
bool SeedInto(const QString& dir, bool databases, QString* error)
{
    InstallConfig::load(dir, true);
    // Tests never reach outside the machine: the online check has no address to check.
    {
        QSettings ini(dir + InstallConfig::fileName(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Online/CheckAddress1"), QString());
        ini.setValue(QStringLiteral("Online/CheckAddress2"), QString());
        ini.sync();
    }
    if (!databases)
        return true;
    InstallConfig c = InstallConfig::defaults();
    c.storeUrl.clear();
    return CreateMissingDatabases(dir, DataDir(), c, nullptr, error);
}

// What the seed is made of: this test program (its keys and database code) and the shipped
// scripts. A rebuilt program or a changed script gives another seed.
QString SeedKey(const QString& program)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    const QFileInfo exe(program);
    h.addData(program.toUtf8());
    h.addData(QByteArray::number(exe.size()));
    h.addData(QByteArray::number(exe.lastModified().toMSecsSinceEpoch()));
    const QString data = DataDir() + QLatin1Char('/');
    for (const char* script : {"schema-main.sql", "seed-main.sql", "schema-cominfo.sql", "seed-cominfo.sql"}) {
        QFile f(data + QLatin1String(script));
        h.addData(QByteArray(script));
        if (f.open(QIODevice::ReadOnly))
            h.addData(f.readAll());
    }
    return QString::fromLatin1(h.result().toHex().left(16));
}

// The seeded program directory of this test program, made once and kept beside the program
// (seed-cache/<program>-<key>), so that each test copies it instead of running the seed scripts
// and deriving the database keys again; empty when it cannot be had. gtest runs every test in a
// process of its own, several at once: the seed is built in a folder of its own and renamed into
// place, so a process sees a whole seed or none, and the first rename wins.
QString CachedSeed()
{
    static const QString cached = [] {
        const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        if (program.isEmpty())
            return QString();
        const QString root = QFileInfo(program).absolutePath() + QStringLiteral("/seed-cache/");
        const QString name = QFileInfo(program).fileName() + QLatin1Char('-') + SeedKey(program);
        const QString seed = root + name;
        if (QFileInfo(seed).isDir())
            return seed + QLatin1Char('/');
        if (!QDir().mkpath(root))
            return QString();
        QTemporaryDir building(root + name + QStringLiteral(".new-XXXXXX"));
        QString error;
        if (!building.isValid() || !SeedInto(building.path() + QLatin1Char('/'), true, &error))
            return QString();
        if (std::rename(QFile::encodeName(building.path()).constData(), QFile::encodeName(seed).constData()) == 0) {
            building.setAutoRemove(false);
            // The seeds of this program's earlier builds are of no more use. A process of one
            // that still copies from them finds its copy failing and seeds its own folder.
            const QString prefix = QFileInfo(program).fileName() + QLatin1Char('-');
            for (const QString& old : QDir(root).entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot))
                if (!old.startsWith(name))
                    QDir(root + old).removeRecursively();
        }
        // Lost the race: another process's seed is in place and whole; this one goes.
        return QFileInfo(seed).isDir() ? seed + QLatin1Char('/') : QString();
    }();
    return cached;
}

// Copies the files of the cached seed into dir (their modes with them).
bool CopySeed(const QString& seed, const QString& dir, bool databases)
{
    const QStringList files = databases ? QDir(seed).entryList(QDir::Files)
                                        : QStringList{InstallConfig::fileName()};
    for (const QString& f : files)
        if (!QFile::copy(seed + f, dir + f))
            return false;
    return !files.isEmpty();
}

} // namespace

QString DataDir()
{
    return QStringLiteral(TORVANE_DATA_DIR);
}

bool TeamStoreRun()
{
    return qEnvironmentVariable("TORVANE_TEST_STORE") == QLatin1String("team");
}

TempProgramDir::TempProgramDir(bool seed)
{
    if (!seed)
        return;
    // The copy of the cached seed (only torvane.conf in a team store run: a database is never
    // shared between tests); where there is no cache, the seed is made here.
    const bool files = !TeamStoreRun();
    const QString cached = CachedSeed();
    QString error;
    if (cached.isEmpty() || !CopySeed(cached, path(), files)) {
        for (const QString& f : QDir(path()).entryList(QDir::Files))
            QFile::remove(path() + f);
        const bool ok = SeedInto(path(), files, &error);
        EXPECT_TRUE(ok) << error.toStdString();
    } else {
        // As a seed made here would, the user's mail key is made on first use.
        InstallConfig::load(path(), true);
    }
    if (files)
        return;
    const TeamStoreDb store = MakeTeamStore();
    EXPECT_TRUE(store.ok) << store.error.toStdString();
    m_storeUrl = store.url;
    QSettings ini(path() + InstallConfig::fileName(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Store/Url"), m_storeUrl);
    ini.sync();
}

void ExpectFilesWhole(Connections& db)
{
    if (TeamStoreRun())
        return;
    EXPECT_EQ(db.main.scalar(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(db.company.scalar(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
}

void ExpectFilesClosed(const TempProgramDir& dir)
{
    if (TeamStoreRun())
        return;
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("main.jdb-wal"))));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("cominfo.jdb-wal"))));
}

TempProgramDir::~TempProgramDir()
{
    if (!m_storeUrl.isEmpty())
        if (PgServer* server = PgServer::instance())
            server->dropDatabase(m_storeUrl);
}

QString TempProgramDir::path() const
{
    return m_dir.path() + QLatin1Char('/');
}

} // namespace torvane::test
