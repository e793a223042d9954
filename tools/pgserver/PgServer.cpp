/*
 * Gives tests a PostgreSQL server and throwaway databases on it. An administrator address in the
 * environment selects a server run elsewhere; otherwise a shell script starts one in a temporary
 * folder, once per process, and stops it at exit. Databases are created and dropped over
 * short-lived administrator connections, and m_external decides whether this object may restart or
 * stop the server.
 */
#include "pgserver/PgServer.h"

#include "store/Connections.h"

#include <QProcess>
#include <QUrl>

#include <cstdlib>
#include <memory>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace torvane::test {

namespace {

// Binding to port 0 makes the kernel pick an unused port, which getsockname reads back. The socket
// is closed so the server can bind that port; 0 means failure.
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
    // One attempt per process: after a failed start, later calls return nullptr with the same
    // reason instead of waiting for the script again.
    static bool tried = false;
    static QString reason;
    if (!tried) {
        tried = true;
        auto s = std::unique_ptr<PgServer>(new PgServer);
        if (s->init(&reason)) {
            holder() = std::move(s);
            // Registered after the holder's static was constructed, so this runs before that
            // static is destroyed and the destructor can still run the stop script.
            std::atexit([] { holder().reset(); });
        }
    }
    if (why)
        *why = reason;
    return holder().get();
}

int PgServer::run(const QStringList& args, QString* output) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("sh"), QStringList{QStringLiteral(TORVANE_PG_SCRIPT)} + args);
    // Waits up to two minutes. A timeout, a shell that cannot start and a crash all give -1, which
    // callers treat like any nonzero exit code.
    if (!p.waitForFinished(120000)) {
        p.kill();
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll()).trimmed();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool PgServer::init(QString* why)
{
    char pattern[] = "/tmp/torvane-pg-XXXXXX";
    if (!::mkdtemp(pattern)) {
        *why = QStringLiteral("cannot make a folder");
        return false;
    }
    // Set before the start, so that when a later step fails, destroying the object still runs the
    // stop script for this folder.
    m_dir = QString::fromLocal8Bit(pattern);
    m_port = freePort();
    QString out;
    if (run({QStringLiteral("start"), m_dir, QString::number(m_port)}, &out) != 0) {
        *why = QStringLiteral("the server did not start: ") + out;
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

bool PgServer::restart(int downSeconds)
{
    QStringList args{QStringLiteral("restart"), m_dir};
    if (downSeconds > 0)
        args << QString::number(downSeconds);
    return m_external.isEmpty() && run(args) == 0;
}

PgServer::~PgServer()
{
    if (m_external.isEmpty() && !m_dir.isEmpty())
        run({QStringLiteral("stop"), m_dir});
}

QString PgServer::adminUrl() const
{
    if (!m_external.isEmpty())
        return m_external;
    return QStringLiteral("postgresql://postgres@127.0.0.1:%1/postgres").arg(m_port);
}

QString PgServer::createDatabase()
{
    // The process id keeps programs sharing one server apart, and the counter keeps calls apart:
    // the third call in process 4711 makes t4711_3.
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
    // Drops the leading slash of the path. The empty string that a failed createDatabase returns
    // yields no name, so nothing is dropped. The statement runs from the administrator's database
    // because PostgreSQL cannot drop the one a session is connected to.
    const QString name = QUrl(url).path().mid(1);
    Connections admin;
    if (!name.isEmpty() && admin.openStore(adminUrl(), false))
        admin.main.exec(QStringLiteral("drop database if exists %1 with (force)").arg(name));
}

} // namespace torvane::test
