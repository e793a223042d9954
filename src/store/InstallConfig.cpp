#include "store/InstallConfig.h"

#include <QFile>
#include <QSettings>

namespace torvane {

namespace {
const char* kMain = "Database/MainPassword";
const char* kCompany = "Database/CompanyPassword";
const char* kTemplate = "Cipher/TemplateKey";
const char* kOnline1 = "Online/CheckAddress1";
const char* kOnline2 = "Online/CheckAddress2";
} // namespace

InstallConfig InstallConfig::defaults()
{
    InstallConfig c;
    c.mainPassword = QStringLiteral("mvxtrpla4829");
    c.companyPassword = QStringLiteral("dwqkesu7081");
    c.templateKey = QStringLiteral("7D1EA04C93F2B85E");
    c.onlineCheckUrl1 = QStringLiteral("http://www.baidu.com/");
    c.onlineCheckUrl2 = QStringLiteral("http://www.bing.com/");
    return c;
}

InstallConfig InstallConfig::load(const QString& programDir, bool writeMissing)
{
    const QString path = programDir + fileName();
    const InstallConfig d = defaults();
    QSettings ini(path, QSettings::IniFormat);
    bool missing = false;
    auto read = [&](const char* key, const QString& def) {
        if (!ini.contains(QLatin1String(key))) {
            if (writeMissing) {
                ini.setValue(QLatin1String(key), def);
                missing = true;
            }
            return def;
        }
        return ini.value(QLatin1String(key)).toString();
    };
    InstallConfig c;
    c.mainPassword = read(kMain, d.mainPassword);
    c.companyPassword = read(kCompany, d.companyPassword);
    c.templateKey = read(kTemplate, d.templateKey);
    c.onlineCheckUrl1 = read(kOnline1, d.onlineCheckUrl1);
    c.onlineCheckUrl2 = read(kOnline2, d.onlineCheckUrl2);
    if (missing) {
        ini.sync();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
    return c;
}

} // namespace torvane
