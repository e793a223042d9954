#pragma once
// The installation's configuration file "torvane.conf" in the program directory. It holds the
// values that belong to an installation rather than to the user's data: the two database keys
// and the template key. A missing file (or a missing key) is written with the shipped values.

#include <QString>

namespace torvane {

struct InstallConfig {
    QString mainPassword;     // key of main.jdb
    QString companyPassword;  // key of cominfo.jdb
    QString templateKey;      // key text of the company-name template cipher
    // The online check: the first address is checked every few seconds, the second once after
    // a failure. An empty address switches its checks off.
    QString onlineCheckUrl1;
    QString onlineCheckUrl2;

    static QString fileName() { return QStringLiteral("torvane.conf"); }
    static InstallConfig defaults();
    // Reads programDir + "torvane.conf". With writeMissing, whatever is missing is written with the
    // defaults; the file is then readable by its owner only, since it holds keys.
    static InstallConfig load(const QString& programDir, bool writeMissing = true);
};

} // namespace torvane
