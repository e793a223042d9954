#pragma once
// The system's shell: running the program's scripts and opening addresses and files with the
// desktop's default handler. Tests replace it with a recording stand-in.

#include <QString>

namespace torvane {

class ShellRunner {
public:
    virtual ~ShellRunner() = default;
    // Runs a shell script of the program directory with /bin/sh, detached.
    virtual bool runScript(const QString& path);
    // Opens an address or a file with the desktop's handler (xdg-open), detached.
    virtual bool open(const QString& target);
    // Starts an executable file with no arguments, detached, in its own folder.
    virtual bool start(const QString& program);
};

ShellRunner& Shell();
// Replaces the shell (nullptr restores the real one). The caller keeps ownership.
void SetShell(ShellRunner* shell);

} // namespace torvane
