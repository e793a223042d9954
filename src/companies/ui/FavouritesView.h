#pragma once
// The favourites of the main window: the tree trvFav of the customer management bar, the
// favourites menu, the result list's row commands and the pager bar's "收藏该信息" button.
// Choosing a category shows its records in the result list.

#include "companies/Favourites.h"

#include <QObject>

class QTreeWidgetItem;

namespace torvane {

class TEngineLibrary;
class TResultList;
class TWindowHost;

class TFavouritesView : public QObject {
    Q_OBJECT
public:
    // Item data roles of a tree node: its TFav and the image it shows.
    enum Roles { RoleFavId = Qt::UserRole + 1, RoleFavName, RoleFavParent, RoleFavImage };

    // engines: whose list must be ready before a category is shown; results: the list that
    // shows a category's records and gives the row commands.
    TFavouritesView(TWindowHost* main, TEngineLibrary* engines, TResultList* results);

    // Builds the tree from table fav (start-up).
    void LoadFavouritesTree();

    static TFav favOf(const QTreeWidgetItem* node);
    static int shownImage(const QTreeWidgetItem* node);

    // True while the result list shows a favourites category: filing then moves the records.
    bool moveMode() const;

public Q_SLOTS:
    void addToFavourites();
    void deleteFromFavourites();
    void newCategory();
    void editCategory();
    void deleteCategory();

private:
    void categorySelected(QTreeWidgetItem* node);
    void setImage(QTreeWidgetItem* node, int image);
    QTreeWidgetItem* makeNode(const TFav& fav, int image);
    // The record ids of the selected rows, in list order; rows not stored yet have none.
    QList<qint64> selectedIds() const;
    void removeSelectedRows();
    // Outside customer management mode the category commands only say so.
    bool checkMode();

    TWindowHost* m_main;
    TEngineLibrary* m_engines;
    TResultList* m_results;
    bool m_bulkChange = false;
};

} // namespace torvane
