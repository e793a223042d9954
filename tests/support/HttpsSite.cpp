/*
 * Keeps certificate, key and served files in one temporary directory, which put() fills and a
 * Python child process serves from its "site" folder on the port that start() learns.
 */
#include "support/HttpsSite.h"

#include "support/PythonServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace torvane::test {

LoopbackHttpsSite::~LoopbackHttpsSite()
{
    // Comes before the members are destroyed, so the server is dealt with while its directory
    // still exists.
    EndPythonServer(m_process);
}

bool LoopbackHttpsSite::start()
{
    const QString key = m_dir.filePath(QStringLiteral("key.pem"));
    if (!MakeLoopbackCertificate(certificateFile(), key, &m_error))
        return false;
    // The root is needed even if put() has not been called yet.
    QDir().mkpath(m_dir.filePath(QStringLiteral("site")));
    m_port = StartPythonServer(m_process, SupportScript(QStringLiteral("https_site.py")),
                               {QStringLiteral("--root"), m_dir.filePath(QStringLiteral("site")), QStringLiteral("--cert"),
                                certificateFile(), QStringLiteral("--key"), key},
                               &m_error);
    return m_port > 0;
}

void LoopbackHttpsSite::put(const QString& path, const QByteArray& body)
{
    // path needs its leading slash: "/a/b.htm" becomes site/a/b.htm, and the folder a is made
    // below.
    const QString file = m_dir.filePath(QStringLiteral("site") + path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(body);
}

QString LoopbackHttpsSite::url(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path);
}

} // namespace torvane::test
