#include "store/InstallConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "base/DatabasePg.h"
#include "base/ProfileFile.h"

#include <sodium.h>

#include <cctype>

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

bool isMailKey(const QString& text)
{
    if (text.size() != int(crypto_secretbox_KEYBYTES) * 2)
        return false;
    for (QChar c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())))
            return false;
    return true;
}

// The keys of the user's key file: the first line is the key that seals, each further line a key
// that only opens passwords sealed before (moved there from older installations).
struct MailKeys {
    bool exists = false;
    QString current;
    QStringList older;
};

MailKeys readMailKeys(const QString& path)
{
    MailKeys keys;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return keys;
    keys.exists = true;
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString key = lines.at(i).trimmed();
        if (!isMailKey(key))
            continue;
        if (i == 0)
            keys.current = key;
        else
            keys.older << key;
    }
    return keys;
}

// Writes the key file beside its target and renames it over, readable by the user only (its
// folder too when it is made).
bool writeMailKeys(const QString& path, const MailKeys& keys)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            return false;
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    QFile f(part);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        return false;
    const QByteArray text = (QStringList{keys.current} + keys.older).join(QLatin1Char('\n')).toLatin1() + '\n';
    const bool written = f.write(text) == text.size() && f.flush();
    f.close();
    if (!written || !QFile::setPermissions(part, QFile::ReadOwner | QFile::WriteOwner)
        || (QFileInfo::exists(path) && !QFile::remove(path)) || !QFile::rename(part, path)) {
        QFile::remove(part);
        return false;
    }
    return true;
}

} // namespace

QString InstallConfig::mailKeyFile()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/torvane/mail.key");
}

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
    return c;
}

InstallConfig InstallConfig::load(const QString& programDir, bool writeMissing, bool withMailKey)
{
    const QString path = programDir + fileName();
    const InstallConfig d = defaults();
    // Names match case, as they always did in this file.
    ProfileFile ini(path, ProfileFile::Names::MatchCase);
    auto split = [](const char* key) {
        const QString k = QLatin1String(key);
        const qsizetype slash = k.indexOf(QLatin1Char('/'));
        return std::pair{k.left(slash), k.mid(slash + 1)};
    };
    auto read = [&](const char* key, const QString& def) {
        const auto [section, name] = split(key);
        if (!ini.contains(section, name)) {
            if (writeMissing)
                ini.setValue(section, name, def);
            return def;
        }
        return ini.value(section, name);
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
    c.mailCaFile = read(kMailCaFile, d.mailCaFile);
    {
        const auto [section, first] = split(kOnline1);
        const QString second = split(kOnline2).second;
        if (ini.contains(section, first) || ini.contains(section, second)) {
            QStringList urls;
            for (const QString& name : {first, second})
                if (const QString url = ini.value(section, name).trimmed(); !url.isEmpty())
                    urls << url;
            c.onlineCheckUrls = urls;
        }
    }
    // Not written when missing: no address means the two files.
    c.storeUrlFromEnvironment = qEnvironmentVariableIsSet("TORVANE_STORE_URL");
    c.storeUrl = (c.storeUrlFromEnvironment ? qEnvironmentVariable("TORVANE_STORE_URL")
                                            : ini.value(QStringLiteral("Store"), QStringLiteral("Url")))
                     .trimmed();
    // A store password written into the file by hand keeps the file its owner's alone.
    if (!c.storeUrlFromEnvironment && PgConnectionHasPassword(c.storeUrl))
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    if (withMailKey) {
        // The key that seals mail passwords belongs to the user, not to the program directory
        // with the database keys. A key an older version kept in torvane.conf moves to the user's
        // file once, so the passwords it sealed still open.
        const QString path = mailKeyFile();
        const auto [keySection, keyName] = split(kMailKey);
        const QString confKey = ini.value(keySection, keyName).trimmed();
        MailKeys keys = readMailKeys(path);
        bool changed = false;
        if (!keys.exists) {
            keys.current = isMailKey(confKey) ? confKey : newMailKey();
            changed = !keys.current.isEmpty();
        } else if (isMailKey(confKey) && confKey != keys.current && !keys.older.contains(confKey)) {
            keys.older << confKey;
            changed = true;
        }
        const bool stored = writeMissing && (!changed || writeMailKeys(path, keys));
        if (stored && ini.contains(keySection, keyName))
            ini.remove(keySection, keyName);
        if (!stored && isMailKey(confKey)) {
            // Not moved (only reading, or the user's file cannot be written): the key of
            // torvane.conf still opens and seals.
            if (!keys.exists || keys.current.isEmpty())
                keys.current = confKey;
            else if (!keys.older.contains(confKey))
                keys.older << confKey;
        } else if (!stored && !keys.exists) {
            keys.current.clear();
        }
        c.mailKey = keys.current;
        c.mailOldKeys = keys.older;
    }
    // Only the missing lines are added; the user's lines, comments and order stay.
    if (ini.changed())
        ini.save(QFile::ReadOwner | QFile::WriteOwner);
    return c;
}

} // namespace torvane
