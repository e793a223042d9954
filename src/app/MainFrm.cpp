/*
 * Builds the main window and joins the feature parts to it. The constructor makes the widgets,
 * then the menus, then the parts, which receive the window and each other; startup() must follow
 * to open the databases and fill the lists. Starting and stopping a search goes through one pair
 * of tool bar actions, which the menu and the tray icon trigger, while the harvest's run is what
 * knows whether a search is active. The window ends in one of two ways: closeEvent() refuses
 * during a run and may ask the user, endBySignal() stops the run and asks nothing.
 */
#include "app/MainFrm.h"

#include "app/Application.h"

#include "ui/MessageBox.h"
#include "ui/StatusBar.h"
#include "base/EndSignals.h"
#include "base/PublicSys.h"
#include "companies/ui/CleanupCommands.h"
#include "companies/ui/DataQueryTab.h"
#include "companies/ui/FavouritesView.h"
#include "engines/ui/MBTestFrm.h"
#include "companies/ui/ResultList.h"
#include "export/ui/ExportCommands.h"
#include "engines/ui/EngineLibrary.h"
#include "harvest/ui/HarvestView.h"
#include "harvest/ui/TipFrm.h"
#include "mail/ui/MailCommands.h"
#include "store/Startup.h"
#include "update/ui/UpdateCommands.h"
#include "system/Shell.h"
#include "system/ui/SystemView.h"
#include "version.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace torvane {

namespace {

QTreeWidget* makeList(QWidget* parent, const char* name)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setRootIsDecorated(false);
    // Equal row heights let the view compute positions without measuring each row, which matters
    // for long lists. It holds as long as no row gets a taller font, icon or widget.
    list->setUniformRowHeights(true);
    list->setAlternatingRowColors(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    return list;
}

// The button starts disabled, so whoever owns the command has to enable it once there is something
// to page to. The icon comes from the parent's style, so parent must not be null.
QToolButton* pagerButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setEnabled(false);
    return b;
}

} // namespace

// An empty programDir means the program's own directory, and null settings mean the global ones. A
// Settings object passed in stays the caller's: the window keeps the pointer and does not delete
// it, so it has to outlive the window.
TfrmMain::TfrmMain(const QString& programDir, Settings* settings, QWidget* parent)
    : QMainWindow(parent),
      m_programDir(programDir.isEmpty() ? ProgramDir() : programDir),
      m_settings(settings ? settings : &GlobalSettings())
{
    // File names can then be appended directly: /opt/torvane becomes /opt/torvane/.
    if (!m_programDir.endsWith(QLatin1Char('/')))
        m_programDir += QLatin1Char('/');
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(ProductCaption());
    resize(1200, 760);
    // The widgets come first because buildMenus() connects its entries to m_B1 and m_S4, and the
    // parts below look for widgets and menus that both calls have made.
    buildWindow();
    buildMenus();
    // The order follows the arguments: the query tab needs the result list, the export needs the
    // library, the results and the query, and the clean-up needs the favourites. Moving one up
    // would pass a pointer that is not set yet.
    m_engines = new TEngineLibrary(this);
    m_results = new TResultList(this);
    m_query = new TDataQueryTab(this, m_results);
    m_exports = new TExportCommands(this, m_engines, m_results, m_query);
    m_favourites = new TFavouritesView(this, m_engines, m_results);
    m_cleanup = new TCleanupCommands(this, m_engines, m_favourites);
    new TMailCommands(this, m_results);
    InstallTemplateTestTool(this);
    m_engines->announceTo(m_selection);
    m_results->announceTo(m_selection);
    connect(m_engines, &TEngineLibrary::resultsCleared, m_results, &TResultList::recordsRemoved);
    connect(m_engines, &TEngineLibrary::engineSelected, m_results,
            [this](int engineId) { m_results->LoadResultPage(engineId, 1, QString(), 0); });

    // The floating search-progress window, hidden until its menu button shows it.
    m_tip = new TfrmTip(m_db.company, this);
    auto* showTip = new QAction(QStringLiteral("显示搜索提示栏"), this);
    showTip->setObjectName(QStringLiteral("dxmiShowTip"));
    showTip->setCheckable(true);
    hostMenu(HostMenu::View)->addAction(showTip);
    // The animation is set when the window appears because SetSearchButtons() skips a hidden one;
    // a run begun in the meantime would otherwise show a still picture.
    connect(showTip, &QAction::toggled, this, [this](bool on) {
        if (on) {
            m_tip->showTip();
            m_tip->setAnimating(isRunning());
        } else {
            m_tip->hide();
        }
    });
    // Closing the progress window by itself must also clear the menu's check mark. The toggled
    // handler then hides a window that is hidden already, and as setChecked() signals only a
    // change, the two do not call each other endlessly.
    connect(m_tip, &TfrmTip::hidden, showTip, [showTip] { showTip->setChecked(false); });

    m_harvest = new THarvestView(this, m_engines, m_results);
    // The end of a run (scheduled ones too) is told on the desktop when the window is not in front.
    connect(m_harvest, &THarvestView::runEnded, this, [this](const QString& text) {
        if (!isActiveWindow())
            notifyDesktop(text);
    });
    // The settings dialog, the scheduled runs and the online status.
    m_system = new TSystemView(this);
}

// The progress window was given m_db.company, so it is deleted while m_db still exists. Left to Qt
// it would go with the window's other children in the base class destructor, which runs after the
// members are destroyed. Deleting a child takes it off its parent's list, so it is not deleted
// twice.
TfrmMain::~TfrmMain()
{
    delete m_tip;
}

// Object names set here are looked up at run time, as menu() does for menus, so renaming one can
// break a search by name without a compiler error. The pointers that other parts may use are
// gathered in m_parts, some along the way and the rest at the end.
void TfrmMain::buildWindow()
{
    // Left: the group bar with the category tree and the favourites tree.
    m_leftPanel = new QWidget(this);
    m_leftPanel->setObjectName(QStringLiteral("pnlLeft"));
    auto* leftLayout = new QVBoxLayout(m_leftPanel);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_groupBar = new QToolBox(m_leftPanel);
    m_groupBar->setObjectName(QStringLiteral("RzGroupBar1"));
    m_trvSort = new QTreeWidget(m_groupBar);
    m_trvSort->setObjectName(QStringLiteral("trvSort"));
    m_trvSort->setHeaderHidden(true);
    m_groupBar->addItem(m_trvSort, QStringLiteral("企业名录搜索"));
    auto* favPage = new QWidget(m_groupBar);
    // This page also takes the widgets of addCustomerBarItem(), which relies on its layout being a
    // box layout.
    m_customerBar = favPage;
    favPage->setObjectName(QStringLiteral("grpCustomer"));
    auto* favLayout = new QVBoxLayout(favPage);
    favLayout->setContentsMargins(0, 0, 0, 0);
    auto* favCaption = new QLabel(QStringLiteral("我的收藏夹"), favPage);
    favCaption->setObjectName(QStringLiteral("lblFavGroup"));
    favLayout->addWidget(favCaption);
    m_trvFav = new QTreeWidget(favPage);
    m_trvFav->setObjectName(QStringLiteral("trvFav"));
    m_trvFav->setHeaderHidden(true);
    favLayout->addWidget(m_trvFav);
    m_groupBar->addItem(favPage, QStringLiteral("客户管理"));
    leftLayout->addWidget(m_groupBar);

    // Upper right: the tab control with the two engine lists and the two hidden tabs.
    m_pageControl = new QTabWidget(this);
    m_pageControl->setObjectName(QStringLiteral("cxPageControl1"));
    m_lsvYX = makeList(m_pageControl, "lsvYX");
    m_pageControl->addTab(m_lsvYX, QStringLiteral("搜索引擎列表"));

    auto* keyPage = new QWidget(m_pageControl);
    keyPage->setObjectName(QStringLiteral("tabKeyword"));
    auto* keyLayout = new QVBoxLayout(keyPage);
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(new QLabel(QStringLiteral("关键字："), keyPage));
    m_edtKey = new QLineEdit(keyPage);
    m_edtKey->setObjectName(QStringLiteral("edtKey"));
    m_edtKey->setText(QStringLiteral("在这里输入关键字"));
    keyRow->addWidget(m_edtKey, 1);
    // The region box is kept but not shown; its choice is what a keyword run uses as region.
    m_cblDq = new QComboBox(keyPage);
    m_cblDq->setObjectName(QStringLiteral("cblDq"));
    m_cblDq->setMinimumWidth(120);
    m_cblDq->setVisible(false);
    keyRow->addWidget(m_cblDq);
    keyLayout->addLayout(keyRow);
    m_lsvYX2 = makeList(keyPage, "lsvYX2");
    keyLayout->addWidget(m_lsvYX2, 1);
    m_pageControl->addTab(keyPage, QStringLiteral("按关键字搜索"));

    auto* detailPage = new QWidget(m_pageControl);
    detailPage->setObjectName(QStringLiteral("tabDetail"));
    m_pageControl->addTab(detailPage, QStringLiteral("客户信息"));
    auto* queryPage = new QWidget(m_pageControl);
    queryPage->setObjectName(QStringLiteral("tabQuery"));
    m_pageControl->addTab(queryPage, QStringLiteral("数据查询"));
    // The detail and query tabs have no visible tab buttons; commands bring them to the front.
    m_pageControl->tabBar()->setTabVisible(2, false);
    // The indexes follow the addTab() calls above: 0 is the engine list, 1 the keyword page, 2 the
    // detail page and 3 the query page. A tab inserted before them would shift the numbers and
    // hide the wrong one.
    m_pageControl->tabBar()->setTabVisible(3, false);
    m_parts.tabDetail = detailPage;
    m_parts.tabQuery = queryPage;

    // Lower right: the pager bar, the result list and the debug log.
    auto* lower = new QWidget(this);
    lower->setObjectName(QStringLiteral("pnlResult"));
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    auto* pager = new QWidget(lower);
    pager->setObjectName(QStringLiteral("pnlPager"));
    auto* pagerLayout = new QHBoxLayout(pager);
    pagerLayout->setContentsMargins(2, 0, 2, 0);
    m_parts.btnFirst = pagerButton(pager, "btnFirst", QStringLiteral("第一页"), QStyle::SP_MediaSkipBackward);
    m_parts.btnPrv = pagerButton(pager, "btnPrv", QStringLiteral("前一页"), QStyle::SP_MediaSeekBackward);
    m_parts.btnNext = pagerButton(pager, "btnNext", QStringLiteral("后一页"), QStyle::SP_MediaSeekForward);
    m_parts.btnLast = pagerButton(pager, "btnLast", QStringLiteral("最后一页"), QStyle::SP_MediaSkipForward);
    for (QToolButton* b : {m_parts.btnFirst, m_parts.btnPrv, m_parts.btnNext, m_parts.btnLast})
        pagerLayout->addWidget(b);
    m_pageLabel = new QLabel(QStringLiteral("第 1/1 页"), pager);
    m_pageLabel->setObjectName(QStringLiteral("lblPage"));
    pagerLayout->addWidget(m_pageLabel);
    auto* favButton = pagerButton(pager, "btnAddFav", QStringLiteral("收藏该信息"), QStyle::SP_DialogSaveButton);
    // pagerButton() hands out disabled buttons; this one does not depend on the page shown, so it
    // is enabled at once.
    favButton->setEnabled(true);
    m_parts.btnAddFav = favButton;
    pagerLayout->addWidget(favButton);
    pagerLayout->addStretch(1);
    lowerLayout->addWidget(pager);

    m_lsvResult = makeList(lower, "lsvResult");
    m_lsvResult->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lsvResult->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("公司名称"), QStringLiteral("联系电话"),
                                  QStringLiteral("传真"), QStringLiteral("联系地址"), QStringLiteral("邮政编码"),
                                  QStringLiteral("联系人"), QStringLiteral("职务"), QStringLiteral("手机"),
                                  QStringLiteral("主营业务"), QStringLiteral("邮件地址"), QStringLiteral("公司主页"),
                                  QStringLiteral("简介"), QStringLiteral("来源"), QStringLiteral("引擎ID"),
                                  QStringLiteral("流水号ID")});
    // One entry per header label, in the same order; -1 leaves Qt's default width. Index 4, the
    // address, gets 180 pixels, while index 0 and the last three keep the default. A new column
    // needs a label, a width and a new count here, and also in showSettings(), which tests for
    // exactly 16 columns before it adds the extra ones.
    static const int widths[] = {-1, 150, 100, 100, 180, 60, 100, 60, 90, 120, 100, 100, 120, -1, -1, -1};
    for (int i = 0; i < 16; ++i)
        if (widths[i] > 0)
            m_lsvResult->setColumnWidth(i, widths[i]);
    lowerLayout->addWidget(m_lsvResult, 1);

    m_mmoErr = new QPlainTextEdit(lower);
    m_mmoErr->setObjectName(QStringLiteral("mmoErr"));
    m_mmoErr->setReadOnly(true);
    m_mmoErr->setVisible(false);
    lowerLayout->addWidget(m_mmoErr);

    auto* rightSplitter = new QSplitter(Qt::Vertical, this);
    rightSplitter->setObjectName(QStringLiteral("splRight"));
    rightSplitter->addWidget(m_pageControl);
    rightSplitter->addWidget(lower);
    // Index 1 is the lower part: extra height goes to the result list rather than to the engine
    // lists.
    rightSplitter->setStretchFactor(1, 1);

    auto* mainSplitter = new QSplitter(Qt::Horizontal, this);
    mainSplitter->setObjectName(QStringLiteral("splMain"));
    mainSplitter->addWidget(m_leftPanel);
    mainSplitter->addWidget(rightSplitter);
    mainSplitter->setStretchFactor(1, 1);
    // QSplitter treats the sizes as proportions when they do not add up to its width, so 220 and
    // 800 give the left panel a little over a fifth at the start.
    mainSplitter->setSizes({220, 800});
    setCentralWidget(mainSplitter);

    // Tool bar with the start and stop commands and the category bar switch.
    m_toolBar = addToolBar(QStringLiteral("工具栏"));
    m_toolBar->setObjectName(QStringLiteral("dxBarMain"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_btnViewSort = new QToolButton(this);
    m_btnViewSort->setObjectName(QStringLiteral("btnViewSort"));
    m_btnViewSort->setToolTip(QStringLiteral("显示或隐藏分类栏"));
    m_btnViewSort->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    connect(m_btnViewSort, &QToolButton::clicked, this, [this] { m_leftPanel->setVisible(!m_leftPanel->isVisible()); });
    m_toolBar->addWidget(m_btnViewSort);
    m_B1 = m_toolBar->addAction(style()->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("开始搜索(&B)"));
    m_B1->setObjectName(QStringLiteral("B1"));
    m_S4 = m_toolBar->addAction(style()->standardIcon(QStyle::SP_MediaStop), QStringLiteral("停止搜索(&S)"));
    m_S4->setObjectName(QStringLiteral("S4"));

    m_status = new TStatusBar(this);
    setStatusBar(m_status);

    m_tray = new QSystemTrayIcon(this);
    m_tray->setObjectName(QStringLiteral("RxTrayIcon1"));
    m_tray->setIcon(ProgramIcon());
    m_tray->setToolTip(ProductCaption());
    // Other reasons are left alone, so that opening the icon's context menu does not bring the
    // window back as well.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
            restoreFromTray();
    });
    // The icon's menu: back to the window, the start and stop commands, and the end.
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("mnuTray"));
    QAction* trayShow = m_trayMenu->addAction(QStringLiteral("显示主窗口"));
    trayShow->setObjectName(QStringLiteral("trayShow"));
    connect(trayShow, &QAction::triggered, this, &TfrmMain::restoreFromTray);
    m_trayMenu->addSeparator();
    m_trayStart = m_trayMenu->addAction(QStringLiteral("开始搜索"));
    m_trayStart->setObjectName(QStringLiteral("trayStart"));
    connect(m_trayStart, &QAction::triggered, m_B1, &QAction::trigger);
    m_trayStop = m_trayMenu->addAction(QStringLiteral("停止搜索"));
    m_trayStop->setObjectName(QStringLiteral("trayStop"));
    connect(m_trayStop, &QAction::triggered, m_S4, &QAction::trigger);
    m_trayMenu->addSeparator();
    QAction* trayExit = m_trayMenu->addAction(QStringLiteral("退出"));
    trayExit->setObjectName(QStringLiteral("trayExit"));
    connect(trayExit, &QAction::triggered, this, [this] {
        // The window's own close, refused during a run. The window comes back first: a refusal
        // is then seen with it, and closing the visible window ends the program as usual.
        if (!isVisible())
            restoreFromTray();
        close();
    });
    m_tray->setContextMenu(m_trayMenu);


    // Made before the parts, because the constructor passes it to announceTo() of the engine
    // library and the result list.
    m_selection = new TSelectionNotifier(this);
    m_selection->setObjectName(QStringLiteral("selectionNotifier"));
    // Sets the tool bar's and the tray's commands. The menu's pair does not exist yet, which is
    // why buildMenus() makes the same call again at its end.
    SetSearchButtons(true);

    m_parts.groupBar = m_groupBar;
    m_parts.trvSort = m_trvSort;
    m_parts.trvFav = m_trvFav;
    m_parts.pageControl = m_pageControl;
    m_parts.lsvYX = m_lsvYX;
    m_parts.lsvYX2 = m_lsvYX2;
    m_parts.edtKey = m_edtKey;
    m_parts.cblDq = m_cblDq;
    m_parts.lsvResult = m_lsvResult;
    m_parts.lblPage = m_pageLabel;
    m_parts.mmoErr = m_mmoErr;
}

void TfrmMain::buildMenus()
{
    auto addMenu = [this](const char* name, const QString& title) {
        QMenu* m = menuBar()->addMenu(title);
        m->setObjectName(QLatin1String(name));
        return m;
    };
    QMenu* search = addMenu("mnuSearch", QStringLiteral("搜索(&R)"));
    m_dxmiStart = search->addAction(QStringLiteral("搜索"));
    m_dxmiStart->setObjectName(QStringLiteral("dxmiStart"));
    m_dxmiEnd = search->addAction(QStringLiteral("停止"));
    m_dxmiEnd->setObjectName(QStringLiteral("dxmiEnd"));
    // The menu's start and stop give the tool bar's commands, which the harvest follows.
    connect(m_dxmiStart, &QAction::triggered, m_B1, &QAction::trigger);
    connect(m_dxmiEnd, &QAction::triggered, m_S4, &QAction::trigger);
    search->addSeparator();
    QAction* hide = search->addAction(QStringLiteral("隐藏窗口到任务栏(&T)"));
    hide->setObjectName(QStringLiteral("dxmiHideToTray"));
    connect(hide, &QAction::triggered, this, &TfrmMain::hideToTray);
    QAction* quit = search->addAction(QStringLiteral("退出(&X)"));
    quit->setObjectName(QStringLiteral("dxmiExit"));
    connect(quit, &QAction::triggered, this, &QWidget::close);

    // Each menu is stored under its HostMenu value, so hostMenu() is a plain array access. A value
    // added to the enumeration needs an entry here too, or hostMenu() has no menu to return for
    // it.
    m_menus[static_cast<int>(HostMenu::Search)] = search;
    m_menus[static_cast<int>(HostMenu::Sort)] = addMenu("mnuSort", QStringLiteral("分类(&S)"));
    m_menus[static_cast<int>(HostMenu::Engine)] = addMenu("mnuEngine", QStringLiteral("引擎(&L)"));
    m_menus[static_cast<int>(HostMenu::Fav)] = addMenu("mnuFav", QStringLiteral("收藏夹(&A)"));
    m_menus[static_cast<int>(HostMenu::Tools)] = addMenu("mnuTools", QStringLiteral("工具(&T)"));
    m_menus[static_cast<int>(HostMenu::Export)] = addMenu("mnuExport", QStringLiteral("导出(&F)"));
    QMenu* view = addMenu("mnuView", QStringLiteral("查看(&V)"));
    m_menus[static_cast<int>(HostMenu::View)] = view;
    QAction* viewSearch = view->addAction(QStringLiteral("企业名录搜索模式"));
    viewSearch->setObjectName(QStringLiteral("dxViewSearch"));
    QAction* viewGL = view->addAction(QStringLiteral("客户管理模式"));
    viewGL->setObjectName(QStringLiteral("dxViewGL"));
    m_parts.viewSearch = viewSearch;
    m_parts.viewGL = viewGL;
    QMenu* help = addMenu("mnuHelp", QStringLiteral("帮助(&H)"));
    m_menus[static_cast<int>(HostMenu::Help)] = help;
    QAction* helpTopics = help->addAction(QStringLiteral("帮助主题(&H)"));
    helpTopics->setObjectName(QStringLiteral("dxmiHelp"));
    connect(helpTopics, &QAction::triggered, this, [this] { Shell().open(helpFile()); });
    SetSearchButtons(true);
}

// Until the constructor has made the engine library, the category list counts as the current one.
// The methods below pass their calls on without such a check and so need a fully constructed
// window.
QTreeWidget* TfrmMain::currentEngineList() const
{
    return m_engines ? m_engines->currentList() : m_lsvYX;
}

void TfrmMain::setCurrentEngineList(QTreeWidget* list)
{
    m_engines->setCurrentList(list);
}

EngineScope TfrmMain::shownScope() const
{
    return m_engines->shownScope();
}

CategoryChoice TfrmMain::currentCategory() const
{
    return m_engines->currentCategory();
}

int TfrmMain::selectedEngineId() const
{
    return m_engines->selectedEngineId();
}

bool TfrmMain::engineRowSelected() const
{
    return m_engines->engineRowSelected();
}

QList<int> TfrmMain::checkedEngineIds() const
{
    return m_engines->checkedEngineIds();
}

std::optional<CompanyRecord> TfrmMain::currentRecord() const
{
    return m_results->currentRecord();
}

// The search includes submenus at any depth and gives null when no menu has that name, so callers
// have to test the result.
QMenu* TfrmMain::menu(const QString& objectName) const
{
    return menuBar()->findChild<QMenu*>(objectName);
}

QMenu* TfrmMain::hostMenu(HostMenu which) const
{
    return m_menus[static_cast<int>(which)];
}

void TfrmMain::addToolAction(QAction* action)
{
    m_toolBar->addAction(action);
}

// Items are placed by a running count, so they appear in the order of the calls, ahead of the
// favourites caption and tree. The count goes up after use: the first item takes the old value,
// the next one the value after it.
void TfrmMain::addCustomerBarItem(QWidget* item)
{
    item->setParent(m_customerBar);
    static_cast<QBoxLayout*>(m_customerBar->layout())->insertWidget(m_customerItems++, item);
}

// False means that the user has been told why and that the lists were not loaded, so the caller
// should not go on with this window. It is meant to be called once, after construction: each
// success makes another set of update commands.
bool TfrmMain::startup()
{
    // Debug mode off: its log stays hidden.
    m_harvest->setDebugMode(false);

    // A pending data conversion stops the start before anything is opened; then both
    // databases, the settings and the schema.
    const StartupResult started = StartProgram(m_programDir, m_db, m_config, *m_settings);
    switch (started.status) {
    case StartupStatus::ReadOnlyProgramDir:
        InfoBox(this, ReadOnlyProgramDirText(m_programDir));
        return false;
    case StartupStatus::ConversionPending:
        InfoBox(this, QStringLiteral("系统检测到升级程序包，请先运行数据升级程序升级"));
        Shell().runScript(started.conversionScript);
        return false;
    case StartupStatus::DatabasesFailed:
        InfoBox(this, DatabaseFailureText(m_db));
        return false;
    case StartupStatus::Ok:
        break;
    }
    // A failed upgrade is not a failed start: the user is warned and loading continues with the
    // databases as they are.
    if (!started.upgradeError.isEmpty())
        WarnBox(this, QStringLiteral("数据库升级失败：") + started.upgradeError);

    // The settings shown in the window, the extra result columns and the caption.
    showSettings();

    // The keyword engine list, the category tree with its first category, the region box.
    m_engines->load();
    // The favourites tree of the customer management bar.
    m_favourites->LoadFavouritesTree();

    // The category engine list is the current list; the tree starts at its top.
    m_engines->setCurrentList(m_lsvYX);
    m_trvSort->scrollToTop();
    // The online check and the scheduling timer, now that the settings are loaded.
    m_system->start();
    // From here on closing the window may write the last keyword back. A start that returned early
    // has not read it, and storing the empty text would wipe the saved one.
    m_started = true;
    // The update commands and the one-shot version check 30 seconds from now.
    new TUpdateCommands(this);
    return true;
}

QString ReadOnlyProgramDirText(const QString& programDir)
{
    // cleanPath() drops the slash that the constructor appended, so /opt/torvane/ is shown as
    // /opt/torvane.
    return QStringLiteral("程序目录 %1 不能写入，请把本软件安装到您有写入权限的文件夹（例如 ~/.local/opt/torvane）后再运行")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(programDir)));
}

// A team store failure has its own text and is looked at first. None leads on to the texts for the
// embedded files, where a known missing file is named and any other failure gets the general
// sentence.
QString DatabaseFailureText(const Connections& db)
{
    switch (db.storeFailure) {
    case Connections::StoreFailure::None:
        break;
    case Connections::StoreFailure::PasswordInEnvironment:
        return QStringLiteral("环境变量 TORVANE_STORE_URL 中不能含有密码，请把密码写入 ~/.pgpass 或 torvane.conf");
    case Connections::StoreFailure::Unreachable:
        // The reason can span several lines; simplified() folds line breaks and runs of spaces
        // into single spaces.
        return QStringLiteral("数据库连接失败：") + db.reason.simplified();
    case Connections::StoreFailure::NoTables:
        return QStringLiteral("团队数据库中还没有数据表，请先运行 torvane-cli store init");
    }
    if (!db.missingFile.isEmpty())
        return QStringLiteral("数据库连接失败，请重新安装本软件!\n找不到数据库文件：%1")
            .arg(QDir::toNativeSeparators(db.missingFile));
    return QStringLiteral("数据库连接失败，请重新安装本软件!");
}

void TfrmMain::showSettings()
{
    m_lastKeyword = m_settings->lastKey.get();
    // With no stored keyword the prompt text set in buildWindow() stays in the box.
    if (!m_lastKeyword.isEmpty())
        m_edtKey->setText(m_lastKeyword);

    // The test makes this a one-time step, since a second call finds 24 columns. Columns count
    // from 0, so the first extra one is 16: n=1 fills column 16 with 附加1 and n=8 fills column 23
    // with 附加8.
    if (m_lsvResult->columnCount() == 16) {
        m_lsvResult->setColumnCount(24);
        auto* header = m_lsvResult->headerItem();
        for (int n = 1; n <= 8; ++n) {
            header->setText(15 + n, QStringLiteral("附加") + QString::number(n));
            m_lsvResult->setColumnWidth(15 + n, 100);
        }
    }

    setWindowTitle(ProductCaption() + QLatin1Char(' ') + QStringLiteral(TORVANE_VERSION));
}

// Text for panel 1 is dropped here. The progress window shows panels 2 and 3 together, so a change
// to either rebuilds the whole caption from the bar, after the new text has been stored there.
void TfrmMain::ShowStatus(const QString& text, int panel)
{
    if (panel == 1)
        return;
    m_status->setPanelText(panel, text);
    m_status->update();
    if (m_tip && m_tip->isVisible() && (panel == 2 || panel == 3))
        m_tip->setCaption(m_status->panelText(2) + QStringLiteral("  ") + m_status->panelText(3));
}

// Start and stop are opposites: idle enables the three start commands and disables the three stop
// commands. This sets their look and does not start or stop anything. The null tests are needed
// because buildWindow() calls it before the menu entries and the progress window exist.
void TfrmMain::SetSearchButtons(bool idle)
{
    if (m_B1)
        m_B1->setEnabled(idle);
    if (m_dxmiStart)
        m_dxmiStart->setEnabled(idle);
    if (m_S4)
        m_S4->setEnabled(!idle);
    if (m_dxmiEnd)
        m_dxmiEnd->setEnabled(!idle);
    if (m_trayStart)
        m_trayStart->setEnabled(idle);
    if (m_trayStop)
        m_trayStop->setEnabled(!idle);
    if (m_tip && m_tip->isVisible())
        m_tip->setAnimating(!idle);
}

// Needs the harvest part, unlike isRunning(), which answers false while that part has not been
// made.
bool TfrmMain::debugMode() const
{
    return m_harvest->run().debugMode();
}

bool TfrmMain::isRunning() const
{
    // The run knows whether it is active; the start and stop commands only follow it.
    return m_harvest && m_harvest->run().isRunning();
}

namespace {
// Replacements for the system's tray test and its messages, shared by the whole process. While one
// is empty, the real tray icon is used.
std::function<bool()> g_trayAvailable;
std::function<void(const QString&, const QString&)> g_notifier;
} // namespace

// An empty function brings the tray icon's messages back.
void SetDesktopNotifier(std::function<void(const QString& title, const QString& text)> notify)
{
    g_notifier = std::move(notify);
}

void TfrmMain::notifyDesktop(const QString& text)
{
    // A notifier that is set takes the message alone; the tray is then neither asked nor shown.
    if (g_notifier) {
        g_notifier(ProductCaption(), text);
        return;
    }
    if (!TrayAvailable())
        return;
    // The icon shows messages only while it is visible: a window on the screen (not hidden to
    // the notification area) shows its icon for the time of the message.
    const bool shown = m_tray->isVisible();
    if (!shown)
        m_tray->show();
    constexpr int kMessageMs = 10000;
    m_tray->showMessage(ProductCaption(), text, QSystemTrayIcon::Information, kMessageMs);
    // An icon shown just for the message goes when its time is up. If the window was hidden to the
    // tray in those ten seconds, the icon stays, being the way back. With m_tray as context, the
    // timer's call is dropped once the icon is destroyed.
    if (!shown)
        QTimer::singleShot(kMessageMs, m_tray, [this] {
            if (isVisible())
                m_tray->hide();
        });
}

bool TrayAvailable()
{
    return g_trayAvailable ? g_trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void SetTrayAvailable(std::function<bool()> available)
{
    g_trayAvailable = std::move(available);
}

void TfrmMain::hideToTray()
{
    if (!TrayAvailable()) {
        // Nothing would show the hidden window's icon: it stays reachable on the task bar.
        showMinimized();
        return;
    }
    // The icon comes before the window goes, so there is no moment without a way back.
    m_tray->show();
    hide();
}

void TfrmMain::bringToFront()
{
    if (!isVisible()) {
        restoreFromTray();
        return;
    }
    // Just the minimized bit is cleared, so a window that was maximized before comes back
    // maximized. A minimized window still counts as visible to Qt, which is why it gets past the
    // test above.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

// The window comes back maximized whatever its size was before it was hidden. The icon goes last,
// when the window is there again.
void TfrmMain::restoreFromTray()
{
    showMaximized();
    raise();
    activateWindow();
    m_tray->hide();
}

// A second signal during the shutdown finds m_ending set and does nothing. The flag is set before
// the slow steps for that reason, and it also lets closeEvent() accept without a question.
void TfrmMain::endBySignal(int signalNumber)
{
    if (m_ending)
        return;
    m_ending = true;
    // The stop sequence saves the records and the progress and ends the run's threads before it
    // returns.
    if (isRunning())
        m_harvest->stopSearch();
    // The exit code becomes 1 when the last save fails and records remain. With 3 unsaved records
    // and a failed save, the message names 3 and the code is 1; when progress alone was pending,
    // nothing is printed and the code stays 0.
    int code = 0;
    // Progress that a failed save did not store goes with the records' last try.
    if (m_harvest && (m_harvest->run().unsavedCount() > 0 || m_harvest->run().progressPending())
        && !m_harvest->run().saveLeftovers() && m_harvest->run().unsavedCount() > 0) {
        // Nobody may be there to answer a question: say it where a service log sees it.
        std::fprintf(stderr, "torvane: %s received, %d records could not be stored\n",
                     qPrintable(EndSignalWatcher::signalName(signalNumber)), m_harvest->run().unsavedCount());
        code = 1;
    }
    // Same condition as in closeEvent(): the keyword must have been loaded and the database must
    // still be open.
    if (m_started && m_db.company.isOpen())
        WriteSetting(m_db.company, QStringLiteral("lastKey"), m_lastKeyword);
    // Ends every running event loop, those of open dialogs (the after-run countdown included)
    // too; the files are closed when the window goes.
    QCoreApplication::exit(code);
}

// Ignoring the event keeps the window open. The tests run from the strictest on: a signal's
// shutdown passes at once, a run refuses, and unsaved records lead to one more save. The question
// comes up only if that save fails and records are still left; pending progress alone does not
// hold the window back.
void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (m_ending) {
        event->accept();
        return;
    }
    if (isRunning()) {
        InfoBox(this, QStringLiteral("正在搜索过程中，不能关闭程序，请先结束搜索"));
        event->ignore();
        return;
    }
    // Records that a failed save kept in memory get one more try before the window goes.
    if (m_harvest && (m_harvest->run().unsavedCount() > 0 || m_harvest->run().progressPending())
        && !m_harvest->run().saveLeftovers() && m_harvest->run().unsavedCount() > 0
        && !ConfirmBox(this, QStringLiteral("有%1条搜索结果未能保存，确定要退出吗？").arg(m_harvest->run().unsavedCount()))) {
        // The user chose to stay: the records remain in memory, and the next close tries to save
        // them again.
        event->ignore();
        return;
    }
    if (m_started && m_db.company.isOpen())
        WriteSetting(m_db.company, QStringLiteral("lastKey"), m_lastKeyword);
    event->accept();
}

void TfrmMain::resizeEvent(QResizeEvent* event)
{
    // The base class lays out the window first; the status bar's rule then works from the new
    // width. The resize() in the constructor comes before m_status exists, which works because Qt
    // holds back the resize event of a hidden window until it is shown.
    QMainWindow::resizeEvent(event);
    m_status->applyResizeRule(event->size().width());
}

} // namespace torvane
