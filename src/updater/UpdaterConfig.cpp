/*
 * Turns the text values of the settings file into checked fields, where an unusable value leaves
 * the field's default, and builds from the host the folder address that file names are appended
 * to.
 */
#include "updater/UpdaterConfig.h"

#include "base/ProfileFile.h"

#include <sodium.h>

namespace torvane::updater {

UpdaterConfig UpdaterConfig::load(const QString& programDir)
{
    // Names match case, as they always did in this file.
    const ProfileFile ini(programDir + fileName(), ProfileFile::Names::MatchCase);
    auto read = [&](const char* key, const QString& def = QString()) {
        return ini.value(QStringLiteral("Update"), QLatin1String(key), def).trimmed();
    };
    UpdaterConfig c;
    c.host = read("Host", QStringLiteral("update.torvane.example"));
    const QByteArray key = QByteArray::fromHex(read("PublicKey").toLatin1());
    // 64 hex digits give the 32 bytes needed; any other length leaves the key empty, and
    // RunUpgrade then stops before it checks a signature.
    if (key.size() == crypto_sign_PUBLICKEYBYTES)
        c.publicKey = key;
    bool ok = false;
    const qint64 max = read("MaxDownloadBytes").toLongLong(&ok);
    if (ok && max > 0)
        c.maxDownloadBytes = max;
    const int stall = read("StallSeconds").toInt(&ok);
    // At most one day: 86400 is taken, 86401 keeps the default of 60.
    if (ok && stall > 0 && stall <= 24 * 3600)
        c.stallSeconds = stall;
    return c;
}

QString UpdaterConfig::remoteFolder() const
{
    QString h = host;
    // Any number of trailing slashes is dropped, so the path added below starts with exactly one.
    while (h.endsWith(QLatin1Char('/')))
        h.chop(1);
    if (!h.contains(QLatin1String("://")))
        h.prepend(QStringLiteral("http://"));
    return h + QStringLiteral("/web_search/");
}

} // namespace torvane::updater
