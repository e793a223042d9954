#pragma once
// A small threaded HTTP/1.1 server on 127.0.0.1: register a handler per path and get canned
// answers, or misbehaviour (never answering, an endless body, a reset connection, raw bytes).
// The tests, the benchmarks and the demo site server (with the static-site handler of
// StaticSite.h) all use it. Every connection is closed after one response unless keep-alive is
// switched on (setKeepAlive); it is served on its own thread, or by a fixed pool of workers
// (setWorkers). A request line that is not
// "METHOD TARGET HTTP/x" is answered 400, a head over 16 KiB 431; HEAD gets the header alone.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace torvane::test {

struct HttpRequest {
    QByteArray method;
    QByteArray target;  // as sent: a path, or an absolute address when sent to a proxy
    QByteArray path;    // target without scheme, host and query
    QByteArray head;    // the request line and header lines as received
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The value of the first header of that name (case-insensitive); empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

struct HttpResponse {
    enum class Mode {
        Normal,      // status line, headers, Content-Length and the body, then close
        NeverAnswer, // read the request and stay silent until the server stops
        EndlessBody, // a 200 header without length, then body bytes until the client goes away
        Reset,       // close the connection with a TCP reset instead of answering
        Raw,         // send `body` as it is (header included) and close
        NoLength,    // like Normal, but without Content-Length: the close ends the body
        CutShort,    // announce the whole body's length, send its first `sendBytes` bytes, close
        Stall,       // like CutShort, then stay silent until the client goes away or the server stops
    };
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Mode mode = Mode::Normal;
    qsizetype sendBytes = 0; // CutShort, Stall: how much of the body is sent

    static HttpResponse text(const QByteArray& body, int status = 200,
                             const QByteArray& contentType = "text/html");
    static HttpResponse redirect(const QByteArray& location, int status = 302);
    static HttpResponse of(Mode mode);
    HttpResponse& withHeader(const QByteArray& name, const QByteArray& value);
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Listens on 127.0.0.1 at the port (0: a free one); false, with a message in *error, when
    // that fails.
    bool start(quint16 port = 0, QString* error = nullptr);
    // Before start(): 0 serves each connection on a thread of its own (silent connections hold
    // only their own thread), n > 0 on a pool of n workers (many short connections, cheaply).
    void setWorkers(int n) { m_workerCount = n < 0 ? 0 : n; }
    // Ends every connection (silent ones included) and joins the threads.
    void stop();

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:PORT" followed by the path.
    QString url(const QString& path = QStringLiteral("/")) const;

    // Handler of one path (exact match, query ignored). Unknown paths get the fallback, or 404.
    void route(const QByteArray& path, HttpHandler handler);
    void setFallback(HttpHandler handler);

    // Keeps connections open after a normal response (HTTP/1.1 keep-alive) until the client
    // closes, asks "Connection: close" or stays silent 10 s. Misbehaviour modes still close.
    void setKeepAlive(bool keep) { m_keepAlive = keep; }
    // Connections accepted so far.
    qint64 connections() const { return m_connections.load(); }

    // Long runs can stop the server from keeping every request.
    void setKeepRequests(bool keep) { m_keepRequests = keep; }
    // Every request received so far, in arrival order.
    QList<HttpRequest> requests() const;
    int requestCount() const;
    // Responses sent so far (any status).
    qint64 responses() const { return m_responses.load(); }

private:
    void acceptLoop();
    void workerLoop();
    void serve(int fd);
    bool serveOne(int fd, QByteArray& data); // true: the connection stays for another request
    HttpResponse dispatch(const HttpRequest& request);

    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_active = 0;        // connections being served
    int m_workerCount = 0;
    std::vector<std::thread> m_workers;
    std::condition_variable m_ready;
    std::deque<int> m_pending;  // accepted connections waiting for a worker
    std::atomic<qint64> m_responses{0};
    std::atomic<qint64> m_connections{0};
    std::atomic<bool> m_keepAlive{false};
    bool m_keepRequests = true;
    std::map<QByteArray, HttpHandler> m_routes;
    HttpHandler m_fallback;
    QList<HttpRequest> m_requests;
};

} // namespace torvane::test
