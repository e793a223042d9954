#pragma once
// The engine selection dialog: every engine with a check box; OK returns the checked ids.

#include <QDialog>

class QTreeWidget;

namespace torvane {

class Database;

class TfrmTaskList : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTaskList(Database& main, QWidget* parent = nullptr);

    QTreeWidget* list() const { return m_list; }
    // The checked ids joined by "," in list order; empty after cancel.
    QString result() const { return m_result; }

public Q_SLOTS:
    void tryAccept();

private:
    QTreeWidget* m_list;
    QString m_result;
};

} // namespace torvane
