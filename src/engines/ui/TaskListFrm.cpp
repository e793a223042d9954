/*
 * Shows the engines with check boxes and turns the checked rows into one string of ids. The
 * constructor loads the rows once and keeps each engine's id as item data, where tryAccept finds
 * it again. The result is set only when at least one row is checked.
 */
#include "engines/ui/TaskListFrm.h"

#include "ui/MessageBox.h"
#include "engines/EngineList.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace torvane {

TfrmTaskList::TfrmTaskList(Database& main, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTaskList"));
    setWindowTitle(QStringLiteral("任务列表"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("请在下列表中将您要选择的引擎勾选"), this));
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lsvTask"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("引擎名称"), QStringLiteral("信息数量"),
                             QStringLiteral("页面数量")});
    layout->addWidget(m_list, 1);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("确定(&O)"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto* cancel = buttons->addButton(QStringLiteral("取消(&C)"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(ok, &QPushButton::clicked, this, &TfrmTaskList::tryAccept);
    // The dialog may have been accepted before and shown again, so the button empties the earlier
    // result before rejecting.
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_result.clear();
        reject();
    });
    layout->addWidget(buttons);

    int n = 0;
    QList<QTreeWidgetItem*> items;
    for (const TaskListRow& r : LoadTaskList(main)) {
        auto* item = new QTreeWidgetItem({EngineRowCaption(++n), r.name, QString::number(r.resultCount),
                                          QString::number(r.pageCount)});
        // An item of a QTreeWidget shows a check box only once a check state has been set, so even
        // unchecked rows need this call.
        item->setCheckState(0, Qt::Unchecked);
        item->setData(0, Qt::UserRole, r.id);
        items << item;
    }
    // Adding the rows in one call spares the tree an update per engine.
    m_list->addTopLevelItems(items);
}

void TfrmTaskList::tryAccept()
{
    QStringList ids;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            ids << QString::number(item->data(0, Qt::UserRole).toInt());
    }
    if (ids.isEmpty()) {
        InfoBox(this, QStringLiteral("您未选中任何引擎"));
        return;
    }
    // Checked engines 3, 7 and 12 give "3,7,12".
    m_result = ids.join(QLatin1Char(','));
    accept();
}

} // namespace torvane
