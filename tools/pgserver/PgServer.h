#pragma once
// A PostgreSQL server of the tests' own: made in a temporary folder, listening on a free
// loopback port, stopped when the test program ends. The server refuses to run as root, so a
// root test run starts it as the `postgres` system user of the Debian package.

#include <QString>

namespace torvane::test {

class PgServer {
public:
    // The one server of this test program, started on first use; nullptr (with the reason in
    // *why) when PostgreSQL is not installed or does not start.
    static PgServer* instance(QString* why = nullptr);

    int port() const { return m_port; }
    // A new empty database; its connection string (user postgres, no password: the server
    // trusts loopback logins except those of the role "secure").
    QString createDatabase();
    // A connection string of the server's own database.
    QString adminUrl() const;
    // The role "secure" logs in only with its password (for the refused-login test).
    static QString securePassword() { return QStringLiteral("right-password"); }
    bool restart();
    bool stop();
    bool start();

    ~PgServer();

private:
    PgServer() = default;
    bool init(QString* why);
    int run(const QStringList& command, QString* output = nullptr) const;

    QString m_dir;
    QString m_bin;
    int m_port = 0;
    int m_databases = 0;
};

} // namespace torvane::test
