#include "base/DownUrl.h"

#include "base/PageBudget.h"
#include "base/SiteGate.h"
#include "base/TextUtil.h"
#include "base/PublicSys.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstring>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#include <cerrno>

namespace torvane {

// Answers by which a site refuses the harvester instead of giving the page: not authorised,
// forbidden (how directories ban a harvester), proxy login wanted, unavailable for legal reasons.
// 404 and 410 stay pages of their own: an address past a site's last list page is common.
bool RefusedBySite(int httpStatus)
{
    return httpStatus == 401 || httpStatus == 403 || httpStatus == 407 || httpStatus == 451;
}


namespace {

// The cancel flag of the fetches on this thread (see FetchCancelScope).
thread_local const std::atomic<bool>* t_cancel = nullptr;

bool cancelRequested()
{
    return t_cancel && t_cancel->load(std::memory_order_relaxed);
}

// The jar holds session cookies of the user's logins: readable by the user only.
void restrictJarFile(const QString& file)
{
    if (QFile::exists(file))
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

const char kAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";
const char kRawAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705)";
const char kRawCookie[] =
    "WT_FPC=id=3f8c1d2e9b7a46c5a0e4d17b62c9f805;lv=1199145600000;ss=1199145600000;";

// ---------------------------------------------------------------------------------------------
// Shared libcurl state: one share handle holding the cookie store of every fetch, and one
// private easy handle that loads and writes the jar file.

struct CurlState {
    std::mutex stateMutex;   // config, share creation, jar switching
    FetchConfig config;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex jarMutex;     // the jar handle and the jar file
    CURL* jarHandle = nullptr;
    QString jarFile;         // the file loaded into the shared store
};

CurlState& state()
{
    // Never destroyed: fetches may still run on other threads while the process ends.
    static CurlState* s = new CurlState;
    return *s;
}

void shareLock(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    static_cast<CurlState*>(user)->locks[size_t(data)].lock();
}

void shareUnlock(CURL*, curl_lock_data data, void* user)
{
    static_cast<CurlState*>(user)->locks[size_t(data)].unlock();
}

QString jarFileOf(const FetchConfig& c)
{
    return c.cookieJarFile.isEmpty() ? ProgramDir() + QStringLiteral("cookies.txt") : c.cookieJarFile;
}

// Makes sure the share exists and holds the cookies of the configured jar file. Returns the share
// and a copy of the configuration for this fetch.
CURLSH* prepareShare(FetchConfig* configOut)
{
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    CurlState& s = state();
    std::lock_guard<std::mutex> lock(s.stateMutex);
    if (!s.share) {
        s.share = curl_share_init();
        curl_share_setopt(s.share, CURLSHOPT_USERDATA, &s);
        curl_share_setopt(s.share, CURLSHOPT_LOCKFUNC, shareLock);
        curl_share_setopt(s.share, CURLSHOPT_UNLOCKFUNC, shareUnlock);
        curl_share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    const QString wanted = jarFileOf(s.config);
    if (wanted != s.jarFile || !s.jarHandle) {
        std::lock_guard<std::mutex> jarLock(s.jarMutex);
        if (s.jarHandle) {
            curl_easy_setopt(s.jarHandle, CURLOPT_COOKIELIST, "FLUSH");
            curl_easy_cleanup(s.jarHandle);
        }
        const QByteArray file = QFile::encodeName(wanted);
        s.jarHandle = curl_easy_init();
        curl_easy_setopt(s.jarHandle, CURLOPT_SHARE, s.share);
        curl_easy_setopt(s.jarHandle, CURLOPT_COOKIEJAR, file.constData());
        // The store now belongs to the new file: forget the old cookies, read the file's lines
        // (libcurl skips its comment lines itself).
        curl_easy_setopt(s.jarHandle, CURLOPT_COOKIELIST, "ALL");
        QFile jar(wanted);
        if (jar.open(QIODevice::ReadOnly)) {
            while (!jar.atEnd()) {
                const QByteArray line = jar.readLine(64 * 1024).trimmed();
                if (!line.isEmpty())
                    curl_easy_setopt(s.jarHandle, CURLOPT_COOKIELIST, line.constData());
            }
        }
        s.jarFile = wanted;
    }
    if (configOut)
        *configOut = s.config;
    return s.share;
}

// One easy handle per thread, kept between fetches: its connection cache keeps the connections to
// a site open (HTTP keep-alive), so a worker fetching page after page of one site does not set up
// a new connection, nor a new TLS session, for each. Every fetch resets the handle's options.
struct ThreadHandle {
    CURL* handle = nullptr;
    ~ThreadHandle()
    {
        if (handle)
            curl_easy_cleanup(handle);
    }
};

CURL* threadHandle()
{
    thread_local ThreadHandle t;
    if (!t.handle)
        t.handle = curl_easy_init();
    else
        curl_easy_reset(t.handle);
    return t.handle;
}

struct Body {
    QByteArray data;
    qint64 cap = 0;
    bool capped = false;
    PageLease* lease = nullptr; // charged for every byte kept
    bool refused = false;       // the lease found no room
};

// The Retry-After header of the last answer (a redirect's header is replaced by the next one's).
size_t readHeader(char* ptr, size_t size, size_t nmemb, void* user)
{
    QByteArray* retryAfter = static_cast<QByteArray*>(user);
    const QByteArray line(ptr, qsizetype(size * nmemb));
    if (line.startsWith("HTTP/"))
        retryAfter->clear();
    else if (line.size() > 12 && line.left(12).compare("Retry-After:", Qt::CaseInsensitive) == 0)
        *retryAfter = line.mid(12).trimmed();
    return size * nmemb;
}

// A 429 or 503 answer with Retry-After pauses the site for that long.
void notePause(const QString& address, int httpStatus, const QByteArray& retryAfter, FetchStatus& st)
{
    if (httpStatus != 429 && httpStatus != 503)
        return;
    const qint64 ms = RetryAfterMs(retryAfter);
    if (ms > 0) {
        PauseSite(address, ms);
        st.retryAfterMs = ms;
    }
}

size_t writeBody(char* ptr, size_t size, size_t nmemb, void* user)
{
    Body* body = static_cast<Body*>(user);
    const qint64 n = qint64(size * nmemb);
    const qint64 room = body->cap - body->data.size();
    // The page budget first: the transfer waits here, and reads no more, until there is room.
    if (body->lease && !body->lease->grow(qMin(n, qMax<qint64>(room, 0)), t_cancel)) {
        body->refused = true;
        return 0;
    }
    if (n > room) {
        if (room > 0)
            body->data.append(ptr, room);
        body->capped = true;
        return 0; // cap reached: ends the transfer
    }
    body->data.append(ptr, n);
    return size_t(n);
}

bool hasScheme(const QString& address)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*://"));
    return re.match(address).hasMatch();
}

// The bytes libcurl gets: GBK like every text of the program, with blanks, control characters
// and bytes beyond ASCII percent-encoded (libcurl refuses them raw).
QByteArray urlBytes(const QString& address)
{
    const QByteArray raw = ToGbk(address);
    QByteArray out;
    out.reserve(raw.size());
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : raw) {
        const auto b = static_cast<unsigned char>(ch);
        if (b <= 0x20 || b >= 0x7f) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// One libcurl fetch's own state: what its callbacks write to and its host's turn. It must outlive
// the transfer; finishFetch takes the handle's pointers to it away again.
struct CurlFetch {
    QString url;
    QByteArray urlData;
    QByteArray caFile;
    char errorText[CURL_ERROR_SIZE] = {};
    Body body;
    QByteArray retryAfter;
    std::unique_ptr<SiteTurn> turn;
    bool mayWait = true;   // for the turn's delay or pause before the request goes out
    bool deferred = false; // it would have had to wait: the request was not sent
};

int cancelCallback(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(flag);
    return cancel->load(std::memory_order_relaxed) ? 1 : 0; // non-zero aborts the transfer
}

// Sets every option of a fetch on a fresh or reset handle.
void setFetchOptions(CURL* h, CURLSH* share, const FetchConfig& config, CurlFetch& f,
                     const std::atomic<bool>* cancel)
{
    f.body.cap = std::max<qint64>(config.maxBodyBytes, 0);
    f.urlData = urlBytes(f.url);
    curl_easy_setopt(h, CURLOPT_URL, f.urlData.constData());
    curl_easy_setopt(h, CURLOPT_SHARE, share);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // switches the cookie engine on; the jar is loaded
    curl_easy_setopt(h, CURLOPT_USERAGENT, kAgent);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(h, CURLOPT_AUTOREFERER, 1L);
    // Pages are web pages: no other protocol, neither for the address nor for a redirect (a page
    // must never make the program read a local file or speak to another kind of server).
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The host's delay counts from the moment each request is sent (its connection made).
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, +[](void* data, char*, char*, int, int) -> int {
        CurlFetch* fetch = static_cast<CurlFetch*>(data);
        if (fetch->turn->start(fetch->mayWait))
            return CURL_PREREQFUNC_OK;
        fetch->deferred = !fetch->mayWait;
        return CURL_PREREQFUNC_ABORT;
    });
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &f);
    // Peer and host verification stay on (libcurl's defaults); only the trusted set may grow.
    f.caFile = QFile::encodeName(TrustedCertificateFile(config));
    if (!f.caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, f.caFile.constData());
    f.errorText[0] = '\0';
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, f.errorText);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(config.connectTimeoutMs, 1)));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(std::max(config.totalTimeoutMs, 1)));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(std::max((config.lowSpeedTimeMs + 999) / 1000, 1)));
    // No CURLOPT_MAXFILESIZE: a server announcing a longer body would get nothing at all, while the
    // write callback keeps the first maxBodyBytes of it.
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &f.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &f.retryAfter);
    if (cancel) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, cancelCallback);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
}

// libcurl's results for a server certificate that does not verify, or for trusted certificates
// that could not be used: the site cannot be read safely until the user trusts its certificate.
bool isCertificateFailure(CURLcode rc)
{
    switch (rc) {
    case CURLE_PEER_FAILED_VERIFICATION: // also CURLE_SSL_CACERT
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return true;
    default:
        return false;
    }
}

QString caFileProblem(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return QStringLiteral("可信证书文件不存在或无法读取：") + path;
    return {};
}

// Gives a failed fetch without a reason of its own the reason its flags tell.
void noteFailure(FetchStatus& st)
{
    if (!st.failed || !st.error.isEmpty())
        return;
    if (st.cancelled)
        st.error = QStringLiteral("the fetch was stopped");
    else if (st.notWeb)
        st.error = QStringLiteral("not an http or https address");
    else if (st.capped)
        st.error = QStringLiteral("the page was cut at the size cap");
    else if (st.refused)
        st.error = QStringLiteral("no room for the page in the page budget");
    else if (st.deferred)
        st.error = QStringLiteral("the site's turn was not free");
    else if (st.httpStatus > 0)
        st.error = QStringLiteral("HTTP %1").arg(st.httpStatus);
    else
        st.error = QStringLiteral("no answer");
}

// How a transfer went, and its body. Nothing of the fetch may outlive it in the kept handle.
QByteArray finishFetch(CURL* h, CURLcode rc, CurlFetch& f, const std::atomic<bool>* cancel, FetchStatus& st)
{
    st = FetchStatus();
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    char* contentType = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        st.contentType = QByteArray(contentType);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, nullptr);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, nullptr);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    st.httpStatus = int(code);
    if (cancel && cancel->load()) {
        st.cancelled = st.failed = true;
    } else if (f.deferred) {
        st.deferred = st.failed = true;
    } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
        st.cancelled = st.failed = true;
    } else if (f.body.refused) {
        st.failed = st.refused = true; // a lease that may not wait found no room: the page is not whole
    } else if (rc == CURLE_WRITE_ERROR && f.body.capped) {
        st.failed = st.capped = true; // the page is not whole; another try cuts it at the same place
    } else if (rc != CURLE_OK) {
        st.failed = true;
        st.notWeb = rc == CURLE_UNSUPPORTED_PROTOCOL;
        st.certificate = isCertificateFailure(rc);
        switch (rc) {
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_COULDNT_CONNECT:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            st.transient = true;
            break;
        default:
            break;
        }
    }
    // 429 asks to try again later, like a 5xx answer.
    if (code >= 500 || code == 429) {
        st.failed = true;
        st.transient = true;
    }
    // A site that refuses the harvester (a ban, a login it wants) gives no page of its own: the
    // page failed, and another try at once would be refused the same way.
    if (RefusedBySite(int(code)))
        st.failed = true;
    notePause(f.url, int(code), f.retryAfter, st);
    if (st.failed) {
        if (rc != CURLE_OK)
            st.error = f.errorText[0] ? QString::fromLocal8Bit(f.errorText).trimmed()
                                      : QString::fromUtf8(curl_easy_strerror(rc));
        noteFailure(st);
        // An unreadable file of trusted certificates is said in so many words.
        if (st.certificate && rc == CURLE_SSL_CACERT_BADFILE)
            if (const QString problem = caFileProblem(QFile::decodeName(f.caFile)); !problem.isEmpty())
                st.error = problem + QStringLiteral(" (") + st.error + QLatin1Char(')');
    }
    // The jar file follows the cookie store at most once a second: writing it after every page
    // of a busy run costs more than the fetches. A run's end writes it once more.
    static std::atomic<qint64> lastFlush{0};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 last = lastFlush.load();
    if (now - last >= 1000 && lastFlush.compare_exchange_strong(last, now))
        FlushCookieJar();
    return std::move(f.body.data);
}

QString envValue(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name)).trimmed();
}

// ---------------------------------------------------------------------------------------------
// POSIX socket helpers of the raw request.

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, 1 << 30));
}

// Waits for the socket in slices of at most 100 ms, so a cancel flag ends the wait promptly.
bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    const auto end = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    while (true) {
        if (cancelRequested())
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return false;
        const int r = ::poll(&p, 1, int(std::min<qint64>(left, 100)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r != 0)
            return r > 0;
    }
}

int connectTo(const QString& host, int port, int timeoutMs, Clock::time_point deadline)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const QByteArray h = QUrl::toAce(host).isEmpty() ? host.toUtf8() : QUrl::toAce(host);
    if (::getaddrinfo(h.constData(), QByteArray::number(port).constData(), &hints, &list) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* a = list; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            if (waitFor(fd, POLLOUT, std::min(timeoutMs, msLeft(deadline)))) {
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                r = err == 0 ? 0 : -1;
            }
        }
        if (r == 0)
            break;
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(list);
    return fd;
}

bool sendAll(int fd, const QByteArray& data, Clock::time_point deadline)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!waitFor(fd, POLLOUT, msLeft(deadline)))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// Reads what the socket has within the wait; appends it to buf. False when nothing arrived (the
// peer closed, an error, or the wait ran out), or when the thread's page lease found no room for
// it (*refused is then set).
bool receiveSome(int fd, QByteArray& buf, int waitMs, bool* refused)
{
    if (!waitFor(fd, POLLIN, waitMs))
        return false;
    char chunk[4096];
    while (true) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            if (PageLease* lease = CurrentPageLease(); lease && !lease->grow(n, t_cancel)) {
                *refused = true;
                return false;
            }
            buf.append(chunk, n);
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

} // namespace

// -------------------------------------------------------------------------------------------------

void SetFetchConfig(const FetchConfig& config)
{
    CurlState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.stateMutex);
        s.config = config;
    }
    prepareShare(nullptr); // switches the jar now, so the old file gets the cookies it had
}

FetchConfig CurrentFetchConfig()
{
    CurlState& s = state();
    std::lock_guard<std::mutex> lock(s.stateMutex);
    return s.config;
}

QString CookieJarFile()
{
    return jarFileOf(CurrentFetchConfig());
}

void FlushCookieJar()
{
    prepareShare(nullptr);
    CurlState& s = state();
    std::lock_guard<std::mutex> jarLock(s.jarMutex);
    if (s.jarHandle)
        curl_easy_setopt(s.jarHandle, CURLOPT_COOKIELIST, "FLUSH");
    restrictJarFile(s.jarFile);
}

void AddCookiesToJar(const QList<QByteArray>& lines)
{
    prepareShare(nullptr);
    CurlState& s = state();
    std::lock_guard<std::mutex> jarLock(s.jarMutex);
    if (!s.jarHandle)
        return;
    for (const QByteArray& line : lines) {
        if (!line.isEmpty())
            curl_easy_setopt(s.jarHandle, CURLOPT_COOKIELIST, line.constData());
    }
    curl_easy_setopt(s.jarHandle, CURLOPT_COOKIELIST, "FLUSH");
    restrictJarFile(s.jarFile);
}

FetchCancelScope::FetchCancelScope(const std::atomic<bool>* flag) : m_previous(t_cancel)
{
    t_cancel = flag;
}

FetchCancelScope::~FetchCancelScope()
{
    t_cancel = m_previous;
}

bool IsWebAddress(const QString& address)
{
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool IsFetchableAddress(const QString& address)
{
    return !hasScheme(address) || IsWebAddress(address);
}

QString CappedPageText(qint64 maxBodyBytes)
{
    constexpr qint64 mb = 1024 * 1024;
    const QString size = maxBodyBytes >= mb && maxBodyBytes % mb == 0 ? QStringLiteral("%1 MB").arg(maxBodyBytes / mb)
                                                                      : QStringLiteral("%1 字节").arg(maxBodyBytes);
    return QStringLiteral("页面超过 %1，已被截断").arg(size);
}

QString FetchFailureText(const FetchStatus& status)
{
    return status.certificate ? QStringLiteral("服务器证书验证失败：") + status.error : QString();
}

QString TrustedCertificateFile(const FetchConfig& config)
{
    if (!config.caFile.trimmed().isEmpty())
        return config.caFile.trimmed();
    // As curl's own command-line tool does.
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"})
        if (const QString file = envValue(name); !file.isEmpty())
            return file;
    return {};
}

QString TrustedCertificateProblem(const FetchConfig& config)
{
    return caFileProblem(TrustedCertificateFile(config));
}

bool ProxyAppliesTo(const QString& address)
{
    const QString full = hasScheme(address) ? address : QStringLiteral("http://") + address;
    const qsizetype mark = full.indexOf(QStringLiteral("://"));
    const QString scheme = full.left(mark).toLower();
    QString proxy = envValue((scheme + QStringLiteral("_proxy")).toLatin1().constData());
    if (proxy.isEmpty() && scheme != QLatin1String("http"))
        proxy = envValue((scheme.toUpper() + QStringLiteral("_PROXY")).toLatin1().constData());
    if (proxy.isEmpty())
        proxy = envValue("all_proxy");
    if (proxy.isEmpty())
        proxy = envValue("ALL_PROXY");
    if (proxy.isEmpty())
        return false;

    // Host of the address, without user, port and brackets.
    QString host = full.mid(mark + 3);
    host = host.left(host.indexOf(QRegularExpression(QStringLiteral("[/?#]"))));
    host = host.mid(host.lastIndexOf(QLatin1Char('@')) + 1);
    if (host.startsWith(QLatin1Char('['))) {
        host = host.mid(1, host.indexOf(QLatin1Char(']')) - 1);
    } else if (host.count(QLatin1Char(':')) == 1) {
        host = host.left(host.indexOf(QLatin1Char(':')));
    }
    host = host.toLower();

    QString noProxy = envValue("no_proxy");
    if (noProxy.isEmpty())
        noProxy = envValue("NO_PROXY");
    for (QString entry : noProxy.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        entry = entry.trimmed().toLower();
        if (entry == QLatin1String("*"))
            return false;
        if (entry.startsWith(QLatin1Char('.')))
            entry = entry.mid(1);
        if (entry.isEmpty())
            continue;
        if (host == entry || host.endsWith(QLatin1Char('.') + entry))
            return false;
    }
    return true;
}

namespace {

QByteArray getHtml(const QString& address, FetchStatus& st)
{
    st = FetchStatus();
    if (address.isEmpty()) {
        st.failed = true;
        return {};
    }
    if (!IsFetchableAddress(address)) {
        st.failed = st.notWeb = true;
        return {};
    }
    CurlFetch f;
    f.url = hasScheme(address) ? address : QStringLiteral("http://") + address;
    FetchConfig config;
    CURLSH* share = prepareShare(&config);
    f.turn = std::make_unique<SiteTurn>(f.url, t_cancel);
    if (!f.turn->granted()) {
        st.cancelled = st.failed = true;
        return {};
    }
    CURL* h = threadHandle();
    if (!h) {
        st.failed = true;
        return {};
    }
    f.body.lease = CurrentPageLease();
    setFetchOptions(h, share, config, f, t_cancel);
    const CURLcode rc = curl_easy_perform(h); // any failure leaves what arrived until then
    return finishFetch(h, rc, f, t_cancel, st);
}

} // namespace

QByteArray GetHtml(const QString& address, const QString& cookie, FetchStatus* status)
{
    Q_UNUSED(cookie);
    FetchStatus local;
    FetchStatus& st = status ? *status : local;
    QByteArray page = getHtml(address, st);
    noteFailure(st);
    return page;
}

// -------------------------------------------------------------------------------------------------

struct FetchGroup::Impl {
    const std::atomic<bool>* cancel = nullptr;
    CURLM* multi = nullptr;
    std::vector<CURL*> idle;                                  // handles of ended fetches, kept for reuse
    std::map<CURL*, std::pair<quint64, std::unique_ptr<CurlFetch>>> running;
    QList<Ended> ended;                                       // ended before they could start

    void collect(QList<Ended>& out)
    {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            CURL* h = msg->easy_handle;
            const CURLcode rc = msg->data.result;
            curl_multi_remove_handle(multi, h);
            auto it = running.find(h);
            if (it == running.end())
                continue;
            Ended e;
            e.tag = it->second.first;
            e.body = finishFetch(h, rc, *it->second.second, cancel, e.status);
            running.erase(it);
            idle.push_back(h);
            out.append(std::move(e));
        }
    }
};

FetchGroup::FetchGroup(const std::atomic<bool>* cancel) : d(std::make_unique<Impl>())
{
    d->cancel = cancel;
    d->multi = curl_multi_init();
    // The group's connections stay open between its fetches, also while few are in flight (the
    // cache otherwise shrinks with the number of transfers running).
    if (d->multi)
        curl_multi_setopt(d->multi, CURLMOPT_MAXCONNECTS, 32L);
}

FetchGroup::~FetchGroup()
{
    for (auto& [h, fetch] : d->running) {
        curl_multi_remove_handle(d->multi, h);
        curl_easy_cleanup(h);
    }
    d->running.clear();
    for (CURL* h : d->idle)
        curl_easy_cleanup(h);
    if (d->multi)
        curl_multi_cleanup(d->multi);
}

bool FetchGroup::start(quint64 tag, const QString& address, PageLease* lease)
{
    auto f = std::make_unique<CurlFetch>();
    FetchConfig config;
    CURLSH* share = prepareShare(&config);
    Ended failed;
    failed.tag = tag;
    failed.status.failed = true;
    if (address.isEmpty() || !d->multi || !IsFetchableAddress(address)) {
        failed.status.notWeb = !address.isEmpty() && !IsFetchableAddress(address);
        d->ended.append(failed);
        return true;
    }
    f->url = hasScheme(address) ? address : QStringLiteral("http://") + address;
    f->turn = std::make_unique<SiteTurn>(f->url, d->cancel, false);
    if (!f->turn->granted())
        return false;
    f->mayWait = false;
    CURL* h = nullptr;
    if (!d->idle.empty()) {
        h = d->idle.back();
        d->idle.pop_back();
        curl_easy_reset(h);
    } else {
        h = curl_easy_init();
    }
    if (!h) {
        d->ended.append(failed);
        return true;
    }
    f->body.lease = lease;
    setFetchOptions(h, share, config, *f, d->cancel);
    if (curl_multi_add_handle(d->multi, h) != CURLM_OK) {
        d->idle.push_back(h);
        d->ended.append(failed);
        return true;
    }
    d->running.emplace(h, std::make_pair(tag, std::move(f)));
    return true;
}

QList<FetchGroup::Ended> FetchGroup::wait(int waitMs)
{
    QList<Ended> out = std::exchange(d->ended, {});
    for (Ended& e : out)
        noteFailure(e.status);
    if (!out.isEmpty() || !d->multi)
        return out;
    int still = 0;
    curl_multi_perform(d->multi, &still);
    d->collect(out);
    if (out.isEmpty()) {
        curl_multi_poll(d->multi, nullptr, 0, std::max(waitMs, 0), nullptr);
        curl_multi_perform(d->multi, &still);
        d->collect(out);
    }
    return out;
}

int FetchGroup::running() const
{
    return int(d->running.size()) + int(d->ended.size());
}

void FetchGroup::wakeup()
{
    if (d->multi)
        curl_multi_wakeup(d->multi);
}

QByteArray RawRequestText(const QString& address, bool withReferer)
{
    const qsizetype at = address.indexOf(QStringLiteral("http://"));
    const QString rest = at >= 0 ? address.mid(at + 7) : address;
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    QString host = slash >= 0 ? rest.left(slash) : rest;
    QString path = slash >= 0 ? rest.mid(slash) : QString();
    if (path.isEmpty())
        path = QStringLiteral("/");
    const QString referer = withReferer ? UrlDirectory(address) : QString();
    // Addresses come from harvested pages: control bytes are percent-encoded so that
    // no address can end the request line or add header lines of its own.
    auto safe = [](const QString& text) {
        QByteArray out;
        for (const char c : ToGbk(text)) {
            const uchar u = uchar(c);
            if (u < 0x20 || u == 0x7F)
                out += '%' + QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
            else
                out += c;
        }
        return out;
    };
    QByteArray r;
    r += "GET " + safe(path) + " HTTP/1.1\r\n";
    r += "Accept: */*\r\n";
    r += QByteArray("User-Agent: ") + kRawAgent + "\r\n";
    r += "Referer: " + safe(referer) + "\r\n";
    r += QByteArray("Cookie: ") + kRawCookie + "\r\n";
    r += "Host: " + safe(host) + "\r\n";
    r += "\r\n";
    return r;
}

namespace {

QByteArray getHtmlRaw(const QString& address, bool withReferer, FetchStatus& st)
{
    st = FetchStatus();
    st.failed = true; // until a status line arrives
    if (address.isEmpty())
        return {};
    if (!IsFetchableAddress(address)) {
        st.notWeb = true;
        return {};
    }
    const FetchConfig config = CurrentFetchConfig();
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(config.totalTimeoutMs, 1));

    // Host and port: after "http://" (or from the start) up to the first "/".
    const qsizetype at = address.indexOf(QStringLiteral("http://"));
    const QString rest = at >= 0 ? address.mid(at + 7) : address;
    QString host = rest.left(rest.indexOf(QLatin1Char('/')));
    int port = 80;
    static const QRegularExpression portRe(QStringLiteral(":(\\d*)$"));
    const QRegularExpressionMatch pm = portRe.match(host);
    if (pm.hasMatch()) {
        bool ok = false;
        const int p = pm.captured(1).toInt(&ok);
        if (ok && p > 0 && p < 65536)
            port = p;
        host.chop(pm.capturedLength(0));
    }
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty())
        return {};

    SiteTurn turn(address, t_cancel);
    if (!turn.granted()) {
        st.cancelled = true;
        return {};
    }
    const int fd = connectTo(host, port, std::max(config.connectTimeoutMs, 1), deadline);
    if (fd < 0) {
        st.cancelled = cancelRequested();
        st.transient = !st.cancelled;
        return {};
    }
    if (!turn.start()) {
        ::close(fd);
        st.cancelled = true;
        return {};
    }
    QByteArray result;
    QByteArray rawRetryAfter;
    bool refused = false;
    if (sendAll(fd, RawRequestText(address, withReferer), deadline)) {
        const qint64 cap = std::max<qint64>(config.maxBodyBytes, 0);
        QByteArray buf;
        // Header: one line at a time while lines come within the wait; ends at an empty line.
        bool inHeader = true;
        while (inHeader) {
            qsizetype eol = buf.indexOf("\r\n");
            while (eol < 0) {
                if (buf.size() > cap || !receiveSome(fd, buf, std::min(config.rawHeaderWaitMs, msLeft(deadline)), &refused))
                    break;
                eol = buf.indexOf("\r\n");
            }
            if (eol < 0) {
                // The header never ended: what was read is gone with it, as with any header line.
                buf.clear();
                inHeader = false;
                break;
            }
            const bool empty = eol == 0;
            if (st.httpStatus == 0 && buf.startsWith("HTTP/")) {
                const QList<QByteArray> words = buf.left(eol).split(' ');
                st.httpStatus = words.size() > 1 ? words.at(1).toInt() : 0;
            } else if (buf.left(13).toLower() == "content-type:") {
                st.contentType = buf.mid(13, eol - 13).trimmed();
            } else if (eol > 12 && buf.left(12).compare("Retry-After:", Qt::CaseInsensitive) == 0) {
                rawRetryAfter = buf.mid(12, eol - 12).trimmed();
            }
            buf.remove(0, eol + 2);
            if (empty)
                inHeader = false;
        }
        // Body: everything until the server closes, fails or stays silent too long. A body that
        // goes past the cap is cut there; reading stops once a byte beyond it arrived.
        result = std::move(buf);
        while (result.size() <= cap) {
            const int wait = std::min(config.rawReceiveTimeoutMs, msLeft(deadline));
            if (wait <= 0 || !receiveSome(fd, result, wait, &refused))
                break;
        }
        if (result.size() > cap) {
            result.truncate(cap);
            st.capped = true;
        }
    }
    ::close(fd);
    st.cancelled = cancelRequested();
    st.failed = st.cancelled || refused || st.capped || st.httpStatus == 0 || st.httpStatus >= 500
        || st.httpStatus == 429 || RefusedBySite(st.httpStatus);
    st.transient = !st.cancelled && !refused && !st.capped && st.failed && !RefusedBySite(st.httpStatus);
    notePause(address, st.httpStatus, rawRetryAfter, st);
    return result;
}

} // namespace

QByteArray GetHtmlRaw(const QString& address, bool withReferer, FetchStatus* status)
{
    FetchStatus local;
    FetchStatus& st = status ? *status : local;
    QByteArray page = getHtmlRaw(address, withReferer, st);
    noteFailure(st);
    return page;
}

// -------------------------------------------------------------------------------------------------
// Address helpers.

QString UrlDirectory(const QString& address)
{
    const qsizetype last = address.lastIndexOf(QLatin1Char('/'));
    if (last < 0)
        return {};
    const qsizetype mark = address.indexOf(QStringLiteral("://"));
    if (mark >= 0 && last <= mark + 2) {
        // Only the "//" of the scheme: the address is a bare host.
        return address + QLatin1Char('/');
    }
    return address.left(last + 1);
}

QString UrlRoot(const QString& address)
{
    if (address.size() <= 7)
        return address;
    qsizetype from = 7;
    if (hasScheme(address))
        from = address.indexOf(QStringLiteral("://")) + 3;
    const qsizetype slash = address.indexOf(QLatin1Char('/'), from);
    return slash < 0 ? address : address.left(slash);
}

QString UrlParent(const QString& address)
{
    QString dir = UrlDirectory(address);
    dir.chop(1);
    return UrlDirectory(dir);
}

namespace {

// The scheme of a link, lower-cased, read as a browser reads it: tabs and line breaks removed,
// blanks and control characters in front skipped. Empty for a link without one.
QString linkScheme(const QString& link)
{
    QString scheme;
    qsizetype i = 0;
    while (i < link.size() && link.at(i).unicode() <= 0x20)
        ++i;
    for (; i < link.size(); ++i) {
        const char16_t c = link.at(i).unicode();
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == ':')
            return scheme.toLower();
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(other && !scheme.isEmpty()))
            return {};
        scheme += QChar(c);
    }
    return {};
}

} // namespace

bool IsOtherSchemeLink(const QString& link)
{
    const QString scheme = linkScheme(link);
    return !scheme.isEmpty() && scheme != QLatin1String("http") && scheme != QLatin1String("https");
}

QString JoinUrl(const QString& base, const QString& link)
{
    if (IsOtherSchemeLink(link))
        return {};
    if (hasScheme(link))
        return link;
    if (link.startsWith(QStringLiteral("//"))) {
        const qsizetype mark = base.indexOf(QStringLiteral("://"));
        const QString scheme = hasScheme(base) ? base.left(mark + 1) : QStringLiteral("http:");
        return scheme + link;
    }
    if (link.startsWith(QLatin1Char('/')))
        return UrlRoot(base) + link;
    if (link.startsWith(QStringLiteral("../")))
        return UrlParent(base) + link.mid(3);
    return UrlDirectory(base) + link;
}

QString FormEncodeBytes(const QByteArray& bytes)
{
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')
            || (std::strchr("*@._-$!'()", b) != nullptr && b != 0)) {
            out += QLatin1Char(char(b));
        } else if (b == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        }
    }
    return out;
}

QString FormEncode(const QString& text)
{
    return FormEncodeBytes(ToGbk(text));
}

QString FormEncodeUtf8(const QString& text)
{
    return FormEncodeBytes(text.toUtf8());
}

} // namespace torvane
