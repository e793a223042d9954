// The engine wizard's analysis: text nodes and character sets of a page, field templates from
// two company pages, the checks on list pages 1 and 3, and the free-standing template match test.
#include "base/DownUrl.h"
#include "base/TextUtil.h"
#include "engines/Engine.h"
#include "engines/EngineEditor.h"
#include "harvest/EngineWizard.h"
#include "harvest/Match.h"
#include "harvest/MatchTest.h"
#include "loopback/LoopbackHttp.h"
#include "support/LayoutSites.h"
#include "support/TestSupport.h"
#include "support/WizardSite.h"

#include <QStringEncoder>
#include <QUrl>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

QList<TCom> seededFields()
{
    TempProgramDir dir;
    Connections db;
    EXPECT_TRUE(dir.open(db));
    return LoadTemplateFields(db.main);
}

WizardKeywords seededKeywords()
{
    TempProgramDir dir;
    Connections db;
    EXPECT_TRUE(dir.open(db));
    return LoadWizardKeywords(db.main);
}

int fieldIndex(const QList<TCom>& fields, const QString& name)
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).fieldname == name)
            return i;
    return -1;
}

} // namespace

TEST(WizardText, NodesEscapesAndCharsets)
{
    const QStringList nodes =
        TextNodes("<html>\r\n<script>function f(){}</script><p> a b </p>\n<td>\r\n</td><b>x</b></html>");
    EXPECT_EQ(nodes, QStringList({" a b ", "x"}));

    // Copied page text matches only itself and survives loading (no "#10"/"#13" of the page
    // becomes a line break).
    const QString texts[] = {"<font color=\"#103399\">", "width=\"70.5%\"", "a?(b)|c+[d]{2}^$", "x\r\n\ty#13", "\\d"};
    for (const QString& text : texts) {
        const QString e = EscapeForExpression(text);
        EXPECT_EQ(UnescapeTemplate(e), e) << e.toStdString();
        EXPECT_EQ(RegexCache::get("^" + e + "$").match(text).hasMatch(), true) << e.toStdString();
    }
    EXPECT_FALSE(RegexCache::get("^" + EscapeForExpression("70.5%") + "$").match("70x5%").hasMatch());

    struct Charset {
        const char* contentType;
        const char* head;
        PageCharset charset;
    };
    const Charset cases[] = {
        {"text/html; charset=GB2312", "", PageCharset::Gbk},
        {"text/html;charset=utf-8", "<meta charset=gbk>", PageCharset::Utf8}, // the header wins
        {"text/html", "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">", PageCharset::Utf8},
        {"", "<meta charset='big5'>", PageCharset::Big5},
        {"", "<META CHARSET=\"GB18030\">", PageCharset::Gbk},
        {"text/html; charset=x-unknown", "", PageCharset::Gbk},
        {"", "<p>charset=utf-8 in the text is no declaration</p>", PageCharset::Gbk},
        // JSON is UTF-8 unless its answer names another set.
        {"application/json", "", PageCharset::Utf8},
        {"application/ld+json", "", PageCharset::Utf8},
        {"application/json; charset=gbk", "", PageCharset::Gbk},
    };
    for (const Charset& c : cases)
        EXPECT_EQ(DeclaredCharset(c.contentType, c.head), c.charset) << c.contentType << " " << c.head;
    QStringEncoder big5("Big5");
    EXPECT_EQ(DecodeCharset(big5.encode(QStringLiteral("臺灣機械有限公司")), PageCharset::Big5), "臺灣機械有限公司");
    EXPECT_EQ(DecodeCharset(ToGbk("华东机械"), PageCharset::Gbk), "华东机械");
    EXPECT_EQ(DecodeCharset(QStringLiteral("华东机械").toUtf8(), PageCharset::Utf8), "华东机械");
    EXPECT_EQ(SiteEncodingFor(PageCharset::Gbk, PageCharset::Gbk), 0);
    EXPECT_EQ(SiteEncodingFor(PageCharset::Utf8, PageCharset::Utf8), 1);
    EXPECT_EQ(SiteEncodingFor(PageCharset::Utf8, PageCharset::Gbk), 2);
    EXPECT_EQ(SiteEncodingFor(PageCharset::Gbk, PageCharset::Utf8), 3);
    // A Big5 site gets the encoding flag with which the harvest reads its pages as Big5.
    EXPECT_EQ(SiteEncodingFor(PageCharset::Big5, PageCharset::Big5), kBig5Site);
    const QByteArray traditional = big5.encode(QStringLiteral("臺灣機械有限公司"));
    EXPECT_EQ(DecodeSitePage(traditional, SiteEncodingFor(PageCharset::Big5, PageCharset::Big5), false), "臺灣機械有限公司");
    EXPECT_EQ(DecodeSitePage(traditional, SiteEncodingFor(PageCharset::Big5, PageCharset::Big5), true), "臺灣機械有限公司");
    EXPECT_EQ(DecodeSitePage(ToGbk("华东"), 0, true), "华东");

    // The wizard reads pages as the harvest will: the flag it chooses reads each kind of page in
    // the character set it was found in, and a page that is not well-formed UTF-8 is empty for both.
    const PageCharset sets[] = {PageCharset::Gbk, PageCharset::Utf8};
    for (PageCharset list : sets)
        for (PageCharset detail : sets) {
            EXPECT_EQ(SiteCharset(SiteEncodingFor(list, detail), false), list);
            EXPECT_EQ(SiteCharset(SiteEncodingFor(list, detail), true), detail);
        }
    EXPECT_EQ(SiteCharset(-1, false), PageCharset::Gbk);
    const QByteArray broken = QStringLiteral("华东").toUtf8() + QByteArray("\xff");
    EXPECT_EQ(DecodeCharset(broken, PageCharset::Utf8), "");
    EXPECT_EQ(DecodeSitePage(broken, 1, true), "");
}

TEST(WizardFields, TemplatesFromTwoCompanyPages)
{
    const QList<TCom> fields = seededFields();
    auto page = [](const QString& name, const QString& person, const QString& tel, const QString& fax,
                   const QString& email) {
        return "<html><head><title>详情</title></head><body>\r\n<table>\r\n"
               "<tr><td>公司名称：</td><td>"
               + name + "</td></tr>\r\n<tr><td>联系人：</td> <td title=\"a?(b)|c\">" + person
               + "</td></tr>\r\n<tr><td>电话：</td><td>" + tel + "</td></tr>\r\n<tr><td>传真：" + fax
               + "</td></tr>\r\n<tr><td>经营范围：</td><td>机械设备</td></tr>\r\n<tr><td>电子邮件：</td><td>" + email
               + "</td></tr>\r\n</table></body></html>";
    };
    const QString a = page("华东机械有限公司", "Wang Lei", "0571-88001101", "0571-88001201", "a@x.cn");
    const QString b = page("江南纺织有限公司", "Li Na", "0571-88001115", "0571-88001215", "a@x.cn");

    TEngineWizard wizard(fields, seededKeywords());
    QStringList log;
    WizardHooks hooks;
    hooks.log = [&log](const QString& line) { log << line; };
    wizard.deriveFieldTemplates(a, b, hooks);
    const QStringList& t = wizard.fieldResults();
    ASSERT_EQ(t.size(), fields.size());

    const int tel = fieldIndex(fields, "comtel");
    const int lxr = fieldIndex(fields, "comlxr");
    // The label cell with its tag, then the value's cell up to the tag after the value.
    EXPECT_EQ(t[tel], "<td>电话：</td><td>([^<]*)</td>");
    // Characters that mean something in an expression match only themselves.
    EXPECT_EQ(t[lxr], "<td>联系人：</td> <td title=\"a\\?\\(b\\)\\|c\">([^<]*)</td>");
    // Label and value in one node.
    EXPECT_EQ(t[fieldIndex(fields, "comfax")], "<td>传真：([^<]*)</td>");
    // The same value on both pages gives no template.
    EXPECT_EQ(t[fieldIndex(fields, "comjyfw")], "");
    EXPECT_EQ(t[fieldIndex(fields, "comemail")], "");

    // Every template cuts page B's own value out of page B in the harvest.
    const QList<QPair<QString, QString>> expected = {{"comname", "江南纺织有限公司"}, {"comlxr", "li na"},
                                                     {"comtel", "0571-88001115"}, {"comfax", "0571-88001215"}};
    for (const auto& [field, value] : expected)
        EXPECT_EQ(GetMatch(b, t[fieldIndex(fields, field)], 200).toLower(), value) << field.toStdString();

    EXPECT_TRUE(log.contains(QStringLiteral("模板%1匹配成功!").arg(tel)));
    EXPECT_TRUE(log.contains("模板匹配完成!"));
    EXPECT_TRUE(log.contains("正在修补匹配模板2!"));
    EXPECT_EQ(log.last(), "模板2匹配失败!");
    EXPECT_LT(log.indexOf("模板匹配完成!"), log.indexOf("正在修补匹配模板2!"));
}

TEST(WizardFields, LabelsAndValuesWrittenAsCharacterReferences)
{
    // Pages that write their text as references: labels are known by the characters they name,
    // and the templates cut the decoded values.
    const QList<TCom> fields = seededFields();
    auto refs = [](const QString& text, bool hex) {
        QString out;
        for (const QChar c : text)
            out += hex ? QStringLiteral("&#x%1;").arg(c.unicode(), 0, 16) : QStringLiteral("&#%1;").arg(c.unicode());
        return out;
    };
    auto page = [&](const QString& name, const QString& tel, const QString& address) {
        return "<html><body><table>\r\n<tr><td>" + refs("公司名称", true) + "：</td><td>" + refs(name, true)
               + "</td></tr>\r\n<tr><td>" + refs("电话", false) + "&#xFF1A;</td><td>" + tel
               + "</td></tr>\r\n<tr><td>&#22320;&#22336;&nbsp;:</td><td>" + refs(address, false)
               + "</td></tr>\r\n</table></body></html>";
    };
    const QString a = page("华东机械有限公司", "0571&#45;88001101", "合肥市长江路1号");
    const QString b = page("江南纺织有限公司", "0571&#45;88001115", "合肥市淮河路9号");

    TEngineWizard wizard(fields, seededKeywords());
    wizard.deriveFieldTemplates(a, b, WizardHooks());
    const QStringList& t = wizard.fieldResults();
    ASSERT_EQ(t.size(), fields.size());
    const QList<QPair<QString, QString>> expected = {
        {"comname", "江南纺织有限公司"}, {"comtel", "0571-88001115"}, {"comaddress", "合肥市淮河路9号"}};
    for (const auto& [field, value] : expected) {
        const QString templ = t[fieldIndex(fields, field)];
        EXPECT_FALSE(templ.isEmpty()) << field.toStdString();
        EXPECT_EQ(GetMatch(b, templ, 200), value) << field.toStdString();
    }
}

TEST(WizardFields, RepairFindsUnlabelledNamesAndKeepsFoundFields)
{
    const QList<TCom> fields = seededFields();
    auto page = [](const QString& name, const QString& person) {
        return "<html><body>\n<div>目录</div>\n<div>首页</div>\n<h2>" + name + "</h2>\n<p>" + person +
               "</p>\n<p>欢迎光临</p></body></html>";
    };
    TEngineWizard wizard(fields, seededKeywords());
    QStringList log;
    WizardHooks hooks;
    hooks.log = [&log](const QString& line) { log << line; };
    wizard.deriveFieldTemplates(page("华东机械有限公司", "王先生"), page("江南纺织有限公司", "李先生"), hooks);
    // The tags around the value, and as many items before them as it takes to cut one value.
    EXPECT_EQ(wizard.fieldResults().value(0), "<h2>([^<]*)</h2>");
    EXPECT_EQ(wizard.fieldResults().value(1), "</h2>\\n<p>([^<]*)</p>");
    EXPECT_EQ(wizard.fieldResults().value(2), "");
    EXPECT_EQ(GetMatch(page("海天食品有限公司", "周先生"), wizard.fieldResults().value(0), 150), "海天食品有限公司");
    EXPECT_EQ(log, QStringList({"模板匹配完成!", "正在修补匹配模板0!", "模板0匹配成功!", "正在修补匹配模板1!",
                                "模板1匹配成功!", "正在修补匹配模板2!", "模板2匹配失败!"}));

    // A field found once is not searched again.
    log.clear();
    wizard.deriveFieldTemplates(page("甲有限公司甲", "x"), page("乙有限公司乙", "y"), hooks);
    EXPECT_EQ(wizard.fieldResults().value(0), "<h2>([^<]*)</h2>");
    EXPECT_FALSE(log.contains("正在修补匹配模板0!"));
}

namespace {

// A loopback site: a category page list_1.htm with company links, list pages 1 and 3 as the
// case wants, company pages with a name and a phone.
struct CheckSite {
    LoopbackHttpServer server;
    std::function<QString(int page)> listPage;
    explicit CheckSite(std::function<QString(int)> pages) : listPage(std::move(pages))
    {
        EXPECT_TRUE(server.start());
        server.setFallback([this](const HttpRequest& r) {
            const QString path = QString::fromLatin1(r.path);
            if (path.startsWith("/list_"))
                return HttpResponse::text(ToGbk(listPage(path.mid(6).section('.', 0, 0).toInt())));
            const QString n = path.section('/', -1).section('.', 0, 0);
            return HttpResponse::text(ToGbk("<html><body><p>公司名称：</p><p>第" + n + "号有限公司</p><p>电话：0571-" + n +
                                            "</p></body></html>"));
        });
    }
};

QString links(int first, int count, const QString& more = {})
{
    QString html = "<html><body>";
    for (int i = first; i < first + count; ++i)
        html += QStringLiteral("<a href=\"/c/%1.htm\">第%1号有限公司</a>\n").arg(i);
    return html + more + "<a href=\"list_2.htm\">下一页</a></body></html>";
}

struct RunResult {
    TEngineWizard::Outcome outcome;
    QStringList log;
};

RunResult runWizard(TEngineWizard& wizard, const QString& address, std::function<bool()> cancelled = {})
{
    RunResult r;
    WizardHooks hooks;
    hooks.log = [&r](const QString& line) { r.log << line; };
    hooks.cancelled = std::move(cancelled);
    r.outcome = wizard.run(address, {}, hooks);
    return r;
}

} // namespace

TEST(WizardRun, VerificationNeedsTwoDifferentPagesWithMoreThanThreeCompanies)
{
    struct Case {
        const char* name;
        std::function<QString(int)> pages;
        bool verified;
    };
    const Case cases[] = {
        {"different pages", [](int p) { return links(p * 10, 4); }, true},
        {"identical pages", [](int) { return links(10, 4); }, false},
        {"three on page 3", [](int p) { return links(p * 10, p == 3 ? 3 : 4); }, false},
        {"three on page 1", [](int p) { return p == 1 ? links(10, 3, "<a href=\"/x.htm\">x</a>") : links(p * 10, 5); }, false},
    };
    for (const Case& c : cases) {
        CheckSite site(c.pages);
        TEngineWizard wizard(seededFields(), seededKeywords());
        const RunResult r = runWizard(wizard, site.server.url("/list_1.htm"));
        EXPECT_EQ(r.outcome, c.verified ? TEngineWizard::Outcome::Done : TEngineWizard::Outcome::Failed) << c.name;
        EXPECT_EQ(r.log.contains("企业列表模板及企业页面模板验证成功!"), c.verified) << c.name;
        EXPECT_EQ(r.log.contains("企业列表模板及企业页面模板验证失败"), !c.verified) << c.name;
        if (c.verified) {
            // Company A is the first of the pair on the category page, B the last one on page 3.
            EXPECT_EQ(wizard.firstCompany(), "/c/10.htm");
            EXPECT_EQ(wizard.secondCompany(), "/c/33.htm");
            EXPECT_EQ(wizard.fieldResults().value(4), "<p>电话：([^<]*)</p>") << c.name;
        }
    }
}

TEST(WizardRun, FailuresEndTheRunWithTheirLogLine)
{
    // Nothing listens on the port: the system fetch, then the socket, then the failure.
    TEngineWizard wizard(seededFields(), seededKeywords());
    LoopbackHttpServer closed;
    ASSERT_TRUE(closed.start());
    const QString gone = closed.url("/list_1.htm");
    closed.stop();
    RunResult r = runWizard(wizard, gone);
    EXPECT_EQ(r.outcome, TEngineWizard::Outcome::Failed);
    EXPECT_EQ(r.log, QStringList({"正在下载页面...", "inet方式下载页面失败，尝试socket方式下载...",
                                  "下载页面失败，请检查您输入的网址或网络连接"}));

    // Company links too far apart for a pattern.
    CheckSite far([](int) {
        return QString("<html><body><a href=\"/a/1/x.htm\">第一号有限公司</a><a href=\"/b/2/y.htm\">第二号有限公司</a></body></html>");
    });
    r = runWizard(wizard, far.server.url("/list_1.htm"));
    EXPECT_EQ(r.outcome, TEngineWizard::Outcome::Failed);
    EXPECT_EQ(r.log.last(), "企业页面模板分析失败!");
    EXPECT_TRUE(wizard.detailPattern().isEmpty());
    EXPECT_TRUE(wizard.listTemplate().isEmpty());

    // No next-page link: the user is asked; no answer fails, a usable one goes on.
    CheckSite lone([](int p) { return links(p * 10, 4).replace("<a href=\"list_2.htm\">下一页</a>", ""); });
    r = runWizard(wizard, lone.server.url("/list_1.htm"));
    EXPECT_EQ(r.outcome, TEngineWizard::Outcome::NeedNextPage);
    WizardHooks hooks;
    QStringList log;
    hooks.log = [&log](const QString& line) { log << line; };
    EXPECT_EQ(wizard.resume("", hooks), TEngineWizard::Outcome::Failed);
    EXPECT_EQ(log, QStringList({"企业列表模板分析失败!"}));
    EXPECT_EQ(runWizard(wizard, lone.server.url("/list_1.htm")).outcome, TEngineWizard::Outcome::NeedNextPage);
    EXPECT_EQ(wizard.resume(lone.server.url("/list_2.htm"), hooks), TEngineWizard::Outcome::Done);
    EXPECT_EQ(wizard.listTemplate(), lone.server.url("/list_(PAGENUM).htm"));

    // A cancelled run stops after its step.
    CheckSite site([](int p) { return links(p * 10, 4); });
    TEngineWizard fresh(seededFields(), seededKeywords());
    r = runWizard(fresh, site.server.url("/list_1.htm"), [] { return true; });
    EXPECT_EQ(r.outcome, TEngineWizard::Outcome::Cancelled);
    EXPECT_EQ(r.log, QStringList({"正在下载页面..."}));
}

// The wizard's steps on canned pages: the same site layouts as on loopback, read through an
// injected page source, give templates that cut each company's own values.
TEST(WizardRun, CannedPagesOfTheCommonLayouts)
{
    const LayoutSiteProfile profiles[] = {
        {"label cells", SiteLayout::LabelCells, "GBK", "GBK", false, 0},
        {"one node, name in h1", SiteLayout::OneNode, "UTF-8", "UTF-8", false, 1},
        {"font colours", SiteLayout::FontValues, "GBK", "UTF-8", true, 3},
        {"query strings", SiteLayout::QueryStrings, "GB2312", "GB2312", false, 0},
        {"top bar of centres", SiteLayout::TopBar, "GBK", "GBK", false, 0},
        {"labels holding a label word", SiteLayout::KeywordLabels, "GBK", "GBK", false, 0},
        {"1 MB company pages", SiteLayout::LongPage, "GBK", "GBK", false, 0},
        {"microdata and links", SiteLayout::Microdata, "UTF-8", "UTF-8", true, 1},
        {"JSON-LD", SiteLayout::JsonLd, "UTF-8", "UTF-8", false, 1},
    };
    const QList<TCom> fields = seededFields();
    for (const LayoutSiteProfile& profile : profiles) {
        SCOPED_TRACE(profile.title);
        LayoutSite site(profile);
        QStringList read;
        auto canned = [&](const QString& address, bool) {
            read << address;
            const QUrl url(address);
            QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
            if (url.hasQuery())
                target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
            const HttpResponse r = site.respond(target);
            SourcePage page;
            if (r.status != 200)
                return page;
            page.bytes = r.body;
            for (const auto& [name, value] : r.headers)
                if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
                    page.contentType = value;
            return page;
        };
        TEngineWizard wizard(fields, seededKeywords(), canned);
        RunResult r;
        WizardHooks hooks;
        hooks.log = [&r](const QString& line) { r.log << line; };
        r.outcome = wizard.run(site.startUrl(), {}, hooks);
        ASSERT_EQ(r.outcome, TEngineWizard::Outcome::Done) << r.log.join('\n').toStdString();
        EXPECT_TRUE(wizard.verified());
        EXPECT_EQ(wizard.siteEncoding(), profile.siteEncoding);
        EXPECT_EQ(site.requests(), 0); // every page came from the source
        // Category page, list pages 1 and 3, three company pages, and list page 2 for the check.
        EXPECT_EQ(read.size(), 7) << read.join(' ').toStdString();
        // Sound sites of every layout pass the engine's own check.
        const WizardCheck& check = wizard.check();
        EXPECT_TRUE(check.passed()) << check.failures().join('\n').toStdString();
        ASSERT_EQ(check.lists.size(), 2);
        for (const WizardListCount& l : check.lists)
            EXPECT_EQ(l.found, kLayoutPerPage) << l.address.toStdString();

        // The templates cut company 20's values out of its page as the harvest reads it.
        const QByteArray detailTarget = profile.layout == SiteLayout::QueryStrings ? "/show.asp?id=1020" : "/com/1020.htm";
        const QString page = DecodeSitePage(site.respond(detailTarget).body, wizard.siteEncoding(), true);
        const SiteCompany want = site.shown(20);
        const QStringList& t = wizard.fieldResults();
        EXPECT_EQ(GetMatch(page, t[fieldIndex(fields, "comname")], 150), want.name);
        EXPECT_EQ(GetMatch(page, t[fieldIndex(fields, "comtel")], 50), want.tel);
        EXPECT_EQ(GetMatch(page, t[fieldIndex(fields, "comaddress")], 255), want.address);
    }
}

TEST(WizardRun, LinksFromPagesAreFollowedOverTheWebOnly)
{
    // The company links of the page lead to local files: they are no company links.
    CheckSite site([](int p) {
        QString html = "<html><body>";
        for (int i = 1; i <= 5; ++i)
            html += QStringLiteral("<a href=\"file:///etc/c/%1.htm\">第%1号有限公司</a>").arg(i + p);
        return html + "<a href=\"list_2.htm\">下一页</a></body></html>";
    });
    TEngineWizard wizard(seededFields(), seededKeywords());
    const RunResult r = runWizard(wizard, site.server.url("/list_1.htm"));
    // Links of another scheme are dropped when the page is read: no company link is left.
    EXPECT_EQ(wizard.detailPattern(), "");
    EXPECT_EQ(r.outcome, TEngineWizard::Outcome::Failed);
    EXPECT_EQ(r.log.last(), "企业页面模板分析失败!");
    EXPECT_EQ(site.server.requestCount(), 1);
    // Nothing was read from the files: no field template.
    for (const QString& t : wizard.fieldResults())
        EXPECT_TRUE(t.isEmpty()) << t.toStdString();
}

TEST(WizardFields, CompanyValuesByLabelAndTagNotByPageOrder)
{
    const QList<TCom> fields = seededFields();
    // The directory's own telephone and address in header and footer, labels written several
    // ways, contacts that begin alike, a colour "#10..." around the values.
    auto page = [](const QString& name, const QString& person, const QString& tel, const QString& address) {
        return "<html><head><title>" + name + "</title></head><body>\r\n"
               "<div class=top><span>电话：</span><span>400-800-1234</span> 地址：杭州市文三路1号</div>\r\n"
               "<table>\r\n<tr><th>公司名称：</th><td><font color=\"#103399\">" + name + "</font></td></tr>\r\n"
               "<tr><th>联&nbsp;系&nbsp;人：</th><td><font color=\"#103399\">" + person + "</font></td></tr>\r\n"
               "<tr><th>电　话：</th><td><font color=\"#103399\">" + tel + "</font></td></tr>\r\n"
               "<tr><th>地　址：</th><td><font color=\"#103399\">" + address + "</font></td></tr>\r\n"
               "</table>\r\n<div class=foot>客服电话：0571-80000000 联系地址：杭州市文三路1号</div></body></html>";
    };
    struct Case {
        const char* name;
        QStringList contacts; // of the sample pages
        bool found;
    };
    const Case cases[] = {
        {"contacts that begin alike", {"赵经理", "赵女士"}, true},
        {"the same contact on two pages, another page differs", {"王先生", "王先生", "李小姐"}, true},
        {"the same contact on every page", {"王先生", "王先生"}, false},
    };
    for (const Case& c : cases) {
        QList<WizardSample> samples;
        for (int i = 0; i < c.contacts.size(); ++i)
            samples.append({page(QStringLiteral("第%1机械有限公司").arg(i), c.contacts.at(i), QStringLiteral("0571-8800%1").arg(i),
                                 QStringLiteral("宁波市  中山路%1号").arg(i)),
                            {}});
        TEngineWizard wizard(fields, seededKeywords());
        wizard.deriveFieldTemplates(samples, {});
        const QStringList& t = wizard.fieldResults();
        for (const QString& templ : t)
            EXPECT_EQ(UnescapeTemplate(templ), templ) << c.name;
        const QString other = page("海天食品有限公司", "周先生", "0574-12345678", "舟山市  海天路9号");
        EXPECT_EQ(GetMatch(other, t[fieldIndex(fields, "comname")], 150), "海天食品有限公司") << c.name;
        EXPECT_EQ(GetMatch(other, t[fieldIndex(fields, "comtel")], 50), "0574-12345678") << c.name;
        EXPECT_EQ(GetMatch(other, t[fieldIndex(fields, "comaddress")], 255), "舟山市 海天路9号") << c.name;
        EXPECT_EQ(GetMatch(other, t[fieldIndex(fields, "comlxr")], 30), c.found ? "周先生" : "") << c.name;
    }
}

TEST(TemplateMatchTest, PlainExpressionAlternatives)
{
    struct Case {
        const char* subject;
        const char* templ;
        const char* result;
    };
    const Case cases[] = {
        {"<b>1</b><i>a</i><i>b</i>", "<u>(.*?)</u>||<i>(.*?)</i>", "a^b"},
        {"x1 x2", "x\\d", "^"},       // no group: empty values, only the separators remain
        {"x1", "x\\d", "匹配失败"},    // one match without a group
        {"a\r\nb", "a#13#10(b)", "b"},
        {"abc", "(((||b(c)", "c"}, // an alternative that does not compile is skipped
        {"<p>&nbsp;x </p>", "<p>(.*?)</p>", "&nbsp;x "}, // values are shown as found
        {"", "(x)", "匹配失败"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TemplateMatchTest(c.subject, c.templ), c.result) << c.templ;
}

TEST(TemplateMatchTest, InvalidExpressionIsNamedWithItsPlace)
{
    struct Case {
        const char* templ;
        bool cutForms;
        const char* start; // the message starts so; empty: the template is fine
    };
    const Case cases[] = {
        {"<i>(.*?)</i>", false, ""},
        {"<u>(.*?)</u>||<i>(.*?)</i>", false, ""},
        {"电话：(.*?<", false, "采集模板的第1个表达式无效：第8个字符处出错（"},
        {"<u>(.*?)</u>||a[b(c)", false, "采集模板的第2个表达式无效：第6个字符处出错（"},
        {"x#13#10(y", false, "采集模板的第1个表达式无效：第5个字符处出错（"}, // the tokens are line breaks first
        {"<b>(:SP:)</b>||(x", true, "采集模板的第2个表达式无效："},                // cut forms are not expressions
        {"a(:SP:)((", true, ""},
        {"||(x)", false, ""},                                                      // an empty piece is no expression
    };
    for (const Case& c : cases) {
        const QString text = InvalidTemplateText(c.templ, c.cutForms);
        if (QString(c.start).isEmpty()) {
            EXPECT_TRUE(text.isEmpty()) << c.templ << " gives " << text.toStdString();
        } else {
            EXPECT_TRUE(text.startsWith(c.start)) << c.templ << " gives " << text.toStdString();
            EXPECT_TRUE(text.endsWith("）")) << text.toStdString();
        }
    }
}

namespace {

QString countsOf(const WizardCheck& check)
{
    QStringList out;
    for (const WizardFieldCount& f : check.fields)
        out << QStringLiteral("%1 %2").arg(f.fieldname).arg(f.pagesWithValue);
    for (const WizardListCount& l : check.lists)
        out << QStringLiteral("%1 %2/%3").arg(QUrl(l.address).path()).arg(l.found).arg(l.shown);
    return out.join(", ");
}

} // namespace

// Before it reports an engine the wizard runs the engine's templates, as the harvest runs them,
// over its sample company pages and over the category page and list page 2.
TEST(WizardCheck, TheEngineRunsItsOwnTemplatesOverThePagesRead)
{
    struct Case {
        const char* name;
        CheckedSiteKind kind;
        bool nameFailed, listFailed;
        QString counts; // per field the sample pages with a value, per list page found/shown
        QStringList failures;
    };
    const Case cases[] = {
        {"sound site", CheckedSiteKind::Sound, false, false,
         "comname 3, comlxr 3, comtel 3, commobile 0, comaddress 3, comemail 0, /list_1.htm 6/6, /list_2.htm 6/6", {}},
        {"company pages without a name", CheckedSiteKind::NoNames, true, false,
         "comname 0, comlxr 3, comtel 3, commobile 0, comaddress 3, comemail 0, /list_1.htm 6/6, /list_2.htm 6/6",
         {"企业名称模板在 3 个样本页面上都没有找到值"}},
        // Three companies share each group page: the table template finds two pages per list
        // page where the page shows six companies.
        {"group names taken for companies", CheckedSiteKind::GroupLinks, false, true,
         "comname 3, comlxr 3, comtel 3, commobile 0, comaddress 3, comemail 0, /list_1.htm 2/6, /list_2.htm 2/6",
         {"列表模板只找到 2 个链接，页面上有 6 个"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckedSite site(c.kind);
        TEngineWizard wizard(seededFields(), seededKeywords());
        const RunResult r = runWizard(wizard, site.url("/list_1.htm"));
        ASSERT_EQ(r.outcome, TEngineWizard::Outcome::Done) << r.log.join('\n').toStdString();
        const WizardCheck& check = wizard.check();
        EXPECT_TRUE(check.ran);
        EXPECT_EQ(check.samplePages, 3);
        EXPECT_EQ(check.nameFailed, c.nameFailed);
        EXPECT_EQ(check.listFailed, c.listFailed);
        EXPECT_EQ(check.passed(), !c.nameFailed && !c.listFailed);
        EXPECT_EQ(countsOf(check), c.counts);
        EXPECT_EQ(check.failures(), c.failures);
        // The log ends with the verdict.
        QStringList verdict;
        for (const QString& f : c.failures)
            verdict << "引擎模板检查失败：" + f;
        if (verdict.isEmpty())
            verdict << "引擎模板检查通过!";
        EXPECT_EQ(r.log.mid(r.log.size() - verdict.size()), verdict);
    }
}

// The check alone, over pages given to it: a name template made from a page that had the name
// finds nothing on pages that lost it, and an empty one finds nothing anywhere; captions and
// templates of other fields are counted only when they exist.
TEST(WizardCheck, CountsWhatTheHarvestWouldCut)
{
    const QList<TCom> rows = seededFields();
    const int name = fieldIndex(rows, "comname"), tel = fieldIndex(rows, "comtel"), fax = fieldIndex(rows, "comfax");
    auto page = [](const QString& body) { return WizardCheckPage{"http://site.test/c/1.htm", ToGbk(body), 0}; };
    const WizardCheckPage named = page("<p>公司名称：</p><p>甲有限公司</p><p>电话：0571-1</p><p>传真：0571-2</p>");
    const WizardCheckPage unnamed = page("<p>企业：</p><p>甲有限公司</p><p>电话：0571-1</p>");
    struct Case {
        const char* name;
        QString nameTemplate, faxTemplate;
        QList<WizardCheckPage> samples;
        QString counts;
        bool nameFailed;
    };
    const QString nameTemplate = "<p>公司名称：</p><p>([^<]*)</p>";
    const Case cases[] = {
        {"name found", nameTemplate, "", {named, unnamed}, "comname 1, comlxr 0, comtel 2, commobile 0, comaddress 0, comemail 0", false},
        {"the pages lost the name", nameTemplate, "", {unnamed, unnamed}, "comname 0, comlxr 0, comtel 2, commobile 0, comaddress 0, comemail 0", true},
        {"empty name template", "", "", {named}, "comname 0, comlxr 0, comtel 1, commobile 0, comaddress 0, comemail 0", true},
        {"a fax template is counted", nameTemplate, "<p>传真：([^<]*)</p>", {named},
         "comname 1, comlxr 0, comtel 1, comfax 1, commobile 0, comaddress 0, comemail 0", false},
        {"a page that could not be read", nameTemplate, "", {page("")}, "comname 0, comlxr 0, comtel 0, commobile 0, comaddress 0, comemail 0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList templates;
        for (int i = 0; i < rows.size(); ++i)
            templates << QString();
        templates[name] = c.nameTemplate;
        templates[tel] = "<p>电话：([^<]*)</p>";
        templates[fax] = c.faxTemplate;
        const WizardCheck check = CheckWizardEngine(rows, templates, "/c/(\\d+).htm", 0, c.samples, {});
        EXPECT_EQ(countsOf(check), c.counts);
        EXPECT_EQ(check.nameFailed, c.nameFailed);
        EXPECT_FALSE(check.listFailed);
        EXPECT_EQ(check.fields.first().caption, "公司名称");
    }

    // A list page: every company link shown must be found by the table template.
    const QByteArray list = ToGbk("<a href=\"/c/1.htm\">甲有限公司</a><a href=\"/c/2.htm\">乙有限公司</a>"
                                  "<a href=\"/d/3.htm\">丙有限公司</a>");
    const QList<WizardCheckPage> samples = {named};
    QStringList templates(rows.size());
    templates[name] = nameTemplate;
    for (const auto& [pattern, shown, failed] : {std::tuple{QString("/c/(\\d+).htm"), 2, false},
                                                 std::tuple{QString("/c/(\\d+).htm"), 3, true},
                                                 std::tuple{QString("/[cd]/(\\d+).htm"), 3, false}}) {
        const WizardCheck check = CheckWizardEngine(rows, templates, pattern, 0, samples,
                                                    {{"http://site.test/list_1.htm", list, shown}});
        EXPECT_EQ(check.listFailed, failed) << pattern.toStdString() << " " << shown;
        EXPECT_EQ(check.lists.value(0).found, pattern.contains("[cd]") ? 3 : 2);
    }
}

// Label words of other scripts and languages, labels that hold a label word, and values that
// hold one: each company page's values come out under the right field.
TEST(WizardFields, LabelWordsNameTheirFields)
{
    const QList<TCom> fields = seededFields();
    struct Company {
        QString name, contact, tel, address, scope;
    };
    const Company companies[] = {
        {"华东机械有限公司", "王先生", "0571-88001101", "杭州市文一路10号", "机械设备销售"},
        {"江南纺织有限公司", "李女士", "0571-88001115", "宁波市中山路22号", "纺织原料销售"},
        {"东海电子有限公司", "张经理", "0571-88001129", "温州市人民路34号", "电子元件销售"},
    };
    struct Case {
        const char* name;
        const char* row;     // one row: %1 the label, %2 the value
        QStringList labels;  // company, contact, telephone, address, business scope
    };
    const Case cases[] = {
        {"English", "<tr><td>%1</td><td>%2</td></tr>\n", {"Company Name:", "Contact:", "Telephone:", "Address:", "经营范围："}},
        {"English without colons", "<dt>%1</dt><dd>%2</dd>\n", {"公司名称", "Contact Person", "Tel", "Address", "经营范围"}},
        {"traditional", "<tr><td>%1</td><td>%2</td></tr>\n", {"公司名稱：", "聯絡人：", "電話：", "地址：", "經營範圍："}},
        {"labels holding a label word", "<dt>%1</dt><dd>%2</dd>\n",
         {"公司名称", "联系人", "办公电话", "本公司详细地址信息", "经营范围"}},
        {"holding a label word before a colon", "<p>%1%2</p>\n",
         {"公司名称：", "联系人：", "办公电话：", "本公司详细地址信息：", "经营范围："}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<WizardSample> samples;
        for (const Company& co : companies) {
            const QStringList values = {co.name, co.contact, co.tel, co.address, co.scope};
            QString html = "<html><body><div>客服电话：400-800-1234</div><dl>\n";
            for (int k = 0; k < 5; ++k)
                html += QString(c.row).arg(c.labels.at(k), values.at(k));
            samples.append({html + "</dl></body></html>", {}});
        }
        QStringList t;
        for (int i = 0; i < fields.size(); ++i)
            t << QString();
        DeriveFieldTemplates(fields, seededKeywords(), samples, t, {}, {}, false);
        for (qsizetype s = 0; s < samples.size(); ++s) {
            const Company& co = companies[s];
            const QList<QPair<QString, QString>> expected = {
                {"comname", co.name}, {"comlxr", co.contact}, {"comtel", co.tel}, {"comaddress", co.address},
                // A business scope that mentions 销售 is no position.
                {"comzw", ""}};
            for (const auto& [field, value] : expected)
                EXPECT_EQ(GetMatch(samples.at(s).html, t[fieldIndex(fields, field)], 200), value)
                    << field.toStdString() << " " << t[fieldIndex(fields, field)].toStdString();
        }
    }
}
