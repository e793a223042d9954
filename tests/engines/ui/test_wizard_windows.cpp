// The engine wizard window opened from the editor, the batch address dialogs, the template copy
// dialog and the free-standing template match test window.
#include "ui/Dialogs.h"
#include "app/MainFrm.h"
#include "base/TextUtil.h"
#include "engines/ui/CopyFrm.h"
#include "engines/ui/EngineLibrary.h"
#include "engines/ui/MBTestFrm.h"
#include "engines/ui/PlUrlFrm.h"
#include "engines/ui/TaskGuidFrm.h"
#include "engines/ui/TeskFrm.h"
#include "loopback/LoopbackHttp.h"
#include "store/Settings.h"
#include "support/Recorders.h"
#include "support/StandInHost.h"
#include "support/TestSupport.h"
#include "support/Widgets.h"
#include "support/WizardSite.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QLabel>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

// Runs the event loop until busy() turns false or ms milliseconds have passed. processEvents
// returns as soon as nothing is pending, so this loop polls. The result is read after a last pass
// over the queue: if that pass starts a new job, the answer is false although the first job has
// ended.
template <typename W>
bool waitIdle(const W& w, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (w.busy() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    return !w.busy();
}

// Shared ground of the window tests: a temporary program directory with open stores, recorded
// messages, and a dialog handler that plays the user. A handler gets the dialog, works its
// controls directly, and returns the result the opening code is to see.
struct Windows : ::testing::Test {
    TempProgramDir dir;
    // shown holds each message as "kind: text", for example "warning: 请先输入网址"; answers lists the
    // replies given to confirmations, in order.
    RecordingMessages msgs;
    Connections db;
    QString key;

    void SetUp() override
    {
        ASSERT_TRUE(dir.open(db));
        key = dir.config().templateKey;
        // Starts from an empty engine table, because the template copy test counts its rows and
        // expects just the three it inserts.
        db.main.exec("delete from engine");
    }
    // Handlers capture locals of a test by reference, so the handler is dropped before another
    // test can open a dialog with it.
    void TearDown() override { SetDialogHandler({}); }
    // The context points into the fixture's connections, so an editor built from it must not
    // outlive them. With debug set, the editor offers its template copy button.
    TfrmTesk::Context context(bool debug = false) { return {&db.main, &db.company, key, dir.path(), debug}; }
    // Column 2 of the list holds the template text. In these tests row 0 is the company name and
    // row 4 the telephone; row must exist, as the item is used without a null check.
    static QString templ(TfrmTesk& dlg, int row) { return dlg.templateList()->topLevelItem(row)->text(2); }
};

} // namespace

// Clicking btnWizard opens the wizard through the handler, which enters an address, waits for the
// analysis and presses OK. What the wizard found is then checked in the editor's own fields, so
// the test covers the hand-over as well as the analysis.
TEST_F(Windows, WizardRunsOffTheWindowsThreadAndHandsItsResultsToTheEditor)
{
    WizardSite site;
    TfrmTesk editor(context());
    editor.openNew({}, 0);
    QStringList log;
    bool progressShown = false;
    SetDialogHandler([&](QDialog* d) {
        auto* w = qobject_cast<TfrmTaskGuid*>(d);
        EXPECT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), "添加引擎向导");
        // With an empty address browse() warns and starts nothing. Comparing the whole message
        // list also shows that opening the wizard raised no message before.
        w->browse();
        EXPECT_EQ(msgs.shown, QStringList{"warning: 请先输入网址"});
        child<QLineEdit>(w, "edtUrl")->setText(site.url("/list_1.htm"));
        w->browse();
        // The window answers while the analysis runs, with its progress bar shown; its results
        // are handed over only once it has ended.
        progressShown = child<QProgressBar>(w, "pbWizard")->isVisibleTo(w);
        // No event has been processed since browse() returned, so a busy window here means that
        // browse() came back before its work was done.
        EXPECT_TRUE(w->busy());
        EXPECT_FALSE(child<QPushButton>(w, "btnOK")->isEnabled());
        EXPECT_TRUE(waitIdle(*w));
        EXPECT_TRUE(child<QPushButton>(w, "btnOK")->isEnabled());
        EXPECT_FALSE(child<QProgressBar>(w, "pbWizard")->isVisibleTo(w));
        // The log is copied out while the dialog is still in hand; after the handler returns, w is
        // no longer used.
        log = w->logText().split('\n');
        click(w, "btnOK");
        return w->result();
    });
    click(&editor, "btnWizard");
    EXPECT_TRUE(progressShown);
    // value(0) gives an empty string on an empty list, so a missing log fails the comparison
    // instead of stopping the program.
    EXPECT_EQ(log.value(0), "正在下载页面...");
    EXPECT_TRUE(log.contains("企业列表模板及企业页面模板验证成功!"));
    EXPECT_TRUE(log.contains("模板2匹配失败!"));
    EXPECT_EQ(log.last(), "引擎模板检查通过!");
    // The address went in as /list_1.htm and comes back with its page number replaced by the
    // (PAGENUM) placeholder.
    EXPECT_EQ(child<QLineEdit>(&editor, "edtListUrl")->text(), site.url("/list_(PAGENUM).htm"));
    EXPECT_EQ(child<QLineEdit>(&editor, "edtTableTemplate")->text(), "/company/(\\d+).htm");
    EXPECT_EQ(templ(editor, 0), "<td>公司名称：</td><td>([^<]*)</td>");
    EXPECT_EQ(templ(editor, 4), "<td>电话：([^<]*)</td>");
    EXPECT_EQ(templ(editor, 3), "");
    // The pages declare no character set: the site encoding is 简体中文.
    EXPECT_EQ(child<QComboBox>(&editor, "cbxEncoding")->currentIndex(), 0);
}

// The window shows the engine's check; an engine that failed it is not reported as a success, and
// the failed template stays as the editor had it (a failed table template: every template).
TEST_F(Windows, TheWizardShowsItsCheckAndKeepsTheEditorsTemplateThatFailed)
{
    // verdict is the label's exact text. A kept flag that is true means the editor still holds its
    // old value after OK; false means the wizard must have replaced it.
    struct Case {
        const char* name;
        CheckedSiteKind kind;
        QString verdict;
        bool listKept, nameKept, telKept;
    };
    // One failed field template holds back just that field: without names, nameKept is true while
    // list and telephone are filled in. A failed list template, 2 links found of 6, holds back all
    // three values.
    const Case cases[] = {
        {"sound site", CheckedSiteKind::Sound, "引擎模板检查通过，点击“确定”将模板填入引擎编辑器。", false, false, false},
        {"company pages without a name", CheckedSiteKind::NoNames,
         "引擎模板检查未通过：企业名称模板在 3 个样本页面上都没有找到值。点击“确定”不会改动引擎编辑器中的企业名称模板，请手工修改。",
         false, true, false},
        {"group names taken for companies", CheckedSiteKind::GroupLinks,
         "引擎模板检查未通过：列表模板只找到 2 个链接，页面上有 6 个。点击“确定”不会改动引擎编辑器中的模板，请手工修改。",
         true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckedSite site(c.kind);
        TfrmTesk editor(context());
        editor.openNew({}, 0);
        // Recognisable old values go in first, so that a value kept can be told from a value
        // written by the wizard.
        child<QLineEdit>(&editor, "edtListUrl")->setText("http://old/list_(PAGENUM).htm");
        for (int i = 0; i < editor.templateList()->topLevelItemCount(); ++i)
            editor.templateList()->topLevelItem(i)->setText(2, "old");
        QString verdict;
        QStringList table;
        // The check's label and table are read before OK is pressed, because they belong to the
        // dialog and the comparisons come after it has closed.
        SetDialogHandler([&](QDialog* d) {
            auto* w = qobject_cast<TfrmTaskGuid*>(d);
            child<QLineEdit>(w, "edtUrl")->setText(site.url("/list_1.htm"));
            w->browse();
            EXPECT_TRUE(waitIdle(*w));
            auto* label = child<QLabel>(w, "lblCheck");
            EXPECT_TRUE(label->isVisibleTo(w));
            verdict = label->text();
            auto* t = child<QTableWidget>(w, "tblCheck");
            EXPECT_TRUE(t->isVisibleTo(w));
            // Joins the first two columns of each row with a space, for example "电话 3 / 3", so
            // that one list comparison covers names, figures and row order.
            for (int r = 0; r < t->rowCount(); ++r)
                table << t->item(r, 0)->text() + " " + t->item(r, 1)->text();
            click(w, "btnOK");
            return w->result();
        });
        click(&editor, "btnWizard");
        EXPECT_EQ(verdict, c.verdict);
        const QString links = c.kind == CheckedSiteKind::GroupLinks ? "找到 2 个，页面上有 6 个" : "找到 6 个，页面上有 6 个";
        // Three sample pages are checked. Mobile and e-mail stand at 0 / 3 in all three cases, the
        // sound site included, so a field the site does not offer does not fail the check by
        // itself, whereas a company name at 0 / 3 does.
        EXPECT_EQ(table, QStringList({QString("公司名称 %1 / 3").arg(c.kind == CheckedSiteKind::NoNames ? 0 : 3),
                                      "联系人 3 / 3", "电话 3 / 3", "手机 0 / 3", "地址 3 / 3", "电子邮件 0 / 3",
                                      "列表页面链接 " + links, "第二个列表页面链接 " + links}));
        // Comparing the equality with the flag tests both directions: a kept value must be
        // unchanged, and a value not kept must differ from the old one.
        EXPECT_EQ(child<QLineEdit>(&editor, "edtListUrl")->text() == "http://old/list_(PAGENUM).htm", c.listKept);
        EXPECT_EQ(templ(editor, 0) == "old", c.nameKept);
        EXPECT_EQ(templ(editor, 4) == "old", c.telKept);
    }
}

// The page has no links, so the analysis ends without templates. OK is pressed all the same, and
// the editor must not have its values overwritten by the wizard's empty results.
TEST_F(Windows, AFailedWizardRunKeepsTheEditorsValuesOnOk)
{
    LoopbackHttpServer http;
    ASSERT_TRUE(http.start());
    http.route("/cat.htm", [](const HttpRequest&) { return HttpResponse::text("<html><body>no links</body></html>"); });
    TfrmTesk editor(context());
    editor.openNew({}, 0);
    child<QLineEdit>(&editor, "edtListUrl")->setText("http://old/list_(PAGENUM).htm");
    child<QLineEdit>(&editor, "edtTableTemplate")->setText("<a href=(.*?)>");
    for (int i = 0; i < editor.templateList()->topLevelItemCount(); ++i)
        editor.templateList()->topLevelItem(i)->setText(2, "old");
    QString lastLine;
    SetDialogHandler([&](QDialog* d) {
        auto* w = qobject_cast<TfrmTaskGuid*>(d);
        child<QLineEdit>(w, "edtUrl")->setText(http.url("/cat.htm"));
        w->browse();
        EXPECT_TRUE(waitIdle(*w));
        // The last log line names the step that gave up; the log is read before OK closes the
        // window.
        lastLine = w->logText().split('\n').last();
        click(w, "btnOK");
        return w->result();
    });
    click(&editor, "btnWizard");
    EXPECT_EQ(lastLine, "企业页面模板分析失败!");
    EXPECT_EQ(child<QLineEdit>(&editor, "edtListUrl")->text(), "http://old/list_(PAGENUM).htm");
    EXPECT_EQ(child<QLineEdit>(&editor, "edtTableTemplate")->text(), "<a href=(.*?)>");
    for (int i = 0; i < editor.templateList()->topLevelItemCount(); ++i)
        EXPECT_EQ(templ(editor, i), "old");

    // Closed any other way, the wizard changes nothing.
    child<QLineEdit>(&editor, "edtListUrl")->setText("kept");
    // The second opening rejects the dialog at once, without running an analysis.
    SetDialogHandler([](QDialog* d) {
        d->reject();
        return d->result();
    });
    click(&editor, "btnWizard");
    EXPECT_EQ(child<QLineEdit>(&editor, "edtListUrl")->text(), "kept");
}

// Two servers work together: http serves list pages that lack a link to a next page, and site
// serves the company pages they point to. Without such a link the wizard has to ask for the second
// page's address.
TEST_F(Windows, TheWizardAsksForTheNextPageAndClosingItStopsTheAnalysis)
{
    WizardSite site;
    LoopbackHttpServer http;
    ASSERT_TRUE(http.start());
    // List pages of a section that never link to each other.
    http.setFallback([&site](const HttpRequest& r) {
        // Takes the page number out of the path: "/p_2.htm" gives "2.htm" after the underscore and
        // "2" before the dot.
        const int page = QString::fromLatin1(r.path).section('_', 1).section('.', 0, 0).toInt();
        QByteArray html = "<html><body>";
        // Five companies a page with ids that do not overlap: page 1 links to 101 to 105, page 2
        // to 106 to 110.
        for (int i = 0; i < 5; ++i)
            html += "<a href=\"" + site.url(QStringLiteral("/company/%1.htm").arg(100 + (page - 1) * 5 + i + 1)).toLatin1()
                    + "\">" + ToGbk("某某贸易有限公司") + "</a>";
        return HttpResponse::text(html + "</body></html>");
    });
    http.route("/slow.htm", [](const HttpRequest&) { return HttpResponse::of(HttpResponse::Mode::NeverAnswer); });

    // The wizard is built directly, without an editor, so its results are read from the window
    // itself. Fields and keywords come from the main store.
    TfrmTaskGuid w(LoadTemplateFields(db.main), LoadWizardKeywords(db.main));
    QStringList asked;
    // Plays the user at the address prompt: an empty answer is refused with a message and the
    // prompt stays usable, then the second page's address is accepted.
    SetDialogHandler([&](QDialog* d) {
        auto* input = qobject_cast<TfrmInput*>(d);
        EXPECT_NE(input, nullptr);
        asked << input->windowTitle();
        input->tryAccept();
        EXPECT_EQ(msgs.shown.last(), "info: 网址不能为空，请重新输入");
        input->edit()->setText(http.url("/p_2.htm"));
        input->tryAccept();
        return input->result();
    });
    child<QLineEdit>(&w, "edtUrl")->setText(http.url("/p_1.htm"));
    w.browse();
    ASSERT_TRUE(waitIdle(w));
    // The answer's job has started by now; wait for it too.
    ASSERT_TRUE(waitIdle(w));
    EXPECT_EQ(asked, QStringList{"手工输入"});
    // The two addresses differ in their number alone, /p_1.htm and /p_2.htm, and that is the place
    // where the placeholder goes.
    EXPECT_EQ(w.listTemplate(), http.url("/p_(PAGENUM).htm"));
    EXPECT_TRUE(w.logText().contains("企业列表模板及企业页面模板验证成功!"));

    // A page that never comes: closing the window ends the analysis at once.
    child<QLineEdit>(&w, "edtUrl")->setText(http.url("/slow.htm"));
    w.browse();
    EXPECT_TRUE(w.busy());
    QElapsedTimer t;
    t.start();
    // Waits for the first log line, so that the window is closed while the download is under way
    // and not before the job has begun. Five seconds bound the wait.
    while (w.logText().isEmpty() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The clock starts again here to measure reject() alone, without the wait for the log.
    t.restart();
    w.reject();
    EXPECT_LT(t.elapsed(), 10000); // the fetch's own time-out is 30 s
    EXPECT_FALSE(w.busy());
    // Delivers whatever the stopped job may still have queued; the log must not grow after the
    // window was closed.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.logText(), "正在下载页面...");
}

TEST_F(Windows, BatchAddressesEditTheEditorsListAddress)
{
    TfrmTesk editor(context());
    editor.openNew({}, 0);
    auto* listUrl = child<QLineEdit>(&editor, "edtListUrl");
    // The editor keeps several list addresses in one line, joined by "^"; the dialog shows them as
    // separate rows.
    const QString three = "http://a/1_(PAGENUM).htm^http://a/2_(PAGENUM).htm^http://a/3_(PAGENUM).htm";
    listUrl->setText(three);

    // Closing without changes gives the same text back.
    int shownRows = 0;
    SetDialogHandler([&](QDialog* d) {
        shownRows = child<QListWidget>(d, "lstUrl")->count();
        d->reject();
        return d->result();
    });
    click(&editor, "btnBatch");
    EXPECT_EQ(shownRows, 3);
    EXPECT_EQ(listUrl->text(), three);

    // One handler serves two dialogs. batchAdd() opens the generator while the handler is still
    // busy with the address list, so it is entered a second time and must tell the two apart by
    // type.
    SetDialogHandler([&](QDialog* d) {
        if (auto* gen = qobject_cast<TfrmPLAdd*>(d)) {
            // From 1 to 12 in steps of 5 gives 1, 6 and 11, written with two digits as 01, 06 and
            // 11 in place of (*).
            child<QLineEdit>(gen, "edtUrl")->setText("http://b/(*).htm");
            child<QSpinBox>(gen, "spnFrom")->setValue(1);
            child<QSpinBox>(gen, "spnTo")->setValue(12);
            child<QSpinBox>(gen, "spnStep")->setValue(5);
            gen->tryAccept();
            return gen->result();
        }
        auto* urls = qobject_cast<TfrmplUrl*>(d);
        auto* edit = child<QLineEdit>(urls, "edtUrl");
        auto* list = child<QListWidget>(urls, "lstUrl");
        // The duplicate check ignores surrounding spaces and letter case, so this spelling counts
        // as the first address.
        edit->setText(" HTTP://A/1_(PAGENUM).HTM ");
        urls->add();
        EXPECT_EQ(msgs.shown.last(), "info: 该网址已经在列表中存在");
        edit->setText("  ");
        urls->add();
        EXPECT_EQ(msgs.shown.last(), "info: 网址不能为空");
        edit->setText(" http://c/ ");
        urls->add();
        // A double click on a selected address moves it into the box.
        list->setCurrentRow(1);
        emit list->itemDoubleClicked(list->item(1));
        EXPECT_EQ(edit->text(), "http://a/2_(PAGENUM).htm");
        // The double click took the second address out of the list, leaving 1, 3 and c. Removing
        // row 0 leaves 3 and c, and the generated addresses are added behind them.
        list->setCurrentRow(0);
        urls->remove();
        urls->batchAdd();
        // Even a rejected dialog hands its list back: the editor is expected to show the changes
        // made before.
        d->reject();
        return d->result();
    });
    click(&editor, "btnBatch");
    EXPECT_EQ(listUrl->text(), "http://a/3_(PAGENUM).htm^http://c/^http://b/01.htm^http://b/06.htm^http://b/11.htm");

    // Paste replaces the list; clearing asks first.
    QApplication::clipboard()->setText("http://p/1, http://p/2");
    // Replies to the two clearAll() calls: the first is refused and both addresses stay, the
    // second is confirmed and empties the list.
    msgs.answers = {false, true};
    SetDialogHandler([&](QDialog* d) {
        auto* urls = qobject_cast<TfrmplUrl*>(d);
        // The clipboard text is split at the comma and the space after it is dropped, giving two
        // addresses in place of those the editor had.
        urls->paste();
        EXPECT_EQ(urls->addresses(), QStringList({"http://p/1", "http://p/2"}));
        urls->clearAll();
        EXPECT_EQ(urls->addresses().size(), 2);
        urls->clearAll();
        d->accept();
        return d->result();
    });
    click(&editor, "btnBatch");
    EXPECT_EQ(msgs.shown.last(), "confirm: 您确定全部清空该网址列表吗？");
    EXPECT_EQ(listUrl->text(), "");
}

// The generator is never executed as a modal dialog; tryAccept() is called directly and result()
// tells whether it accepted. Each refused attempt is followed by a repair of just that fault,
// which brings up the next check.
TEST_F(Windows, GeneratorChecksKeepItOpenAndModesSwitchTheirControls)
{
    TfrmPLAdd gen;
    gen.tryAccept();
    EXPECT_EQ(msgs.shown.last(), "info: 网址不能为空，请重新输入");
    child<QLineEdit>(&gen, "edtUrl")->setText("http://a/x.htm");
    gen.tryAccept();
    EXPECT_EQ(msgs.shown.last(), "info: 网址中必须包含通配符");
    child<QLineEdit>(&gen, "edtUrl")->setText("http://a/(*).htm");
    // 9 to 3 runs backwards, so the range check answers although address and wildcard are now in
    // order.
    child<QSpinBox>(&gen, "spnFrom")->setValue(9);
    child<QSpinBox>(&gen, "spnTo")->setValue(3);
    gen.tryAccept();
    EXPECT_EQ(msgs.shown.last(), "info: 数字起始值必须小于结束值");
    EXPECT_NE(gen.result(), QDialog::Accepted);
    EXPECT_EQ(child<QSpinBox>(&gen, "spnLength")->value(), 2);

    // click() acts like the user and lets the window switch its controls: the number fields go off
    // and the letter fields on. The backwards number range left above no longer matters in this
    // mode.
    child<QRadioButton>(&gen, "rbLetters")->click();
    EXPECT_FALSE(child<QSpinBox>(&gen, "spnFrom")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>(&gen, "edtFromLetter")->isEnabled());
    gen.tryAccept();
    EXPECT_EQ(msgs.shown.last(), "info: 字母起始值或结束值不能为空");
    child<QLineEdit>(&gen, "edtFromLetter")->setText("a");
    child<QLineEdit>(&gen, "edtToLetter")->setText("c");
    gen.tryAccept();
    EXPECT_EQ(gen.result(), QDialog::Accepted);
    EXPECT_EQ(gen.generated(), QStringList({"http://a/a.htm", "http://a/b.htm", "http://a/c.htm"}));
}

TEST_F(Windows, TemplateCopyWritesTheEditorsTemplatesIntoCheckedEngines)
{
    // The key "机械" matches engines 5 and 6 by name but not 7, which must come out of the copy
    // untouched.
    db.main.exec("insert into engine(id,name,comtel) values(5,'机械一','x'),(6,'机械二','y'),(7,'化工','z')");
    TfrmTesk plain(context(false));
    // isHidden() reads the button's own flag. isVisible() would be false in both editors, since
    // neither window is shown.
    EXPECT_TRUE(child<QPushButton>(&plain, "btnCopyTemplates")->isHidden());

    TfrmTesk editor(context(true));
    editor.openNew({}, 0);
    EXPECT_FALSE(child<QPushButton>(&editor, "btnCopyTemplates")->isHidden());
    child<QLineEdit>(&editor, "edtName")->setText("机械");
    editor.templateList()->topLevelItem(0)->setText(2, "名称：(\\S+)<");
    editor.templateList()->topLevelItem(4)->setText(2, "电话：(\\S+)<");
    SetDialogHandler([&](QDialog* d) {
        auto* copy = qobject_cast<TfrmCopy*>(d);
        EXPECT_EQ(child<QLineEdit>(copy, "edtKey")->text(), "机械");
        // Copying before a query has filled the list is refused with a warning.
        copy->copy();
        EXPECT_EQ(msgs.shown.last(), "warning: 请先查询");
        copy->query();
        EXPECT_EQ(copy->list()->count(), 2);
        EXPECT_EQ(copy->list()->item(0)->text(), "5,机械一");
        // All found engines are checked and the first is unchecked again, so the copy may write to
        // engine 6 alone.
        copy->checkAll(true);
        copy->list()->item(0)->setCheckState(Qt::Unchecked);
        copy->copy();
        EXPECT_EQ(msgs.shown.last(), "info: 完成");
        d->reject();
        return d->result();
    });
    click(&editor, "btnCopyTemplates");
    const auto rows = db.main.select("select id, comname, comtel from engine order by id");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0][2].toString(), "x");
    // Rows come ordered by id, so rows[1] is engine 6; name and telephone templates both arrived
    // from the editor.
    EXPECT_EQ(rows[1], (QVariantList{6, "名称：(\\S+)<", "电话：(\\S+)<"}));
    EXPECT_EQ(rows[2][2].toString(), "z");
}

// A copy writes to engines whose rows are already loaded in the main window's list. The test looks
// at the loaded items, not at the store, to see that they carry the new template too.
TEST_F(Windows, CopiedTemplatesReachTheEnginesOfTheListShown)
{
    db.main.exec("insert into hyb(id,name,parentid) values(91,'测试行业',0)");
    db.main.exec("insert into engine(id,name,hy,dq,bz,pagecount,comtel,zt,plid) "
                 "values(11,'甲',91,0,0,3,'old',0,11),(12,'乙',91,0,0,3,'old',0,12)");
    // The engine library on a stand-in for the main window.
    Settings settings;
    TStandInHost main(dir.path(), &settings);
    ASSERT_TRUE(main.started());
    BuildHostedLists(main).engines->load();
    // Searches recursively, because the category may sit below other nodes; selecting it fills the
    // engine list.
    const auto nodes = main.parts().trvSort->findItems("测试行业", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(nodes.size(), 1);
    main.parts().trvSort->setCurrentItem(nodes.first());
    QTreeWidget* list = main.parts().lsvYX;
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // Finds a row by engine name, or null when there is none. It is looked up anew for each check,
    // so no item pointer is held across the dialogs.
    auto rowOf = [list](const QString& name) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (static_cast<TEngineItem*>(list->topLevelItem(i))->engine.Name == name)
                return static_cast<TEngineItem*>(list->topLevelItem(i));
        return static_cast<TEngineItem*>(nullptr);
    };
    ASSERT_TRUE(rowOf("甲") && rowOf("乙"));
    list->setCurrentItem(rowOf("甲"));
    // Entered twice: first for the engine editor, then from within copyTemplates() for the copy
    // dialog, which targets 乙 while 甲 is being edited.
    SetDialogHandler([&](QDialog* d) {
        if (auto* copy = qobject_cast<TfrmCopy*>(d)) {
            child<QLineEdit>(copy, "edtKey")->setText("乙");
            copy->query();
            copy->checkAll(true);
            copy->copy();
            copy->reject();
            return copy->result();
        }
        auto* editor = qobject_cast<TfrmTesk*>(d);
        editor->templateList()->topLevelItem(4)->setText(2, "电话：(\\S+)<");
        editor->copyTemplates();
        editor->reject(); // the edited engine itself stays as it was
        return editor->result();
    });
    main.findChild<QAction*>("dxmiEditEngine")->trigger();
    EXPECT_EQ(rowOf("甲")->engine.ComTel, "old");
    EXPECT_EQ(rowOf("乙")->engine.ComTel, "电话：(\\S+)<");
    // The page count shows that the other engine values came through the copy unchanged.
    EXPECT_EQ(rowOf("乙")->engine.PageCount, 3);
}

TEST_F(Windows, MatchTestWindowIsMadeOnceAndOpenedFromTheToolsMenu)
{
    Settings settings;
    TfrmMain main(dir.path(), &settings);
    ASSERT_TRUE(main.startup());
    // The window exists once after startup and is hidden; the menu entry shows it instead of
    // making another.
    const auto windows = main.findChildren<TfrmMBTest*>();
    ASSERT_EQ(windows.size(), 1);
    TfrmMBTest* w = windows.first();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w->windowTitle(), "采集模板匹配测试");
    QAction* entry = main.findChild<QAction*>("dxmiMBTest");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), "采集模板匹配测试(&T)");
    EXPECT_TRUE(main.menu("mnuTools")->actions().contains(entry));
    entry->trigger();
    EXPECT_TRUE(w->isVisible());

    auto* input = child<QPlainTextEdit>(w, "mmoInput");
    auto* templ = child<QPlainTextEdit>(w, "mmoTemplate");
    auto* result = child<QPlainTextEdit>(w, "mmoResult");
    // The checks run in order: the input is tested before the template, so with both empty the
    // message speaks of the input.
    w->runTest();
    EXPECT_EQ(msgs.shown.last(), "info: 输入字符不能为空");
    input->setPlainText("<i>a</i><i>b</i>");
    w->runTest();
    EXPECT_EQ(msgs.shown.last(), "info: 采集模板不能为空");
    // A broken expression is named, with its place, in place of "匹配失败".
    templ->setPlainText("<u>(.*?)</u>||<i>(.*?</i>");
    w->runTest();
    EXPECT_TRUE(msgs.shown.last().startsWith("info: 采集模板的第2个表达式无效：第11个字符处出错（")) << msgs.shown.last().toStdString();
    // The same text goes to the message and to the result box, there without the "info: " in
    // front.
    EXPECT_EQ("info: " + result->toPlainText(), msgs.shown.last());
    // "||" separates alternatives: the <u> expression finds nothing, so the <i> expression is
    // used, and its two finds are joined by "^".
    templ->setPlainText("<u>(.*?)</u>||<i>(.*?)</i>");
    w->runTest();
    EXPECT_EQ(result->toPlainText(), "a^b");

    // Hidden and shown again, it is the same window with its contents.
    click(w, "btnCancel");
    EXPECT_FALSE(w->isVisible());
    entry->trigger();
    EXPECT_EQ(main.findChildren<TfrmMBTest*>().size(), 1);
    EXPECT_EQ(templ->toPlainText(), "<u>(.*?)</u>||<i>(.*?)</i>");

    // Page mode: the page replaces the typed text; an empty address gives an empty page.
    LoopbackHttpServer http;
    ASSERT_TRUE(http.start());
    http.route("/p.htm", [](const HttpRequest&) { return HttpResponse::text("<i>x</i>"); });
    child<QRadioButton>(w, "rbPage")->setChecked(true);
    child<QLineEdit>(w, "edtUrl")->setText(http.url("/p.htm"));
    w->runTest();
    // In page mode runTest() fetches in the background, so both boxes are read after the window is
    // idle again.
    ASSERT_TRUE(waitIdle(*w));
    EXPECT_EQ(input->toPlainText(), "<i>x</i>");
    EXPECT_EQ(result->toPlainText(), "x");
    child<QLineEdit>(w, "edtUrl")->setText("");
    w->runTest();
    ASSERT_TRUE(waitIdle(*w));
    EXPECT_EQ(input->toPlainText(), "");
    EXPECT_EQ(result->toPlainText(), "匹配失败");
}
