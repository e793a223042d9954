// The duplicate removal wizard, the formatting dialog and compaction, through the cleanup commands.
#include "ui/Dialogs.h"
#include "companies/ui/CleanupCommands.h"
#include "companies/ui/FormatFrm.h"
#include "companies/ui/GLFrm.h"
#include "companies/ui/ResultList.h"
#include "engines/ui/EngineLibrary.h"
#include "support/Recorders.h"
#include "support/StandInHost.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace torvane;
using namespace torvane::test;

namespace {

struct CleanupWindow : ::testing::Test {
    TempProgramDir dir;
    Settings settings;
    RecordingMessages msgs;
    Connections db;
    std::unique_ptr<TStandInHost> w;
    TEngineLibrary* engines = nullptr;
    TResultList* results = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(dir.open(db));
        // Both stored counts start at 50, which fits neither engine: 7 has four records below and
        // 8 has one. A recount is therefore visible, and so is the lack of one.
        ASSERT_TRUE(db.main.exec("insert into engine(id,name,hy,dq,bz,resultcount) values(7,'e7',0,0,1,50),(8,'e8',0,0,1,50)"));
        // Records 5, 9 and 12 are duplicates within engine 7. Record 13 repeats their name under
        // engine 8 and 14 has a name of its own, so a run limited to engine 7 must spare both. The
        // quote in the name has to survive every statement built from it.
        const char* rows[][3] = {{"5", "甲'公司", "7"}, {"9", "甲'公司", "7"}, {"12", "甲'公司", "7"}, {"13", "甲'公司", "8"},
                                 {"14", "乙", "7"}};
        for (const auto& r : rows)
            ASSERT_TRUE(db.company.exec("insert into cominfo(id,name,engineid,tel,email) values(?,?,?,'020-87654321','A@B.CN')",
                                        {r[0], r[1], r[2]}));
        // The engine lists, the result list and the cleanup commands on a stand-in for the main
        // window.
        w = std::make_unique<TStandInHost>(dir.path(), &settings);
        ASSERT_TRUE(w->started());
        const THostedLists lists = BuildHostedLists(*w);
        engines = lists.engines;
        results = lists.results;
        new TCleanupCommands(w.get(), engines, nullptr);
        engines->load();
    }
    // The handlers capture locals of the test by reference, so none may stay installed once the
    // test body is over.
    void TearDown() override { SetDialogHandler({}); }
    QAction* act(const char* name) { return w->findChild<QAction*>(name); }
    QList<qint64> ids()
    {
        QList<qint64> out;
        for (const QVariantList& row : db.company.select("select id from cominfo order by id"))
            out << row.value(0).toLongLong();
        return out;
    }
    // The keyword list with engine 7 selected.
    void selectKeywordEngine()
    {
        w->parts().pageControl->setCurrentIndex(1);
        QTreeWidget* list = w->parts().lsvYX2;
        // Searches by engine id, so the helper does not depend on the order of the rows. The cast
        // relies on this list holding TEngineItem rows.
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (dynamic_cast<TEngineItem*>(list->topLevelItem(i))->engine.ID == 7)
                list->setCurrentItem(list->topLevelItem(i));
    }
};

} // namespace

TEST_F(CleanupWindow, DuplicateWizardRemovesWithinTheEngine)
{
    selectKeywordEngine();
    SetDialogHandler([&](QDialog* d) {
        auto* dlg = qobject_cast<TfrmGL*>(d);
        EXPECT_EQ(dlg->windowTitle(), "过滤重复数据");
        EXPECT_TRUE(dlg->scopeButton(CleanupScope::CurrentEngine)->isEnabled());
        EXPECT_FALSE(dlg->scopeButton(CleanupScope::CurrentCategory)->isEnabled()); // keyword list: no category
        // The first field opens chosen, as it is shown; with the choice taken away the wizard asks.
        EXPECT_EQ(dlg->fieldList()->currentRow(), 0);
        EXPECT_EQ(dlg->fieldList()->selectedItems().size(), 1);
        EXPECT_TRUE(dlg->fieldList()->item(0)->isSelected());
        dlg->fieldList()->clearSelection();
        dlg->next();
        EXPECT_EQ(msgs.shown.last(), "info: 请选择过滤字段");
        EXPECT_EQ(dlg->page(), 1);
        dlg->fieldList()->setCurrentRow(0); // 公司名称
        dlg->scopeButton(CleanupScope::CurrentEngine)->setChecked(true);
        // One step leads from page 1 to page 3, so the removal has already run when next()
        // returns.
        dlg->next();
        EXPECT_EQ(dlg->page(), 3);
        // Three records share the name within engine 7; one stays and two go.
        EXPECT_EQ(dlg->totalLabel()->text(), "共删除[2]条重复记录");
        EXPECT_EQ(d->findChild<QPushButton*>("btnNext")->text(), "完成(&F)");
        dlg->reject(); // does nothing once finished
        EXPECT_EQ(dlg->result(), 0);
        dlg->next();
        return dlg->result();
    });
    act("dxmiGL")->trigger();
    // Record 5 remains for its group, 13 because it belongs to engine 8, and 14 because its name
    // is unique.
    EXPECT_EQ(ids(), (QList<qint64>{5, 13, 14}));
    // Engine 7 is recounted to records 5 and 14. Engine 8 keeps its stored 50 although it holds
    // one record, which shows that the run left it alone.
    EXPECT_EQ(db.main.scalar("select resultcount from engine where id=7").toInt(), 2);
    EXPECT_EQ(db.main.scalar("select resultcount from engine where id=8").toInt(), 50);
    // The keyword list's rows show the new counts.
    QStringList counts;
    for (int i = 0; i < w->parts().lsvYX2->topLevelItemCount(); ++i)
        counts << w->parts().lsvYX2->topLevelItem(i)->text(3);
    EXPECT_EQ(counts, (QStringList{"2", "50"}));
}

TEST_F(CleanupWindow, CancellingTheWizardAsks)
{
    // Rejected is 0, so -1 tells a handler that never ran from a wizard that was closed.
    int closed = -1;
    SetDialogHandler([&](QDialog* d) {
        auto* dlg = qobject_cast<TfrmGL*>(d);
        EXPECT_FALSE(dlg->scopeButton(CleanupScope::CurrentEngine)->isEnabled());
        // The answers are used in order: No keeps the wizard open after the first reject(), Yes
        // lets the second one close it.
        msgs.answers = {false, true};
        dlg->reject();
        EXPECT_TRUE(dlg->result() == 0 && msgs.shown.last() == "confirm: 过滤操作尚未完成，您确定要退出吗?");
        dlg->reject();
        closed = dlg->result();
        return dlg->result();
    });
    w->findChild<QAction*>("dxGL")->trigger();
    EXPECT_EQ(closed, int(QDialog::Rejected));
    EXPECT_EQ(ids().size(), 5);
}

TEST_F(CleanupWindow, FormattingDialog)
{
    selectKeywordEngine();
    SetDialogHandler([&](QDialog* d) {
        auto* dlg = qobject_cast<TfrmFormat*>(d);
        EXPECT_EQ(dlg->telLayout()->count(), 10);
        EXPECT_EQ(dlg->telLayout()->currentIndex(), -1);
        // The keyword list hands the keyword engines as the category.
        EXPECT_TRUE(dlg->scopeButton(CleanupScope::CurrentCategory)->isEnabled());
        dlg->tryAccept();
        EXPECT_EQ(msgs.shown.last(), "warning: 请至少选择一个格式化条件");
        // isVisibleTo asks about the bar relative to its dialog, so the check holds whether or not
        // the dialog itself is on screen.
        EXPECT_FALSE(dlg->bar()->isVisibleTo(dlg));
        // The layout is picked by its sample number. It turns 020-87654321 into 86 20 87654321:
        // country code first, and the area code without its leading zero.
        dlg->telLayout()->setCurrentText("86 10 99996666");
        dlg->lowerEmail()->setChecked(true);
        dlg->scopeButton(CleanupScope::CurrentEngine)->setChecked(true);
        dlg->tryAccept();
        EXPECT_TRUE(dlg->bar()->isVisibleTo(dlg));
        // Engine 7 has records 5, 9, 12 and 14. Telephone and e-mail change in each, which gives
        // the 8 values of the message below.
        EXPECT_EQ(dlg->counter()->text(), "4/4");
        EXPECT_EQ(msgs.shown.last(), "info: 格式化记录完成\n已修改8个值，0个值保持原样");
        return dlg->result();
    });
    act("dxmiFormat")->trigger();
    EXPECT_EQ(db.company.scalar("select count(*) from cominfo where tel='86 20 87654321' and email='a@b.cn'").toInt(), 4);
    EXPECT_EQ(db.company.scalar("select tel from cominfo where id=13").toString(), "020-87654321");
}

TEST_F(CleanupWindow, CompactionReopensTheCompanyDatabase)
{
    SKIP_IN_TEAM_STORE_RUN("compacting the company file");
    // Adds ids 100 to 5000, which is 4901 rows with 400 hex digits each, or about 2 MB. Starting
    // at 100 keeps clear of the ids from SetUp, and engine 9 marks the rows for deletion.
    ASSERT_TRUE(db.company.exec("with recursive n(i) as (select 100 union all select i+1 from n where i<5000) "
                                "insert into cominfo(id,name,jj,engineid) select i, 'x'||i, hex(randomblob(200)), 9 from n"));
    ASSERT_TRUE(db.company.exec("delete from cominfo where engineid=9"));
    // Deleted rows leave free pages in the file. The checkpoint moves the write-ahead log into the
    // main file, so that the size measured below includes everything.
    ASSERT_TRUE(db.company.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    // Gives up the test's own connection, which could otherwise hold the file while it is being
    // compacted.
    db.close();
    const QString file = dir.file("cominfo.jdb");
    const qint64 before = QFileInfo(file).size();

    msgs.answers = {false};
    act("dxmiCompact")->trigger();
    EXPECT_EQ(msgs.shown.last(), "confirm: 压缩数据库将回收被已删除数据占用的磁盘空间，确实要压缩吗?");
    EXPECT_EQ(QFileInfo(file).size(), before);

    // The single No has been used up by now, and this second question counts as answered with Yes.
    act("dxmiCompact")->trigger();
    EXPECT_EQ(msgs.shown.size(), 2) << msgs.shown.join('\n').toStdString(); // no failure shown
    EXPECT_LT(QFileInfo(file).size(), before / 2);
    // The window's connection works again and sees every record.
    ASSERT_TRUE(w->connections().company.isOpen());
    results->LoadResultPage(7, 1, QString(), 0);
    EXPECT_EQ(w->parts().lsvResult->topLevelItemCount(), 4);
}
