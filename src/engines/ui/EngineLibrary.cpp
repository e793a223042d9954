/*
 * Drives the category tree and the two engine lists of the main window, with the commands that
 * create, edit, move, clear, import and export what they show. Choosing a tree node runs
 * categoryChanged, which picks the tab and refills the category list; entering a row leads to
 * showRecordsOf, which emits engineSelected. Commands that write to the database do so before they
 * patch the rows. m_current names the list that commands without a list of their own act on, while
 * m_bulkChange and m_listReady keep changes made by the code from being taken for the user's.
 */
#include "engines/ui/EngineLibrary.h"

#include "ui/Dialogs.h"
#include "ui/FileDialogs.h"
#include "ui/WindowHost.h"
#include "ui/MessageBox.h"
#include "ui/WaitCursor.h"
#include "engines/Categories.h"
#include "engines/EngineFile.h"
#include "engines/EngineList.h"
#include "engines/ui/CategoryTree.h"
#include "engines/ui/MoveEngineFrm.h"
#include "engines/ui/SortFrm.h"
#include "engines/ui/TeskFrm.h"
#include "store/KeptPages.h"

#include <QEvent>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>

#include <utility>

namespace torvane {

namespace {

const QString kEngineFileFilter = QStringLiteral("搜索引擎文件(*.cpt)");

// Both lists share this layout. The five columns are the ones makeRow and applyRow fill by index,
// so a change of order here must be made there too.
void setupList(QTreeWidget* list)
{
    list->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("引擎名称"), QStringLiteral("搜索状态"),
                           QStringLiteral("信息数量"), QStringLiteral("页面数量")});
    list->setColumnWidth(0, 50);
    list->setColumnWidth(1, 220);
    // The state column holds the run's longest texts too ("其他程序正在搜索", a site's pause).
    list->setColumnWidth(2, qMax(80, list->fontMetrics().horizontalAdvance(QStringLiteral("网站要求暂停600秒")) + 16));
    list->setColumnWidth(3, 80);
    // With this policy a right click emits customContextMenuRequested, which the constructor
    // connects to the shared list menu.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
}

} // namespace

// Wires widgets that the host window already owns. The actions are made first because the list
// slots connected further down look them up by name and use them at once.
TEngineLibrary::TEngineLibrary(TWindowHost* main)
    : QObject(main->hostWindow()), m_main(main), m_tree(main->parts().trvSort), m_lsvYX(main->parts().lsvYX), m_lsvYX2(main->parts().lsvYX2), m_current(m_lsvYX)
{
    setObjectName(QStringLiteral("engineLibrary"));
    setupList(m_lsvYX);
    setupList(m_lsvYX2);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);

    // Commands: menus, context menus and toolbar.
    QAction* newSort = makeAction("dxmiNewSort", QStringLiteral("新建分类(&N)"));
    QAction* editSort = makeAction("dxmiEditSort", QStringLiteral("编辑分类(&E)"));
    QAction* delSort = makeAction("dxmiDelSort", QStringLiteral("删除分类(&D)"));
    QAction* delEngine = makeAction("dxmiDelEngine", QStringLiteral("删除引擎(&D)"));
    QAction* move = makeAction("dxmiMoveEngine", QStringLiteral("移动到..."));
    QAction* copyMenu = makeAction("dxmiCopyEngine", QStringLiteral("复制引擎(&C)"));
    QAction* pasteMenu = makeAction("dxmiPasteEngine", QStringLiteral("粘贴引擎(&P)"));
    QAction* clear = makeAction("dxmiClearData", QStringLiteral("清空数据(&R)"));
    QAction* reset = makeAction("dxmiResetAll", QStringLiteral("全部清空(&A)"));
    QAction* skipFailed = makeAction("dxmiSkipFailedPage", QStringLiteral("跳过失败页面"));
    QAction* copyBar = makeAction("dxCopy", QStringLiteral("复制"));
    QAction* pasteBar = makeAction("dxPaste", QStringLiteral("粘贴"));
    QAction* all = makeAction("dxSelectAll", QStringLiteral("全选"));
    QAction* none = makeAction("dxSelectNone", QStringLiteral("全清"));
    QAction* up = makeAction("dxMoveUp", QStringLiteral("上移"));
    QAction* down = makeAction("dxMoveDown", QStringLiteral("下移"));
    QAction* newEngine = makeAction("dxmiNewEngine", QStringLiteral("新建引擎(&N)"));
    QAction* editEngine = makeAction("dxmiEditEngine", QStringLiteral("编辑引擎(&E)"));
    QAction* editBar = makeAction("dxEdit", QStringLiteral("编辑"));
    QAction* exportEngine = makeAction("dxmiExportEngine", QStringLiteral("导出引擎(&X)"));
    QAction* exportSort = makeAction("dxmiExportSort", QStringLiteral("导出当前分类(&O)"));
    QAction* importEngine = makeAction("dxmiImportEngine", QStringLiteral("导入引擎(&I)"));
    QAction* importSort = makeAction("dxmiImportSort", QStringLiteral("导入引擎列表(&I)"));
    // The toolbar's copy and paste start disabled: rowEntered enables copy, and copyEngine enables
    // paste. Their menu twins are separate actions; the paste entry of the menu is set each time
    // the menu opens.
    pasteBar->setEnabled(false);
    copyBar->setEnabled(false);

    connect(newSort, &QAction::triggered, this, &TEngineLibrary::newCategory);
    connect(editSort, &QAction::triggered, this, &TEngineLibrary::editCategory);
    connect(delSort, &QAction::triggered, this, &TEngineLibrary::deleteCategory);
    connect(delEngine, &QAction::triggered, this, &TEngineLibrary::deleteEngine);
    connect(move, &QAction::triggered, this, &TEngineLibrary::moveToCategory);
    connect(copyMenu, &QAction::triggered, this, &TEngineLibrary::copyEngine);
    connect(copyBar, &QAction::triggered, this, &TEngineLibrary::copyEngine);
    connect(clear, &QAction::triggered, this, &TEngineLibrary::clearEngineData);
    connect(reset, &QAction::triggered, this, &TEngineLibrary::resetCategory);
    connect(skipFailed, &QAction::triggered, this, &TEngineLibrary::skipFailedPage);
    connect(all, &QAction::triggered, this, [this] { checkAll(true); });
    connect(none, &QAction::triggered, this, [this] { checkAll(false); });
    connect(up, &QAction::triggered, this, &TEngineLibrary::moveUp);
    connect(down, &QAction::triggered, this, &TEngineLibrary::moveDown);
    connect(pasteMenu, &QAction::triggered, this, &TEngineLibrary::pasteEngine);
    connect(pasteBar, &QAction::triggered, this, &TEngineLibrary::pasteEngine);
    connect(newEngine, &QAction::triggered, this, &TEngineLibrary::newEngine);
    connect(editEngine, &QAction::triggered, this, &TEngineLibrary::editEngine);
    connect(editBar, &QAction::triggered, this, &TEngineLibrary::editEngine);
    connect(exportEngine, &QAction::triggered, this, &TEngineLibrary::exportEngine);
    connect(exportSort, &QAction::triggered, this, &TEngineLibrary::exportCategory);
    connect(importEngine, &QAction::triggered, this, &TEngineLibrary::importEngines);
    connect(importSort, &QAction::triggered, this, &TEngineLibrary::importEngines);

    if (QMenu* m = main->hostMenu(HostMenu::Sort))
        m->addActions({newSort, editSort, delSort, importSort});
    if (QMenu* m = main->hostMenu(HostMenu::Engine))
        m->addActions({newEngine, editEngine, delEngine, importEngine, exportEngine, exportSort});
    // The entry goes in before the present third one. In a menu with fewer than three entries
    // value(2) is null, and insertAction then appends.
    if (QMenu* m = main->hostMenu(HostMenu::Search))
        m->insertAction(m->actions().value(2), clear);
    auto* separator = new QAction(main->hostWindow());
    separator->setSeparator(true);
    for (QAction* a : {separator, editBar, copyBar, pasteBar, all, none, up, down})
        main->addToolAction(a);

    m_listMenu = new QMenu(main->hostWindow());
    m_listMenu->setObjectName(QStringLiteral("pmEngineList"));
    m_listMenu->addActions({delEngine, move, copyMenu, pasteMenu, clear, reset, importEngine, skipFailed});
    m_treeMenu = new QMenu(main->hostWindow());
    m_treeMenu->setObjectName(QStringLiteral("pmSortTree"));
    m_treeMenu->addActions({delSort, importSort});

    for (QTreeWidget* list : {m_lsvYX, m_lsvYX2}) {
        // The list is entered by the mouse, by the keyboard focus and by arrow keys alike.
        connect(list, &QTreeWidget::currentItemChanged, this, [this, list](QTreeWidgetItem* cur) {
            rowChanged(list, cur);
            if (list->hasFocus())
                rowEntered(list);
        });
        connect(list, &QTreeWidget::itemClicked, this,
                [this, list](QTreeWidgetItem* row) { rowClicked(list, row); });
        // Focus can reach a list without its current row changing, so eventFilter has to report
        // that case to rowEntered.
        list->installEventFilter(this);
        connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { this->editEngine(); });
        connect(list, &QTreeWidget::customContextMenuRequested, this, [this, list](const QPoint& p) {
            // One menu serves both lists, so its entries are adjusted for the list that was
            // clicked. Moving to another category is offered in the category list alone, as
            // moveToCategory also requires.
            action(QStringLiteral("dxmiMoveEngine"))->setVisible(list != m_lsvYX2);
            action(QStringLiteral("dxmiPasteEngine"))->setEnabled(m_copiedId >= 0);
            // Only an engine that paused on a failed page has one to skip, and never during a run.
            const TEngineItem* row = selectedRow(list);
            action(QStringLiteral("dxmiSkipFailedPage"))
                ->setEnabled(row && !row->engine.FailUrl.isEmpty() && !m_main->isRunning());
            m_listMenu->popup(list->viewport()->mapToGlobal(p));
        });
    }
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &TEngineLibrary::categoryChanged);
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_treeMenu->popup(m_tree->viewport()->mapToGlobal(p)); });
    connect(main->parts().pageControl, &QTabWidget::currentChanged, this, [this](int) {
        // The current list follows the active tab.
        setCurrentList(m_main->parts().pageControl->currentIndex() == 1 ? m_lsvYX2 : m_lsvYX);
    });
}

// The host window owns the action. It is also filed under its object name, which is how the rest
// of the class finds it, so names must be unique: a second action of the same name would replace
// the first in the lookup.
QAction* TEngineLibrary::makeAction(const char* name, const QString& caption)
{
    auto* a = new QAction(caption, m_main->hostWindow());
    a->setObjectName(QLatin1String(name));
    m_actions.insert(a->objectName(), a);
    return a;
}

// An unknown name gives null, and callers in this class use the result directly, so a renamed
// action must be renamed at each lookup.
QAction* TEngineLibrary::action(const QString& objectName) const
{
    return m_actions.value(objectName);
}

// Called to fill everything from the database. The category list has no call of its own: buildTree
// makes a node current at its end, and categoryChanged then fills the list for it.
void TEngineLibrary::load()
{
    fillList(0, 0, true);
    buildTree();
    fillRegions();
}

// Rereads only the stored record count of each listed engine. State and progress in the rows are
// left alone.
void TEngineLibrary::refreshCounts()
{
    for (QTreeWidget* list : {m_lsvYX, m_lsvYX2}) {
        for (TEngineItem* row : rows(list)) {
            const QVariant count = m_main->connections().main.scalar(
                QStringLiteral("select resultcount from engine where id=?"), {row->engine.ID});
            // An invalid value, as for an engine that has no row any more, leaves the shown count
            // as it was. An unchanged count skips the redraw.
            if (count.isValid() && count.toInt() != row->engine.ResultCount) {
                row->engine.ResultCount = count.toInt();
                refreshRow(row);
            }
        }
    }
}

// The signal goes out only on a real change, so callers may set the same list again at no cost.
void TEngineLibrary::setCurrentList(QTreeWidget* list)
{
    if (list == m_current)
        return;
    m_current = list;
    Q_EMIT currentListChanged();
}

bool TEngineLibrary::isKeywordList(const QTreeWidget* list) const
{
    return list == m_lsvYX2;
}

// Looks at the tab and not at m_current. On a tab other than the first two the scope is None,
// although the category list stays the current list there.
EngineScope TEngineLibrary::shownScope() const
{
    switch (m_main->parts().pageControl->currentIndex()) {
    case 0:
        return EngineScope::Category;
    case 1:
        return EngineScope::Keyword;
    default:
        return EngineScope::None;
    }
}

// At most one of the two ids is set: a trade node fills tradeId, any other node regionId. Without
// a current node the choice keeps its defaults.
CategoryChoice TEngineLibrary::currentCategory() const
{
    CategoryChoice c;
    if (QTreeWidgetItem* node = m_tree->currentItem()) {
        const TEngineSort s = SortData(node);
        (s.Kind == KindTrade ? c.tradeId : c.regionId) = s.ID;
    }
    return c;
}

// Returns 0 when there is no engine to name. Qt can keep a current row that is not selected, so
// both conditions are checked.
int TEngineLibrary::selectedEngineId() const
{
    const EngineScope scope = shownScope();
    QTreeWidget* list = scope == EngineScope::Category ? m_lsvYX : scope == EngineScope::Keyword ? m_lsvYX2 : nullptr;
    if (list)
        if (auto* row = dynamic_cast<TEngineItem*>(list->currentItem()); row && row->isSelected())
            return row->engine.ID;
    return 0;
}

bool TEngineLibrary::engineRowSelected() const
{
    return m_current && !m_current->selectedItems().isEmpty();
}

// Reads the current list from top to bottom, so the ids follow the order on screen, including
// moves made with moveUp and moveDown.
QList<int> TEngineLibrary::checkedEngineIds() const
{
    QList<int> ids;
    for (const TEngineItem* row : rows(m_current))
        if (row->checkState(0) == Qt::Checked)
            ids << row->engine.ID;
    return ids;
}

// Forwards changes of scope and of rows to the notifier. One tab switch can emit scopeChanged
// twice, once through currentListChanged and once from the tab control, so receivers must cope
// with repeats.
void TEngineLibrary::announceTo(TSelectionNotifier* n)
{
    connect(this, &TEngineLibrary::currentListChanged, n, &TSelectionNotifier::scopeChanged);
    connect(m_main->parts().pageControl, &QTabWidget::currentChanged, n, &TSelectionNotifier::scopeChanged);
    connect(m_tree, &QTreeWidget::currentItemChanged, n, &TSelectionNotifier::scopeChanged);
    for (QTreeWidget* list : {m_lsvYX, m_lsvYX2}) {
        // The list is compared with m_current at the time of the signal, so changes in the list
        // that is not current are dropped.
        auto rowsChanged = [this, n, list] {
            if (list == m_current)
                Q_EMIT n->engineRowsChanged();
        };
        connect(list, &QTreeWidget::currentItemChanged, n, rowsChanged);
        connect(list, &QTreeWidget::itemSelectionChanged, n, rowsChanged);
        // A check mark set or cleared (a run writing a row's texts changes it too).
        connect(list, &QTreeWidget::itemChanged, n, rowsChanged);
    }
}

// Rebuilds the whole tree from the category tables. m_bulkChange is raised meanwhile, so that a
// node becoming current during clearing or insertion does not make categoryChanged fill a list.
void TEngineLibrary::buildTree()
{
    Database& db = m_main->connections().main;
    m_bulkChange = true;
    m_tree->clear();
    auto addKind = [&](const QString& rootCaption, int kind) {
        auto* root = new QTreeWidgetItem;
        SetSortData(root, {0, rootCaption, 0, kind});
        root->setIcon(0, m_tree->style()->standardIcon(QStyle::SP_DirIcon));
        m_tree->insertTopLevelItem(0, root);
        QList<QTreeWidgetItem*> placed;
        // parentIndex points into the nodes placed so far, so a parent has to come before its
        // children. -1 means directly under the root, and any lower value puts the node at the top
        // level, after the roots. For example, parentIndex 0 hangs a node under the first category
        // loaded.
        for (const PlacedCategory& c : LoadCategories(db, kind)) {
            auto* node = new QTreeWidgetItem;
            SetSortData(node, c.sort);
            node->setIcon(0, m_tree->style()->standardIcon(QStyle::SP_FileIcon));
            QTreeWidgetItem* parent = c.parentIndex >= 0 ? placed[c.parentIndex] : c.parentIndex == -1 ? root : nullptr;
            if (parent) {
                parent->addChild(node);
                parent->setIcon(0, m_tree->style()->standardIcon(QStyle::SP_DirIcon));
            } else {
                m_tree->addTopLevelItem(node);
            }
            // Each category is added here, even one without a parent, because the indexes count
            // all of them.
            placed << node;
        }
    };
    // Each root is inserted at position 0 and pushes the earlier ones down. The calls therefore
    // run in reverse, and the display order is keyword, scheduled, trade, region.
    addKind(QStringLiteral("按地区搜索"), KindRegion);
    addKind(QStringLiteral("按行业搜索"), KindTrade);
    auto* scheduled = new QTreeWidgetItem;
    SetSortData(scheduled, {-2, QStringLiteral("计划任务"), 0, KindScheduledRoot});
    scheduled->setIcon(0, m_tree->style()->standardIcon(QStyle::SP_BrowserReload));
    m_tree->insertTopLevelItem(0, scheduled);
    auto* keyword = new QTreeWidgetItem;
    SetSortData(keyword, {-1, QStringLiteral("按关键字搜索"), 0, KindKeywordRoot});
    keyword->setIcon(0, m_tree->style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_tree->insertTopLevelItem(0, keyword);
    m_tree->expandAll();
    m_bulkChange = false;

    // Node 3 in display order: the first trade category, or the region root without trades.
    QTreeWidgetItemIterator it(m_tree);
    // Three steps from the first node pass the keyword, scheduled and trade roots. The test of *it
    // stops the walk when the tree ends sooner.
    for (int i = 0; i < 3 && *it; ++i)
        ++it;
    // This must come after m_bulkChange is lowered, because categoryChanged has to run here to
    // fill the category list.
    if (*it)
        m_tree->setCurrentItem(*it);
}

// Entry 0 is the prompt and not a region, so the region names start at index 1.
void TEngineLibrary::fillRegions()
{
    QComboBox* box = m_main->parts().cblDq;
    box->clear();
    box->addItem(QStringLiteral("==请选择地区=="));
    box->addItems(RegionNames(m_main->connections().main));
    box->setCurrentIndex(0);
}

// The new row belongs to no list yet; the caller must add it to one, which then owns it. Rows
// start checked, so a new engine counts in checkedEngineIds until the user clears its mark.
TEngineItem* TEngineLibrary::makeRow(const TEngine& e, int number, bool keyword) const
{
    auto* row = new TEngineItem(e);
    row->setText(0, EngineRowCaption(number));
    row->setCheckState(0, Qt::Checked);
    applyRow(row, keyword);
    return row;
}

// The row must already be in its list, since the list decides how the page text is written. For a
// row not yet added, makeRow passes the kind to applyRow itself.
void TEngineLibrary::refreshRow(TEngineItem* row)
{
    applyRow(row, isKeywordList(row->treeWidget()));
}

// Writes columns 1 to 4 from the engine held by the row. The number and check mark in column 0 are
// not touched, so a refresh keeps the user's choice.
void TEngineLibrary::applyRow(TEngineItem* row, bool keyword) const
{
    const TEngine& e = row->engine;
    row->setText(1, e.Name);
    row->setText(2, EngineStateText(e.State));
    row->setText(3, QString::number(e.ResultCount));
    row->setText(4, EnginePagesText(e.DonePages, e.PageCount, keyword));
    // Rows being searched stand out; paused and finished rows are drawn plain.
    const QBrush brush = e.State == EngineState::Searching ? QBrush(QColor(0xCC, 0xFB, 0xE7))
        : (e.State == EngineState::Paused || e.State == EngineState::Finished) ? m_lsvYX->palette().base()
                                         : QBrush();
    for (int c = 0; c < 5; ++c)
        row->setBackground(c, brush);
}

// Loads engines into one of the lists. hy is the trade id and dq the region id; the caller passes
// 0 for the one that does not apply, and 0 for both with the keyword list.
void TEngineLibrary::fillList(int hy, int dq, bool keyword)
{
    QTreeWidget* list = keyword ? m_lsvYX2 : m_lsvYX;
    Database& db = m_main->connections().main;
    const QString key = m_main->config().templateKey;
    // Only the category list is emptied; rows for the keyword list are added to those it already
    // has.
    if (!keyword)
        m_lsvYX->clear();
    m_listReady = false;
    QList<QTreeWidgetItem*> rows;
    Query q(db, QStringLiteral("select * from engine where %1 order by sort, name")
                    .arg(EngineListFilter(hy, dq, keyword, m_main->settings().teskEngineId.get())));
    const int bz = q.columnIndex(QStringLiteral("bz"));
    // Numbers go on from the rows present, so the freshly cleared category list starts at 1.
    int n = list->topLevelItemCount();
    while (q.next()) {
        // bz must be 1 for the keyword list and 0 for the category list. A row that does not match
        // is skipped before ++n, so five rows with one mismatch are numbered 1 to 4 without a gap.
        if (q.integer(bz) != (keyword ? 1 : 0))
            continue;
        rows << makeRow(EngineFromRow(q, key, keyword), ++n, keyword);
    }
    // The rows are collected first and added in one call, which spares the view an update for
    // each.
    list->addTopLevelItems(rows);
    m_listReady = true;
    // No row has been entered since the fill; rowEntered turns copying on again.
    action(QStringLiteral("dxCopy"))->setEnabled(false);
}

// Reacts to a new current node: the keyword root only switches tabs, and any other node also
// refills the category list. A region root gives fillList(0, 0), a trade category with id 7 gives
// fillList(7, 0).
void TEngineLibrary::categoryChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (m_bulkChange || !current)
        return;
    // A run works with the listed rows, and a refill would delete them, so the tree is put back on
    // the previous node.
    if (m_main->isRunning()) {
        InfoBox(m_main->hostWindow(), QStringLiteral("搜索过程中，请不要改变分类"));
        // Without the blocker, going back would call this slot again and show the message a second
        // time.
        const QSignalBlocker block(m_tree);
        m_tree->setCurrentItem(previous);
        return;
    }
    m_lastCategory = current;
    const TEngineSort s = SortData(current);
    // The keyword list does not depend on the node, so it is shown as it stands.
    if (s.Kind == KindKeywordRoot) {
        m_main->parts().pageControl->setCurrentIndex(1);
        setCurrentList(m_lsvYX2);
        return;
    }
    m_main->parts().pageControl->setCurrentIndex(0);
    setCurrentList(m_lsvYX);
    // Lowered before the call because fillList clears the list before it lowers the flag itself,
    // and clearing may change the current row.
    m_listReady = false;
    if (s.Kind == KindTrade)
        fillList(s.ID, 0, false);
    else
        fillList(0, s.ID, false);
    // The old index referred to rows that are now deleted.
    m_selectedIndex = -1;
    m_listReady = true;
    // Set before the signal, so a slot of listFilled already finds it true.
    listRebuilt = true;
    Q_EMIT listFilled();
}

// Remembers whether this change came from a mouse press. The click that ends the press must then
// not load the same records again; a change by arrow key leaves the flag false, so a later click
// does load them.
void TEngineLibrary::rowChanged(QTreeWidget* list, QTreeWidgetItem* current)
{
    if (m_bulkChange || !current)
        return;
    if (showRecordsOf(list, current))
        m_loadedByPress = QApplication::mouseButtons() != Qt::NoButton;
}

// std::exchange reads the flag and clears it in one step, so a press suppresses one click and no
// more.
void TEngineLibrary::rowClicked(QTreeWidget* list, QTreeWidgetItem* row)
{
    // A press on another row has shown its records already; a click on the selected row shows
    // them again.
    if (!std::exchange(m_loadedByPress, false) && row && !m_bulkChange)
        showRecordsOf(list, row);
    rowEntered(list);
}

// Returns true only when the records were asked for. The index is stored in either case, so
// m_selectedIndex follows the row during a run too.
bool TEngineLibrary::showRecordsOf(QTreeWidget* list, QTreeWidgetItem* row)
{
    m_selectedIndex = list->indexOfTopLevelItem(row);
    if (!m_listReady || m_main->isRunning())
        return false;
    m_main->ShowStatus(QStringLiteral("正在查询公司信息"), 0);
    Q_EMIT engineSelected(static_cast<TEngineItem*>(row)->engine.ID);
    return true;
}

// Only watches: the event goes on to the base class, so the list still handles its focus itself.
bool TEngineLibrary::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && (watched == m_lsvYX || watched == m_lsvYX2))
        rowEntered(static_cast<QTreeWidget*>(watched));
    return QObject::eventFilter(watched, event);
}

// Sets the toolbar for the current row. In a list of three, index 0 allows only down, index 1 both
// and index 2 only up. Without a current row the two move actions keep their state.
void TEngineLibrary::rowEntered(QTreeWidget* list)
{
    action(QStringLiteral("dxCopy"))->setEnabled(true);
    QTreeWidgetItem* row = list->currentItem();
    if (!row)
        return;
    const int index = list->indexOfTopLevelItem(row);
    action(QStringLiteral("dxMoveUp"))->setEnabled(index > 0);
    action(QStringLiteral("dxMoveDown"))->setEnabled(index < list->topLevelItemCount() - 1);
}

// The cast relies on every top-level item being a TEngineItem, so nothing but rows from makeRow
// may be added to these lists.
QList<TEngineItem*> TEngineLibrary::rows(QTreeWidget* list) const
{
    QList<TEngineItem*> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << static_cast<TEngineItem*>(list->topLevelItem(i));
    return out;
}

// Gives the current row, or null when there is none, so callers test the result before use.
TEngineItem* TEngineLibrary::selectedRow(QTreeWidget* list) const
{
    return static_cast<TEngineItem*>(list->currentItem());
}

// Brings a list in line with an engine just stored. With add a new row goes to the end; otherwise
// the current row takes the engine, without a search by id, so the caller must make sure that row
// is the one edited. An engine that cannot be loaded changes nothing.
void TEngineLibrary::addOrRefreshRow(int engineId, bool add, bool keyword)
{
    QTreeWidget* list = keyword ? m_lsvYX2 : m_lsvYX;
    const auto e = LoadEngine(m_main->connections().main, engineId, m_main->config().templateKey, keyword);
    if (!e)
        return;
    if (add) {
        auto* row = makeRow(*e, list->topLevelItemCount() + 1, keyword);
        list->addTopLevelItem(row);
        refreshRow(row);
    } else if (TEngineItem* row = selectedRow(list)) {
        row->engine = *e;
        for (int c = 1; c < 5; ++c)
            row->setText(c, QString());
        refreshRow(row);
    }
}

// Works on the current list only. The notifier still hears of each mark that changes, because its
// slots do not look at m_bulkChange.
void TEngineLibrary::checkAll(bool on)
{
    m_bulkChange = true;
    for (TEngineItem* row : rows(currentList()))
        row->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    m_bulkChange = false;
}

// Moves the row in the view only. Nothing is stored, so the next fillList brings back the order by
// sort and name.
void TEngineLibrary::moveUp()
{
    QTreeWidget* list = currentList();
    TEngineItem* row = selectedRow(list);
    const int index = row ? list->indexOfTopLevelItem(row) : -1;
    if (index <= 0) {
        action(QStringLiteral("dxMoveUp"))->setEnabled(false);
        return;
    }
    // Taking the row out and making it current again would otherwise count as entering a row and
    // load its records.
    m_bulkChange = true;
    // takeTopLevelItem removes the row without deleting it, and the insertion hands it back to the
    // list.
    list->takeTopLevelItem(index);
    list->insertTopLevelItem(index - 1, row);
    list->setCurrentItem(row);
    m_bulkChange = false;
    m_selectedIndex = index - 1;
}

void TEngineLibrary::moveDown()
{
    QTreeWidget* list = currentList();
    TEngineItem* row = selectedRow(list);
    const int index = row ? list->indexOfTopLevelItem(row) : -1;
    if (index < 0 || index >= list->topLevelItemCount() - 1) {
        action(QStringLiteral("dxMoveDown"))->setEnabled(false);
        return;
    }
    m_bulkChange = true;
    list->takeTopLevelItem(index);
    // Taking the row out has moved the followers up by one, so index + 1 lands just behind the
    // next row. In A, B, C, D, moving B from 1 leaves A, C, D, and inserting at 2 gives A, C, B,
    // D.
    list->insertTopLevelItem(index + 1, row);
    list->setCurrentItem(row);
    m_bulkChange = false;
    m_selectedIndex = index + 1;
}

// The dialog does the move in the database; afterwards the engine no longer belongs to the shown
// category, so its row goes.
void TEngineLibrary::moveToCategory()
{
    if (currentList() != m_lsvYX)
        return;
    TEngineItem* row = selectedRow(m_lsvYX);
    if (!row)
        return;
    TfrmMoveEngine dlg(m_main->connections().main, row->engine.ID, m_tree, m_main->hostWindow());
    ExecDialog(&dlg);
    if (!dlg.moved())
        return;
    m_bulkChange = true;
    delete row;
    int n = 0;
    // The remaining rows are renumbered from 1 to close the gap the deleted row left.
    for (TEngineItem* r : rows(m_lsvYX))
        r->setText(0, QString::number(++n));
    m_bulkChange = false;
}

// Keeps only the id. The engine is read when it is pasted, so changes stored in between are pasted
// as well.
void TEngineLibrary::copyEngine()
{
    TEngineItem* row = selectedRow(currentList());
    if (!row)
        return;
    m_copiedId = row->engine.ID;
    action(QStringLiteral("dxPaste"))->setEnabled(true);
}

void TEngineLibrary::deleteEngine()
{
    TEngineItem* row = selectedRow(currentList());
    if (!row)
        return;
    if (!ConfirmBox(m_main->hostWindow(), QStringLiteral("您确定要删除该记录吗?")))
        return;
    DeleteEngine(m_main->connections().main, row->engine.ID);
    // Deleting the current row makes the list pick a neighbour, and the flag keeps that from
    // loading the neighbour's records.
    m_bulkChange = true;
    delete row;
    m_bulkChange = false;
}

// Gives the row in memory the values of an engine that has not run. It writes nothing to the
// database, so it is called only after the stored reset has succeeded.
void TEngineLibrary::resetEntry(TEngineItem* row, bool keyword)
{
    TEngine& e = row->engine;
    e.State = EngineState::Waiting;
    e.ResultCount = 0;
    e.DonePages = 0;
    e.PageIndex = 0;
    // Only a keyword engine has its page count set back, to 1; a category engine keeps the one it
    // has.
    if (keyword)
        e.PageCount = 1;
    refreshRow(row);
}

// Counts, asks, clears the stored data, then resets the row, so a refusal or a failure leaves the
// row as it was.
void TEngineLibrary::clearEngineData()
{
    QTreeWidget* list = currentList();
    TEngineItem* row = selectedRow(list);
    if (!row)
        return;
    // Every record of the engine goes at once: the user sees how many before anything changes.
    EngineReset single;
    single.recordEngines = {row->engine.ID};
    // A negative count means the number could not be found; the question is then asked without
    // one.
    const qint64 records = CountResetRecords(m_main->connections().company, single);
    if (!ConfirmBox(m_main->hostWindow(), records < 0 ? QStringLiteral("确定要清空引擎“%1”的全部记录吗？").arg(row->engine.Name)
                                        : QStringLiteral("确定要清空引擎“%1”的 %2 条记录吗？").arg(row->engine.Name).arg(records)))
        return;
    WaitCursor wait;
    const bool keyword = isKeywordList(list);
    QString error;
    QList<EngineHold> held;
    if (!ClearEngineData(m_main->connections().main, m_main->connections().company, row->engine.ID, keyword, &error, &held)) {
        // When held is filled, the error text already explains the refusal and is shown alone.
        // Otherwise it follows a general sentence.
        WarnBox(m_main->hostWindow(), held.isEmpty() ? QStringLiteral("清空数据失败，引擎和数据均未改变：") + error : error);
        return;
    }
    resetEntry(row, keyword);
    Q_EMIT resultsCleared();
}

// Repeats the conditions under which the menu enables the entry, as a run may have started since
// the menu opened.
void TEngineLibrary::skipFailedPage()
{
    QTreeWidget* list = currentList();
    TEngineItem* row = selectedRow(list);
    if (!row || row->engine.FailUrl.isEmpty() || m_main->isRunning())
        return;
    const SkipOutcome skip = SkipFailedPage(m_main->connections().main, row->engine.ID);
    if (!skip.ok) {
        WarnBox(m_main->hostWindow(), QStringLiteral("跳过失败页面失败：") + skip.error);
        return;
    }
    // The row shows the engine as stored now: on after the skipped page, no failed page.
    if (const auto e = LoadEngine(m_main->connections().main, row->engine.ID, m_main->config().templateKey, isKeywordList(list))) {
        row->engine = *e;
        refreshRow(row);
    }
    m_main->ShowStatus(QStringLiteral("已跳过失败页面：%1，下次搜索从下一页继续").arg(skip.skipped), 0);
}

// Clears the records and progress behind the current list. For the keyword list the tree does not
// matter, and kind and id keep their starting values.
void TEngineLibrary::resetCategory()
{
    QTreeWidget* list = currentList();
    const bool keyword = isKeywordList(list);
    int kind = KindTrade;
    int id = 0;
    if (!keyword) {
        const TEngineSort s = SortData(m_tree->currentItem());
        // The region and trade roots have id 0 and stand for no single category.
        if (s.ID == 0)
            return;
        kind = s.Kind == KindTrade ? KindTrade : KindRegion;
        id = s.ID;
    }
    bool read = true;
    EngineReset reset = CategoryReset(m_main->connections().main, kind, id, keyword, &read);
    // Every row of the list starts again, with the records of the category's engines.
    reset.progressEngines.clear();
    const QList<TEngineItem*> items = rows(list);
    for (TEngineItem* row : items)
        reset.progressEngines << row->engine.ID;
    // One question for the whole list, naming what goes.
    const qint64 records = read ? CountResetRecords(m_main->connections().company, reset) : -1;
    if (!ConfirmBox(m_main->hostWindow(), records < 0
                                ? QStringLiteral("确定要清空当前类别 %1 个引擎的全部记录吗？").arg(items.size())
                                : QStringLiteral("确定要清空当前类别 %1 个引擎的 %2 条记录吗？").arg(items.size()).arg(records)))
        return;
    WaitCursor wait;
    QString error = read ? QString() : m_main->connections().main.lastError();
    QList<EngineHold> held;
    if (!read || !ResetEngines(m_main->connections().main, m_main->connections().company, reset, &error, &held)) {
        WarnBox(m_main->hostWindow(), held.isEmpty() ? QStringLiteral("重置失败，引擎和数据均未改变：") + error : error);
        return;
    }
    // Rows are reset only now, when the stored reset has succeeded.
    for (TEngineItem* row : items)
        resetEntry(row, keyword);
    Q_EMIT resultsCleared();
}

// Creates a category below the current node. The dialog gets that node's id as parent and stores
// the category itself; on acceptance only the tree node remains to be added.
void TEngineLibrary::newCategory()
{
    QTreeWidgetItem* node = m_tree->currentItem();
    if (!node)
        return;
    const TEngineSort s = SortData(node);
    const int kind = s.Kind == KindTrade ? KindTrade : KindRegion;
    TfrmSort dlg(m_main->connections().main, kind, s.ID, 0, m_main->hostWindow());
    if (ExecDialog(&dlg) != QDialog::Accepted)
        return;
    auto* child = new QTreeWidgetItem;
    SetSortData(child, {dlg.storedId(), dlg.name(), s.ID, kind});
    child->setIcon(0, m_tree->style()->standardIcon(QStyle::SP_FileIcon));
    node->addChild(child);
    node->setIcon(0, m_tree->style()->standardIcon(QStyle::SP_DirIcon));
    node->setExpanded(true);
    // Making the new node current runs categoryChanged, which shows the list of the new category.
    m_tree->setCurrentItem(child);
}

void TEngineLibrary::editCategory()
{
    QTreeWidgetItem* node = m_tree->currentItem();
    if (!node)
        return;
    const TEngineSort s = SortData(node);
    // The roots are not categories: there is nothing of them in the tables to edit (the dialog
    // would take id 0 for a new category).
    if (s.ID <= 0)
        return;
    TfrmSort dlg(m_main->connections().main, s.Kind == KindTrade ? KindTrade : KindRegion, s.ParentID, s.ID, m_main->hostWindow());
    if (ExecDialog(&dlg) != QDialog::Accepted)
        return;
    // The id and parent passed in still hold, so only the caption of the node is updated.
    node->setText(0, dlg.name());
}

// The databases are cleaned before the node goes, because the ids come from the node.
void TEngineLibrary::deleteCategory()
{
    QTreeWidgetItem* node = m_tree->currentItem();
    if (!node)
        return;
    const TEngineSort s = SortData(node);
    if (s.ID == 0)
        return;
    if (!ConfirmBox(m_main->hostWindow(), QStringLiteral("删除分类将删除该分类下的所有引擎及公司信息, 您确定要删除吗？")))
        return;
    DeleteCategory(m_main->connections().main, m_main->connections().company,
                   s.Kind == KindTrade ? KindTrade : KindRegion, s.ID);
    // Takes the child nodes along. m_bulkChange stays down on purpose: when another node becomes
    // current, categoryChanged refills the list for it.
    delete node;
}

// ---------------------------------------------------------------- editor, engine files, paste

namespace {

// The context points at the host's open connections and does not own them, so they must outlive
// the dialog that uses it.
TfrmTesk::Context editorContext(TWindowHost* main)
{
    TfrmTesk::Context c;
    c.main = &main->connections().main;
    c.company = &main->connections().company;
    c.templateKey = main->config().templateKey;
    c.programDir = main->programDir();
    c.debugMode = main->debugMode();
    return c;
}

// Rows of engines that received another engine's templates take the stored templates, so the
// next run uses them; their progress and counters stay as they are.
void reloadCopiedTemplates(const TEngineLibrary& library, TWindowHost* main, const QList<QTreeWidget*>& lists,
                           const QList<int>& ids)
{
    if (ids.isEmpty())
        return;
    // An engine that received templates may be in either list, so both are searched and the kind
    // is taken from the list at hand.
    for (QTreeWidget* list : lists) {
        for (TEngineItem* row : library.rows(list)) {
            if (!ids.contains(row->engine.ID))
                continue;
            const auto stored = LoadEngine(main->connections().main, row->engine.ID, main->config().templateKey,
                                           library.isKeywordList(list));
            if (!stored)
                continue;
            TEngine& e = row->engine;
            for (auto field : {&TEngine::ComName, &TEngine::ComLxr, &TEngine::ComZW, &TEngine::ComJYFW,
                               &TEngine::ComTel, &TEngine::ComFax, &TEngine::ComAddress, &TEngine::ComPostCode,
                               &TEngine::ComEmail, &TEngine::ComUrl, &TEngine::Jj, &TEngine::ComMobile,
                               &TEngine::Cs1, &TEngine::Cs2, &TEngine::Cs3, &TEngine::Cs4, &TEngine::Cs5,
                               &TEngine::Cs6, &TEngine::Cs7, &TEngine::Cs8})
                e.*field = (*stored).*field;
        }
    }
}

} // namespace

// The current node decides where the engine is stored, while the open tab only proposes its kind.
void TEngineLibrary::newEngine()
{
    QTreeWidgetItem* node = m_tree->currentItem();
    if (!node)
        return;
    const TEngineSort s = SortData(node);
    NewEngineTarget target;
    // Exactly one of the two takes the node's id and the other is -1. Trade category 7 gives hy 7
    // and dq -1; region 4 gives dq 4 and hy -1.
    target.dq = s.Kind != KindTrade ? s.ID : -1;
    target.hy = s.Kind == KindTrade ? s.ID : -1;
    TfrmTesk dlg(editorContext(m_main), m_main->hostWindow());
    dlg.openNew(target, m_main->parts().pageControl->currentIndex() == 1 ? 1 : 0);
    const int result = ExecDialog(&dlg);
    // Done before the result is looked at: templates copied from within the editor are already
    // stored, even if the user then cancels it.
    reloadCopiedTemplates(*this, m_main, {m_lsvYX, m_lsvYX2}, dlg.templatesCopiedTo());
    if (result != QDialog::Accepted)
        return;
    // The kind is asked of the dialog and not of the tab, as it decides which list gets the row.
    addOrRefreshRow(dlg.engineId(), true, dlg.kind() == 1);
}

// The list is fixed before the dialog opens, and its current row is the one that addOrRefreshRow
// updates on acceptance.
void TEngineLibrary::editEngine()
{
    QTreeWidget* list = currentList();
    TEngineItem* row = selectedRow(list);
    if (!row)
        return;
    TfrmTesk dlg(editorContext(m_main), m_main->hostWindow());
    dlg.openEdit(row->engine.ID, m_main->parts().pageControl->currentIndex() == 1 ? 1 : 0);
    const int result = ExecDialog(&dlg);
    reloadCopiedTemplates(*this, m_main, {m_lsvYX, m_lsvYX2}, dlg.templatesCopiedTo());
    if (result != QDialog::Accepted)
        return;
    addOrRefreshRow(dlg.engineId(), false, isKeywordList(list));
}

void TEngineLibrary::exportEngine()
{
    TEngineItem* row = selectedRow(currentList());
    if (!row)
        return;
    // Held by value, so the export does not depend on the row while the file dialog is open.
    const TEngine engine = row->engine;
    const QString path = GetSaveFileName(m_main->hostWindow(), QStringLiteral("导出引擎"), ProposedEngineFileName(engine.Name),
                                         kEngineFileFilter);
    if (path.isEmpty())
        return;
    // The side file is a courtesy copy of the stored rows; failing to write it stops nothing.
    WriteEngineSideFile(m_main->connections().main, engine.Name, QFileInfo(path).absolutePath());
    if (WriteEngineFile(path, {engine}))
        InfoBox(m_main->hostWindow(), QStringLiteral("引擎导出成功!"));
    else
        InfoBox(m_main->hostWindow(), QStringLiteral("引擎导出失败!"));
}

// Exports the category list whichever tab is open, with all its rows in display order and
// regardless of check marks.
void TEngineLibrary::exportCategory()
{
    const QList<TEngineItem*> list = rows(m_lsvYX);
    if (list.isEmpty())
        return;
    const QString path = GetSaveFileName(m_main->hostWindow(), QStringLiteral("导出当前分类"), QString(), kEngineFileFilter);
    if (path.isEmpty())
        return;
    QList<TEngine> engines;
    for (const TEngineItem* row : list)
        engines << row->engine;
    WriteEngineFile(path, engines);
}

// Fills target from the current node and returns false for a missing node or a root, because
// engines can only be put into a real category.
bool TEngineLibrary::selectedTarget(CategoryTarget* target) const
{
    QTreeWidgetItem* node = m_tree->currentItem();
    if (!node)
        return false;
    const TEngineSort s = SortData(node);
    *target = TargetOfNode(s.Kind, s.ID);
    return !target->isRoot();
}

// Needs a category that is not a root. The open tab decides whether the engines are stored as
// keyword or category engines, and the new rows go to the matching list.
void TEngineLibrary::importEngines()
{
    CategoryTarget target;
    if (!selectedTarget(&target))
        return;
    const QString path = GetOpenFileName(m_main->hostWindow(), QStringLiteral("导入引擎"), kEngineFileFilter);
    if (path.isEmpty())
        return;
    const bool keyword = m_main->parts().pageControl->currentIndex() == 1;
    WaitCursor wait;
    const ImportResult r = ImportEngineFile(m_main->connections().main, path, target, keyword,
                                            m_main->config().templateKey);
    if (r.noCategory) {
        // The specific causes are tested first, so the general failure message appears only when
        // neither of them applies.
        InfoBox(m_main->hostWindow(), QStringLiteral("引擎导入失败：该分类已不存在"));
        return;
    }
    if (!r.refusal.isEmpty()) {
        InfoBox(m_main->hostWindow(), QStringLiteral("引擎导入失败：引擎“%1”不能导入，%2").arg(r.refusedEngine, r.refusal));
        return;
    }
    if (!r.readable || !r.error.isEmpty()) {
        InfoBox(m_main->hostWindow(), QStringLiteral("引擎导入失败!"));
        return;
    }
    for (int id : r.ids) {
        // Lowered around each addition, so that a row becoming current while it is added does not
        // load records.
        m_listReady = false;
        addOrRefreshRow(id, true, keyword);
        m_listReady = true;
    }
    InfoBox(m_main->hostWindow(), QStringLiteral("引擎导入成功!"));
}

// Copies the remembered engine into the current category. A negative m_copiedId means nothing has
// been copied yet, and only a positive result is the id of a new engine to list.
void TEngineLibrary::pasteEngine()
{
    CategoryTarget target;
    if (m_copiedId < 0 || !selectedTarget(&target))
        return;
    const bool keyword = m_main->parts().pageControl->currentIndex() == 1;
    const int id = PasteEngine(m_main->connections().main, m_copiedId, target, keyword);
    if (id > 0)
        addOrRefreshRow(id, true, keyword);
}

} // namespace torvane
