#include "companies/ui/AddToFavFrm.h"

#include "ui/MessageBox.h"
#include "companies/Favourites.h"
#include "companies/ui/FavouritesView.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace torvane {

namespace {

// Copies the nodes under from (texts, icons, records; clone takes each whole subtree).
void copyChildren(const QTreeWidgetItem* from, QTreeWidgetItem* to)
{
    for (int i = 0; i < from->childCount(); ++i)
        to->addChild(from->child(i)->clone());
}

} // namespace

TfrmAddToFav::TfrmAddToFav(Database& company, const QTreeWidget* favourites, const QList<qint64>& recordIds,
                           QWidget* parent)
    : QDialog(parent), m_company(company), m_ids(recordIds)
{
    setObjectName(QStringLiteral("frmAddToFav"));
    setWindowTitle(QStringLiteral("收藏信息"));
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("trvFavCopy"));
    m_tree->setHeaderHidden(true);
    copyChildren(favourites->invisibleRootItem(), m_tree->invisibleRootItem());
    m_tree->expandAll();
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] { tryAccept(); });

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("确定(&O)"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto* cancel = buttons->addButton(QStringLiteral("取消(&C)"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(ok, &QPushButton::clicked, this, &TfrmAddToFav::tryAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree);
    layout->addWidget(buttons);
    resize(300, 360);
}

void TfrmAddToFav::tryAccept()
{
    // Only a category the user chose counts: the view makes its first node current when it gets
    // the focus without selecting it, and that node was never chosen.
    const QList<QTreeWidgetItem*> chosen = m_tree->selectedItems();
    if (chosen.isEmpty())
        return;
    const TFav fav = TFavouritesView::favOf(chosen.first());
    if (!FileRecords(m_company, fav.ID, m_ids)) {
        WarnBox(this, QStringLiteral("收藏失败：") + m_company.lastError());
        return;
    }
    accept();
}

} // namespace torvane
