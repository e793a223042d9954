#pragma once
// A stand-in for the main window in window tests: a plain QMainWindow that implements the host
// interfaces the subsystem windows use, with its own menus, tool bar, customer bar, start and
// stop commands, status bar and the shared layout parts as plain widgets, and a real program
// start on a program directory (its databases, settings and installation). The selection is
// whatever the test sets, unless the test lets an engine library or a result list built on the
// host answer it as they do in the main window. A test builds the subsystem windows it tests on
// it, without the whole main window.

#include "companies/ui/ResultList.h"
#include "engines/ui/EngineLibrary.h"
#include "store/Startup.h"
#include "ui/StatusBar.h"
#include "ui/WindowHost.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace torvane::test {

class TStandInHost : public QMainWindow, public TWindowHost {
public:
    // Starts the program on programDir (with a trailing separator) as the main window does,
    // filling settings (an own settings object without it).
    explicit TStandInHost(const QString& programDir, Settings* settings = nullptr)
        : m_programDir(programDir), m_settings(settings ? settings : &m_ownSettings)
    {
        setObjectName(QStringLiteral("standInHost"));
        m_started = StartProgram(m_programDir, m_db, m_config, *m_settings);
        static const char* const menuNames[] = {"mnuSearch", "mnuSort", "mnuEngine", "mnuFav",
                                                "mnuTools",  "mnuExport", "mnuView", "mnuHelp"};
        for (int i = 0; i <= static_cast<int>(HostMenu::Help); ++i) {
            m_menus[i] = menuBar()->addMenu(QLatin1String(menuNames[i]));
            m_menus[i]->setObjectName(QLatin1String(menuNames[i]));
        }
        m_toolBar = addToolBar(QStringLiteral("tools"));
        m_start = m_toolBar->addAction(QStringLiteral("start"));
        m_start->setObjectName(QStringLiteral("B1"));
        m_stop = m_toolBar->addAction(QStringLiteral("stop"));
        m_stop->setObjectName(QStringLiteral("S4"));
        m_status = new TStatusBar(this);
        setStatusBar(m_status);

        auto* central = new QWidget(this);
        auto* layout = new QVBoxLayout(central);
        m_parts.groupBar = new QToolBox(central);
        m_parts.groupBar->setObjectName(QStringLiteral("RzGroupBar1"));
        m_parts.trvSort = new QTreeWidget(m_parts.groupBar);
        m_parts.trvSort->setObjectName(QStringLiteral("trvSort"));
        m_parts.groupBar->addItem(m_parts.trvSort, QStringLiteral("search"));
        m_customerBar = new QWidget(m_parts.groupBar);
        m_customerBar->setObjectName(QStringLiteral("grpCustomer"));
        auto* customer = new QVBoxLayout(m_customerBar);
        m_parts.trvFav = new QTreeWidget(m_customerBar);
        m_parts.trvFav->setObjectName(QStringLiteral("trvFav"));
        customer->addWidget(m_parts.trvFav);
        m_parts.groupBar->addItem(m_customerBar, QStringLiteral("customers"));
        layout->addWidget(m_parts.groupBar);
        m_parts.pageControl = new QTabWidget(central);
        m_parts.pageControl->setObjectName(QStringLiteral("cxPageControl1"));
        m_parts.lsvYX = new QTreeWidget(m_parts.pageControl);
        m_parts.lsvYX->setObjectName(QStringLiteral("lsvYX"));
        m_parts.pageControl->addTab(m_parts.lsvYX, QStringLiteral("搜索引擎列表"));
        m_parts.lsvYX2 = new QTreeWidget(m_parts.pageControl);
        m_parts.lsvYX2->setObjectName(QStringLiteral("lsvYX2"));
        m_parts.pageControl->addTab(m_parts.lsvYX2, QStringLiteral("按关键字搜索"));
        m_parts.tabDetail = new QWidget(m_parts.pageControl);
        m_parts.tabDetail->setObjectName(QStringLiteral("tabDetail"));
        m_parts.pageControl->addTab(m_parts.tabDetail, QStringLiteral("客户信息"));
        m_parts.tabQuery = new QWidget(m_parts.pageControl);
        m_parts.tabQuery->setObjectName(QStringLiteral("tabQuery"));
        m_parts.pageControl->addTab(m_parts.tabQuery, QStringLiteral("数据查询"));
        // As in the main window, the detail and query tabs have no visible tab buttons.
        m_parts.pageControl->tabBar()->setTabVisible(2, false);
        m_parts.pageControl->tabBar()->setTabVisible(3, false);
        layout->addWidget(m_parts.pageControl);
        m_parts.edtKey = new QLineEdit(central);
        m_parts.edtKey->setObjectName(QStringLiteral("edtKey"));
        m_parts.cblDq = new QComboBox(central);
        m_parts.cblDq->setObjectName(QStringLiteral("cblDq"));
        layout->addWidget(m_parts.edtKey);
        layout->addWidget(m_parts.cblDq);
        const struct {
            QToolButton** button;
            const char* name;
        } buttons[] = {{&m_parts.btnFirst, "btnFirst"}, {&m_parts.btnPrv, "btnPrv"}, {&m_parts.btnNext, "btnNext"},
                       {&m_parts.btnLast, "btnLast"},   {&m_parts.btnAddFav, "btnAddFav"}};
        for (const auto& b : buttons) {
            *b.button = new QToolButton(central);
            (*b.button)->setObjectName(QLatin1String(b.name));
            layout->addWidget(*b.button);
        }
        m_parts.lblPage = new QLabel(central);
        m_parts.lblPage->setObjectName(QStringLiteral("lblPage"));
        layout->addWidget(m_parts.lblPage);
        m_parts.lsvResult = new QTreeWidget(central);
        m_parts.lsvResult->setObjectName(QStringLiteral("lsvResult"));
        // The result list's columns and selection as the main window makes them: the record
        // columns and the eight extra ones.
        m_parts.lsvResult->setRootIsDecorated(false);
        m_parts.lsvResult->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_parts.lsvResult->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_parts.lsvResult->setColumnCount(24);
        layout->addWidget(m_parts.lsvResult);
        m_parts.mmoErr = new QPlainTextEdit(central);
        m_parts.mmoErr->setObjectName(QStringLiteral("mmoErr"));
        layout->addWidget(m_parts.mmoErr);
        m_parts.viewSearch = m_menus[static_cast<int>(HostMenu::View)]->addAction(QStringLiteral("search"));
        m_parts.viewSearch->setObjectName(QStringLiteral("dxViewSearch"));
        m_parts.viewGL = m_menus[static_cast<int>(HostMenu::View)]->addAction(QStringLiteral("customers"));
        m_parts.viewGL->setObjectName(QStringLiteral("dxViewGL"));
        setCentralWidget(central);

        m_selection = new TSelectionNotifier(this);
    }

    // The program start found its databases and settings.
    bool started() const { return m_started.status == StartupStatus::Ok; }

    // The engine library answers the engine side of the selection from here on, the result list
    // the current record, each announcing its changes.
    void follow(TEngineLibrary* engines)
    {
        m_engines = engines;
        engines->announceTo(m_selection);
    }
    void follow(TResultList* results)
    {
        m_results = results;
        results->announceTo(m_selection);
    }

    // The selection the test sets, without an engine library; every change is announced.
    void select(EngineScope scope, CategoryChoice category, int engineId, bool rowSelected = true)
    {
        m_scope = scope;
        m_category = category;
        m_engineId = engineId;
        m_rowSelected = rowSelected;
        Q_EMIT m_selection->scopeChanged();
        Q_EMIT m_selection->engineRowsChanged();
    }
    void setCheckedEngines(const QList<int>& ids)
    {
        m_checked = ids;
        Q_EMIT m_selection->engineRowsChanged();
    }
    void setRunning(bool running) { m_running = running; }

    // TCommandHost
    QWidget* hostWindow() const override { return const_cast<TStandInHost*>(this); }
    QMenu* hostMenu(HostMenu menu) const override { return m_menus[static_cast<int>(menu)]; }
    void addToolAction(QAction* action) override { m_toolBar->addAction(action); }
    void addCustomerBarItem(QWidget* item) override
    {
        item->setParent(m_customerBar);
        static_cast<QBoxLayout*>(m_customerBar->layout())->insertWidget(m_customerItems++, item);
    }
    QAction* startCommand() const override { return m_start; }
    QAction* stopCommand() const override { return m_stop; }

    // TProgramHost
    Connections& connections() override { return m_db; }
    Settings& settings() override { return *m_settings; }
    const InstallConfig& config() const override { return m_config; }
    QString programDir() const override { return m_programDir; }
    bool isRunning() const override { return m_running; }
    bool debugMode() const override { return false; }
    void SetSearchButtons(bool idle) override
    {
        m_start->setEnabled(idle);
        m_stop->setEnabled(!idle);
    }
    void ShowStatus(const QString& text, int panel) override { m_status->setPanelText(panel, text); }
    TStatusBar* statusPanels() const override { return m_status; }
    QString lastKeyword() const override { return m_lastKeyword; }
    void setLastKeyword(const QString& keyword) override { m_lastKeyword = keyword; }

    // TSelectionHost
    TSelectionNotifier* selectionNotifier() const override { return m_selection; }
    EngineScope shownScope() const override { return m_engines ? m_engines->shownScope() : m_scope; }
    CategoryChoice currentCategory() const override { return m_engines ? m_engines->currentCategory() : m_category; }
    int selectedEngineId() const override
    {
        if (m_engines)
            return m_engines->selectedEngineId();
        return m_scope == EngineScope::None || !m_rowSelected ? 0 : m_engineId;
    }
    bool engineRowSelected() const override { return m_engines ? m_engines->engineRowSelected() : m_rowSelected; }
    QList<int> checkedEngineIds() const override { return m_engines ? m_engines->checkedEngineIds() : m_checked; }
    std::optional<CompanyRecord> currentRecord() const override
    {
        return m_results ? m_results->currentRecord() : std::nullopt;
    }

    // TWindowHost
    const TMainParts& parts() const override { return m_parts; }
    QTreeWidget* currentEngineList() const override
    {
        if (m_engines)
            return m_engines->currentList();
        return m_scope == EngineScope::Keyword ? m_parts.lsvYX2 : m_parts.lsvYX;
    }

private:
    QString m_programDir;
    Connections m_db;
    Settings m_ownSettings;
    Settings* m_settings;
    InstallConfig m_config;
    StartupResult m_started;
    TMainParts m_parts;
    QMenu* m_menus[static_cast<int>(HostMenu::Help) + 1] = {};
    QToolBar* m_toolBar = nullptr;
    QWidget* m_customerBar = nullptr;
    int m_customerItems = 0;
    QAction* m_start = nullptr;
    QAction* m_stop = nullptr;
    TStatusBar* m_status = nullptr;
    TSelectionNotifier* m_selection = nullptr;
    TEngineLibrary* m_engines = nullptr;
    TResultList* m_results = nullptr;
    EngineScope m_scope = EngineScope::Category;
    CategoryChoice m_category;
    int m_engineId = 0;
    bool m_rowSelected = false;
    QList<int> m_checked;
    bool m_running = false;
    QString m_lastKeyword;
};

// The engine library and the result list built on a host and joined as in the main window (a
// chosen engine row shows its records, removed records leave the list), both answering the
// host's selection. The library is loaded (load()) once the other windows are built.
struct THostedLists {
    TEngineLibrary* engines = nullptr;
    TResultList* results = nullptr;
};
inline THostedLists BuildHostedLists(TStandInHost& host)
{
    THostedLists l{new TEngineLibrary(&host), new TResultList(&host)};
    host.follow(l.engines);
    host.follow(l.results);
    QObject::connect(l.engines, &TEngineLibrary::resultsCleared, l.results, &TResultList::recordsRemoved);
    QObject::connect(l.engines, &TEngineLibrary::engineSelected, l.results,
                     [results = l.results](int engineId) { results->LoadResultPage(engineId, 1, QString(), 0); });
    return l;
}

} // namespace torvane::test
