// The desktop program.
#include "app/Application.h"
#include "app/MainFrm.h"
#include "app/SingleInstance.h"
#include "base/EndSignals.h"
#include "base/PublicSys.h"

#include <QCoreApplication>

#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv)
{
    // The embedded browser's own sandbox cannot start for the root user; it then runs without.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The site-login window's browser shares its graphics context with the rest of the program.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    torvane::TApplication app(argc, argv);
    // A program already open on this program directory gets the request to show its window;
    // this one ends before it touches the directory's files.
    torvane::TSingleInstance single(torvane::ProgramDir());
    if (single.start() == torvane::TSingleInstance::Role::Second) {
        if (single.askFirstToShow())
            return 0;
        std::fprintf(stderr, "torvane: another torvane holds %s but does not answer; not started twice\n",
                     qPrintable(torvane::ProgramDir()));
        return 1;
    }
    // A log-out, a service stop, the updater or Ctrl-C end the program through its own close:
    // the run is stopped and saved and the database files are closed. The watcher is made
    // before the window so it outlives the window's files; a signal during the start-up is
    // answered once the window is up.
    torvane::EndSignalWatcher endSignals;
    torvane::TfrmMain window;
    if (!window.startup())
        return 0;
    QObject::connect(&endSignals, &torvane::EndSignalWatcher::endRequested, &window, &torvane::TfrmMain::endBySignal);
    QObject::connect(&single, &torvane::TSingleInstance::showRequested, &window, &torvane::TfrmMain::bringToFront);
    endSignals.received();
    window.showMaximized();
    return app.exec();
}
