/*
 * Starts scripts, programs and the desktop's opener as detached processes that outlive the caller;
 * Shell() picks the replacement if one is set, else the built-in runner.
 */
#include "system/Shell.h"

#include <QFileInfo>
#include <QProcess>

namespace torvane {

namespace {
ShellRunner g_real;
ShellRunner* g_current = nullptr;
} // namespace

bool ShellRunner::runScript(const QString& path)
{
    QProcess p;
    p.setProgram(QStringLiteral("/bin/sh"));
    p.setArguments({path});
    // Relative paths inside the script resolve against its own folder.
    p.setWorkingDirectory(QFileInfo(path).absolutePath());
    return p.startDetached();
}

bool ShellRunner::open(const QString& target)
{
    // Passed as one argument without a shell, so spaces in it do no harm.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

bool ShellRunner::start(const QString& program)
{
    QProcess p;
    p.setProgram(program);
    p.setWorkingDirectory(QFileInfo(program).absolutePath());
    return p.startDetached();
}

ShellRunner& Shell()
{
    return g_current ? *g_current : g_real;
}

void SetShell(ShellRunner* shell)
{
    g_current = shell;
}

} // namespace torvane
