// The HTML tokenizer over ordinary pages and over the pages a hostile or broken site can serve:
// comments that never close, attributes without a name, one tag with a million attributes, a
// page that is one 5 MB line. Each case reports the page's bytes per second (bytes as served:
// GBK, one byte per ASCII character) and the peak heap growth while tokenizing as a multiple of
// the page's size (peak_x). The wizard cases run the engine wizard's offline analysis (links,
// company pattern, list template, text nodes and field templates) over a hostile 1 MB page.
//
// The peak is measured by counting every malloc of the process (Qt's strings and lists
// allocate through it), so it covers the tokenizer's own storage and every copy it makes.
#include "BenchMain.h"
#include "base/TextUtil.h"
#include "engines/HTMLPars.h"
#include "harvest/EngineWizard.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

using namespace torvane;

// ---------------------------------------------------------------- heap accounting

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<long long> g_heapNow{0};
std::atomic<long long> g_heapPeak{0};

void counted(void* p)
{
    if (!p)
        return;
    const long long now = g_heapNow.fetch_add(static_cast<long long>(malloc_usable_size(p))) + static_cast<long long>(malloc_usable_size(p));
    long long peak = g_heapPeak.load();
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
    }
}

void uncounted(void* p)
{
    if (p)
        g_heapNow.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}

// Peak heap growth over the heap in use when it was constructed.
struct HeapPeak {
    long long base = g_heapNow.load();
    HeapPeak() { g_heapPeak.store(base); }
    long long growth() const { return g_heapPeak.load() - base; }
};

} // namespace

extern "C" {
void* malloc(size_t size) noexcept
{
    void* p = __libc_malloc(size);
    counted(p);
    return p;
}
void* calloc(size_t count, size_t size) noexcept
{
    void* p = __libc_calloc(count, size);
    counted(p);
    return p;
}
void* realloc(void* old, size_t size) noexcept
{
    const long long before = old ? static_cast<long long>(malloc_usable_size(old)) : 0;
    void* p = __libc_realloc(old, size);
    if (!p && size != 0)
        return p; // the old block stays
    g_heapNow.fetch_sub(before);
    counted(p);
    return p;
}
void free(void* p) noexcept
{
    uncounted(p);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t size) noexcept
{
    void* p = __libc_memalign(alignment, size);
    counted(p);
    return p;
}
void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    return memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
    void* p = memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}

// ---------------------------------------------------------------- pages

namespace {

constexpr qsizetype kMB = 1 << 20;

// The size of the "1 MB" pages; TORVANE_BENCH_PAGE_KB makes them smaller (or larger), for a
// tokenizer that is too slow to finish a full page.
qsizetype PageBytes()
{
    const int kb = qEnvironmentVariableIntValue("TORVANE_BENCH_PAGE_KB");
    return kb > 0 ? qsizetype(kb) * 1024 : kMB;
}

// Repeats piece (with %1 numbered) after head until the page holds about bytes characters.
QString repeated(const QString& head, const QString& piece, qsizetype bytes, const QString& tail = {})
{
    QString page = head;
    page.reserve(bytes + piece.size() + tail.size() + 16);
    for (int i = 0; page.size() + tail.size() < bytes; ++i)
        page += piece.contains(QLatin1String("%1")) ? piece.arg(i) : piece;
    return page + tail;
}

// A directory list page of the usual kind: tables, links, scripts, styles and comments.
QString OrdinaryPage(qsizetype bytes, bool oneLine)
{
    const QString br = oneLine ? QString() : QStringLiteral("\r\n");
    const QString head = QStringLiteral("<html><head><title>机械企业名录</title>") + br
                         + QStringLiteral("<style>td{font-size:12px} a>b{}</style>") + br
                         + QStringLiteral("<script type=\"text/javascript\">function go(n){ if (n < 1) return; "
                                          "location.href='list_'+n+'.htm'; }</script>")
                         + br + QStringLiteral("</head><body><table width=\"100%\" border=0>") + br;
    const QString row = QStringLiteral("<tr class=\"row\"><td width=\"70%\"><a href=\"/company/%1.htm\" target=_blank "
                                       "title='详细信息'><font color=\"#003399\">第%1号机械制造有限公司</font></a></td>")
                        + br
                        + QStringLiteral("<td>联系人：张先生 &nbsp; 电话：0755-8888%1<br>主营：管件、阀门、法兰</td>"
                                         "<!-- row %1 --></tr>")
                        + br;
    return repeated(head, row, bytes,
                    QStringLiteral("</table><div><a href=\"list_2.htm\">下一页</a></div></body></html>"));
}

QString UnclosedComments(qsizetype bytes)
{
    return repeated(QStringLiteral("<html><body>"), QStringLiteral("<!-- 第%1号 > 有限公司 "), bytes);
}

QString NamelessEquals(qsizetype bytes)
{
    return repeated(QStringLiteral("<html><body><a href=\"/c/1.htm\""), QStringLiteral(" =x"), bytes,
                    QStringLiteral(">公司</a></body></html>"));
}

QString ManyAttributes(qsizetype count)
{
    QString page = QStringLiteral("<html><body><div");
    page.reserve(count * 5 + 64);
    for (qsizetype i = 0; i < count; ++i)
        page += QStringLiteral(" a=1");
    return page + QStringLiteral(">公司</div></body></html>");
}

struct Form {
    const char* name;
    QString page;
};

// The hostile forms in pages of about bytes characters (the attribute tag holds a quarter as
// many attributes).
QList<Form> HostileForms(qsizetype bytes)
{
    return {{"unclosed_comments", UnclosedComments(bytes)},
            {"nameless_equals", NamelessEquals(bytes)},
            {"many_attributes", ManyAttributes(bytes / 4)},
            {"single_line", OrdinaryPage(bytes, true)}};
}

void Tokenize(benchmark::State& state, const QString& page)
{
    const double bytes = double(GbkLength(page));
    long long peak = 0;
    qsizetype items = 0;
    for (auto _ : state) {
        const HeapPeak heap;
        {
            THTMLParser p;
            p.setErrorCallback([](const QString&, const QString&) {});
            p.setText(page);
            p.parse();
            items = p.count();
            benchmark::DoNotOptimize(items);
        }
        peak = std::max(peak, heap.growth());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
    state.counters["page_MB"] = bytes / kMB;
    state.counters["items"] = double(items);
    state.counters["peak_x"] = double(peak) / bytes;
}

void BM_TokenizeOrdinary(benchmark::State& state)
{
    Tokenize(state, OrdinaryPage(PageBytes(), false));
}
BENCHMARK(BM_TokenizeOrdinary)->Unit(benchmark::kMillisecond);

void BM_TokenizeUnclosedComments(benchmark::State& state)
{
    Tokenize(state, UnclosedComments(PageBytes()));
}
BENCHMARK(BM_TokenizeUnclosedComments)->Unit(benchmark::kMillisecond);

void BM_TokenizeNamelessEquals(benchmark::State& state)
{
    Tokenize(state, NamelessEquals(PageBytes()));
}
BENCHMARK(BM_TokenizeNamelessEquals)->Unit(benchmark::kMillisecond);

void BM_TokenizeMillionAttributes(benchmark::State& state)
{
    Tokenize(state, ManyAttributes(PageBytes() == kMB ? 1000000 : PageBytes() / 4));
}
BENCHMARK(BM_TokenizeMillionAttributes)->Unit(benchmark::kMillisecond);

void BM_TokenizeSingleLine5MB(benchmark::State& state)
{
    Tokenize(state, OrdinaryPage(5 * PageBytes(), true));
}
BENCHMARK(BM_TokenizeSingleLine5MB)->Unit(benchmark::kMillisecond);

QList<TCom> Fields()
{
    const char* rows[][2] = {{"comname", "公司名称,公司名"}, {"comlxr", "联系人"}, {"comzw", "职位"},
                             {"comjyfw", "经营范围"},       {"comtel", "电话"},   {"comaddress", "地址"}};
    QList<TCom> out;
    for (const auto& r : rows)
        out.append({0, QString::fromLatin1(r[0]), QString(), QString::fromUtf8(r[1])});
    return out;
}

// The wizard's analysis of a hostile 1 MB category page, then of that page as both company
// pages (the second with its numbers changed, so that values differ).
void BM_WizardOnHostilePage(benchmark::State& state)
{
    const Form form = HostileForms(PageBytes()).at(state.range(0));
    QString other = form.page;
    other.replace(QLatin1Char('1'), QLatin1Char('2'));
    WizardKeywords keywords;
    keywords.comname = {QStringLiteral("公司")};
    keywords.urlkey = {QStringLiteral("font"), QStringLiteral("b"), QStringLiteral("span"), QStringLiteral("br")};
    const QString address = QStringLiteral("http://127.0.0.1/list_1.htm");
    for (auto _ : state) {
        const WizardLinks links = ExtractLinks(form.page, keywords.urlkey);
        QString first;
        benchmark::DoNotOptimize(DetailPattern(links, keywords.comname, &first));
        benchmark::DoNotOptimize(ListTemplateFromLinks(address, links));
        TEngineWizard wizard(Fields(), keywords);
        wizard.deriveFieldTemplates(form.page, other, {});
        benchmark::DoNotOptimize(wizard.fieldResults().size());
    }
    state.SetLabel(form.name);
    state.counters["page_MB"] = double(GbkLength(form.page)) / kMB;
}
BENCHMARK(BM_WizardOnHostilePage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

TORVANE_BENCHMARK_MAIN()
