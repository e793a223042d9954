#pragma once
// Downloads of the updater: a release file into a file on disk, with resume (a Range request
// from the size of the partial file), progress reports and a stop flag; and small texts (the
// release manifest and its signature) into memory. A download file is always a plain file of its
// own: a link at its name is never followed, so no byte lands anywhere but under that name.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

namespace torvane::updater {

enum class DownloadError {
    None,
    Connection, // the client could not be set up
    OpenUrl,    // no answer, or an error status
    LocalFile,  // the target file cannot be opened or written
    Read,       // the transfer broke off
    TooLarge,   // the file is larger than the configured limit
    Stalled,    // the transfer had begun, then no byte came for the stall time
    Cancelled,  // the stop flag was raised
};

// The message the user sees for an error; empty for None and Cancelled.
QString DownloadErrorText(DownloadError error);

// total: bytes of the whole file as announced (0 when the server announces no length); done:
// bytes of the file on disk, the resumed part included; elapsedMs: since the answer began (at
// least 1); attemptBytes: bytes received in this attempt.
using ProgressFn = std::function<void(qint64 total, qint64 done, qint64 elapsedMs, qint64 attemptBytes)>;

struct DownloadOptions {
    int connectTimeoutMs = 20000;
    int lowSpeedTimeMs = 60000;   // a transfer without a byte for this long breaks off (Stalled)
    qint64 maxBytes = 1024LL * 1024 * 1024;
    const std::atomic<bool>* cancel = nullptr;
    // Certificates (PEM) https hosts are checked against besides the system's; empty: the file
    // named by CURL_CA_BUNDLE, else by SSL_CERT_FILE (as the page fetcher does).
    QString caFile;
};

// Downloads url into target. With resume, the file is kept and continued from offset (its size)
// with a Range request; a server that answers with the whole file instead starts it over. A
// server that answers a resume with "range not satisfiable" had nothing more to send: the file is
// left as it is for the caller to check. Without resume, whatever has the target's name is
// removed and a new file made in its place. The target is opened without following links and
// must be a regular file with no other name (LocalFile otherwise), so a link planted at its name
// cannot send the download to a file elsewhere.
DownloadError DownloadFile(const QString& url, const QString& target, const ProgressFn& progress,
                           qint64 offset, bool resume, const DownloadOptions& options = {});

// A small text (at most maxBytes); false when it cannot be fetched or the answer is an error.
bool FetchSmall(const QString& url, QByteArray* body, const DownloadOptions& options = {},
                qint64 maxBytes = 64 * 1024);

} // namespace torvane::updater
