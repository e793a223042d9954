// Copying a program directory's files into an empty team store (`store copy --to`) and back into
// new files (`store copy --from`), with 200,000 generated records (and the shipped engine
// library). Reports the seconds of each copy and the rows per second of the records.
//
//   bench_store_copy [RECORDS]
#include "BenchMain.h"
#include "pgserver/PgServer.h"
#include "store/TeamStore.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace torvane;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int records = argc == 2 ? std::atoi(argv[1]) : 200000;
    QString why;
    test::PgServer* pg = test::PgServer::instance(&why);
    if (!pg) {
        std::fprintf(stderr, "bench_store_copy: %s\n", qPrintable(why));
        return 1;
    }
    bench::ProgramDirectory files;
    // Records as a harvest stores them: every column of a company filled, a few repeats of a
    // company of one page (which the team store keeps once).
    if (!files.db.company.exec(
            QStringLiteral("with recursive n(i) as (select 1 union all select i+1 from n where i<?) "
                           "insert into cominfo(name,lxr,zw,tel,mobile,fax,email,url,address,postcode,jyfw,notefrom,engineid,loaddate) "
                           "select '某某机械制造有限公司'||i, '张先生', '经理', '0571-8'||substr('0000000'||i,-7), '139'||substr('00000000'||i,-8), "
                           "'(0571)8889'||(i%10000), 'sales'||i||'@example.com', 'http://www.example.com/'||i, "
                           "'浙江省杭州市西湖区文三路'||(i%997)||'号', '310000', '机械设备、五金交电、电子产品的销售', "
                           "'http://127.0.0.1/company/'||i||'.htm', 1+i%50, '2026-01-01 10:00' from n"),
            {records})) {
        std::fprintf(stderr, "bench_store_copy: cannot make the records: %s\n", qPrintable(files.db.company.lastError()));
        return 1;
    }
    std::printf("%d records\n", records);

    const QString url = pg->createDatabase();
    Connections store;
    if (!store.openStore(url, false)) {
        std::fprintf(stderr, "bench_store_copy: %s\n", qPrintable(store.error));
        return 1;
    }
    QString error;
    QElapsedTimer clock;
    clock.start();
    if (!InitTeamStore(store, QStringLiteral(TORVANE_DATA_DIR), false, &error)) {
        std::fprintf(stderr, "bench_store_copy: cannot make the tables: %s\n", qPrintable(error));
        return 1;
    }
    CopyReport r = CopyStore(files.db, store);
    double seconds = clock.elapsed() / 1000.0;
    if (!r.ok) {
        std::fprintf(stderr, "bench_store_copy: copy --to failed: %s\n", qPrintable(r.error));
        return 1;
    }
    std::printf("copy --to:   %7.1f s  %9.0f records/s\n", seconds, records / seconds);

    bench::ProgramDirectory back;
    back.db.company.exec(QStringLiteral("delete from cominfo"));
    for (const StoreTable& t : StoreTables())
        (t.inMain ? back.db.main : back.db.company).exec(QStringLiteral("delete from ") + t.name);
    clock.restart();
    r = CopyStore(store, back.db);
    seconds = clock.elapsed() / 1000.0;
    if (!r.ok) {
        std::fprintf(stderr, "bench_store_copy: copy --from failed: %s\n", qPrintable(r.error));
        return 1;
    }
    std::printf("copy --from: %7.1f s  %9.0f records/s\n", seconds, records / seconds);
    store.close();
    pg->dropDatabase(url);
    return 0;
}
