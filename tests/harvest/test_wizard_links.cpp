// The links of a list page and the address patterns drawn from them: company-page patterns,
// list address templates with their page placeholder, numbered list pages.
#include "harvest/EngineWizard.h"
#include "harvest/WizardLinks.h"
#include "support/TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

WizardKeywords seededKeywords()
{
    TempProgramDir dir;
    Connections db;
    EXPECT_TRUE(dir.open(db));
    return LoadWizardKeywords(db.main);
}

} // namespace

TEST(WizardPatterns, UrlPairPattern)
{
    struct Case {
        const char* a;
        const char* b;
        const char* pattern;
    };
    const Case cases[] = {
        {"/company/101.htm", "/company/102.htm", "/company/(\\d+).htm"},
        {"/shop/abc1.htm", "/shop/xyz1.htm", "/shop/(\\S+).htm"},
        {"show.asp?id=7&t=1", "show.asp?id=9&t=2", "show.asp?id=(\\d+)&t=(\\d+)"},
        {"a//b", "a/1/b", "a/(\\d+)/b"},  // an empty piece counts as digits
        {"/c/1/a/1.htm", "/d/2/b/1.htm", ""}, // three differing pieces
        {"/c/1.htm", "/c/1_2.htm", ""},       // different piece counts
        {"/c/1.htm", "/c/1.htm", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlPairPattern(c.a, c.b), c.pattern) << c.a << " " << c.b;
}

TEST(WizardPatterns, PageLinkTemplateAndCommonPrefix)
{
    struct Case {
        const char* s;
        const char* link;
        const char* result;
    };
    const Case cases[] = {
        {"http://x.cn/list_1.htm", "list_2.htm", "http://x.cn/list_(PAGENUM).htm"},
        {"http://x.cn/l.asp?start=20", "l.asp?start=40", "http://x.cn/l.asp?start=<(PAGENUM)*20>"},
        {"http://x.cn/l.asp?start=21", "/l.asp?start=41", "http://x.cn/l.asp?start=<(PAGENUM)*20+1>"},
        // A link that is only a query continues the page's own file.
        {"http://x.cn/d/l.asp?p=1", "?p=2", "http://x.cn/d/l.asp?p=(PAGENUM)"},
        // A piece of letters and digits: the digits after the common start become the number.
        {"http://x.cn/shop/abc1.htm", "abc2.htm", "http://x.cn/shop/abc(PAGENUM).htm"},
        // Pieces without a number to compare leave the joined link as it is.
        {"http://x.cn/a_x.htm", "a_y.htm", "http://x.cn/a_y.htm"},
        {"http://x.cn/list_1.htm", "http://x.cn/list_1.htm", ""},
        {"http://x.cn/list_1.htm", "/other/page.htm", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageLinkTemplate(c.s, c.link), c.result) << c.s << " " << c.link;

    EXPECT_EQ(CommonPrefixPiece("abc1", "abc2"), "abc(\\d+)");
    EXPECT_EQ(CommonPrefixPiece("x", "y"), "(\\d+)");
    EXPECT_EQ(CommonPrefixPiece("ab", "xaby"), "(\\d+)");
    EXPECT_EQ(CommonPrefixPiece("", "y"), "");
}

TEST(WizardLinks, LinksTextsAndTheDerivedTemplates)
{
    const QStringList urlkey = seededKeywords().urlkey;
    const QString page =
        "<html><body>"
        "<a href=\"/\">首页</a>"
        "<a href=\"/c/1.htm\"><font color=red>华东机械有限公司</font></a>"
        "<a href=\"javascript:void(0)\">华北机械有限公司</a>"          // script and mail links lead
        "<a href=\" mailto:info@x.cn\">华南机械有限公司</a>"           // to no page: dropped
        "<a href=\"/c/x.htm\">公司</a>"                        // too short to count
        "<a href='/c/2.htm' class=n>江南纺织有限公司</a>"
        "<a href=\"#\" onClick=\"window.open('w','/c/3.htm?from=list')\">东海电子有限公司</a>"
        "<a href=\"list.asp?cat=5&page=1\">下</a>页"               // a short text continues after </a>
        "<a href=\"list.asp?cat=5&page=9\">尾</a>"
        "</body></html>";
    const WizardLinks links = ExtractLinks(page, urlkey);
    EXPECT_EQ(links.texts, QStringList({"首页", "华东机械有限公司", "公司", "江南纺织有限公司", "东海电子有限公司", "下页", "尾"}));
    EXPECT_EQ(links.addresses, QStringList({"/", "/c/1.htm", "/c/x.htm", "/c/2.htm", "/c/3.htm?from=list",
                                            "list.asp?cat=5&page=1", "list.asp?cat=5&page=9"}));
    // The link after each attribute of a tag while it is current ("#" and inline tags included).
    EXPECT_EQ(links.all, QStringList({"/", "/c/1.htm", "/c/1.htm", "/c/x.htm", "/c/2.htm", "/c/2.htm", "#", "/c/3.htm?from=list",
                                      "list.asp?cat=5&page=1", "list.asp?cat=5&page=9"}));

    QString first;
    EXPECT_EQ(DetailPattern(links, seededKeywords().comname, &first), "/c/(\\d+).htm");
    EXPECT_EQ(first, "/c/1.htm");

    // The next-page link of the category page itself gives no template; the other page does.
    EXPECT_EQ(ListTemplateFromLinks("http://x.cn/list.asp?cat=5&page=1", links),
              "http://x.cn/list.asp?cat=5&page=<(PAGENUM)*8+1>");
    // Without next-page texts, links beginning with the address's last segment.
    WizardLinks plain;
    plain.all = {"list.asp", "list.asp?cat=5&page=2", "other.asp?cat=5&page=3"};
    EXPECT_EQ(ListTemplateFromLinks("http://x.cn/list.asp?cat=5&page=1", plain),
              "http://x.cn/list.asp?cat=5&page=(PAGENUM)");
    plain.all = {"other.asp?cat=5&page=3"};
    EXPECT_EQ(ListTemplateFromLinks("http://x.cn/list.asp?cat=5&page=1", plain), "");

    // Company links that differ in three pieces give no detail pattern.
    WizardLinks far;
    far.texts = {"华东机械有限公司", "江南纺织有限公司"};
    far.addresses = {"/c/1/a.htm", "/d/2/b.htm"};
    EXPECT_EQ(DetailPattern(far, seededKeywords().comname, &first), "");
}

TEST(WizardLinks, CompanyLinksAmongTheOtherLinksOfAPage)
{
    // A directory's logo link holds a company word; script, mail and onclick links.
    const QString page =
        "<html><body><div class=head><a href=\"/index.htm\">兴商企业名录网</a></div>"
        "<a href=\"detail/10001.htm\">苏州荣鼎包装机械有限公司</a>"
        "<a href=\"javascript:void(0)\" onclick=\"openPage('detail/10002.htm')\">天津德辉泵业股份有限公司</a>"
        "<a href=\"javascript:show(&quot;x&quot;, 'detail/10003.htm')\">合肥正远泵业有限公司</a>"
        "<a href=\"mailto:sales@x.cn\">联系我们公司</a>"
        "<a href=\"detail/10004.htm\">厦门富发包装机械厂</a>"
        "</body></html>";
    const WizardLinks links = ExtractLinks(page, seededKeywords().urlkey);
    EXPECT_EQ(links.addresses, QStringList({"/index.htm", "detail/10001.htm", "detail/10002.htm", "detail/10003.htm", "detail/10004.htm"}));
    QString first;
    EXPECT_EQ(DetailPattern(links, seededKeywords().comname, &first), "detail/(\\d+).htm");
    EXPECT_EQ(first, "detail/10001.htm");

    // Numbered list pages whose first page has a name of its own, and ones that follow the
    // page's own address.
    struct Paged {
        const char* start;
        QList<QPair<int, QString>> numbered;
        const char* templ;
    };
    const Paged cases[] = {
        {"http://x.cn/a/list.htm", {{2, "list_2.htm"}, {3, "list_3.htm"}},
         "http://x.cn/a/list.htm^http://x.cn/a/list_(PAGENUM).htm"},
        {"http://x.cn/a/index.asp", {{2, "index.asp?p=20"}, {4, "/a/index.asp?p=60"}},
         "http://x.cn/a/index.asp^http://x.cn/a/index.asp?p=<(PAGENUM)*20-20>"},
        {"http://x.cn/a/list_1.htm", {{3, "list_3.htm"}, {2, "list_2.htm"}}, "http://x.cn/a/list_(PAGENUM).htm"},
        {"http://x.cn/a/list.htm", {{2, "list_2.htm"}, {3, "other_3.htm"}}, ""},
        {"http://x.cn/a/list.htm", {{2, "list_2.htm"}}, ""},
        {"http://x.cn/a/list.htm", {{2, "/b/list_2.htm"}, {3, "/b/list_3.htm"}}, ""}, // another section
    };
    for (const Paged& c : cases)
        EXPECT_EQ(PagedListTemplate(c.start, c.numbered), c.templ) << c.start;

    WizardLinks paging;
    paging.texts = {"首页", "2", "3", "下一页"};
    paging.addresses = {"/", "list.asp?page=2&amp;cid=3", "list.asp?page=3&amp;cid=3", "list.asp?page=2&amp;cid=3"};
    EXPECT_EQ(ListTemplateFromLinks("http://x.cn/list.asp?page=1&cid=3", paging), "http://x.cn/list.asp?page=(PAGENUM)&cid=3");
}

// The companies a list page shows, against which the table template's finds are checked.
TEST(WizardLinks, CompaniesAPageShows)
{
    const QStringList words = {"公司", "集团"};
    const QString pattern = HarvestDetailPattern("/c/(\\d+).htm");
    auto a = [](int n, const QString& text) { return QStringLiteral("<a href=\"/c/%1.htm\">%2</a>\n").arg(n).arg(text); };
    struct Case {
        const char* name;
        QString html;
        int shown;
    };
    const Case cases[] = {
        {"one link each", a(1, "甲机械有限公司") + a(2, "乙机械有限公司") + a(3, "丙机械有限公司"), 3},
        // A side list names companies of the list again: they are the same companies.
        {"listed again further on", a(1, "甲机械有限公司") + a(2, "乙机械有限公司") + a(3, "丙机械有限公司") + "<p>推荐</p>"
                                        + a(1, "甲机械有限公司") + a(2, "乙机械有限公司"),
         3},
        // Entries in a row that lead to one page: each entry is a company of its own.
        {"entries in a row lead to one page",
         "<a href=\"/x/1.htm\">甲机械</a>" + a(7, "甲乙控股集团") + "<a href=\"/x/2.htm\">乙机械</a>" + a(7, "甲乙控股集团")
             + "<a href=\"/x/3.htm\">丙机械</a>" + a(8, "丙丁控股集团"),
         3},
        {"other words, short texts and other addresses do not count",
         a(1, "甲机械有限公司") + a(2, "详细资料") + a(3, "公司") + "<a href=\"/d/4.htm\">丁机械有限公司</a>", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompanyLinkCount(ExtractLinks("<html><body>" + c.html + "</body></html>", {}), words, pattern), c.shown)
            << c.name;
    EXPECT_EQ(CompanyLinkCount(ExtractLinks(a(1, "甲机械有限公司"), {}), words, QString()), 0);
}

// The company-page pattern comes from the links that repeat in the page's list structure, not
// from whatever links hold a company word most often.
TEST(WizardLinks, TheListStructureChoosesTheCompanyPattern)
{
    const QStringList words = seededKeywords().comname;
    const QString topBar = "<div class=top><a href=\"/member.html\">会员中心</a> <a href=\"/help/\">帮助中心</a> "
                           "<a href=\"/service/\">客服中心</a> <a href=\"/news/\">资讯中心</a></div>";
    auto rows = [](const QString& open, const QString& close, const QStringList& names) {
        QString html;
        for (int i = 0; i < names.size(); ++i)
            html += open + QStringLiteral("<a href=\"/com/%1.htm\">%2</a>").arg(100 + i).arg(names.at(i)) + close;
        return html;
    };
    const QStringList shortNames = {"杭州华盛机械", "宁波永泰电子", "温州东方纺织", "嘉兴新达化工"};
    const QStringList fullNames = {"杭州华盛机械有限公司", "宁波永泰电子有限公司", "温州东方纺织有限公司"};
    struct Case {
        const char* name;
        QString body;
        const char* pattern;
        const char* first;
    };
    const Case cases[] = {
        // Short names without a company word: the centres of the top bar hold one.
        {"top bar above list items", topBar + "<ul class=list>" + rows("<li>", "</li>", shortNames) + "</ul>",
         "/com/(\\d+).htm", "/com/100.htm"},
        {"list items without end tags", topBar + "<ul>" + rows("<li><span>", "</span>", shortNames) + "</ul>",
         "/com/(\\d+).htm", "/com/100.htm"},
        {"table rows", topBar + "<table>" + rows("<tr><td>", "</td><td>机械</td></tr>", shortNames) + "</table>",
         "/com/(\\d+).htm", "/com/100.htm"},
        // A top bar written as a list is a list of four; the companies are more.
        {"top bar as a list", "<ul class=nav><li><a href=\"/member/\">会员中心</a></li><li><a href=\"/help/\">帮助中心</a></li>"
                              "<li><a href=\"/service/\">客服中心</a></li></ul><div class=list>"
                              + rows("<div class=item>", "</div>", shortNames + QStringList{"湖州恒通建材", "绍兴华盛五金"})
                              + "</div>",
         "/com/(\\d+).htm", "/com/100.htm"},
        // Links side by side in one element are no list: company words decide.
        {"one paragraph of company links", topBar + "<p>" + rows("", " ", fullNames) + "</p>", "/com/(\\d+).htm",
         "/com/100.htm"},
        {"only the top bar", topBar, "/(\\S+)/", "/help/"},
    };
    for (const Case& c : cases) {
        QString first;
        const WizardLinks links = ExtractLinks("<html><body>" + c.body + "</body></html>", {});
        EXPECT_EQ(DetailPattern(links, words, &first), c.pattern) << c.name;
        EXPECT_EQ(first, c.first) << c.name;
    }

    // A free piece stands for one piece of an address: it never runs across "/" or ".".
    const QRegularExpression piece(HarvestDetailPattern("/(\\S+)/"));
    struct Link {
        const char* text;
        const char* found;
    };
    const Link links[] = {
        {"<a href=\"/help/\">", "/help/"},
        {"<a href=\"/a/b/c.htm\">", "/a/"},
        {"<a href=\"/member.html\">", ""},
        {"<a href='/x.y/'>", ""},
    };
    for (const Link& l : links)
        EXPECT_EQ(piece.match(QString::fromUtf8(l.text)).captured(0), l.found) << l.text;
}

// Page 2 given by the user on a list whose pages link to no other numbered page.
TEST(WizardLinks, ListTemplateFromTheSecondPageAlone)
{
    struct Case {
        const char* start;
        const char* second;
        const char* templ;
    };
    const Case cases[] = {
        {"http://x.cn/a/list.htm", "http://x.cn/a/list_2.htm", "http://x.cn/a/list.htm^http://x.cn/a/list_(PAGENUM).htm"},
        {"http://x.cn/a/list_1.htm", "http://x.cn/a/list_2.htm", "http://x.cn/a/list_(PAGENUM).htm"},
        {"http://x.cn/list.asp?cid=3", "http://x.cn/list.asp?cid=3&page=2", "http://x.cn/list.asp?cid=3^http://x.cn/list.asp?cid=3&page=(PAGENUM)"},
        {"http://x.cn/a/list.htm", "http://x.cn/a/list_b.htm", ""},   // no page number
        {"http://x.cn/2/list.htm", "http://x.cn/2/list_2.htm", ""},   // which 2 is it?
        {"http://x.cn/a/list.htm", "http://x.cn/b/list_2.htm", ""},   // another section
    };
    for (const Case& c : cases)
        EXPECT_EQ(SecondPageTemplate(c.start, c.second), c.templ) << c.second;

    // A next-page link on page 2 is page 3.
    WizardLinks links;
    links.texts = {"上一页", "下一页"};
    links.addresses = {"list.htm", "list_3.htm?a=1&amp;b=2"};
    EXPECT_EQ(NumberedPagesFrom("http://x.cn/a/list_2.htm", links),
              (QList<QPair<int, QString>>{{2, "http://x.cn/a/list_2.htm"}, {3, "http://x.cn/a/list_3.htm?a=1&b=2"}}));
}
