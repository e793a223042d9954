#include "support/SmtpServer.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QDir>
#include <QJsonDocument>

namespace torvane::test {

namespace {
QString scriptPath()
{
    // Beside this file in the source tree (whose data folder the build names).
    return QDir::cleanPath(DataDir() + QStringLiteral("/../tests/support/smtp_server.py"));
}
} // namespace

LoopbackSmtpServer::~LoopbackSmtpServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool LoopbackSmtpServer::start(const QStringList& options)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    QStringList{scriptPath(), QStringLiteral("--out"), m_dir.path()} + options);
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

QList<QJsonObject> LoopbackSmtpServer::events(const QString& kind) const
{
    QList<QJsonObject> out;
    QFile f(m_dir.filePath(QStringLiteral("events.jsonl")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (!o.isEmpty() && (kind.isEmpty() || o.value(QStringLiteral("event")).toString() == kind))
            out << o;
    }
    return out;
}

QByteArray LoopbackSmtpServer::raw(const QString& file) const
{
    QFile f(m_dir.filePath(file));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool LoopbackSmtpServer::makeCertificate(QString* cert, QString* key)
{
    *cert = m_dir.filePath(QStringLiteral("cert.pem"));
    *key = m_dir.filePath(QStringLiteral("key.pem"));
    if (QFile::exists(*cert))
        return true;
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), *key, QStringLiteral("-out"), *cert,
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    return p.waitForFinished(60000) && p.exitCode() == 0 && QFile::exists(*cert);
}

} // namespace torvane::test
