#include "support/TestSupport.h"

#include "version.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace torvane::test {

QString DataDir()
{
    return QStringLiteral(TORVANE_DATA_DIR);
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
    ini.sync();
    QString error;
    const bool ok = CreateMissingDatabases(path(), DataDir(), config(), nullptr, &error);
    EXPECT_TRUE(ok) << error.toStdString();
}

QString TempProgramDir::path() const
{
    return m_dir.path() + QLatin1Char('/');
}

} // namespace torvane::test
