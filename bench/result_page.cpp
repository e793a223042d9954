// Paging through a large company database: 1,000,000 records, one page of 200 (count included)
// for the first, a middle and the last page of the engine that holds them, of a small engine
// stored among them, and of a favourites category.
// Run: build/bench/bench_result_page   (the database is built once, which takes a while)
#include "BenchMain.h"
#include "companies/ResultPage.h"
#include "store/Connections.h"
#include "version.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace torvane;

namespace {

constexpr int kRecords = 1000000;

struct BigDatabase : bench::ProgramDirectory {
    BigDatabase()
    {
        Database& c = db.company;
        c.begin();
        Query ins(c, QStringLiteral("insert into cominfo(name,tel,address,email,notefrom,engineid,favid,jj) "
                                    "values(?,?,?,?,?,?,?,?)"));
        for (int i = 0; i < kRecords; ++i) {
            // Engine 1 holds almost everything; every 100th record belongs to engine 2 and every
            // 50th is filed in favourites category 3.
            ins.reset();
            ins.bind(0, QStringLiteral("某某机械制造有限公司%1").arg(i));
            ins.bind(1, QStringLiteral("0571-8888%1").arg(i % 10000));
            ins.bind(2, QStringLiteral("浙江省杭州市西湖区文三路%1号").arg(i % 997));
            ins.bind(3, QStringLiteral("sales%1@example.com").arg(i));
            ins.bind(4, QStringLiteral("http://127.0.0.1/company/%1.htm").arg(i));
            ins.bind(5, i % 100 == 0 ? 2 : 1);
            ins.bind(6, i % 50 == 0 ? 3 : 0);
            ins.bind(7, QStringLiteral("本公司专业生产各类机械设备。"));
            ins.exec();
        }
        c.commit();
    }
};

BigDatabase& big()
{
    static BigDatabase b;
    return b;
}

void run(benchmark::State& state, ResultSource source, int which)
{
    Database& c = big().db.company;
    const ResultPage probe = LoadResultPageData(c, source, 1, 200);
    const int page = which == 0 ? 1 : which == 1 ? qMax(1, probe.pageCount / 2) : qMax(1, probe.pageCount);
    for (auto _ : state) {
        const ResultPage p = LoadResultPageData(c, source, page, 200);
        benchmark::DoNotOptimize(p.rows.size());
    }
    state.counters["records"] = double(probe.total);
    state.counters["page"] = page;
}

} // namespace

static void BM_EnginePage(benchmark::State& s) { run(s, {1, {}, 0}, int(s.range(0))); }
static void BM_SmallEnginePage(benchmark::State& s) { run(s, {2, {}, 0}, int(s.range(0))); }
static void BM_FavouritesPage(benchmark::State& s) { run(s, {0, {}, 3}, int(s.range(0))); }
static void BM_ConditionPage(benchmark::State& s)
{
    run(s, {0, QStringLiteral("name like '%机械%' and engineid=2"), 0}, int(s.range(0)));
}
BENCHMARK(BM_EnginePage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallEnginePage)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FavouritesPage)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConditionPage)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

TORVANE_BENCHMARK_MAIN()
