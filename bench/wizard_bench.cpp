// The engine wizard's page analysis: the tokenizer over a large category page (about 1 MB, a
// thousand company links among navigation and scripts), the link extraction and the field
// templates from two company pages of about 100 KB. Reports bytes per second of page text.
#include "BenchMain.h"
#include "engines/HTMLPars.h"
#include "harvest/EngineWizard.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

using namespace torvane;

namespace {

QString MakeCategoryPage()
{
    QString page = QStringLiteral("<html><head><title>机械企业名录</title>\r\n<script type=\"text/javascript\">\r\n"
                                  "function go(n){ if (n < 1) return; location.href='list_'+n+'.htm'; }\r\n</script>\r\n"
                                  "</head><body>\r\n");
    // The limit counts UTF-16 units, not bytes: 500,000 of them at two bytes each make the 1 MB
    // page. The last row may run past the limit, and the closing piece is added on top.
    for (int i = 0; page.size() < 500000; ++i) {
        // One arg(i) fills all three %1 places, so row 7 links to /company/7.htm, is titled 第7号
        // and carries the comment "item 7".
        page += QStringLiteral("<li class=\"c\"><a href=\"/company/%1.htm\" target=\"_blank\" title='详细信息'>"
                               "<font color=\"#003399\">第%1号机械制造有限公司</font></a> <span>主营：管件、阀门、法兰"
                               "</span><!-- item %1 --></li>\r\n")
                    .arg(i);
    }
    return page + QStringLiteral("<div><a href=\"list_2.htm\">下一页</a></div></body></html>");
}

// Pages made with different n share their product blocks and differ just in the table's values:
// n=1 gives 0755-88881, n=2 gives 0755-88882.
QString MakeCompanyPage(int n)
{
    QString page = QStringLiteral("<html><head><title>企业详情</title></head><body>\r\n");
    for (int i = 0; page.size() < 50000; ++i)
        page += QStringLiteral("<div class=\"p\"><a href=\"/p/%1.htm\">产品%1</a><p>本公司长期供应各类管件。</p></div>\r\n").arg(i);
    // arg(n) belongs to this literal and is applied before the +, so the product blocks are not
    // searched for markers again.
    return page + QStringLiteral("<table><tr><td>公司名称：</td><td>第%1号有限公司</td></tr>\r\n"
                                 "<tr><td>联系人：</td><td>张先生%1</td></tr>\r\n<tr><td>电话：0755-8888%1</td></tr>\r\n"
                                 "<tr><td>地址：</td><td>深圳市工业路%1号</td></tr></table></body></html>")
                      .arg(n);
}

QList<TCom> Fields()
{
    // The label column is Chinese and must go through fromUtf8; fromLatin1 would make one
    // character of each UTF-8 byte.
    const char* rows[][2] = {{"comname", "公司名称,公司名"}, {"comlxr", "联系人"}, {"comzw", "职位"},
                             {"comjyfw", "经营范围"},       {"comtel", "电话"},   {"comaddress", "地址"}};
    QList<TCom> out;
    for (const auto& r : rows)
        out.append({0, QString::fromLatin1(r[0]), QString(), QString::fromUtf8(r[1])});
    return out;
}

void BM_Tokenize(benchmark::State& state)
{
    // Built before the loop, so making the page is not timed. The parser is new in each pass, so
    // its construction and destruction are.
    const QString page = MakeCategoryPage();
    for (auto _ : state) {
        THTMLParser p;
        p.setText(page);
        p.parse();
        benchmark::DoNotOptimize(p.count());
    }
    // Two bytes per UTF-16 unit.
    state.SetBytesProcessed(state.iterations() * page.size() * 2);
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond);

void BM_ExtractLinks(benchmark::State& state)
{
    const QString page = MakeCategoryPage();
    const QStringList urlkey = {"font", "b", "span", "br"};
    for (auto _ : state)
        benchmark::DoNotOptimize(ExtractLinks(page, urlkey).texts.size());
    state.SetBytesProcessed(state.iterations() * page.size() * 2);
}
BENCHMARK(BM_ExtractLinks)->Unit(benchmark::kMillisecond);

void BM_FieldTemplates(benchmark::State& state)
{
    const QString a = MakeCompanyPage(1);
    const QString b = MakeCompanyPage(2);
    WizardKeywords keywords;
    keywords.comname = {"公司"};
    // A new wizard per pass starts without the previous pass's results; building Fields() is part
    // of the measured time.
    for (auto _ : state) {
        TEngineWizard wizard(Fields(), keywords);
        wizard.deriveFieldTemplates(a, b, {});
        benchmark::DoNotOptimize(wizard.fieldResults().size());
    }
    state.SetBytesProcessed(state.iterations() * (a.size() + b.size()) * 2);
}
BENCHMARK(BM_FieldTemplates)->Unit(benchmark::kMillisecond);

} // namespace

TORVANE_BENCHMARK_MAIN()
