// torvup: the updater of the program directory it lives in.
#include "updater/TorvupFrm.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    torvane::updater::PrepareTorvupApplication(&app, dir);
    torvane::updater::TfrmTorvup w(dir);
    w.show();
    return app.exec();
}
