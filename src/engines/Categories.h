#pragma once
// The category tables of the engine library (regions in dqb, trades in hyb) and the small
// lookups around them.

#include "base/Database.h"

#include <QList>
#include <QString>

namespace torvane {

// The record of one category-tree node.
struct TEngineSort {
    int ID = 0;
    QString Name;
    int ParentID = 0;
    int Kind = 0; // 1 region, 0 trade, -1 keyword root, -2 scheduled-task root
};

enum CategoryKind { KindTrade = 0, KindRegion = 1, KindKeywordRoot = -1, KindScheduledRoot = -2 };

// The table of a kind: "hyb" for trades, "dqb" for everything else.
QString CategoryTable(int kind);

// One category to place in the tree. parentIndex is the index (in the same list) of the entry it
// goes under, -1 for under the kind's root (parent id 0), -2 for the top level of the tree (its
// parent exists nowhere among the categories of its kind).
struct PlacedCategory {
    TEngineSort sort;
    int parentIndex = -1;
};

// Reads the categories of one kind in display order (regions by sortid, trades by id descending)
// and orders them so every parent comes before its children. Parents are looked up only among
// categories of the same kind, so a trade never lands under a region node.
QList<PlacedCategory> LoadCategories(Database& main, int kind);

// The ids of the engines of one category, in id order: the engines of a trade (KindTrade) or a
// region (KindRegion) with that id, or every keyword engine (KindKeywordRoot; id is not used).
// Nothing for a trade or region id of 0 or less. ok (optional) turns false on a read error.
QList<int> CategoryEngines(Database& main, int kind, int id, bool* ok = nullptr);
// The category a selection of the engine tree names: the region when one is chosen, else the
// trade, else the keyword list when both are -1. False when it names none (the whole library).
bool SelectedCategory(int tradeId, int regionId, int* kind, int* id);

// Name of a category, empty when there is no such row.
QString CategoryName(Database& main, int kind, int id);
// Inserts a category with a new id (returned; 0 on failure).
int InsertCategory(Database& main, int kind, const QString& name, int parentId);
bool UpdateCategory(Database& main, int kind, int id, const QString& name, int parentId);
// Deletes a category row and its engines; their records (and those under engine id 0) move to
// the recycle bin. Sub-categories keep their rows.
void DeleteCategory(Database& main, Database& company, int kind, int id);

// Region names of the keyword tab, in order.
QStringList RegionNames(Database& main);
// The code an engine's site uses for a region name; empty when there is none or on an error.
QString RegionCode(Database& main, const QString& regionName, int engineId);

} // namespace torvane
