/*
 * Asks for the name of a favourites category and stores it, as a new category when m_categoryId is
 * 0 and as a change of the existing one otherwise. The caller fixes the parent, which is shown
 * read-only. The dialog is accepted only after the database call has succeeded, so a caller may
 * update its tree on that result alone.
 */
#include "companies/ui/FavFlFrm.h"

#include "ui/MessageBox.h"
#include "companies/Favourites.h"

#include <QLineEdit>
#include <QPushButton>

namespace torvane {

TfrmFavFl::TfrmFavFl(Database& company, int parentId, int categoryId, QWidget* parent)
    : QDialog(parent), m_company(company), m_parentId(parentId), m_categoryId(categoryId)
{
    setObjectName(QStringLiteral("frmFavFl"));
    setWindowTitle(QStringLiteral("分类"));
    m_form = BuildCategoryForm(this, QStringLiteral("收藏夹分类"));
    m_form.parent->setReadOnly(true);
    m_form.parent->setProperty("parentId", parentId);
    connect(m_form.ok, &QPushButton::clicked, this, &TfrmFavFl::tryAccept);

    // Parent 0 is the root, whose caption is given here and not looked up.
    m_form.parent->setText(m_parentId == 0 ? QStringLiteral("收藏夹") : FavCategoryName(m_company, m_parentId));
    if (m_categoryId != 0)
        m_form.name->setText(FavCategoryName(m_company, m_categoryId));
}

QString TfrmFavFl::name() const
{
    return m_form.name->text();
}

void TfrmFavFl::tryAccept()
{
    if (!CheckCategoryForm(this, m_form, m_parentId))
        return;
    // A category that could not be stored is not shown as if it were.
    bool stored = false;
    if (m_categoryId == 0) {
        m_storedId = InsertFavCategory(m_company, m_form.name->text(), m_parentId);
        // An id of 0 or less means the insert failed; the dialog then stays open with the typed
        // name.
        stored = m_storedId > 0;
    } else {
        stored = UpdateFavCategory(m_company, m_categoryId, m_form.name->text(), m_parentId);
    }
    if (!stored) {
        WarnBox(this, QStringLiteral("保存分类失败：") + m_company.lastError());
        return;
    }
    accept();
}

} // namespace torvane
