// The desktop program.
#include "app/Application.h"
#include "app/MainFrm.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    // The site-login window's browser shares its graphics context with the rest of the program.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    torvane::TApplication app(argc, argv);
    torvane::TfrmMain window;
    if (!window.startup())
        return 0;
    window.showMaximized();
    return app.exec();
}
