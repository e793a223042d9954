// The template language: clean-up helpers, field templates, table templates and detail pages on
// small fixture pages, with fetching and address joining replaced by stand-ins.
#include "harvest/Match.h"
#include "base/TextUtil.h"

#include <gtest/gtest.h>

#include <QMap>

#include <atomic>
#include <stdexcept>
#include <ostream>
#include <thread>

using namespace torvane;

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Address joining as the harvest does it, enough for the fixtures: absolute links stay, "/"
// links go to the host, other links to the page's directory.
QString TestJoin(const QString& base, const QString& link)
{
    if (link.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return link;
    if (link.startsWith(QLatin1Char('/')))
        return base.left(base.indexOf(QLatin1Char('/'), 7)) + link;
    return base.left(base.lastIndexOf(QLatin1Char('/')) + 1) + link;
}

// Pages by address (GBK bytes unless given as bytes); records every fetch.
struct FakeWeb {
    QMap<QString, QByteArray> pages;
    QStringList fetched;
    QList<bool> rawFlags;
    QStringList failing;

    void add(const QString& url, const QString& text) { pages[url] = ToGbk(text); }
    FetchFn fetch()
    {
        return [this](const QString& url, bool raw, bool) {
            fetched << url;
            rawFlags << raw;
            if (failing.contains(url))
                throw std::runtime_error("fetch failed");
            return pages.value(url);
        };
    }
};

struct TableRun {
    FakeWeb web;
    SeenLinks seen;
    QStringList queued;
    QStringList log;
    TableHooks hooks;

    TableRun()
    {
        hooks.fetch = web.fetch();
        hooks.joinUrl = TestJoin;
        hooks.seen = &seen;
        hooks.queue = [this](const QString& a) { queued << a; };
        hooks.debugLog = [this](const QString& l) { log << l; };
    }
    bool run(const QString& url, const QString& tmpl, int bm = 0, bool referer = false)
    {
        return TableFX(url, tmpl, referer, bm, hooks);
    }
};

const QString kList = QStringLiteral("http://a.example/list/p2.asp");

} // namespace

// ---------------------------------------------------------------- clean-up helpers

TEST(CleanMatch, Cases)
{
    const std::pair<const char*, const char*> cases[] = {
        {"  \"detail.asp?id=1\"\t", "detail.asp?id=1"},
        {"'a'&nbsp;b", "ab"},
        {"d.asp?id=1\" target=_blank>x</a>", "d.asp?id=1 target=_blank"},
        {"x>y<z", "x"},
        {"a>b", "a"},
        {"", ""},
        // Links written for HTML lead to the address they spell.
        {"d.asp?a=1&amp;b=2", "d.asp?a=1&b=2"},
        {"/co/&#x5408;&#32933;.htm", "/co/合肥.htm"},
        {"d.asp?id=1&amp;lt;x", "d.asp?id=1&lt;x"},
        {"&#32;d.asp&#9;", "d.asp"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CleanMatch(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(CleanValue, Cases)
{
    struct Case {
        const char* in;
        int limit;
        const char* out;
    };
    const Case cases[] = {
        // Tags go, and only then is the text lower-cased and decoded.
        {"<b>ABC Ltd</b>", 150, "abc ltd"},
        {"<td>A&quot;B&quot; &lt;C&gt;</td>", 150, "a\"b\" <c>"},
        {"ABC &quot;Ltd&quot;", 150, "ABC \"Ltd\""},
        // Every numeric reference and the common named ones, with tags or without.
        {"&#21512;&#x80A5;&#24066;", 150, "合肥市"},
        {"<td>&#x5408;&#x80A5;</td>", 150, "合肥"},
        {"A&copy;B &mdash; C&hellip;", 150, "A©B — C…"},
        {"0551&#45;1234&#160;&#160;ext", 150, "0551-1234 ext"},
        {"&nbsp;&nbsp;x&nbsp;", 150, "x"},
        // Decoded after the tags went: an escaped tag is text of the value.
        {"<td>&lt;b&gt;x</td>", 150, "<b>x"},
        {"&amp;lt;", 150, "&lt;"},
        // The limit counts the decoded characters.
        {"&#21512;&#32933;", 2, "合"},
        {"a<b", 150, ""},
        {"<b>x</b> <i", 150, ""},
        {"a<<b>c", 150, "ac"},
        {"  A&nbsp;&nbsp;&nbsp;B  \x07" "C ", 150, "A B C"},
        {"<p>x</p>&lt;br&gt;;y", 150, "x\r\ny"},
        {"\r\n 公司 \r\n", 150, "公司"},
        // Byte limit in GBK, never cutting a character.
        {"公司abc", 3, "公"},
        {"公司abc", 4, "公司"},
        {"a公司", 2, "a"},
        {"abcdef", 3, "abc"},
        {"abc", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanValue(QString::fromUtf8(c.in), c.limit), QString::fromUtf8(c.out)) << c.in;
}

TEST(CleanValue, ByteLimitCountsGbkBytesOnMixedText)
{
    // ASCII and characters GBK cannot hold take one byte ("?" for the latter; a surrogate pair is
    // one character), GBK's Chinese characters and the euro sign two; the text is cut before the
    // character that would pass the limit.
    struct Case {
        QString text;
        QStringList byLimit; // the value for the limits 0, 1, 2, ...
    };
    const QString gong40 = QString(40, QChar(0x516C)) + QStringLiteral("end");
    const Case cases[] = {
        {QStringLiteral("公司abc北京x"),
         {"", "", "公", "公", "公司", "公司a", "公司ab", "公司abc", "公司abc", "公司abc北", "公司abc北", "公司abc北京",
          "公司abc北京x", "公司abc北京x"}},
        {QStringLiteral("a한b€c公😀d司ᴀe"),
         {"", "a", "a한", "a한b", "a한b", "a한b€", "a한b€c", "a한b€c", "a한b€c公", "a한b€c公😀", "a한b€c公😀d", "a한b€c公😀d", "a한b€c公😀d司", "a한b€c公😀d司ᴀ", "a한b€c公😀d司ᴀe", "a한b€c公😀d司ᴀe"}},
    };
    for (const Case& c : cases)
        for (int limit = 0; limit < c.byLimit.size(); ++limit)
            EXPECT_EQ(CleanValue(c.text, limit), c.byLimit[limit]) << c.text.toStdString() << " " << limit;
    const std::pair<int, QString> long40[] = {
        {0, ""},
        {1, ""},
        {3, QString(1, QChar(0x516C))},
        {79, QString(39, QChar(0x516C))},
        {80, QString(40, QChar(0x516C))},
        {81, QString(40, QChar(0x516C)) + "e"},
        {83, gong40},
        {84, gong40},
    };
    for (const auto& [limit, out] : long40)
        EXPECT_EQ(CleanValue(gong40, limit), out) << limit;
}

TEST(CheckHomepage, Cases)
{
    const std::pair<const char*, bool> cases[] = {
        {"www.example.com", true},
        {"http://www.example.com.cn/a/b.htm", true},
        {"ftp://files.example.org", true},
        {"主页：http://192.168.10.1/index.htm", true},
        {"example.com", false},
        {"no homepage", false},
        {"", false},
    };
    for (const auto& [in, keep] : cases)
        EXPECT_EQ(CheckHomepage(QString::fromUtf8(in)), keep ? QString::fromUtf8(in) : QString()) << in;
}

// ---------------------------------------------------------------- field templates

TEST(GetMatch, AlternativesExpressionsAndCuts)
{
    const QString cells = QStringLiteral("<tr><td>A</td><td><b>B</b></td><td>C</td></tr>");
    // The first alternative does not match: the second gives every cell, one record each.
    EXPECT_EQ(GetMatch(cells, "<th>(.*?)</th>||<td>(.*?)</td>", 150), "A^b^C");
    // Matches without group 1 still take their places.
    EXPECT_EQ(GetMatch(cells, "<td>", 150), "^^");
    // An expression that cannot be compiled gives nothing; the next alternative is tried.
    EXPECT_EQ(GetMatch(cells, "<td>((.*?)</td>||<td>(C)</td>", 150), "C");
    EXPECT_EQ(GetMatch(cells, "<td>((.*?)</td>", 150), "");
    EXPECT_EQ(GetMatch(cells, "", 150), "");
    EXPECT_EQ(GetMatch("", "<td>(.*?)</td>", 150), "");
    // An empty alternative is no expression at all.
    EXPECT_EQ(GetMatch(cells, "||<td>(A)</td>", 150), "A");

    // A plain cut keeps the text as it is when it holds no "<".
    const QString page = QStringLiteral("<p>公司名称：ABC Ltd<br>联系人：张三</p>");
    EXPECT_EQ(GetMatch(page, "公司名称：(:SP:)<", 150), "ABC Ltd");
    EXPECT_EQ(GetMatch(page, "公司名称：(.*?)<br>", 150), "ABC Ltd");
    EXPECT_EQ(GetMatch(page, "传真：(:SP:)<||联系人：(:SP:)</p>", 30), "张三");
    EXPECT_EQ(GetMatch(page, "(:SP:)<", 150), "");
    EXPECT_EQ(GetMatch(page, "公司名称：(:SP:)", 150), "");
    EXPECT_EQ(GetMatch(page, "联系人：(:SP:)<br>", 150), ""); // end text only before the start
}

TEST(GetMatch, DialectOverDecodedText)
{
    // "." takes a Chinese character whole and crosses line breaks; \w is ASCII only.
    EXPECT_EQ(GetMatch(QStringLiteral("名:公司\n乙</b>"), "名:(.*?)</b>", 150), "公司\n乙");
    EXPECT_EQ(GetMatch(QStringLiteral("[公]"), "\\[(.)\\]", 150), "公");
    EXPECT_EQ(GetMatch(QStringLiteral("公司abc_1 x"), "(\\w+)", 150), "abc_1^x");
    EXPECT_EQ(GetMatch(QStringLiteral("tel: 010-1234"), "(\\d+-\\d+)", 150), "010-1234");
    // Greedy by default, lazy with "?"; case-sensitive.
    EXPECT_EQ(GetMatch(QStringLiteral("<i>a</i><i>b</i>"), "<i>(.*)</i>", 150), "ab");
    EXPECT_EQ(GetMatch(QStringLiteral("<i>a</i><i>b</i>"), "<i>(.*?)</i>", 150), "a^b");
    EXPECT_EQ(GetMatch(QStringLiteral("<I>a</I>"), "<i>(.*?)</i>", 150), "");
    // A page that is not well-formed UTF-16 is still matched safely (checked, not trusted).
    const QString broken = QStringLiteral("<td>a</td>") + QChar(0xD800);
    const QString v = GetMatch(broken, "<td>(.*?)</td>", 150);
    EXPECT_TRUE(v.isEmpty() || v == "a");
    // Each field value is cut to its limit.
    EXPECT_EQ(GetMatch(QStringLiteral("<td>北京市海淀区</td>"), "<td>(.*?)</td>", 10), "北京市海淀");
}

TEST(GetMatch, CompiledTemplateGivesTheSameValues)
{
    const QString page = QStringLiteral("<td>A</td><td>B</td>电话：010-1<br>");
    const QString templates[] = {
        "<th>(.*?)</th>||<td>(.*?)</td>", "电话：(:SP:)<br>", "<td>((</td>||x(:SP:)y", "<td>", "",
    };
    for (const QString& t : templates)
        EXPECT_EQ(FieldTemplate(t).match(page, 150), GetMatch(page, t, 150)) << t.toStdString();
}

TEST(GetMatchMB3, PositionalLookup)
{
    const QStringList parts = {"Acme", "Zhang San", "010-1234"};
    const QStringList emptyFirst = {"", "B"};
    struct Case {
        const QStringList* parts;
        const char* tmpl;
        const char* out;
    };
    const Case cases[] = {
        {&parts, "1", "Zhang San"},
        {&parts, "x||1", "Zhang San"},
        {&parts, "5", ""},
        {&parts, "5||2", "010-1234"},
        {&parts, "-1||0", "Acme"},
        {&parts, "", ""},
        {&emptyFirst, "0||1", ""},   // part 0 exists, so part 1 is not tried
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetMatchMB3(*c.parts, QString::fromUtf8(c.tmpl), 50), QString::fromUtf8(c.out)) << c.tmpl;
    EXPECT_EQ(GetMatchMB3({}, "0", 50), "");
    EXPECT_EQ(GetMatchMB3({"<b>X</b>"}, "0", 50), "x");
}

// ---------------------------------------------------------------- table templates

TEST(TableFX, LinkTemplatesJoinAndQueueInOrder)
{
    TableRun t;
    t.web.add(kList, "<a href=\"detail.asp?id=17\">A</a> <a href='detail.asp?id=18'>B</a>"
                     "<a href=\"/co/9.htm\">C</a>");
    EXPECT_TRUE(t.run(kList, "href=.detail\\.asp\\?id=(\\d+).||detail.asp?id=(ID)$$(?<=href=\")/co/\\d+\\.htm"));
    EXPECT_EQ(t.queued, QStringList({"http://a.example/list/detail.asp?id=17",
                                     "http://a.example/list/detail.asp?id=18",
                                     "http://a.example/co/9.htm"}));
    EXPECT_EQ(t.log, QStringList({"页面：detail.asp?id=17", "页面：detail.asp?id=18", "页面：/co/9.htm"}));
}

TEST(TableFX, WholeMatchWithoutTemplateIsCleaned)
{
    TableRun t;
    t.web.add(kList, "<a href=\"http://b.example/c/1.htm\">x</a><a href=\"c/2.htm\">y</a>");
    EXPECT_TRUE(t.run(kList, "(?<=href=\")[^\"]+"));
    EXPECT_EQ(t.queued, QStringList({"http://b.example/c/1.htm", "http://a.example/list/c/2.htm"}));
}

TEST(TableFX, CaretTemplateMakesOneEntryOfSeveralAddresses)
{
    TableRun t;
    t.web.add(kList, "<a href=\"http://a.example/show/5.htm\">");
    EXPECT_TRUE(t.run(kList, "http://a\\.example/show/(\\d+)\\.htm||^http://a.example/contact/(ID).htm"));
    EXPECT_EQ(t.queued, QStringList({"http://a.example/show/5.htm^http://a.example/contact/5.htm"}));
}

TEST(TableFX, SeenLinksAreQueuedOnceIgnoringCase)
{
    TableRun t;
    t.web.add(kList, "<a href=\"d.asp?id=1\"><a href=\"D.ASP?ID=1\"><a href=\"d.asp?id=2\">");
    t.web.add("http://a.example/list/p3.asp", "<a href=\"d.asp?id=2\"><a href=\"d.asp?id=3\">");
    const QString tmpl = "href=\"([^\"]+)\"||(ID)";
    EXPECT_TRUE(t.run(kList, tmpl));
    EXPECT_TRUE(t.run("http://a.example/list/p3.asp", tmpl));
    EXPECT_EQ(t.queued, QStringList({"http://a.example/list/d.asp?id=1", "http://a.example/list/d.asp?id=2",
                                     "http://a.example/list/d.asp?id=3"}));
    EXPECT_TRUE(t.log.contains("过滤重复：D.ASP?ID=1"));
    EXPECT_TRUE(t.log.contains("过滤重复：d.asp?id=2"));
    EXPECT_EQ(t.seen.size(), 3);
}

TEST(TableFX, LinksWrittenWithReferencesLeadToTheAddressesTheySpell)
{
    // "&amp;" in a query string and numeric references in a path are the characters they name:
    // the page is fetched at the decoded address, and two spellings of it make one entry.
    TableRun t;
    t.web.add(kList, "<a href=\"d.asp?id=1&amp;cat=2\"><a href=\"d.asp?id=1&cat=2\">"
                     "<a href=\"/co/&#x5408;&#32933;.htm\"><a href=\"d.asp?id=3&#38;cat=2\">");
    EXPECT_TRUE(t.run(kList, "href=\"([^\"]+)\"||(ID)"));
    EXPECT_EQ(t.queued, QStringList({"http://a.example/list/d.asp?id=1&cat=2", "http://a.example/co/合肥.htm",
                                     "http://a.example/list/d.asp?id=3&cat=2"}));
}

TEST(TableFX, RelativeLinksLeadFromThePagesBaseAddress)
{
    struct Case {
        const char* page;
        const char* queued;
    };
    const Case cases[] = {
        {"<base href=\"http://b.example/shop/\"><a href=\"d/1.htm\">", "http://b.example/shop/d/1.htm"},
        {"<BASE target=_top HREF='/root/x.htm'><a href=\"d/1.htm\">", "http://a.example/root/d/1.htm"},
        // The first one counts; an absolute link ignores it.
        {"<base href=\"/one/\"><base href=\"/two/\"><a href=\"d/1.htm\">", "http://a.example/one/d/1.htm"},
        {"<base href=\"/one/\"><a href=\"http://c.example/d/1.htm\">", "http://c.example/d/1.htm"},
        // None, an empty one or one that is no web address: the page's own address.
        {"<a href=\"d/1.htm\">", "http://a.example/list/d/1.htm"},
        {"<base href=\"\"><a href=\"d/1.htm\">", "http://a.example/list/d/1.htm"},
        {"<base href=\"javascript:void(0)\"><a href=\"d/1.htm\">", "http://a.example/list/d/1.htm"},
    };
    for (const Case& c : cases) {
        TableRun t;
        t.web.add(kList, c.page);
        EXPECT_TRUE(t.run(kList, "<a href=\"([^\"]+)\"||(ID)"));
        EXPECT_EQ(t.queued, QStringList({c.queued})) << c.page;
    }
}

TEST(TableFX, LinksAreSeenAsTheAddressesTheyLeadTo)
{
    // The same relative link on two sites, or in two directories, names two pages; two spellings
    // of one address name one.
    TableRun t;
    const QString tmpl = "href=\"([^\"]+)\"||(ID)";
    const QStringList lists = {"http://a.example/list/p2.asp", "http://b.example:8080/list/p2.asp",
                               "http://a.example/other/p2.asp"};
    for (const QString& list : lists)
        t.web.add(list, "<a href=\"d/1_0.htm\">");
    t.web.add("http://a.example/list/p3.asp", "<a href=\"/list/d/1_0.htm\"><a href=\"http://A.EXAMPLE/list/d/1_0.htm\">");
    for (const QString& list : lists + QStringList{"http://a.example/list/p3.asp"})
        EXPECT_TRUE(t.run(list, tmpl));
    EXPECT_EQ(t.queued, QStringList({"http://a.example/list/d/1_0.htm", "http://b.example:8080/list/d/1_0.htm",
                                     "http://a.example/other/d/1_0.htm"}));
    EXPECT_TRUE(t.log.contains("过滤重复：/list/d/1_0.htm"));
    EXPECT_EQ(t.seen.size(), 3);
}

TEST(TableFX, ExclusionDropsMatchingAddressesWithoutMarkingThemSeen)
{
    TableRun t;
    t.web.add(kList, "<a href=\"a.pdf\"><a href=\"b.htm\"><a href=\"c.PDF\">");
    EXPECT_TRUE(t.run(kList, "href=\"([^\"]+)\"$N$.pdf||(ID)"));
    EXPECT_EQ(t.queued, QStringList({"http://a.example/list/b.htm", "http://a.example/list/c.PDF"}));
    EXPECT_FALSE(t.seen.contains("a.pdf"));
}

TEST(TableFX, LinkTemplateIsExpandedWithPageZero)
{
    TableRun t;
    QList<int> pages;
    t.hooks.expandPageNumber = [&pages](const QString& text, int page) {
        pages << page;
        QString s = text;
        return s.replace("<1+1>", "2").replace("(PAGENUM)", QString::number(page));
    };
    t.web.add(kList, "id=7;");
    EXPECT_TRUE(t.run(kList, "id=(\\d+);||d.asp?id=(ID)&t=<1+1>&p=(PAGENUM)"));
    EXPECT_EQ(t.queued, QStringList({"http://a.example/list/d.asp?id=7&t=2&p=0"}));
    EXPECT_EQ(pages, QList<int>({0}));
}

TEST(TableFX, ErrorsEndTheListPage)
{
    const QString page = "<a href=\"d.asp?id=1\"><a href=\"d.asp?id=2\">";
    {
        // A piece whose expression does not compile ends the page; earlier pieces stay queued.
        TableRun t;
        t.web.add(kList, page);
        EXPECT_FALSE(t.run(kList, "id=(1)||x(ID)$$id=((2||y(ID)$$id=(2)||z(ID)"));
        EXPECT_EQ(t.queued, QStringList({"http://a.example/list/x1"}));
    }
    {
        // A failing evaluation in the link template ends the page.
        TableRun t;
        t.web.add(kList, page);
        t.hooks.expandPageNumber = [](const QString& text, int) -> QString {
            if (text.endsWith("2"))
                throw std::runtime_error("bad expression");
            return text;
        };
        EXPECT_FALSE(t.run(kList, "id=(\\d)||d(ID)"));
        EXPECT_EQ(t.queued, QStringList({"http://a.example/list/d1"}));
    }
    {
        // A failed fetch queues nothing.
        TableRun t;
        t.web.failing << kList;
        EXPECT_FALSE(t.run(kList, "id=(\\d)||d(ID)"));
        EXPECT_TRUE(t.queued.isEmpty());
    }
}

TEST(TableFX, EmptyTemplateQueuesTheListPageItself)
{
    TableRun t;
    EXPECT_TRUE(t.run(kList, ""));
    EXPECT_TRUE(t.run(kList, ""));  // no seen-link check
    EXPECT_EQ(t.queued, QStringList({kList, kList}));
    EXPECT_TRUE(t.web.fetched.isEmpty());

    // On page 1 of a keyword run the page is fetched for the page-count detection first.
    TableRun k;
    k.web.add(kList, "共357条");
    QStringList order;
    k.hooks.detectPageCount = [&order](const QString& p) { order << "detect:" + p; return true; };
    k.hooks.queue = [&order](const QString& a) { order << "queue:" + a; };
    EXPECT_TRUE(k.run(kList, ""));
    EXPECT_EQ(order, QStringList({"detect:共357条", "queue:" + kList}));
}

TEST(TableFX, PageCountDetectionRunsBeforeEachPiece)
{
    TableRun t;
    t.web.add(kList, "id=1 id=2");
    int detections = 0;
    t.hooks.detectPageCount = [&detections](const QString&) { return ++detections < 3; };
    EXPECT_TRUE(t.run(kList, "id=(1)||a(ID)$$id=(2)||b(ID)"));
    EXPECT_EQ(detections, 2);
    t.web.add("http://a.example/list/p9.asp", "id=1");
    EXPECT_FALSE(t.run("http://a.example/list/p9.asp", "id=(1)||a(ID)"));
}

TEST(TableFX, EncodingFetcherAndStop)
{
    {
        // bm 1 and 2 read the list page as UTF-8; not well-formed UTF-8 gives no links.
        TableRun t;
        t.web.pages[kList] = QStringLiteral("<a title=\"公司\" href=\"d1\">").toUtf8();
        EXPECT_TRUE(t.run(kList, "title=\"公司\" href=\"(\\w+)\"||(ID)", 2));
        EXPECT_EQ(t.queued.size(), 1);
        t.web.pages[kList] = QByteArray("href=\"d2\"\xff\xfe");
        EXPECT_TRUE(t.run(kList, "href=\"(\\w+)\"||(ID)", 1));
        EXPECT_EQ(t.queued.size(), 1);
        // bm 3 means UTF-8 detail pages only: the list page is read as GB18030.
        t.web.pages[kList] = ToGbk(QStringLiteral("<a title=\"公司\" href=\"d3\">"));
        EXPECT_TRUE(t.run(kList, "title=\"公司\" href=\"(\\w+)\"||(ID)", 3));
        EXPECT_EQ(t.queued.size(), 2);
    }
    {
        // The referer flag selects the raw request for the list page.
        TableRun t;
        t.run(kList, "x", 0, true);
        t.run(kList, "x", 0, false);
        EXPECT_EQ(t.web.rawFlags, QList<bool>({true, false}));
    }
    {
        // A stop request ends the page between pieces.
        TableRun t;
        t.web.add(kList, "id=1 id=2");
        int checks = 0;
        t.hooks.stopRequested = [&checks] { return ++checks > 2; };
        EXPECT_TRUE(t.run(kList, "id=(1)||a(ID)$$id=(2)||b(ID)"));
        EXPECT_EQ(t.queued, QStringList({"http://a.example/list/a1"}));
    }
}

TEST(CutNextListUrl, FirstLinkOfTheFirstPieceThatFindsOne)
{
    const QString page =
        "<a href=\"list.php?cursor=zz01\">上一页</a> <a href=\"list.php?cursor=ab12\">1</a>"
        "<a href='list.php?cursor=cd34'>下一页</a> <a href=\"/list.php?cursor=ef56\">下一页</a>"
        "<span data-next=\"9f\"></span>";
    const QString self = "http://a.example/list/list.php?cursor=ab12";
    struct Case {
        const char* what;
        QString nextTemplate;
        QString pageUrl;
        QString next;
    };
    const Case cases[] = {
        {"first group, joined to the page", "href=.([^\"']*).>下一页<", kList, "http://a.example/list/list.php?cursor=cd34"},
        {"link template with (ID)", "data-next=\"(\\w+)\"||/next?c=(ID)", kList, "http://a.example/next?c=9f"},
        {"whole match without a group", "(?<=href=\")/list\\.php\\?cursor=ef56", kList, "http://a.example/list.php?cursor=ef56"},
        {"exclusion skips a link", "href=.([^\"']*).>下一页<$N$cd34", kList, "http://a.example/list.php?cursor=ef56"},
        {"a link back to the page itself is none", "href=.(list[^\"']*).>1<", self, ""},
        {"the second piece when the first finds nothing", "rel=.next.$$href=.([^\"']*).>下一页<", kList,
         "http://a.example/list/list.php?cursor=cd34"},
        {"nothing found", "下一頁<a href=\"(.*?)\"", kList, ""},
    };
    for (const Case& c : cases) {
        QString next = "stale";
        EXPECT_TRUE(CutNextListUrl(page, c.nextTemplate, c.pageUrl, &TestJoin, {}, &next)) << c.what;
        EXPECT_EQ(next, c.next) << c.what;
    }
    QString next = "stale";
    EXPECT_FALSE(CutNextListUrl(page, "href=(unclosed", kList, &TestJoin, {}, &next));
    EXPECT_TRUE(next.isEmpty());
}

TEST(TableFX, TheListPageHookSeesTheDecodedPageBeforeItsLinks)
{
    for (const bool withTemplate : {true, false}) {
        TableRun t;
        t.web.add(kList, "<a href=\"detail.asp?id=17\">公司</a>");
        QStringList seen;
        t.hooks.listPage = [&](const QString& page) { seen << page + "|" + QString::number(t.queued.size()); };
        EXPECT_TRUE(t.run(kList, withTemplate ? "href=.(detail[^\"]*)." : ""));
        EXPECT_EQ(seen, QStringList{"<a href=\"detail.asp?id=17\">公司</a>|0"}) << withTemplate;
        // A throw ends the page as an error.
        t.hooks.listPage = [](const QString&) { throw std::runtime_error("bad"); };
        EXPECT_FALSE(t.run(kList, withTemplate ? "href=.(detail[^\"]*)." : ""));
    }
}

TEST(SeenLinks, TestAndAddIsAtomicAcrossThreads)
{
    SeenLinks seen;
    std::atomic<int> added{0};
    auto worker = [&] {
        for (int i = 0; i < 2000; ++i)
            if (seen.testAndAdd(QStringLiteral("Link%1").arg(i)))
                ++added;
    };
    std::thread a(worker), b(worker), c(worker);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(added.load(), 2000);
    EXPECT_TRUE(seen.contains("LINK5"));
    seen.clear();
    EXPECT_EQ(seen.size(), 0);
}

// ---------------------------------------------------------------- detail pages

namespace {

std::array<QString, FieldCount> NoFields()
{
    return {};
}

struct DetailRun {
    FakeWeb web;
    DetailHooks hooks;
    CompanyFields fields;
    DetailRun()
    {
        hooks.fetch = web.fetch();
        hooks.joinUrl = TestJoin;
    }
    bool run(const EngineTemplates& e, const QString& url, const QByteArray& page)
    {
        return GetCompany(url, page, e, hooks, &fields);
    }
};

const QString kDetail = QStringLiteral("http://a.example/co/show.asp?id=5");

} // namespace

TEST(GetCompany, FieldsAndSeveralRecords)
{
    auto f = NoFields();
    f[FieldTel] = "电话：(:SP:)<";
    f[FieldLxr] = "<span class=c>(.*?)</span>";
    f[FieldUrl] = "主页：(.*?)<";
    f[FieldPostcode] = "邮编：(\\d+)";
    f[FieldCs2] = "<em>(.*?)</em>";
    const EngineTemplates e("<h2>(.*?)</h2>", f, 0);
    EXPECT_FALSE(e.splitMode());

    DetailRun d;
    const QString page = "<h2>甲公司</h2><span class=c>张三</span><h2>乙<b>Co</b></h2><span class=c>李四</span>"
                         "电话：010-1<br>主页：not a site<br>邮编：10008012345<em>x</em>";
    EXPECT_TRUE(d.run(e, kDetail, ToGbk(page)));
    EXPECT_EQ(d.fields[FieldName], "甲公司^乙co");
    EXPECT_EQ(d.fields.recordCount(), 2);
    EXPECT_EQ(d.fields[FieldLxr], "张三^李四");
    EXPECT_EQ(d.fields[FieldTel], "010-1");
    EXPECT_EQ(d.fields[FieldUrl], "");            // fails the homepage check
    EXPECT_EQ(d.fields[FieldPostcode], "1000801234"); // cut to 10 bytes
    EXPECT_EQ(d.fields[FieldCs2], "x");
    EXPECT_EQ(d.fields[FieldFax], "");

    // An empty page gives no record.
    EXPECT_TRUE(d.run(e, kDetail, QByteArray()));
    EXPECT_EQ(d.fields.recordCount(), 0);
}

TEST(GetCompany, SplitMode)
{
    auto f = NoFields();
    f[FieldLxr] = "1";
    f[FieldTel] = "2";
    f[FieldFax] = "7||2";
    f[FieldUrl] = "3";
    f[FieldCs1] = "<i>(.*?)</i>";  // extra fields stay templates
    const EngineTemplates e("<div id=card>(.*?)</div>(SPLIT)，", f, 0);
    EXPECT_TRUE(e.splitMode());

    DetailRun d;
    EXPECT_TRUE(d.run(e, kDetail, ToGbk("<div id=card><b>Acme</b>，Zhang San，010-1234，www.acme.com.cn</div><i>extra</i>")));
    EXPECT_EQ(d.fields[FieldName], "acme");
    EXPECT_EQ(d.fields[FieldLxr], "zhang san");
    EXPECT_EQ(d.fields[FieldTel], "010-1234");
    EXPECT_EQ(d.fields[FieldFax], "010-1234");
    EXPECT_EQ(d.fields[FieldUrl], "www.acme.com.cn");
    EXPECT_EQ(d.fields[FieldMobile], "");
    EXPECT_EQ(d.fields[FieldCs1], "extra");

    // With a name template the name is cut from the page, limited to 50 bytes.
    const EngineTemplates named("<div id=card>(.*?)</div>(SPLIT)，||<title>(.*?)</title>", f, 0);
    const QString longName = QString(30, QChar(0x516C)); // 60 GBK bytes
    EXPECT_TRUE(d.run(named, kDetail, ToGbk("<title>" + longName + "</title><div id=card>A，B</div>")));
    EXPECT_EQ(d.fields[FieldName], QString(25, QChar(0x516C)));
    EXPECT_EQ(d.fields[FieldLxr], "B");
}

TEST(GetCompany, SubPagesAreFetchedAndAppended)
{
    auto f = NoFields();
    f[FieldTel] = "电话：(.*?)<";
    f[FieldAddress] = "地址：(.*?)<";
    // The first alternative does not match; the second and third each add a page.
    const EngineTemplates e("nomatch(\\d+)^x(ID)||contact_(\\d+)^contact.asp?id=(ID)||(?<=href=\")/map/\\d+\\.htm$$<h1>(.*?)</h1>",
                            f, 0);
    DetailRun d;
    d.web.add("http://a.example/co/contact.asp?id=5", "电话：010-5<br>");
    d.web.add("http://a.example/map/5.htm", "地址：北京<br>");
    const QString main = "<h1>Acme</h1><a href=\"contact_5\"><a href=\"/map/5.htm\">";
    EXPECT_TRUE(d.run(e, kDetail, ToGbk(main)));
    // Without link template the cleaned whole match is the link.
    EXPECT_EQ(d.web.fetched, QStringList({"http://a.example/co/contact.asp?id=5", "http://a.example/map/5.htm"}));
    EXPECT_EQ(d.fields[FieldName], "Acme");
    EXPECT_EQ(d.fields[FieldTel], "010-5");
    EXPECT_EQ(d.fields[FieldAddress], "北京");

    // A page with a <base href> has its sub-page links joined to it.
    DetailRun based;
    based.web.add("http://b.example/site/contact.asp?id=5", "电话：010-6<br>");
    EXPECT_TRUE(based.run(e, kDetail, ToGbk("<base href=\"http://b.example/site/\"><h1>Acme</h1><a href=\"contact_5\">")));
    EXPECT_EQ(based.web.fetched, QStringList({"http://b.example/site/contact.asp?id=5"}));
    EXPECT_EQ(based.fields[FieldTel], "010-6");

    // A sub-page fetch that fails ends the entry without values.
    DetailRun failing;
    failing.web.failing << "http://a.example/co/contact.asp?id=5";
    EXPECT_FALSE(failing.run(e, kDetail, ToGbk(main)));
    EXPECT_EQ(failing.fields.recordCount(), 0);

    // So does a sub-page expression that cannot be compiled.
    const EngineTemplates bad("contact_((\\d+)^c(ID)$$<h1>(.*?)</h1>", f, 0);
    DetailRun d2;
    EXPECT_FALSE(d2.run(bad, kDetail, ToGbk(main)));
    EXPECT_EQ(d2.fields[FieldName], "");
}

TEST(GetCompany, Utf8DetailPages)
{
    auto f = NoFields();
    const EngineTemplates utf8("<h1>(.*?)</h1>", f, 3);
    DetailRun d;
    EXPECT_TRUE(d.run(utf8, kDetail, QStringLiteral("<h1>北京公司</h1>").toUtf8()));
    EXPECT_EQ(d.fields[FieldName], "北京公司");
    EXPECT_TRUE(d.run(utf8, kDetail, QByteArray("<h1>\xff</h1>")));
    EXPECT_EQ(d.fields.recordCount(), 0);
    // bm 2 means UTF-8 list pages only: the detail page is GB18030.
    const EngineTemplates gbk("<h1>(.*?)</h1>", f, 2);
    EXPECT_TRUE(d.run(gbk, kDetail, ToGbk(QStringLiteral("<h1>北京公司</h1>"))));
    EXPECT_EQ(d.fields[FieldName], "北京公司");
}

TEST(PageText, JsonAnswersAreReadWithTheirStringEscapesDecoded)
{
    // A list address that answers JSON: the table template runs over the text with its escapes
    // decoded, whether the answer carries HTML pieces or bare addresses.
    TableRun t;
    const QString jsonList = QStringLiteral("http://a.example/api/list?page=2");
    t.web.pages[jsonList] = QByteArray(
        " {\"html\":\"<li><a href=\\\"\\/co\\/1.htm\\\">\\u5408\\u80a5<\\/a><\\/li>\","
        "\"items\":[{\"url\":\"http:\\/\\/a.example\\/co\\/2.htm\"}]}");
    EXPECT_TRUE(t.run(jsonList, "(?<=href=\")/co/\\d+\\.htm$$(?<=\"url\":\")[^\"]+", 1));
    EXPECT_EQ(t.queued, QStringList({"http://a.example/co/1.htm", "http://a.example/co/2.htm"}));
    // A page that is no JSON keeps its backslashes.
    TableRun html;
    html.web.pages[kList] = QByteArray("<p>x</p><a href=\"c\\/3.htm\">");
    EXPECT_TRUE(html.run(kList, "href=\"([^\"]+)\"||(ID)", 1));
    EXPECT_EQ(html.queued, QStringList({"http://a.example/list/c\\/3.htm"}));

    // A company page that answers JSON gives its values decoded, characters and references.
    auto f = NoFields();
    f[FieldTel] = "\"tel\":\"(.*?)\"";
    f[FieldAddress] = "\"addr\":\"(.*?)\"";
    const EngineTemplates e("\"name\":\"(.*?)\"", f, 1);
    DetailRun d;
    EXPECT_TRUE(d.run(e, kDetail, QByteArray("[{\"name\":\"\\u5408\\u80a5\\u673a\\u68b0\","
                                             "\"tel\":\"0551\\/1234\",\"addr\":\"&#21512;\\u80a5\\ud83d\\ude00\"}]")));
    EXPECT_EQ(d.fields[FieldName], "合肥机械");
    EXPECT_EQ(d.fields[FieldTel], "0551/1234");
    EXPECT_EQ(d.fields[FieldAddress], "合肥😀");
}

TEST(GetMatch, AfterAnEmptyMatchTheSearchMovesOneCharacterOn)
{
    // Lazy groups match empty: one value per position, never a non-empty retry at the same place.
    EXPECT_EQ(GetMatch(QStringLiteral("12"), "(\\d*?)", 150), "^^");
    EXPECT_EQ(GetMatch(QStringLiteral("ab"), "(x*)", 150), "^^");
    // A non-empty match still ends where it ends.
    EXPECT_EQ(GetMatch(QStringLiteral("a1b22"), "(\\d+)", 150), "1^22");
    // A character outside the basic plane is one character.
    EXPECT_EQ(GetMatch(QString::fromUtf8("\xF0\xA0\x80\x80") + "1", "(\\d*?)", 150), "^^");
}
