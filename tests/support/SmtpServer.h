#pragma once
// A real SMTP server on 127.0.0.1 for the mail tests: tests/support/smtp_server.py run by the
// system's Python 3 (with its aiosmtpd module). Everything it sees is read back as events.

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace torvane::test {

class LoopbackSmtpServer {
public:
    LoopbackSmtpServer() = default;
    ~LoopbackSmtpServer();
    LoopbackSmtpServer(const LoopbackSmtpServer&) = delete;
    LoopbackSmtpServer& operator=(const LoopbackSmtpServer&) = delete;

    // Options of the server script, e.g. {"--user", "u", "--password", "p"}. False (with the
    // reason in error()) when it did not come up.
    bool start(const QStringList& options = {});
    int port() const { return m_port; }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString error() const { return m_error; }

    // Every event so far, or only those of one kind ("connect", "auth", "message").
    QList<QJsonObject> events(const QString& kind = QString()) const;
    // The raw bytes of a received message file.
    QByteArray raw(const QString& file) const;

    // A self-signed certificate for 127.0.0.1 and its key, made once per server (openssl).
    bool makeCertificate(QString* cert, QString* key);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

} // namespace torvane::test
