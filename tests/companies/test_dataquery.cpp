// The data query's condition text and what it finds in a real company database.
#include "companies/DataQuery.h"
#include "companies/ResultPage.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempProgramDir;

// Checks how a filled-in query form becomes an SQL condition and which rows that condition then
// picks. The first test compares the text alone and needs no database; the second opens a
// temporary store, inserts rows around the edges of a date range and runs the built text after a
// where. The condition is joined into the statement as text rather than bound, so its quoting and
// its leading 1=1 decide whether the statement is valid.
TEST(DataQuery, ConditionTextForTheFormsCases)
{
    struct Case {
        const char* what;
        QueryForm form;
        QString condition;
    };
    QueryForm dates;
    dates.dateTicked = true;
    dates.from = QDate(2010, 3, 1);
    // The upper bound is built as the following midnight: 5 March gives loaddate <='2010-03-06
    // 00:00', so a record from 23:59 on the 5th still matches.
    dates.to = QDate(2010, 3, 5);
    dates.ticked = {{"name", "x"}};
    // The strings are compared whole, so spacing, field order and prefix are all pinned. Each
    // clause starts with " and ", which needs the 1=1 before it.
    const Case cases[] = {
        {"nothing ticked", {}, "1=1"},
        {"blanks only are ignored", {{{"name", "   "}}, false, {}, {}}, "1=1"},
        {"blanks around a word stay in the pattern", {{{"name", " 华为 "}}, false, {}, {}}, "1=1 and name like '% 华为 %'"},
        {"a single quote is doubled", {{{"lxr", "O'Neil"}}, false, {}, {}}, "1=1 and lxr like '%O''Neil%'"},
        {"% and _ stay patterns", {{{"tel", "0571_%8"}}, false, {}, {}}, "1=1 and tel like '%0571_%8%'"},
        {"fields in the fixed order, not the ticking order",
         {{{"email", "@"}, {"mobile", "13"}, {"notefrom", "http"}, {"name", "公司"}, {"jyfw", "钢"}}, false, {}, {}},
         "1=1 and notefrom like '%http%' and name like '%公司%' and jyfw like '%钢%' and mobile like '%13%'"
         " and email like '%@%'"},
        {"every text of a field ticked twice applies, in its order",
         {{{"name", "杭州"}, {"tel", "0571"}, {"name", "机械"}, {"name", " "}}, false, {}, {}},
         "1=1 and name like '%杭州%' and name like '%机械%' and tel like '%0571%'"},
        {"the date range includes the whole last day", dates,
         "1=1 and loaddate >='2010-03-01 00:00' and loaddate <='2010-03-06 00:00' and name like '%x%'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildQueryCondition(c.form), c.condition) << c.what;
}

TEST(DataQuery, FindsTheRecordsTheFormDescribes)
{
    TempProgramDir dir;
    Connections db;
    ASSERT_TRUE(dir.open(db));
    struct Row {
        const char* name;
        const char* lxr;
        const char* loaddate;
    };
    const Row rows[] = {
        {"早一分钟", "O'Neil", "2010-02-28 23:59"}, {"第一天", "Smith", "2010-03-01 00:00"},
        {"最后一天", "O'Neil", "2010-03-05 23:59"}, {"次日零点", "x", "2010-03-06 00:00"},
        {"次日", "x", "2010-03-06 00:01"},       {"百分号100%", "x", "2011-01-01 00:00"},
    };
    for (const Row& r : rows)
        ASSERT_TRUE(db.company.exec("insert into cominfo(name,lxr,loaddate) values(?,?,?)", {r.name, r.lxr, r.loaddate}));
    auto names = [&](const QueryForm& form) {
        QStringList out;
        for (const QVariantList& row : db.company.select("select name from cominfo where " + BuildQueryCondition(form) + " order by id"))
            out << row.value(0).toString();
        return out;
    };
    QueryForm range;
    range.dateTicked = true;
    range.from = QDate(2010, 3, 1);
    range.to = QDate(2010, 3, 5);
    // Both bounds are inclusive: 2010-03-01 00:00 and 2010-03-06 00:00 are found, while one minute
    // before the first or after the second is not.
    EXPECT_EQ(names(range), QStringList({"第一天", "最后一天", "次日零点"}));

    QueryForm quote;
    quote.ticked = {{"lxr", "O'Neil"}};
    // SQL reads the doubled quote as a single one, so the stored O'Neil matches.
    EXPECT_EQ(names(quote), QStringList({"早一分钟", "最后一天"}));
    // The condition pages through the result list like any other.
    const ResultPage page = LoadResultPageData(db.company, {0, BuildQueryCondition(quote), 0}, 1, 200);
    EXPECT_EQ(page.total, 2);

    QueryForm all;
    // An empty form yields just 1=1, which selects all six rows.
    EXPECT_EQ(names(all).size(), 6);
}
