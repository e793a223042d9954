/*
 * Builds the named button and the address row; parent owns the widgets, and the row belongs to the
 * layout it is added to.
 */
#include "engines/ui/DialogParts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace torvane {

QPushButton* DialogButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // Inside a dialog a QPushButton is auto-default unless told otherwise, and Enter could then
    // click it.
    b->setAutoDefault(false);
    return b;
}

QHBoxLayout* AddUrlRow(QWidget* parent, QBoxLayout* layout, QLineEdit** url)
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("网址："), parent));
    *url = new QLineEdit(parent);
    (*url)->setObjectName(QStringLiteral("edtUrl"));
    row->addWidget(*url, 1);
    layout->addLayout(row);
    return row;
}

} // namespace torvane
