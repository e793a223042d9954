/*
 * Runs the mail server script and reads back what it writes to a temporary folder. start() passes
 * that folder as --out; events() and raw() read its files afresh on each call, so later calls can
 * return more.
 */
#include "support/SmtpServer.h"

#include "support/PythonServer.h"

#include <QFile>
#include <QDir>
#include <QJsonDocument>

namespace torvane::test {

LoopbackSmtpServer::~LoopbackSmtpServer()
{
    // This runs before the members are destroyed, so the script has ended when its output folder
    // is removed.
    EndPythonServer(m_process);
}

bool LoopbackSmtpServer::start(const QStringList& options)
{
    m_port = StartPythonServer(m_process, SupportScript(QStringLiteral("smtp_server.py")),
                               QStringList{QStringLiteral("--out"), m_dir.path()} + options, &m_error);
    return m_port > 0;
}

QList<QJsonObject> LoopbackSmtpServer::events(const QString& kind) const
{
    QList<QJsonObject> out;
    QFile f(m_dir.filePath(QStringLiteral("events.jsonl")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The empty piece after the last newline, like a half-written line, parses to an empty object
    // and is dropped.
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
    return MakeLoopbackCertificate(*cert, *key);
}

} // namespace torvane::test
