#include "pgserver/PgServer.h"

#include "store/Connections.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdlib>
#include <memory>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace torvane::test {

namespace {

QString findBin()
{
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::reverse(versions.begin(), versions.end());
    for (const QString& v : versions)
        if (QFileInfo(root.filePath(v + QStringLiteral("/bin/initdb"))).isExecutable())
            return root.filePath(v + QStringLiteral("/bin/"));
    return {};
}

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

std::unique_ptr<PgServer>& holder()
{
    static std::unique_ptr<PgServer> server;
    return server;
}

} // namespace

PgServer* PgServer::instance(QString* why)
{
    const QString external = qEnvironmentVariable("TORVANE_TEST_PG_ADMIN");
    if (external.isEmpty())
        return own(why);
    static std::unique_ptr<PgServer> shared;
    if (!shared) {
        shared.reset(new PgServer);
        shared->m_external = external;
        shared->m_port = QUrl(external).port(5432);
    }
    return shared.get();
}

PgServer* PgServer::own(QString* why)
{
    static bool tried = false;
    static QString reason;
    if (!tried) {
        tried = true;
        auto s = std::unique_ptr<PgServer>(new PgServer);
        if (s->init(&reason)) {
            holder() = std::move(s);
            std::atexit([] { holder().reset(); });
        }
    }
    if (why)
        *why = reason;
    return holder().get();
}

int PgServer::run(const QStringList& command, QString* output) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args = command;
    QString program = args.takeFirst();
    if (::geteuid() == 0) {
        args.prepend(program);
        args.prepend(QStringLiteral("--"));
        args.prepend(QStringLiteral("postgres"));
        args.prepend(QStringLiteral("-u"));
        program = QStringLiteral("runuser");
    }
    p.setWorkingDirectory(m_dir);
    p.start(program, args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool PgServer::init(QString* why)
{
    m_bin = findBin();
    if (m_bin.isEmpty()) {
        *why = QStringLiteral("PostgreSQL is not installed (package postgresql)");
        return false;
    }
    char pattern[] = "/tmp/torvane-pg-XXXXXX";
    if (!::mkdtemp(pattern)) {
        *why = QStringLiteral("cannot make a folder");
        return false;
    }
    m_dir = QString::fromLocal8Bit(pattern);
    if (::geteuid() == 0) {
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres:postgres"), m_dir});
    }
    QString out;
    if (run({m_bin + QStringLiteral("initdb"), QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-U"),
             QStringLiteral("postgres"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
             QStringLiteral("-A"), QStringLiteral("trust")},
            &out)
        != 0) {
        *why = QStringLiteral("initdb failed: ") + out;
        return false;
    }
    // Loopback logins are trusted, except the role "secure", which needs its password.
    QFile hba(m_dir + QStringLiteral("/data/pg_hba.conf"));
    if (hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        hba.write("local all all trust\n"
                  "host all secure 127.0.0.1/32 scram-sha-256\n"
                  "host all all 127.0.0.1/32 trust\n");
        hba.close();
    }
    m_port = freePort();
    if (!start()) {
        *why = QStringLiteral("the server did not start");
        return false;
    }
    Connections admin;
    if (!admin.openStore(adminUrl(), false)
        || !admin.main.exec(QStringLiteral("create role secure login password '%1'").arg(securePassword()))) {
        *why = QStringLiteral("cannot reach the server: ") + admin.error + admin.main.lastError();
        return false;
    }
    return true;
}

bool PgServer::start()
{
    const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off "
                                           "-c full_page_writes=off -c max_connections=200")
                                .arg(m_port)
                                .arg(m_dir);
    return run({m_bin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-o"),
                options, QStringLiteral("-l"), m_dir + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("start")})
        == 0;
}

bool PgServer::stop()
{
    return run({m_bin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-m"),
                QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")})
        == 0;
}

bool PgServer::restart()
{
    if (!m_external.isEmpty())
        return false;
    return stop() && start();
}

PgServer::~PgServer()
{
    if (!m_external.isEmpty())
        return;
    run({m_bin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-m"),
         QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    QDir(m_dir).removeRecursively();
}

QString PgServer::adminUrl() const
{
    if (!m_external.isEmpty())
        return m_external;
    return QStringLiteral("postgresql://postgres@127.0.0.1:%1/postgres").arg(m_port);
}

QString PgServer::createDatabase()
{
    const QString name = QStringLiteral("t%1_%2").arg(::getpid()).arg(++m_databases);
    Connections admin;
    if (!admin.openStore(adminUrl(), false) || !admin.main.exec(QStringLiteral("create database ") + name))
        return {};
    QUrl url(adminUrl());
    url.setPath(QLatin1Char('/') + name);
    return url.toString();
}

void PgServer::dropDatabase(const QString& url)
{
    const QString name = QUrl(url).path().mid(1);
    Connections admin;
    if (!name.isEmpty() && admin.openStore(adminUrl(), false))
        admin.main.exec(QStringLiteral("drop database if exists %1 with (force)").arg(name));
}

} // namespace torvane::test
