#pragma once
// A small static file server on 127.0.0.1: serves the files below one root folder over HTTP,
// one response per connection (Connection: close). It serves the demo directory site to the
// harvest, the benchmarks and the tests, so it answers many connections at once (a pool of
// worker threads) and never reads a file outside its root.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace torvane {

// The port the demo site is served on unless told otherwise; the demo engines' addresses use it.
inline constexpr quint16 kDemoServerPort = 18080;

// Content-Type of a served file, by its extension. Pages are sent as GBK text.
QByteArray StaticContentType(const QString& fileName);

// Where a request target leads below a root folder.
struct StaticTarget {
    int status = 0;   // 200: file is set; else 400, 403 or 404
    QString file;     // the file to send (a folder's index.htm or index.html)
};

// Maps the target of a request line to a file below root (an absolute folder path, canonical).
// Query and fragment are dropped and percent escapes decoded. A target that does not start with
// "/", or holds a NUL byte or a backslash after decoding, is a bad request (400); one with a ".."
// segment, or whose file lies outside root once links are resolved, is refused (403); a target
// without a file is 404.
StaticTarget ResolveStaticTarget(const QString& root, const QByteArray& target);

class StaticServer {
public:
    // root: the folder to serve; workers: connections answered at the same time.
    explicit StaticServer(const QString& root, int workers = 16);
    ~StaticServer();
    StaticServer(const StaticServer&) = delete;
    StaticServer& operator=(const StaticServer&) = delete;

    // Listens on 127.0.0.1 at the port (0: any free port) and starts serving. False, with a
    // message in *error, when the root is not a folder or the port cannot be bound.
    bool listen(quint16 port, QString* error = nullptr);
    // Stops accepting, lets the workers finish the connections they hold and joins them.
    void stop();

    quint16 port() const { return m_port; }
    QString root() const { return m_root; }
    // "http://127.0.0.1:PORT" followed by the path.
    QString url(const QString& path = QStringLiteral("/")) const;
    // Responses sent so far (any status).
    qint64 responses() const { return m_responses.load(); }

private:
    void acceptLoop();
    void workerLoop();
    void serve(int fd);

    QString m_root;
    int m_workerCount;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<qint64> m_responses{0};
    std::thread m_acceptThread;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<int> m_pending; // accepted connections not yet taken by a worker
};

} // namespace torvane
