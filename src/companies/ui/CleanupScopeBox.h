#pragma once
// The scope group of the clean-up dialogs: all data, the current engine, the current category.

#include "companies/Cleanup.h"

class QGroupBox;
class QRadioButton;
class QWidget;

namespace torvane {

// A group box titled title with the three scope buttons (rbAll, rbEngine, rbCategory), put into
// buttons in CleanupScope::Range order. "All data" is checked; the engine and the category
// buttons are enabled only when the dialog was handed an engine or a category.
QGroupBox* BuildCleanupScopeBox(const QString& title, const CleanupScope& scope, QRadioButton* (&buttons)[3],
                                QWidget* parent);

// The range of the checked button; fallback when none is checked.
CleanupScope::Range CheckedCleanupScope(QRadioButton* const (&buttons)[3], CleanupScope::Range fallback);

} // namespace torvane
