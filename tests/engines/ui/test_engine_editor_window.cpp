// The engine editor, the site-login window and the engine-file commands of the engine library.
#include "ui/Dialogs.h"
#include "ui/FileDialogs.h"
#include "base/DES.h"
#include "base/DownUrl.h"
#include "base/TextUtil.h"
#include "engines/EngineFile.h"
#include "engines/ui/CookiesFrm.h"
#include "engines/ui/EngineLibrary.h"
#include "engines/ui/TeskFrm.h"
#include "loopback/LoopbackHttp.h"
#include "store/Settings.h"
#include "support/Recorders.h"
#include "support/StandInHost.h"
#include "support/TestSupport.h"
#include "support/Widgets.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextCursor>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// Runs the event loop until the editor's background fetch has delivered its result.
bool waitIdle(const TfrmTesk& dlg, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    // The result arrives through the event loop, so waiting means pumping events; the 20 ms cap
    // lets the time limit be checked between passes.
    while (dlg.busy() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asks the dialog again instead of the clock, so a fetch that ends right at the limit still
    // counts as finished.
    return !dlg.busy();
}

// Row of the template list whose caption is the field's caption.
QTreeWidgetItem* fieldRow(QTreeWidget* list, const QString& caption)
{
    // Column 1 holds the caption in the template list and in the test list alike, so this serves
    // both; the first match wins.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(1) == caption)
            return list->topLevelItem(i);
    return nullptr;
}

struct EditorWindow : ::testing::Test {
    TempProgramDir dir;
    Settings settings;
    RecordingMessages msgs;
    QTemporaryDir files;
    // Declared after dir and settings so that it is destroyed before them; it is given the address
    // of settings.
    std::unique_ptr<TStandInHost> w;
    // Set by start(); stays null in tests that build the dialog themselves.
    TEngineLibrary* engines = nullptr;
    QString key;

    void SetUp() override
    {
        // Read before the insert below, which encrypts the company-name template with it.
        key = dir.config().templateKey;
        Connections db;
        ASSERT_TRUE(dir.open(db));
        db.main.exec("delete from hyb");
        db.main.exec("delete from dqb");
        db.main.exec("delete from engine");
        db.main.exec("insert into hyb(id,name,parentid) values(1,'机械',0),(2,'化工',0)");
        db.main.exec("insert into dqb(id,name,parentid,sortid) values(1,'北京',0,1)");
        // Only comname is stored encrypted; comlxr stays plain and writes its line break as
        // #13#10. State 3 makes a later reset visible, and the space and slash in the name matter
        // for the export.
        db.main.exec("insert into engine(id,name,tableurl,tabletemplate,comname,comlxr,hy,dq,bz,pagecount,zt,plid) "
                     "values(1,'机 械/甲','http://a/list?p=(PAGENUM)','<a href=(.*?)>',?,'联系人#13#10(.*?)<',1,0,0,5,3,1)",
                     {DesEncryptText("<h1>(.*?)</h1>", key)});
    }
    void TearDown() override
    {
        // The handlers capture locals of the test by reference and outlast the test body, so they
        // must be gone before another test opens a dialog.
        SetDialogHandler({});
        SetFileDialogHandler({});
    }
    void start()
    {
        // The engine library on a stand-in for the main window.
        w = std::make_unique<TStandInHost>(dir.path(), &settings);
        // A fatal assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(w->started());
        engines = BuildHostedLists(*w).engines;
        engines->load();
    }
    QTreeWidgetItem* node(const QString& caption)
    {
        // Searches below the top level too, because the categories hang under the root nodes.
        const auto found = w->parts().trvSort->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    QAction* act(const char* name) { return w->findChild<QAction*>(name); }
    Database& main() { return w->connections().main; }
    QStringList names(QTreeWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(1);
        return out;
    }
};

} // namespace

TEST_F(EditorWindow, NewEngineChecksInOrderThenStoresAndAddsTheRow)
{
    start();
    // The selected node decides where the new engine goes: 化工 has id 2, which is the hy expected
    // below.
    w->parts().trvSort->setCurrentItem(node("化工"));
    QStringList tabsAtMessages;
    // The handler receives the dialog that the command opens, and the value it returns stands for
    // the dialog's result.
    SetDialogHandler([&](QDialog* d) {
        auto* dlg = qobject_cast<TfrmTesk*>(d);
        EXPECT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), "引擎管理");
        EXPECT_TRUE(child<QPushButton>(dlg, "btnWizard")->isEnabled());
        EXPECT_FALSE(child<QPushButton>(dlg, "btnClearTemplates")->isVisibleTo(dlg)); // debug mode only
        auto attempt = [&] {
            // Starts each attempt on tab 1, so a refused check that jumps back to tab 0 can be
            // seen.
            dlg->tabs()->setCurrentIndex(1);
            dlg->tryAccept();
            tabsAtMessages << QString::number(dlg->tabs()->currentIndex());
        };
        // The checks stop at the first failure, so each attempt yields one message and fixing one
        // field uncovers the next check.
        attempt();                                               // no name
        child<QLineEdit>(dlg, "edtName")->setText("新 引擎");
        attempt();                                               // no list address
        // The blanks around the address are deliberate: the stored tableurl must come without
        // them.
        child<QLineEdit>(dlg, "edtListUrl")->setText(" http://n/list?p=(PAGENUM) ");
        attempt();                                               // start page 0, page count 0
        child<QLineEdit>(dlg, "spnPageCount")->setText("9");
        dlg->templateList()->setCurrentItem(fieldRow(dlg->templateList(), "公司名称"));
        child<QPlainTextEdit>(dlg, "mmoTemplate")->setPlainText("<title>");
        // setPlainText leaves the cursor at the start; it has to be at the end for btnSP to put
        // its marker after <title>, with the closing tag following it.
        child<QPlainTextEdit>(dlg, "mmoTemplate")->moveCursor(QTextCursor::End);
        click(dlg, "btnSP");
        child<QPlainTextEdit>(dlg, "mmoTemplate")->insertPlainText("</title>");
        // Writes the text of the edit box into the selected row of the template list, from which
        // the engine is stored.
        click(dlg, "btnSaveTemplate");
        dlg->tryAccept();
        return dlg->result();
    });
    act("dxmiNewEngine")->trigger();
    EXPECT_EQ(msgs.shown, (QStringList{"info: 引擎名称不能为空", "info: 企业列表模板不能为空", "info: 起始页面必须小于最大页面"}));
    EXPECT_EQ(tabsAtMessages, (QStringList{"0", "0", "0"}));
    EXPECT_EQ(names(w->parts().lsvYX), (QStringList{"新 引擎"}));
    const auto row = main().select("select id, hy, dq, bz, pagecount, tableurl, comname, zt, bm from engine where name='新 引擎'");
    ASSERT_EQ(row.size(), 1);
    // Skips the new id and compares hy, dq, bz, pagecount and tableurl.
    EXPECT_EQ(row.first().mid(1, 5), (QVariantList{2, 0, 0, 9, "http://n/list?p=(PAGENUM)"}));
    EXPECT_EQ(DesDecryptText(row.first().at(6).toString(), key).value_or(QString()), "<title>(:SP:)</title>");
    EXPECT_EQ(row.first().at(8).toInt(), -1); // no encoding chosen
    auto* item = static_cast<TEngineItem*>(w->parts().lsvYX->topLevelItem(0));
    // The list item keeps the company name in plain text although the database row holds it
    // encrypted.
    EXPECT_EQ(item->engine.ComName, "<title>(:SP:)</title>");
}

TEST_F(EditorWindow, EditShowsThePlainCompanyNameAndRefreshesTheRow)
{
    start();
    w->parts().trvSort->setCurrentItem(node("机械"));
    QTreeWidget* list = w->parts().lsvYX;
    ASSERT_EQ(list->topLevelItemCount(), 1);
    list->setCurrentItem(list->topLevelItem(0));
    SetDialogHandler([&](QDialog* d) {
        auto* dlg = qobject_cast<TfrmTesk*>(d);
        EXPECT_EQ(fieldRow(dlg->templateList(), "公司名称")->text(2), "<h1>(.*?)</h1>");
        // The editor shows the line break in its typed form; it is not turned into a real one
        // here.
        EXPECT_EQ(fieldRow(dlg->templateList(), "联系人")->text(2), "联系人#13#10(.*?)<");
        // A stored category engine cannot be turned into a keyword engine; only a new one lets the
        // user switch.
        EXPECT_FALSE(child<QRadioButton>(dlg, "rbKeyword")->isEnabled());
        child<QLineEdit>(dlg, "edtName")->setText("改过");
        dlg->tryAccept();
        return dlg->result();
    });
    act("dxEdit")->trigger();
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.shown.join('\n').toStdString();
    EXPECT_EQ(names(list), QStringList{"改过"});
    EXPECT_EQ(list->topLevelItem(0)->text(2), "待搜索"); // state reset to waiting
    // Saving an edit puts the state back from 3 to 0, so the engine is waiting to be searched
    // again.
    EXPECT_EQ(main().scalar("select zt from engine where id=1").toInt(), 0);
    // One decryption must give the plain template, which shows that the edited text was encrypted
    // exactly once on saving.
    EXPECT_EQ(DesDecryptText(main().scalar("select comname from engine where id=1").toString(), key).value_or(""),
              "<h1>(.*?)</h1>");
}

TEST_F(EditorWindow, MatchTestOnALivePage)
{
    // Declared before the dialog so that the server outlives a dialog that may still be fetching
    // from it.
    LoopbackHttpServer http;
    ASSERT_TRUE(http.start());
    http.route("/detail", [](const HttpRequest&) {
        // The page is served in GBK, with a real line break between 联系人 and the name, which the
        // #13#10 of the stored template has to match.
        return HttpResponse::text(ToGbk("<h1>示例公司</h1>联系人\r\n张三<br><p>电话：010-1</p><p>电话：010-2</p>"));
    });
    Connections db;
    ASSERT_TRUE(dir.open(db));
    // The context holds pointers to the connections, so db must outlive every dialog built on it.
    TfrmTesk::Context ctx{&db.main, &db.company, key, dir.path(), false};
    TfrmTesk dlg(ctx);
    dlg.openEdit(1, 0);
    fieldRow(dlg.templateList(), "电话")->setText(2, "<p>电话：(.*?)</p>");
    // The part after || is the second expression. Its [ is never closed, which shows only at the
    // end of its 13 characters; hence the 2 and the 13 in the message expected below.
    fieldRow(dlg.templateList(), "传真")->setText(2, "<p>(:SP:)</p>||传真：[0-9(.*?)<");

    // Entering the test tab copies the templates, so the rows have to be set before the switch.
    dlg.tabs()->setCurrentIndex(2);
    dlg.runTest();
    EXPECT_EQ(msgs.shown, QStringList{"info: 网址不能为空!"});

    child<QLineEdit>(&dlg, "edtTestUrl")->setText(http.url("/detail"));
    dlg.runTest();
    // runTest only starts the fetch; the result columns are filled when the event loop delivers
    // the page.
    ASSERT_TRUE(waitIdle(dlg));
    EXPECT_EQ(msgs.shown.last(), "info: 测试完成");
    QTreeWidget* test = dlg.testList();
    EXPECT_EQ(fieldRow(test, "公司名称")->text(3), "示例公司");
    EXPECT_EQ(fieldRow(test, "联系人")->text(2), "联系人#13#10(.*?)<"); // shown as typed, tested unescaped
    EXPECT_EQ(fieldRow(test, "联系人")->text(3), "张三");
    // Several matches of one template are joined with ^.
    EXPECT_EQ(fieldRow(test, "电话")->text(3), "010-1^010-2");
    // A broken expression says so in its row instead of matching nothing.
    EXPECT_TRUE(fieldRow(test, "传真")->text(3).startsWith("采集模板的第2个表达式无效：第13个字符处出错（"))
        << fieldRow(test, "传真")->text(3).toStdString();
    // Selecting a row of the test list shows its result in the box below.
    test->setCurrentItem(fieldRow(test, "电话"));
    EXPECT_EQ(child<QPlainTextEdit>(&dlg, "mmoTestResult")->toPlainText(), "010-1^010-2");

    // Coming back to the tab takes the current templates and clears the results.
    dlg.tabs()->setCurrentIndex(1);
    fieldRow(dlg.templateList(), "电话")->setText(2, "");
    dlg.tabs()->setCurrentIndex(2);
    EXPECT_EQ(fieldRow(test, "电话")->text(2), "");
    // The template of this row did not change, yet its old result is cleared as well.
    EXPECT_EQ(fieldRow(test, "公司名称")->text(3), "");
}

TEST_F(EditorWindow, AutomaticSetupFromALiveSite)
{
    LoopbackHttpServer http;
    ASSERT_TRUE(http.start());
    http.route("/list", [](const HttpRequest&) {
        return HttpResponse::text(ToGbk("<div>共 8 页</div><a href=\"show/7.htm\">一</a>"));
    });
    http.route("/show/7.htm", [](const HttpRequest&) {
        return HttpResponse::text(ToGbk("<table><tr><td>联系人：</td><td>赵六</td></tr><tr><td>传真：</td><td>010-9</td></tr></table>"));
    });
    Connections db;
    ASSERT_TRUE(dir.open(db));
    // Taken whole, this text would not match the list page, which has no 总 part; the piece after
    // the comma does match and captures the 8.
    WriteSetting(db.company, "maxpagecs", "总(\\d+)条,共 (\\d+) 页");
    TfrmTesk::Context ctx{&db.main, &db.company, key, dir.path(), false};
    TfrmTesk dlg(ctx);
    dlg.openNew({-1, 1}, 0);

    // The list address is checked before the company-page template, and both refusals come before
    // any request is sent.
    click(&dlg, "btnAuto");
    EXPECT_EQ(msgs.shown, QStringList{"info: 企业列表页面不能为空，请重新输入"});
    child<QLineEdit>(&dlg, "edtListUrl")->setText(http.url("/list?p=(PAGENUM)"));
    click(&dlg, "btnAuto");
    EXPECT_EQ(msgs.shown.last(), "info: 企业页面不能为空，请重新输入");

    // The whole match, show/7.htm, is the company address. It is relative, so it resolves against
    // the list page to /show/7.htm.
    child<QLineEdit>(&dlg, "edtTableTemplate")->setText("show/\\d+\\.htm");
    // The page does contain a 传真 value, so this shows that the setup leaves a field the user has
    // filled in alone.
    fieldRow(dlg.templateList(), "传真")->setText(2, "mine");
    // Emptied first, so that the 8 expected below can only come from the setup.
    child<QLineEdit>(&dlg, "spnPageCount")->clear();
    click(&dlg, "btnAuto");
    ASSERT_TRUE(waitIdle(dlg));
    // Still the two refusals: a setup that succeeds shows no message.
    EXPECT_EQ(msgs.shown.size(), 2);
    EXPECT_EQ(child<QLineEdit>(&dlg, "spnPageCount")->text(), "8");
    // The made template runs from the caption to the markup after the value, with the value itself
    // replaced by a capture of non-blank characters.
    EXPECT_EQ(fieldRow(dlg.templateList(), "联系人")->text(2), "联系人：</td><td>(\\S+)</td></");
    EXPECT_EQ(fieldRow(dlg.templateList(), "传真")->text(2), "mine");
    // One request for the list and one for the only company page it links to; the refused clicks
    // sent none.
    EXPECT_EQ(http.requestCount(), 2);
}

// The automatic setup on a live site says why it made nothing, and drops a made template that a
// second or third company page of the list does not bear out.
TEST_F(EditorWindow, AutomaticSetupChecksItsTemplatesOnThreeCompanyPages)
{
    LoopbackHttpServer http;
    ASSERT_TRUE(http.start());
    http.route("/list", [](const HttpRequest&) {
        return HttpResponse::text(ToGbk("<a href=\"show/1.htm\">一</a><a href=\"show/2.htm\">二</a><a href=\"show/3.htm\">三</a>"));
    });
    const auto company = [](const QString& lxr, const QString& tel) {
        // Captures by value, because the returned handler runs long after the parameters of
        // company have gone.
        return [lxr, tel](const HttpRequest&) { return HttpResponse::text(ToGbk(lxr + tel)); };
    };
    http.route("/show/1.htm", company("<tr><td>联系人：</td><td>王五</td></tr>", "<tr><td>电话：</td><td>010-1</td></tr>"));
    http.route("/show/2.htm", company("<tr><td>联系人：</td><td>赵六</td></tr>", "<tr><td>电话：</td><td>010-2</td></tr>"));
    // The third company shows its telephone in another layout.
    http.route("/show/3.htm", company("<tr><td>联系人：</td><td>钱七</td></tr>", "<div>电话：010-3</div>"));
    Connections db;
    ASSERT_TRUE(dir.open(db));
    TfrmTesk::Context ctx{&db.main, &db.company, key, dir.path(), false};
    TfrmTesk dlg(ctx);
    dlg.openNew({-1, 1}, 0);
    child<QLineEdit>(&dlg, "edtListUrl")->setText(http.url("/list?p=(PAGENUM)"));

    // The whole match is taken as the address: a tag is none, and the setup says so.
    child<QLineEdit>(&dlg, "edtTableTemplate")->setText("<a href=\"show/\\d+\\.htm\">");
    click(&dlg, "btnAuto");
    ASSERT_TRUE(waitIdle(dlg));
    // Fatal, because last() on the next line needs a list that is not empty.
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_TRUE(msgs.shown.last().startsWith("info: 企业页面模板中没有“||(ID)”，匹配到的文字“<a href=\"show/1.htm\">”不是企业页面的网址"))
        << msgs.shown.last().toStdString();
    EXPECT_EQ(fieldRow(dlg.templateList(), "联系人")->text(2), "");

    // The expression captures only the number, and the part after || builds the address with it: 2
    // gives show/2.htm.
    child<QLineEdit>(&dlg, "edtTableTemplate")->setText("show/(\\d+)\\.htm||show/(ID).htm");
    click(&dlg, "btnAuto");
    ASSERT_TRUE(waitIdle(dlg));
    // Made from one page, this template finds 王五, 赵六 and 钱七 on the three pages, so it is kept.
    EXPECT_EQ(fieldRow(dlg.templateList(), "联系人")->text(2), "联系人：</td><td>(\\S+)</td></");
    // The table-row layout of the telephone holds on pages 1 and 2 only. A template made from it
    // takes nothing from page 3, so the field stays empty.
    EXPECT_EQ(fieldRow(dlg.templateList(), "电话")->text(2), "");
    ASSERT_EQ(msgs.shown.size(), 2);
    // The message names the dropped field and the pages checked, in the order in which the list
    // links to them.
    EXPECT_EQ(msgs.shown.last(), "info: 以下字段自动生成的模板在部分企业页面上取不到内容，未采用：电话（检查的页面：" + http.url("/show/1.htm")
                                     + "，" + http.url("/show/2.htm") + "，" + http.url("/show/3.htm") + "）");
    // What the test tab shows for a kept template on the third page is a value.
    dlg.tabs()->setCurrentIndex(2);
    child<QLineEdit>(&dlg, "edtTestUrl")->setText(http.url("/show/3.htm"));
    click(&dlg, "btnTest");
    ASSERT_TRUE(waitIdle(dlg));
    EXPECT_EQ(fieldRow(dlg.testList(), "联系人")->text(3), "钱七");
}

TEST_F(EditorWindow, ExportImportAndPasteThroughTheMainWindow)
{
    start();
    w->parts().trvSort->setCurrentItem(node("机械"));
    QTreeWidget* list = w->parts().lsvYX;
    list->setCurrentItem(list->topLevelItem(0));
    QStringList proposed;
    QString answer = files.filePath("one.cpt");
    // Records each proposed file name and returns answer. Since answer is captured by reference,
    // changing it below steers the next command.
    SetFileDialogHandler([&](FileDialogKind, const QString&, const QString& name, const QString& filter) {
        proposed << name + "|" + filter;
        return answer;
    });
    act("dxmiExportEngine")->trigger();
    EXPECT_EQ(msgs.shown, QStringList{"info: 引擎导出成功!"});
    // The slash, which cannot stand in a file name, becomes an underscore; the space stays.
    EXPECT_EQ(proposed, QStringList{"机 械_甲|搜索引擎文件(*.cpt)"});
    // The export writes a second file beside the chosen one.
    EXPECT_TRUE(QFile::exists(files.filePath("1.xml")));
    QFile f(answer);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The text is GBK, and a space inside a field is stored as the byte 0x14. The import below
    // must turn it back, so the name returns with its space.
    EXPECT_TRUE(bytes.startsWith(ToGbk("机") + "\x14" + ToGbk("械")));

    // Import into the region category: a new row in the category list, company name in plain text.
    msgs.shown.clear();
    w->parts().trvSort->setCurrentItem(node("北京"));
    act("dxmiImportSort")->trigger();
    EXPECT_EQ(msgs.shown, QStringList{"info: 引擎导入成功!"});
    ASSERT_EQ(names(list), QStringList{"机 械/甲"});
    auto* imported = static_cast<TEngineItem*>(list->topLevelItem(0));
    // The selected category decides where an import goes: the source engine was in trade 1, the
    // new row is in region 1.
    EXPECT_EQ(imported->engine.Dq, 1);
    EXPECT_EQ(imported->engine.ComName, "<h1>(.*?)</h1>");
    // The import turns #13#10 into a real line break, whereas the editor shows the stored form as
    // typed.
    EXPECT_EQ(imported->engine.ComLxr, "联系人\r\n(.*?)<");

    // A root imports nothing and asks for no file; an unreadable file says so.
    msgs.shown.clear();
    proposed.clear();
    w->parts().trvSort->setCurrentItem(node("按地区搜索"));
    act("dxmiImportEngine")->trigger();
    // No file question was asked. The root shows no message either, as the single message expected
    // after the next import proves.
    EXPECT_TRUE(proposed.isEmpty());
    w->parts().trvSort->setCurrentItem(node("化工"));
    answer = files.filePath("missing.cpt");
    act("dxmiImportEngine")->trigger();
    EXPECT_EQ(msgs.shown, QStringList{"info: 引擎导入失败!"});

    // Paste into 化工; after the source is deleted, paste adds nothing.
    w->parts().trvSort->setCurrentItem(node("机械"));
    list->setCurrentItem(list->topLevelItem(0));
    engines->copyEngine();
    w->parts().trvSort->setCurrentItem(node("化工"));
    act("dxPaste")->trigger();
    EXPECT_EQ(names(list), QStringList{"机 械/甲"});
    // Counted before the source row is deleted. One less afterwards therefore means that the
    // second paste added nothing.
    const int before = main().scalar("select count(*) from engine").toInt();
    main().exec("delete from engine where id=1");
    // A copied engine can be pasted only while its source row still exists.
    act("dxmiPasteEngine")->trigger();
    EXPECT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(main().scalar("select count(*) from engine").toInt(), before - 1);

    // Exporting the category writes every row of the category list.
    answer = files.filePath("cat.cpt");
    act("dxmiExportSort")->trigger();
    QStringList lines;
    ASSERT_TRUE(ReadEngineFileLines(answer, &lines));
    // The file has one line for each engine, and 化工 still holds just the pasted one.
    EXPECT_EQ(lines.size(), 1);
}

namespace {

// Stands in for the web view: the test fires its signals.
class FakeBrowser : public TCookieBrowser {
public:
    using TCookieBrowser::TCookieBrowser;
    // Only records the address and emits nothing, so the test decides when a page starts and
    // finishes loading.
    void load(const QString& address) override { loaded << address; }
    QStringList loaded;
};

} // namespace

TEST_F(EditorWindow, SiteLoginCapturesTheCookiesOfTheAddress)
{
    FetchConfig config;
    config.cookieJarFile = files.filePath("jar.txt");
    SetFetchConfig(config);
    // Has to be set before the login window is created; it is what makes the cast to FakeBrowser
    // below valid.
    SetCookieBrowserFactory([](QWidget* parent) { return new FakeBrowser(parent); });

    Connections db;
    ASSERT_TRUE(dir.open(db));
    TfrmTesk::Context ctx{&db.main, &db.company, key, dir.path(), false};
    TfrmTesk dlg(ctx);
    dlg.openNew({-1, 1}, 0);
    // The cookie box stays hidden until a login has delivered cookies.
    EXPECT_FALSE(child<QPlainTextEdit>(&dlg, "mmoCookie")->isVisibleTo(&dlg));

    SetDialogHandler([&](QDialog* d) {
        auto* login = qobject_cast<TfrmCookies*>(d);
        EXPECT_NE(login, nullptr);
        EXPECT_EQ(login->windowTitle(), "登录网站");
        auto* browser = static_cast<FakeBrowser*>(login->browser());
        login->edtUrl()->setText("http://shop.example/member/login.asp");
        click(login, "btnVisit");
        EXPECT_EQ(browser->loaded, QStringList{"http://shop.example/member/login.asp"});
        // Before the first page has loaded nothing is read.
        Q_EMIT browser->cookieAdded({"early", "1", "shop.example", "/", false, false, 0});
        Q_EMIT browser->navigationStarting();
        EXPECT_TRUE(login->cookieText().isEmpty());
        // From the first finished page on, every start of a navigation reads the cookies collected
        // so far, including the early one.
        Q_EMIT browser->loadFinished(true);
        // The fields are name, value, domain, path, secure, HTTP-only and expiry. The leading dot
        // makes this cookie valid for shop.example and the hosts below it.
        Q_EMIT browser->cookieAdded({"sid", "abc", ".shop.example", "/", false, true, 0});
        Q_EMIT browser->cookieAdded({"other", "x", "elsewhere.example", "/", false, false, 0});
        // The path /admin does not cover /member/login.asp, so this cookie stays out of the text.
        Q_EMIT browser->cookieAdded({"deep", "y", "shop.example", "/admin", false, false, 0});
        Q_EMIT browser->cookieAdded({"bad", "a\tb", "shop.example", "/", false, false, 0});
        Q_EMIT browser->navigationStarting();
        // Only cookies that fit both the host and the path of the address appear, in the order in
        // which they were added.
        EXPECT_EQ(login->cookieText(), "early=1; sid=abc; bad=a\tb");
        Q_EMIT browser->cookieRemoved({"early", "", "shop.example", "/", false, false, 0});
        login->reject(); // closing reads once more
        EXPECT_EQ(login->cookieText(), "sid=abc; bad=a\tb");
        // The cookies reach the editor although the window closes as rejected; there is no need to
        // accept it.
        return int(QDialog::Rejected);
    });
    click(&dlg, "btnLogin");
    auto* memo = child<QPlainTextEdit>(&dlg, "mmoCookie");
    EXPECT_TRUE(memo->isVisibleTo(&dlg));
    EXPECT_EQ(memo->toPlainText(), "sid=abc; bad=a\tb");

    // The shared jar holds the session's cookies (a line that a tab would break is left out).
    FlushCookieJar();
    QFile jar(config.cookieJarFile);
    ASSERT_TRUE(jar.open(QIODevice::ReadOnly));
    const QByteArray text = jar.readAll();
    // The line has the tab-separated fields of a Netscape cookie file: domain, subdomain flag,
    // path, secure, expiry, name and value. The leading dot gives the TRUE, and the prefix marks
    // an HTTP-only cookie.
    EXPECT_TRUE(text.contains("#HttpOnly_.shop.example\tTRUE\t/\tFALSE\t0\tsid\tabc"));
    // The jar takes the cookies of other sites too, which the text for the login address leaves
    // out.
    EXPECT_TRUE(text.contains("elsewhere.example\tFALSE\t/\tFALSE\t0\tother\tx"));
    EXPECT_FALSE(text.contains("bad"));

    // The factory and the fetch settings are global and TearDown does not touch them, so they are
    // put back here for the tests that follow.
    SetCookieBrowserFactory({});
    SetFetchConfig(FetchConfig{});
}

TEST(SiteCookieText, LimitsAndMatching)
{
    SiteCookies c;
    // With its name this is 302 bytes. Adding b would make 606, over the limit of 500, so b is
    // left out whole while the short p after it still fits.
    c.add({"a", QString(300, 'x'), "h.example", "/", false, false, 0});
    c.add({"b", QString(300, 'y'), "h.example", "/", false, false, 0});
    c.add({"s", "1", "h.example", "/", true, false, 0});
    // Expired at 100, well before the time 1000 passed below; an expiry of 0 means that the cookie
    // has none.
    c.add({"old", "1", "h.example", "/", false, false, 100});
    c.add({"p", "1", "h.example", "/shop", false, false, 0});
    // Whole cookies only, within 500 bytes; secure ones on https only; expired ones never; paths
    // match on whole segments.
    EXPECT_EQ(c.textFor("h.example/shop/x", 1000), "a=" + QString(300, 'x') + "; p=1");
    // The path /shop does not cover /shopping, so p is missing here, and the https address lets
    // the secure cookie s in.
    EXPECT_EQ(c.textFor("https://h.example/shopping", 1000), "a=" + QString(300, 'x') + "; s=1");
    c.add({"a", "short", "h.example", "/", false, false, 0}); // replaces the long one
    // A limit of 50 bytes still leaves out the long b; s is missing because the address is plain
    // http.
    EXPECT_EQ(c.textFor("http://h.example/", 1000, 50), "a=short");
    EXPECT_EQ(c.textFor("other.example", 1000), "");
}

TEST_F(EditorWindow, ASlowSiteNeverBlocksTheWindow)
{
    LoopbackHttpServer http;
    ASSERT_TRUE(http.start());
    // The server takes the request and stays silent, so the fetch is still running whenever the
    // test looks.
    http.route("/slow", [](const HttpRequest&) { return HttpResponse::of(HttpResponse::Mode::NeverAnswer); });
    Connections db;
    ASSERT_TRUE(dir.open(db));
    TfrmTesk::Context ctx{&db.main, &db.company, key, dir.path(), false};
    QElapsedTimer t;
    {
        // The inner block makes the dialog's destructor run at its closing brace, where the
        // restarted timer measures it.
        TfrmTesk dlg(ctx);
        dlg.openEdit(1, 0);
        dlg.tabs()->setCurrentIndex(2);
        child<QLineEdit>(&dlg, "edtTestUrl")->setText(http.url("/slow"));
        t.start();
        dlg.runTest();
        // The call returns at once; the test button waits for the result, the rest of the
        // window answers.
        EXPECT_LT(t.elapsed(), 10000); // a fetch that held the call would take 30 s
        EXPECT_TRUE(dlg.busy());
        // The automatic setup is locked as well while the test fetch is running.
        EXPECT_FALSE(child<QPushButton>(&dlg, "btnAuto")->isEnabled());
        QCoreApplication::processEvents();
        // Closing the window ends the fetch in flight.
        t.restart();
    }
    // Covers the destructor, which has to cancel the fetch instead of waiting for it to time out.
    EXPECT_LT(t.elapsed(), 10000); // the fetch's own time-out is 30 s
    // A fetch that was cut off must not report a finished test.
    EXPECT_FALSE(msgs.shown.contains("info: 测试完成"));
}

TEST_F(EditorWindow, TextsSetByTheProgramArriveWholeAndThePageCountMayBeEmpty)
{
    // A stored template longer than the typing limit, and captured cookies longer than the box's.
    const QString longTemplate = "<td>" + QString(1000, QChar(u'联')) + "(.*?)</td>"; // over 2000 GBK bytes
    {
        Connections db;
        ASSERT_TRUE(dir.open(db));
        // Stored before the dialog opens, since openEdit reads the engine from the database.
        ASSERT_TRUE(db.main.exec("update engine set comlxr=? where id=1", {longTemplate}));
    }
    Connections db;
    ASSERT_TRUE(dir.open(db));
    TfrmTesk::Context ctx{&db.main, &db.company, key, dir.path(), false};
    TfrmTesk dlg(ctx);
    dlg.openEdit(1, 0);
    // Selecting the row copies its template into the edit box.
    dlg.templateList()->setCurrentItem(fieldRow(dlg.templateList(), "联系人"));
    EXPECT_EQ(child<QPlainTextEdit>(&dlg, "mmoTemplate")->toPlainText(), longTemplate);
    // Saving the untouched text must not shorten it either.
    click(&dlg, "btnSaveTemplate");
    EXPECT_EQ(fieldRow(dlg.templateList(), "联系人")->text(2), longTemplate);

    // The two cookies come to 408 characters.
    const QString cookies = QString("sid=%1; ").arg(QString(200, 'a')) + QString("u=%1").arg(QString(200, 'b'));
    dlg.setCookieText(cookies);
    EXPECT_EQ(child<QPlainTextEdit>(&dlg, "mmoCookie")->toPlainText(), cookies);

    // Typing is still limited.
    auto* memo = child<QPlainTextEdit>(&dlg, "mmoTemplate");
    memo->moveCursor(QTextCursor::End);
    memo->insertPlainText("x");
    // One typed character brings the whole text under the limit: the stored template of more than
    // 2000 GBK bytes is cut to at most 1500.
    EXPECT_LE(GbkLength(memo->toPlainText()), 1500);

    // The page count box can be emptied, and an empty one is refused: a new keyword engine
    // switched to a category engine.
    TfrmTesk fresh(ctx);
    // The last argument 1 opens the editor for a keyword engine, where 0 opens it for a category
    // engine.
    fresh.openNew({-1, 1}, 1);
    // The name and the list address are filled in because their checks come first and would hide
    // the one for the page count.
    child<QLineEdit>(&fresh, "edtName")->setText("新");
    child<QLineEdit>(&fresh, "edtListUrl")->setText("http://n/list?p=(PAGENUM)");
    child<QRadioButton>(&fresh, "rbCategory")->click();
    child<QLineEdit>(&fresh, "spnPageCount")->clear();
    EXPECT_TRUE(child<QLineEdit>(&fresh, "spnPageCount")->text().isEmpty());
    fresh.tryAccept();
    // value() returns an empty string for an index out of range, so a missing message fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(msgs.shown.value(msgs.shown.size() - 1), "info: 页面数量不能为空");
}
