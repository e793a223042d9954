#include "app/Application.h"

#include "base/PublicSys.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>

namespace torvane {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Torvane"));
    InstallChineseTranslations(this, ProgramDir());
    // The icon of the installation (the desktop entry's), for the windows and the task bar.
    const QString icon = QDir::cleanPath(ProgramDir() + QStringLiteral("/../share/icons/hicolor/256x256/apps/torvane.png"));
    if (QFileInfo::exists(icon))
        setWindowIcon(QIcon(icon));
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        return false;
    }
}

} // namespace torvane
