/*
 * Adds a category under a parent or renames an existing one, for trades or regions alike. The
 * constructor fills the form from the database; tryAccept checks it, writes it and only then
 * closes the dialog. The category id given at construction decides between insert and update.
 */
#include "engines/ui/SortFrm.h"

#include "engines/Categories.h"

#include <QLineEdit>
#include <QPushButton>

namespace torvane {

TfrmSort::TfrmSort(Database& main, int kind, int parentId, int categoryId, QWidget* parent)
    : QDialog(parent), m_main(main), m_kind(kind), m_parentId(parentId), m_categoryId(categoryId)
{
    setObjectName(QStringLiteral("frmSort"));
    setWindowTitle(QStringLiteral("分类"));
    m_form = BuildCategoryForm(this, QStringLiteral("分类信息"));
    connect(m_form.ok, &QPushButton::clicked, this, &TfrmSort::tryAccept);

    // The parent field shows the parent's name; the roots of the two kinds have their own text.
    if (m_parentId != 0)
        m_form.parent->setText(CategoryName(m_main, m_kind, m_parentId));
    else
        m_form.parent->setText(m_kind == KindTrade ? QStringLiteral("按行业分类") : QStringLiteral("按地区分类"));
    if (m_categoryId != 0)
        m_form.name->setText(CategoryName(m_main, m_kind, m_categoryId));
}

QString TfrmSort::name() const
{
    return m_form.name->text();
}

void TfrmSort::tryAccept()
{
    if (!CheckCategoryForm(this, m_form, m_parentId))
        return;
    // Id 0 marks a category with no row yet, so the new id is kept for storedId(); an update
    // leaves m_storedId at 0.
    if (m_categoryId == 0)
        m_storedId = InsertCategory(m_main, m_kind, m_form.name->text(), m_parentId);
    else
        UpdateCategory(m_main, m_kind, m_categoryId, m_form.name->text(), m_parentId);
    accept();
}

} // namespace torvane
