#pragma once
// The desktop application object. An exception that escapes an event handler of any window is
// swallowed here: the handler's remaining work is skipped and the program carries on.
// Qt's own texts (standard buttons, file dialogs, the calendar, edit menus) are shown in Chinese
// and dates follow the Chinese locale.

#include <QApplication>
#include <QStringList>

namespace torvane {

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The folders searched for Qt's Chinese catalogues, in order: the installation's own
// translations folder beside the program directory, then Qt's system folder.
QStringList TranslationFolders(const QString& programDir);

// Sets the Chinese locale as the default and installs Qt's Chinese catalogues (qtbase and the
// browser's) on the application. Returns the catalogues loaded, by name; none found leaves the
// texts in English.
QStringList InstallChineseTranslations(QCoreApplication* app, const QString& programDir);

} // namespace torvane
