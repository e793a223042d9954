#pragma once
// The dialog that files records in a favourites category: a copy of the favourites tree, fully
// expanded; OK or a double click on a category files the records there.

#include <QDialog>
#include <QList>

class QTreeWidget;

namespace torvane {

class Database;

class TfrmAddToFav : public QDialog {
    Q_OBJECT
public:
    TfrmAddToFav(Database& company, const QTreeWidget* favourites, const QList<qint64>& recordIds,
                 QWidget* parent = nullptr);

    QTreeWidget* tree() const { return m_tree; }

public Q_SLOTS:
    // Files the records in the chosen category and closes; without a choice nothing happens.
    void tryAccept();

private:
    Database& m_company;
    QList<qint64> m_ids;
    QTreeWidget* m_tree;
};

} // namespace torvane
