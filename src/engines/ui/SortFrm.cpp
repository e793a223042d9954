#include "engines/ui/SortFrm.h"

#include "app/MessageBox.h"
#include "engines/Categories.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

TfrmSort::TfrmSort(Database& main, int kind, int parentId, int categoryId, QWidget* parent)
    : QDialog(parent), m_main(main), m_kind(kind), m_parentId(parentId), m_categoryId(categoryId)
{
    setObjectName(QStringLiteral("frmSort"));
    setWindowTitle(QStringLiteral("分类"));
    auto* group = new QGroupBox(QStringLiteral("分类信息"), this);
    auto* form = new QFormLayout(group);
    m_parent = new QLineEdit(group);
    m_parent->setObjectName(QStringLiteral("edtParent"));
    m_name = new QLineEdit(group);
    m_name->setObjectName(QStringLiteral("edtName"));
    form->addRow(QStringLiteral("上级分类："), m_parent);
    form->addRow(QStringLiteral("分类名称："), m_name);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("确定(&O)"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto* cancel = buttons->addButton(QStringLiteral("取消(&C)"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(ok, &QPushButton::clicked, this, &TfrmSort::tryAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);

    // The parent field shows the parent's name; the roots of the two kinds have their own text.
    if (m_parentId != 0)
        m_parent->setText(CategoryName(m_main, m_kind, m_parentId));
    else
        m_parent->setText(m_kind == KindTrade ? QStringLiteral("按行业分类") : QStringLiteral("按地区分类"));
    if (m_categoryId != 0)
        m_name->setText(CategoryName(m_main, m_kind, m_categoryId));
}

QString TfrmSort::name() const
{
    return m_name->text();
}

void TfrmSort::tryAccept()
{
    if (m_name->text().trimmed().isEmpty()) {
        InfoBox(this, QStringLiteral("名称不能为空"));
        m_name->setFocus();
        return;
    }
    if (m_parent->text().trimmed().isEmpty()) {
        InfoBox(this, QStringLiteral("上级分类不能为空，请重新输入"));
        m_parent->setFocus();
        return;
    }
    if (m_parentId < 0) {
        InfoBox(this, QStringLiteral("找不到该上级分类"));
        m_parent->setFocus();
        return;
    }
    if (m_categoryId == 0)
        m_storedId = InsertCategory(m_main, m_kind, m_name->text(), m_parentId);
    else
        UpdateCategory(m_main, m_kind, m_categoryId, m_name->text(), m_parentId);
    accept();
}

} // namespace torvane
