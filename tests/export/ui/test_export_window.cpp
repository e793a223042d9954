// The export dialog, the custom field dialog and the export commands (the dialog and the quick list
// exports), on a stand-in for the main window.
#include "../BiffReader.h"

#include "ui/Dialogs.h"
#include "ui/FileDialogs.h"
#include "companies/ui/DataQueryTab.h"
#include "companies/ui/ResultList.h"
#include "engines/ui/EngineLibrary.h"
#include "export/ui/ExportCommands.h"
#include "export/ui/ExportFieldFrm.h"
#include "export/ui/ExportFrm.h"
#include "support/Recorders.h"
#include "support/StandInHost.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

QByteArray readAll(const QString& path)
{
    // A file that cannot be opened reads as empty. An expected text therefore also shows that the
    // file exists, while an expected empty array fits a missing file as well as an empty one.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The question after a finished export: the files written, one a line, and the record count.
QString doneMessage(const QStringList& files, int records)
{
    // The file names go in with the last arg(), so a percent sign in a path is not taken for a
    // placeholder. The "confirm: " in front is how the recorder marks a question, as "info: " and
    // "warning: " mark the other kinds.
    return QString("confirm: 数据导出操作完成，共导出 %1 条记录到：\n%2\n\n是否打开文件所在的文件夹？")
        .arg(records)
        .arg(files.join('\n'));
}

// Members are destroyed in reverse order, so the host goes before the settings it points to and
// before the directory holding its databases. TearDown runs earlier still, while the host exists.
struct ExportWindow : ::testing::Test {
    TempProgramDir dir;
    Settings settings;
    RecordingMessages msgs;
    RecordingShell shell;
    std::unique_ptr<TStandInHost> w;
    TEngineLibrary* engines = nullptr;
    TResultList* results = nullptr;
    QStringList asked; // save dialogs shown
    QString answer;    // the file name the save dialog gives

    void SetUp() override
    {
        // The rows are written through connections of their own that close when SetUp ends; the
        // host works on its own set. The company rows must be committed before the host's parts
        // start reading.
        Connections db;
        ASSERT_TRUE(dir.open(db));
        db.main.exec("insert into engine(id,name,hy,dq,bz) values(7,'e7',0,0,1)");
        db.main.exec("insert into engine(id,name,hy,dq,bz) values(8,'e8',0,0,1)");
        db.company.begin();
        // Bound values need no doubled quotes, so the apostrophe is stored as it stands. The two
        // leading spaces of the telephone number are kept on purpose: the telephone list expects
        // them back unchanged.
        db.company.exec("insert into cominfo(name, email, notefrom, tel, jj, engineid) values(?,?,?,?,?,7)",
                        {"O'Neil 公司", "a@x.cn", "http://site/1", "  0571-1", "第一行\r\n第二行"});
        // A telephone of blanks only counts as none, so the telephone list has one line for engine
        // 7. The e-mail address equals the first company's, and the e-mail list is expected to
        // write it twice.
        db.company.exec("insert into cominfo(name, email, notefrom, tel, engineid) values(?,?,?,?,7)",
                        {"公司\"二\"", "a@x.cn", "http://site/2", "   "});
        // The one company of engine 8 lets a test tell a choice of engine (one or two records)
        // from all engines (three).
        db.company.exec("insert into cominfo(name, email, notefrom, engineid) values('别家公司','b@y.cn','http://o/3',8)");
        db.company.commit();
        // The engine lists, the result list, the query tab and the export commands on a stand-in
        // for the main window.
        w = std::make_unique<TStandInHost>(dir.path(), &settings);
        ASSERT_TRUE(w->started());
        engines = new TEngineLibrary(w.get());
        results = new TResultList(w.get());
        w->follow(engines);
        w->follow(results);
        auto* query = new TDataQueryTab(w.get(), results);
        new TExportCommands(w.get(), engines, results, query);
        engines->load();
        // The handler reads the answer when the save dialog is asked for, so a test can change it
        // between two clicks. The filters gathered in asked also show whether a dialog was opened
        // at all.
        SetFileDialogHandler([this](FileDialogKind, const QString&, const QString&, const QString& filter) {
            asked << filter;
            return answer;
        });
    }
    void TearDown() override
    {
        // Both handlers capture the fixture or locals of a test, which are gone afterwards; they
        // must not stay installed for the next test.
        SetDialogHandler({});
        SetFileDialogHandler({});
    }
    std::unique_ptr<TfrmExport> dialog(const ExportChoice& handed = {})
    {
        // The dialog works on the host's own connections, so a time-out set on the host's company
        // connection holds for the dialog's export too.
        return std::make_unique<TfrmExport>(w->connections().main, w->connections().company, handed);
    }
    template <class T>
    static T* child(QWidget* d, const char* name)
    {
        // The search goes by object name and type through all levels of children. Both must match
        // a widget of the dialog, since findChild gives null otherwise.
        return d->findChild<T*>(name);
    }
    // QAbstractButton covers push, tool and radio buttons alike. A click on a disabled button does
    // nothing in Qt, so the button must be enabled for the test to get anywhere.
    static void click(QWidget* d, const char* name) { child<QAbstractButton>(d, name)->click(); }
};

} // namespace

// Opens the dialog three times, with nothing handed over, with an engine and with a query
// condition, and compares the groups shown and the choices preset.
TEST_F(ExportWindow, GroupsAndDefaultsFollowWhatIsHandedOver)
{
    auto plain = dialog();
    EXPECT_EQ(plain->windowTitle(), "导出数据");
    EXPECT_FALSE(plain->queryMode());
    EXPECT_TRUE(child<QRadioButton>(plain.get(), "rbCategory")->isChecked());
    EXPECT_FALSE(child<QRadioButton>(plain.get(), "rbEngine")->isEnabled());
    EXPECT_TRUE(child<QRadioButton>(plain.get(), "rbAllData")->isChecked());
    EXPECT_FALSE(child<QPushButton>(plain.get(), "btnChoose")->isEnabled());
    EXPECT_EQ(plain->fieldBox()->count(), 6);
    EXPECT_EQ(plain->fieldBox()->currentText(), "全部字段");
    // isHidden() reports what the dialog asked for even before it is shown; isVisible() would be
    // false for every group at this point.
    EXPECT_TRUE(child<QGroupBox>(plain.get(), "grpQuery")->isHidden());
    // The progress bar lies below the visible area.
    EXPECT_GE(plain->progressBar()->geometry().top(), plain->height());
    // Entering the specified-engines box chooses "指定引擎" and enables "选择".
    plain->show();
    // A widget takes the focus only in a window that is shown, hence show() before this; the event
    // loop then has to run so that the focus change is delivered before the checks.
    child<QLineEdit>(plain.get(), "edtSpecified")->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(child<QRadioButton>(plain.get(), "rbSpecified")->isChecked());
    EXPECT_TRUE(child<QPushButton>(plain.get(), "btnChoose")->isEnabled());

    ExportChoice engine;
    engine.engineId = 7;
    auto withEngine = dialog(engine);
    EXPECT_TRUE(child<QRadioButton>(withEngine.get(), "rbEngine")->isChecked());
    EXPECT_EQ(withEngine->choice().engines, ExportChoice::CurrentEngine);

    ExportChoice query;
    // The condition is SQL text, so the apostrophe is doubled here, unlike in the bound values of
    // SetUp.
    query.queryCondition = "1=1 and name like '%O''Neil%'";
    auto queried = dialog(query);
    EXPECT_TRUE(queried->queryMode());
    EXPECT_TRUE(child<QGroupBox>(queried.get(), "grpEngines")->isHidden());
    EXPECT_TRUE(child<QGroupBox>(queried.get(), "grpRange")->isHidden());
    EXPECT_FALSE(child<QGroupBox>(queried.get(), "grpQuery")->isHidden());
    EXPECT_TRUE(child<QRadioButton>(queried.get(), "rbQueryResult")->isChecked());
    // QRect::bottom() is the last row inside the rectangle, so one more gives the first row below
    // the group. From that edge the OK button starts 15 further down and the dialog ends 75
    // further down.
    const int groupBottom = child<QGroupBox>(queried.get(), "grpQuery")->geometry().bottom() + 1;
    EXPECT_EQ(queried->height(), groupBottom + 75);
    EXPECT_EQ(child<QPushButton>(queried.get(), "btnOK")->geometry().top(), groupBottom + 15);
    EXPECT_LT(queried->height(), plain->height());
}

// Each of the three clicks leaves one thing missing: the file, then the field, then the engines.
// The messages are not cleared in between, so the list also shows that each click stopped after a
// single message.
TEST_F(ExportWindow, ChecksRunInOrderAndStopTheExport)
{
    auto d = dialog();
    click(d.get(), "btnOK");
    d->setFileName(dir.file("out.txt"));
    // Index -1 leaves the combo box without a current entry, which is the only way to an empty
    // field choice here.
    d->fieldBox()->setCurrentIndex(-1);
    click(d.get(), "btnOK");
    d->fieldBox()->setCurrentIndex(0);
    child<QRadioButton>(d.get(), "rbSpecified")->setChecked(true);
    click(d.get(), "btnOK");
    EXPECT_EQ(msgs.shown, (QStringList{"info: 导出文件不能为空!", "info: 导出字段不能为空，请重新输入",
                                       "info: 您选择了按指定引擎导出，请选择您要导出的引擎"}));
    EXPECT_FALSE(QFile::exists(dir.file("out.txt")));

    // The specified-engine check belongs to the engines group: a query result skips it.
    ExportChoice query;
    query.queryCondition = "1=1 and engineid=8";
    auto q = dialog(query);
    q->setFileName(dir.file("q.txt"));
    q->fieldBox()->setCurrentText("公司名称");
    // The same choice with an empty engines box stopped the export above; here its group is hidden
    // and the condition alone picks the record.
    child<QRadioButton>(q.get(), "rbSpecified")->setChecked(true);
    msgs.shown.clear();
    click(q.get(), "btnOK");
    EXPECT_EQ(msgs.shown, QStringList{doneMessage({dir.file("q.txt")}, 1)});
    // A text export has no caption row. Each field is followed by a tab, the last one too, and the
    // line ends with CR LF.
    EXPECT_EQ(readAll(dir.file("q.txt")), QByteArray("别家公司\t\r\n"));
}

TEST_F(ExportWindow, BrowseOffersTheFormatsAndExportsWriteTheirFiles)
{
    // Every format names its file and count and offers the folder; only Yes opens it.
    struct Case {
        const char* file;
        bool openFolder;
    };
    const QList<Case> cases = {
        {"data.xls", true}, {"data.csv", false}, {"data.db", true}, {"data.xlsx", false}, {"data.txt", true},
    };
    // Each pass uses a new dialog, so the progress bar starts out of view again. The preset range
    // is all data, so records exported in an earlier pass are still taken and the count stays 3.
    for (const Case& c : cases) {
        auto d = dialog();
        answer = dir.file(c.file);
        click(d.get(), "btnBrowse");
        EXPECT_EQ(d->fileBox()->text(), answer);
        child<QRadioButton>(d.get(), "rbAllEngines")->setChecked(true);
        d->fieldBox()->setCurrentText("公司名称");
        msgs.shown.clear();
        shell.opened.clear();
        // The one reply goes to the question after the export and decides whether the folder is
        // opened.
        msgs.answers = {c.openFolder};
        click(d.get(), "btnOK");
        EXPECT_EQ(msgs.shown, QStringList{doneMessage({answer}, 3)}) << c.file;
        EXPECT_EQ(shell.opened, c.openFolder ? QStringList{QDir(dir.path()).absolutePath()} : QStringList()) << c.file;
        EXPECT_TRUE(QFile::exists(answer)) << c.file;
        EXPECT_EQ(d->progressBar()->value(), 3) << c.file;
        // Holds when the bar's top plus 20 is at most the dialog's height; before an export the
        // top lay at or below that height.
        EXPECT_LT(d->progressBar()->geometry().top() + 20, d->height() + 1) << "the bar came into view";
        EXPECT_TRUE(child<QPushButton>(d.get(), "btnOK")->isEnabled());
    }
    ASSERT_FALSE(asked.isEmpty());
    for (const char* ext : {"*.xls", "*.db", "*.txt", "*.csv", "*.xlsx"})
        EXPECT_TRUE(asked.first().contains(ext)) << ext;

    // Row 0 of the sheet holds the caption, so the three companies are in rows 1 to 3.
    const BiffSheet sheet = ReadBiffFile(dir.file("data.xls"));
    ASSERT_TRUE(sheet.ok);
    EXPECT_EQ(sheet.at(0, 0).toString(), "公司名称");
    EXPECT_EQ(sheet.at(1, 0).toString(), "O'Neil 公司");
    EXPECT_EQ(sheet.at(3, 0).toString(), "别家公司");
    const QString csv = QString::fromUtf8(readAll(dir.file("data.csv")));
    // The file starts with a byte order mark and has a caption line. Only a value with quotes is
    // enclosed: 公司"二" gets its two quotes doubled and one more at each end. Unlike the text export
    // there is no separator after the last field.
    EXPECT_EQ(csv, QString("\uFEFF公司名称\r\nO'Neil 公司\r\n\"公司\"\"二\"\"\"\r\n别家公司\r\n"));

    // A name without an extension gets .xls; a capital extension writes nothing and says nothing.
    auto d = dialog();
    answer = dir.file("noext");
    click(d.get(), "btnBrowse");
    EXPECT_EQ(d->fileBox()->text(), dir.file("noext.xls"));
    d->setFileName(dir.file("upper.XLS"));
    msgs.shown.clear();
    click(d.get(), "btnOK");
    EXPECT_TRUE(msgs.shown.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.file("upper.XLS")));
}

// The exports build on each other: each one marks the records it wrote, and that decides what the
// next one finds under the newest range. The same file name is used throughout, so each comparison
// also shows that the file is replaced, not added to.
TEST_F(ExportWindow, EngineAndRangeChoicesPickTheRecords)
{
    ExportChoice handed;
    handed.engineId = 8;
    auto d = dialog(handed);
    d->setFileName(dir.file("e.txt"));
    d->fieldBox()->setCurrentText("公司名称");
    click(d.get(), "btnOK");
    EXPECT_EQ(readAll(dir.file("e.txt")), QByteArray("别家公司\t\r\n"));

    // The export marked its records: "最新数据" leaves them out.
    child<QRadioButton>(d.get(), "rbAllEngines")->setChecked(true);
    child<QRadioButton>(d.get(), "rbNewest")->setChecked(true);
    click(d.get(), "btnOK");
    EXPECT_EQ(readAll(dir.file("e.txt")), QByteArray("O'Neil 公司\t\r\n公司\"二\"\t\r\n"));

    // Specified engines come from the engine selection dialog.
    SetDialogHandler([](QDialog* dlg) {
        // The tree holds one row per engine with the name in column 1 and the check box in column
        // 0. Searching by name keeps the test free of the row order.
        auto* list = dlg->findChild<QTreeWidget*>();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(1) == "e8")
                list->topLevelItem(i)->setCheckState(0, Qt::Checked);
        // Only a QDialog is known here, so the slot is called by its name. It sets the result code
        // that the handler then passes on as the dialog's answer.
        QMetaObject::invokeMethod(dlg, "tryAccept");
        return dlg->result();
    });
    child<QRadioButton>(d.get(), "rbSpecified")->setChecked(true);
    click(d.get(), "btnChoose");
    // The box holds engine ids, not names.
    EXPECT_EQ(child<QLineEdit>(d.get(), "edtSpecified")->text(), "8");
    // All three records are marked by now, as the second export wrote the other two. Under the
    // newest range engine 8 would give nothing, so the choice goes back to all data.
    child<QRadioButton>(d.get(), "rbAllData")->setChecked(true);
    click(d.get(), "btnOK");
    EXPECT_EQ(readAll(dir.file("e.txt")), QByteArray("别家公司\t\r\n"));
}

TEST_F(ExportWindow, MarksThatCannotBeWrittenAreShownAndTheFileStays)
{
    SKIP_IN_TEAM_STORE_RUN("another program holding a file's write lock");
    // Another program holds the company file's write lock past the busy time-out.
    Connections other;
    ASSERT_TRUE(dir.open(other));
    // A second set of connections on the same directory plays the other program. It keeps the
    // write lock until the rollback below; the export can still read the records meanwhile.
    ASSERT_TRUE(other.company.beginWrite());
    // Must be set on the connection the dialog uses; it shortens the wait for the lock to 200 ms.
    w->connections().company.setBusyTimeout(200);
    auto d = dialog();
    child<QRadioButton>(d.get(), "rbAllEngines")->setChecked(true);
    child<QRadioButton>(d.get(), "rbNewest")->setChecked(true);
    d->fieldBox()->setCurrentText("公司名称");
    d->setFileName(dir.file("new.txt"));
    const QByteArray all = "O'Neil 公司\t\r\n公司\"二\"\t\r\n别家公司\t\r\n";
    click(d.get(), "btnOK");
    // The warning takes the place of the usual question about the folder. The records are in the
    // file by then, since marking them is what failed.
    EXPECT_EQ(msgs.shown, QStringList{"warning: 数据导出操作完成，但未能记录已导出的数据：database is locked\n"
                                      "选择“最新数据”时，这些数据会再次导出。"});
    EXPECT_EQ(readAll(dir.file("new.txt")), all);
    EXPECT_TRUE(child<QPushButton>(d.get(), "btnOK")->isEnabled());

    // Once the lock is gone the same records are new still; this time they are marked.
    ASSERT_TRUE(other.company.rollback());
    msgs.shown.clear();
    click(d.get(), "btnOK");
    EXPECT_EQ(msgs.shown, QStringList{doneMessage({dir.file("new.txt")}, 3)});
    EXPECT_EQ(readAll(dir.file("new.txt")), all);
    // A third click with the same choices finds all three records marked, so nothing is written.
    click(d.get(), "btnOK");
    EXPECT_EQ(readAll(dir.file("new.txt")), QByteArray());
}

TEST_F(ExportWindow, CustomFieldsKeepTheirOrderAndReopenWithTheirChoice)
{
    TfrmExportField empty("");
    // All 13 fields start on the left. Choosing moves a field across instead of copying it, so the
    // two lists together hold 13 at each step below.
    EXPECT_EQ(empty.fieldList()->count(), 13);
    msgs.shown.clear();
    click(&empty, "btnOK");
    EXPECT_EQ(msgs.shown, QStringList{"info: 请至少选择一个字段"});
    click(&empty, "btnChooseAll");
    EXPECT_EQ(empty.chosenList()->count(), 13);
    EXPECT_EQ(empty.fieldList()->count(), 0);
    click(&empty, "btnReturnAll");
    EXPECT_EQ(empty.fieldList()->count(), 13);

    auto d = dialog();
    QStringList reopened;
    // The handler serves both openings. On the first the chosen list is empty, so it picks three
    // fields and accepts; on the second it finds them there, notes their order and rejects.
    SetDialogHandler([&](QDialog* dlg) {
        auto* f = qobject_cast<TfrmExportField*>(dlg);
        for (int i = 0; i < f->chosenList()->count(); ++i)
            reopened << f->chosenList()->item(i)->text();
        if (!reopened.isEmpty())
            return int(QDialog::Rejected);
        for (const char* caption : {"公司名称", "邮件地址", "数据来源"}) {
            // The item is looked up afresh for each caption, because the field chosen before has
            // left the list and the rows have moved up.
            f->fieldList()->setCurrentItem(f->fieldList()->findItems(caption, Qt::MatchExactly).first());
            click(f, "btnChoose");
        }
        f->tryAccept();
        // This result() is the dialog's own and gives the chosen fields, not QDialog's code; an
        // empty choice counts as rejected.
        return f->result().isEmpty() ? int(QDialog::Rejected) : int(QDialog::Accepted);
    });
    click(d.get(), "btnCustom");
    // The six preset entries plus the custom one. The second opening is rejected and leaves the
    // count at 7.
    EXPECT_EQ(d->fieldBox()->count(), 7);
    EXPECT_EQ(d->fieldBox()->currentText(), "公司名称,邮件地址,数据来源");
    click(d.get(), "btnCustom");
    EXPECT_EQ(reopened, (QStringList{"公司名称", "邮件地址", "数据来源"}));
    EXPECT_EQ(d->fieldBox()->count(), 7);

    child<QRadioButton>(d.get(), "rbAllEngines")->setChecked(true);
    d->setFileName(dir.file("custom.txt"));
    click(d.get(), "btnOK");
    // The columns follow the order in which the fields were chosen. Only the start is compared,
    // which is the first record.
    EXPECT_TRUE(readAll(dir.file("custom.txt")).startsWith("O'Neil 公司\ta@x.cn\thttp://site/1\t\r\n"));
}

TEST_F(ExportWindow, CommandsHandOverTheQueryResultOnlyWhileItIsShown)
{
    for (const char* name : {"dxmiExport", "dxExport"})
        ASSERT_NE(w->findChild<QAction*>(name), nullptr) << name;
    ASSERT_NE(w->findChild<QToolButton*>("btnExportQuery"), nullptr);

    w->findChild<QToolButton*>("btnQueryCondition")->click();
    w->findChild<QWidget*>("tabQuery")->findChild<QCheckBox*>("chkComName")->setChecked(true);
    // The name is typed with a plain apostrophe, so the query tab itself has to make a valid
    // condition of it.
    w->findChild<QWidget*>("tabQuery")->findChild<QLineEdit*>("edtComName")->setText("O'Neil");
    w->findChild<QPushButton*>("btnQuery")->click();

    QList<bool> queryModes;
    SetDialogHandler([&](QDialog* dlg) {
        if (auto* e = qobject_cast<TfrmExport*>(dlg)) {
            queryModes << e->queryMode();
            // Only the dialog opened for the query result exports, from inside the handler. The
            // other one just adds its mode to the list and closes.
            if (e->queryMode()) {
                e->setFileName(dir.file("query.txt"));
                e->fieldBox()->setCurrentText("公司名称");
                click(e, "btnOK");
            }
        }
        return int(QDialog::Rejected);
    });
    w->findChild<QToolButton*>("btnExportQuery")->click();
    EXPECT_EQ(readAll(dir.file("query.txt")), QByteArray("O'Neil 公司\t\r\n"));
    // After the change to page 0 and on to page 3 the query result no longer counts as shown, so
    // the menu command opens the dialog without a condition and adds false to the list.
    w->parts().pageControl->setCurrentIndex(0);
    w->parts().pageControl->setCurrentIndex(3);
    w->findChild<QAction*>("dxmiExport")->trigger();
    EXPECT_EQ(queryModes, (QList<bool>{true, false}));
}

TEST_F(ExportWindow, ListExportsWriteTheResultSourceWhileAnEngineRowIsSelected)
{
    // The five lists are on the export menu and in a submenu of the result list's row menu.
    const QList<const char*> listNames = {"dxmiExportEmailList", "dxmiExportTelList", "dxmiExportFaxList",
                                          "dxmiExportMobileList", "dxmiExportCustom"};
    QMenu* exportMenu = w->hostMenu(HostMenu::Export);
    QMenu* rowMenu = w->findChild<QMenu*>("pmResultLists");
    ASSERT_NE(rowMenu, nullptr);
    EXPECT_TRUE(results->rowMenu()->actions().contains(rowMenu->menuAction()));
    EXPECT_EQ(rowMenu->title(), "导出列表(&L)");
    for (const char* name : listNames) {
        QAction* a = w->findChild<QAction*>(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_TRUE(exportMenu->actions().contains(a)) << name;
        EXPECT_TRUE(rowMenu->actions().contains(a)) << name;
    }
    // The actions are enabled or disabled when a menu is about to show. Emitting the signal brings
    // them up to date without opening the menu, which would wait for a user.
    const auto listsEnabledOn = [&](QMenu* menu) {
        Q_EMIT menu->aboutToShow();
        QList<bool> on;
        for (const char* name : listNames)
            on << w->findChild<QAction*>(name)->isEnabled();
        return on;
    };

    answer = dir.file("list");
    QAction* tel = w->findChild<QAction*>("dxmiExportTelList");
    EXPECT_EQ(tel->text(), "导出电话列表(&P)");
    // No engine row selected: the menus offer nothing, and the command does nothing, not even the
    // save dialog.
    results->LoadResultPage(7, 1, QString(), 0);
    w->parts().lsvYX2->clearSelection();
    engines->setCurrentList(w->parts().lsvYX2);
    EXPECT_EQ(listsEnabledOn(exportMenu), QList<bool>(5, false));
    // trigger() does nothing on a disabled action. Enabling it by hand gets past that and shows
    // that the command checks the selection itself.
    tel->setEnabled(true);
    tel->trigger();
    EXPECT_TRUE(asked.isEmpty());

    ASSERT_GE(w->parts().lsvYX2->topLevelItemCount(), 1);
    w->parts().lsvYX2->setCurrentItem(w->parts().lsvYX2->topLevelItem(0));
    results->LoadResultPage(7, 1, QString(), 0);
    EXPECT_EQ(listsEnabledOn(rowMenu), QList<bool>(5, true));
    // Each list names its file and its line count; No leaves the folder closed.
    msgs.answers = {false, true, false};
    tel->trigger();
    EXPECT_EQ(asked, QStringList{"文本文件(*.txt)"});
    EXPECT_EQ(readAll(dir.file("list.txt")), QByteArray("  0571-1\r\n"));
    w->findChild<QAction*>("dxmiExportEmailList")->trigger();
    EXPECT_EQ(readAll(dir.file("list.txt")), QByteArray("a@x.cn\r\na@x.cn\r\n"));

    // Names in angle brackets stand for fields and the semicolon is written as it is. One line
    // comes out per company, without the tabs of the dialog's text export.
    settings.exportFormat.set("<公司名称>;<email>");
    w->findChild<QAction*>("dxmiExportCustom")->trigger();
    EXPECT_EQ(readAll(dir.file("list.txt")), QByteArray("O'Neil 公司;a@x.cn\r\n公司\"二\";a@x.cn\r\n"));
    EXPECT_EQ(msgs.shown, (QStringList{doneMessage({dir.file("list.txt")}, 1), doneMessage({dir.file("list.txt")}, 2),
                                       doneMessage({dir.file("list.txt")}, 2)}));
    EXPECT_EQ(shell.opened, QStringList{QDir(dir.path()).absolutePath()});

    // Nothing to write: said so, no file.
    msgs.shown.clear();
    // Neither company of engine 7 has a fax number.
    answer = dir.file("fax");
    w->findChild<QAction*>("dxmiExportFaxList")->trigger();
    EXPECT_EQ(msgs.shown, QStringList{"info: 当前列表中没有可导出的信息"});
    EXPECT_FALSE(QFile::exists(dir.file("fax.txt")));

    // A file that cannot be written is reported, not passed over in silence.
    msgs.shown.clear();
    // The folder in this path does not exist, so the file cannot be created.
    answer = dir.file("missing/list.txt");
    tel->trigger();
    // Stops the test when there is no message, since first() needs a list that is not empty.
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_TRUE(msgs.shown.first().startsWith("warning: 数据导出操作失败：")) << msgs.shown.first().toStdString();
    EXPECT_FALSE(QFile::exists(answer));
}

TEST_F(ExportWindow, MoreThanSixtyThousandRecordsToXlsAskBeforeSplitting)
{
    // Adds 59998 records to the three of SetUp, which makes 60001, one more than fits without
    // splitting. Their engine id has no row in the engine table, so the export has to run over all
    // engines.
    ASSERT_TRUE(w->connections().company.exec(
        "with recursive n(i) as (select 1 union all select i+1 from n where i<59998) "
        "insert into cominfo(name,engineid) select '公司'||i, 9 from n"));
    auto d = dialog();
    child<QRadioButton>(d.get(), "rbAllEngines")->setChecked(true);
    d->fieldBox()->setCurrentText("公司名称");
    d->setFileName(dir.file("data.xls"));
    const QString question = "confirm: 系统检测到您导出的数据超过60000条, 将自动分成多个文件导出";

    // The reply goes to the question asked before anything is written; No ends the export without
    // a file.
    msgs.answers = {false};
    click(d.get(), "btnOK");
    EXPECT_EQ(msgs.shown, QStringList{question});
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.xls"}).isEmpty());

    msgs.shown.clear();
    msgs.answers = {true};
    click(d.get(), "btnOK");
    // The message names the parts written, not the name given (which was never made).
    EXPECT_EQ(msgs.shown, (QStringList{question, doneMessage({dir.file("data1.xls"), dir.file("data2.xls")}, 60001)}));
    EXPECT_EQ(QDir(dir.path()).entryList({"*.xls"}), (QStringList{"data1.xls", "data2.xls"}));
    // The first part takes 60000 records and the second the one left over, under a caption row of
    // its own: two rows.
    EXPECT_EQ(ReadBiffFile(dir.file("data2.xls")).rows(), 2);
    EXPECT_EQ(d->progressBar()->value(), 60001);

    // Exactly 60000 records: one file and no question.
    ASSERT_TRUE(w->connections().company.exec("delete from cominfo where id=(select max(id) from cominfo)"));
    d->setFileName(dir.file("one.xls"));
    msgs.shown.clear();
    click(d.get(), "btnOK");
    // The count is back at 60000. The records marked by the split export are still included, as
    // the range is all data.
    EXPECT_EQ(msgs.shown, QStringList{doneMessage({dir.file("one.xls")}, 60000)});
    EXPECT_TRUE(QFile::exists(dir.file("one.xls")));
}
