#pragma once
// A PostgreSQL server of the tests' own: made in a temporary folder, listening on a free
// loopback port, stopped when the test program ends; started, restarted and stopped by
// scripts/test-pg-server.sh (which runs it as the `postgres` system user under root).

#include <QString>

namespace torvane::test {

class PgServer {
public:
    // The server of this test program: the one TORVANE_TEST_PG_ADMIN names (a connection
    // string of its administrator, for a whole test run on one server), else one of its own
    // started on first use; nullptr (with the reason in *why) when PostgreSQL is not installed
    // or does not start.
    static PgServer* instance(QString* why = nullptr);
    // Always a server of this program's own (one that may be restarted).
    static PgServer* own(QString* why = nullptr);

    int port() const { return m_port; }
    // A new empty database; its connection string (user postgres, no password: the server
    // trusts loopback logins except those of the role "secure").
    QString createDatabase();
    // Removes a database made by createDatabase (its connections are ended).
    void dropDatabase(const QString& url);
    // A connection string of the server's own database.
    QString adminUrl() const;
    // The role "secure" logs in only with its password (for the refused-login test).
    static QString securePassword() { return QStringLiteral("right-password"); }
    // Stops the server (fast) and starts it again, after downSeconds without a server; false
    // for a server started elsewhere.
    bool restart(int downSeconds = 0);

    ~PgServer();

private:
    PgServer() = default;
    bool init(QString* why);
    // Runs scripts/test-pg-server.sh with the arguments; its exit code.
    int run(const QStringList& args, QString* output = nullptr) const;

    QString m_dir;
    QString m_external; // the administrator's connection string of a server started elsewhere
    int m_port = 0;
    int m_databases = 0;
};

} // namespace torvane::test
