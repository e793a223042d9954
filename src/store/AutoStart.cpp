#include "store/AutoStart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace torvane {

QString AutoStartFile()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/torvane.desktop");
}

bool SetAutoStart(bool on, const QString& programPath)
{
    const QString file = AutoStartFile();
    if (!on)
        return !QFileInfo::exists(file) || QFile::remove(file);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Exec quotes the path so a program directory with blanks still starts.
    QString quoted = programPath;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Torvane\nExec=\"%1\" aa\n"
                                        "X-GNOME-Autostart-enabled=true\n").arg(quoted);
    return f.write(text.toUtf8()) > 0;
}

} // namespace torvane
