#pragma once
// The recycle bin window ("回收站"): the removals in the bin, newest first, each with its time,
// cause and records (shown when it is opened); restores the selected removals or records, or
// all of them, and empties the bin.

#include "store/Trash.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace torvane {

class TfrmTrash : public QDialog {
    Q_OBJECT
public:
    TfrmTrash(Database& main, Database& company, QWidget* parent = nullptr);

    QTreeWidget* list() const { return m_list; }
    QLabel* totalLabel() const { return m_total; }
    // Records came back while the window was open (the main window shows them again then).
    bool restoredAny() const { return m_restoredAny; }

public Q_SLOTS:
    void reload();
    void restoreSelected();
    void restoreAll();
    void emptyBin();

private:
    void restore(const TrashPick& pick);
    void fillRecords(QTreeWidgetItem* removal);

    Database& m_mainDb;
    Database& m_company;
    QTreeWidget* m_list;
    QLabel* m_total;
    bool m_restoredAny = false;
};

} // namespace torvane
