#pragma once
// Verbs of torvane-cli. Each verb lives in its own source file and registers itself with a
// static CliVerb object; main() dispatches on the first argument.
//
// Exit codes: 0 success, 1 a failure while doing the work, 2 a usage error (message on stderr).

#include <QString>
#include <QStringList>

namespace torvane {
struct Connections;
struct InstallConfig;
}

#include <functional>

namespace torvane::cli {

struct VerbInfo {
    QString name;
    QString usage;    // one line: arguments
    QString summary;  // one line: what it does
    std::function<int(const QStringList& args)> run;
};

class CliVerb {
public:
    explicit CliVerb(VerbInfo info);
};

const QList<VerbInfo>& Verbs();

// Output helpers: UTF-8 text on standard output / standard error.
void Out(const QString& text);      // writes text and a line end
void Err(const QString& text);
int UsageError(const QString& message); // prints the message on stderr, returns 2

// Starts on the program directory like the desktop program (StartProgram: pending conversion,
// both databases, installation file, settings into GlobalSettings(), schema); on failure prints
// the reason on stderr and returns false.
bool OpenProgramDatabases(Connections* db, InstallConfig* config);
// "KIND:ID" of a category node: kind 0 trade, 1 region (-1 the keyword root, -2 the scheduled
// tasks). False when the text is not two numbers.
bool ParseCategory(const QString& text, int* kind, int* id);

} // namespace torvane::cli
