// The desktop program.
#include "app/Application.h"
#include "app/MainFrm.h"

int main(int argc, char** argv)
{
    torvane::TApplication app(argc, argv);
    torvane::TfrmMain window;
    if (!window.startup())
        return 0;
    window.showMaximized();
    return app.exec();
}
