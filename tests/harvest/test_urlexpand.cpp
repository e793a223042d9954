// List-page addresses: placeholders, computed pieces, the page walk and page-count detection;
// and the address helpers and form encoder they are built from.
#include "base/DownUrl.h"
#include "engines/Categories.h"
#include "harvest/ExprValue.h"
#include "harvest/UrlExpand.h"
#include "store/Connections.h"
#include "support/TestSupport.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace torvane;

// The fn column picks the helper under test; b is used by the "join" rows alone. "dir" ends in a
// slash and is empty for an address without a scheme, while "root" has no trailing slash and
// leaves "a.example" as the root of an address without one.
TEST(UrlHelpers, DirectoryRootParentJoin)
{
    struct Case {
        const char* fn;
        const char* a;
        const char* b;
        const char* expected;
    };
    // "parent" drops the file name and one directory, but stays at the site root when there is no
    // directory left. In a join one leading "../" is resolved: from /x/y/z.html, "../../b.html"
    // goes up to /x/ and keeps the second "../" in the result, giving /x/../b.html.
    const Case cases[] = {
        {"dir", "http://a.example/list/p1.html", "", "http://a.example/list/"},
        {"dir", "http://a.example/", "", "http://a.example/"},
        {"dir", "http://a.example", "", "http://a.example/"},
        {"dir", "a.example", "", ""},
        {"root", "http://a.example/x/y.html", "", "http://a.example"},
        {"root", "https://a.example/x/y.html", "", "https://a.example"},
        {"root", "http://a.example", "", "http://a.example"},
        {"root", "a.example/x/y", "", "a.example"},
        {"root", "http:/", "", "http:/"},
        {"parent", "http://a.example/x/y/z.html", "", "http://a.example/x/"},
        {"parent", "http://a.example/z.html", "", "http://a.example/"},
        {"join", "http://a.example/x/y/z.html", "/b.html", "http://a.example/b.html"},
        {"join", "http://a.example/x/y/z.html", "../b.html", "http://a.example/x/b.html"},
        {"join", "http://a.example/x/y/z.html", "../../b.html", "http://a.example/x/../b.html"},
        {"join", "http://a.example/x/y/z.html", "b.html", "http://a.example/x/y/b.html"},
        {"join", "http://a.example/x/y/z.html", "Http://c.example/", "Http://c.example/"},
        {"join", "http://a.example/x/y/z.html", "https://c.example/d", "https://c.example/d"},
        {"join", "http://a.example/x/y/z.html", "HTTPS://c.example/d", "HTTPS://c.example/d"},
        // Links with another scheme lead to no page: dropped, never joined as relative paths.
        {"join", "http://a.example/x/y/z.html", "ftp://c.example/d", ""},
        {"join", "http://a.example/x/y/z.html", "javascript:void(0)", ""},
        {"join", "http://a.example/x/y/z.html", "JavaScript:openCompany('/c/1.htm')", ""},
        {"join", "http://a.example/x/y/z.html", " \tjava\nscript:alert(1)", ""},
        {"join", "http://a.example/x/y/z.html", "mailto:sales@a.example", ""},
        {"join", "http://a.example/x/y/z.html", "tel:+86-571-1234", ""},
        {"join", "http://a.example/x/y/z.html", "data:text/html,<b>x</b>", ""},
        {"join", "http://a.example/x/y/z.html", "file:///etc/passwd", ""},
        {"join", "http://a.example/x/y/z.html", "vbscript:msgbox", ""},
        // A colon after a path character, query or fragment is no scheme.
        {"join", "http://a.example/x/z.html", "./a:b.htm", "http://a.example/x/./a:b.htm"},
        {"join", "http://a.example/x/z.html", "show.asp?t=a:b", "http://a.example/x/show.asp?t=a:b"},
        {"join", "http://a.example/x/z.html", "c/1.htm#x:y", "http://a.example/x/c/1.htm#x:y"},
        {"join", "http://a.example/x/z.html", "2-1:3.htm", "http://a.example/x/2-1:3.htm"},
        {"join", "https://a.example/x/z.html", "/b.html", "https://a.example/b.html"},
        {"join", "https://a.example/x/z.html", "//cdn.example/b", "https://cdn.example/b"},
        {"join", "http://a.example/x/z.html", "detail.asp?id=3", "http://a.example/x/detail.asp?id=3"},
        {"join", "http://a.example", "b.html", "http://a.example/b.html"},
    };
    for (const Case& c : cases) {
        const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
        const std::string fn = c.fn;
        // A name other than dir, root or parent falls through to JoinUrl, so a mistyped fn in the
        // table is tested as a join.
        const QString got = fn == "dir"    ? UrlDirectory(a)
                            : fn == "root" ? UrlRoot(a)
                            : fn == "parent" ? UrlParent(a)
                                             : JoinUrl(a, b);
        EXPECT_EQ(got, QString::fromUtf8(c.expected)) << c.fn << " " << c.a << " " << c.b;
    }
}

// The encoding follows HTML forms, not general percent-encoding: a space becomes "+", "~" is
// escaped, "$!'()" stay as they are, and hex digits are lower case, so comparisons here are
// case-sensitive.
TEST(UrlHelpers, FormEncode)
{
    EXPECT_EQ(FormEncode("a b"), "a+b");
    EXPECT_EQ(FormEncode("~"), "%7e");
    EXPECT_EQ(FormEncode("Az09*@._-$!'()"), "Az09*@._-$!'()");
    EXPECT_EQ(FormEncode("&=/?%"), "%26%3d%2f%3f%25");
    // The same two characters give four GBK bytes here and six UTF-8 bytes in the next check; the
    // site's character set decides which encoder fits.
    EXPECT_EQ(FormEncode("机械"), "%bb%fa%d0%b5");
    EXPECT_EQ(FormEncodeUtf8("机械"), "%e6%9c%ba%e6%a2%b0");
    EXPECT_EQ(FormEncode(""), "");
}

TEST(UrlExpand, KeyAndRegionPlaceholders)
{
    ExpandContext key;
    key.keyword = "机械";
    key.region = "上海";
    key.regionCode = "021";
    key.keywordRun = true;
    // Keyword and region go in first and (PAGENUM) passes through that step untouched, so one
    // prepared address can serve every page number.
    EXPECT_EQ(ExpandPageNumber(ExpandKeyAndRegion("s.asp?k=(KEY2)&p=(PAGENUM)", key), 2),
              "s.asp?k=%bb%fa%d0%b5&p=2");
    EXPECT_EQ(ExpandKeyAndRegion("k=(KEY3)", key), "k=%e6%9c%ba%e6%a2%b0");
    // The plain form inserts the text unencoded, suffix 2 the GBK form and suffix 3 the UTF-8
    // form. (DQ) is the exception: it takes the region code, and (DQ1) the region's name. Blanks
    // and line ends around the address are trimmed.
    EXPECT_EQ(ExpandKeyAndRegion(" \t k=(KEY)&d=(DQ)&d1=(DQ1)&d2=(DQ2)&d3=(DQ3)\r\n", key),
              "k=机械&d=021&d1=上海&d2=%c9%cf%ba%a3&d3=%e4%b8%8a%e6%b5%b7");

    // Outside a keyword run the region placeholders stay in the address literally, although the
    // context still holds a region; the keyword is filled in either way.
    ExpandContext category = key;
    category.keywordRun = false;
    EXPECT_EQ(ExpandKeyAndRegion("k=(KEY)&d=(DQ)&d1=(DQ1)", category), "k=机械&d=(DQ)&d1=(DQ1)");
}

TEST(UrlExpand, RegionCodeFromTheEngineTable)
{
    test::TempProgramDir dir;
    Connections c;
    ASSERT_TRUE(dir.open(c));
    ASSERT_TRUE(c.main.exec("insert into dqdyb (engineid, dqname, dycode) values (7, '上海', 'sh21')"));
    // The same region name under another engine number shows that the lookup goes by both columns.
    ASSERT_TRUE(c.main.exec("insert into dqdyb (engineid, dqname, dycode) values (8, '上海', 'other')"));
    EXPECT_EQ(RegionCode(c.main, "上海", 7), "sh21");
    EXPECT_EQ(RegionCode(c.main, "北京", 7), "");
    // Quotes in a region name are matched as plain characters, so this name finds no row.
    EXPECT_EQ(RegionCode(c.main, "x' or '1'='1", 7), "");

    // The context has no regionCode here; this overload reads it from the table for the given
    // engine. Engine 9 has no row, so (DQ) becomes empty instead of staying in the address.
    ExpandContext ctx;
    ctx.region = "上海";
    ctx.keywordRun = true;
    EXPECT_EQ(ExpandKeyAndRegion("d=(DQ)", ctx, c.main, 7), "d=sh21");
    EXPECT_EQ(ExpandKeyAndRegion("d=(DQ)", ctx, c.main, 9), "d=");
}

TEST(UrlExpand, PageNumbersAndComputedPieces)
{
    struct Case {
        const char* pattern;
        int page;
        const char* expected;
    };
    // A piece between "<" and ">" is computed after the page number is put in: page 3 gives
    // (3-1)*20 = 40. The backslash divides whole numbers, so 7\2 is 3, and || joins text. An empty
    // piece vanishes, and a "<" with no ">" after it is kept as ordinary text.
    const Case cases[] = {
        {"list_<((PAGENUM)-1)*20>.html", 3, "list_40.html"},
        {"p<%##PAGENUM##%>.htm", 7, "p7.htm"},
        {"p<(PAGENUM)+1>.htm", 1, "p2.htm"},
        {"a<1+1>b<1+1>c", 0, "a2b2c"},
        {"a<2*3>b<7\\2>c", 0, "a6b3c"},
        {"p<1+1.htm", 0, "p<1+1.htm"},
        {"p>1<", 0, "p>1<"},
        {"s=<'x'||(PAGENUM)>", 5, "s=x5"},
        {"  p(PAGENUM)  ", 4, "p4"},
        {"p<>q", 0, "pq"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandPageNumber(QString::fromUtf8(c.pattern), c.page), QString::fromUtf8(c.expected)) << c.pattern;
    // A piece that cannot be computed throws, so a caller must be ready for ExprError and gets no
    // half-expanded address.
    EXPECT_THROW(ExpandPageNumber("p<'a'*2>", 1), ExprError);
}

TEST(UrlExpand, PageWalkOverTwoPatterns)
{
    ExpandContext ctx;
    // The arguments after the patterns are the starting index, the pages already done and the page
    // count. The count holds for each pattern separately, so the second pattern starts again at
    // page 1.
    ListPager pager("a(PAGENUM)^b(PAGENUM)", 0, 0, 2, ctx);
    QStringList fetched;
    QString address;
    ListPager::Step s;
    while ((s = pager.step(&address)) != ListPager::Step::Finished) {
        if (s == ListPager::Step::Page)
            fetched << address;
    }
    EXPECT_EQ(fetched, QStringList({"a1", "a2", "b1", "b2"}));
    // After the end the pager still names the last pattern and page it gave, not a position beyond
    // them.
    EXPECT_EQ(pager.addressIndex(), 1);
    EXPECT_EQ(pager.currentPage(), 2);

    // Resuming: PageIndex and wcpage carry on; a PageIndex beyond the list starts at the first.
    ListPager resumed("a(PAGENUM)^b(PAGENUM)", 1, 1, 3, ctx);
    // One page of the second pattern is done, so the walk goes on with page 2 of "b".
    ASSERT_EQ(resumed.step(&address), ListPager::Step::Page);
    EXPECT_EQ(address, "b2");
    ListPager stale("a(PAGENUM)^b(PAGENUM)", 5, 0, 1, ctx);
    ASSERT_EQ(stale.step(&address), ListPager::Step::Page);
    EXPECT_EQ(address, "a1");

    // A category engine without pages left finishes at once.
    ListPager done("a(PAGENUM)", 0, 0, 0, ctx);
    EXPECT_EQ(done.step(&address), ListPager::Step::Finished);
    // Without a pattern the walk ends at once, even with pages still allowed.
    ListPager empty("", 0, 0, 3, ctx);
    EXPECT_EQ(empty.step(&address), ListPager::Step::Finished);
}

TEST(UrlExpand, WalkByNextPageLinks)
{
    ExpandContext ctx;
    // The links each page gives, by address; a missing entry gives none.
    const QMap<QString, QString> links{{"first", "c=2"}, {"c=2", "c=3"}, {"c=3", "c=2"}, {"c=9", "c=10"}};
    struct Case {
        const char* what;
        int donePages;
        int pageCount;
        QString resume;
        QStringList fetched;
    };
    // Pages done decide how the resume address is read: with 4 done the walk starts there or, if
    // it is empty, has ended; with 0 done it starts at the first address. From "c=9" two pages are
    // fetched, so the current page ends as 4 + 2 = 6.
    const Case cases[] = {
        {"to the page that links back to an earlier one", 0, 10, "", {"first", "c=2", "c=3"}},
        {"up to the page count", 0, 2, "", {"first", "c=2"}},
        {"a resumed walk goes on at its address", 4, 10, "c=9", {"c=9", "c=10"}},
        {"a resumed walk without an address has ended", 4, 10, "", {}},
        {"a walk starting over ignores a stale address", 0, 10, "c=9", {"first", "c=2", "c=3"}},
        {"no pages", 0, 0, "", {}},
    };
    for (const Case& c : cases) {
        // The starting index 1 names "second", yet the walk begins at "first" and the index reads
        // 0 afterwards: following links uses the first pattern alone.
        ListPager pager("first^second", 1, c.donePages, c.pageCount, ctx);
        pager.followNextLinks(c.resume);
        QStringList fetched;
        QString address;
        ListPager::Step s;
        // The limit of 20 turns an endless walk into a failed comparison instead of a hanging
        // test.
        while ((s = pager.step(&address)) != ListPager::Step::Finished && fetched.size() < 20) {
            ASSERT_EQ(s, ListPager::Step::Page) << c.what;
            fetched << address;
            // A step uses up the stored link, so the caller must set a new one after each page; an
            // empty one ends the walk.
            EXPECT_TRUE(pager.nextAddress().isEmpty()) << c.what;
            pager.setNextAddress(links.value(address));
        }
        EXPECT_EQ(fetched, c.fetched) << c.what;
        EXPECT_EQ(pager.currentPage(), c.donePages + c.fetched.size()) << c.what;
        EXPECT_EQ(pager.addressIndex(), 0) << c.what;
    }
}

TEST(UrlExpand, PageCountDetection)
{
    const QString page = QStringLiteral("<p>共找到 357 条记录</p>");
    int total = 1;
    // The part before || finds the number and the part after it computes the pages, with (ID)
    // standing for the captured text: 357\20 is 17, plus 1 gives 18.
    EXPECT_EQ(DetectPageCount("找到 (\\d+) 条||(ID)\\20+1", page, &total), PageCountResult::Detected);
    EXPECT_EQ(total, 18);
    EXPECT_EQ(DetectPageCount("找到 (\\d+) 条", page, &total), PageCountResult::Detected);
    EXPECT_EQ(total, 357);
    // A real formula value loses its point through the digit rule.
    EXPECT_EQ(DetectPageCount("找到 (\\d+) 条||(ID)/20+1", page, &total), PageCountResult::Detected);
    EXPECT_EQ(total, 1885);
    // The 4 is a marker: each result below other than Detected must leave the caller's total
    // untouched.
    total = 4;
    EXPECT_EQ(DetectPageCount("没有 (\\d+)", page, &total), PageCountResult::NoMatch);
    EXPECT_EQ(total, 4);
    EXPECT_EQ(DetectPageCount("", page, &total), PageCountResult::Skipped);
    EXPECT_EQ(DetectPageCount("(unclosed", page, &total), PageCountResult::Failed);
    // The expression matches, but the captured text is not a number and cannot be multiplied,
    // which counts as Failed and not as NoMatch.
    EXPECT_EQ(DetectPageCount("(找到)||'(ID)'*2", page, &total), PageCountResult::Failed);
    EXPECT_EQ(total, 4);

    // In a keyword run the pager asks for detection on page 1 and walks the detected pages.
    ExpandContext ctx;
    ctx.keywordRun = true;
    ListPager pager("s(PAGENUM)", 0, 0, 1, ctx);
    QString address;
    ASSERT_EQ(pager.step(&address), ListPager::Step::Page);
    ASSERT_TRUE(pager.wantsPageCount());
    // Detection has to come between the two steps: the pager began with one page, and 357\200+1 =
    // 2 raises the total in time for "s2" to be given.
    EXPECT_EQ(pager.detectPageCount("找到 (\\d+) 条||(ID)\\200+1", page), PageCountResult::Detected);
    EXPECT_EQ(pager.totalPages(), 2);
    ASSERT_EQ(pager.step(&address), ListPager::Step::Page);
    EXPECT_EQ(address, "s2");
    EXPECT_FALSE(pager.wantsPageCount());
    EXPECT_EQ(pager.step(&address), ListPager::Step::Finished);
}
