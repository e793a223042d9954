#include "app/Application.h"

#include "base/PublicSys.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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

QStringList TranslationFolders(const QString& programDir)
{
    QStringList folders;
    if (!programDir.isEmpty())
        folders << QDir::cleanPath(programDir + QStringLiteral("/../share/torvane/translations"));
    folders << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    return folders;
}

QStringList InstallChineseTranslations(QCoreApplication* app, const QString& programDir)
{
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    QStringList loaded;
    // qtbase: dialogs, standard buttons, the calendar, edit menus; qtwebengine: the site-login
    // browser's context menu.
    for (const QString& catalogue : {QStringLiteral("qtbase"), QStringLiteral("qtwebengine")}) {
        for (const QString& folder : TranslationFolders(programDir)) {
            auto* translator = new QTranslator(app);
            if (translator->load(chinese, catalogue, QStringLiteral("_"), folder) && app->installTranslator(translator)) {
                loaded << catalogue;
                break;
            }
            delete translator;
        }
    }
    return loaded;
}

} // namespace torvane
