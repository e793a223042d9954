/*
 * Lets the user pick a category on a copy of the tree and stores the engine under it on OK. The
 * tree's selection handler keeps m_id, m_kind and the name box in step, and tryAccept works from
 * these three alone. An empty name box stands for "no usable choice".
 */
#include "engines/ui/MoveEngineFrm.h"

#include "ui/MessageBox.h"
#include "engines/EngineList.h"
#include "engines/ui/CategoryTree.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace torvane {

TfrmMoveEngine::TfrmMoveEngine(Database& main, int engineId, const QTreeWidget* categories, QWidget* parent)
    : QDialog(parent), m_main(main), m_engineId(engineId)
{
    setObjectName(QStringLiteral("frmMoveEngine"));
    setWindowTitle(QStringLiteral("移动引擎"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("类别名称："), this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("edtSortName"));
    m_name->setReadOnly(true);
    layout->addWidget(m_name);
    layout->addWidget(new QLabel(QStringLiteral("移动引擎到选定的类别中："), this));
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("trvMove"));
    m_tree->setHeaderHidden(true);
    layout->addWidget(m_tree, 1);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("确定(&O)"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto* cancel = buttons->addButton(QStringLiteral("取消(&C)"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(ok, &QPushButton::clicked, this, &TfrmMoveEngine::tryAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Runs for every change of the current node, also to none. A node with ID 0 leaves the name
    // empty, which is what makes tryAccept refuse it.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        const TEngineSort s = SortData(item);
        m_id = s.ID;
        m_kind = s.Kind;
        m_name->setText(item && s.ID != 0 ? s.Name : QString());
    });
    // Filled after the handler is connected, so the initial selection below also sets m_id, m_kind
    // and the name.
    CopyTree(categories, m_tree);
    m_tree->expandAll();
    if (m_tree->topLevelItemCount() > 0)
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
}

void TfrmMoveEngine::tryAccept()
{
    // The box is read-only, so its text can only come from the selection handler. The dialog stays
    // open for another choice.
    if (m_name->text().trimmed().isEmpty()) {
        InfoBox(this, QStringLiteral("选定类别不能为空，请重新选择"));
        m_tree->setFocus();
        return;
    }
    // The dialog closes as accepted whatever the result, so a caller learns from moved(), not from
    // the dialog code, whether something was stored.
    m_moved = MoveEngineToCategory(m_main, m_engineId, m_kind, m_id);
    accept();
}

} // namespace torvane
