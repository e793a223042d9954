#pragma once
// Verbs of torvane-cli. Each verb lives in its own source file and registers itself with a
// static CliVerb object that names its options; main() dispatches on the first argument, parses
// the verb's arguments with those options and answers "VERB --help" itself.
//
// Exit codes: 0 success, 1 a failure while doing the work, 2 a usage error (message on stderr).

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace torvane {
struct Connections;
struct InstallConfig;
}

#include <functional>

namespace torvane::cli {

// One option of a verb, named without its leading "--": a flag ("--raw") or an option with a
// value ("--page 3" or "--page=3"). An option with a value may be given more than once.
struct CliOption {
    QString name;
    bool takesValue = false;
};
inline CliOption Flag(const QString& name) { return {name, false}; }
inline CliOption Valued(const QString& name) { return {name, true}; }

// The arguments of a verb once parsed: "--" ends the options, so everything after it is
// positional.
struct CliArgs {
    QStringList positional;
    QHash<QString, QStringList> values; // option name -> every value given, in order
    QSet<QString> flags;

    bool has(const QString& name) const { return values.contains(name) || flags.contains(name); }
    QString value(const QString& name) const { return values.value(name).value(values.value(name).size() - 1); }
    QStringList all(const QString& name) const { return values.value(name); }
};

struct VerbInfo {
    QString name;
    QString usage;    // one line: arguments
    QString summary;  // one line: what it does
    QList<CliOption> options;
    std::function<int(const CliArgs& args)> run;
};

// Parses the arguments of a verb by its options. "--help" or "-h" in place of an option sets
// *help (and wins over any fault). False, with the reason in *error, on an unknown option or a
// missing value.
bool ParseVerbArgs(const VerbInfo& verb, const QStringList& args, CliArgs* out, bool* help, QString* error);

class CliVerb {
public:
    explicit CliVerb(VerbInfo info);
};

const QList<VerbInfo>& Verbs();

// Output helpers: UTF-8 text on standard output / standard error.
void Out(const QString& text);      // writes text and a line end
void Err(const QString& text);
// Prints the message and a pointer to the help of the verb being run on stderr, returns 2.
int UsageError(const QString& message);

// Starts on the program directory like the desktop program (StartProgram: pending conversion,
// both databases, installation file, settings into GlobalSettings(), schema); on failure prints
// the reason on stderr and returns false.
bool OpenProgramDatabases(Connections* db, InstallConfig* config);
// Loads the stored settings the page fetcher follows (the trusted certificates) for a verb that
// needs no database otherwise; without the program's databases it says nothing and the
// environment's certificate files still apply.
void LoadStoredFetchSettings();
// A name given on the command line that is stored or shown on one line (an engine's name, a
// category's): true when it holds no line break and no other control character.
bool IsOneLineName(const QString& name);

// "KIND:ID" of a category node: kind 0 trade, 1 region (-1 the keyword root, -2 the scheduled
// tasks). False when the text is not two numbers.
bool ParseCategory(const QString& text, int* kind, int* id);

} // namespace torvane::cli
