// Duplicate removal and record formatting over stored records.
#include "companies/Cleanup.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempProgramDir;

namespace {

// Makes every statement of the event ("update", "delete") on the table fail at the second row it
// changes, with the message "injected": a failure in the middle of a long write, on either store.
bool FailOnSecondRow(Database& db, const QString& table, const QString& event)
{
    if (db.isPostgres())
        return db.exec("create sequence failure_rows")
            && db.exec(QStringLiteral("create function fail_second() returns trigger as $$ begin "
                                      "if nextval('failure_rows') % 2 = 0 then raise exception 'injected'; end if; "
                                      "return %1; end $$ language plpgsql")
                           .arg(event == "delete" ? "old" : "new"))
            && db.exec(QStringLiteral("create trigger fail_second before %1 on %2 for each row execute function fail_second()")
                           .arg(event, table));
    // The rows counted are part of the failing transaction: its rollback takes them back.
    return db.exec("create table failure_rows(n integer)")
        && db.exec(QStringLiteral("create trigger fail_second before %1 on %2 begin "
                                  "insert into failure_rows values(1); "
                                  "select raise(abort,'injected') where (select count(*) from failure_rows) % 2 = 0; end")
                       .arg(event, table));
}

bool DropFailure(Database& db, const QString& table)
{
    if (db.isPostgres())
        return db.exec(QStringLiteral("drop trigger fail_second on %1").arg(table)) && db.exec("drop function fail_second()")
            && db.exec("drop sequence failure_rows");
    return db.exec("drop trigger fail_second") && db.exec("drop table failure_rows");
}

struct Cleanup : ::testing::Test {
    TempProgramDir dir;
    Connections db;
    void SetUp() override
    {
        ASSERT_TRUE(dir.open(db));
        // Engines 11 and 12 by trade 31, 13 by region 41, 14 a keyword engine.
        ASSERT_TRUE(db.main.exec("insert into engine(id,name,hy,dq,bz,resultcount) values"
                                 "(11,'a',31,0,0,99),(12,'b',31,0,0,99),(13,'c',0,41,0,99),(14,'k',0,0,1,99)"));
    }
    void add(qint64 id, const QString& name, int engineId, const QString& tel = QString())
    {
        ASSERT_TRUE(db.company.exec("insert into cominfo(id,name,engineid,tel) values(?,?,?,?)", {id, name, engineId, tel}));
    }
    QList<qint64> ids()
    {
        QList<qint64> out;
        for (const QVariantList& row : db.company.select("select id from cominfo order by id"))
            out << row.value(0).toLongLong();
        return out;
    }
    int resultCount(int engineId)
    {
        return db.main.scalar("select resultcount from engine where id=?", {engineId}).toInt();
    }
};

} // namespace

TEST_F(Cleanup, LowestIdOfEachGroupSurvivesWithinTheScope)
{
    add(5, "甲公司", 11);
    add(9, "甲公司", 11);
    add(12, "甲公司", 11);
    add(13, "甲公司", 13); // another engine, outside the scope
    add(20, "O'Neil & Co", 11);
    add(21, "O'Neil & Co", 11);
    add(22, "乙公司", 11);

    CleanupScope scope;
    scope.range = CleanupScope::CurrentEngine;
    scope.engineId = 11;
    QStringList labels;
    const DedupResult r = RemoveDuplicates(db.main, db.company, "name", CleanupCondition(db.main, scope),
                                           [&](const QString& label, qint64, qint64) { labels << label; });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.groups, 2);
    EXPECT_EQ(r.removed, 3);
    EXPECT_EQ(ids(), (QList<qint64>{5, 13, 20, 22}));
    // The engines of the scope get their record counts again; others keep theirs.
    EXPECT_EQ(resultCount(11), 3);
    EXPECT_EQ(resultCount(13), 99);
    EXPECT_EQ(labels.first(), "正在查询重复记录");
    EXPECT_TRUE(labels.contains("正在统计名录数量：1/1"));

    // Over all data the record of engine 13 now repeats id 5.
    const DedupResult all = RemoveDuplicates(db.main, db.company, "name", QString());
    EXPECT_EQ(all.removed, 1);
    EXPECT_EQ(ids(), (QList<qint64>{5, 20, 22}));
    EXPECT_EQ(resultCount(13), 0); // its one record was a duplicate: none is left
    EXPECT_TRUE(all.countsStored);
}

// A failure at any step of a removal (the groups, the deletion, an engine's count) leaves every
// record and every count as it was, on both stores; the connection is usable afterwards.
TEST_F(Cleanup, AFailureAtAnyStepRemovesNothingAndKeepsTheCounts)
{
    add(1, "甲", 11);
    add(2, "甲", 11);
    add(3, "乙", 12);
    add(4, "乙", 12);
    struct Case {
        const char* what;
        bool inMain;
        const char* table;
        const char* event;
    };
    const Case cases[] = {
        {"the deletion", false, "cominfo", "delete"},
        {"the move into the recycle bin", false, "Trash", "insert"},
        {"the second engine's count", true, "engine", "update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Database& target = c.inMain ? db.main : db.company;
        // The second row the statement meets fails (the first engine's count is written by then).
        ASSERT_TRUE(FailOnSecondRow(target, c.table, c.event));
        const DedupResult r = RemoveDuplicates(db.main, db.company, "name", QString());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.removed, 0);
        EXPECT_TRUE(r.error.contains("injected")) << r.error.toStdString();
        EXPECT_EQ(ids(), (QList<qint64>{1, 2, 3, 4}));
        EXPECT_EQ(resultCount(11), 99);
        EXPECT_EQ(resultCount(12), 99);
        EXPECT_EQ(db.company.scalar("select count(*) from Trash").toInt(), 0);
        ASSERT_TRUE(DropFailure(target, c.table));
    }
    // Without the failure the same removal goes through, counts included.
    const DedupResult r = RemoveDuplicates(db.main, db.company, "name", QString());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.removed, 2);
    EXPECT_EQ(ids(), (QList<qint64>{1, 3}));
    EXPECT_EQ(resultCount(11), 1);
    EXPECT_EQ(resultCount(12), 1);
}

TEST_F(Cleanup, CategoryScopes)
{
    // The same telephone number in engines of every kind.
    qint64 id = 1;
    for (int engine : {11, 12, 13, 14, 14, 99}) {
        add(id, QString("公司%1").arg(id), engine, "0571-88888888");
        ++id;
    }

    struct Case {
        const char* what;
        int trade, region;
        QList<qint64> left;
    };
    const Case cases[] = {
        {"trade 31: engines 11 and 12", 31, 0, {1, 3, 4, 5, 6}},
        {"region 41 holds one record: nothing repeats", 0, 41, {1, 3, 4, 5, 6}},
        {"keyword engines", -1, -1, {1, 3, 4, 6}},
    };
    for (const Case& c : cases) {
        CleanupScope scope;
        scope.range = CleanupScope::CurrentCategory;
        scope.tradeId = c.trade;
        scope.regionId = c.region;
        const QString condition = CleanupCondition(db.main, scope);
        ASSERT_TRUE(RemoveDuplicates(db.main, db.company, "tel", condition).ok) << c.what;
        EXPECT_EQ(ids(), c.left) << c.what;
    }
    EXPECT_EQ(CleanupCondition(db.main, {CleanupScope::CurrentCategory, 0, 31, 0}), " and engineid in (0,11,12)");
    // Without a category no engine statement applies (the windows offer the scope only with one).
    EXPECT_EQ(CleanupCondition(db.main, {CleanupScope::CurrentCategory, 0, 0, 0}), "");
}

TEST_F(Cleanup, BlankValuesAreNotDuplicatesAndColumnsAreChecked)
{
    // Empty, missing, and blanks only: spaces, full-width spaces, tabs, line breaks.
    add(1, "甲", 11, "");
    add(2, "乙", 11, "");
    add(3, "丙", 11);
    add(4, "丁", 11);
    add(5, "戊", 11, " ");
    add(6, "己", 11, " ");
    add(7, "庚", 11, "\u3000");
    add(8, "辛", 11, "\u3000");
    add(9, "壬", 11, "\t");
    add(10, "癸", 11, "\t");
    add(11, "子", 11, " \u3000\t\r\n");
    add(12, "丑", 11, " \u3000\t\r\n");
    const DedupResult r = RemoveDuplicates(db.main, db.company, "tel", QString());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.removed, 0);
    EXPECT_EQ(ids().size(), 12);
    EXPECT_EQ(resultCount(11), 99); // nothing removed, nothing recounted

    // Only record columns reach the statements.
    for (const char* column : {"id", "engineid", "name; delete from cominfo", "comname", ""})
        EXPECT_FALSE(RemoveDuplicates(db.main, db.company, column, QString()).ok) << column;
    EXPECT_EQ(ids().size(), 12);
}

TEST_F(Cleanup, FieldsOfferedAreRecordColumns)
{
    // Captioned rows that name no record column (or a column the statements may not take) are
    // not offered.
    for (const char* column : {"id", "engineid", "comname", "name; delete from cominfo", ""})
        ASSERT_TRUE(db.main.exec("insert into fieldcaption(id,tablename,fieldname,fieldcaption,comname,keyword) "
                                 "values((select max(id)+1 from fieldcaption),'cominfo','x','不是字段',?,'')",
                                 {column}));
    const QList<std::pair<QString, QString>> expected = {
        {"公司名称", "name"},    {"联系人", "lxr"},    {"职位", "zw"},       {"经营范围", "jyfw"},
        {"电话", "tel"},         {"传真", "fax"},      {"手机", "mobile"},   {"地址", "address"},
        {"邮编", "postcode"},    {"电子邮件", "email"}, {"公司主页", "url"}, {"公司简介", "jj"},
    };
    QList<std::pair<QString, QString>> offered;
    for (const DedupField& f : DedupFields(db.main))
        offered.append({f.caption, f.column});
    EXPECT_EQ(offered, expected);
}

TEST(ReformatNumber, EveryNumberIsKept)
{
    struct Case {
        const char* input;
        const char* layout;
        const char* expected;
    };
    const Case cases[] = {
        // One fixed-line number in each kind of layout.
        {"020-87654321", "(010)99996666", "(020)87654321"},
        {"020-87654321", "86 10 99996666", "86 20 87654321"},
        {"020-87654321", "01099996666", "02087654321"},
        {"020-87654321", "+86-010-99996666", "+86-020-87654321"},
        {"0571 88776655", "086(010)99996666", "086(0571)88776655"},
        {"电话：0571 88776655", "+86(010)99996666", "+86(0571)88776655"},
        // Run together, the area code is two digits after 1 and 2, three after 3 to 9.
        {"02087654321", "010-99996666", "020-87654321"},
        {"057188776655", "010 99996666", "0571 88776655"},
        {"0108888666", "010-99996666", "010-8888666"},
        // A written separator is taken as written.
        {"0208-7654321", "(010)99996666", "(0208)7654321"},
        // Numbers already in a layout read back, with or without the country code.
        {"86-10-99996666", "010-99996666", "010-99996666"},
        {"+86(0571)88776655", "86 10 99996666", "86 571 88776655"},
        {"0086 571 88776655", "010-99996666", "0571-88776655"},
        {"(0571)88776655", "(010)99996666", "(0571)88776655"},
        {"21-65432109", "010-99996666", "021-65432109"},
        // Several numbers: each is formatted, in order, with the separator it had.
        {"0757-6451756 0757-8481509", "(010)99996666", "(0757)6451756 (0757)8481509"},
        {"0757-6451756,0757-8481509;020-87654321", "010 99996666", "0757 6451756,0757 8481509;020 87654321"},
        {"0757-6451756、0757-8481509", "010-99996666", "0757-6451756、0757-8481509"},
        {"0571-88776655 传真:0571-88776656", "(010)99996666", "(0571)88776655 传真:(0571)88776656"},
        // Extensions follow their number as written.
        {"0755-71723264转991", "(010)99996666", "(0755)71723264转991"},
        {"Tel:0755-12345678 ext 8", "010-99996666", "0755-12345678 ext 8"},
        {"0755-12345678-8", "(010)99996666", "(0755)12345678-8"},
        {"0755-12345678 分机 2036", "010-99996666", "0755-12345678 分机 2036"},
        {"0755-12345678x12 0755-12345679#3", "010 99996666", "0755 12345678x12 0755 12345679#3"},
        {"020-87654321 EXT.15", "01099996666", "02087654321 EXT.15"},
        // Mobile and service numbers stay as written beside the fixed-line ones they come with.
        {"13912345678 0571-88776655", "(010)99996666", "13912345678 (0571)88776655"},
        {"0571-88776655/+86 139 1234 5678", "010-99996666", "0571-88776655/+86 139 1234 5678"},
        {"400-820-8820 020-87654321", "(010)99996666", "400-820-8820 (020)87654321"},
        // Full-width digits, brackets, dashes and blanks are read like their ASCII forms.
        {"０５７１－８８７７６６５５", "010-99996666", "0571-88776655"},
        {"（０２０）８７６５４３２１　０５７１－８８７７６６５５转８", "010-99996666", "020-87654321　0571-88776655转８"},
        {"0571—88776655", "(010)99996666", "(0571)88776655"},
        // Values the layout cannot read are left exactly as they were.
        {"13912345678", "010-99996666", "13912345678"},
        {"+86 13912345678", "(010)99996666", "+86 13912345678"},
        {"(021) 6543-2109", "010 99996666", "(021) 6543-2109"},
        {"0757-6451756/8481509", "010-99996666", "0757-6451756/8481509"},
        {"0757-6451756-0757-8481509", "(010)99996666", "0757-6451756-0757-8481509"},
        {"0571-88776655 88776656", "(010)99996666", "0571-88776655 88776656"},
        {"0571-88776655 转 1234567", "(010)99996666", "0571-88776655 转 1234567"},
        {"87654321", "010-99996666", "87654321"},
        {"123 4567890", "010-99996666", "123 4567890"},
        {"暂无", "010-99996666", "暂无"},
        {"12345", "010-99996666", "12345"},
        // Blanks.
        {"", "010-99996666", ""},
        {"   ", "010-99996666", "   "},
        {"\u3000\t", "010-99996666", "\u3000\t"},
        {" 0571-88776655 ", "(010)99996666", "(0571)88776655"},
        {"020-87654321", "", "020-87654321"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReformatNumber(QString::fromUtf8(c.input), QString::fromUtf8(c.layout)), QString::fromUtf8(c.expected))
            << c.input << " / " << c.layout;
    EXPECT_EQ(TelLayouts().size(), 10);
}

TEST_F(Cleanup, FormattingWritesOnlyWhatChangesInTheScope)
{
    ASSERT_TRUE(db.company.exec("insert into cominfo(id,engineid,tel,fax,email,url) values"
                                "(1,11,'020-87654321','暂无','Sales@X.cn','http://A.cn/'),"
                                "(2,11,'0571-88888888','','low@x.cn','http://a.cn/'),"
                                "(3,13,'020-87654321','020-1234567','UP@X.CN','')"));
    // Only the e-mail box: only addresses with capitals are rewritten.
    FormatOptions lower;
    lower.lowerEmail = true;
    FormatResult r = FormatRecords(db.company, lower, QString());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.total, 3);
    EXPECT_EQ(r.written, 2);
    EXPECT_EQ(r.changedValues, 2);
    EXPECT_EQ(r.keptValues, 1);
    QStringList emails;
    for (const QVariantList& row : db.company.select("select email from cominfo order by id"))
        emails << row.value(0).toString();
    EXPECT_EQ(emails.join('|'),
              "sales@x.cn|low@x.cn|up@x.cn");
    EXPECT_EQ(db.company.scalar("select url from cominfo where id=1").toString(), "http://A.cn/");

    FormatOptions tel;
    tel.telLayout = "(010)99996666";
    tel.faxLayout = "010-99996666";
    tel.lowerUrl = true;
    QList<qint64> steps;
    CleanupScope scope{CleanupScope::CurrentEngine, 11, 0, 0};
    r = FormatRecords(db.company, tel, CleanupCondition(db.main, scope), [&](qint64 pos, qint64 count) {
        steps << pos;
        EXPECT_EQ(count, 2);
    });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.written, 2);
    // Changed: both numbers and one homepage; kept: "暂无" and a homepage in lower case already
    // (the empty fax counts as no value).
    EXPECT_EQ(r.changedValues, 3);
    EXPECT_EQ(r.keptValues, 2);
    EXPECT_EQ(steps.first(), 0);
    EXPECT_EQ(steps.last(), 2);
    const QList<QVariantList> rows = db.company.select("select tel,fax,url from cominfo order by id");
    EXPECT_EQ(rows[0], (QVariantList{"(020)87654321", "暂无", "http://a.cn/"}));
    EXPECT_EQ(rows[1], (QVariantList{"(0571)88888888", "", "http://a.cn/"}));
    EXPECT_EQ(rows[2], (QVariantList{"020-87654321", "020-1234567", ""})); // engine 13: outside
}

// A failure in the middle of formatting (after the first batch of 5,000 records) changes no
// record: the run is one transaction.
TEST_F(Cleanup, AFailedFormattingChangesNoRecord)
{
    constexpr int kRecords = 12000;
    ASSERT_TRUE(db.company.exec("with recursive n(i) as (select 1 union all select i+1 from n where i<?) "
                                "insert into cominfo(id,engineid,tel,email) select i, 11, '020-87654321', 'A@B.CN' from n",
                                {kRecords}));
    ASSERT_TRUE(db.company.exec("create table failure_at(id bigint)") && db.company.exec("insert into failure_at values(9000)"));
    if (db.company.isPostgres())
        ASSERT_TRUE(db.company.exec("create function fail_at() returns trigger as $$ begin "
                                    "if new.id = (select id from failure_at) then raise exception 'injected'; end if; "
                                    "return new; end $$ language plpgsql")
                    && db.company.exec("create trigger fail_at before update on cominfo for each row execute function fail_at()"));
    else
        ASSERT_TRUE(db.company.exec("create trigger fail_at before update on cominfo when new.id=(select id from failure_at) "
                                    "begin select raise(abort,'injected'); end"));
    FormatOptions options;
    options.telLayout = "(010)99996666";
    options.lowerEmail = true;
    qint64 reached = 0;
    const FormatResult r = FormatRecords(db.company, options, QString(), [&](qint64 at, qint64) { reached = at; });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("injected")) << r.error.toStdString();
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(reached, 5000); // the first batch was done when the failure came
    EXPECT_EQ(db.company.scalar("select count(*) from cominfo where tel='020-87654321' and email='A@B.CN'").toInt(), kRecords);

    ASSERT_TRUE(db.company.exec("delete from failure_at"));
    const FormatResult again = FormatRecords(db.company, options, QString());
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_EQ(again.written, kRecords);
    EXPECT_EQ(db.company.scalar("select count(*) from cominfo where tel='(020)87654321' and email='a@b.cn'").toInt(), kRecords);
}
