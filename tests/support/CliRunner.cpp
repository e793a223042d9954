/*
 * Starts programs through QProcess, waits up to a minute for each and hands back exit code and
 * decoded output as a RunResult. The plain and ordinary-user runs collect both streams through
 * pipes, while the terminal run reads standard error from a pseudo-terminal as the program works.
 * CopyProgramInto makes the executable copy that such a run can start.
 */
#include "support/CliRunner.h"

#include "support/OrdinaryUser.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace torvane::test {

RunResult RunProgram(const QString& program, const QStringList& args, const QByteArray& input,
                     const QProcessEnvironment& env)
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

RunResult RunProgramAsOrdinaryUser(const QString& program, const QStringList& args)
{
    QProcess p;
    if (::geteuid() == 0)
        p.setChildProcessModifier([] {
            // Runs in the child before the program replaces it. The groups must go before the user
            // id, since after setuid the child is no longer root and may not change them. _exit
            // leaves without running the test's own exit handlers.
            if (::setgroups(0, nullptr) != 0 || ::setgid(OrdinaryGid) != 0 || ::setuid(OrdinaryUid) != 0)
                ::_exit(127);
        });
    p.start(program, args);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

RunResult RunProgramOnTerminal(const QString& program, const QStringList& args)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        if (master >= 0)
            ::close(master);
        return {};
    }
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    const QString terminal = QString::fromLocal8Bit(::ptsname(master));
    // Held open here too, so that the terminal stays up until all the program wrote has been read.
    const int slave = ::open(QFile::encodeName(terminal).constData(), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0) << terminal.toStdString();

    QByteArray err;
    // Reads what has arrived, then waits up to waitMs for more after each piece.
    auto drain = [&](int waitMs) {
        pollfd in{master, POLLIN, 0};
        char buf[4096];
        // A read of zero or an error ends the loop as well as silence does; the master is
        // non-blocking, so read itself cannot hang.
        for (ssize_t n; ::poll(&in, 1, waitMs) > 0 && (n = ::read(master, buf, sizeof buf)) > 0;)
            err.append(buf, n);
    };
    QProcess p;
    p.setStandardErrorFile(terminal);
    p.start(program, args);
    p.closeWriteChannel();
    QElapsedTimer clock;
    clock.start();
    // Emptying the terminal between the short waits keeps its buffer from filling up, which would
    // block the program in a write to standard error. The state check ends the loop for a program
    // that never started, where waitForFinished keeps returning false.
    while (!p.waitForFinished(50) && p.state() != QProcess::NotRunning && clock.elapsed() < 60000)
        drain(0);
    drain(200); // what is still on its way through the terminal
    if (slave >= 0)
        ::close(slave);
    ::close(master);
    QString text = QString::fromUtf8(err);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A program still running when the minute is over gives -1 as well.
    return {p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), text};
}

QString CopyProgramInto(const TempProgramDir& dir, const QString& program)
{
    const QString copy = dir.file(QFileInfo(program).fileName());
    // QFile::copy does not overwrite, so copying the same program into one directory twice fails.
    const bool copied = QFile::copy(program, copy);
    EXPECT_TRUE(copied) << program.toStdString();
    if (!copied)
        return QString();
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return copy;
}

} // namespace torvane::test
