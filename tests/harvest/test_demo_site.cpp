// The demo directory site, its server and the seeded demo engines: walking every list page of
// every demo engine over the server and analysing every detail page with ten fetches at a time
// gives exactly the records of demo/expected.tsv; the server never answers with a file outside
// its root.
#include "base/DES.h"
#include "base/DownUrl.h"
#include "base/TextUtil.h"
#include "engines/Engine.h"
#include "harvest/Match.h"
#include "harvest/UrlExpand.h"
#include "loopback/StaticSite.h"
#include "store/Connections.h"

#include "support/TestSupport.h"
#include "version.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using namespace torvane;

namespace {

// Runs the list and detail analysis of the harvest directly against an in-process loopback server.
// The first test goes from engine rows in a seeded database to list pages, queued links, detail
// pages and lines of text; these are compared as multisets, because ten threads finish in no fixed
// order. The second test builds a small directory of its own and talks to the server over a plain
// socket, since an HTTP client may tidy a request target before sending it. Fetch settings and
// proxy variables belong to the whole process, so a guard object sets them for the first test and
// clears them up afterwards.
const char* const kProxyVars[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                  "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};

// Loopback fetches only: no proxy variable of the environment may redirect them.
class LoopbackFetches {
public:
    // Create it before any thread that fetches: changing the environment while other threads read
    // it is not supported by the C library.
    explicit LoopbackFetches(const QString& cookieJar)
    {
        for (const char* v : kProxyVars) {
            // qgetenv() gives a null array for a variable that is not set and an empty one for a
            // variable set to nothing; the destructor relies on that difference.
            m_saved.push_back({v, qgetenv(v)});
            qunsetenv(v);
        }
        FetchConfig c;
        c.cookieJarFile = cookieJar;
        c.connectTimeoutMs = 3000;
        c.totalTimeoutMs = 10000;
        c.rawReceiveTimeoutMs = 2000;
        SetFetchConfig(c);
    }
    ~LoopbackFetches()
    {
        // Goes back to a default configuration, not to the one in force before.
        SetFetchConfig(FetchConfig{});
        for (const auto& [name, value] : m_saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

private:
    std::vector<std::pair<const char*, QByteArray>> m_saved;
};

// The base address the seeded engines carry. The test swaps it for its own server's address when
// fetching, and back again when comparing.
const QString kDemoBase = QStringLiteral("http://127.0.0.1:%1").arg(kDemoServerPort);

// Sends one request line as written (no clean-up of the target) and returns the whole answer.
QByteArray RawRequest(quint16 port, const QByteArray& requestLine)
{
    // Any failure on the way leaves the answer empty, which StatusOf turns into 0, a status no
    // case expects.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return {};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const QByteArray request = requestLine + "\r\nHost: 127.0.0.1\r\n\r\n";
        // MSG_NOSIGNAL makes a send to a closed connection return an error; without it the signal
        // could end the whole test program.
        if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
            char buf[4096];
            ssize_t n;
            // Reads until the server closes the connection, so it depends on the server doing so
            // after one answer. The cases below check for the matching header.
            while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
                answer.append(buf, n);
        }
    }
    ::close(fd);
    return answer;
}

int StatusOf(const QByteArray& answer)
{
    // Takes the second word of the first line: "HTTP/1.1 404 Not Found" gives 404. With fewer than
    // two words the result is 0.
    const QList<QByteArray> words = answer.left(answer.indexOf('\r')).split(' ');
    return words.size() >= 2 ? words[1].toInt() : 0;
}

// One line per record in the column order of the result list (as `torvane-cli company` prints
// them and demo/expected.tsv holds them).
QString RecordLine(const CompanyFields& fields, int k, const QString& source, int engineId)
{
    // These twelve fields are followed by the source as column 13 and the engine id as column 14,
    // then by the remaining fields from FieldCs1 on. ExpectedRecords finds the engine id by that
    // position.
    static const Field order[] = {FieldName, FieldTel, FieldFax, FieldAddress, FieldPostcode, FieldLxr,
                                  FieldZw, FieldMobile, FieldJyfw, FieldEmail, FieldUrl, FieldJj};
    QStringList row;
    // A field holds the values of all records of a page joined by "^", and k counts from 0: with
    // "a^b", k = 1 gives "b".
    for (Field f : order)
        row << SplitStrPart(fields[f], QStringLiteral("^"), k);
    row << source << QString::number(engineId);
    for (int f = FieldCs1; f < FieldCount; ++f)
        row << SplitStrPart(fields[Field(f)], QStringLiteral("^"), k);
    return row.join(QLatin1Char('\t'));
}

QString DemoSiteDir()
{
    return QStringLiteral(TORVANE_DEMO_SITE_DIR);
}

// Lines of demo/expected.tsv grouped by engine id (column 14).
std::map<int, QStringList> ExpectedRecords()
{
    // Stays empty when the file cannot be opened; the caller turns that into a failure of its own.
    std::map<int, QStringList> byEngine;
    QFile f(DemoSiteDir() + QStringLiteral("/../expected.tsv"));
    if (!f.open(QIODevice::ReadOnly))
        return byEngine;
    // Empty parts are skipped, so the newline at the end of the file adds no record. section()
    // counts from 0, hence 13 for column 14.
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        byEngine[line.section(QLatin1Char('\t'), 13, 13).toInt()] << line;
    return byEngine;
}

std::vector<std::string> Std(const QStringList& list)
{
    // googletest prints std::string as readable text, which makes a failed comparison legible.
    std::vector<std::string> out;
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

// Lines of `a` missing from `b` (as multisets), at most five, for a readable failure.
std::vector<std::string> Missing(QStringList a, const QStringList& b)
{
    // Takes away one copy for each line of b, so repeats count: {x, x} against {x} still leaves
    // one x.
    for (const QString& line : b)
        a.removeOne(line);
    return Std(a.mid(0, 5));
}

} // namespace

TEST(DemoSite, SeedEnginesHarvestEveryCompanyOfTheSite)
{
    QTemporaryDir tmp;
    // Declared before the server, so it is destroyed after it: the environment is put back only
    // when the server is gone.
    LoopbackFetches loopback(tmp.filePath(QStringLiteral("cookies.txt")));
    test::LoopbackHttpServer server;
    // As many workers as the fetching threads below, so that ten requests can be served at once.
    server.setWorkers(10);
    server.setFallback(StaticSiteHandler(DemoSiteDir()));
    QString error;
    // Port 0 lets the system choose a free port, so a demo server already running does not get in
    // the way.
    ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
    const QString base = server.url(QString());

    test::TempProgramDir dir;
    Connections db;
    ASSERT_TRUE(dir.open(db));
    const QString key = dir.config().templateKey;
    EXPECT_EQ(db.main.scalar(QStringLiteral("select name from hyb where id=900 and parentid=0")).toString(),
              QStringLiteral("演示"));
    QList<int> ids;
    for (const QVariantList& row : db.main.select(QStringLiteral("select id from engine where hy=900 order by id")))
        ids << row.value(0).toInt();
    ASSERT_EQ(ids, (QList<int>{901, 902, 903})) << ids.size() << " demo engines";

    const std::map<int, QStringList> expected = ExpectedRecords();
    ASSERT_FALSE(expected.empty()) << "demo/expected.tsv is missing";
    SeenLinks seen; // one run over all demo engines: a link is queued once
    int total = 0;
    int pagesWithSeveral = 0;
    for (int id : ids) {
        SCOPED_TRACE(id);
        const std::optional<TEngine> engine = LoadEngine(db.main, id, key);
        ASSERT_TRUE(engine.has_value());
        EXPECT_EQ(engine->State, EngineState::Waiting);
        EXPECT_EQ(engine->Encoding, 0);
        EXPECT_EQ(engine->DonePages, 0);
        // The name template is stored enciphered and loads deciphered.
        const QString stored = db.main.scalar(QStringLiteral("select comname from engine where id=?"), {id}).toString();
        EXPECT_NE(stored, engine->ComName);
        EXPECT_EQ(DesDecryptText(stored, key).value_or(QString()), engine->ComName);

        // The engine addresses the demo server's default port; the test's server stands in for it.
        ASSERT_TRUE(engine->TableUrl.startsWith(kDemoBase + QLatin1Char('/'))) << engine->TableUrl.toStdString();
        // Only the base is exchanged; the path keeps its leading slash and its page number
        // placeholder.
        const QString pattern = base + engine->TableUrl.mid(kDemoBase.size());
        const QString section = pattern.section(QLatin1Char('/'), 3, 3);
        const QString sectionDir = DemoSiteDir() + QLatin1Char('/') + section;
        // The page count covers every list page of the section.
        EXPECT_TRUE(QFile::exists(sectionDir + QStringLiteral("/list_%1.htm").arg(engine->PageCount)));
        // The page after the last must not exist, or the stored count would leave part of the
        // section unread.
        EXPECT_FALSE(QFile::exists(sectionDir + QStringLiteral("/list_%1.htm").arg(engine->PageCount + 1)));

        QStringList entries;
        TableHooks hooks;
        hooks.fetch = [](const QString& url, bool, bool) { return GetHtml(url); };
        hooks.joinUrl = JoinUrl;
        hooks.expandPageNumber = ExpandPageNumber;
        hooks.seen = &seen;
        // Links are only collected here. The list pages are read one after another on this thread,
        // so neither the entries nor the seen links need a lock.
        hooks.queue = [&entries](const QString& address) { entries << address; };
        for (int page = 1; page <= engine->PageCount; ++page)
            ASSERT_TRUE(TableFX(ExpandPageNumber(pattern, page), engine->TableTemplate, false, engine->Encoding, hooks));
        // Every detail page of the section is queued, each once, though list pages repeat links.
        QStringList files;
        for (const QString& f : QDir(sectionDir + QStringLiteral("/detail")).entryList({QStringLiteral("*.htm")}))
            files << base + QLatin1Char('/') + section + QStringLiteral("/detail/") + f;
        // A sorted copy is compared, since the directory listing and the links come in different
        // orders; the workers below use the original.
        QStringList sortedEntries = entries;
        sortedEntries.sort();
        files.sort();
        EXPECT_EQ(Std(sortedEntries), Std(files));

        // The detail pages, ten at a time as the harvest fetches them.
        const EngineTemplates templates(*engine);
        QStringList got;
        std::mutex gotMutex;
        // The workers share this counter. next++ hands each index to exactly one of them, and a
        // worker ends at the first index past the list.
        std::atomic<int> next{0};
        std::atomic<int> several{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < 10; ++w) {
            workers.emplace_back([&] {
                DetailHooks detail;
                detail.fetch = [](const QString& url, bool, bool) { return GetHtml(url); };
                detail.joinUrl = JoinUrl;
                for (int i = next++; i < entries.size(); i = next++) {
                    CompanyFields fields;
                    // Fetching and analysing stay outside the lock; holding it here would make the
                    // ten workers take turns.
                    const bool ok = GetCompany(entries[i], GetHtml(entries[i]), templates, detail, &fields);
                    // Turns the address back to the demo server's port, because the expected lines
                    // carry that one and the test's port differs from run to run.
                    const QString source = kDemoBase + entries[i].mid(base.size());
                    std::lock_guard<std::mutex> lock(gotMutex);
                    if (!ok) {
                        // A failed page is added as a line of its own, so it appears by address
                        // among the records not expected.
                        got << QStringLiteral("analysis failed: ") + source;
                        continue;
                    }
                    if (fields.recordCount() > 1)
                        ++several;
                    for (int k = 0; k < fields.recordCount(); ++k)
                        got << RecordLine(fields, k, source, id);
                }
            });
        }
        // After the joins no worker is left, so the results can be read without the lock.
        for (std::thread& t : workers)
            t.join();

        const QStringList want = expected.count(id) ? expected.at(id) : QStringList();
        EXPECT_EQ(got.size(), want.size());
        // Compared in both directions, since equal sizes alone would not notice one record in
        // place of another.
        EXPECT_EQ(Missing(want, got), std::vector<std::string>()) << "records not harvested";
        EXPECT_EQ(Missing(got, want), std::vector<std::string>()) << "records not in expected.tsv";
        total += got.size();
        pagesWithSeveral += several;
    }
    EXPECT_EQ(total, 581);
    // Makes sure that some pages held several records, so that the splitting at "^" was put to
    // use.
    EXPECT_GT(pagesWithSeveral, 0);
}

TEST(DemoSite, ServerAnswersOnlyWithFilesInsideItsRoot)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The root is one level below the temporary directory. The secret file lies next to it, so
    // "../secret.htm" names a file that does exist and a refusal cannot come from a missing one.
    const QString root = tmp.filePath(QStringLiteral("site"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub")));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/dir")));
    // False also when fewer bytes were written than given.
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const QByteArray page = ToGbk(QStringLiteral("<html><meta charset=gbk>公司名称：甲</html>"));
    ASSERT_TRUE(write(root + QStringLiteral("/a.htm"), page));
    ASSERT_TRUE(write(root + QStringLiteral("/dir/index.htm"), "index"));
    ASSERT_TRUE(write(root + QStringLiteral("/sub/style.css"), "b{}"));
    ASSERT_TRUE(write(tmp.filePath(QStringLiteral("secret.htm")), "SECRET"));
    // A symbolic link inside the root whose target lies outside: the path alone looks proper, so
    // the server has to look at where it leads.
    ASSERT_TRUE(QFile::link(tmp.filePath(QStringLiteral("secret.htm")), root + QStringLiteral("/link.htm")));

    test::LoopbackHttpServer server;
    server.setWorkers(2);
    server.setFallback(StaticSiteHandler(root));
    ASSERT_TRUE(server.start());

    struct Case {
        const char* requestLine;
        int status;
        QByteArray body;        // expected body, when not empty
        QByteArray contentType; // expected Content-Type, when not empty
    };
    // A path with ".." gets 403 even where it would end inside the root, as in /sub/../a.htm, and
    // also when the dots or slashes are percent-encoded. After a question mark the same text is
    // ignored. A backslash, a zero byte or a target without a leading slash gets 400. A directory
    // answers with its index.htm, or 404 when it has none.
    const Case cases[] = {
        {"GET /a.htm HTTP/1.1", 200, page, "text/html; charset=gbk"},
        {"GET /a.htm?next=../secret.htm HTTP/1.0", 200, page, {}},
        {"GET /sub/style.css HTTP/1.1", 200, "b{}", "text/css"},
        {"GET /dir/ HTTP/1.1", 200, "index", {}},
        {"GET /dir HTTP/1.1", 200, "index", {}},
        {"GET http://127.0.0.1/a.htm HTTP/1.1", 200, page, {}},
        {"GET /missing.htm HTTP/1.1", 404, {}, {}},
        {"GET /sub/ HTTP/1.1", 404, {}, {}},
        {"GET /../secret.htm HTTP/1.1", 403, {}, {}},
        {"GET /sub/../../secret.htm HTTP/1.1", 403, {}, {}},
        {"GET /sub/../a.htm HTTP/1.1", 403, {}, {}},
        {"GET /%2e%2e/secret.htm HTTP/1.1", 403, {}, {}},
        {"GET /sub/..%2f..%2fsecret.htm HTTP/1.1", 403, {}, {}},
        {"GET /link.htm HTTP/1.1", 403, {}, {}},
        {"GET /..\\secret.htm HTTP/1.1", 400, {}, {}},
        {"GET /a.htm%00.txt HTTP/1.1", 400, {}, {}},
        {"GET secret.htm HTTP/1.1", 400, {}, {}},
        {"GARBAGE", 400, {}, {}},
        {"POST /a.htm HTTP/1.1", 405, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requestLine);
        // The line is sent exactly as it stands in the table, so the dots and escapes reach the
        // server unchanged.
        const QByteArray answer = RawRequest(server.port(), c.requestLine);
        EXPECT_EQ(StatusOf(answer), c.status);
        // Checked for every case, whatever the status, so an error page may not carry the file's
        // text either.
        EXPECT_FALSE(answer.contains("SECRET"));
        EXPECT_TRUE(answer.contains("\r\nConnection: close\r\n"));
        // The body starts after the first empty line, four bytes past the place where the
        // separator begins.
        const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        if (!c.body.isEmpty()) {
            EXPECT_EQ(body, c.body);
        }
        if (!c.contentType.isEmpty()) {
            EXPECT_TRUE(answer.contains("\r\nContent-Type: " + c.contentType + "\r\n"));
        }
    }
    // HEAD: the header of the page without its body.
    const QByteArray head = RawRequest(server.port(), "HEAD /a.htm HTTP/1.1");
    EXPECT_EQ(StatusOf(head), 200);
    // The length is that of the body a GET would bring, although none is sent; the answer must end
    // with the empty line after the headers.
    EXPECT_TRUE(head.contains("\r\nContent-Length: " + QByteArray::number(page.size()) + "\r\n"));
    EXPECT_TRUE(head.endsWith("\r\n\r\n"));
}
