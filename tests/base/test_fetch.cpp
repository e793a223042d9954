// The page fetchers against a loopback server: cookies, redirects, compressed bodies, proxies,
// silent, endless and resetting servers, and the raw request.
#include "base/DownUrl.h"
#include "base/PageBudget.h"
#include "base/SiteGate.h"
#include "loopback/LoopbackHttp.h"
#include "support/HttpsSite.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace torvane;
using namespace torvane::test;

namespace {

// Unset for every test: the proxies, and the files of trusted certificates named by the
// environment.
const char* const kProxyVars[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                  "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY",
                                  "CURL_CA_BUNDLE", "SSL_CERT_FILE"};

quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A zlib stream ("deflate" content coding) and a gzip file of the data.
QByteArray zlibOf(const QByteArray& data)
{
    return qCompress(data, 9).mid(4); // qCompress puts a 4-byte length before the zlib stream
}

QByteArray gzipOf(const QByteArray& data)
{
    const QByteArray z = zlibOf(data);
    QByteArray g("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    g += z.mid(2, z.size() - 6); // the raw deflate data inside the zlib frame
    const quint32 crc = crc32(data), size = quint32(data.size());
    for (int i = 0; i < 4; ++i)
        g += char((crc >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i)
        g += char((size >> (8 * i)) & 0xFF);
    return g;
}

class Fetch : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* v : kProxyVars) {
            m_savedEnv.push_back({v, qgetenv(v)});
            qunsetenv(v);
        }
        ASSERT_TRUE(m_dir.isValid());
        FetchConfig c;
        c.cookieJarFile = m_dir.filePath("cookies.txt");
        c.connectTimeoutMs = 2000;
        c.totalTimeoutMs = 3000;
        c.lowSpeedTimeMs = 1000;
        c.rawReceiveTimeoutMs = 700;
        c.rawHeaderWaitMs = 700;
        c.maxBodyBytes = 256 * 1024;
        SetFetchConfig(c);
        ASSERT_TRUE(server.start());
    }

    void TearDown() override
    {
        server.stop();
        SetFetchConfig(FetchConfig{});
        for (const auto& [name, value] : m_savedEnv) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    QString jar(const QString& name = QStringLiteral("cookies.txt")) const { return m_dir.filePath(name); }

    LoopbackHttpServer server;

private:
    QTemporaryDir m_dir;
    std::vector<std::pair<const char*, QByteArray>> m_savedEnv;
};

} // namespace

TEST_F(Fetch, GetHtmlReturnsTheBodyAsSent)
{
    const QByteArray gbk("\xb9\xab\xcb\xbe <b>\x00\xff</b>", 14);
    server.route("/page", [&](const HttpRequest&) { return HttpResponse::text(gbk); });
    server.route("/missing", [](const HttpRequest&) { return HttpResponse::text("error page", 404); });

    EXPECT_EQ(GetHtml(server.url("/page")), gbk);
    EXPECT_FALSE(ProxyAppliesTo(server.url("/page")));
    // Without a scheme the address is taken as http.
    EXPECT_EQ(GetHtml(QStringLiteral("127.0.0.1:%1/page").arg(server.port())), gbk);
    // An error status returns its page like any page.
    EXPECT_EQ(GetHtml(server.url("/missing")), "error page");
    EXPECT_EQ(GetHtml(QString()), QByteArray());

    const QList<HttpRequest> reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3);
    EXPECT_EQ(reqs[0].header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)");
    EXPECT_EQ(reqs[1].path, "/page");

    // Nothing listens on a port of a stopped server.
    const QString dead = server.url("/page");
    server.stop();
    EXPECT_EQ(GetHtml(dead), QByteArray());
}

TEST_F(Fetch, RedirectsAreFollowed)
{
    server.route("/r1", [&](const HttpRequest&) { return HttpResponse::redirect(server.url("/r2").toUtf8(), 302); });
    server.route("/r2", [](const HttpRequest&) { return HttpResponse::redirect("/final?x=1", 301); });
    server.route("/final", [](const HttpRequest& r) { return HttpResponse::text("landed " + r.target); });
    EXPECT_EQ(GetHtml(server.url("/r1")), "landed /final?x=1");
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(Fetch, CompressedBodiesAreDecoded)
{
    QByteArray page;
    for (int i = 0; i < 2000; ++i)
        page += "<tr><td>row " + QByteArray::number(i) + "</td></tr>\n";
    server.route("/gz", [&](const HttpRequest&) {
        return HttpResponse::text(gzipOf(page)).withHeader("Content-Encoding", "gzip");
    });
    server.route("/deflate", [&](const HttpRequest&) {
        return HttpResponse::text(zlibOf(page)).withHeader("Content-Encoding", "deflate");
    });
    EXPECT_EQ(GetHtml(server.url("/gz")), page);
    EXPECT_EQ(GetHtml(server.url("/deflate")), page);
    EXPECT_TRUE(server.requests().value(0).header("Accept-Encoding").contains("gzip"));
}

TEST_F(Fetch, CookiesAreSharedAcrossThreadsAndKeptOnDisk)
{
    server.route("/set", [](const HttpRequest& r) {
        const QByteArray n = r.target.mid(r.target.indexOf('?') + 1);
        return HttpResponse::text("set").withHeader("Set-Cookie", "k" + n + "=v" + n + "; Path=/; Max-Age=3600");
    });
    server.route("/echo", [](const HttpRequest& r) { return HttpResponse::text(r.header("Cookie")); });

    // Cookies set by fetches on eight threads at once are all sent by a fetch on another thread.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { GetHtml(server.url(QStringLiteral("/set?%1").arg(i))); });
    for (std::thread& t : threads)
        t.join();
    QByteArray echoed;
    std::thread([&] { echoed = GetHtml(server.url("/echo")); }).join();
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(echoed.contains("k" + QByteArray::number(i) + "=v" + QByteArray::number(i))) << echoed.constData();

    // The jar file holds them once the store is written (a run's end writes it).
    FlushCookieJar();
    QFile f(jar());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("k3"));
    f.close();

    // Another jar starts empty; coming back reads the cookies from disk.
    FetchConfig c = CurrentFetchConfig();
    c.cookieJarFile = jar("other.txt");
    SetFetchConfig(c);
    EXPECT_EQ(GetHtml(server.url("/echo")), QByteArray());
    c.cookieJarFile = jar();
    SetFetchConfig(c);
    EXPECT_TRUE(GetHtml(server.url("/echo")).contains("k5=v5"));
}

// The limits leave a busy machine seconds of room, and still end the fetch well before the
// fetchers' own defaults (30 s without a byte; 5 s for a header line) would.
TEST_F(Fetch, ASilentServerEndsWithinTheTimeOut)
{
    server.route("/silent", [](const HttpRequest&) { return HttpResponse::of(HttpResponse::Mode::NeverAnswer); });
    FetchConfig c = CurrentFetchConfig();
    c.totalTimeoutMs = 60000;
    SetFetchConfig(c);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(GetHtml(server.url("/silent")), QByteArray()); // 1 s without a byte
    EXPECT_LT(t.elapsed(), 20000);
    t.restart();
    EXPECT_EQ(GetHtmlRaw(server.url("/silent"), false), QByteArray()); // 0.7 s for the status line
    EXPECT_LT(t.elapsed(), 4500);
}

TEST_F(Fetch, AnEndlessBodyIsCut)
{
    server.route("/endless", [](const HttpRequest&) { return HttpResponse::of(HttpResponse::Mode::EndlessBody); });
    // Cut at the size, not by a time-out: a fetch that read on until one ended would take 60 s.
    FetchConfig c = CurrentFetchConfig();
    c.totalTimeoutMs = 60000;
    c.lowSpeedTimeMs = 60000;
    c.rawReceiveTimeoutMs = 60000;
    SetFetchConfig(c);
    QElapsedTimer t;
    t.start();
    const QByteArray body = GetHtml(server.url("/endless"));
    EXPECT_EQ(body.size(), 256 * 1024);
    EXPECT_EQ(GetHtmlRaw(server.url("/endless"), false).size(), 256 * 1024);
    EXPECT_LT(t.elapsed(), 30000);
}

TEST_F(Fetch, AResetConnectionGivesNothing)
{
    server.route("/reset", [](const HttpRequest&) { return HttpResponse::of(HttpResponse::Mode::Reset); });
    EXPECT_EQ(GetHtml(server.url("/reset")), QByteArray());
    EXPECT_EQ(GetHtmlRaw(server.url("/reset"), true), QByteArray());
    // The fetchers stay usable.
    server.route("/ok", [](const HttpRequest&) { return HttpResponse::text("ok"); });
    EXPECT_EQ(GetHtml(server.url("/ok")), "ok");
}

TEST_F(Fetch, TheEnvironmentProxyIsUsedAndFlagged)
{
    // The loopback server plays the proxy: it receives the absolute address.
    server.route("/via", [](const HttpRequest& r) { return HttpResponse::text("proxied " + r.target); });
    qputenv("http_proxy", server.url(QString()).toUtf8());
    EXPECT_EQ(GetHtml("http://directory.invalid/via"), "proxied http://directory.invalid/via");
    EXPECT_TRUE(ProxyAppliesTo("http://directory.invalid/via"));

    qputenv("no_proxy", "example.org,.invalid");
    EXPECT_FALSE(ProxyAppliesTo("http://directory.invalid/via"));
    EXPECT_TRUE(ProxyAppliesTo("http://directory.example/"));
    EXPECT_FALSE(ProxyAppliesTo("https://directory.example/")); // no https proxy set
    qputenv("no_proxy", "*");
    EXPECT_FALSE(ProxyAppliesTo("http://directory.example/"));
}

TEST_F(Fetch, RawRequestUsesThePortAndSendsNoRange)
{
    QByteArray page;
    for (int i = 0; i < 6000; ++i)
        page += "line " + QByteArray::number(i) + "\r\n"; // about 60 KB, beyond any range offset
    server.route("/list/p1.html", [&](const HttpRequest&) { return HttpResponse::text(page); });

    EXPECT_EQ(GetHtmlRaw(server.url("/list/p1.html"), true), page);
    const HttpRequest r = server.requests().value(0);
    EXPECT_TRUE(r.head.startsWith("GET /list/p1.html HTTP/1.1\r\n"));
    EXPECT_FALSE(r.hasHeader("Range"));
    EXPECT_EQ(r.header("Referer"), server.url("/list/").toUtf8());
    EXPECT_EQ(r.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
    EXPECT_EQ(r.header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705)");
    EXPECT_TRUE(r.header("Cookie").startsWith("WT_FPC=id="));

    // Many threads at once each get the whole page.
    std::vector<std::thread> threads;
    std::vector<QByteArray> results(6);
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] { results[size_t(i)] = GetHtmlRaw(server.url("/list/p1.html"), false); });
    for (std::thread& t : threads)
        t.join();
    for (const QByteArray& b : results)
        EXPECT_EQ(b, page);
}

TEST(RawRequest, FixedRequestText)
{
    EXPECT_EQ(RawRequestText("http://host", false),
              "GET / HTTP/1.1\r\nAccept: */*\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705)\r\n"
              "Referer: \r\n"
              "Cookie: WT_FPC=id=3f8c1d2e9b7a46c5a0e4d17b62c9f805;lv=1199145600000;ss=1199145600000;\r\n"
              "Host: host\r\n\r\n");
    const QByteArray r = RawRequestText("http://host:8080/p/q.html", true);
    EXPECT_TRUE(r.startsWith("GET /p/q.html HTTP/1.1\r\n"));
    EXPECT_TRUE(r.contains("\r\nReferer: http://host:8080/p/\r\n"));
    EXPECT_TRUE(r.contains("\r\nHost: host:8080\r\n"));
    EXPECT_TRUE(RawRequestText("host/a b", false).startsWith("GET /a b HTTP/1.1\r\n"));
    // A link cut from a page cannot add header lines to the request.
    const QByteArray injected = RawRequestText("http://host/x\r\nX-Evil: 1\r\n", true);
    EXPECT_TRUE(injected.startsWith("GET /x%0D%0AX-Evil: 1%0D%0A HTTP/1.1\r\n"));
    EXPECT_FALSE(injected.contains("\r\nX-Evil"));
}

TEST_F(Fetch, ABodyLongerThanTheCapIsCutAndFailed)
{
    // A server that sends a body past the cap gives its first bytes, and the fetch says the page
    // is not whole (no retry cuts it elsewhere); a body of exactly the cap is whole.
    QByteArray big = "<a href=\"/c1.htm\">first</a>";
    big += QByteArray(300 * 1024, 'x');
    const QByteArray exact(256 * 1024, 'y');
    server.route("/big", [big](const HttpRequest&) { return HttpResponse::text(big); });
    server.route("/big-nolength", [big](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(big);
        r.mode = HttpResponse::Mode::NoLength;
        return r;
    });
    server.route("/exact", [exact](const HttpRequest&) { return HttpResponse::text(exact); });
    for (const char* path : {"/big", "/big-nolength"}) {
        for (const bool raw : {false, true}) {
            FetchStatus status;
            const QByteArray body = raw ? GetHtmlRaw(server.url(path), false, &status) : GetHtml(server.url(path), {}, &status);
            EXPECT_EQ(body.size(), 256 * 1024) << path << raw;
            EXPECT_TRUE(body.startsWith("<a href=\"/c1.htm\">")) << path << raw;
            EXPECT_TRUE(status.capped && status.failed) << path << raw;
            EXPECT_FALSE(status.transient) << path << raw;
        }
        FetchGroup group(nullptr);
        ASSERT_TRUE(group.start(1, server.url(path), nullptr));
        QList<FetchGroup::Ended> ended;
        for (int i = 0; i < 50 && ended.isEmpty(); ++i)
            ended = group.wait(100);
        ASSERT_EQ(ended.size(), 1);
        EXPECT_EQ(ended[0].body.size(), 256 * 1024) << path;
        EXPECT_TRUE(ended[0].status.capped && ended[0].status.failed) << path;
    }
    for (const bool raw : {false, true}) {
        FetchStatus status;
        EXPECT_EQ(raw ? GetHtmlRaw(server.url("/exact"), false, &status) : GetHtml(server.url("/exact"), {}, &status), exact);
        EXPECT_FALSE(status.capped || status.failed) << raw;
    }
    EXPECT_EQ(CappedPageText(16 * 1024 * 1024), "页面超过 16 MB，已被截断");
}

TEST_F(Fetch, OnlyHttpAndHttpsAreFetched)
{
    // A local file and servers of other protocols are never read, whether the address names them
    // or a redirect leads there; an address without a scheme is still fetched as http.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString secret = dir.filePath("secret.conf");
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("key=SECRET-MARKER\n");
    }
    const QString fileUrl = QStringLiteral("file://") + secret;
    const QString port = QString::number(server.port());
    server.setFallback([](const HttpRequest&) { return HttpResponse::text("SERVED"); });
    server.route("/to-file", [fileUrl](const HttpRequest&) { return HttpResponse::redirect(fileUrl.toUtf8()); });
    server.route("/to-gopher", [port](const HttpRequest&) {
        return HttpResponse::redirect(("gopher://127.0.0.1:" + port + "/1x").toUtf8());
    });

    const QStringList refused = {fileUrl, QStringLiteral("FILE://") + secret, QStringLiteral("file:///etc/passwd"),
                                 "gopher://127.0.0.1:" + port + "/1x", "ftp://127.0.0.1:" + port + "/x",
                                 "dict://127.0.0.1:" + port + "/d", "telnet://127.0.0.1:" + port};
    for (const QString& address : refused) {
        EXPECT_FALSE(IsFetchableAddress(address)) << address.toStdString();
        for (const bool raw : {false, true}) {
            FetchStatus status;
            const QByteArray body = raw ? GetHtmlRaw(address, false, &status) : GetHtml(address, {}, &status);
            EXPECT_TRUE(body.isEmpty()) << address.toStdString() << raw;
            EXPECT_TRUE(status.failed && status.notWeb) << address.toStdString() << raw;
        }
        FetchGroup group(nullptr);
        ASSERT_TRUE(group.start(7, address, nullptr));
        const QList<FetchGroup::Ended> ended = group.wait(1000);
        ASSERT_EQ(ended.size(), 1) << address.toStdString();
        EXPECT_TRUE(ended[0].body.isEmpty() && ended[0].status.notWeb) << address.toStdString();
    }
    EXPECT_EQ(server.requestCount(), 0);

    // Redirects to another protocol are not followed.
    for (const char* path : {"/to-file", "/to-gopher"}) {
        FetchStatus status;
        const QByteArray body = GetHtml(server.url(path), {}, &status);
        EXPECT_FALSE(body.contains("SECRET-MARKER")) << path;
        EXPECT_FALSE(body.contains("SERVED")) << path;
        EXPECT_TRUE(status.failed) << path;
    }
    EXPECT_EQ(server.requestCount(), 2); // the two redirects, nothing after them

    for (const QString& address : {server.url("/page"), QStringLiteral("127.0.0.1:%1/page").arg(port),
                                   server.url("/page").toUpper().replace("/PAGE", "/page")}) {
        EXPECT_TRUE(IsFetchableAddress(address)) << address.toStdString();
        EXPECT_EQ(GetHtml(address), "SERVED") << address.toStdString();
    }
}

TEST_F(Fetch, StatusTellsTransientFailuresFromPages)
{
    server.route("/ok", [](const HttpRequest&) { return HttpResponse::text("ok"); });
    server.route("/missing", [](const HttpRequest&) { return HttpResponse::text("gone", 404); });
    server.route("/busy", [](const HttpRequest&) { return HttpResponse::text("busy", 503); });
    server.route("/reset", [](const HttpRequest&) { return HttpResponse::of(HttpResponse::Mode::Reset); });
    server.route("/silent", [](const HttpRequest&) { return HttpResponse::of(HttpResponse::Mode::NeverAnswer); });
    for (const int refusal : {401, 403, 407, 451})
        server.route("/refused" + QByteArray::number(refusal),
                     [refusal](const HttpRequest&) { return HttpResponse::text("banned", refusal); });
    server.route("/gone", [](const HttpRequest&) { return HttpResponse::text("gone", 410); });
    struct Case {
        const char* path;
        bool failed;
        bool transient;
    };
    // A missing page is a page like any other; a 5xx, a reset or a time-out is worth another try;
    // a site's refusal (a ban, a login it wants) is a failed page that another try at once would
    // not change.
    const Case cases[] = {{"/ok", false, false},         {"/missing", false, false},    {"/gone", false, false},
                          {"/busy", true, true},          {"/reset", true, true},        {"/silent", true, true},
                          {"/refused401", true, false},   {"/refused403", true, false},  {"/refused407", true, false},
                          {"/refused451", true, false}};
    for (const Case& c : cases) {
        for (const bool raw : {false, true}) {
            FetchStatus st;
            raw ? GetHtmlRaw(server.url(c.path), false, &st) : GetHtml(server.url(c.path), {}, &st);
            EXPECT_EQ(st.failed, c.failed) << c.path << " raw " << raw;
            EXPECT_EQ(st.transient, c.transient) << c.path << " raw " << raw;
        }
    }
}

TEST_F(Fetch, ACancelFlagEndsAFetchInFlight)
{
    server.route("/silent", [](const HttpRequest&) { return HttpResponse::of(HttpResponse::Mode::NeverAnswer); });
    FetchConfig c = CurrentFetchConfig();
    c.totalTimeoutMs = 60000;
    c.lowSpeedTimeMs = 60000;
    c.rawReceiveTimeoutMs = 60000;
    c.rawHeaderWaitMs = 60000;
    SetFetchConfig(c);
    for (const bool raw : {false, true}) {
        std::atomic<bool> cancel{false};
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            cancel = true;
        });
        QElapsedTimer t;
        t.start();
        FetchStatus st;
        {
            FetchCancelScope scope(&cancel);
            raw ? GetHtmlRaw(server.url("/silent"), false, &st) : GetHtml(server.url("/silent"), {}, &st);
        }
        canceller.join();
        EXPECT_LT(t.elapsed(), 30000) << raw; // the time-outs would take 60 s
        EXPECT_TRUE(st.cancelled) << raw;
        EXPECT_FALSE(st.transient) << raw;
    }
}

TEST_F(Fetch, TheCookieJarIsReadableByItsOwnerOnly)
{
    server.route("/login", [](const HttpRequest&) {
        return HttpResponse::text("ok").withHeader("Set-Cookie", "sid=secret; Path=/");
    });
    GetHtml(server.url("/login"));
    FlushCookieJar();
    ASSERT_TRUE(QFile::exists(jar()));
    EXPECT_EQ(QFile::permissions(jar()) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

TEST(WebAddress, OnlyHttpAndHttpsCount)
{
    for (const char* yes : {"http://a.example/x", "HTTPS://a.example/", "https://a.example"})
        EXPECT_TRUE(IsWebAddress(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"file:///etc/passwd", "gopher://a.example/", "dict://a.example", "smb://h/s",
                           "ldap://h", "telnet://h", "javascript:alert(1)", "a.example/x", ""})
        EXPECT_FALSE(IsWebAddress(QString::fromLatin1(no))) << no;
}

namespace {

// Fetches of a kept-alive site from several threads at once reuse their connections: no more
// are opened than threads fetch, however many pages each fetches, and cookies still travel.
TEST_F(Fetch, KeptConnectionsAreReusedAcrossPagesAndThreads)
{
    server.setKeepAlive(true);
    server.route("/login", [](const HttpRequest&) {
        return HttpResponse::text("in").withHeader("Set-Cookie", "sid=42; Path=/");
    });
    server.setFallback([](const HttpRequest& r) { return HttpResponse::text("page " + r.target + " " + r.header("Cookie")); });
    ASSERT_EQ(GetHtml(server.url("/login")), "in");
    const qint64 before = server.connections();

    constexpr int kThreads = 4, kPages = 30;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPages; ++i) {
                const QByteArray target = QStringLiteral("/p%1_%2").arg(t).arg(i).toUtf8();
                FetchStatus st;
                if (GetHtml(server.url(QString::fromUtf8(target)), {}, &st) != "page " + target + " sid=42" || st.failed)
                    ++wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(server.connections() - before, kThreads);

    // A server that closes after each answer still gets every page, over a fresh connection each.
    server.setKeepAlive(false);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GetHtml(server.url("/again")), "page /again sid=42");
}

} // namespace

namespace {

TEST(RetryAfter, SecondsAndDatesAreReadAndBounded)
{
    const QByteArray inThirty = QDateTime::currentDateTimeUtc().addSecs(30).toString(Qt::RFC2822Date).toLatin1();
    const QByteArray past = QDateTime::currentDateTimeUtc().addSecs(-30).toString(Qt::RFC2822Date).toLatin1();
    struct Case {
        QByteArray value;
        qint64 least, most;
    };
    const Case cases[] = {
        {"120", 120000, 120000},
        {" 0 ", 0, 0},
        {"100000", kMaxSitePauseMs, kMaxSitePauseMs},   // bounded
        {"-5", -1, -1},
        {"soon", -1, -1},
        {"", -1, -1},
        {inThirty, 28000, 30000},
        {past, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        const qint64 ms = RetryAfterMs(c.value);
        EXPECT_GE(ms, c.least);
        EXPECT_LE(ms, c.most);
    }
}

// A 429 or 503 answer with Retry-After holds the next request to that site (from any thread, with
// either fetcher) for that long; a stop ends the wait at once.
TEST_F(Fetch, RetryAfterPausesTheSite)
{
    std::atomic<int> calls{0};
    server.setFallback([&](const HttpRequest&) {
        return ++calls % 2 == 1 ? HttpResponse::text("slow down", 429).withHeader("Retry-After", "1")
                                : HttpResponse::text("ok");
    });
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw" : "curl");
        FetchStatus st;
        raw ? GetHtmlRaw(server.url("/a"), false, &st) : GetHtml(server.url("/a"), {}, &st);
        EXPECT_EQ(st.httpStatus, 429);
        EXPECT_TRUE(st.failed && st.transient);
        EXPECT_EQ(st.retryAfterMs, 1000);
        EXPECT_GT(SitePauseLeftMs(server.url("/other")), 500);
        EXPECT_EQ(SitePauseLeftMs("http://127.0.0.2:1/"), 0);

        // A stopped fetch comes back while the pause still holds, without a request.
        std::atomic<bool> stop{true};
        {
            FetchCancelScope cancel(&stop);
            const int callsBefore = calls.load();
            GetHtml(server.url("/b"), {}, &st);
            EXPECT_TRUE(st.cancelled);
            EXPECT_GT(SitePauseLeftMs(server.url("/other")), 0);
            EXPECT_EQ(calls.load(), callsBefore);
        }
        QElapsedTimer t;
        t.start();
        QByteArray body;
        std::thread([&] { body = raw ? GetHtmlRaw(server.url("/b"), false, &st) : GetHtml(server.url("/b"), {}, &st); }).join();
        EXPECT_EQ(body, "ok");
        EXPECT_GE(t.elapsed(), 700);
    }
    EXPECT_EQ(calls.load(), 4);
}

// With a limit of two connections and 200 ms between requests, eight threads fetching one site
// never have more than two requests there at once, nor two starts closer than 200 ms. The server
// sees a request some time after it was let go, later still on a busy machine, so the spacing is
// checked where scheduling can only add to it: the n-th request to arrive came at least n gaps
// after the threads were started.
TEST_F(Fetch, SitePolicyLimitsConnectionsAndSpacesRequests)
{
    std::mutex m;
    std::vector<qint64> arrivals;
    std::atomic<int> inFlight{0}, most{0};
    QElapsedTimer clock;
    server.setFallback([&](const HttpRequest&) {
        {
            std::lock_guard<std::mutex> lock(m);
            arrivals.push_back(clock.elapsed());
        }
        const int now = ++inFlight;
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        --inFlight;
        return HttpResponse::text("ok");
    });
    SetSitePolicy({2, 200});
    clock.start();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { GetHtml(server.url(QStringLiteral("/p%1").arg(i))); });
    for (std::thread& t : threads)
        t.join();
    SetSitePolicy({});
    EXPECT_EQ(most.load(), 2);
    ASSERT_EQ(arrivals.size(), 8u);
    std::sort(arrivals.begin(), arrivals.end());
    for (size_t i = 1; i < arrivals.size(); ++i)
        EXPECT_GE(arrivals[i], qint64(i) * 200 - 2) << i; // 2 ms for rounding to whole ms
}

} // namespace

namespace {

// Runs a group until every started fetch has ended; the results by tag.
std::map<quint64, FetchGroup::Ended> drain(FetchGroup& group)
{
    std::map<quint64, FetchGroup::Ended> out;
    QElapsedTimer t;
    t.start();
    while (group.running() > 0 && t.elapsed() < 20000) {
        for (FetchGroup::Ended& e : group.wait(100))
            out[e.tag] = std::move(e);
    }
    return out;
}

// One thread keeps several pages in flight: ten pages of up to 180 ms arrive in two rounds of
// five, over at most five kept connections, with the shared cookies.
TEST_F(Fetch, AGroupFetchesSeveralPagesAtOnceOverKeptConnections)
{
    server.setKeepAlive(true);
    server.route("/login", [](const HttpRequest&) {
        return HttpResponse::text("in").withHeader("Set-Cookie", "sid=7; Path=/");
    });
    // Each page is held until its whole round has arrived (or for 5 s), so a group that fetched
    // one page after another never has more than one in flight. Then the pages end one after
    // another (60 to 180 ms), so the group takes them back one by one.
    std::mutex m;
    std::condition_variable arrived;
    int arrivals = 0, inFlight = 0, most = 0;
    server.setFallback([&](const HttpRequest& r) {
        const int page = r.target.mid(2).toInt();
        {
            std::unique_lock<std::mutex> lock(m);
            ++arrivals;
            most = std::max(most, ++inFlight);
            arrived.notify_all();
            const int roundEnd = (page / 5 + 1) * 5;
            arrived.wait_for(lock, std::chrono::seconds(5), [&] { return arrivals >= roundEnd; });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(60 + 30 * (page % 5)));
        {
            std::lock_guard<std::mutex> lock(m);
            --inFlight;
        }
        return HttpResponse::text("page " + r.target + " " + r.header("Cookie"));
    });
    ASSERT_EQ(GetHtml(server.url("/login")), "in");
    const qint64 before = server.connections();

    // Two rounds of five, the group idle in between: its connections outlast the idle moment.
    FetchGroup group(nullptr);
    constexpr int kPages = 10, kAtOnce = 5;
    std::map<quint64, FetchGroup::Ended> done;
    for (int round = 0; round < kPages / kAtOnce; ++round) {
        for (int i = round * kAtOnce; i < (round + 1) * kAtOnce; ++i)
            ASSERT_TRUE(group.start(quint64(i), server.url(QStringLiteral("/p%1").arg(i)), nullptr));
        done.merge(drain(group));
        EXPECT_EQ(group.running(), 0);
    }
    ASSERT_EQ(int(done.size()), kPages);
    for (const auto& [tag, e] : done) {
        EXPECT_EQ(e.body, QStringLiteral("page /p%1 sid=7").arg(tag).toUtf8()) << tag;
        EXPECT_FALSE(e.status.failed) << tag;
        EXPECT_EQ(e.status.httpStatus, 200) << tag;
    }
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(most, kAtOnce); // the whole round was in flight at once
    }
    EXPECT_LE(server.connections() - before, kAtOnce);
}

// Every fetch of a group ends the way GetHtml's would: an error page is a page, a 5xx, a reset
// and a silent server are worth another try, a long body is cut, and a page the budget has no
// room for at once is refused rather than waited for.
TEST_F(Fetch, AGroupTellsEachFetchsOutcomeLikeGetHtml)
{
    QByteArray big = "<a href=\"/c1.htm\">first</a>";
    big += QByteArray(300 * 1024, 'x');
    server.route("/ok", [](const HttpRequest&) { return HttpResponse::text("ok"); });
    server.route("/missing", [](const HttpRequest&) { return HttpResponse::text("gone", 404); });
    server.route("/busy", [](const HttpRequest&) { return HttpResponse::text("busy", 503); });
    server.route("/reset", [](const HttpRequest&) { return HttpResponse::of(HttpResponse::Mode::Reset); });
    server.route("/silent", [](const HttpRequest&) { return HttpResponse::of(HttpResponse::Mode::NeverAnswer); });
    server.route("/big", [big](const HttpRequest&) { return HttpResponse::text(big); });
    struct Case {
        const char* path;
        bool failed, transient, refused;
        qsizetype bodySize;
        bool tinyBudget;
    };
    const Case cases[] = {
        {"/ok", false, false, false, 2, false},      {"/missing", false, false, false, 4, false},
        {"/busy", true, true, false, 4, false},      {"/reset", true, true, false, 0, false},
        {"/silent", true, true, false, 0, false},    {"/big", true, false, false, 256 * 1024, false}, // cut at the cap
        {"/big", true, false, true, -1, true},       {"", true, false, false, 0, false},
    };
    // The page budget is process-wide: the refused case runs alone with a small budget, held by
    // a lease that came first.
    const qint64 budget = PageBudget();
    for (const bool tiny : {false, true}) {
        SetPageBudget(tiny ? 64 * 1024 : budget);
        PageLease first(1);
        if (tiny) {
            ASSERT_TRUE(first.grow(60 * 1024));
        }
        std::vector<std::unique_ptr<PageLease>> leases;
        FetchGroup group(nullptr);
        for (size_t i = 0; i < std::size(cases); ++i) {
            if (cases[i].tinyBudget != tiny)
                continue;
            leases.push_back(std::make_unique<PageLease>(1, false));
            const QString address = *cases[i].path ? server.url(cases[i].path) : QString();
            ASSERT_TRUE(group.start(i, address, leases.back().get())) << cases[i].path;
        }
        for (const auto& [tag, e] : drain(group)) {
            const Case& c = cases[tag];
            SCOPED_TRACE(c.path);
            EXPECT_EQ(e.status.failed, c.failed);
            EXPECT_EQ(e.status.transient, c.transient);
            EXPECT_EQ(e.status.refused, c.refused);
            if (c.bodySize >= 0) {
                EXPECT_EQ(e.body.size(), c.bodySize);
            }
        }
    }
    SetPageBudget(budget);
}

// A stop ends a group's fetches in flight at once; a site's pause (Retry-After) makes the group
// refuse to start fetches to it until the pause is over, and holds back a request that was due.
TEST_F(Fetch, AGroupStopsAtOnceAndWaitsOutASitesPause)
{
    server.route("/silent", [](const HttpRequest&) { return HttpResponse::of(HttpResponse::Mode::NeverAnswer); });
    server.route("/slow-down", [](const HttpRequest&) {
        return HttpResponse::text("later", 429).withHeader("Retry-After", "1");
    });
    server.route("/ok", [](const HttpRequest&) { return HttpResponse::text("ok"); });
    FetchConfig c = CurrentFetchConfig();
    c.totalTimeoutMs = 60000;
    c.lowSpeedTimeMs = 60000;
    SetFetchConfig(c);

    std::atomic<bool> stop{false};
    {
        FetchGroup group(&stop);
        for (quint64 i = 0; i < 3; ++i)
            ASSERT_TRUE(group.start(i, server.url("/silent"), nullptr));
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            stop = true;
        });
        QElapsedTimer t;
        t.start();
        const auto done = drain(group);
        stopper.join();
        EXPECT_LT(t.elapsed(), 30000); // the time-outs would take 60 s
        ASSERT_EQ(done.size(), 3u);
        for (const auto& [tag, e] : done)
            EXPECT_TRUE(e.status.cancelled && !e.status.transient) << tag;
    }

    FetchGroup group(nullptr);
    ASSERT_TRUE(group.start(0, server.url("/slow-down"), nullptr));
    const auto paused = drain(group);
    ASSERT_EQ(paused.size(), 1u);
    EXPECT_EQ(paused.at(0).status.retryAfterMs, 1000);
    EXPECT_TRUE(paused.at(0).status.transient);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(group.start(1, server.url("/ok"), nullptr));
    EXPECT_EQ(group.running(), 0);
    while (!group.start(1, server.url("/ok"), nullptr))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(t.elapsed(), 700);
    const auto after = drain(group);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.at(1).body, "ok");

    // A pause that begins after the start but before the request goes out: nothing is sent.
    const qsizetype requests = server.requests().size();
    ASSERT_TRUE(group.start(2, server.url("/ok"), nullptr));
    PauseSite(server.url("/"), 300);
    const auto deferred = drain(group);
    ASSERT_EQ(deferred.size(), 1u);
    EXPECT_TRUE(deferred.at(2).status.deferred);
    EXPECT_FALSE(deferred.at(2).status.cancelled);
    EXPECT_EQ(server.requests().size(), requests);
}

} // namespace

// A site whose certificate no system trusts is refused, and the failure says it is the
// certificate; it is read once its certificate is trusted through the configuration or through
// either environment variable. The configured file comes first, and a file that cannot be read
// refuses the site instead of trusting it. Trust given to one fetch never carries over to the
// next through kept connections or sessions.
TEST_F(Fetch, CertificatesAreVerifiedAgainstTheTrustedFile)
{
    LoopbackHttpsSite site;
    ASSERT_TRUE(site.start()) << site.error().toStdString();
    site.put(QStringLiteral("/page.htm"), "<p>secure page</p>");
    const QString cert = site.certificateFile();
    const QString missing = cert + QStringLiteral(".gone");
    struct Case {
        const char* name;
        QString caFile, curlBundle, sslCertFile;
        bool fetched;
        const char* reasonHas; // part of the certificate failure's text
    };
    const Case cases[] = {
        {"trusted through the configuration", cert, {}, {}, true, nullptr},
        {"nothing trusted", {}, {}, {}, false, "certificate"},
        {"trusted through CURL_CA_BUNDLE", {}, cert, {}, true, nullptr},
        {"trusted through SSL_CERT_FILE", {}, {}, cert, true, nullptr},
        {"CURL_CA_BUNDLE before SSL_CERT_FILE", {}, missing, cert, false, "可信证书文件不存在或无法读取"},
        {"the configuration before the environment", missing, cert, cert, false, "可信证书文件不存在或无法读取"},
        {"nothing trusted after a trusted fetch", {}, {}, {}, false, "certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FetchConfig config = CurrentFetchConfig();
        config.caFile = c.caFile;
        SetFetchConfig(config);
        auto setEnv = [](const char* name, const QString& value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, QFile::encodeName(value));
        };
        setEnv("CURL_CA_BUNDLE", c.curlBundle);
        setEnv("SSL_CERT_FILE", c.sslCertFile);

        FetchStatus st;
        const QByteArray page = GetHtml(site.url(QStringLiteral("/page.htm")), {}, &st);
        FetchGroup group(nullptr);
        ASSERT_TRUE(group.start(1, site.url(QStringLiteral("/page.htm")), nullptr));
        const auto ended = drain(group);
        ASSERT_EQ(ended.count(1), 1u);
        for (const FetchStatus& s : {st, ended.at(1).status}) {
            EXPECT_EQ(s.failed, !c.fetched);
            EXPECT_EQ(s.certificate, !c.fetched);
            EXPECT_FALSE(s.transient); // another try would fail the same way
            if (c.fetched) {
                EXPECT_TRUE(FetchFailureText(s).isEmpty());
            } else {
                EXPECT_TRUE(FetchFailureText(s).startsWith(QStringLiteral("服务器证书验证失败：")))
                    << FetchFailureText(s).toStdString();
                EXPECT_TRUE(s.error.contains(QString::fromUtf8(c.reasonHas), Qt::CaseInsensitive)) << s.error.toStdString();
            }
        }
        EXPECT_EQ(page.contains("secure page"), c.fetched);
        EXPECT_EQ(ended.at(1).body.contains("secure page"), c.fetched);
    }
}

// Every failed fetch says why; only a certificate failure has a certificate message.
TEST_F(Fetch, FailedFetchesSayWhy)
{
    server.route("/busy", [](const HttpRequest&) { return HttpResponse::text("busy", 503); });
    server.route("/banned", [](const HttpRequest&) { return HttpResponse::text("banned", 403); });
    server.route("/ok", [](const HttpRequest&) { return HttpResponse::text("ok"); });
    const QString dead = QStringLiteral("http://127.0.0.1:1/");
    struct Case {
        QString address;
        const char* error; // empty: the fetch did not fail
    };
    const Case cases[] = {
        {server.url("/busy"), "HTTP 503"},
        {server.url("/banned"), "HTTP 403"},
        {server.url("/ok"), ""},
        {dead, "connect"},
        {QStringLiteral("ftp://127.0.0.1/x"), "not an http or https address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        FetchStatus st;
        GetHtml(c.address, {}, &st);
        EXPECT_EQ(st.failed, *c.error != 0);
        EXPECT_TRUE(st.error.contains(QString::fromUtf8(c.error), Qt::CaseInsensitive)) << st.error.toStdString();
        EXPECT_EQ(st.error.isEmpty(), *c.error == 0);
        EXPECT_FALSE(st.certificate);
        EXPECT_TRUE(FetchFailureText(st).isEmpty());
    }
}
