#pragma once
// The favourites category dialog: a new category under a parent, or an existing one renamed.

#include "engines/ui/CategoryForm.h"

#include <QDialog>

class QLineEdit;

namespace torvane {

class Database;

class TfrmFavFl : public QDialog {
    Q_OBJECT
public:
    // New mode when categoryId is 0; edit mode renames categoryId and files it under parentId.
    TfrmFavFl(Database& company, int parentId, int categoryId, QWidget* parent = nullptr);

    QLineEdit* parentEdit() const { return m_form.parent; }
    QLineEdit* nameEdit() const { return m_form.name; }
    int parentId() const { return m_parentId; }
    // The id stored by a new-mode OK.
    int storedId() const { return m_storedId; }
    QString name() const;

public Q_SLOTS:
    void tryAccept();

private:
    Database& m_company;
    int m_parentId;
    int m_categoryId;
    int m_storedId = 0;
    CategoryForm m_form;
};

} // namespace torvane
