/*
 * Builds an ordered folder list and, for each catalogue name, installs the first translator that
 * loads along it, so the installation's own copy wins over Qt's.
 */
#include "base/QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace torvane {

QStringList TranslationFolders(const QString& programDir)
{
    QStringList folders;
    // An empty directory would make the path start at "/..", which is the file system root.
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
            // Reached only when loading or installing failed; after a success the break skips
            // this, and the translator lives on as a child of app.
            delete translator;
        }
    }
    return loaded;
}

} // namespace torvane
