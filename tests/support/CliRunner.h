#pragma once
// Running torvane-cli (or another program) as a user runs it, and a copy of it inside a
// temporary program directory so that it works on that directory's databases.

#include "support/TestSupport.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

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

// Runs program like RunProgram as the ordinary user of support/OrdinaryUser.h when the test runs
// as root (the program's real and effective ids both, as programs refuse to run set-user-id).
RunResult RunProgramAsOrdinaryUser(const QString& program, const QStringList& args);

// Runs program like RunProgram, with its standard error on a pseudo-terminal of its own: err is
// what the terminal received, with the terminal's line ends ("\r\n") read back as "\n".
RunResult RunProgramOnTerminal(const QString& program, const QStringList& args);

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

// A test fixture: a temporary program directory with a copy of torvane-cli in it. A fixture
// that seeds more calls ASSERT_NO_FATAL_FAILURE(CliProgramTest::SetUp()) first.
struct CliProgramTest : ::testing::Test {
    using Result = RunResult;

    TempProgramDir dir;
    QString cli;

    void SetUp() override
    {
        cli = CopyCliInto(dir);
        ASSERT_FALSE(cli.isEmpty());
    }
    Result run(const QStringList& args, const QByteArray& input = {}) { return RunProgram(cli, args, input); }
};
#endif

} // namespace torvane::test
