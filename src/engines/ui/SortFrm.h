#pragma once
// The category dialog: a new category under a parent, or an existing category renamed.

#include "engines/ui/CategoryForm.h"

#include <QDialog>

class QLineEdit;

namespace torvane {

class Database;

class TfrmSort : public QDialog {
    Q_OBJECT
public:
    // New mode when categoryId is 0. kind 0 works on the trades (hyb), any other on the regions.
    TfrmSort(Database& main, int kind, int parentId, int categoryId, QWidget* parent = nullptr);

    QLineEdit* parentEdit() const { return m_form.parent; }
    QLineEdit* nameEdit() const { return m_form.name; }
    // The id stored by a new-mode OK.
    int storedId() const { return m_storedId; }
    QString name() const;

public Q_SLOTS:
    void tryAccept();

private:
    Database& m_main;
    int m_kind;
    int m_parentId;
    int m_categoryId;
    int m_storedId = 0;
    CategoryForm m_form;
};

} // namespace torvane
