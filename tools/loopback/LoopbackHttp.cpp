/*
 * Runs a loopback HTTP server that acts out the response a handler returns, faulty ones included.
 * start() binds the socket and launches an accept thread, which queues each connection for the
 * worker pool or gives it a detached thread of its own. Both ways lead to serve(), which calls
 * serveOne() for as long as the connection is kept; serveOne() parses one request, gets the answer
 * from dispatch() and sends it as its mode asks. m_mutex guards the queue, the routes, the
 * recorded requests and the count of detached threads.
 */
#include "loopback/LoopbackHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace torvane::test {

namespace {

// Waits for input on fd in short slices so that a stopping server is noticed; false on stop or
// when the time runs out.
bool waitReadable(int fd, const std::atomic<bool>& stopping, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stopping) {
        pollfd p{fd, POLLIN, 0};
        // At most 50 ms pass before m_stopping is looked at again. A hang-up or socket error also
        // makes poll() return above 0, so it is the caller's recv() or accept4() that finds it.
        const int r = ::poll(&p, 1, 50);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= end)
            return false;
    }
    return false;
}

// Loops because send() may take only part of the data. MSG_NOSIGNAL turns a write to a closed
// connection into an error return; without it SIGPIPE would by default end the process.
bool sendAll(int fd, const QByteArray& data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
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
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// Needed beside header(), whose empty result cannot tell a missing header from one sent with an
// empty value.
bool HttpRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

HttpResponse HttpResponse::text(const QByteArray& body, int status, const QByteArray& contentType)
{
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.headers.append({"Content-Type", contentType});
    return r;
}

HttpResponse HttpResponse::redirect(const QByteArray& location, int status)
{
    HttpResponse r;
    r.status = status;
    r.headers.append({"Location", location});
    return r;
}

HttpResponse HttpResponse::of(Mode mode)
{
    HttpResponse r;
    r.mode = mode;
    return r;
}

HttpResponse& HttpResponse::withHeader(const QByteArray& name, const QByteArray& value)
{
    headers.append({name, value});
    return *this;
}

LoopbackHttpServer::LoopbackHttpServer() = default;

LoopbackHttpServer::~LoopbackHttpServer()
{
    stop();
}

// Sets m_port and m_stopping before it starts the threads that depend on them. After a failed bind
// m_listen is -1 again, so start() can be called anew, as it can after stop().
bool LoopbackHttpServer::start(quint16 port, QString* error)
{
    if (m_listen >= 0) {
        if (error)
            *error = QStringLiteral("the server is already listening");
        return false;
    }
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(m_listen, 256) != 0) {
        // The message is built before close(), which could overwrite errno.
        if (error)
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                         .arg(port)
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_stopping = false;
    for (int i = 0; i < m_workerCount; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

// The order matters: the accept thread ends first, so nothing adds to m_pending or m_active
// afterwards; then the workers leave, and only then is the queue used without the lock.
// Connections still queued are closed unanswered. A handler must not call this, as it would wait
// for its own thread.
void LoopbackHttpServer::stop()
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
    // Connection threads are detached; wait until the last one has left serve().
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_active == 0; });
}

QString LoopbackHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

// Replaces an earlier handler of the same path. It may be called while the server runs: dispatch()
// looks up under the same lock and calls its own copy, so a request in progress finishes with the
// handler it began with.
void LoopbackHttpServer::route(const QByteArray& path, HttpHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[path] = std::move(handler);
}

void LoopbackHttpServer::setFallback(HttpHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fallback = std::move(handler);
}

QList<HttpRequest> LoopbackHttpServer::requests() const
{
    // A list of its own, not one sharing the server's: a caller that changes (or only iterates
    // without const) its copy would otherwise copy the shared elements outside the lock while a
    // server thread moves them to grow the list.
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<HttpRequest> copy;
    copy.reserve(m_requests.size());
    for (const HttpRequest& r : m_requests)
        copy.append(r);
    return copy;
}

// Counts the recorded requests, so it does not grow while setKeepRequests(false) is in force.
int LoopbackHttpServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_requests.size());
}

void LoopbackHttpServer::acceptLoop()
{
    while (!m_stopping) {
        if (!waitReadable(m_listen, m_stopping, 1000))
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        if (m_workerCount > 0) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_pending.push_back(fd);
            }
            m_ready.notify_one();
            continue;
        }
        {
            // Counted before the thread starts; if the thread counted itself, stop() could see 0
            // and return while it is still on its way.
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_active;
        }
        std::thread([this, fd] {
            serve(fd);
            // The notify happens under the lock, so stop() cannot return, and the server cannot be
            // destroyed, while this thread still uses m_idle.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (--m_active == 0)
                m_idle.notify_all();
        }).detach();
    }
}

// Keeps a connection until serve() returns, so a silent or kept-alive client occupies its worker
// all that time. With 2 workers and 2 such clients, a third connection waits in m_pending.
void LoopbackHttpServer::workerLoop()
{
    for (;;) {
        int fd = -1;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
            // A stop wins over waiting connections: they stay in m_pending for stop() to close.
            if (m_stopping || m_pending.empty())
                return;
            fd = m_pending.front();
            m_pending.pop_front();
        }
        serve(fd);
    }
}

// Copies the handler under the lock and calls it after the release, so that a slow handler holds
// up no other connection and a handler may itself call route() or requests(). Several threads can
// be in the same handler at once, so it must cope with that.
HttpResponse LoopbackHttpServer::dispatch(const HttpRequest& request)
{
    HttpHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_keepRequests)
            m_requests.append(request);
        const auto it = m_routes.find(request.path);
        if (it != m_routes.end())
            handler = it->second;
        else
            handler = m_fallback;
    }
    if (!handler)
        return HttpResponse::text("not found", 404);
    return handler(request);
}

void LoopbackHttpServer::serve(int fd)
{
    ++m_connections;
    QByteArray data; // bytes received and not yet used (a kept connection's next request)
    while (serveOne(fd, data)) {
    }
    ::close(fd);
}

// data carries over between calls: on entry it may hold part or all of the next request, and it is
// left with the bytes beyond this one. False tells serve() to close the socket, which this method
// does not do itself.
bool LoopbackHttpServer::serveOne(int fd, QByteArray& data)
{
    // Request head, then a body of Content-Length bytes.
    qsizetype headEnd = -1;
    char chunk[4096];
    constexpr qsizetype kMaxHeadBytes = 16 * 1024;
    const bool keepAlive = m_keepAlive.load();
    const int idleMs = 10000; // also how long a kept connection waits for its next request
    // The search comes before the read, so a request that arrived together with the previous one
    // is answered without waiting for more input.
    while ((headEnd = data.indexOf("\r\n\r\n")) < 0) {
        if (data.size() > kMaxHeadBytes)
            break;
        if (!waitReadable(fd, m_stopping, idleMs))
            return false;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        data.append(chunk, n);
    }
    HttpRequest req;
    req.head = headEnd < 0 ? data : data.left(headEnd + 2);
    const QList<QByteArray> lines = req.head.split('\n');
    // "METHOD TARGET HTTP/x"; blanks inside the target (raw requests send them) stay in it.
    const QByteArray requestLine = lines.value(0).trimmed();
    // The first and last blank mark off the target: in "GET /a b HTTP/1.1" they are at 3 and 8, so
    // mid(4, 4) gives "/a b".
    const qsizetype firstBlank = requestLine.indexOf(' ');
    const qsizetype lastBlank = requestLine.lastIndexOf(' ');
    const bool wellFormed = firstBlank > 0 && lastBlank > firstBlank
        && requestLine.mid(lastBlank + 1).startsWith("HTTP/");
    req.method = requestLine.left(firstBlank);
    req.target = wellFormed ? requestLine.mid(firstBlank + 1, lastBlank - firstBlank - 1) : QByteArray();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            req.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    QByteArray path = req.target;
    if (path.startsWith("http://") || path.startsWith("https://")) {
        const qsizetype slash = path.indexOf('/', path.indexOf("://") + 3);
        path = slash < 0 ? QByteArray("/") : path.mid(slash);
    }
    const qsizetype q = path.indexOf('?');
    req.path = q < 0 ? path : path.left(q);
    // A missing or unreadable length converts to 0 and a negative one is raised to 0, so such a
    // request has no body.
    const qsizetype length = qMax<qsizetype>(req.header("Content-Length").toLongLong(), 0);
    // Part of the body may have come in with the head. With a length of 10 and 14 bytes here, the
    // first 10 become the body and the other 4 go back to data.
    req.body = headEnd < 0 ? QByteArray() : data.mid(headEnd + 4);
    while (req.body.size() < length && waitReadable(fd, m_stopping, 10000)) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        req.body.append(chunk, n);
    }
    // What follows this request's body stays for the next request of a kept connection.
    data = req.body.mid(length);
    req.body.truncate(length);
    const bool keepThis = keepAlive && headEnd >= 0 && wellFormed
        && req.header("Connection").toLower() != "close";

    // Requests refused with 431 or 400 bypass dispatch(), so they are not recorded and no handler
    // sees them.
    const HttpResponse resp = headEnd < 0 ? HttpResponse::text("", 431)
        : !wellFormed                     ? HttpResponse::text("", 400)
                                          : dispatch(req);
    // Counted before sending, so a client that has its answer finds it already included in
    // responses().
    ++m_responses;
    switch (resp.mode) {
    case HttpResponse::Mode::NeverAnswer:
        while (!m_stopping)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        break;
    case HttpResponse::Mode::Reset: {
        // Lingering switched on with a time of 0 makes the close() in serve() drop the connection
        // with a reset.
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        break;
    }
    case HttpResponse::Mode::EndlessBody: {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n";
        for (const auto& h : resp.headers)
            head += h.first + ": " + h.second + "\r\n";
        head += "\r\n";
        const QByteArray block(16384, 'x');
        if (sendAll(fd, head))
            while (!m_stopping && sendAll(fd, block)) {
            }
        break;
    }
    case HttpResponse::Mode::Raw:
        sendAll(fd, resp.body);
        break;
    case HttpResponse::Mode::Normal:
    case HttpResponse::Mode::NoLength:
    case HttpResponse::Mode::CutShort:
    case HttpResponse::Mode::Stall: {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(resp.status) + ' ' + reasonOf(resp.status) + "\r\n";
        for (const auto& h : resp.headers)
            out += h.first + ": " + h.second + "\r\n";
        // The length is that of the whole body even when less is sent: a 100-byte body with
        // sendBytes 10 announces 100 and sends 10, which leaves the client short of 90.
        if (resp.mode != HttpResponse::Mode::NoLength)
            out += "Content-Length: " + QByteArray::number(resp.body.size()) + "\r\n";
        const bool keep = keepThis && resp.mode == HttpResponse::Mode::Normal;
        out += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        if (req.method != "HEAD") {
            const bool part = resp.mode == HttpResponse::Mode::CutShort || resp.mode == HttpResponse::Mode::Stall;
            const QByteArray body = part ? resp.body.left(resp.sendBytes) : resp.body;
            // A large body goes out from the response itself, not copied once per connection;
            // a small one in the same write as the head.
            if (body.size() > (1 << 20)) {
                if (sendAll(fd, out))
                    sendAll(fd, body);
                // Emptied so that the send below does not repeat the head.
                out.clear();
            } else {
                out += body;
            }
        }
        if (!out.isEmpty() && !sendAll(fd, out))
            return false;
        if (keep)
            return true;
        if (resp.mode == HttpResponse::Mode::Stall) {
            // The rest never comes: wait, sending nothing, until the client closes.
            while (!m_stopping) {
                // Input is read and thrown away; a result of 0 or below means that the connection
                // has ended.
                if (waitReadable(fd, m_stopping, 1000) && ::recv(fd, chunk, sizeof chunk, 0) <= 0)
                    break;
            }
            break;
        }
        ::shutdown(fd, SHUT_WR);
        // Let the client read everything before the socket goes away.
        while (waitReadable(fd, m_stopping, 2000) && ::recv(fd, chunk, sizeof chunk, 0) > 0) {
        }
        break;
    }
    }
    return false;
}

} // namespace torvane::test
