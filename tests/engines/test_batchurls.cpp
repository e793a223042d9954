// Several list addresses of one engine, the wildcard generator and the copy of templates into
// other engines.
#include "base/DES.h"
#include "engines/BatchUrls.h"
#include "engines/EngineEditor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempProgramDir;

// Checks the path of list addresses from text to list and back, and the copying of templates
// between engines. The address tests work on plain values without a database: an engine's
// addresses are one text joined by "^", new ones are checked against the split list, and pasted or
// generated text yields further lists. Checks return a code that a separate function turns into
// the message. The last test opens a temporary database and follows a copy from the name search
// through the write to loading the engine again.
TEST(BatchUrls, ListTextAndAddChecks)
{
    const QString text = "http://a/l_(PAGENUM).htm^http://b/x?p=(PAGENUM)^http://c/";
    const QStringList list = SplitListAddresses(text);
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(JoinListAddresses(list), text);
    // Empty text must give no addresses at all, not a list holding one empty address.
    EXPECT_TRUE(SplitListAddresses("").isEmpty());
    EXPECT_EQ(JoinListAddresses({}), "");

    struct Case {
        const char* address;
        BatchAddCheck check;
    };
    const Case cases[] = {
        {"   ", BatchAddCheck::Empty},
        {"HTTP://A/L_(PAGENUM).HTM", BatchAddCheck::Exists},
        {"  http://c/ ", BatchAddCheck::Exists},
        {"http://d/", BatchAddCheck::Ok},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckBatchAddress(list, c.address), c.check) << c.address;
    EXPECT_EQ(BatchAddMessage(BatchAddCheck::Exists), "该网址已经在列表中存在");
    EXPECT_EQ(BatchAddMessage(BatchAddCheck::Empty), "网址不能为空");
}

TEST(BatchUrls, PastedTextSplitsAtCommasAndWhiteSpace)
{
    EXPECT_EQ(SplitPastedAddresses("http://a/1, http://a/2\r\nhttp://a/3\t\"http://a/x y,z\",,\"q\"\"r\""),
              QStringList({"http://a/1", "http://a/2", "http://a/3", "http://a/x y,z", "q\"r"}));
    EXPECT_TRUE(SplitPastedAddresses(" \n, ").isEmpty());
    // A quote that is never closed runs to the end of the text, blank included.
    EXPECT_EQ(SplitPastedAddresses("\"unclosed x"), QStringList({"unclosed x"}));
}

TEST(BatchUrls, GeneratorChecksInOrderAndMakesRuns)
{
    auto numbers = [](const char* pattern, int from, int to, int length, int step) {
        BatchGenerator g;
        g.pattern = pattern;
        g.from = from;
        g.to = to;
        g.length = length;
        g.step = step;
        return g;
    };
    auto letters = [](const char* pattern, const char* from, const char* to) {
        BatchGenerator g;
        g.pattern = pattern;
        g.letters = true;
        g.fromLetter = QString::fromUtf8(from);
        g.toLetter = QString::fromUtf8(to);
        return g;
    };
    struct Case {
        BatchGenerator g;
        GeneratorCheck check;
        QStringList out;
    };
    // The first case counts 1, 6, 11 and stops, as 16 is past 12; length 2 pads 1 to "01". Length
    // is a minimum, so with length 1 the number 10 stays whole. Each (*) in a pattern gets the
    // same value, while (PAGENUM) and a bare * are left alone. Equal start and end make one
    // address. The blank pattern also lacks a wildcard but reports AddressEmpty, so that check
    // comes first.
    const Case cases[] = {
        {numbers("http://a/(*)/l_(PAGENUM).htm", 1, 12, 2, 5), GeneratorCheck::Ok,
         {"http://a/01/l_(PAGENUM).htm", "http://a/06/l_(PAGENUM).htm", "http://a/11/l_(PAGENUM).htm"}},
        {numbers("x(*)", 8, 12, 1, 1), GeneratorCheck::Ok, {"x8", "x9", "x10", "x11", "x12"}},
        {numbers("(*)-(*)<(PAGENUM)*2>", 3, 3, 3, 1), GeneratorCheck::Ok, {"003-003<(PAGENUM)*2>"}},
        {letters("http://a/(*).htm", "a", "c"), GeneratorCheck::Ok, {"http://a/a.htm", "http://a/b.htm", "http://a/c.htm"}},
        {numbers("  ", 1, 2, 2, 1), GeneratorCheck::AddressEmpty, {}},
        {numbers("http://a/*", 1, 2, 2, 1), GeneratorCheck::NoWildcard, {}},
        {numbers("(*)", 5, 4, 2, 1), GeneratorCheck::NumbersOrder, {}},
        {numbers("(*)", 1, 4, 0, 1), GeneratorCheck::LengthZero, {}},
        {numbers("(*)", 1, 4, 2, 0), GeneratorCheck::StepZero, {}},
        {letters("(*)", " ", "c"), GeneratorCheck::LettersEmpty, {}},
        {letters("(*)", "c", ""), GeneratorCheck::LettersEmpty, {}},
        {letters("(*)", "c", "a"), GeneratorCheck::LettersOrder, {}},
        // The numbers' fields do not count in letters mode, nor the letters' in numbers mode.
        {[&] { auto g = letters("(*)", "x", "y"); g.to = -1; g.step = 0; return g; }(), GeneratorCheck::Ok, {"x", "y"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckGenerator(c.g), c.check) << c.g.pattern.toStdString();
        // Generation is also run on settings that failed the check and must then return an empty
        // list, even for a step of 0, which would never reach the end.
        EXPECT_EQ(GenerateAddresses(c.g), c.out) << c.g.pattern.toStdString();
    }
    EXPECT_EQ(GeneratorCheckMessage(GeneratorCheck::NumbersOrder), "数字起始值必须小于结束值");
    EXPECT_EQ(GeneratorCheckMessage(GeneratorCheck::LettersOrder), "字母起始值必须小于结束值");
    EXPECT_EQ(GeneratorCheckMessage(GeneratorCheck::NoWildcard), "网址中必须包含通配符");
}

TEST(TemplateCopy, FindsEnginesByNamePrefixAndWritesTheTemplates)
{
    TempProgramDir dir;
    Connections db;
    ASSERT_TRUE(dir.open(db));
    // The stored company-name templates are enciphered with the same key that is later passed to
    // LoadEngineForm.
    const QString key = dir.config().templateKey;
    db.main.exec("delete from engine");
    // The two placeholders fill comname of engines 3 and 2. Ids are inserted out of order to show
    // the sorting, and engine 4 has pattern characters in its name and NULL templates.
    db.main.exec("insert into engine(id,name,comname,comtel) values(3,'机械甲',?,'old'),(1,'机械乙','',''),"
                 "(2,'化工',?,'keep'),(4,'机%_',NULL,NULL)",
                 {DesEncryptText("<b>(.*?)</b>", key), DesEncryptText("<i>(.*?)</i>", key)});

    auto lines = [&](const QString& keyword) {
        QStringList out;
        for (const EngineNameRow& r : FindEnginesByNamePrefix(db.main, keyword))
            out << EngineNameLine(r);
        return out;
    };
    EXPECT_EQ(lines("机械"), QStringList({"1,机械乙", "3,机械甲"}));
    EXPECT_EQ(lines(""), QStringList({"1,机械乙", "2,化工", "3,机械甲", "4,机%_"}));
    // The keyword is a plain text: no pattern characters, no quotes that end the statement.
    EXPECT_EQ(lines("机%"), QStringList({"4,机%_"}));
    EXPECT_TRUE(lines("x' or '1'='1").isEmpty());
    // The id ends at the first comma, so commas in the name do no harm.
    EXPECT_EQ(EngineIdOfLine("12,a,b"), 12);

    // Only the first two pairs may be written: the third names no column, and "id" must not
    // overwrite the key, as the unchanged ids below show.
    const QList<QPair<QString, QString>> templates = {
        {"comname", "公司名称：(\\S+)<"}, {"comtel", "电话：(.*?)<"}, {"no such column", "x"}, {"id", "9"}};
    // Engine 99 does not exist, so the result counts the 2 engines written, not the 3 asked for.
    EXPECT_EQ(CopyTemplatesToEngines(db.main, {1, 3, 99}, templates), 2);
    const auto rows = db.main.select("select id, comname, comtel from engine order by id");
    // Must stop the test on failure, since the rows are indexed next; rows[0] to rows[3] are
    // engines 1 to 4.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], (QVariantList{1, "公司名称：(\\S+)<", "电话：(.*?)<"}));
    EXPECT_EQ(rows[2], (QVariantList{3, "公司名称：(\\S+)<", "电话：(.*?)<"}));
    // Engine 2 was not among the targets and keeps its own template.
    EXPECT_EQ(rows[1][2].toString(), "keep");

    // The company-name template is written as plain text; the engine still loads, shown as stored.
    const auto form = LoadEngineForm(db.main, 3, LoadTemplateFields(db.main), key);
    ASSERT_TRUE(form.has_value());
    EXPECT_EQ(form->templates.value("comname"), "公司名称：(\\S+)<");
}
