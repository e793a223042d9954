#pragma once
// Loopback servers written in Python for the tests (SMTP, HTTPS): a script of tests/support run by
// the system's Python 3 that prints "PORT n" once it listens, and the self-made certificate for
// 127.0.0.1 that the TLS ones present (openssl on the command line).

#include <QProcess>
#include <QString>
#include <QStringList>

namespace torvane::test {

// tests/support/<name> in the source tree.
QString SupportScript(const QString& name);

// Starts the script with its arguments and waits for its port; 0 (with *error) when it did not
// come up.
int StartPythonServer(QProcess& process, const QString& script, const QStringList& args, QString* error);

// Ends the server: its standard input closes, then it is killed if it does not end by itself.
void EndPythonServer(QProcess& process);

// A self-signed certificate for 127.0.0.1 and its key, made unless cert exists already.
bool MakeLoopbackCertificate(const QString& cert, const QString& key, QString* error = nullptr);

} // namespace torvane::test
