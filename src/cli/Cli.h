#pragma once
// Verbs of torvane-cli. Each verb lives in its own source file and registers itself with a
// static CliVerb object; main() dispatches on the first argument.
//
// Exit codes: 0 success, 1 a failure while doing the work, 2 a usage error (message on stderr).

#include <QString>
#include <QStringList>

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

} // namespace torvane::cli
