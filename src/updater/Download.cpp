#include "updater/Download.h"

#include "base/DownUrl.h"

#include <QElapsedTimer>
#include <QFile>

#include <curl/curl.h>

#include <mutex>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace torvane::updater {

namespace {

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The request headers of a download. Compression is not asked for: a resumed download counts
// bytes of the file itself, which a compressed answer would not give.
curl_slist* requestHeaders(qint64 offset, bool resume)
{
    curl_slist* h = nullptr;
    h = curl_slist_append(h, "Accept: */*");
    h = curl_slist_append(h, "Accept-Language: zh-cn");
    h = curl_slist_append(h, "Accept-Encoding: identity");
    h = curl_slist_append(h, "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)");
    h = curl_slist_append(h, "Cache-Control: no-cache");
    h = curl_slist_append(h, "Pragma: no-cache");
    if (resume) {
        const QByteArray range = "Range: bytes=" + QByteArray::number(offset) + '-';
        h = curl_slist_append(h, range.constData());
    }
    return h;
}

void commonOptions(CURL* c, const QByteArray& url, const DownloadOptions& o)
{
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    // libcurl copies the text; verification itself stays on.
    FetchConfig trust;
    trust.caFile = o.caFile;
    if (const QByteArray ca = QFile::encodeName(TrustedCertificateFile(trust)); !ca.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(o.connectTimeoutMs, 1)));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(std::max((o.lowSpeedTimeMs + 999) / 1000, 1)));
}

// Watches a transfer (curl calls it at least once a second): ends it when the stop flag is
// raised, or when no byte has come for the stall time. curl's own low-speed check averages over
// several seconds, so a burst before the stall would keep it quiet for that much longer.
struct Watch {
    const std::atomic<bool>* cancel = nullptr;
    qint64 stallMs = 0;
    curl_off_t seen = -1;
    QElapsedTimer sinceByte;
    bool stalled = false;
};

int xferInfo(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    Watch& w = *static_cast<Watch*>(user);
    if (w.cancel && w.cancel->load())
        return 1;
    if (dlnow != w.seen) {
        w.seen = dlnow;
        w.sinceByte.start();
    } else if (w.stallMs > 0 && w.sinceByte.elapsed() >= w.stallMs) {
        w.stalled = true;
        return 1;
    }
    return 0;
}

// Sends the request with the headers and the body going to write(data), cancellable through
// options.cancel; frees the handle and the header list. Gives curl's result, the HTTP status and
// whether the transfer was ended for receiving nothing for options.lowSpeedTimeMs.
CURLcode perform(CURL* c, curl_slist* headers, curl_write_callback write, void* data, const DownloadOptions& options,
                 long* status, bool* stalled = nullptr)
{
    Watch watch;
    watch.cancel = options.cancel;
    watch.stallMs = options.lowSpeedTimeMs;
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, data);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, xferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    const CURLcode rc = curl_easy_perform(c);
    if (stalled)
        *stalled = watch.stalled;
    *status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, status);
    curl_easy_cleanup(c);
    curl_slist_free_all(headers);
    return rc;
}

struct Transfer {
    QFile* file = nullptr;
    CURL* curl = nullptr;
    const ProgressFn* progress = nullptr;
    const DownloadOptions* options = nullptr;
    qint64 offset = 0;
    bool resume = false;
    bool started = false;
    qint64 base = 0;    // bytes already in the file when the body began
    qint64 total = 0;   // announced size of the whole file
    qint64 attempt = 0; // bytes received in this attempt
    QElapsedTimer clock;
    DownloadError error = DownloadError::None;
    bool rangeDone = false; // the server had no bytes beyond the offset
};

// Looks at the answer before its first body byte: an error status ends the download; a resume
// that the server answered with the whole file starts the file over.
bool beginBody(Transfer& t)
{
    long code = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
    curl_off_t length = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (t.resume && code == 416) {
        t.rangeDone = true;
        return false;
    }
    if (code >= 400) {
        t.error = DownloadError::OpenUrl;
        return false;
    }
    if (t.resume && code == 206) {
        t.base = t.offset;
    } else {
        t.base = 0;
        if (!t.file->resize(0) || !t.file->seek(0)) {
            t.error = DownloadError::LocalFile;
            return false;
        }
    }
    t.total = length > 0 ? t.base + qint64(length) : 0;
    if (t.total > t.options->maxBytes) {
        t.error = DownloadError::TooLarge;
        return false;
    }
    t.clock.start();
    t.started = true;
    return true;
}

size_t writeFile(char* ptr, size_t size, size_t nmemb, void* user)
{
    Transfer& t = *static_cast<Transfer*>(user);
    const qint64 n = qint64(size * nmemb);
    if (!t.started && !beginBody(t))
        return 0;
    if (t.base + t.attempt + n > t.options->maxBytes) {
        t.error = DownloadError::TooLarge;
        return 0;
    }
    if (t.file->write(ptr, n) != n) {
        t.error = DownloadError::LocalFile;
        return 0;
    }
    t.attempt += n;
    if (*t.progress) {
        const qint64 elapsed = t.clock.elapsed();
        (*t.progress)(t.total, t.base + t.attempt, elapsed > 0 ? elapsed : 10, t.attempt);
    }
    return size_t(n);
}

struct Memory {
    QByteArray data;
    qint64 cap = 0;
    CURL* curl = nullptr;
    bool failed = false;
};

size_t writeMemory(char* ptr, size_t size, size_t nmemb, void* user)
{
    Memory& m = *static_cast<Memory*>(user);
    const qint64 n = qint64(size * nmemb);
    long code = 0;
    curl_easy_getinfo(m.curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 400 || m.data.size() + n > m.cap) {
        m.failed = true;
        return 0;
    }
    m.data.append(ptr, n);
    return size_t(n);
}

// Opens the download file for reading and writing without following a link at its name: when
// resuming, the file there (made when missing); otherwise a new, empty file in place of whatever
// had the name. Only a regular file with this one name is taken (a second name could be a file
// outside the program directory); -1 otherwise.
int openDownloadFile(const QString& target, bool resume)
{
    const QByteArray path = QFile::encodeName(target);
    int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    if (!resume) {
        if (::unlink(path.constData()) != 0 && errno != ENOENT)
            return -1;
        flags |= O_EXCL;
    }
    const int fd = ::open(path.constData(), flags, 0644);
    if (fd < 0)
        return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

QString DownloadErrorText(DownloadError error)
{
    switch (error) {
    case DownloadError::Connection: return QStringLiteral("Internet连接错误!");
    case DownloadError::OpenUrl: return QStringLiteral("不能打开该URL!");
    case DownloadError::LocalFile: return QStringLiteral("不能打开本地的文件!");
    case DownloadError::Read: return QStringLiteral("读文件出错!");
    case DownloadError::TooLarge: return QStringLiteral("下载的文件超过允许的大小!");
    case DownloadError::Stalled: return QStringLiteral("下载长时间没有进展，已中断，再次升级时可断点续传！");
    case DownloadError::None:
    case DownloadError::Cancelled: break;
    }
    return QString();
}

DownloadError DownloadFile(const QString& url, const QString& target, const ProgressFn& progress,
                           qint64 offset, bool resume, const DownloadOptions& options)
{
    globalInit();
    CURL* c = curl_easy_init();
    if (!c)
        return DownloadError::Connection;

    QFile file;
    const int fd = openDownloadFile(target, resume);
    const bool opened = fd >= 0 && file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)
        && (!resume || file.seek(file.size()));
    if (!opened) {
        if (fd >= 0 && !file.isOpen())
            ::close(fd);
        curl_easy_cleanup(c);
        return DownloadError::LocalFile;
    }
    if (resume)
        offset = file.size();

    Transfer t;
    t.file = &file;
    t.curl = c;
    t.progress = &progress;
    t.options = &options;
    t.offset = offset;
    t.resume = resume && offset > 0;

    const QByteArray urlBytes = url.toUtf8();
    commonOptions(c, urlBytes, options);
    long code = 0;
    bool stalled = false;
    const CURLcode rc = perform(c, requestHeaders(offset, t.resume), writeFile, &t, options, &code, &stalled);

    DownloadError result = t.error;
    if (t.rangeDone) {
        result = DownloadError::None;
    } else if (result == DownloadError::None) {
        if (options.cancel && options.cancel->load()) {
            result = DownloadError::Cancelled;
        } else if (stalled) {
            // Nothing came for the stall time: after the server had answered the transfer broke
            // off; before, the address could not be opened.
            result = code != 0 ? DownloadError::Stalled : DownloadError::OpenUrl;
        } else if (rc == CURLE_OK && !t.started) {
            // An empty body: an error status, or a resume with nothing left to send.
            if (code >= 400 && !(t.resume && code == 416))
                result = DownloadError::OpenUrl;
        } else if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY
                   || rc == CURLE_COULDNT_CONNECT || rc == CURLE_UNSUPPORTED_PROTOCOL
                   || rc == CURLE_URL_MALFORMAT || rc == CURLE_SSL_CONNECT_ERROR
                   || rc == CURLE_PEER_FAILED_VERIFICATION || (rc == CURLE_OPERATION_TIMEDOUT && !t.started && code == 0)) {
            result = DownloadError::OpenUrl;
        } else if (rc == CURLE_OPERATION_TIMEDOUT) {
            // The server had answered, then nothing more came for the stall time.
            result = DownloadError::Stalled;
        } else if (rc != CURLE_OK) {
            result = DownloadError::Read;
        }
    }
    if (!file.flush())
        result = result == DownloadError::None ? DownloadError::LocalFile : result;
    file.close();
    return result;
}

bool FetchSmall(const QString& url, QByteArray* body, const DownloadOptions& options, qint64 maxBytes)
{
    globalInit();
    CURL* c = curl_easy_init();
    if (!c)
        return false;
    Memory m;
    m.cap = maxBytes;
    m.curl = c;
    const QByteArray urlBytes = url.toUtf8();
    commonOptions(c, urlBytes, options);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(std::max(options.lowSpeedTimeMs, 1)));
    long code = 0;
    const CURLcode rc = perform(c, requestHeaders(0, false), writeMemory, &m, options, &code);
    if (rc != CURLE_OK || m.failed || code >= 400 || code == 0)
        return false;
    *body = m.data;
    return true;
}

} // namespace torvane::updater
