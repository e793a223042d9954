#include "loopback/StaticServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torvane {

namespace {

constexpr int kMaxHeadBytes = 16 * 1024;
// Set on accepted sockets for both directions: a recv() or send() that moves nothing for this long
// fails, and readHead() or sendAll() then gives up.
constexpr int kSocketTimeoutSec = 10;

bool sendAll(int fd, const char* data, qsizetype size)
{
    qsizetype sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size_t(size - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
    }
}

// Reads the request head (up to the empty line). False when the client sends nothing usable in
// time or the head is too long (*tooLong is then set).
bool readHead(int fd, QByteArray* head, bool* tooLong)
{
    char buf[4096];
    while (!head->contains("\r\n\r\n") && !head->contains("\n\n")) {
        // Checked before each read, so a head can reach 16384 + 4096 = 20480 bytes and still pass
        // if its empty line comes with that last read.
        if (head->size() > kMaxHeadBytes) {
            *tooLong = true;
            return false;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return !head->isEmpty() && head->contains('\n'); // a head cut short still has its line
        head->append(buf, n);
    }
    return true;
}

// Both paths must be canonical. The added slash keeps siblings out: with the root "/srv/site",
// "/srv/site2/a" starts with the root's text but not with "/srv/site/".
bool isInside(const QString& root, const QString& path)
{
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

} // namespace

// Files go out byte for byte, so the gbk label fits only pages stored in that encoding. The last
// suffix decides, in any letter case.
QByteArray StaticContentType(const QString& fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("htm") || ext == QLatin1String("html"))
        return "text/html; charset=gbk";
    if (ext == QLatin1String("txt"))
        return "text/plain; charset=gbk";
    if (ext == QLatin1String("css"))
        return "text/css";
    if (ext == QLatin1String("js"))
        return "application/javascript";
    if (ext == QLatin1String("png"))
        return "image/png";
    if (ext == QLatin1String("gif"))
        return "image/gif";
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return "image/jpeg";
    return "application/octet-stream";
}

// root must be canonical, because the last check compares it with a canonical path. Only a 200
// comes with a file name.
StaticTarget ResolveStaticTarget(const QString& root, const QByteArray& target)
{
    QByteArray path = target;
    // Cut before decoding, so that an escaped question mark stays in the name: "/a%3Fb?x=1"
    // becomes "/a%3Fb" and then "/a?b".
    const qsizetype cut = path.indexOf('?');
    if (cut >= 0)
        path.truncate(cut);
    const qsizetype hash = path.indexOf('#');
    if (hash >= 0)
        path.truncate(hash);
    if (!path.startsWith('/'))
        return {400, {}};
    const QByteArray decoded = QByteArray::fromPercentEncoding(path);
    if (decoded.contains('\0') || decoded.contains('\\'))
        return {400, {}};

    // Split after decoding, so that escaped dots and slashes are judged too: "/a/%2e%2e/b" yields
    // the segment ".." and gets 403.
    QStringList parts;
    for (const QByteArray& segment : decoded.split('/')) {
        if (segment.isEmpty() || segment == ".")
            continue;
        if (segment == "..")
            return {403, {}};
        parts << QString::fromUtf8(segment);
    }
    QString file = root;
    for (const QString& p : parts)
        file += QLatin1Char('/') + p;

    QFileInfo info(file);
    // For "/" no parts remain, so this is the root itself. index.htm goes before index.html; with
    // neither, info names no file and the answer is 404.
    if (info.isDir()) {
        const QString dir = info.absoluteFilePath();
        info = QFileInfo(dir + QStringLiteral("/index.htm"));
        if (!info.isFile())
            info = QFileInfo(dir + QStringLiteral("/index.html"));
    }
    if (!info.isFile())
        return {404, {}};
    // A link below the root may lead anywhere: only what really lies inside it is served.
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || !isInside(root, real))
        return {403, {}};
    return {200, real};
}

// A root that does not exist has an empty canonical path, which listen() reports. At least one
// worker is kept, or queued connections would never be served.
StaticServer::StaticServer(const QString& root, int workers)
    : m_root(QFileInfo(root).canonicalFilePath()), m_workerCount(workers < 1 ? 1 : workers)
{
}

StaticServer::~StaticServer()
{
    stop();
}

QString StaticServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

// m_listen is set only once the socket is bound and listening, so a call that fails before that
// leaves the server unstarted and can be repeated.
bool StaticServer::listen(quint16 port, QString* error)
{
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (m_listen >= 0)
        return fail(QStringLiteral("the server is already listening"));
    if (m_root.isEmpty() || !QFileInfo(m_root).isDir())
        return fail(QStringLiteral("the root is not a folder"));

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 256) != 0) {
        const QString message = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                                    .arg(port)
                                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return fail(message);
    }
    // With port 0 the system picks a free port; getsockname() tells which one, and url() needs it.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_listen = fd;
    m_stopping = false;
    for (int i = 0; i < m_workerCount; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

// The accept thread goes first, so the queue can no longer grow; the workers then serve what is
// still in it before they leave. The call therefore lasts until those clients are answered or time
// out.
void StaticServer::stop()
{
    if (m_listen < 0)
        return;
    {
        // Under the lock, so that no worker misses the wake-up between its check and its wait.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    m_ready.notify_all();
    for (std::thread& t : m_workers)
        t.join();
    m_workers.clear();
    for (int fd : m_pending)
        ::close(fd);
    m_pending.clear();
    ::close(m_listen);
    m_listen = -1;
}

void StaticServer::acceptLoop()
{
    while (!m_stopping) {
        pollfd p{m_listen, POLLIN, 0};
        const int r = ::poll(&p, 1, 100);
        if (r <= 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // A client that stalls holds one worker for at most this long.
        timeval tv{kSocketTimeoutSec, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending.push_back(fd);
        }
        m_ready.notify_one();
    }
}

void StaticServer::workerLoop()
{
    for (;;) {
        int fd = -1;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
            if (m_pending.empty())
                return; // stopping and nothing left
            fd = m_pending.front();
            m_pending.pop_front();
        }
        // serve() returns from several places and leaves the socket open in each; the close after
        // it covers them all.
        serve(fd);
        ::close(fd);
    }
}

// Settles the status first, then builds the response from it. method stays empty when the head is
// too long or the request line malformed, so those answers carry their error page.
void StaticServer::serve(int fd)
{
    QByteArray head;
    bool tooLong = false;
    int status = 0;
    QByteArray method;
    QString file;
    if (!readHead(fd, &head, &tooLong)) {
        if (!tooLong)
            return; // nothing to answer
        status = 431;
    } else {
        const QByteArray line = head.left(head.indexOf('\n')).trimmed();
        const QList<QByteArray> words = line.split(' ');
        // Exactly three words are needed: a blank inside the target, as in "GET /a b HTTP/1.1",
        // makes four and gets 400.
        if (words.size() != 3 || !words[2].startsWith("HTTP/")) {
            status = 400;
        } else {
            method = words[0];
            QByteArray target = words[1];
            // An absolute address (as sent to a proxy): keep its path.
            if (target.startsWith("http://")) {
                const qsizetype slash = target.indexOf('/', 7);
                target = slash >= 0 ? target.mid(slash) : QByteArray("/");
            }
            if (method != "GET" && method != "HEAD") {
                status = 405;
            } else {
                const StaticTarget t = ResolveStaticTarget(m_root, target);
                status = t.status;
                file = t.file;
            }
        }
    }

    QByteArray body;
    QByteArray type = "text/html; charset=gbk";
    if (status == 200) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) {
            body = f.readAll();
            type = StaticContentType(file);
        } else {
            // A file can vanish or prove unreadable after it was resolved. The status changes
            // here, before the check below that builds the error page.
            status = 404;
        }
    }
    if (status != 200)
        body = "<html><head><title>" + QByteArray::number(status) + "</title></head><body><h1>"
               + QByteArray::number(status) + ' ' + reasonOf(status) + "</h1></body></html>\n";

    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) + "\r\n";
    response += "Content-Type: " + type + "\r\n";
    // For HEAD too this is the size of the body that a GET would receive, although the body itself
    // is left out.
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (status == 405)
        response += "Allow: GET, HEAD\r\n";
    response += "Connection: close\r\n\r\n";
    if (method != "HEAD")
        response += body;
    sendAll(fd, response.constData(), response.size());
    ++m_responses;
    // Let the client read everything before the socket goes away.
    ::shutdown(fd, SHUT_WR);
}

} // namespace torvane
