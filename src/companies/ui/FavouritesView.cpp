/*
 * Fills the favourites tree from the company database and runs the commands around it: choosing a
 * category loads its records into the result list, and the others file or unfile selected rows or
 * create, rename and delete categories. Each node carries its category in item data, which favOf()
 * turns back into a TFav. The flag m_bulkChange silences the selection handler while the tree is
 * rebuilt, and moveMode() decides whether filed rows leave the list. Commands change the database
 * first and the tree or list only after that succeeded.
 */
#include "companies/ui/FavouritesView.h"

#include "ui/Dialogs.h"
#include "ui/WindowHost.h"
#include "ui/MessageBox.h"
#include "companies/ui/AddToFavFrm.h"
#include "companies/ui/FavFlFrm.h"
#include "companies/ui/ResultList.h"
#include "engines/ui/EngineLibrary.h"
#include "update/ui/NoticeFrm.h"

#include <QAction>
#include <QMenu>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

namespace torvane {

namespace {

// Notices of the favourites commands: information kind, five seconds, no link.
void favNotice(const QString& text)
{
    ShowNotice(text, 1, 5, false);
}

} // namespace

TFavouritesView::TFavouritesView(TWindowHost* main, TEngineLibrary* engines, TResultList* results)
    : QObject(main->hostWindow()), m_main(main), m_engines(engines), m_results(results)
{
    setObjectName(QStringLiteral("favourites"));
    QMenu* menu = main->hostMenu(HostMenu::Fav);
    struct Command {
        const char* name;
        const char* caption;
        void (TFavouritesView::*slot)();
    };
    const Command commands[] = {
        {"dxmiAddToFav", "收藏这条信息(&F)", &TFavouritesView::addToFavourites},
        {"dxmiNewFav", "新建分类(&N)", &TFavouritesView::newCategory},
        {"dxmiEditFav", "修改分类(&M)", &TFavouritesView::editCategory},
        {"dxmiDeleteFav", "删除分类(&D)", &TFavouritesView::deleteCategory},
    };
    for (const Command& c : commands) {
        auto* a = new QAction(QString::fromUtf8(c.caption), main->hostWindow());
        a->setObjectName(QLatin1String(c.name));
        connect(a, &QAction::triggered, this, c.slot);
        // Without a favourites menu the actions are still created and connected, just not listed.
        if (menu)
            menu->addAction(a);
    }
    if (TResultList* results = m_results) {
        connect(results->addFavouriteAction(), &QAction::triggered, this, &TFavouritesView::addToFavourites);
        connect(results->deleteFavouriteAction(), &QAction::triggered, this, &TFavouritesView::deleteFromFavourites);
    }
    connect(main->parts().btnAddFav, &QToolButton::clicked, this, &TFavouritesView::addToFavourites);
    connect(main->parts().trvFav, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { categorySelected(current); });
}

// A null node gives a default TFav. A role that was not set reads as 0 or as an empty text.
TFav TFavouritesView::favOf(const QTreeWidgetItem* node)
{
    if (!node)
        return {};
    return {node->data(0, RoleFavId).toInt(), node->data(0, RoleFavName).toString(), node->data(0, RoleFavParent).toInt()};
}

int TFavouritesView::shownImage(const QTreeWidgetItem* node)
{
    return node ? node->data(0, RoleFavImage).toInt() : -1;
}

// The number is stored beside the icon because shownImage() cannot read it back from a QIcon, and
// deleteCategory() judges a node by it. Changing the icon anywhere else would let the two drift
// apart. A number other than the two named constants gets the home icon.
void TFavouritesView::setImage(QTreeWidgetItem* node, int image)
{
    node->setData(0, RoleFavImage, image);
    const QStyle* style = m_main->hostWindow()->style();
    node->setIcon(0, style->standardIcon(image == kFavParentImage  ? QStyle::SP_DirOpenIcon
                                         : image == kFavUserImage ? QStyle::SP_DirIcon
                                                                  : QStyle::SP_DirHomeIcon));
}

// The node has no owner yet; the caller must put it into a tree or under another node, which then
// owns it.
QTreeWidgetItem* TFavouritesView::makeNode(const TFav& fav, int image)
{
    auto* node = new QTreeWidgetItem({fav.Name});
    node->setData(0, RoleFavId, fav.ID);
    node->setData(0, RoleFavName, fav.Name);
    node->setData(0, RoleFavParent, fav.ParentID);
    setImage(node, image);
    return node;
}

void TFavouritesView::LoadFavouritesTree()
{
    QTreeWidget* tree = m_main->parts().trvFav;
    // Clearing and refilling can move the current item; the flag keeps categorySelected() from
    // loading a page for that.
    m_bulkChange = true;
    tree->clear();
    const QList<PlacedFav> placed = LoadFavourites(m_main->connections().company);
    QList<QTreeWidgetItem*> nodes;
    for (const PlacedFav& p : placed) {
        QTreeWidgetItem* node = makeNode(p.fav, p.shownImage);
        // parentIndex counts within the placed list, and nodes grows by one per entry, so a parent
        // must come before its children. An entry with parentIndex 1 goes under the second node
        // made; a negative index makes a top-level node.
        if (p.parentIndex >= 0)
            nodes.at(p.parentIndex)->addChild(node);
        else
            tree->addTopLevelItem(node);
        nodes << node;
    }
    tree->expandAll();
    m_bulkChange = false;
}

void TFavouritesView::categorySelected(QTreeWidgetItem* node)
{
    if (!node || m_bulkChange)
        return;
    // Until the engine list is ready, and during a run, a selection neither switches the tab nor
    // loads records.
    if (!m_engines || !m_engines->listReady() || m_main->isRunning())
        return;
    // Changing the tab also ends the query result that TDataQueryTab keeps, as it listens to the
    // same page control.
    if (m_main->parts().pageControl->currentIndex() != 2)
        m_main->parts().pageControl->setCurrentIndex(2);
    m_main->ShowStatus(QStringLiteral("正在查询公司信息"), 0);
    TResultList* results = m_results;
    results->LoadResultPage(0, 1, QString(), favOf(node).ID);
    QTreeWidget* list = m_main->parts().lsvResult;
    if (list->topLevelItemCount() > 0) {
        // The first row is marked without filling the detail tab, as while the page loads.
        const QSignalBlocker block(list);
        list->setCurrentItem(list->topLevelItem(0));
        list->setFocus();
    }
}

// True when the list shows a favourites category, so that filing a record elsewhere takes it out
// of the list. A condition outranks the category in ResultSource, so favId alone does not prove
// it.
bool TFavouritesView::moveMode() const
{
    const ResultSource& s = m_results->source();
    return s.favId > 0 && s.condition.isEmpty();
}

// Walks the rows from the top, so the ids come in list order whatever order the user selected them
// in.
QList<qint64> TFavouritesView::selectedIds() const
{
    QList<qint64> ids;
    QTreeWidget* list = m_main->parts().lsvResult;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        if (!row->isSelected())
            continue;
        const qint64 id = row->data(0, Qt::UserRole).value<CompanyRecord>().id;
        // A record found but not yet saved has no positive id and is left out: selected rows with
        // ids 7, 0 and 9 give 7 and 9.
        if (id > 0)
            ids << id;
    }
    return ids;
}

// Deleting an item also takes it out of its tree. selectedItems() returns a separate list, so the
// deletions do not disturb the walk over it.
void TFavouritesView::removeSelectedRows()
{
    qDeleteAll(m_main->parts().lsvResult->selectedItems());
}

void TFavouritesView::addToFavourites()
{
    const QList<qint64> ids = selectedIds();
    if (ids.isEmpty()) {
        favNotice(QStringLiteral("该数据可能搜索出来了但还未保存,请点击点击上面的引擎列表中提取您需要的数据!"));
        return;
    }
    // Read once before the dialog opens, so the title and the later removal follow the same
    // answer.
    const bool move = moveMode();
    TfrmAddToFav dialog(m_main->connections().company, m_main->parts().trvFav, ids, m_main->hostWindow());
    if (move)
        dialog.setWindowTitle(QStringLiteral("移动该信息到..."));
    // ExecDialog() must stay the left operand: with move in front, the dialog would not open at
    // all for a list that is not a category. In such a list the rows stay, as filing does not take
    // them out of it.
    if (ExecDialog(&dialog) == QDialog::Accepted && move)
        removeSelectedRows();
}

void TFavouritesView::deleteFromFavourites()
{
    if (!ConfirmBox(m_main->hostWindow(), QStringLiteral("确定要从收藏夹中删除吗？")))
        return;
    const QList<qint64> ids = selectedIds();
    if (ids.isEmpty()) {
        favNotice(QStringLiteral("该数据还未收藏!"));
        return;
    }
    // If the database call fails, the rows stay in the list.
    if (UnfileRecords(m_main->connections().company, ids))
        removeSelectedRows();
}

// Tells the user about the needed mode itself, so callers simply return on false.
bool TFavouritesView::checkMode()
{
    if (!m_results->customerMode()) {
        InfoBox(m_main->hostWindow(), QStringLiteral("请先切换到[客户管理]模式"));
        return false;
    }
    return true;
}

void TFavouritesView::newCategory()
{
    if (!checkMode())
        return;
    QTreeWidget* tree = m_main->parts().trvFav;
    QTreeWidgetItem* node = tree->currentItem();
    if (!node)
        return;
    // The current node becomes the parent, so without one there is no place for a new category. An
    // id of 0 files it under the root.
    const int parentId = favOf(node).ID;
    TfrmFavFl dialog(m_main->connections().company, parentId, 0, m_main->hostWindow());
    if (ExecDialog(&dialog) != QDialog::Accepted)
        return;
    // The node is made from the dialog's values instead of reloading the tree, which keeps the
    // other nodes and their expansion as they are.
    QTreeWidgetItem* child = makeNode({dialog.storedId(), dialog.name(), parentId}, kFavUserImage);
    node->addChild(child);
    // The node now has a child, and deleteCategory() will judge it by this new image number.
    setImage(node, kFavParentImage);
    node->setExpanded(true);
    // This fires the selection handler, which loads the new category's page when its conditions
    // are met.
    tree->setCurrentItem(child);
}

void TFavouritesView::editCategory()
{
    if (!checkMode())
        return;
    QTreeWidgetItem* node = m_main->parts().trvFav->currentItem();
    if (!node)
        return;
    // The parent comes from the node's place in the tree, not from its stored role; a top-level
    // node gives 0. Saving a new name writes this parent as well.
    const int parentId = node->parent() ? favOf(node->parent()).ID : 0;
    const TFav fav = favOf(node);
    TfrmFavFl dialog(m_main->connections().company, parentId, fav.ID, m_main->hostWindow());
    if (ExecDialog(&dialog) != QDialog::Accepted)
        return;
    node->setText(0, dialog.name());
    // The visible text and the role both hold the name, and favOf() reads only the role, so both
    // must change.
    node->setData(0, RoleFavName, dialog.name());
    node->setData(0, RoleFavParent, parentId);
}

void TFavouritesView::deleteCategory()
{
    if (!checkMode())
        return;
    QTreeWidgetItem* node = m_main->parts().trvFav->currentItem();
    if (!node)
        return;
    // The test looks at the image number, not at the database, so the images set in setImage()
    // decide what can be deleted.
    if (!FavDeletable(shownImage(node))) {
        InfoBox(m_main->hostWindow(), QStringLiteral("该分类为系统分类，不能删除"));
        return;
    }
    const int id = favOf(node).ID;
    if (id == 0)
        return;
    if (!ConfirmBox(m_main->hostWindow(), QStringLiteral("删除分类将删除该分类下的所有公司信息, 您确定要删除吗？")))
        return;
    if (!DeleteFavCategory(m_main->connections().company, id)) {
        WarnBox(m_main->hostWindow(), QStringLiteral("删除分类失败：") + m_main->connections().company.lastError());
        return;
    }
    // Deleting the node removes its whole subtree from the tree. If the current item moves as a
    // result, categorySelected() may load the page of the category that takes its place.
    delete node;
}

} // namespace torvane
