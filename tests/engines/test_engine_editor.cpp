// The engine editor's logic: checks, storing and loading, the template test, template generation
// and the automatic setup.
#include "base/DES.h"
#include "base/TextUtil.h"
#include "engines/EngineEditor.h"
#include "harvest/TemplateTools.h"
#include "support/TestSupport.h"

#include <QMap>

#include <algorithm>

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempProgramDir;

namespace {

struct Editor : ::testing::Test {
    TempProgramDir dir;
    Connections db;
    QString key;
    QList<TCom> fields;
    void SetUp() override
    {
        ASSERT_TRUE(dir.open(db));
        db.main.exec("delete from engine");
        key = dir.config().templateKey;
        fields = LoadTemplateFields(db.main);
    }
    EngineForm filled()
    {
        EngineForm f;
        f.name = "  站点 ";
        f.listUrl = " http://x.example/list?p=(PAGENUM) ";
        f.indexUrl = " http://x.example/ ";
        f.tableTemplate = "<a href=\"(.*?)\"> ";
        f.note = " note ";
        f.cookie = "a=1";
        f.pageCount = 20;
        f.startPage = 2;
        f.encoding = 3;
        f.referer = true;
        f.templates.insert("comname", "<h1>(.*?)</h1>");
        f.templates.insert("comlxr", "联系人#13#10(.*?)<");
        return f;
    }
    QVariantList row(int id, const char* columns)
    {
        const auto rows = db.main.select(QString("select %1 from engine where id=?").arg(columns), {id});
        return rows.isEmpty() ? QVariantList() : rows.first();
    }
};

} // namespace

TEST(EditorChecks, RunInOrder)
{
    struct Case {
        const char* name;
        const char* list;
        int kind;
        bool openedAsCategory;
        int start, pages;
        const char* pagesText;
        EngineFormCheck expected;
    };
    const Case cases[] = {
        {" ", "", 0, true, 5, 0, "", EngineFormCheck::NameEmpty},
        {"n", " \t", 0, true, 5, 0, "", EngineFormCheck::ListUrlEmpty},
        {"n", "u", 0, true, 0, 0, "0", EngineFormCheck::StartPageTooLarge},
        {"n", "u", 1, true, 3, 3, "3", EngineFormCheck::StartPageTooLarge},
        {"n", "u", 0, false, 5, 0, "", EngineFormCheck::PageCountEmpty},
        {"n", "u", 1, false, 5, 0, "", EngineFormCheck::Ok},
        {"n", "u", 0, true, 4, 5, "5", EngineFormCheck::Ok},
    };
    for (const Case& c : cases) {
        EngineForm f;
        f.name = c.name;
        f.listUrl = c.list;
        f.kind = c.kind;
        f.startPage = c.start;
        f.pageCount = c.pages;
        EXPECT_EQ(CheckEngineForm(f, c.openedAsCategory, c.pagesText), c.expected) << c.name << c.list << c.start;
    }
    EXPECT_EQ(EngineFormCheckMessage(EngineFormCheck::StartPageTooLarge), "起始页面必须小于最大页面");
}

TEST(EditorChecks, AddressesOfOtherSchemesAreRefused)
{
    // The list address and the company addresses (link templates of the table template and
    // sub-page links of the company-name template) may be http or https, relative, or without a
    // scheme; any other scheme refuses the save.
    struct Case {
        const char* list;
        const char* table;
        const char* comname;
        EngineFormCheck expected;
    };
    const Case cases[] = {
        {"http://a.example/l_(PAGENUM).htm", "<a href=\"(.*?)\">||(ID)", "<h1>(.*?)</h1>", EngineFormCheck::Ok},
        {"HTTPS://a.example/l?p=(PAGENUM)^www.b.example/(PAGENUM)", "id=(\\d+)||d/(ID)_0.htm", "", EngineFormCheck::Ok},
        {" a.example/l_<(PAGENUM)*20>.htm ", "id=(\\d+)||^/contact/(ID).htm", "x=(\\d+)^/more/(ID)$$<h1>(.*?)</h1>", EngineFormCheck::Ok},
        {"file:///home/u/.pgpass?(PAGENUM)", "", "", EngineFormCheck::ListUrlNotWeb},
        {" \tfile:///etc/passwd", "", "", EngineFormCheck::ListUrlNotWeb},
        {"http://a.example/(PAGENUM)^gopher://a.example:70/1", "", "", EngineFormCheck::ListUrlNotWeb},
        {"ftp://a.example/(PAGENUM)", "", "", EngineFormCheck::ListUrlNotWeb},
        {"http://a.example/(PAGENUM)", "id=(\\d+)||file:///tmp/(ID)", "", EngineFormCheck::CompanyUrlNotWeb},
        {"http://a.example/(PAGENUM)", "id=(\\d+)||http://a.example/(ID)^dict://a.example/(ID)", "", EngineFormCheck::CompanyUrlNotWeb},
        {"http://a.example/(PAGENUM)", "", "x=(\\d+)^file:///tmp/(ID)$$<h1>(.*?)</h1>", EngineFormCheck::CompanyUrlNotWeb},
    };
    for (const Case& c : cases) {
        EngineForm f;
        f.name = "n";
        f.kind = 1;
        f.listUrl = c.list;
        f.tableTemplate = c.table;
        f.templates.insert("ComName", c.comname);
        EXPECT_EQ(CheckEngineForm(f, false, "5"), c.expected) << c.list << " " << c.table << " " << c.comname;
    }
    EXPECT_EQ(EngineFormCheckMessage(EngineFormCheck::ListUrlNotWeb), "引擎的列表网址只能是 http 或 https 网址");
    EXPECT_EQ(EngineFormCheckMessage(EngineFormCheck::CompanyUrlNotWeb), "引擎的企业网址只能是 http 或 https 网址");
}

TEST_F(Editor, NewEngineStoresTheColumnsWithTheCompanyNameEnciphered)
{
    const int id = SaveEngineForm(db.main, filled(), 0, {5, -1}, key);
    ASSERT_GT(id, 0);
    EXPECT_EQ(row(id, "name, plurl, tableurl, indexurl, note, tabletemplate, cookie, wcpage, bm, refererbz, "
                      "PageNorefererbz, zt, dq, hy, bz, pagecount, pagecs, zdy, comlxr"),
              (QVariantList{"站点", "http://x.example/list?p=(PAGENUM)", "http://x.example/list?p=(PAGENUM)",
                            "http://x.example/", " note ", "<a href=\"(.*?)\"> ", "a=1", 2, 3, 1, 0, 0, 5, 0, 0, 20, "",
                            1, "联系人#13#10(.*?)<"}));
    const QString stored = row(id, "comname").value(0).toString();
    EXPECT_EQ(stored, DesEncryptText("<h1>(.*?)</h1>", key));
    EXPECT_FALSE(row(id, "updateDate").value(0).toString().isEmpty());

    // Each new engine is a group of its own.
    const int second = SaveEngineForm(db.main, filled(), 0, {5, -1}, key);
    EXPECT_EQ(row(second, "plid").value(0).toInt(), row(id, "plid").value(0).toInt() + 1);

    // Loading shows the company-name template in plain text, the others as typed.
    const auto loaded = LoadEngineForm(db.main, id, fields, key);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->templates.value("comname"), "<h1>(.*?)</h1>");
    EXPECT_EQ(loaded->templates.value("comlxr"), "联系人#13#10(.*?)<");
    EXPECT_EQ(loaded->encoding, 3);
    EXPECT_EQ(loaded->name, "站点");
}

TEST_F(Editor, KeywordEnginesAndEditing)
{
    // Under the keyword root neither hy nor dq is written; a new keyword engine gets page count 1.
    EngineForm f = filled();
    f.kind = 1;
    f.pageParams = "共(\\d+)页";
    const int id = SaveEngineForm(db.main, f, 0, {-1, -1}, key);
    ASSERT_GT(id, 0);
    EXPECT_EQ(row(id, "hy, dq, bz, pagecount, pagecs"), (QVariantList{0, 0, 1, 1, "共(\\d+)页"}));

    // Editing resets the state and keeps a keyword engine's page count and its category.
    db.main.exec("update engine set zt=3, pagecount=17, hy=9, resultcount=4 where id=?", {id});
    f.name = "改名";
    ASSERT_EQ(SaveEngineForm(db.main, f, id, {}, key), id);
    EXPECT_EQ(row(id, "name, zt, pagecount, hy, dq, resultcount"), (QVariantList{"改名", 0, 17, 9, 0, 4}));

    // A category engine stores its page count and empties the page parameters.
    f.kind = 0;
    f.pageCount = 30;
    ASSERT_EQ(SaveEngineForm(db.main, f, id, {}, key), id);
    EXPECT_EQ(row(id, "bz, pagecount, pagecs"), (QVariantList{0, 30, ""}));

    // A company-name template stored in plain text (a paste of an old engine) loads as stored;
    // an encoding outside the drop-down is ignored.
    db.main.exec("update engine set comname='<b>(.*?)</b>', bm=7 where id=?", {id});
    const auto loaded = LoadEngineForm(db.main, id, fields, key);
    EXPECT_EQ(loaded->templates.value("comname"), "<b>(.*?)</b>");
    EXPECT_EQ(loaded->encoding, -1);
    EXPECT_FALSE(LoadEngineForm(db.main, 999, fields, key));
}

TEST_F(Editor, TemplateColumnsMustBeEngineColumns)
{
    // Field names come from a table; only plain names of engine columns reach the statement.
    EngineForm f = filled();
    f.templates.insert("zt=9,name", "x");
    f.templates.insert("nosuchcolumn", "x");
    f.templates.insert("id", "77");
    const int id = SaveEngineForm(db.main, f, 0, {1, -1}, key);
    ASSERT_GT(id, 0);
    EXPECT_EQ(row(id, "zt, name").value(0).toInt(), 0);
    EXPECT_EQ(db.main.scalar("select count(*) from engine").toInt(), 1);
    EXPECT_EQ(db.main.scalar("select id from engine").toInt(), id);
}

TEST(EditorTestMatch, AlternativesCutsAndExpressions)
{
    const QString page = "<li>甲</li><li></li><li>乙</li>\r\n<p>电话：010-1</p><b>x</b>";
    struct Case {
        const char* templ;
        const char* expected;
    } cases[] = {
        {"<li>(.*?)</li>", "甲^^乙"},                 // an empty group still adds its "^"
        {"<i>(.*?)</i>||电话：(:SP:)</p>", "010-1"},  // the first non-empty alternative wins
        {"电话：(:SP:)</nothere>||<b>(.)</b>", "x"},
        {"(:SP:)</p>", ""},                           // an empty start text gives nothing
        {"([unclosed", ""},
        {"</li>\r\n<p>(.*?)：", "电话"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TestMatch(page, c.templ), c.expected) << c.templ;
    EXPECT_EQ(TestMatch("", "(.*)"), "");

    // Line-break tokens are tested as real line breaks; the result is cleaned once.
    EXPECT_EQ(TestMatchResult(page, "</li>#13#10<p>(.*?)</p>"), "电话：010-1");
    EXPECT_EQ(TestMatchResult("<x> a  <i>b</i> </x>", "<x>(.*?)</x>"), "a b");
}

TEST(EditorGeneration, LabelInOneCellValueInTheNext)
{
    const QString page = "<table><tr><td>联系人：</td><td>张三</td></tr></table>";
    EXPECT_EQ(GenerateTemplate(page, "联系人,联 系 人,负责人"), "联系人：</td><td>(\\S+)</td></");
}

TEST(EditorGeneration, Cases)
{
    struct Case {
        const char* page;
        const char* keywords;
        const char* expected;
    } cases[] = {
        // The value stands after the label before the next tag.
        {"联系人：王小明<br>", "联系人", "联系人：(\\S+)<"},
        // Found at byte 11 or later with no ">" in the eight bytes before: not a label.
        {"xxxxxxxxxxxx联系人：张三先生<br>", "联系人", ""},
        // ... but a later keyword of the list may still give one.
        {"xxxxxxxxxxxx联系人：张三<br><td>负责人</td><td>李四</td>", "联系人,负责人", "负责人</td><td>(\\S+)</td>"},
        // A value with a blank gets the wider capture; "?" in the text is escaped.
        {"<b>地址</b><i>?</i><td>北京 海淀</td>", "地址", "地址</b><i>\\?</i><td>(\\S+\\s*\\S*)</td>"},
        // A value inside a drop-down list: the search starts again after it.
        {"<td>地区：</td><td><select><option>北京市</option></select></td><td>地区：</td><td>上海市</td>", "地区",
         "地区：</td><td>(\\S+)</td>"},
        {"没有标签", "联系人", ""},
        {"<p>联系人", "联系人", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GenerateTemplate(c.page, c.keywords), c.expected) << c.page;

    // Long candidates are cut to 500 GBK bytes without splitting a character.
    const QString longPage = "<td>简介：</td><td  class='" + QString(300, QChar(0x4E2D)) + "'>值值</td>";
    const QString t = GenerateTemplate(longPage, "简介");
    EXPECT_EQ(GbkLength(t), 499);
    EXPECT_TRUE(t.startsWith("简介：</td><td  class='中"));
}

TEST(EditorGeneration, PageCountFromTheSetting)
{
    EXPECT_EQ(DetectMaxPage("共 12 页", "总(\\d+)页,共 (\\d+) 页"), 12);
    EXPECT_EQ(DetectMaxPage("共 12 页", "([bad,无"), std::nullopt);
    EXPECT_EQ(DetectMaxPage("共 12 页", ""), std::nullopt);
}

TEST_F(Editor, AutomaticSetupFillsOnlyEmptyTemplatesFromTheDetailPage)
{
    QMap<QString, QString> site{
        {"http://s.example/list?p=1", "<p>共 7 页</p><a href='show.asp?id=42'>x</a>"},
        {"http://s.example/detail/42.html", "<tr><td>联系人：</td><td>王五</td></tr><tr><td>电话：</td><td>010-5</td></tr>"},
    };
    QStringList fetched;
    auto fetch = [&](const QString& address, bool) {
        fetched << address;
        return site.value(address);
    };
    AutoSetupInput in;
    in.listUrl = "http://s.example/list?p=(PAGENUM)";
    in.tableTemplate = "show.asp\\?id=(\\d+)||detail/(ID).html";
    in.pageCountEmpty = true;
    in.maxpagecs = "共 (\\d+) 页";
    in.fields = fields;
    for (const TCom& c : fields)
        in.templates << (c.fieldname == "comtel" ? "kept" : "");
    const AutoSetupResult r = RunAutoSetup(in, fetch);
    EXPECT_EQ(fetched, (QStringList{"http://s.example/list?p=1", "http://s.example/detail/42.html"}));
    EXPECT_EQ(r.pageCount, 7);
    EXPECT_TRUE(r.generated);
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].fieldname == "comlxr") {
            EXPECT_EQ(r.templates[i], "联系人：</td><td>(\\S+)</td></");
        } else if (fields[i].fieldname == "comtel") {
            EXPECT_EQ(r.templates[i], "kept");
        }
    }

    // A category page that gives nothing stops before anything else is fetched.
    fetched.clear();
    in.indexUrl = "http://s.example/down";
    const AutoSetupResult stopped = RunAutoSetup(in, fetch);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(fetched, QStringList{"http://s.example/down"});
    EXPECT_EQ(stopped.templates, in.templates);
}


// The setup says why when it makes nothing, and keeps a made template only when it cuts a value
// on every company page tried: the first company of the list page and the next two.
TEST_F(Editor, AutomaticSetupExplainsFailuresAndKeepsOnlyTemplatesThatHoldOnThreeCompanies)
{
    const QString table = "<tr><td>联系人：</td><td>%1</td></tr><tr><td>电话：</td><td>%2</td></tr>";
    const QString listOfThree = "<a href='show.asp?id=1'>x</a><a href='show.asp?id=1'>again</a>"
                                "<a href='show.asp?id=2'>x</a><a href='show.asp?id=3'>x</a><a href='show.asp?id=4'>x</a>";
    const QString lxr = "联系人：</td><td>(\\S+)</td></";
    const QString tel = "电话：</td><td>(\\S+)</td></";
    const struct {
        const char* name;
        QMap<QString, QString> site;
        QString tableTemplate;
        QString failure;           // the start of the message; empty: templates were made
        QString lxrAfter, telAfter;
        QStringList fetched;       // after the list page
        bool telDropped = false;   // the telephone's template was made, then refuted
    } cases[] = {
        {"list page missing", {}, "show.asp\\?id=(\\d+)||d/(ID).htm",
         "企业列表页面 http://s.example/list?p=1 下载失败", "", "", {}},
        {"match without ||(ID) is a tag", {{"list", listOfThree}}, "<a href='show.asp\\?id=\\d+'>",
         "企业页面模板中没有“||(ID)”，匹配到的文字“<a href='show.asp?id=1'>”不是企业页面的网址", "", "", {}},
        {"company page missing", {{"list", listOfThree}}, "show.asp\\?id=(\\d+)||d/(ID).htm",
         "企业页面 http://s.example/d/1.htm 下载失败", "", "", {"d/1.htm"}},
        {"no labels on the company page", {{"list", listOfThree}, {"d/1.htm", "<p>nothing</p>"}},
         "show.asp\\?id=(\\d+)||d/(ID).htm", "在页面 http://s.example/d/1.htm 上没有找到任何字段的标签文字", "", "",
         {"d/1.htm"}},
        {"every template holds", {{"list", listOfThree}, {"d/1.htm", table.arg("王五", "010-1")},
                                  {"d/2.htm", table.arg("赵六", "010-2")}, {"d/3.htm", table.arg("钱七", "010-3")}},
         "show.asp\\?id=(\\d+)||d/(ID).htm", "", lxr, tel, {"d/1.htm", "d/2.htm", "d/3.htm"}},
        {"the telephone's layout differs on the third company",
         {{"list", listOfThree}, {"d/1.htm", table.arg("王五", "010-1")}, {"d/2.htm", table.arg("赵六", "010-2")},
          {"d/3.htm", "<tr><td>联系人：</td><td>钱七</td></tr><p>电话：010-3</p>"}},
         "show.asp\\?id=(\\d+)||d/(ID).htm", "", lxr, "", {"d/1.htm", "d/2.htm", "d/3.htm"}, true},
        {"a company page that does not come is not held against a template",
         {{"list", listOfThree}, {"d/1.htm", table.arg("王五", "010-1")}, {"d/3.htm", table.arg("钱七", "010-3")}},
         "show.asp\\?id=(\\d+)||d/(ID).htm", "", lxr, tel, {"d/1.htm", "d/2.htm", "d/3.htm"}},
        {"no template holds", {{"list", listOfThree}, {"d/1.htm", table.arg("王五", "010-1")},
                               {"d/2.htm", "<p>联系人：赵六</p><p>电话：010-2</p>"}},
         "show.asp\\?id=(\\d+)||d/(ID).htm", "自动生成的模板在其他企业页面上都取不到内容", "", "",
         {"d/1.htm", "d/2.htm", "d/3.htm"}, true},
    };
    const int lxrRow = int(std::find_if(fields.begin(), fields.end(), [](const TCom& c) { return c.fieldname == "comlxr"; }) - fields.begin());
    const int telRow = int(std::find_if(fields.begin(), fields.end(), [](const TCom& c) { return c.fieldname == "comtel"; }) - fields.begin());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList fetched;
        const auto fetch = [&](const QString& address, bool) {
            fetched << address;
            const QString path = address.startsWith("http://s.example/list") ? "list" : address.mid(QString("http://s.example/").size());
            return c.site.value(path);
        };
        AutoSetupInput in;
        in.listUrl = "http://s.example/list?p=(PAGENUM)";
        in.tableTemplate = c.tableTemplate;
        in.fields = fields;
        for (int i = 0; i < fields.size(); ++i)
            in.templates << "";
        const AutoSetupResult r = RunAutoSetup(in, fetch);
        if (c.failure.isEmpty())
            EXPECT_EQ(r.failure.toStdString(), "");
        else
            EXPECT_TRUE(r.failure.startsWith(c.failure)) << r.failure.toStdString();
        EXPECT_EQ(r.generated, c.failure.isEmpty());
        EXPECT_EQ(r.templates.value(lxrRow), c.lxrAfter);
        EXPECT_EQ(r.templates.value(telRow), c.telAfter);
        QStringList expected{"http://s.example/list?p=1"};
        for (const QString& f : c.fetched)
            expected << "http://s.example/" + f;
        EXPECT_EQ(fetched, expected);
        EXPECT_EQ(r.dropped.contains(telRow), c.telDropped);
    }
    // The message of dropped templates names their fields.
    AutoSetupResult dropped;
    dropped.dropped = {telRow};
    dropped.checkedUrls = {"http://s.example/d/1.htm", "http://s.example/d/3.htm"};
    EXPECT_EQ(DroppedTemplatesText(dropped, fields),
              "以下字段自动生成的模板在部分企业页面上取不到内容，未采用：电话（检查的页面：http://s.example/d/1.htm，http://s.example/d/3.htm）");
}
