#pragma once
// Favourites categories (table fav of the company database) and the records filed in them
// (cominfo.favid; 0 means not filed). A record is in one category at most: filing it again
// moves it.

#include "base/Database.h"

#include <QList>
#include <QString>

namespace torvane {

// The image a favourites node shows: categories made by the user have 2, other values mark
// system categories, and a node with children shows 0.
inline constexpr int kFavUserImage = 2;
inline constexpr int kFavParentImage = 0;

// The record carried by a favourites tree node.
struct TFav {
    int ID = 0;
    QString Name;
    int ParentID = 0;
};

struct PlacedFav {
    TFav fav;
    int imageIndex = kFavUserImage; // as stored
    int shownImage = kFavUserImage; // 0 when the node got children
    int parentIndex = -1;           // index (in the same list) of the node it hangs under; -1 top level
};

// Rows of fav in id order, placed as the tree shows them: each row goes under the first node
// placed before it whose id equals its ParentID, or at the top level when there is none.
QList<PlacedFav> LoadFavourites(Database& company, bool* ok = nullptr);

// Only a user category without children can be deleted.
inline bool FavDeletable(int shownImage) { return shownImage == kFavUserImage; }

// The name of a category; empty when there is no such row.
QString FavCategoryName(Database& company, int id);
// A new user category under parentId; returns its id (0 when it could not be stored).
int InsertFavCategory(Database& company, const QString& name, int parentId);
bool UpdateFavCategory(Database& company, int id, const QString& name, int parentId);
// Deletes the category row and moves the company records filed in it to the recycle bin, in one
// transaction.
bool DeleteFavCategory(Database& company, int id);

// Files the records in a category (moving them from any other); unfiles them with 0.
bool FileRecords(Database& company, int favId, const QList<qint64>& recordIds);
inline bool UnfileRecords(Database& company, const QList<qint64>& recordIds)
{
    return FileRecords(company, 0, recordIds);
}

// Number of records filed in a category.
qint64 FavRecordCount(Database& company, int favId);

} // namespace torvane
