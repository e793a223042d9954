// torvane-cli: the core of the program without windows, for engine authors, scripts and cron.
#include "cli/Cli.h"

#include "base/PublicSys.h"
#include "store/Settings.h"
#include "store/Startup.h"
#include "version.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace torvane::cli {

namespace {
QList<VerbInfo>& registry()
{
    // The list is built on the first call, so CliVerb objects in other source files can register
    // before main() in whatever order their static constructors run. A plain global list could
    // still be unconstructed at that moment.
    static QList<VerbInfo> verbs;
    return verbs;
}

// The verb being run, for the pointer to its help after a usage error.
QString g_currentVerb;
} // namespace

CliVerb::CliVerb(VerbInfo info)
{
    // This runs during static initialization, so nothing here may depend on main() having set up
    // the application. Help lists the verbs in registration order.
    registry().append(std::move(info));
}

const QList<VerbInfo>& Verbs()
{
    return registry();
}

void Out(const QString& text)
{
    const QByteArray b = text.toUtf8();
    // The byte count is passed along, so a NUL inside the text does not cut the line short.
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fputc('\n', stdout);
}

void Err(const QString& text)
{
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fputc('\n', stderr);
}

// Returns exit code 2, so that a caller can print and leave in one statement; failures while
// running use 1. Until main() has matched a verb, the hint points to the general help.
int UsageError(const QString& message)
{
    Err(QStringLiteral("torvane-cli: ") + message);
    if (g_currentVerb.isEmpty())
        Err(QStringLiteral("Try 'torvane-cli --help'."));
    else
        Err(QStringLiteral("Try 'torvane-cli %1 --help'.").arg(g_currentVerb));
    return 2;
}

// Only the first error is kept, and the scan goes on to the end, so a later --help still wins:
// "dedup --bogus --help" returns true with *help set, although *error is filled too. The caller
// has to look at *help before it runs the verb.
bool ParseVerbArgs(const VerbInfo& verb, const QStringList& args, CliArgs* out, bool* help, QString* error)
{
    *help = false;
    error->clear();
    auto option = [&](const QString& name) -> const CliOption* {
        for (const CliOption& o : verb.options)
            if (o.name == name)
                return &o;
        return nullptr;
    };
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (optionsEnded) {
            out->positional << a;
        } else if (a == QLatin1String("--")) {
            optionsEnded = true; // what follows is positional, even "--4"
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            *help = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            const qsizetype eq = a.indexOf(QLatin1Char('='));
            // For "--field=name" the '=' is at 7, so five characters from 2 give "field". Without
            // '=' the length -1 takes the rest.
            const QString name = a.mid(2, eq < 0 ? -1 : eq - 2);
            const CliOption* o = option(name);
            if (!o) {
                if (error->isEmpty())
                    *error = QStringLiteral("%1: unknown option '--%2'").arg(verb.name, name);
            } else if (!o->takesValue) {
                if (eq >= 0 && error->isEmpty())
                    *error = QStringLiteral("%1: option --%2 takes no value").arg(verb.name, name);
                out->flags.insert(name);
            } else if (eq >= 0) {
                // Values are appended, so "--id 3 --id 5" keeps both. The split is at the first
                // '=', so the value itself may contain more of them.
                out->values[name] << a.mid(eq + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, which is what lets
                // "--category -1:0" through. The increment keeps it from being read again as an
                // argument of its own.
                out->values[name] << args.at(++i);
            } else if (error->isEmpty()) {
                *error = QStringLiteral("%1: option --%2 needs a value").arg(verb.name, name);
            }
        } else {
            // A word with a single dash other than -h ends up here too; each verb decides which
            // positional arguments it accepts.
            out->positional << a;
        }
    }
    return *help || error->isEmpty();
}

void LoadStoredFetchSettings()
{
    Connections db;
    InstallConfig config;
    StartProgram(ProgramDir(), db, config, GlobalSettings());
}

// Prints the reason for each failure itself, so a caller only has to return its exit code. The
// connections are opened in the caller's object, which must outlive all use of them.
bool OpenProgramDatabases(Connections* db, InstallConfig* config)
{
    const QString dir = ProgramDir();
    const StartupResult started = StartProgram(dir, *db, *config, GlobalSettings());
    switch (started.status) {
    case StartupStatus::ReadOnlyProgramDir:
        Err(QStringLiteral("torvane-cli: the program directory %1 is not writable; install the program into a folder "
                           "you can write, e.g. cmake --install build --prefix ~/.local/opt/torvane")
                .arg(dir));
        return false;
    case StartupStatus::ConversionPending:
        Err(QStringLiteral("torvane-cli: a data conversion is pending (%1 in %2); run %3 first")
                .arg(kConversionMarkerFile, dir, started.conversionScript));
        return false;
    case StartupStatus::DatabasesFailed:
        if (!db->missingFile.isEmpty())
            Err(QStringLiteral("torvane-cli: cannot open the databases in %1: %2 is missing (nothing was created; "
                               "restore it from a backup, or move the other file away to start anew)")
                    .arg(dir, db->missingFile));
        else
            Err(config->storeUrl.isEmpty() ? QStringLiteral("torvane-cli: cannot open the databases in ") + dir
                                           : QStringLiteral("torvane-cli: ") + db->error);
        return false;
    case StartupStatus::Ok:
        break;
    }
    // A start can succeed and still report a failed upgrade. That counts as a failure here, so
    // that no verb works on databases that are not up to date.
    if (!started.upgradeError.isEmpty()) {
        Err(QStringLiteral("torvane-cli: the databases could not be brought up to date: ") + started.upgradeError);
        return false;
    }
    return true;
}

// The line and paragraph separators have Unicode categories of their own, so the control character
// test alone would miss them. An empty name passes.
bool IsOneLineName(const QString& name)
{
    for (QChar c : name)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    return true;
}

// Checks the form only: "0:12" gives 0 and 12, while "1:" and "1:2:3" fail. Which kinds and ids
// make sense is up to the caller, and the outputs mean nothing after false.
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

// Standard input, output and error that are closed (`>&-`) are opened on /dev/null: otherwise
// the next file or socket the program opens would take their number, and what is printed would
// go into it. A write to an output nobody reads any more (`| head`) fails instead of ending the
// process (a handler, unlike an ignored signal, is not passed on to the programs it starts);
// the harvest ends itself then, after saving.
static void keepStandardStreams()
{
    // Going upwards matters: open() returns the lowest free number, so once the lower ones are in
    // use it normally returns fd itself, and dup2() is needed only if it does not.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets a restartable system call that the signal interrupts carry on instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
}

static void printVerbHelp(const VerbInfo& v)
{
    Out(QStringLiteral("Usage: torvane-cli %1 %2\n\n%3\n\n\"--\" ends the options: what follows is taken as it is.")
            .arg(v.name, v.usage, v.summary));
}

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
    Out(QStringLiteral("\n'torvane-cli VERB --help' shows the usage of one verb."));
}

int main(int argc, char** argv)
{
    // Comes before the application object, since anything that opens a descriptor earlier could be
    // given a standard stream's number.
    keepStandardStreams();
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
    for (const VerbInfo& v : Verbs()) {
        if (v.name != verb)
            continue;
        // Set before parsing, so that errors from the parser and from the verb's own checks both
        // point to this verb's help.
        g_currentVerb = v.name;
        CliArgs parsed;
        bool help = false;
        QString error;
        if (!ParseVerbArgs(v, args, &parsed, &help, &error))
            return UsageError(error);
        // Help is answered before run(), so it opens no database and works even when the program
        // directory is unusable.
        if (help) {
            printVerbHelp(v);
            return 0;
        }
        return v.run(parsed);
    }
    return UsageError(QStringLiteral("unknown verb '%1'").arg(verb));
}
