// The desktop program.
#include "app/Application.h"
#include "app/MainFrm.h"

#include <QCoreApplication>

#include <unistd.h>

int main(int argc, char** argv)
{
    // The embedded browser's own sandbox cannot start for the root user; it then runs without.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The site-login window's browser shares its graphics context with the rest of the program.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    torvane::TApplication app(argc, argv);
    torvane::TfrmMain window;
    if (!window.startup())
        return 0;
    window.showMaximized();
    return app.exec();
}
