// The progress display of the long verbs besides harvest: on a terminal one status line rewritten
// in place, with --quiet nothing on standard error, and the result on standard output the same
// whatever standard error is.
#include "store/Connections.h"
#include "support/CliRunner.h"
#include "support/TestSupport.h"
#include "support/WizardSite.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

struct CliProgress : CliProgramTest {
    WizardSite site;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CliProgramTest::SetUp());
        Connections db;
        ASSERT_TRUE(dir.open(db));
        ASSERT_TRUE(db.main.exec("insert into engine(id,name,hy,dq,bz) values(9901,'a',9931,0,0)"));
        ASSERT_TRUE(db.company.exec("insert into cominfo(id,name,engineid,tel,email) values"
                                    "(5,'甲','9901','020-87654321','m@x.cn'),(9,'乙','9901','',''),"
                                    "(12,'丙','9901','','')"));
    }
};

} // namespace

TEST_F(CliProgress, LongVerbsRewriteOneStatusLineOnATerminal)
{
    struct Case {
        const char* name;
        QStringList args;
        // Puts back before each run what the previous run changed, so that every run has the
        // same work to do (a statement on the company database, or none).
        const char* prepare;
        // The last state the status line shows.
        QString status;
        // What --verbose writes: the verb's own line per step; empty for a verb without lines of
        // its own, which shows the status line then too.
        QString verbose;
    };
    const QString clock = QStringLiteral(" \\| 0:00:\\d\\d");
    const Case cases[] = {
        {"export", {"export", dir.file("out.csv")}, nullptr, "exported 3 records" + clock, {}},
        {"dedup", {"dedup", "--field", "name"}, "insert into cominfo(id,name,engineid) values(40,'甲','9901')",
         "正在统计名录数量：1/1 1/1" + clock, {}},
        {"format", {"format", "--lower-email"}, "update cominfo set email='M@X.CN' where id=5", "records 3/3" + clock, {}},
        {"compact", {"compact"}, nullptr,
         (TeamStoreRun() ? QStringLiteral("compacting the team store") : QStringLiteral("compacting cominfo\\.jdb")) + clock,
         {}},
        {"wizard", {"wizard", site.url("/list_1.htm")}, nullptr, "checking the templates" + clock,
         "fetching the category page\nanalysing links\nfetching list page 1\nfetching list page 3\n"
         "fetching company page 1 of 3\nfetching company page 2 of 3\nfetching company page 3 of 3\n"
         "building templates\nfetching list page 2\nchecking the templates\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto prepare = [&] {
            if (!c.prepare)
                return;
            Connections db;
            ASSERT_TRUE(dir.open(db));
            ASSERT_TRUE(db.company.exec(QString::fromUtf8(c.prepare)));
        };
        // One status line: every update goes back to the line's start and clears it, and the line
        // ends once, showing the last state.
        auto expectStatusInPlace = [&](const QString& err) {
            EXPECT_GE(err.count(QStringLiteral("\r\x1b[K")), 1) << err.toStdString();
            EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
            const QString last = err.section(QStringLiteral("\r\x1b[K"), -1);
            EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(c.status + "\n")).match(last).hasMatch())
                << last.toStdString();
        };

        ASSERT_NO_FATAL_FAILURE(prepare());
        const Result piped = run(c.args);
        ASSERT_EQ(piped.code, 0) << piped.err.toStdString();
        ASSERT_FALSE(piped.out.isEmpty());

        ASSERT_NO_FATAL_FAILURE(prepare());
        const Result shown = RunProgramOnTerminal(cli, c.args);
        EXPECT_EQ(shown.code, 0);
        EXPECT_EQ(shown.out, piped.out);
        expectStatusInPlace(shown.err);

        ASSERT_NO_FATAL_FAILURE(prepare());
        const Result quiet = RunProgramOnTerminal(cli, c.args + QStringList{"--quiet"});
        EXPECT_EQ(quiet.code, 0);
        EXPECT_EQ(quiet.out, piped.out);
        EXPECT_EQ(quiet.err, "");

        ASSERT_NO_FATAL_FAILURE(prepare());
        const Result verbose = RunProgramOnTerminal(cli, c.args + QStringList{"--verbose"});
        EXPECT_EQ(verbose.code, 0);
        EXPECT_EQ(verbose.out, piped.out);
        if (c.verbose.isEmpty())
            expectStatusInPlace(verbose.err);
        else
            EXPECT_EQ(verbose.err, c.verbose);
    }
}
