#pragma once
// Qt's own texts in Chinese for every program with windows (the desktop program and the updater):
// standard buttons, file dialogs, the calendar, edit menus. The catalogues come from the
// installation's own translations folder or from Qt's system folder; dates follow the Chinese
// locale.

#include <QStringList>

class QCoreApplication;

namespace torvane {

// The folders searched for Qt's Chinese catalogues, in order: the installation's own
// translations folder beside the program directory, then Qt's system folder.
QStringList TranslationFolders(const QString& programDir);

// Sets the Chinese locale as the default and installs Qt's Chinese catalogues (qtbase and the
// browser's) on the application. Returns the catalogues loaded, by name; none found leaves the
// texts in English.
QStringList InstallChineseTranslations(QCoreApplication* app, const QString& programDir);

} // namespace torvane
