#pragma once
// The installation's configuration file "torvane.conf" in the program directory. It holds the
// values that belong to an installation rather than to the user's data: the two database keys,
// the template key and the built-in mail account (the key of stored mail passwords belongs to
// the user and lives in a file of the user's configuration folder). A missing
// file (or a missing key) is written with the shipped values; writing adds the missing lines
// and keeps the user's own lines, comments and order.

#include <QString>
#include <QStringList>

#include <optional>

namespace torvane {

struct InstallConfig {
    QString mainPassword;     // key of main.jdb
    QString companyPassword;  // key of cominfo.jdb
    QString templateKey;      // key text of the company-name template cipher
    // Hosts of the maker's version page and new-features page: a host name, or a "scheme://host"
    // address when the site is not plain http.
    QString versionHost;
    QString featuresHost;
    // Mail: the built-in account (host, optionally ":port"; login, which is also the sender
    // address; password), the presets of the user's own account, the key that seals stored mail
    // passwords (64 hex digits, from the user's key file, see mailKeyFile) with the keys that
    // still open passwords sealed before, and an optional PEM file of the certificates mail
    // servers are checked against (empty: the system's store).
    QString mailHost;
    QString mailUser;
    QString mailPassword;
    QString mailPresetHost;
    QString mailPresetUser;
    QString mailKey;
    QStringList mailOldKeys;
    QString mailCaFile;
    // The online check's addresses as older installations named them here ([Online]
    // CheckAddress1 and CheckAddress2, never written any more): used while the setting
    // OnlineCheckUrls has not been stored. Unset when the file names neither.
    std::optional<QStringList> onlineCheckUrls;
    // The team store: a PostgreSQL connection string ([Store] Url, or TORVANE_STORE_URL when set).
    // Empty: the two database files of the program directory.
    QString storeUrl;
    bool storeUrlFromEnvironment = false;

    static QString fileName() { return QStringLiteral("torvane.conf"); }
    static InstallConfig defaults();
    // The user's file of the mail sealing key: $XDG_CONFIG_HOME/torvane/mail.key, else
    // ~/.config/torvane/mail.key. Its first line is the key that seals; further lines are keys
    // that still open passwords sealed by older installations (mailOldKeys).
    static QString mailKeyFile();
    // Reads programDir + "torvane.conf". With writeMissing, whatever is missing is written with the
    // defaults; the file is then readable by its owner only, since it holds keys. withMailKey
    // reads the mail key file too; with writeMissing it is made on first use (mode 0600, a new
    // random key), and a key found in torvane.conf (where older versions kept it) moves into it
    // and leaves torvane.conf.
    static InstallConfig load(const QString& programDir, bool writeMissing = true, bool withMailKey = true);
};

} // namespace torvane
