#pragma once
// Category-tree nodes carry their TEngineSort record in item data roles.

#include "engines/Categories.h"

#include <QTreeWidgetItem>

namespace torvane {

enum CategoryRoles { RoleSortId = Qt::UserRole + 1, RoleSortParent, RoleSortKind };

void SetSortData(QTreeWidgetItem* item, const TEngineSort& s);
TEngineSort SortData(const QTreeWidgetItem* item);
// Copies a tree's nodes (captions, records, icons) into another tree.
void CopyTree(const QTreeWidget* from, QTreeWidget* to);

} // namespace torvane
