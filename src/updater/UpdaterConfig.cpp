#include "updater/UpdaterConfig.h"

#include <QSettings>

#include <sodium.h>

namespace torvane::updater {

UpdaterConfig UpdaterConfig::load(const QString& programDir)
{
    QSettings ini(programDir + fileName(), QSettings::IniFormat);
    UpdaterConfig c;
    auto read = [&](const char* key, const QVariant& def) { return ini.value(QLatin1String(key), def); };
    c.host = read("Update/Host", QStringLiteral("update.torvane.example")).toString().trimmed();
    const QByteArray key = QByteArray::fromHex(read("Update/PublicKey", QString()).toString().trimmed().toLatin1());
    if (key.size() == crypto_sign_PUBLICKEYBYTES)
        c.publicKey = key;
    const qint64 max = read("Update/MaxDownloadBytes", c.maxDownloadBytes).toLongLong();
    if (max > 0)
        c.maxDownloadBytes = max;
    const int stall = read("Update/StallSeconds", c.stallSeconds).toInt();
    if (stall > 0 && stall <= 24 * 3600)
        c.stallSeconds = stall;
    return c;
}

QString UpdaterConfig::remoteFolder() const
{
    QString h = host;
    while (h.endsWith(QLatin1Char('/')))
        h.chop(1);
    if (!h.contains(QLatin1String("://")))
        h.prepend(QStringLiteral("http://"));
    return h + QStringLiteral("/web_search/");
}

} // namespace torvane::updater
