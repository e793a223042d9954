#pragma once
// Moves one engine into another category chosen on a copy of the category tree.

#include <QDialog>

class QLineEdit;
class QTreeWidget;

namespace torvane {

class Database;

class TfrmMoveEngine : public QDialog {
    Q_OBJECT
public:
    TfrmMoveEngine(Database& main, int engineId, const QTreeWidget* categories, QWidget* parent = nullptr);

    QTreeWidget* tree() const { return m_tree; }
    QLineEdit* nameEdit() const { return m_name; }
    // True when OK stored a new category for the engine.
    bool moved() const { return m_moved; }

public Q_SLOTS:
    void tryAccept();

private:
    Database& m_main;
    int m_engineId;
    int m_id = 0;
    int m_kind = 0;
    bool m_moved = false;
    QLineEdit* m_name;
    QTreeWidget* m_tree;
};

} // namespace torvane
