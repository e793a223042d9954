#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace torvane {

namespace {
const QByteArray kShow = QByteArrayLiteral("show\n");
const QByteArray kShown = QByteArrayLiteral("shown\n");
} // namespace

TSingleInstance::TSingleInstance(const QString& programDir, QObject* parent) : QObject(parent), m_dir(programDir)
{
}

TSingleInstance::~TSingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_fd >= 0)
        ::close(m_fd);
}

QString TSingleInstance::serverName(const QString& programDir)
{
    QString canonical = QFileInfo(programDir).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(QDir(programDir).absolutePath());
    const QByteArray digest = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    // The user's number keeps two users' programs apart in the shared socket folder.
    return QStringLiteral("torvane-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

TSingleInstance::Role TSingleInstance::start()
{
    const QByteArray path = QFile::encodeName(QDir(m_dir).filePath(lockFileName()));
    // Not inherited by programs this one starts (the updater, a shell): they must not keep the
    // directory held after this program ends.
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return m_role = Role::Unguarded;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return m_role = Role::Second;
    }
    m_role = Role::First;
    // Whatever socket file is there was left by a program that ended without removing it: the
    // lock says no other program of this directory runs.
    const QString name = serverName(m_dir);
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
            answer(socket);
        }
    });
    m_server->listen(name); // without it a later start finds nobody to ask and ends all the same
    return m_role;
}

void TSingleInstance::answer(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > 64)
            socket->abort(); // not a request of this program
        return;
    }
    if (socket->readLine(64) == kShow) {
        Q_EMIT showRequested();
        socket->write(kShown);
        socket->flush();
    }
    socket->disconnectFromServer();
}

bool TSingleInstance::askFirstToShow(int timeoutMs)
{
    const QString name = serverName(m_dir);
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(int(qMin<qint64>(1000, qMax<qint64>(1, deadline.remainingTime()))))) {
            socket.write(kShow);
            socket.flush();
            while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState
                   && socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            }
            if (socket.canReadLine() && socket.readLine(64) == kShown)
                return true;
        }
        // The first program may still be starting up: it listens once it has the lock.
        QThread::msleep(100);
    }
    return false;
}

} // namespace torvane
