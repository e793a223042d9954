#pragma once
// The engine library of the main window: the category tree, the two engine lists with their
// engine entries, and the row and category commands.
//
// The harvest run reads and updates the engine entries of the run's list through rows() and
// refreshRow(); the host's selection (the list in front, the category, the selected and checked
// rows) is answered from here; everything else stays inside this class.

#include "engines/Engine.h"
#include "engines/EngineFile.h"
#include "ui/SelectionHost.h"

#include <QHash>
#include <QObject>
#include <QTreeWidgetItem>

class QAction;
class QMenu;
class QTreeWidget;

namespace torvane {

class TWindowHost;

// A list row owns its engine entry.
class TEngineItem : public QTreeWidgetItem {
public:
    explicit TEngineItem(const TEngine& e) : engine(e) {}
    TEngine engine;
};

class TEngineLibrary : public QObject {
    Q_OBJECT
public:
    explicit TEngineLibrary(TWindowHost* main);

    // Start-up: the keyword list, then the tree with its initial selection, then the region box.
    void load();

    // Rows of a list, in display order.
    QList<TEngineItem*> rows(QTreeWidget* list) const;
    // Rewrites a row's texts and colour from its entry (caption and check mark stay).
    void refreshRow(TEngineItem* row);
    // The rows of both lists show the record counts stored again (after records were removed or
    // restored).
    void refreshCounts();
    // Adds a row for an engine row of the table, or rewrites the selected row.
    void addOrRefreshRow(int engineId, bool add, bool keyword);

    // The current engine list: the keyword list while its tab is in front, the category list
    // otherwise.
    QTreeWidget* currentList() const { return m_current; }
    void setCurrentList(QTreeWidget* list);
    bool isKeywordList(const QTreeWidget* list) const;

    // The engine side of the host's selection (see TSelectionHost).
    EngineScope shownScope() const;
    CategoryChoice currentCategory() const;
    int selectedEngineId() const;
    bool engineRowSelected() const;
    QList<int> checkedEngineIds() const;
    // Passes the changes of the tabs, the tree and the lists on to a selection notifier.
    void announceTo(TSelectionNotifier* notifier);
    int copiedEngineId() const { return m_copiedId; }
    int selectedIndex() const { return m_selectedIndex; }
    bool listReady() const { return m_listReady; }
    // Set by every category change; the harvest run clears it when it has taken note.
    bool listRebuilt = false;

    QAction* action(const QString& objectName) const;
    QMenu* listMenu() const { return m_listMenu; }
    QMenu* treeMenu() const { return m_treeMenu; }

public Q_SLOTS:
    void checkAll(bool on);
    void moveUp();
    void moveDown();
    void moveToCategory();
    void copyEngine();
    void deleteEngine();
    void clearEngineData();
    // The selected engine goes on after the list page it paused on ("跳过失败页面").
    void skipFailedPage();
    void resetCategory();
    void newCategory();
    void editCategory();
    void deleteCategory();
    // The engine editor, the engine files and paste.
    void newEngine();
    void editEngine();
    void exportEngine();
    void exportCategory();
    void importEngines();
    void pasteEngine();

Q_SIGNALS:
    // A row was chosen while no run goes: show its records from page 1.
    void engineSelected(int engineId);
    // The result list must be emptied (records were deleted).
    void resultsCleared();
    // The category list was filled again for a new category.
    void listFilled();
    // Another list became the current engine list.
    void currentListChanged();

private:
    void buildTree();
    void fillRegions();
    void fillList(int hy, int dq, bool keyword);
    void categoryChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void rowChanged(QTreeWidget* list, QTreeWidgetItem* current);
    void rowEntered(QTreeWidget* list);
    // A click on a row: its records are shown again (also for the row already selected).
    void rowClicked(QTreeWidget* list, QTreeWidgetItem* row);
    // The selected row becomes the row's index; its records are shown unless the list is being
    // filled or a run is active. True when they were.
    bool showRecordsOf(QTreeWidget* list, QTreeWidgetItem* row);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Resets the progress of a row's entry and its texts (the table is the caller's business).
    void resetEntry(TEngineItem* row, bool keyword);
    void applyRow(TEngineItem* row, bool keyword) const;
    TEngineItem* selectedRow(QTreeWidget* list) const;
    // The category the selected tree node stores engines in; false for a root or no node.
    bool selectedTarget(CategoryTarget* target) const;
    TEngineItem* makeRow(const TEngine& e, int number, bool keyword) const;
    QAction* makeAction(const char* name, const QString& caption);

    TWindowHost* m_main;
    QTreeWidget* m_tree;
    QTreeWidget* m_lsvYX;
    QTreeWidget* m_lsvYX2;
    QTreeWidget* m_current;
    QMenu* m_listMenu = nullptr;
    QHash<QString, QAction*> m_actions; // the commands by object name
    QMenu* m_treeMenu = nullptr;
    QTreeWidgetItem* m_lastCategory = nullptr;
    int m_copiedId = -1;
    int m_selectedIndex = -1;
    bool m_bulkChange = false;
    bool m_loadedByPress = false; // the mouse press that selected a row has shown its records
    bool m_listReady = false;
};

} // namespace torvane
