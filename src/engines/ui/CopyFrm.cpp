/*
 * Finds engines by name prefix, lets the user tick some, and writes the given templates into them.
 * query() refills the list and sets m_queried; copy() refuses to run before that or while the list
 * is empty. The ids travel inside the row text: query() writes it with EngineNameLine and copy()
 * reads the id back with EngineIdOfLine, so the two must stay in step.
 */
#include "engines/ui/CopyFrm.h"

#include "ui/MessageBox.h"
#include "ui/WaitCursor.h"
#include "engines/BatchUrls.h"
#include "engines/ui/DialogParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

TfrmCopy::TfrmCopy(Database& main, const QString& engineName, const QList<QPair<QString, QString>>& templates,
                   QWidget* parent)
    : QDialog(parent), m_main(main), m_templates(templates)
{
    setObjectName(QStringLiteral("frmCopy"));
    setWindowTitle(QStringLiteral("复制"));
    resize(420, 380);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("关键字："), this));
    // The box starts with the given engine name, but no search runs until btnQuery is clicked.
    m_key = new QLineEdit(engineName, this);
    m_key->setObjectName(QStringLiteral("edtKey"));
    top->addWidget(m_key, 1);
    QPushButton* query = DialogButton(this, "btnQuery", QStringLiteral("查询"));
    top->addWidget(query);
    layout->addLayout(top);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lstEngines"));
    layout->addWidget(m_list, 1);
    auto* row = new QHBoxLayout;
    QPushButton* all = DialogButton(this, "btnCheckAll", QStringLiteral("全选"));
    QPushButton* none = DialogButton(this, "btnCheckNone", QStringLiteral("全清"));
    QPushButton* ok = DialogButton(this, "btnOK", QStringLiteral("确定(&O)"));
    QPushButton* cancel = DialogButton(this, "btnCancel", QStringLiteral("取消(&C)"));
    row->addWidget(all);
    row->addWidget(none);
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(query, &QPushButton::clicked, this, &TfrmCopy::query);
    connect(all, &QPushButton::clicked, this, [this] { checkAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { checkAll(false); });
    connect(ok, &QPushButton::clicked, this, &TfrmCopy::copy);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmCopy::query()
{
    // The old rows go first, together with their check marks, so a choice never outlives the query
    // it was made in.
    m_list->clear();
    for (const EngineNameRow& row : FindEnginesByNamePrefix(m_main, m_key->text())) {
        auto* item = new QListWidgetItem(EngineNameLine(row), m_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    m_queried = true;
}

void TfrmCopy::checkAll(bool on)
{
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void TfrmCopy::copy()
{
    if (!m_queried || m_list->count() == 0) {
        WarnBox(this, QStringLiteral("请先查询"));
        return;
    }
    QList<int> ids;
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->checkState() == Qt::Checked)
            ids << EngineIdOfLine(m_list->item(i)->text());
    {
        // The inner block destroys the wait cursor before the message box below opens.
        WaitCursor wait;
        // Ids are recorded only when the result is above zero. They add up over several copies
        // while the dialog is open, so an engine chosen twice is listed twice.
        if (CopyTemplatesToEngines(m_main, ids, m_templates) > 0)
            m_copiedTo += ids;
    }
    InfoBox(this, QStringLiteral("完成"));
}

} // namespace torvane
