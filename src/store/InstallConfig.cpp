#include "store/InstallConfig.h"

#include <QFile>
#include <QSettings>

#include <sodium.h>

namespace torvane {

namespace {
const char* kMain = "Database/MainPassword";
const char* kCompany = "Database/CompanyPassword";
const char* kTemplate = "Cipher/TemplateKey";
const char* kVersionHost = "Update/VersionHost";
const char* kFeaturesHost = "Update/FeaturesHost";
const char* kMailHost = "Mail/BuiltinHost";
const char* kMailUser = "Mail/BuiltinUser";
const char* kMailPassword = "Mail/BuiltinPassword";
const char* kMailPresetHost = "Mail/PresetHost";
const char* kMailPresetUser = "Mail/PresetUser";
const char* kMailKey = "Mail/SecretKey";
const char* kMailCaFile = "Mail/CaFile";

// A new sealing key: 32 random bytes as hex.
QString newMailKey()
{
    if (sodium_init() < 0)
        return {};
    unsigned char key[crypto_secretbox_KEYBYTES];
    crypto_secretbox_keygen(key);
    const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(key), sizeof key).toHex());
    sodium_memzero(key, sizeof key);
    return hex;
}
const char* kOnline1 = "Online/CheckAddress1";
const char* kOnline2 = "Online/CheckAddress2";
} // namespace

InstallConfig InstallConfig::defaults()
{
    InstallConfig c;
    c.mainPassword = QStringLiteral("mvxtrpla4829");
    c.companyPassword = QStringLiteral("dwqkesu7081");
    c.templateKey = QStringLiteral("7D1EA04C93F2B85E");
    c.versionHost = QStringLiteral("update.torvane.example");
    c.featuresHost = QStringLiteral("www.torvane.example");
    // A local mail server on port 25 that takes mail without a login.
    c.mailHost = QStringLiteral("localhost");
    c.mailUser = QStringLiteral("torvane@localhost.localdomain");
    c.mailPresetHost = c.mailHost;
    c.mailPresetUser = c.mailUser;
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
    c.versionHost = read(kVersionHost, d.versionHost);
    c.featuresHost = read(kFeaturesHost, d.featuresHost);
    c.mailHost = read(kMailHost, d.mailHost);
    c.mailUser = read(kMailUser, d.mailUser);
    c.mailPassword = read(kMailPassword, d.mailPassword);
    c.mailPresetHost = read(kMailPresetHost, d.mailPresetHost);
    c.mailPresetUser = read(kMailPresetUser, d.mailPresetUser);
    c.mailKey = read(kMailKey, writeMissing && !ini.contains(QLatin1String(kMailKey)) ? newMailKey() : QString());
    c.mailCaFile = read(kMailCaFile, d.mailCaFile);
    c.onlineCheckUrl1 = read(kOnline1, d.onlineCheckUrl1);
    c.onlineCheckUrl2 = read(kOnline2, d.onlineCheckUrl2);
    if (missing) {
        ini.sync();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
    return c;
}

} // namespace torvane
