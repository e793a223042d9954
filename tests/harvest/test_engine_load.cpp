// Loading an engine row: the enciphered company-name template, line-break tokens, and running the
// loaded templates over a detail page.
#include "engines/Engine.h"
#include "base/DES.h"
#include "base/TextUtil.h"
#include "harvest/Match.h"
#include "store/Connections.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace torvane;

namespace {

// Each test writes one engine row into a temporary database, reads it back with LoadEngine under
// the key from that database's configuration, and checks the resulting TEngine. SetUp must succeed
// first, since it supplies both the open connection and the key. The last test carries the loaded
// row on through EngineTemplates into GetCompany, so storing, deciphering, unescaping and matching
// are checked as one chain.
struct EngineDb : ::testing::Test {
    test::TempProgramDir dir;
    Connections db;
    QString key;

    void SetUp() override
    {
        ASSERT_TRUE(dir.open(db));
        key = dir.config().templateKey;
    }

    // The comname argument is stored as given, so the caller decides whether it is enciphered. The
    // statement has six placeholders: id, comname, then comlxr, comtel, jj and cs3, so more has to
    // bring four values in that order. The other columns are fixed, and the first test's
    // expectations repeat them, such as wcpage 4 and zt 2.
    void insert(int id, const QString& comname, const QVariantList& more = {})
    {
        QVariantList params = {id, comname};
        params += more;
        ASSERT_TRUE(db.main.exec(
            QStringLiteral("insert into engine(id,name,tableurl,tabletemplate,hy,dq,comname,comlxr,comtel,jj,cs3,"
                           "pagecs,cookie,bm,pagecount,wcpage,zt,resultcount,wxresult,PageIndex,refererbz,"
                           "PageNorefererbz) values(?,'Demo','http://a/l(PAGENUM).htm','x#10y',2,3,?,?,?,?,?,"
                           "'共(\\d+)条||(ID)/20','c=1',1,9,4,2,17,3,1,1,0)"),
            params));
    }
};

} // namespace

TEST_F(EngineDb, DeciphersTheNameTemplateAndUnescapesLineBreaks)
{
    const QString name = QStringLiteral("<h1>(.*?)</h1>#13#10||公司：(:SP:)#10");
    insert(7, DesEncryptText(name, key),
           {"联系人：(.*?)#13#10", "电话#10(.*?)<", "<p>#10", "#1#10#100"});

    const std::optional<TEngine> e = LoadEngine(db.main, 7, key);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->ID, 7);
    EXPECT_EQ(e->Name, "Demo");
    EXPECT_EQ(e->ComName, "<h1>(.*?)</h1>\r\n||公司：(:SP:)\n");
    EXPECT_EQ(e->ComLxr, "联系人：(.*?)\r\n");
    EXPECT_EQ(e->ComTel, "电话\n(.*?)<");
    EXPECT_EQ(e->Jj, "<p>\n");
    // The token is exactly #10, so #1#10#100 reads as the literal #1, two line feeds and a
    // left-over 0.
    EXPECT_EQ(e->Cs3, "#1\n\n0");
    EXPECT_EQ(e->TableTemplate, "x#10y");  // only field templates are unescaped
    EXPECT_EQ(e->TableUrl, "http://a/l(PAGENUM).htm");
    EXPECT_EQ(e->PageParams, "共(\\d+)条||(ID)/20");
    EXPECT_EQ(e->Cookie, "c=1");
    EXPECT_EQ(e->Encoding, 1);
    EXPECT_EQ(e->Hy, 2);
    EXPECT_EQ(e->Dq, 3);
    EXPECT_EQ(e->PageCount, 9);
    EXPECT_EQ(e->DonePages, 4);
    EXPECT_EQ(e->State, EngineState::Paused);
    EXPECT_EQ(e->ResultCount, 17);
    EXPECT_EQ(e->WxResult, 3);
    EXPECT_EQ(e->PageIndex, 1);
    EXPECT_TRUE(e->Referer);
    EXPECT_FALSE(e->PageNoReferer);
    // The insert names no fax column, so this field shows what an unset template loads as.
    EXPECT_TRUE(e->ComFax.isEmpty());

    // Category-list rows carry no page-count template.
    EXPECT_TRUE(LoadEngine(db.main, 7, key, false)->PageParams.isEmpty());
}

TEST_F(EngineDb, PlainNameTemplateIsKeptAndMissingRowsGiveNothing)
{
    // This name is stored without enciphering, yet its #10 must still become a line feed.
    insert(8, QStringLiteral("<title>(.*?)</title>#10"), {"", "", "", ""});
    const std::optional<TEngine> e = LoadEngine(db.main, 8, key);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->ComName, "<title>(.*?)</title>\n");
    EXPECT_FALSE(LoadEngine(db.main, 999, key).has_value());

    // A wrong key deciphers to something else; the stored hex is then not what is used.
    insert(9, DesEncryptText(QStringLiteral("<b>(.*?)</b>"), key), {"", "", "", ""});
    EXPECT_EQ(LoadEngine(db.main, 9, key)->ComName, "<b>(.*?)</b>");
    EXPECT_NE(LoadEngine(db.main, 9, QStringLiteral("00000000"))->ComName, "<b>(.*?)</b>");
}

TEST_F(EngineDb, LoadedTemplatesAnalyseADetailPage)
{
    // A name template spread over two lines in the editor matches the page's line break.
    insert(10, DesEncryptText(QStringLiteral("<td>名称</td>#13#10<td>(.*?)</td>"), key),
           {"联系人：(:SP:)#13#10", "电话：(.*?)<", "", ""});
    const std::optional<TEngine> e = LoadEngine(db.main, 10, key);
    ASSERT_TRUE(e.has_value());
    // The \r\n serves two templates: it sits inside the name match, and it ends the contact cut,
    // leaving 张三.
    const QString page = QStringLiteral("<td>名称</td>\r\n<td>甲公司</td>联系人：张三\r\n电话：010-1<br>");
    DetailHooks hooks;
    // None of the row's templates asks for a sub-page, so empty bytes are enough here.
    hooks.fetch = [](const QString&, bool, bool) { return QByteArray(); };
    hooks.joinUrl = [](const QString&, const QString& l) { return l; };
    CompanyFields fields;
    // The row was stored with bm 1, which makes detail pages UTF-8, so the page must be passed in
    // that encoding.
    ASSERT_TRUE(GetCompany("http://a/d.htm", page.toUtf8(), EngineTemplates(*e), hooks, &fields));
    EXPECT_EQ(fields[FieldName], "甲公司");
    EXPECT_EQ(fields[FieldLxr], "张三");
    EXPECT_EQ(fields[FieldTel], "010-1");
}
