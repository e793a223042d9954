#include "support/TestSupport.h"

#include "support/PgServer.h"
#include "version.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace torvane::test {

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
    InstallConfig::load(path(), true);
    // Tests never reach outside the machine: the online check has no address to check.
    QSettings ini(path() + InstallConfig::fileName(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Online/CheckAddress1"), QString());
    ini.setValue(QStringLiteral("Online/CheckAddress2"), QString());
    if (TeamStoreRun()) {
        const TeamStoreDb store = MakeTeamStore();
        EXPECT_TRUE(store.ok) << store.error.toStdString();
        m_storeUrl = store.url;
        ini.setValue(QStringLiteral("Store/Url"), m_storeUrl);
        ini.sync();
        return;
    }
    ini.sync();
    QString error;
    const bool ok = CreateMissingDatabases(path(), DataDir(), config(), nullptr, &error);
    EXPECT_TRUE(ok) << error.toStdString();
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
