// Build tool: writes the seeded database files into a program directory where they are missing.
// Existing files are never touched, so rebuilding keeps the user's data.
#include "store/Connections.h"
#include "store/InstallConfig.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString programDir, dataDir;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--program-dir"))
            programDir = args[++i];
        else if (args[i] == QLatin1String("--data-dir"))
            dataDir = args[++i];
    }
    if (programDir.isEmpty() || dataDir.isEmpty()) {
        std::fprintf(stderr, "usage: torvane-mkdb --program-dir DIR --data-dir DIR\n");
        return 2;
    }
    QDir().mkpath(programDir);
    if (!programDir.endsWith(QLatin1Char('/')))
        programDir += QLatin1Char('/');
    const torvane::InstallConfig config = torvane::InstallConfig::load(programDir, true, false);
    QStringList created;
    QString error;
    if (!torvane::CreateMissingDatabases(programDir, dataDir, config, &created, &error)) {
        std::fprintf(stderr, "torvane-mkdb: %s\n", qPrintable(error));
        return 1;
    }
    for (const QString& f : created)
        std::printf("created %s%s\n", qPrintable(programDir), qPrintable(f));
    return 0;
}
