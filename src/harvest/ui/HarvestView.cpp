/*
 * Connects the harvest run to the main window in both directions. A start gathers the keyword
 * options and the rows of the current engine list and hands them to the run; from then on the run
 * reports back through the HarvestOwner methods and the signals of its engine and record models.
 * Engine changes go to the list remembered at the start and are matched by engine ID, while new
 * records go to the result list. When a run ends, failed list pages go to the status bar, a report
 * window opens if something was lost, and runEnded is emitted last.
 */
#include "harvest/ui/HarvestView.h"

#include "ui/WindowHost.h"
#include "ui/MessageBox.h"
#include "ui/StatusBar.h"
#include "companies/ui/ResultList.h"
#include "harvest/ui/RunReportDlg.h"
#include "engines/ui/EngineLibrary.h"
#include "base/PublicSys.h"
#include "system/ui/CloseSysHitFrm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolBox>
#include <QTreeWidget>

#include <algorithm>

namespace torvane {

THarvestView::THarvestView(TWindowHost* main, TEngineLibrary* library, TResultList* resultList)
    : QObject(main->hostWindow()), m_main(main), m_engines(library), m_results(resultList)
{
    setObjectName(QStringLiteral("harvestView"));
    // The run receives this object as its HarvestOwner, so the methods below from showStatus to
    // closeSysSkipped are its way back into the window.
    m_run = new THarvestRun(main->connections().main, main->connections().company, main->settings(), *this, this);

    connect(main->startCommand(), &QAction::triggered, this, [this] { startSearch(); });
    connect(main->stopCommand(), &QAction::triggered, this, [this] { stopSearch(); });

    // Debug mode and its log.
    auto* debug = new QAction(QStringLiteral("切换到调试模式"), main->hostWindow());
    m_debugAction = debug;
    debug->setObjectName(QStringLiteral("dxBarButton1"));
    connect(debug, &QAction::triggered, this, [this] { setDebugMode(!m_run->debugMode()); });
    // With fewer than three actions in the menu, value(2) gives null and insertAction appends the
    // action at the end instead.
    if (QMenu* m = main->hostMenu(HostMenu::Search))
        m->insertAction(m->actions().value(2), debug);
    QPlainTextEdit* log = main->parts().mmoErr;
    log->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu runs modally and returns null when it is dismissed, so neither branch is taken
    // then. Copy takes the selection if there is one, otherwise the whole log.
    connect(log, &QPlainTextEdit::customContextMenuRequested, this, [log](const QPoint& p) {
        QMenu menu(log);
        QAction* clear = menu.addAction(QStringLiteral("清空调试信息"));
        QAction* copy = menu.addAction(QStringLiteral("复制"));
        QAction* chosen = menu.exec(log->viewport()->mapToGlobal(p));
        if (chosen == clear)
            log->clear();
        else if (chosen == copy)
            QApplication::clipboard()->setText(log->textCursor().hasSelection() ? log->textCursor().selectedText()
                                                                                : log->toPlainText());
    });

    // The run's models drive the engine rows and the result list.
    RunEngineModel* engines = &m_run->engineModel();
    connect(engines, &RunEngineModel::rowChanged, this, [this, engines](int row) {
        showEngine(engines->engine(row), engines->statusText(row), engines->pagesText(row));
    });
    RunRecordModel* records = &m_run->recordModel();
    // first and last are both inclusive. The list scrolls once per inserted batch, not once per
    // record.
    connect(records, &QAbstractItemModel::rowsInserted, this, [this, records](const QModelIndex&, int first, int last) {
        for (int row = first; row <= last; ++row)
            m_results->addHarvestRow(records->record(row));
        m_main->parts().lsvResult->scrollToBottom();
    });
    connect(records, &QAbstractItemModel::modelReset, this, [this] { m_results->clearRows(); });

    connect(m_engines, &TEngineLibrary::listFilled, this, [this] {
        if (m_run->isRunning())
            m_run->markListRebuilt();
    });
}

THarvestView::~THarvestView() = default;

// Returns false without touching anything while a run is going. On the keyword tab it also returns
// false, with the focus back in the edit, when there is no usable keyword; the prompt text shown
// in the edit counts as no keyword.
bool THarvestView::startSearch()
{
    if (m_run->isRunning())
        return false;
    m_main->parts().groupBar->setCurrentIndex(0);
    TEngineLibrary* library = m_engines;
    const bool keywordTab = m_main->parts().pageControl->currentIndex() == 1;
    RunOptions options;
    options.keywordRun = keywordTab;
    options.lastKeyword = m_main->lastKeyword();
    if (keywordTab) {
        const QString keyword = TrimControls(m_main->parts().edtKey->text());
        if (keyword.isEmpty() || keyword == QStringLiteral("在这里输入关键字")) {
            InfoBox(m_main->hostWindow(), QStringLiteral("请先输入关键字"));
            m_main->parts().edtKey->setFocus();
            m_main->parts().edtKey->selectAll();
            return false;
        }
        options.keyword = keyword;
        // Index 0 and -1 (nothing selected) both leave the region of the options unset.
        if (m_main->parts().cblDq->currentIndex() > 0)
            options.region = m_main->parts().cblDq->currentText();
    }
    // The list is remembered because the user may switch to another one during the run. It is set,
    // and listRebuilt cleared, before start() so that a row change reported from inside start()
    // already passes the checks in showEngine.
    m_runList = m_main->currentEngineList();
    library->listRebuilt = false;
    QList<RunEngine> rows;
    // Unchecked rows are passed too, each with its flag, so the run sees the whole list; a
    // partially checked row counts as unchecked.
    for (TEngineItem* item : library->rows(m_runList))
        rows.append({item->engine, item->checkState(0) == Qt::Checked});
    const bool started = m_run->start(rows, options);
    // Stored only after options.lastKeyword has taken the previous keyword; the other order would
    // make the two always equal. It is stored even when the run did not start.
    if (keywordTab)
        m_main->setLastKeyword(options.keyword);
    if (started)
        m_runList->setFocus();
    else if (!m_run->isRunning() && m_run->unsavedCount() == 0 && !m_run->progressPending())
        // Records kept from a failed save are reported on the status bar; otherwise the run
        // refused because no checked engine has pages left.
        InfoBox(m_main->hostWindow(), QStringLiteral("没有需要搜索的引擎，请先勾选尚未搜索完成的引擎"));
    return started;
}

void THarvestView::stopSearch()
{
    m_run->stop();
}

void THarvestView::setDebugMode(bool on)
{
    m_run->setDebugMode(on);
    m_main->parts().mmoErr->setVisible(on);
    // The action names the mode that the next click switches to, not the current one.
    m_debugAction->setText(on ? QStringLiteral("切换到正常模式") : QStringLiteral("切换到调试模式"));
}

void THarvestView::showEngine(const TEngine& engine, const QString& statusText, const QString& pagesText)
{
    // There is no list before the first start. After a rebuild the rows are left alone until the
    // next start clears the flag.
    if (!m_runList || m_engines->listRebuilt)
        return;
    // The run names the engine; its row is the list's own business.
    const QList<TEngineItem*> rows = m_engines->rows(m_runList);
    const auto found =
        std::find_if(rows.begin(), rows.end(), [&engine](const TEngineItem* r) { return r->engine.ID == engine.ID; });
    // An engine that is no longer in the list is skipped; its change is simply not shown.
    if (found == rows.end())
        return;
    TEngineItem* item = *found;
    item->engine = engine;
    m_engines->refreshRow(item);
    // Set after refreshRow so that the run's own texts are what stays in columns 2 and 4.
    item->setText(2, statusText);
    item->setText(4, pagesText);
}

void THarvestView::showStatus(const QString& text, int panel)
{
    m_main->ShowStatus(text, panel);
}

void THarvestView::runStateChanged(bool running)
{
    m_main->SetSearchButtons(!running);
}

void THarvestView::debugLog(const QString& line)
{
    m_main->parts().mmoErr->appendPlainText(line);
}

// One save is a sequence of calls: (0, 200) opens the bar with 200 steps, (50, 200) moves it, and
// a negative total closes it. The negative total is tested first, since (0, -1) would otherwise
// open a new bar.
void THarvestView::saveProgress(int done, int total)
{
    TStatusBar* status = m_main->statusPanels();
    if (total < 0) {
        status->endProgress();
        return;
    }
    if (done == 0)
        status->beginProgress(total);
    else if (QProgressBar* bar = status->progress())
        bar->setValue(done);
}

// At most one wait cursor is held: a repeated busy(true) replaces it, a single busy(false) ends
// it, and a further busy(false) does nothing.
void THarvestView::busy(bool on)
{
    if (on)
        m_wait.emplace();
    else
        m_wait.reset();
}

// Whether the run ended naturally makes no difference here; what is shown depends on the failed
// list pages and the report alone.
void THarvestView::runStopped(bool)
{
    QStringList stalled, refused;
    for (const FailedListPage& f : m_run->failedListPages())
        (f.refused ? refused : stalled) << f.engineName;
    QStringList texts;
    if (!stalled.isEmpty())
        texts << QStringLiteral("列表页面下载失败，以下引擎已暂停，下次搜索从该页继续：") + stalled.join(QStringLiteral("，"));
    if (!refused.isEmpty())
        texts << QStringLiteral("以下引擎的网址不是 http 或 https 网址，未搜索：") + refused.join(QStringLiteral("，"));
    // Without failed list pages the status bar keeps the text it already has.
    if (!texts.isEmpty())
        m_main->ShowStatus(texts.join(QStringLiteral("；")), 0);
    m_main->hostWindow()->update();
    // A run that lost something shows its report; it stays open (not modal) while the user
    // works on, and the next such run's report replaces it.
    const RunReport& report = m_run->report();
    if (!report.clean()) {
        // The window deletes itself on closing, which sets the QPointer to null, so a new one is
        // made here; a window still open is refilled instead.
        if (!m_reportDialog) {
            m_reportDialog = new TfrmRunReport(m_main->hostWindow());
            m_reportDialog->setAttribute(Qt::WA_DeleteOnClose);
        }
        m_reportDialog->setReport(report);
        m_reportDialog->show();
        m_reportDialog->raise();
    }
    // Emitted for clean runs as well, after the status text and the report window are up.
    Q_EMIT runEnded(RunNotificationText(report));
}

void THarvestView::closeSys(int action, int seconds)
{
    CloseSys(action, seconds, m_main->hostWindow());
}

void THarvestView::closeSysSkipped(int action, const QString& error)
{
    // The names of the after-run actions as the system parameters dialog lists them.
    static const QStringList names{QStringLiteral("关机"), QStringLiteral("重启"), QStringLiteral("休眠"),
                                   QStringLiteral("待机"), QStringLiteral("关闭显示器")};
    // action is an index into names: 2 gives "休眠", and a number outside 0 to 4 gives the general
    // wording. Both texts go into one arg() call, so a "%1" inside the error text is not taken for
    // a placeholder.
    const QString text = QStringLiteral("保存失败，数据仍在内存中，已取消%1：%2")
                             .arg(names.value(action, QStringLiteral("搜索完成后的操作")), error);
    m_main->ShowStatus(text, 0);
    // The log keeps the reason after the status bar has moved on (shown in debug mode).
    m_main->parts().mmoErr->appendPlainText(text);
}

} // namespace torvane
