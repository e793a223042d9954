#pragma once
// The desktop application object. An exception that escapes an event handler of any window is
// swallowed here: the handler's remaining work is skipped and the program carries on.
// Qt's own texts (standard buttons, file dialogs, the calendar, edit menus) are shown in Chinese
// and dates follow the Chinese locale.

#include "base/QtTranslations.h"

#include <QApplication>
#include <QIcon>

namespace torvane {

// The program's icon: the installation's (the desktop entry's) when there is one, else the copy
// built into the program.
QIcon ProgramIcon();

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace torvane
