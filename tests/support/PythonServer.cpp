/*
 * Runs Python scripts as child processes and makes a certificate for them. StartPythonServer
 * learns the port from the child's first line of output, and the caller keeps the QProcess to pass
 * to EndPythonServer.
 */
#include "support/PythonServer.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

namespace torvane::test {

QString SupportScript(const QString& name)
{
    // Beside this file in the source tree (whose data folder the build names).
    return QDir::cleanPath(DataDir() + QStringLiteral("/../tests/support/") + name);
}

int StartPythonServer(QProcess& process, const QString& script, const QStringList& args, QString* error)
{
    // Kept apart so that warnings on standard error cannot get in front of the port line.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + args);
    if (!process.waitForStarted(10000)) {
        *error = QStringLiteral("python3 did not start");
        return 0;
    }
    QByteArray line;
    // Output may come in pieces, so it is gathered up to a newline; the 15 seconds apply to each
    // wait, not to the whole start.
    while (!line.contains('\n') && process.waitForReadyRead(15000))
        line += process.readAllStandardOutput();
    if (!line.startsWith("PORT ")) {
        *error = QString::fromUtf8(line + process.readAllStandardError());
        return 0;
    }
    // "PORT 2525" without its first five characters gives 2525; text that is no number gives 0,
    // the failure value.
    return line.mid(5).trimmed().toInt();
}

void EndPythonServer(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    if (!process.waitForFinished(5000)) {
        process.kill();
        // Collects the killed child, so that the QProcess is not destroyed while its program still
        // runs.
        process.waitForFinished(5000);
    }
}

bool MakeLoopbackCertificate(const QString& cert, const QString& key, QString* error)
{
    if (QFile::exists(cert))
        return true;
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // An openssl that cannot be started ends up below too, since waitForFinished then returns
    // false.
    if (openssl.waitForFinished(60000) && openssl.exitCode() == 0 && QFile::exists(cert))
        return true;
    if (error)
        *error = QStringLiteral("openssl made no certificate: ") + QString::fromUtf8(openssl.readAllStandardError());
    return false;
}

} // namespace torvane::test
