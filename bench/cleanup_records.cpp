// Clean-up over a generated company database of 1,000,000 records: duplicate removal by company
// name with 10% duplicates, formatting 1,000,000 telephone numbers, and compacting the file.
// Each benchmark builds its own database first (not timed) and runs once.
// Run: build/bench/bench_cleanup_records
#include "BenchMain.h"
#include "companies/Cleanup.h"
#include "store/Compact.h"
#include "store/Connections.h"
#include "version.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <memory>

using namespace torvane;

namespace {

// Times three clean-up operations on a generated company database, and one string function by
// itself. The database benchmarks follow one pattern: with the clock paused they build a
// BigDatabase, resume for the operation, then pause again to check the outcome and destroy the
// database. A database can't serve twice because the operation changes it. The expected counts
// come from the two constants and the formulas in the insert, so these must change together.
constexpr int kRecords = 1000000;
constexpr int kDistinct = 900000; // names repeat from record 900,000 on: 100,000 duplicates

struct BigDatabase : bench::ProgramDirectory {
    BigDatabase()
    {
        // The bound values are the row count and then the name modulus. Records 1 and 900,001 both
        // get name suffix 1, which makes them duplicates, while substr pads the telephone to a
        // fixed length: record 42 gets 0571-80000042.
        db.company.exec(QStringLiteral(
                            "with recursive n(i) as (select 1 union all select i+1 from n where i<?) "
                            "insert into cominfo(name,lxr,tel,fax,email,url,address,notefrom,engineid,loaddate) "
                            "select '某某机械制造有限公司'||(i%?), '张先生', '0571-8'||substr('0000000'||i,-7), "
                            "'(0571)8889'||(i%10000), 'Sales'||i||'@Example.com', 'http://www.example.com/', "
                            "'浙江省杭州市西湖区文三路'||(i%997)||'号', 'http://127.0.0.1/company/'||i||'.htm', 1+i%50, "
                            "'2026-01-01 10:00' from n"),
                        {kRecords, kDistinct});
    }
    QString companyFile() const { return dir.path() + QStringLiteral("/cominfo.jdb"); }
};

void BM_RemoveDuplicates(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto big = std::make_unique<BigDatabase>();
        state.ResumeTiming();
        const DedupResult r = RemoveDuplicates(big->db.main, big->db.company, QStringLiteral("name"), QString());
        state.PauseTiming();
        if (!r.ok || r.removed != kRecords - kDistinct)
            state.SkipWithError("unexpected result");
        state.counters["removed"] = double(r.removed);
        // Tearing down the database and its directory takes time too, so it happens before the
        // clock resumes.
        big.reset();
        state.ResumeTiming();
    }
}

void BM_FormatTelephones(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto big = std::make_unique<BigDatabase>();
        FormatOptions options;
        options.telLayout = QStringLiteral("(010)99996666");
        state.ResumeTiming();
        const FormatResult r = FormatRecords(big->db.company, options, QString());
        state.PauseTiming();
        // The generated telephones are all in the dashed form and the layout asks for brackets, so
        // every record has to be rewritten.
        if (!r.ok || r.written != kRecords)
            state.SkipWithError("unexpected result");
        state.counters["written"] = double(r.written);
        big.reset();
        state.ResumeTiming();
    }
}

void BM_CompactFile(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto big = std::make_unique<BigDatabase>();
        // A tenth of the records deleted, as after a duplicate removal.
        big->db.company.exec(QStringLiteral("delete from cominfo where id%10=0"));
        // In WAL mode this moves the deletions into the main file and empties the log, so the size
        // taken below covers the whole database.
        big->db.company.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        big->db.company.close();
        const QString file = big->companyFile();
        const double before = double(QFileInfo(file).size());
        state.ResumeTiming();
        QString error;
        const bool ok = CompactDatabaseFile(file, big->config.companyPassword, &error);
        state.PauseTiming();
        if (!ok)
            state.SkipWithError(error.toUtf8().constData());
        state.counters["MB_before"] = before / 1e6;
        // A new QFileInfo reads the size again after compacting.
        state.counters["MB_after"] = double(QFileInfo(file).size()) / 1e6;
        big.reset();
        state.ResumeTiming();
    }
}

// The number rewrite alone.
void BM_ReformatNumber(benchmark::State& state)
{
    // The inputs differ in shape: a plain landline, one with text around it, a mobile number and a
    // text without digits. The index n % 4 below relies on there being four.
    const QString inputs[] = {QStringLiteral("0571-88776655"), QStringLiteral("Tel:0755-12345678 ext 8"),
                              QStringLiteral("13912345678"), QStringLiteral("暂无")};
    qint64 n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReformatNumber(inputs[n % 4], QStringLiteral("+86-010-99996666")));
        ++n;
    }
    state.SetItemsProcessed(n);
}

} // namespace

BENCHMARK(BM_RemoveDuplicates)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FormatTelephones)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CompactFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReformatNumber);

TORVANE_BENCHMARK_MAIN()
