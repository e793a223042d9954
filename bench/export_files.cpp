// Exports from a generated company database of 1,000,000 records: the first 60,000 to .xls and
// .xlsx, and all of them to .csv and .txt. Each run includes counting, reading, writing beside
// the target, the rename and the LastExport mark.
// Run: build/bench/bench_export_files   (the database is built once)
#include "BenchMain.h"
#include "export/Export.h"
#include "store/Connections.h"
#include "version.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace torvane;

namespace {

// Compares complete exports with two partial ones over a single database that all the benchmarks
// share. The export cases differ only in file name and record condition, and exportTo runs the
// loop for them. BM_CsvWriterOnly leaves out ExportRecords, and BM_ReadOnly leaves out the writer
// as well, so comparing the rates shows what each stage costs.
constexpr int kRecords = 1000000;

struct BigDatabase : bench::ProgramDirectory {
    BigDatabase()
    {
        // Names end in the record number and so are all different. The jyfw text holds commas and
        // double quotes, which makes the CSV writer quote the field and double the quotes inside
        // it.
        db.company.exec(QStringLiteral(
                            "with recursive n(i) as (select 1 union all select i+1 from n where i<?) "
                            "insert into cominfo(name,lxr,zw,tel,fax,mobile,address,postcode,jyfw,email,url,jj,notefrom,"
                            "engineid,loaddate) select '某某机械制造有限公司'||i, '张先生', '经理', '0571-8888'||(i%10000), "
                            "'0571-8889'||(i%10000), '1380000'||(i%10000), '浙江省杭州市西湖区文三路'||(i%997)||'号', '310000', "
                            "'机械设备, 五金工具, \"精密\"零件', 'sales'||i||'@example.com', 'http://www.example.com/', "
                            "'本公司专业生产各类机械设备。', 'http://127.0.0.1/company/'||i||'.htm', 1, '2026-01-01 10:00' from n"),
                        {kRecords});
    }
};

BigDatabase& big()
{
    // Built on the first call, which comes from a running benchmark, so the QCoreApplication
    // already exists. An object at namespace scope would be constructed before main.
    static BigDatabase b;
    return b;
}

void exportTo(benchmark::State& state, const char* name, const char* condition)
{
    // Taken before the loop, so that building the database on first use is not timed.
    BigDatabase& b = big();
    // The path is the same in each pass, so later passes export over the file left by the first.
    const QString path = b.dir.path() + QLatin1Char('/') + QLatin1String(name);
    qint64 records = 0;
    for (auto _ : state) {
        const ExportResult r = ExportRecords(b.db.company, path, QStringLiteral("*"), QLatin1String(condition));
        if (!r.ok)
            state.SkipWithError(r.error.toUtf8().constData());
        records = r.records;
    }
    state.counters["records"] = double(records);
    // This flag multiplies the value by the number of iterations before dividing by the time:
    // 60,000 records a pass at half a second each shows as 120,000 per second.
    state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsIterationInvariantRate);
}

// The writer alone over the rows, without the count and the mark.
void BM_CsvWriterOnly(benchmark::State& state)
{
    BigDatabase& b = big();
    const QString path = b.dir.path() + QStringLiteral("/only.csv");
    for (auto _ : state) {
        // A new reader in each pass starts again at the first row, so the query is part of the
        // time.
        ExportRows rows(b.db.company, QStringLiteral("select * from cominfo order by id"));
        QString error;
        if (!WriteCsvExport(rows, path, &error))
            state.SkipWithError(error.toUtf8().constData());
    }
    state.counters["records/s"] = benchmark::Counter(double(kRecords), benchmark::Counter::kIsIterationInvariantRate);
}

// The floor: reading every value of every record without writing anything.
void BM_ReadOnly(benchmark::State& state)
{
    BigDatabase& b = big();
    for (auto _ : state) {
        ExportRows rows(b.db.company, QStringLiteral("select * from cominfo order by id"));
        // Adding up the sizes makes the loop visit each value, and DoNotOptimize below keeps the
        // compiler from dropping the sum.
        size_t bytes = 0;
        const int n = int(rows.columns().size());
        while (rows.next())
            for (int i = 0; i < n; ++i)
                bytes += rows.view(i).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["records/s"] = benchmark::Counter(double(kRecords), benchmark::Counter::kIsIterationInvariantRate);
}

// A sheet in the .xls format holds at most 65,536 rows, so this case stays below that.
void BM_Xls60000(benchmark::State& state) { exportTo(state, "data.xls", "id<=60000"); }
void BM_Xlsx60000(benchmark::State& state) { exportTo(state, "data.xlsx", "id<=60000"); }
void BM_Csv1000000(benchmark::State& state) { exportTo(state, "data.csv", "1=1"); }
void BM_Txt1000000(benchmark::State& state) { exportTo(state, "data.txt", "1=1"); }

} // namespace

// Registered first, so in a full run this benchmark is the one that builds the shared database.
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CsvWriterOnly)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Xls60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xlsx60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Csv1000000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Txt1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

TORVANE_BENCHMARK_MAIN()
