#include "companies/ui/FavFlFrm.h"

#include "app/MessageBox.h"
#include "companies/Favourites.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

TfrmFavFl::TfrmFavFl(Database& company, int parentId, int categoryId, QWidget* parent)
    : QDialog(parent), m_company(company), m_parentId(parentId), m_categoryId(categoryId)
{
    setObjectName(QStringLiteral("frmFavFl"));
    setWindowTitle(QStringLiteral("分类"));
    auto* group = new QGroupBox(QStringLiteral("收藏夹分类"), this);
    auto* form = new QFormLayout(group);
    m_parent = new QLineEdit(group);
    m_parent->setObjectName(QStringLiteral("edtParent"));
    m_parent->setReadOnly(true);
    m_parent->setProperty("parentId", parentId);
    m_name = new QLineEdit(group);
    m_name->setObjectName(QStringLiteral("edtName"));
    form->addRow(QStringLiteral("上级分类："), m_parent);
    form->addRow(QStringLiteral("分类名称："), m_name);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("确定(&O)"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto* cancel = buttons->addButton(QStringLiteral("取消(&C)"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(ok, &QPushButton::clicked, this, &TfrmFavFl::tryAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);

    m_parent->setText(m_parentId == 0 ? QStringLiteral("收藏夹") : FavCategoryName(m_company, m_parentId));
    if (m_categoryId != 0)
        m_name->setText(FavCategoryName(m_company, m_categoryId));
}

QString TfrmFavFl::name() const
{
    return m_name->text();
}

void TfrmFavFl::tryAccept()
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
    // A category that could not be stored is not shown as if it were.
    bool stored = false;
    if (m_categoryId == 0) {
        m_storedId = InsertFavCategory(m_company, m_name->text(), m_parentId);
        stored = m_storedId > 0;
    } else {
        stored = UpdateFavCategory(m_company, m_categoryId, m_name->text(), m_parentId);
    }
    if (!stored) {
        WarnBox(this, QStringLiteral("保存分类失败：") + m_company.lastError());
        return;
    }
    accept();
}

} // namespace torvane
