#pragma once
// Finding and ending the running main program of this program directory. Processes are found
// through /proc by the file they run, so only the program of this very directory is ended, never
// another program that happens to have the same name.

#include <QList>
#include <QString>

#include <sys/types.h>

namespace torvane::updater {

// The processes (other than this one) whose executable is the file exe.
QList<pid_t> ProcessesRunning(const QString& exe);

// Ends every process running exe: asks them to end, and kills those still there after waitMs.
// Returns how many were found.
int EndProcessesRunning(const QString& exe, int waitMs = 3000);

} // namespace torvane::updater
