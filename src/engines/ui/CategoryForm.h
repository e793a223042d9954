#pragma once
// The parts the category dialogs share: the parent and name fields with the OK/Cancel row, and
// the checks OK makes before anything is stored.

#include <QString>

class QDialog;
class QLineEdit;
class QPushButton;
class QWidget;

namespace torvane {

struct CategoryForm {
    QLineEdit* parent = nullptr; // edtParent
    QLineEdit* name = nullptr;   // edtName
    QPushButton* ok = nullptr;   // btnOK; Cancel (btnCancel) already rejects the dialog
};

// Lays out the group titled groupTitle with the two fields above the OK/Cancel row.
CategoryForm BuildCategoryForm(QDialog* dialog, const QString& groupTitle);

// The name must not be empty, the parent field must show a parent and parentId must be a found
// one. Tells the first failure, puts the focus into its field and returns false.
bool CheckCategoryForm(QWidget* dialog, const CategoryForm& form, int parentId);

} // namespace torvane
