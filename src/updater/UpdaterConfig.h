#pragma once
// torvup.conf beside the updater: the maker's site and the public key that every downloaded file
// must be signed with. The file is only read; missing values take the shipped ones, and the
// shipped public key is empty, so an installation updates only once its publisher has put a key
// there.

#include <QByteArray>
#include <QString>

namespace torvane::updater {

struct UpdaterConfig {
    QString host;          // host name, or "scheme://host" for https
    QByteArray publicKey;  // Ed25519 public key (32 bytes); empty when not configured or invalid
    qint64 maxDownloadBytes = 1024LL * 1024 * 1024;
    // A download that receives nothing for this long fails (and can be resumed later).
    int stallSeconds = 60;

    static QString fileName() { return QStringLiteral("torvup.conf"); }
    static UpdaterConfig load(const QString& programDir);
    // The folder of the remote files, ending with "/".
    QString remoteFolder() const;
};

} // namespace torvane::updater
