#pragma once
// A real HTTPS site on 127.0.0.1 for the certificate tests: tests/support/https_site.py run by the
// system's Python 3, serving the files put into it over TLS with a self-made certificate (openssl)
// that no system trusts. Trusting the site means trusting certificateFile().

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace torvane::test {

class LoopbackHttpsSite {
public:
    LoopbackHttpsSite() = default;
    ~LoopbackHttpsSite();
    LoopbackHttpsSite(const LoopbackHttpsSite&) = delete;
    LoopbackHttpsSite& operator=(const LoopbackHttpsSite&) = delete;

    // Makes the certificate and starts the server. False (with the reason in error()) when it
    // did not come up.
    bool start();
    // Serves body at path ("/list_1.htm"); may be called before or after start().
    void put(const QString& path, const QByteArray& body);
    // https://127.0.0.1:port + path
    QString url(const QString& path) const;
    QString certificateFile() const { return m_dir.filePath(QStringLiteral("cert.pem")); }
    QString error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

} // namespace torvane::test
