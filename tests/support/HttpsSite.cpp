#include "support/HttpsSite.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace torvane::test {

LoopbackHttpsSite::~LoopbackHttpsSite()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool LoopbackHttpsSite::start()
{
    const QString key = m_dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificateFile(),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        m_error = QStringLiteral("openssl made no certificate: ") + QString::fromUtf8(openssl.readAllStandardError());
        return false;
    }
    QDir().mkpath(m_dir.filePath(QStringLiteral("site")));
    const QString script = QDir::cleanPath(DataDir() + QStringLiteral("/../tests/support/https_site.py"));
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {script, QStringLiteral("--root"), m_dir.filePath(QStringLiteral("site")), QStringLiteral("--cert"),
                     certificateFile(), QStringLiteral("--key"), key});
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("python3 did not start");
        return false;
    }
    QByteArray line;
    while (!line.contains('\n') && m_process.waitForReadyRead(15000))
        line += m_process.readAllStandardOutput();
    if (!line.startsWith("PORT ")) {
        m_error = QString::fromUtf8(line + m_process.readAllStandardError());
        return false;
    }
    m_port = line.mid(5).trimmed().toInt();
    return m_port > 0;
}

void LoopbackHttpsSite::put(const QString& path, const QByteArray& body)
{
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
