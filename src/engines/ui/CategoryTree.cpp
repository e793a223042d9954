/*
 * Stores a category record in column 0 of its tree item and reads it back, with the caption
 * doubling as the name; a null item reads as a default record.
 */
#include "engines/ui/CategoryTree.h"

#include <QTreeWidget>

namespace torvane {

void SetSortData(QTreeWidgetItem* item, const TEngineSort& s)
{
    item->setText(0, s.Name);
    item->setData(0, RoleSortId, s.ID);
    item->setData(0, RoleSortParent, s.ParentID);
    item->setData(0, RoleSortKind, s.Kind);
}

TEngineSort SortData(const QTreeWidgetItem* item)
{
    TEngineSort s;
    if (!item)
        return s;
    s.ID = item->data(0, RoleSortId).toInt();
    s.Name = item->text(0);
    s.ParentID = item->data(0, RoleSortParent).toInt();
    s.Kind = item->data(0, RoleSortKind).toInt();
    return s;
}

void CopyTree(const QTreeWidget* from, QTreeWidget* to)
{
    // Clearing comes first, so the two trees must be different objects; clone() copies whole
    // subtrees.
    to->clear();
    for (int i = 0; i < from->topLevelItemCount(); ++i)
        to->addTopLevelItem(from->topLevelItem(i)->clone());
}

} // namespace torvane
