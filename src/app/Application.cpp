/*
 * Gives the application object its name, Chinese texts and icon, and passes events to Qt inside a
 * catch-all, so that an exception thrown by one handler does not end the event loop.
 */
#include "app/Application.h"

#include "base/PublicSys.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>

namespace torvane {

QIcon ProgramIcon()
{
    const QString installed = QDir::cleanPath(ProgramDir() + QStringLiteral("/../share/icons/hicolor/256x256/apps/torvane.png"));
    if (QFileInfo::exists(installed))
        return QIcon(installed);
    QIcon icon;
    // Two sizes, so that small places need not scale down the large picture.
    icon.addFile(QStringLiteral(":/torvane/icons/torvane-48.png"), QSize(48, 48));
    icon.addFile(QStringLiteral(":/torvane/icons/torvane-256.png"), QSize(256, 256));
    return icon;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Torvane"));
    InstallChineseTranslations(this, ProgramDir());
    // The program's icon for the windows and the task bar.
    setWindowIcon(ProgramIcon());
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // False reports the event as not handled.
        return false;
    }
}

} // namespace torvane
