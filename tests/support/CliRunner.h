#pragma once
// Running torvane-cli (or another program) as a user runs it, and a copy of it inside a
// temporary program directory so that it works on that directory's databases.

#include "support/TestSupport.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace torvane::test {

struct RunResult {
    int code = -1; // -1 when the program did not exit normally
    QString out;
    QString err;
};

// Runs program with args, writes input to its standard input and closes it, and waits up to a
// minute. An empty env keeps the test's own environment.
RunResult RunProgram(const QString& program, const QStringList& args, const QByteArray& input = {},
                     const QProcessEnvironment& env = {});

// Copies program into dir under its own file name; the copy's path, or empty (with a failed
// check) when the copy could not be made.
QString CopyProgramInto(const TempProgramDir& dir, const QString& program);

#ifdef TORVANE_BIN_DIR
// The built torvane-cli.
inline QString BuiltCli()
{
    return QStringLiteral(TORVANE_BIN_DIR "/torvane-cli");
}

inline QString CopyCliInto(const TempProgramDir& dir)
{
    return CopyProgramInto(dir, BuiltCli());
}
#endif

} // namespace torvane::test
