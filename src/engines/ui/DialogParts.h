#pragma once
// Small building blocks the engine dialogs share.

#include <QString>

class QBoxLayout;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace torvane {

// A named button that Enter does not press: the dialogs' fields take Enter themselves.
QPushButton* DialogButton(QWidget* parent, const char* name, const QString& caption);

// The row "网址：" with the address field edtUrl (stored in *url), added to layout. Callers add
// buttons after the field into the returned row.
QHBoxLayout* AddUrlRow(QWidget* parent, QBoxLayout* layout, QLineEdit** url);

} // namespace torvane
