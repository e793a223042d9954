// torvane-cli: the core of the program without windows, for engine authors, scripts and cron.
#include "cli/Cli.h"

#include "base/PublicSys.h"
#include "store/Settings.h"
#include "store/Startup.h"
#include "version.h"

#include <QCoreApplication>

#include <cstdio>

namespace torvane::cli {

namespace {
QList<VerbInfo>& registry()
{
    static QList<VerbInfo> verbs;
    return verbs;
}
} // namespace

CliVerb::CliVerb(VerbInfo info)
{
    registry().append(std::move(info));
}

const QList<VerbInfo>& Verbs()
{
    return registry();
}

void Out(const QString& text)
{
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fputc('\n', stdout);
}

void Err(const QString& text)
{
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fputc('\n', stderr);
}

int UsageError(const QString& message)
{
    Err(QStringLiteral("torvane-cli: ") + message);
    Err(QStringLiteral("Try 'torvane-cli --help'."));
    return 2;
}

bool OpenProgramDatabases(Connections* db, InstallConfig* config)
{
    const QString dir = ProgramDir();
    const StartupResult started = StartProgram(dir, *db, *config, GlobalSettings());
    switch (started.status) {
    case StartupStatus::ConversionPending:
        Err(QStringLiteral("torvane-cli: a data conversion is pending (%1 in %2); run %3 first")
                .arg(kConversionMarkerFile, dir, started.conversionScript));
        return false;
    case StartupStatus::DatabasesFailed:
        Err(QStringLiteral("torvane-cli: cannot open the databases in ") + dir);
        return false;
    case StartupStatus::Ok:
        break;
    }
    return true;
}

bool ParseCategory(const QString& text, int* kind, int* id)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return false;
    bool ok1 = false, ok2 = false;
    *kind = parts.at(0).trimmed().toInt(&ok1);
    *id = parts.at(1).trimmed().toInt(&ok2);
    return ok1 && ok2;
}

} // namespace torvane::cli

using namespace torvane::cli;

static void printHelp()
{
    Out(QStringLiteral("Usage: torvane-cli VERB [ARGUMENTS]\n"
                       "       torvane-cli --version | --help\n\n"
                       "Harvests company records from directory sites with the engines of the program's\n"
                       "databases (main.jdb, cominfo.jdb in the program directory), without windows.\n\n"
                       "Verbs:"));
    for (const VerbInfo& v : Verbs())
        Out(QStringLiteral("  %1 %2\n      %3").arg(v.name, v.usage, v.summary));
    if (Verbs().isEmpty())
        Out(QStringLiteral("  (none yet)"));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("torvane-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TORVANE_VERSION));
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return UsageError(QStringLiteral("no verb given"));
    const QString verb = args.takeFirst();
    if (verb == QLatin1String("--version") || verb == QLatin1String("-V")) {
        Out(QStringLiteral("torvane-cli " TORVANE_VERSION));
        return 0;
    }
    if (verb == QLatin1String("--help") || verb == QLatin1String("-h") || verb == QLatin1String("help")) {
        printHelp();
        return 0;
    }
    for (const VerbInfo& v : Verbs())
        if (v.name == verb)
            return v.run(args);
    return UsageError(QStringLiteral("unknown verb '%1'").arg(verb));
}
