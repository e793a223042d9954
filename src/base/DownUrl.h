#pragma once
// Page fetcher: every page the program reads from the web comes through GetHtml (libcurl) or
// GetHtmlRaw (a fixed request on a plain socket). Both return the body as raw bytes; callers
// decode it with DecodePage. Both may be called from any number of threads at once.
//
// Also the small address helpers used to build referers and absolute links, and the form
// encoder of the list-page addresses.

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

namespace torvane {

// Every fetch passes the per-host gate of SiteGate.h (connections, delay, a site's pause); the
// libcurl fetches of one thread keep their connections open between pages.

// Limits and files of the fetchers. Every time-out is finite, and the body of one page is capped,
// so that a silent or hostile server can neither hang a worker nor exhaust memory.
struct FetchConfig {
    // The cookie jar shared by every GetHtml call of the process and kept on disk between runs.
    // Empty: "cookies.txt" in the program directory.
    QString cookieJarFile;
    int connectTimeoutMs = 15000;   // connecting (both fetchers)
    int totalTimeoutMs = 120000;    // one whole fetch, redirects included (both fetchers)
    int lowSpeedTimeMs = 30000;     // GetHtml gives up after this long without a byte
    int rawReceiveTimeoutMs = 8000; // GetHtmlRaw: silence that ends the body
    int rawHeaderWaitMs = 5000;     // GetHtmlRaw: wait for each header line
    qint64 maxBodyBytes = 16 * 1024 * 1024; // longer bodies are cut at this size
    int retryPauseMs = 1000;        // a harvest's pause before retrying a page; each retry waits longer
    // Certificates (PEM) that https sites are checked against, besides the system's. Empty: the
    // file named by the environment variable CURL_CA_BUNDLE, else by SSL_CERT_FILE, else none.
    // A named file that cannot be read makes every https fetch fail as a certificate failure:
    // certificates are always verified.
    QString caFile;
};

// How one fetch went. A transient failure (a time-out, a refused or reset connection, a 5xx
// answer, a 429 answer) may succeed when tried again; a site's refusal (RefusedBySite) is a
// failure that another try at once would not change. A body cut at the size cap is a failure
// (capped): the page is not whole, and trying again cuts it at the same place.
// 401, 403, 407 and 451: the site refuses the harvester (a ban, a login it wants) instead of
// giving the page. 404 and 410 are not refusals: an address past a list's last page is common.
bool RefusedBySite(int httpStatus);

struct FetchStatus {
    int httpStatus = 0;     // 0 when no status line arrived
    bool failed = false;    // nothing usable, or the transfer broke off
    bool transient = false; // failed in a way worth another try
    bool cancelled = false; // ended by the calling thread's cancel flag
    QByteArray contentType; // the answer's Content-Type header (of the last answer after redirects)
    qint64 retryAfterMs = 0; // a 429 or 503 answer's Retry-After: the site is paused this long
    bool refused = false;   // a page lease that may not wait found no room for the body
    bool deferred = false;  // FetchGroup: the host's turn was not free when the request was due to
                            // go out (a pause began meanwhile); nothing was sent
    bool capped = false;    // the body was longer than FetchConfig::maxBodyBytes and was cut there
    bool notWeb = false;    // the address names a scheme other than http and https: nothing was sent
    bool certificate = false; // the server's certificate did not verify (or the trusted certificates
                              // could not be read): not transient, another try fails the same way
    QString error;          // why a failed fetch failed: libcurl's reason, or "HTTP <status>"
};

// The message that names a certificate failure: "服务器证书验证失败：" followed by the reason;
// empty for every other outcome.
QString FetchFailureText(const FetchStatus& status);

// The file of trusted certificates the fetches use: FetchConfig::caFile, else CURL_CA_BUNDLE,
// else SSL_CERT_FILE; empty when none is named.
QString TrustedCertificateFile(const FetchConfig& config);
// A message when that file is named but does not exist or cannot be read; empty otherwise.
QString TrustedCertificateProblem(const FetchConfig& config);

// The message of a page cut at the size cap (the harvest's log and its failed list pages).
QString CappedPageText(qint64 maxBodyBytes);

// While one of these lives, every fetch on the same thread ends as soon as *flag is true: a stop
// does not wait for a slow server's time-out.
class FetchCancelScope {
public:
    explicit FetchCancelScope(const std::atomic<bool>* flag);
    ~FetchCancelScope();
    FetchCancelScope(const FetchCancelScope&) = delete;
    FetchCancelScope& operator=(const FetchCancelScope&) = delete;

private:
    const std::atomic<bool>* m_previous;
};

// True for an http:// or https:// address (either case). Links cut from pages are followed only
// when this holds: a page must not make the program read files or speak other protocols.
bool IsWebAddress(const QString& address);
// True for an address the fetchers may fetch: an http:// or https:// address, or one without
// "scheme://", which is fetched as http. Every other scheme (file://, ftp://, gopher:// ...) is
// refused by GetHtml, FetchGroup and GetHtmlRaw, before anything is read or sent, and libcurl
// is allowed http and https only, for the first request as for redirects.
bool IsFetchableAddress(const QString& address);

// Replaces the fetch configuration. A different cookie jar file takes effect for the next fetch:
// the shared cookie store is written to the old file and the new file is read.
void SetFetchConfig(const FetchConfig& config);
FetchConfig CurrentFetchConfig();
// The cookie jar file in use (the configured one, else the program directory's).
QString CookieJarFile();
// Writes the shared cookie store to the jar file now (fetches also write it when they end).
void FlushCookieJar();
// Adds cookies to the shared store, one Netscape cookie-file line each (or "Set-Cookie:" lines),
// and writes the jar file, so the next fetch sends them.
void AddCookiesToJar(const QList<QByteArray>& lines);

// Downloads an address with the agent text of the program, following redirects and decoding
// gzip/deflate bodies. An address without "scheme://" is taken as "http://" + address; an https
// address is used as given, any other scheme fails (FetchStatus::notWeb). The cookie argument is
// not sent: cookies come from the shared jar only.
// An error page is returned like any page; an unreachable address gives an empty result, a fetch
// that fails midway what arrived until then. Whether the environment's proxy is used for the
// address is ProxyAppliesTo(address).
QByteArray GetHtml(const QString& address, const QString& cookie = QString(),
                   FetchStatus* status = nullptr);

class PageLease;

// Several GetHtml fetches in flight on one thread, driven by one libcurl multi handle: the thread
// waits once for whichever of its pages arrives first instead of sleeping on each page in turn,
// and its connections stay open between pages as GetHtml's do. Each fetch behaves as GetHtml
// (options, cookies, limits, the gate of its host, Retry-After), except that it never waits for
// its host's turn or for room in the page budget: start() refuses while the host is busy or
// paused, a pause that begins before the request goes out ends the fetch with
// FetchStatus::deferred, and a lease without room ends it with FetchStatus::refused.
class FetchGroup {
public:
    // cancel: fetches end as soon as *cancel is true (may be null).
    explicit FetchGroup(const std::atomic<bool>* cancel);
    ~FetchGroup();
    FetchGroup(const FetchGroup&) = delete;
    FetchGroup& operator=(const FetchGroup&) = delete;

    // Starts fetching an address; tag names it in wait()'s results. The page's bytes are charged
    // to lease (may be null), which must outlive the fetch. False when the host has no free turn
    // now: nothing was started, try again later.
    bool start(quint64 tag, const QString& address, PageLease* lease);
    struct Ended {
        quint64 tag = 0;
        QByteArray body;
        FetchStatus status;
    };
    // Moves the fetches on and returns those that ended, waiting up to waitMs for the first one
    // (also when none is in flight: a wakeup() ends the wait).
    QList<Ended> wait(int waitMs);
    // Fetches started and not yet returned by wait().
    int running() const;
    // Ends a wait() in progress on another thread at once (or the next one, when none is in
    // progress). May be called from any thread.
    void wakeup();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Downloads an address with the fixed raw request on a TCP socket: the port named in the address
// (80 when none), no redirect, no decompression, no chunked decoding; the header is dropped and
// the body returned as received (cut at the size cap, FetchStatus::capped). An address whose
// scheme is neither http nor https fails without a connection (FetchStatus::notWeb). The referer
// is UrlDirectory(address) when withReferer is set, else empty.
QByteArray GetHtmlRaw(const QString& address, bool withReferer, FetchStatus* status = nullptr);

// The fixed request GetHtmlRaw sends for an address (exposed for tests and diagnostics).
QByteArray RawRequestText(const QString& address, bool withReferer);

// The address up to and including its last "/"; empty when it has none. When that "/" belongs
// to the "scheme://" mark (an address without a path), the root followed by "/".
QString UrlDirectory(const QString& address);
// Scheme and host: the address up to, not including, the first "/" after "scheme://" (after its
// seventh character when it has no scheme); the whole address when there is none.
QString UrlRoot(const QString& address);
// The directory one level above the address's directory, ending with "/".
QString UrlParent(const QString& address);
// True when a link found on a page names a scheme other than http and https ("javascript:",
// "mailto:", "data:", "tel:", "file://" ...): it is no page address, and never a relative path.
// As in a browser, tabs and line breaks inside the link and blanks or control characters in
// front of it do not count.
bool IsOtherSchemeLink(const QString& link);
// Turns a link found on a page into an address: an http or https link as it is, "//host/..." with
// the scheme of the base, "/..." from the root of the base, "../..." from the parent directory
// (one level only), anything else from the directory of the base. A link with another scheme
// gives an empty text (see IsOtherSchemeLink).
QString JoinUrl(const QString& base, const QString& link);

// Encodes a query value byte by byte: A-Z, a-z, 0-9 and * @ . _ - $ ! ' ( ) stay, a blank becomes
// "+", every other byte "%" and two lower-case hexadecimal digits. FormEncode uses the GBK bytes
// of the text, FormEncodeUtf8 its UTF-8 bytes.
QString FormEncode(const QString& text);
QString FormEncodeUtf8(const QString& text);
QString FormEncodeBytes(const QByteArray& bytes);

// True when a proxy environment variable (scheme_proxy, all_proxy, in either case) applies to the
// address and no_proxy does not exclude its host.
bool ProxyAppliesTo(const QString& address);

} // namespace torvane
