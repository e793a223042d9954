#pragma once
// Directory sites of the layouts real directories use, generated page by page and served on
// loopback: five list pages of twelve companies each, a company page per company, the
// directory's own logo link, telephone and address in header and footer, and the quirks of each
// layout (label cells, one minified line, dl/dt/dd, div/span, label and value in one node with
// the name only in h1, onClick links, runs of spaces, font colours "#10…", a button as the only
// way to the next page, a first page with its own name, query-string addresses). Pages are sent
// in the character set each site declares (in its Content-Type header or a meta tag).

#include "base/TextUtil.h"
#include "loopback/LoopbackHttp.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

#include <memory>

namespace torvane::test {

enum class SiteLayout {
    LabelCells,   // <td>label：</td><td>value</td>, CR LF lines, a width="70.5%" cell
    Minified,     // the same in one line, labels written with &nbsp; between the characters
    DefinitionList, // <dt>label</dt><dd>value</dd>, labels without colons
    DivSpan,      // <div class=row><span class=lbl>label</span><span class=val>value</span>
    OneNode,      // <li>电话：value</li>, the name only in <h1>
    OnClickLinks, // <a href="#" onClick="window.open('...')">
    SpacedValues, // values with runs of blanks
    FontValues,   // values wrapped in <font color="#10....">
    ButtonPaging, // the next list page only through a button (the user gives its address)
    FirstPageNamed, // list.htm, then list_2.htm ... list_5.htm
    QueryStrings, // list.asp?page=2&amp;cid=3 and show.asp?id=7
    TopBar,       // a top bar of "...中心" links (/member.html, /help/, ...) above a list whose
                  // entries show short names without a company word
    EnglishLabels, // Contact: / Telephone: / Address: cells, the name only in <h1>
    TraditionalLabels, // 公司名稱： / 聯絡人： / 電話： / 地址： cells
    FirstPageAlone, // list.htm, then list_2.htm ..., paged only by a script (the user gives page 2)
    LongPage,     // company pages of 1 MB: a product table of some 70,000 texts, the contact
                  // table at the very end
    Microdata,    // no label words: itemprop="name", a tel: link, <address>, a mailto: link
    JsonLd,       // no label words: name, telephone and address only in an application/ld+json block
    KeywordLabels, // <dt> labels holding a label word without a colon (办公电话, 本公司详细地址信息)
                   // and a business scope that mentions 销售
};

struct SiteCompany {
    QString name, tel, address, contact;
};

struct LayoutSiteProfile {
    const char* title;
    SiteLayout layout;
    QByteArray listCharset;   // declared charset of list pages
    QByteArray detailCharset; // declared charset of company pages
    bool charsetInHeader;     // declared in Content-Type (else in a meta tag)
    int siteEncoding;         // the engine's bm the wizard must choose
};

inline constexpr int kLayoutPages = 5;
inline constexpr int kLayoutPerPage = 12;

class LayoutSite {
public:
    explicit LayoutSite(const LayoutSiteProfile& profile) : m_profile(profile)
    {
        m_server.setFallback([this](const HttpRequest& r) { return answer(r); });
        m_server.setWorkers(4);
        m_ok = m_server.start();
    }
    bool started() const { return m_ok; }
    QString url(const QString& path) const { return m_server.url(path); }

    // The address the wizard starts from and, for button paging, the next page's address.
    QString startUrl() const
    {
        switch (m_profile.layout) {
        case SiteLayout::FirstPageNamed:
        case SiteLayout::FirstPageAlone: return url(QStringLiteral("/list.htm"));
        case SiteLayout::QueryStrings: return url(QStringLiteral("/list.asp?page=1&cid=3"));
        default: return url(QStringLiteral("/list_1.htm"));
        }
    }
    QString nextPageUrl() const
    {
        return m_profile.layout == SiteLayout::ButtonPaging || m_profile.layout == SiteLayout::FirstPageAlone
                   ? url(QStringLiteral("/list_2.htm"))
                   : QString();
    }

    static int companyCount() { return kLayoutPages * kLayoutPerPage; }

    // The site's answer to a GET of target (path and query) without the server: canned pages.
    HttpResponse respond(const QByteArray& target)
    {
        HttpRequest r;
        r.method = "GET";
        r.target = target;
        const qsizetype query = target.indexOf('?');
        r.path = query < 0 ? target : target.left(query);
        return answer(r);
    }
    // Requests the server has answered.
    int requests() const { return m_server.requestCount(); }

    // The values a browser shows for company i (runs of blanks shown as one).
    SiteCompany shown(int i) const
    {
        SiteCompany c = company(i);
        static const QRegularExpression blanks(QStringLiteral(" {2,}"));
        c.name.replace(blanks, QStringLiteral(" "));
        c.tel.replace(blanks, QStringLiteral(" "));
        c.address.replace(blanks, QStringLiteral(" "));
        c.contact.replace(blanks, QStringLiteral(" "));
        return c;
    }

    SiteCompany company(int i) const
    {
        static const QStringList cities = {"杭州", "宁波", "温州", "嘉兴", "湖州", "绍兴",
                                           "金华", "衢州", "舟山", "台州", "丽水", "义乌"};
        static const QStringList brands = {"华盛", "永泰", "东方", "新达", "恒通"};
        static const QStringList trades = {"机械", "电子", "纺织", "化工", "建材", "五金"};
        static const QStringList surnames = {"钱", "孙", "李", "周", "吴", "郑", "王", "冯", "陈", "褚"};
        static const QStringList titles = {"先生", "女士", "经理", "小姐"};
        static const QStringList roads = {"文一路", "解放路", "人民路", "中山路", "建设路"};
        SiteCompany c;
        c.name = cities.at(i % 12) + brands.at(i / 12) + trades.at(i % 6) + QStringLiteral("有限公司");
        c.tel = QStringLiteral("0571-8%1").arg(7000000 + i * 1013);
        c.address = cities.at(i % 12) + QStringLiteral("市") + roads.at(i % 5) + QString::number(10 + i * 3) + QStringLiteral("号");
        c.contact = surnames.at(i % 10) + titles.at(i % 4);
        // The first company of page 1 and the last of page 3 (the wizard's two sample pages)
        // have contacts that begin alike; on one layout they are the same person.
        if (i == 0)
            c.contact = QStringLiteral("赵经理");
        if (i == 3 * kLayoutPerPage - 1)
            c.contact = m_profile.layout == SiteLayout::DefinitionList ? QStringLiteral("赵经理") : QStringLiteral("赵女士");
        if (m_profile.layout == SiteLayout::SpacedValues) {
            c.address = cities.at(i % 12) + QStringLiteral("市  ") + roads.at(i % 5) + QStringLiteral("  ")
                        + QString::number(10 + i * 3) + QStringLiteral("号  B座");
            c.tel = QStringLiteral("0571 - 8%1  转 %2").arg(7000000 + i * 1013).arg(800 + i);
            c.contact = c.contact.left(1) + QStringLiteral("  ") + c.contact.mid(1);
        }
        return c;
    }

private:
    HttpResponse answer(const HttpRequest& r)
    {
        const QString path = QString::fromLatin1(r.path);
        const QString target = QString::fromLatin1(r.target);
        int page = 0, id = -1;
        static const QRegularExpression listNumbered(QStringLiteral("^/list_(\\d+)\\.htm$"));
        static const QRegularExpression detailPath(QStringLiteral("^/com/(\\d+)\\.htm$"));
        static const QRegularExpression queryPage(QStringLiteral("[?&]page=(\\d+)"));
        static const QRegularExpression queryId(QStringLiteral("[?&]id=(\\d+)"));
        if (m_profile.layout == SiteLayout::QueryStrings) {
            if (path == QLatin1String("/list.asp") && target.contains(QLatin1String("cid=3")))
                page = queryPage.match(target).captured(1).toInt();
            else if (path == QLatin1String("/show.asp"))
                id = queryId.match(target).hasMatch() ? queryId.match(target).captured(1).toInt() : -1;
        } else if (firstPageApart() && path == QLatin1String("/list.htm")) {
            page = 1;
        } else if (const auto m = listNumbered.match(path); m.hasMatch()) {
            page = m.captured(1).toInt();
            if (firstPageApart() && page == 1)
                page = 0;
        } else if (const auto d = detailPath.match(path); d.hasMatch()) {
            id = d.captured(1).toInt();
        }
        const int index = id - 1000;
        if (page >= 1 && page <= kLayoutPages)
            return send(listPage(page), m_profile.listCharset);
        if (id >= 0 && index >= 0 && index < companyCount())
            return send(detailPage(index), m_profile.detailCharset);
        return HttpResponse::text("<html><body>not found</body></html>", 404);
    }

    bool firstPageApart() const
    {
        return m_profile.layout == SiteLayout::FirstPageNamed || m_profile.layout == SiteLayout::FirstPageAlone;
    }

    HttpResponse send(const QString& html, const QByteArray& charset) const
    {
        QString page = html;
        QByteArray contentType = "text/html";
        if (m_profile.charsetInHeader)
            contentType += "; charset=" + charset;
        else
            page.replace(QStringLiteral("<head>"),
                         QStringLiteral("<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=%1\">")
                             .arg(QString::fromLatin1(charset)));
        QStringEncoder enc(charset.constData());
        return HttpResponse::text(enc.isValid() ? QByteArray(enc.encode(page)) : ToGbk(page), 200, contentType);
    }

    QString detailAddress(int i) const
    {
        return m_profile.layout == SiteLayout::QueryStrings ? QStringLiteral("show.asp?id=%1").arg(1000 + i)
                                                         : QStringLiteral("/com/%1.htm").arg(1000 + i);
    }

    QString listAddress(int page) const
    {
        switch (m_profile.layout) {
        case SiteLayout::FirstPageNamed:
        case SiteLayout::FirstPageAlone:
            return page == 1 ? QStringLiteral("list.htm") : QStringLiteral("list_%1.htm").arg(page);
        case SiteLayout::QueryStrings: return QStringLiteral("list.asp?page=%1&amp;cid=3").arg(page);
        default: return QStringLiteral("list_%1.htm").arg(page);
        }
    }

    static QString header()
    {
        return QStringLiteral("<div class=\"logo\"><a href=\"/index.htm\">兴业企业名录网</a></div>\r\n"
                              "<div class=\"top\">电话：400-800-1234　地址：杭州市西湖区文三路1号</div>\r\n");
    }
    static QString footer()
    {
        return QStringLiteral("<div class=\"foot\"><p>客服电话：0571-80000000</p><p>联系地址：杭州市西湖区文三路1号 "
                              "兴业企业名录网 版权所有</p></div>\r\n");
    }

    QString listPage(int page) const
    {
        QString html = QStringLiteral("<html>\r\n<head><title>企业名录 第%1页 - 兴业企业名录网</title></head>\r\n<body>\r\n")
                           .arg(page)
                       + header();
        if (m_profile.layout == SiteLayout::TopBar)
            html += QStringLiteral("<div class=\"topbar\"><a href=\"/member.html\">会员中心</a> | <a href=\"/help/\">帮助中心</a> | "
                                   "<a href=\"/service/\">客服中心</a> | <a href=\"/news/\">资讯中心</a></div>\r\n");
        html += QStringLiteral("<ul class=\"list\">\r\n");
        for (int k = 0; k < kLayoutPerPage; ++k) {
            const int i = (page - 1) * kLayoutPerPage + k;
            const SiteCompany c = company(i);
            // A short name: the list shows the company without its legal form.
            const QString shownName = m_profile.layout == SiteLayout::TopBar ? c.name.chopped(4) : c.name;
            if (m_profile.layout == SiteLayout::OnClickLinks)
                html += QStringLiteral("<li><a href=\"#\" onClick=\"window.open('%1','_blank')\">%2</a></li>\r\n")
                            .arg(detailAddress(i), c.name);
            else
                html += QStringLiteral("<li><a href=\"%1\" target=\"_blank\">%2</a> <span>%3</span></li>\r\n")
                            .arg(detailAddress(i), shownName, c.address.left(2));
        }
        html += QStringLiteral("</ul>\r\n<div class=\"pages\">");
        if (m_profile.layout == SiteLayout::FirstPageAlone) {
            if (page < kLayoutPages)
                html += QStringLiteral("<span class=\"more\" onclick=\"goPage(%1)\">下一页</span>").arg(page + 1);
        } else if (m_profile.layout == SiteLayout::ButtonPaging) {
            if (page < kLayoutPages)
                html += QStringLiteral("<input type=\"button\" value=\"下一页\" onclick=\"location.href='%1'\">")
                            .arg(listAddress(page + 1));
        } else {
            for (int p = 1; p <= kLayoutPages; ++p)
                html += p == page ? QStringLiteral("<b>%1</b> ").arg(p)
                                  : QStringLiteral("<a href=\"%1\">%2</a> ").arg(listAddress(p)).arg(p);
            if (page < kLayoutPages)
                html += QStringLiteral("<a href=\"%1\">下一页</a>").arg(listAddress(page + 1));
        }
        html += QStringLiteral("</div>\r\n") + footer() + QStringLiteral("</body>\r\n</html>\r\n");
        if (m_profile.layout == SiteLayout::Minified)
            html.remove(QStringLiteral("\r\n"));
        return html;
    }

    QString detailPage(int i) const
    {
        const SiteCompany c = company(i);
        QString body;
        auto rows = [&](const QString& rowFormat, const QStringList& labels) {
            const QStringList values = {c.name, c.contact, c.tel, c.address, QStringLiteral("机械设备")};
            QString out;
            for (int k = 0; k < labels.size(); ++k)
                out += rowFormat.arg(labels.at(k), values.at(k));
            return out;
        };
        switch (m_profile.layout) {
        case SiteLayout::LabelCells:
        case SiteLayout::OnClickLinks:
        case SiteLayout::ButtonPaging:
        case SiteLayout::FirstPageNamed:
        case SiteLayout::FirstPageAlone:
        case SiteLayout::QueryStrings:
        case SiteLayout::TopBar:
        case SiteLayout::LongPage:
            body = QStringLiteral("<table class=\"info\">\r\n")
                   + rows(QStringLiteral("<tr><td class=\"l\">%1</td><td width=\"70.5%\">%2</td></tr>\r\n"),
                          {"公司名称：", "联 系 人：", "电　　话：", "地　　址：", "主营产品："})
                   + QStringLiteral("</table>\r\n");
            break;
        case SiteLayout::EnglishLabels:
            body = QStringLiteral("<h1>%1</h1>\r\n<table class=\"info\">\r\n").arg(c.name)
                   + rows(QStringLiteral("<tr><td class=\"l\">%1</td><td>%2</td></tr>\r\n"),
                          {"Company:", "Contact:", "Telephone:", "Address:", "Products:"})
                   + QStringLiteral("<tr><td class=\"l\">Fax:</td><td>0571-6%1</td></tr>\r\n</table>\r\n").arg(5000000 + i);
            break;
        case SiteLayout::TraditionalLabels:
            body = QStringLiteral("<table class=\"info\">\r\n")
                   + rows(QStringLiteral("<tr><td class=\"l\">%1</td><td>%2</td></tr>\r\n"),
                          {"公司名稱：", "聯絡人：", "電話：", "地址：", "主營產品："})
                   + QStringLiteral("</table>\r\n");
            break;
        case SiteLayout::Microdata:
            body = QStringLiteral("<div itemscope itemtype=\"https://schema.org/Organization\">\r\n"
                                  "<h2 itemprop=\"name\">%1</h2>\r\n<p class=\"person\">%2</p>\r\n"
                                  "<p><a href=\"tel:%3\">%3</a> <a href=\"mailto:c%4@example.cn\">c%4@example.cn</a></p>\r\n"
                                  "<address>%5</address>\r\n</div>\r\n")
                       .arg(c.name, c.contact, c.tel, QString::number(i), c.address);
            break;
        case SiteLayout::JsonLd:
            body = QStringLiteral("<script type=\"application/ld+json\">{\"@context\": \"https://schema.org\", "
                                  "\"@type\": \"LocalBusiness\", \"name\": \"%1\", \"telephone\": \"%2\", "
                                  "\"address\": {\"@type\": \"PostalAddress\", \"streetAddress\": \"%3\"}}</script>\r\n"
                                  "<div class=\"card\"><p class=\"person\">%4</p></div>\r\n")
                       .arg(c.name, c.tel, c.address, c.contact);
            break;
        case SiteLayout::KeywordLabels:
            body = QStringLiteral("<dl class=\"info\">\r\n")
                   + rows(QStringLiteral("<dt>%1</dt>\r\n<dd>%2</dd>\r\n"), {"公司名称", "联系人", "办公电话", "本公司详细地址信息", "主营产品"})
                   + QStringLiteral("<dt>经营范围</dt>\r\n<dd>%1销售</dd>\r\n</dl>\r\n").arg(c.name.left(6));
            break;
        case SiteLayout::Minified:
            body = QStringLiteral("<table class=\"info\">")
                   + rows(QStringLiteral("<tr><th>%1</th><td>%2</td></tr>"),
                          {"公司名称", "联&nbsp;系&nbsp;人", "电&nbsp;&nbsp;话", "地&nbsp;&nbsp;址", "主营产品"})
                   + QStringLiteral("</table>");
            break;
        case SiteLayout::DefinitionList:
            body = QStringLiteral("<dl class=\"info\">\r\n")
                   + rows(QStringLiteral("<dt>%1</dt>\r\n<dd>%2</dd>\r\n"), {"企业名称", "联系人", "联系电话", "公司地址", "经营范围"})
                   + QStringLiteral("</dl>\r\n");
            break;
        case SiteLayout::DivSpan:
            body = QStringLiteral("<div class=\"info\">\r\n")
                   + rows(QStringLiteral("<div class=\"row\"><span class=\"lbl\">%1</span> <span class=\"val\">%2</span></div>\r\n"),
                          {"公司名称：", "联　系　人：", "电　　话：", "地　　址：", "主营产品："})
                   + QStringLiteral("</div>\r\n");
            break;
        case SiteLayout::OneNode:
            body = QStringLiteral("<h1>%1</h1>\r\n<ul class=\"info\">\r\n<li>联系人：%2</li>\r\n<li>电话：%3</li>\r\n"
                                  "<li>地址：%4</li>\r\n<li>主营：机械设备</li>\r\n</ul>\r\n")
                       .arg(c.name, c.contact, c.tel, c.address);
            break;
        case SiteLayout::SpacedValues:
            body = QStringLiteral("<table>\r\n")
                   + rows(QStringLiteral("<tr><td>%1</td><td width=\"70.5%\">  %2  </td></tr>\r\n"),
                          {"公司名称：", "联系人：", "电话：", "地址：", "主营产品："})
                   + QStringLiteral("</table>\r\n");
            break;
        case SiteLayout::FontValues:
            body = QStringLiteral("<table>\r\n")
                   + rows(QStringLiteral("<tr><td>%1</td><td><font color=\"#103399\">%2</font></td></tr>\r\n"),
                          {"公司名称：", "联系人：", "电话：", "地址：", "主营产品："})
                   + QStringLiteral("</table>\r\n");
            break;
        }
        if (m_profile.layout == SiteLayout::LongPage)
            body.prepend(longProductList());
        QString html = QStringLiteral("<html>\r\n<head><title>%1 - 兴业企业名录网</title></head>\r\n<body>\r\n").arg(c.name)
                       + header() + body + footer() + QStringLiteral("</body>\r\n</html>\r\n");
        if (m_profile.layout == SiteLayout::Minified)
            html.remove(QStringLiteral("\r\n"));
        return html;
    }

    // A product list of 1 MB (as GBK) in front of a company's contact table: two texts an item.
    static const QString& longProductList()
    {
        static const QString list = [] {
            QString out = QStringLiteral("<ul class=\"products\">");
            for (int k = 0; out.size() * 2 < 1024 * 1024; ++k)
                out += QStringLiteral("<li><b>型号</b><i>A%1</i></li>").arg(k);
            return out + QStringLiteral("</ul>\r\n");
        }();
        return list;
    }

    LayoutSiteProfile m_profile;
    LoopbackHttpServer m_server;
    bool m_ok = false;
};

} // namespace torvane::test
