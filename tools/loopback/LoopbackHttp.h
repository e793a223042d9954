#pragma once
// A small threaded HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: register a handler per path and get
// canned answers, or misbehaviour (never answering, an endless body, a reset connection, raw
// bytes). Every connection is served on its own thread and closed after one response.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <condition_variable>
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
    };
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Mode mode = Mode::Normal;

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

    // Listens on 127.0.0.1 at a free port; false when that fails.
    bool start();
    // Ends every connection (silent ones included) and joins the threads.
    void stop();

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:PORT" followed by the path.
    QString url(const QString& path = QStringLiteral("/")) const;

    // Handler of one path (exact match, query ignored). Unknown paths get the fallback, or 404.
    void route(const QByteArray& path, HttpHandler handler);
    void setFallback(HttpHandler handler);

    // Long runs can stop the server from keeping every request.
    void setKeepRequests(bool keep) { m_keepRequests = keep; }
    // Every request received so far, in arrival order.
    QList<HttpRequest> requests() const;
    int requestCount() const;

private:
    void acceptLoop();
    void serve(int fd);
    HttpResponse dispatch(const HttpRequest& request);

    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_active = 0;        // connections being served
    bool m_keepRequests = true;
    std::map<QByteArray, HttpHandler> m_routes;
    HttpHandler m_fallback;
    QList<HttpRequest> m_requests;
};

} // namespace torvane::test
