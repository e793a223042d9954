/*
 * Builds the fields and buttons of a category dialog and checks the input when the caller asks.
 * The Qt parents own the widgets, so the returned pointers last no longer than the dialog. OK is
 * returned unconnected: the caller hooks it up and looks up the parent's id, which the check takes
 * as an argument.
 */
#include "engines/ui/CategoryForm.h"

#include "ui/MessageBox.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

CategoryForm BuildCategoryForm(QDialog* dialog, const QString& groupTitle)
{
    CategoryForm form;
    auto* group = new QGroupBox(groupTitle, dialog);
    auto* fields = new QFormLayout(group);
    form.parent = new QLineEdit(group);
    form.parent->setObjectName(QStringLiteral("edtParent"));
    form.name = new QLineEdit(group);
    form.name->setObjectName(QStringLiteral("edtName"));
    fields->addRow(QStringLiteral("上级分类："), form.parent);
    fields->addRow(QStringLiteral("分类名称："), form.name);
    auto* buttons = new QDialogButtonBox(dialog);
    form.ok = buttons->addButton(QStringLiteral("确定(&O)"), QDialogButtonBox::AcceptRole);
    form.ok->setObjectName(QStringLiteral("btnOK"));
    auto* cancel = buttons->addButton(QStringLiteral("取消(&C)"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Installs itself on the dialog, which must not have a layout yet.
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(group);
    layout->addWidget(buttons);
    return form;
}

bool CheckCategoryForm(QWidget* dialog, const CategoryForm& form, int parentId)
{
    if (form.name->text().trimmed().isEmpty()) {
        InfoBox(dialog, QStringLiteral("名称不能为空"));
        form.name->setFocus();
        return false;
    }
    if (form.parent->text().trimmed().isEmpty()) {
        InfoBox(dialog, QStringLiteral("上级分类不能为空，请重新输入"));
        form.parent->setFocus();
        return false;
    }
    // A negative id means the lookup found nothing. It is tested after the blank field, so an
    // empty parent gets its own message even if its id is negative too.
    if (parentId < 0) {
        InfoBox(dialog, QStringLiteral("找不到该上级分类"));
        form.parent->setFocus();
        return false;
    }
    return true;
}

} // namespace torvane
