/*
 * Lets the user pick export fields and their order by moving captions between two lists. Items are
 * moved and not copied, so a chosen caption disappears from the left list. The order of the right
 * list is the order of the result. The constructor rebuilds an earlier choice from its
 * comma-separated text, and tryAccept() produces text of the same form, so a result can be handed
 * in again.
 */
#include "export/ui/ExportFieldFrm.h"

#include "ui/MessageBox.h"
#include "export/Export.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// Moves the current item of one list to the end of the other; the first item of the source list
// becomes its current one.
void moveCurrent(QListWidget* from, QListWidget* to)
{
    // Null when the list is empty or has no current row; the click then has no effect.
    QListWidgetItem* item = from->currentItem();
    if (!item)
        return;
    // takeItem() passes ownership to the caller and addItem() passes it to the other list, so
    // nothing is deleted here.
    to->addItem(from->takeItem(from->row(item)));
    if (from->count() > 0)
        from->setCurrentRow(0);
}

} // namespace

TfrmExportField::TfrmExportField(const QString& chosen, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmExportField"));
    setWindowTitle(QStringLiteral("自定义导出字段"));
    // The full list in its standard order, kept so that chooseAll() and returnAll() can refill a
    // list from scratch.
    m_all = ExportFieldCaptions();

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("字段列表："), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("您选择的字段："), this), 0, 2);
    m_left = new QListWidget(this);
    m_left->setObjectName(QStringLiteral("lstFields"));
    m_left->addItems(m_all);
    m_right = new QListWidget(this);
    m_right->setObjectName(QStringLiteral("lstChosen"));
    grid->addWidget(m_left, 1, 0);
    grid->addWidget(m_right, 1, 2);

    auto* middle = new QVBoxLayout;
    QPushButton* all = button(this, "btnChooseAll", QStringLiteral(">>"));
    QPushButton* one = button(this, "btnChoose", QStringLiteral(">"));
    QPushButton* back = button(this, "btnReturn", QStringLiteral("<"));
    QPushButton* none = button(this, "btnReturnAll", QStringLiteral("<<"));
    middle->addStretch(1);
    for (QPushButton* b : {all, one, back, none})
        middle->addWidget(b);
    middle->addStretch(1);
    grid->addLayout(middle, 1, 1);

    auto* buttons = new QHBoxLayout;
    QPushButton* ok = button(this, "btnOK", QStringLiteral("确定(&O)"));
    QPushButton* cancel = button(this, "btnCancel", QStringLiteral("取消(&C)"));
    ok->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 2, 0, 1, 3);

    connect(all, &QPushButton::clicked, this, &TfrmExportField::chooseAll);
    connect(one, &QPushButton::clicked, this, &TfrmExportField::chooseSelected);
    connect(back, &QPushButton::clicked, this, &TfrmExportField::returnSelected);
    connect(none, &QPushButton::clicked, this, &TfrmExportField::returnAll);
    // A double click does the same as the button. The slot takes no argument and works on the
    // current item, which the click has just set.
    connect(m_left, &QListWidget::itemDoubleClicked, this, &TfrmExportField::chooseSelected);
    connect(m_right, &QListWidget::itemDoubleClicked, this, &TfrmExportField::returnSelected);
    connect(ok, &QPushButton::clicked, this, &TfrmExportField::tryAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The handed-in captions move to the right in their order.
    for (const QString& caption : chosen.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // A caption that is not on the left is skipped, which covers unknown names and repeats.
        // With A, B, C on the left, "C, X, A, C" gives C, A on the right and leaves B.
        const QList<QListWidgetItem*> found = m_left->findItems(caption.trimmed(), Qt::MatchExactly);
        if (!found.isEmpty())
            m_right->addItem(m_left->takeItem(m_left->row(found.first())));
    }
    // A current row in each filled list lets the move buttons work without a click in the list
    // first.
    if (m_left->count() > 0)
        m_left->setCurrentRow(0);
    if (m_right->count() > 0)
        m_right->setCurrentRow(0);
}

void TfrmExportField::chooseAll()
{
    // Both lists are rebuilt from m_all, so an order the user had arranged gives way to the
    // standard one.
    m_left->clear();
    m_right->clear();
    m_right->addItems(m_all);
    m_right->setCurrentRow(0);
}

void TfrmExportField::chooseSelected()
{
    moveCurrent(m_left, m_right);
}

// The caption goes to the end of the left list, not back to its old place; returnAll() restores
// the standard order.
void TfrmExportField::returnSelected()
{
    moveCurrent(m_right, m_left);
}

void TfrmExportField::returnAll()
{
    m_right->clear();
    m_left->clear();
    m_left->addItems(m_all);
    m_left->setCurrentRow(0);
}

void TfrmExportField::tryAccept()
{
    // With nothing chosen the dialog stays open and m_result keeps its value.
    if (m_right->count() == 0) {
        InfoBox(this, QStringLiteral("请至少选择一个字段"));
        return;
    }
    QStringList chosen;
    for (int i = 0; i < m_right->count(); ++i)
        chosen << m_right->item(i)->text();
    // For the captions A and B the result is "A,B", which the constructor splits at the same
    // character.
    m_result = chosen.join(QLatin1Char(','));
    accept();
}

} // namespace torvane
