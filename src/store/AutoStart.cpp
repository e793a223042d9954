#include "store/AutoStart.h"

#include "base/TextUtil.h"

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

QString DesktopExecArgument(const QString& argument)
{
    // Inside the quotes a double quote, a backquote, a dollar sign and a backslash get a
    // backslash; a percent sign is doubled so it is no field code.
    QString quoted;
    for (QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    // The value of the key is a string, whose own escapes are read before the quoting: every
    // backslash is written twice, and line breaks and tabs as escapes.
    return QLatin1Char('"') + BackslashEscaped(quoted) + QLatin1Char('"');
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
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Torvane\nExec=%1 aa\n"
                                        "X-GNOME-Autostart-enabled=true\n").arg(DesktopExecArgument(programPath));
    return f.write(text.toUtf8()) > 0;
}

} // namespace torvane
