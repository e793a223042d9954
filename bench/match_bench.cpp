// Template matching over realistic detail pages: about 100 KB of GB18030 HTML each, analysed with
// a full engine's field templates (alternatives, plain cuts, lazy expressions, extra fields).
// Reports pages per second.
#include "BenchMain.h"
#include "harvest/Match.h"
#include "base/TextUtil.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

using namespace torvane;

namespace {

// Builds company pages and measures how fast templates extract their fields, in two ways.
// BM_GetCompany takes encoded pages through the whole analysis with templates prepared before the
// loop, while BM_GetMatchAllFields matches field by field on one decoded page. Both draw on the
// same pages and templates. The templates quote the page's markup and labels literally, down to
// the wide spaces inside the labels, so a change to the page text needs a matching change in
// EngineFields or kNameTemplate.
QString MakeDetailPage(int n)
{
    QString page = QStringLiteral(
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">\r\n<html><head>"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />\r\n"
        "<title>%1号企业 - 企业黄页 - 产品供应</title>\r\n<script type=\"text/javascript\">\r\n"
        "var _v = 1; function nav(i){ document.getElementById('m'+i).style.display='block'; }\r\n"
        "</script>\r\n<link href=\"/css/style.css\" rel=\"stylesheet\" type=\"text/css\" /></head><body>\r\n")
        .arg(n);
    // Navigation, product listings and news: the bulk of a real page.
    for (int i = 0; page.size() < 68000; ++i) {
        // The first arg puts the page number into %1 and the second puts the item number into %2,
        // so links and titles differ from item to item.
        page += QStringLiteral(
            "<div class=\"item\"><a href=\"/product/%1_%2.html\" target=\"_blank\" title=\"优质不锈钢管件 型号%2\">"
            "<img src=\"/img/p%2.jpg\" width=\"120\" height=\"90\" alt=\"\" /></a>\r\n<span class=\"pn\">"
            "优质不锈钢管件 型号%2</span><span class=\"pr\">价格：面议</span><p>本公司长期供应各类管件、阀门、"
            "法兰，质量可靠，欢迎来电洽谈。Quality pipe fittings, flanges &amp; valves.</p></div>\r\n")
            .arg(n).arg(i);
    }
    page += QStringLiteral(
        "<table class=\"card\" width=\"100%\" border=\"0\"><tr><td class=\"t\">公司名称：</td><td><b>%1号机械制造有限公司</b></td></tr>\r\n"
        "<tr><td class=\"t\">联 系 人：</td><td>张先生&nbsp;（销售经理）</td></tr>\r\n"
        "<tr><td class=\"t\">职　　务：</td><td>销售经理</td></tr>\r\n"
        "<tr><td class=\"t\">电　　话：</td><td>0755-8888%1</td></tr>\r\n"
        "<tr><td class=\"t\">传　　真：</td><td>0755-8889%1</td></tr>\r\n"
        "<tr><td class=\"t\">手　　机：</td><td>1380013%1</td></tr>\r\n"
        "<tr><td class=\"t\">地　　址：</td><td>广东省深圳市宝安区西乡街道工业路%1号</td></tr>\r\n"
        "<tr><td class=\"t\">邮　　编：</td><td>518000</td></tr>\r\n"
        "<tr><td class=\"t\">电子邮件：</td><td><a href=\"mailto:sales%1@example.com\">sales%1@example.com</a></td></tr>\r\n"
        "<tr><td class=\"t\">公司主页：</td><td><a href=\"http://www.example%1.com.cn\" target=\"_blank\">http://www.example%1.com.cn</a></td></tr>\r\n"
        "<tr><td class=\"t\">主营产品：</td><td>不锈钢管件、法兰、阀门、弯头、三通</td></tr></table>\r\n")
        .arg(n);
    page += QStringLiteral("<div class=\"intro\"><h3>公司简介</h3>");
    // size() counts UTF-16 units, and a Chinese character takes two bytes in GBK, so the encoded
    // page is larger than 80,000 bytes. The text added here also gives the FieldJj template a long
    // stretch to capture.
    while (page.size() < 80000)
        page += QStringLiteral("本公司成立于一九九八年，是一家专业生产不锈钢管件的企业，拥有先进的生产设备和完善的检测手段。");
    page += QStringLiteral("</div>\r\n<div id=\"foot\">Copyright &copy; 2008 版权所有 <a href=\"/about.html\">关于我们</a></div></body></html>\r\n");
    return page;
}

std::array<QString, FieldCount> EngineFields()
{
    // Slots not assigned below stay empty. FieldName is one of them, because the name template is
    // kept separately.
    std::array<QString, FieldCount> f;
    // "||" separates alternatives. The first lacks the spaces that the page has in this label, so
    // the second one matches and captures 张先生, stopping at the &nbsp;.
    f[FieldLxr] = QStringLiteral("联系人：</td><td>(.*?)</td>||联 系 人：</td><td>(.*?)&nbsp;");
    f[FieldZw] = QStringLiteral("职　　务：</td><td>(:SP:)</td>");
    f[FieldJyfw] = QStringLiteral("主营产品：</td><td>(.*?)</td>");
    // The first alternative wants a digit straight after an unspaced label, which the page does
    // not have, so the search goes on to the table cell of the second.
    f[FieldTel] = QStringLiteral("电话：(\\d[\\d-]+)||电　　话：</td><td>(.*?)</td>");
    f[FieldFax] = QStringLiteral("传　　真：</td><td>(:SP:)</td>");
    // Requires eleven digits, which the page supplies only when its number has four: 1380013 and
    // 1000 make 13800131000.
    f[FieldMobile] = QStringLiteral("手　　机：</td><td>(1\\d{10})</td>");
    f[FieldAddress] = QStringLiteral("地　　址：</td><td>(.*?)</td>");
    f[FieldPostcode] = QStringLiteral("邮　　编：</td><td>(\\d{6})");
    f[FieldEmail] = QStringLiteral("mailto:([\\w.-]+@[\\w.-]+)\"");
    f[FieldUrl] = QStringLiteral("公司主页：</td><td><a href=\"(.*?)\"");
    f[FieldJj] = QStringLiteral("<h3>公司简介</h3>(.*?)</div>");
    // The lazy group ends at the first " - ", so page 1000 gives 1000号企业 and not the rest of the
    // title.
    f[FieldCs1] = QStringLiteral("<title>(.*?) - ");
    f[FieldCs2] = QStringLiteral("价格：(:SP:)</span>");
    f[FieldCs3] = QStringLiteral("成立于(.*?)，");
    return f;
}

// The page has no h1 element, so the first alternative fails and the name comes from the table
// cell.
const QString kNameTemplate = QStringLiteral("<h1>(.*?)</h1>||公司名称：</td><td>(.*?)</td>");

QList<QByteArray> Pages()
{
    // Generated and encoded once, on the first call. Returning the list by value is cheap because
    // QList shares its data until one copy is changed.
    static QList<QByteArray> pages = [] {
        QList<QByteArray> p;
        // Numbers from 1000 to 1015 keep to four digits, as the mobile number template needs.
        for (int i = 0; i < 16; ++i)
            p << ToGbk(MakeDetailPage(1000 + i));
        return p;
    }();
    return pages;
}

void BM_GetCompany(benchmark::State& state)
{
    const QList<QByteArray> pages = Pages();
    const EngineTemplates engine(kNameTemplate, EngineFields(), 0); // compiled once per engine
    DetailHooks hooks;
    // The hooks return at once, an empty page for a fetch and the link unchanged for a join, so no
    // network time enters the measurement.
    hooks.fetch = [](const QString&, bool, bool) { return QByteArray(); };
    hooks.joinUrl = [](const QString&, const QString& l) { return l; };
    CompanyFields fields;
    qsizetype i = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        // Cycles through the sixteen pages, so page 0 comes round again at the seventeenth pass.
        const QByteArray& page = pages.at(i++ % pages.size());
        GetCompany(QStringLiteral("http://www.example.com/co/1.html"), page, engine, hooks, &fields);
        benchmark::DoNotOptimize(fields);
        bytes += page.size();
    }
    // Looks at the fields left by the last page. Without this check, templates that fail to match
    // would still produce a rate, but one for the wrong work.
    if (fields[FieldName].isEmpty() || fields[FieldJj].isEmpty())
        state.SkipWithError("templates did not match the page");
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(bytes);
    state.counters["page KB"] = double(pages.first().size()) / 1024;
}
BENCHMARK(BM_GetCompany)->Unit(benchmark::kMicrosecond);

// The same fields through GetMatch with the process-wide expression cache (engine editor and CLI
// path), on an already decoded page.
void BM_GetMatchAllFields(benchmark::State& state)
{
    // Decoding happens before the loop, so unlike BM_GetCompany this rate leaves it out.
    const QString page = FromGbk(Pages().first());
    std::array<QString, FieldCount> f = EngineFields();
    f[FieldName] = kNameTemplate;
    for (auto _ : state) {
        for (int k = 0; k < FieldCount; ++k)
            benchmark::DoNotOptimize(GetMatch(page, f[size_t(k)], FieldLimit(Field(k))));
    }
    // One iteration covers all the fields of a page, so iterations per second are pages per
    // second: 2,000 in 4 seconds gives 500.
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetMatchAllFields)->Unit(benchmark::kMicrosecond);

} // namespace

TORVANE_BENCHMARK_MAIN()
