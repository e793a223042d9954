// A new site from address to stored records in two commands: the wizard derives and saves an
// engine from the fixture site's category page, and a harvest with that engine stores every
// company of the site with the values of its own page. Also the tokenizer's verb.
#include "base/TextUtil.h"
#include "loopback/StaticSite.h"
#include "store/Connections.h"
#include "support/CliRunner.h"
#include "support/LayoutSites.h"
#include "support/TestSupport.h"
#include "support/WizardSite.h"
#include "version.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

using Result = RunResult;

Result runCli(const QString& program, const QStringList& args)
{
    return RunProgram(program, args);
}

// GoogleTest builds a fresh fixture object for each test, so each one starts with its own
// WizardSite. The program path `cli` and the data folder `dir` used below come from the base
// fixture.
struct CliWizard : CliProgramTest {
    WizardSite site;
};

} // namespace

// An engine saved under a category that does not exist would be shown by no tree.
TEST_F(CliWizard, SavesIntoExistingCategoriesOnly)
{
    // Both prefixes are tried with an id that no category has, so the refusal is proved for either
    // kind. With an existing id, as in "0:3" of the next test, the same command line saves the
    // engine.
    for (const char* category : {"0:99999", "1:99999"}) {
        const Result r = runCli(cli, {"wizard", site.url("/list_1.htm"), "--save", "--category", category, "--name",
                                      "机械名录", "--pages", "3"});
        EXPECT_EQ(r.code, 1) << category;
        EXPECT_TRUE(r.err.contains("there is no category")) << r.err.toStdString();
        // The command ran as a separate program, so the database is opened anew after it ends and
        // shows what that run really left behind.
        Connections db;
        ASSERT_TRUE(dir.open(db));
        // Both rounds use the same name, so a row wrongly saved in the first round would fail the
        // second one as well.
        EXPECT_TRUE(db.main.select("select id from engine where name=?", {QStringLiteral("机械名录")}).isEmpty());
    }
}

TEST_F(CliWizard, DerivesSavesAndHarvestsTheSite)
{
    const Result r = runCli(cli, {"wizard", site.url("/list_1.htm"), "--save", "--category", "0:3", "--name", "机械名录",
                                  "--pages", "3"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    // The output ends with a line break. Skipping empty parts drops the piece after it, so that
    // lines.last() is the last line really printed.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // The log in its order, then the results, then the new engine's id.
    const QStringList expectedStart = {"正在下载页面...", "下载页面完成!", "正在分析分类页面,请稍候...!", "分析页面分析完成!",
                                       "正在分析企业页面模板,请稍候...", "企业页面模板分析成功:/company/(\\d+).htm",
                                       "正在分析企业列表模板,请稍候...",
                                       "企业列表模板分析成功:" + site.url("/list_(PAGENUM).htm"),
                                       "正在验证企业列表模板及企业页面模板,请稍候...", "企业列表模板及企业页面模板验证成功!",
                                       "正在分析企业信息采集模板..."};
    // The count must be strictly greater because result lines have to follow the log. It is an
    // ASSERT because the steps below rely on those further lines, lines.last() above all.
    ASSERT_GT(lines.size(), expectedStart.size());
    // Only this opening stretch is compared in order. The lines after it are looked up one by one,
    // so further log lines between them do no harm.
    EXPECT_EQ(lines.mid(0, expectedStart.size()), expectedStart);
    EXPECT_TRUE(lines.contains("模板匹配完成!"));
    EXPECT_TRUE(lines.contains("正在修补匹配模板2!"));
    EXPECT_TRUE(lines.contains("list-template\t" + site.url("/list_(PAGENUM).htm")));
    EXPECT_TRUE(lines.contains("detail-pattern\t/company/(\\d+).htm"));
    // A template runs from the label with its enclosing tag to the tag after the value.
    EXPECT_TRUE(lines.contains("comname\t<td>公司名称：</td><td>([^<]*)</td>"));
    EXPECT_TRUE(lines.contains("comtel\t<td>电话：([^<]*)</td>"));
    // A field without a template still gets its line, with nothing after the tab. The pages differ
    // in company name and telephone, so those two have a template above.
    EXPECT_TRUE(lines.contains("comjyfw\t")) << "the business scope is the same on both pages";
    ASSERT_TRUE(lines.last().startsWith("engine "));
    // "engine " is seven characters long, so "engine 12" gives "12". The assertion before it
    // guarantees the prefix.
    const QString id = lines.last().mid(7);

    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        // The checks below go by position: hy holds the 3 of "0:3", pagecount the 3 of --pages,
        // and tableurl the address with the (PAGENUM) placeholder instead of the /list_1.htm that
        // was passed in. Keep the column order and the indexes in step.
        const auto row = db.main.select("select hy, bz, pagecount, zt, tableurl, tabletemplate from engine where id=?", {id});
        ASSERT_EQ(row.size(), 1);
        EXPECT_EQ(row[0][0].toInt(), 3);
        EXPECT_EQ(row[0][1].toInt(), 0);
        EXPECT_EQ(row[0][2].toInt(), 3);
        EXPECT_EQ(row[0][3].toInt(), 0);
        EXPECT_EQ(row[0][4].toString(), site.url("/list_(PAGENUM).htm"));
    }

    const Result h = runCli(cli, {"harvest", "--engine", id});
    ASSERT_EQ(h.code, 0) << h.err.toStdString();
    // Company pages 101 to 115 make 15 records. A smaller number would mean that a list page or a
    // company page was missed.
    EXPECT_TRUE(h.out.startsWith("saved 15 records")) << h.out.toStdString();

    Connections db;
    ASSERT_TRUE(dir.open(db));
    // The sort is by address as text. It puts 101 first and 115 last only because all the page
    // numbers have three digits; a page 99 would sort after them.
    const auto rows = db.company.select("select name, lxr, tel, address, postcode, notefrom from cominfo "
                                        "where engineid=? order by notefrom",
                                        {id});
    ASSERT_EQ(rows.size(), 15);
    // Each record holds the values of its own page.
    const QStringList first = {"华东机械有限公司", "王先生", "0571-88001101", "杭州市文一路100号", "310010",
                               site.url("/company/101.htm")};
    const QStringList last = {"海天食品有限公司", "高女士", "0571-88001115", "杭州市文一路114号", "310024",
                              site.url("/company/115.htm")};
    // Turning each value into text lets one comparison cover the whole row, whatever type the
    // database driver returns for a column.
    auto text = [](const QVariantList& row) {
        QStringList out;
        for (const QVariant& v : row)
            out << v.toString();
        return out;
    };
    EXPECT_EQ(text(rows.first()), first);
    EXPECT_EQ(text(rows.last()), last);
}

TEST_F(CliWizard, AskingForTheNextPageFailsWithoutAnAnswerAndUsesOne)
{
    // List pages 1 and 3 of a section whose pages link to companies only, never to each other.
    ASSERT_TRUE(QDir(site.folder()).mkpath("solo"));
    // Page 1 links to companies 101 to 105 and page 3 to 111 to 115, by 100 + (page - 1) * 5 + i +
    // 1. No page_2.htm is written, although its address is the answer given below.
    for (int page : {1, 3}) {
        // The file object lives for one round of the loop. Its destructor closes the file, so the
        // content is on disk before the wizard asks for the page.
        QFile f(site.folder() + QStringLiteral("/solo/page_%1.htm").arg(page));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray html = "<html><body>";
        for (int i = 0; i < 5; ++i)
            html += "<a href=\"/company/" + QByteArray::number(100 + (page - 1) * 5 + i + 1) + ".htm\">"
                    + ToGbk("某某贸易有限公司") + "</a>\n";
        f.write(html + "</body></html>");
    }
    const QString start = site.url("/solo/page_1.htm");

    // The question goes to the error stream and the log to standard output, which is why the two
    // are checked apart: the log still ends with the failure line although a question was asked.
    const Result asked = runCli(cli, {"wizard", start});
    EXPECT_EQ(asked.code, 1);
    EXPECT_TRUE(asked.out.endsWith("企业列表模板分析失败!\n")) << asked.out.toStdString();
    EXPECT_TRUE(asked.err.contains("请输入网站分类页面\"下一页\"的网址：")) << asked.err.toStdString();

    // An answer whose address has other pieces than the page's gives no template.
    const Result unrelated = runCli(cli, {"wizard", start, "--next-page", site.url("/list_2.htm")});
    EXPECT_EQ(unrelated.code, 1);
    EXPECT_TRUE(unrelated.out.endsWith("企业列表模板分析失败!\n")) << unrelated.out.toStdString();

    // The answer differs from the start address only in its number, 1 against 2, and that place
    // becomes (PAGENUM). The previous answer, /list_2.htm, shares neither the folder nor the file
    // name with the start page.
    const Result answered = runCli(cli, {"wizard", start, "--next-page", site.url("/solo/page_2.htm")});
    EXPECT_EQ(answered.code, 0) << answered.out.toStdString();
    EXPECT_TRUE(answered.out.contains("list-template\t" + site.url("/solo/page_(PAGENUM).htm")));
}

namespace {

// The engine id printed last by `wizard --save`; empty when the run failed.
QString SavedEngine(const Result& r)
{
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // The emptiness test has to come before last(), which must not be called on an empty list. The
    // exit code is tested too, so output of a failed run never yields an id.
    return r.code == 0 && !lines.isEmpty() && lines.last().startsWith("engine ") ? lines.last().mid(7) : QString();
}

// The stored records of an engine as "name, telephone, address, contact" lines, sorted.
QStringList StoredRecords(TempProgramDir& dir, const QString& engineId)
{
    Connections db;
    // An empty list makes the caller's comparison fail, as long as the expected list has entries.
    if (!dir.open(db))
        return {};
    QStringList out;
    // The column order is a contract with both callers, which join their expected fields as name,
    // telephone, address, contact. Filtering by engine matters because all engines of a test store
    // into the same database.
    for (const auto& row : db.company.select("select name, tel, address, lxr from cominfo where engineid=?", {engineId})) {
        QStringList fields;
        for (const QVariant& v : row)
            fields << v.toString();
        out << fields.join('\t');
    }
    // Sorting removes the order of storing from the comparison but keeps repeats, so a company
    // stored twice is still noticed.
    out.sort();
    return out;
}

// The number that ends each row is 0 where both encodings are of the GB family, 1 where both are
// UTF-8, and 3 where GBK is followed by UTF-8. A new row needs a title of its own, since the title
// also names the saved engine.
const LayoutSiteProfile kLayouts[] = {
    {"label cells", SiteLayout::LabelCells, "GBK", "GBK", false, 0},
    {"minified", SiteLayout::Minified, "GB2312", "GB2312", true, 0},
    {"dl dt dd", SiteLayout::DefinitionList, "GB18030", "GB18030", false, 0},
    {"div span", SiteLayout::DivSpan, "GBK", "GBK", true, 0},
    {"one node, name in h1", SiteLayout::OneNode, "UTF-8", "UTF-8", false, 1},
    {"onClick links", SiteLayout::OnClickLinks, "GBK", "GBK", false, 0},
    {"runs of spaces", SiteLayout::SpacedValues, "GBK", "GBK", false, 0},
    {"font colours", SiteLayout::FontValues, "GBK", "UTF-8", true, 3},
    {"button paging", SiteLayout::ButtonPaging, "GBK", "GBK", false, 0},
    {"first page apart", SiteLayout::FirstPageNamed, "GBK", "GBK", false, 0},
    {"query strings", SiteLayout::QueryStrings, "GB2312", "GB2312", false, 0},
    {"top bar of centres", SiteLayout::TopBar, "GBK", "GBK", false, 0},
    {"English labels", SiteLayout::EnglishLabels, "UTF-8", "UTF-8", true, 1},
    {"traditional labels", SiteLayout::TraditionalLabels, "GBK", "UTF-8", false, 3},
    {"labels holding a label word", SiteLayout::KeywordLabels, "GBK", "GBK", false, 0},
    {"first page apart, paged by a script", SiteLayout::FirstPageAlone, "GBK", "GBK", false, 0},
    {"1 MB company pages", SiteLayout::LongPage, "GBK", "GBK", false, 0},
    {"microdata and links", SiteLayout::Microdata, "UTF-8", "UTF-8", true, 1},
    {"JSON-LD", SiteLayout::JsonLd, "UTF-8", "UTF-8", false, 1},
};

} // namespace

// From one list-page address to every company of the site with its own values, on each layout.
TEST_F(CliWizard, MakesCompleteEnginesForTheCommonLayouts)
{
    // The layouts share one database, and each gets its own site and engine. A failed ASSERT ends
    // the whole test, so the layouts after it are not run; the trace tells which one stopped it.
    for (const LayoutSiteProfile& profile : kLayouts) {
        SCOPED_TRACE(profile.title);
        LayoutSite site(profile);
        ASSERT_TRUE(site.started());
        QStringList args = {"wizard", site.startUrl(), "--save", "--category", "0:3", "--name", profile.title, "--pages",
                            QString::number(kLayoutPages)};
        // Only a layout whose site supplies a next-page address gets the option. For the others
        // the wizard has to find the paging by itself, and passing an answer there would hide a
        // failure to do so.
        if (!site.nextPageUrl().isEmpty())
            args << "--next-page" << site.nextPageUrl();
        const Result w = runCli(cli, args);
        const QString id = SavedEngine(w);
        ASSERT_FALSE(id.isEmpty()) << w.out.toStdString() << w.err.toStdString();
        {
            Connections db;
            ASSERT_TRUE(dir.open(db));
            // The encoding is checked before the harvest, so a wrong choice shows up here by
            // itself and not only as garbled records later.
            EXPECT_EQ(db.main.scalar("select bm from engine where id=?", {id}).toInt(), profile.siteEncoding);
        }

        const Result h = runCli(cli, {"harvest", "--engine", id});
        ASSERT_EQ(h.code, 0) << h.err.toStdString();
        QStringList expected;
        for (int i = 0; i < LayoutSite::companyCount(); ++i) {
            const SiteCompany c = site.shown(i);
            expected << QStringList({c.name, c.tel, c.address, c.contact}).join('\t');
        }
        expected.sort();
        EXPECT_EQ(StoredRecords(dir, id), expected) << w.out.toStdString();
    }
}

// The bundled demo site: an engine made from the first list page of each section harvests the
// records the demo site must give.
TEST_F(CliWizard, MakesCompleteEnginesForTheDemoSections)
{
    LoopbackHttpServer server;
    server.setFallback(StaticSiteHandler(QStringLiteral(TORVANE_DEMO_SITE_DIR)));
    ASSERT_TRUE(server.start());
    // The list of expected records lies beside the served folder, not in it, so it is not one of
    // the site's own pages.
    QFile tsv(QStringLiteral(TORVANE_DEMO_SITE_DIR "/../expected.tsv"));
    ASSERT_TRUE(tsv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(tsv.readAll()).split('\n', Qt::SkipEmptyParts);

    const QList<QPair<QString, int>> sections = {{"jixie", 10}, {"dianzi", 8}, {"fangzhi", 6}};
    for (const auto& [section, pages] : sections) {
        SCOPED_TRACE(section.toStdString());
        QStringList expected;
        for (const QString& line : lines) {
            const QStringList f = line.split('\t');
            // value(12) gives an empty string for a line with fewer than 13 fields, where at(12)
            // would be out of range. The at() calls below are reached only after a match in field
            // 12, so their smaller indexes exist. The slashes on both sides make the section match
            // as a whole folder name.
            if (f.value(12).contains("/" + section + "/"))
                expected << QStringList({f.at(0), f.at(1), f.at(3), f.at(5)}).join('\t');
        }
        expected.sort();
        // Without this, a section name that matches no line would expect nothing, and a harvest
        // that stored nothing would pass.
        ASSERT_FALSE(expected.isEmpty());

        const Result w = runCli(cli, {"wizard", server.url("/" + section + "/list_1.htm"), "--save", "--category", "0:3",
                                      "--name", section, "--pages", QString::number(pages)});
        const QString id = SavedEngine(w);
        ASSERT_FALSE(id.isEmpty()) << w.out.toStdString() << w.err.toStdString();
        EXPECT_TRUE(w.out.contains("企业页面模板分析成功:detail/(\\d+).htm")) << w.out.toStdString();
        // A saved engine does not by itself show that every template was matched, so the log must
        // also be free of the "match failed" message.
        EXPECT_FALSE(w.out.contains("匹配失败")) << w.out.toStdString();
        const Result h = runCli(cli, {"harvest", "--engine", id});
        ASSERT_EQ(h.code, 0) << h.err.toStdString();
        EXPECT_EQ(StoredRecords(dir, id), expected) << w.out.toStdString();
    }
}

// The wizard runs the engine's own templates before it reports it: a failed check prints which
// template failed and ends with exit 1, and saves the engine only when --force is given.
TEST_F(CliWizard, AnEngineThatFailsItsCheckIsSavedOnlyWhenForced)
{
    struct Case {
        const char* name;
        CheckedSiteKind kind;
        QString failure; // empty: the check passes
        QStringList table;
    };
    // The sound site has no mobile number on any of its 3 sample pages and still passes, while a
    // name missing on all 3 fails. In the last case the names are found on 3 of 3 pages, so the
    // failure comes from the links alone.
    const Case cases[] = {
        {"sound site", CheckedSiteKind::Sound, "",
         {"check\tcomname\t3/3", "check\tcomlxr\t3/3", "check\tcomtel\t3/3", "check\tcommobile\t0/3"}},
        {"company pages without a name", CheckedSiteKind::NoNames, "企业名称模板在 3 个样本页面上都没有找到值",
         {"check\tcomname\t0/3", "check\tcomtel\t3/3"}},
        {"group names taken for companies", CheckedSiteKind::GroupLinks, "列表模板只找到 2 个链接，页面上有 6 个",
         {"check\tcomname\t3/3"}},
    };
    // Every call opens its own connection, to see what the last command stored. EXPECT is used
    // because ASSERT returns without a value, which a lambda returning a count cannot do.
    auto engines = [this](const QString& name) {
        Connections db;
        EXPECT_TRUE(dir.open(db));
        return db.main.select("select id from engine where name=?", {name}).size();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckedSite site(c.kind);
        const bool passes = c.failure.isEmpty();
        const QString name = QString::fromUtf8(c.name);
        const QStringList save = {"--save", "--category", "0:3", "--name", name, "--pages", "3"};

        // The first run has no --save, which shows that the check and its exit code do not depend
        // on saving.
        const Result looked = runCli(cli, {"wizard", site.url("/list_1.htm")});
        EXPECT_EQ(looked.code, passes ? 0 : 1) << looked.err.toStdString();
        const QStringList lines = looked.out.split('\n', Qt::SkipEmptyParts);
        for (const QString& row : c.table)
            EXPECT_TRUE(lines.contains(row)) << row.toStdString() << "\n" << looked.out.toStdString();
        // The pair is links found by the list template against links on the page: 2/6 matches the
        // failure text of the group-link case. The site without names must show 6/6, so its list
        // template is not to blame.
        EXPECT_TRUE(lines.contains("links\t" + site.url("/list_1.htm") + (c.kind == CheckedSiteKind::GroupLinks ? "\t2/6" : "\t6/6")))
            << looked.out.toStdString();
        EXPECT_EQ(looked.err.contains(c.failure), true) << looked.err.toStdString();

        const Result saved = runCli(cli, QStringList{"wizard", site.url("/list_1.htm")} + save);
        if (passes) {
            EXPECT_EQ(saved.code, 0) << saved.err.toStdString();
            EXPECT_FALSE(SavedEngine(saved).isEmpty());
            EXPECT_EQ(engines(name), 1);
            // The sound site is done here; what follows is about refusing and forcing, which needs
            // a failed check.
            continue;
        }
        EXPECT_EQ(saved.code, 1);
        EXPECT_TRUE(saved.err.contains(c.failure)) << saved.err.toStdString();
        EXPECT_TRUE(saved.err.contains("nothing saved")) << saved.err.toStdString();
        EXPECT_FALSE(saved.out.contains("engine ")) << saved.out.toStdString();
        // The order matters: zero engines after the refusal, then exactly one after the forced
        // run, proves that only --force stored it. Each case has its own name, so the counts do
        // not mix.
        EXPECT_EQ(engines(name), 0);

        const Result forced = runCli(cli, QStringList{"wizard", site.url("/list_1.htm")} + save + QStringList{"--force"});
        EXPECT_EQ(forced.code, 0) << forced.err.toStdString();
        // Forcing changes the exit code and the saving, not the report: the failure is still
        // printed.
        EXPECT_TRUE(forced.err.contains(c.failure)) << forced.err.toStdString();
        EXPECT_FALSE(SavedEngine(forced).isEmpty()) << forced.out.toStdString();
        EXPECT_EQ(engines(name), 1);
    }
    // --force belongs to --save.
    EXPECT_EQ(runCli(cli, {"wizard", "http://127.0.0.1:9/list_1.htm", "--force"}).code, 2);
}

TEST(CliTokens, PrintsOneItemPerLine)
{
    QTemporaryDir tmp;
    QFile f(tmp.filePath("p.htm"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ToGbk("<html><!--c--><a href=\"x y.htm\" class=big>公司\r\n名</a><% s %></html>"));
    // The file is closed before the command starts; otherwise the bytes could still sit in the
    // buffer and the other program would read an empty page.
    f.close();
    const Result r = runCli(BuiltCli(), {"tokens", f.fileName()});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The line break inside the text is printed as the visible characters \r\n, which keeps each
    // item on one line. Attribute values lose their quotes but keep inner blanks, as in "x y.htm",
    // and the script item keeps the blanks around its s.
    EXPECT_EQ(r.out, "tag\thtml\ncomment\tc\ntag\ta\thref=x y.htm\tclass=big\ntext\t公司\\r\\n名\ntag\t/a\n"
                     "script\t s \ntag\t/html\n");
    EXPECT_EQ(runCli(BuiltCli(), {"tokens", tmp.filePath("none.htm")}).code, 1);
}
