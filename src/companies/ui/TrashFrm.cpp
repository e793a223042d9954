/*
 * Shows the removals in the bin as top-level rows, reads a removal's records when its row is
 * opened, and restores or empties from there. Each top-level row carries the raw time and cause
 * that identify its removal, and later steps read these instead of the visible text. Both restore
 * buttons build a pick for one shared routine. Restoring and confirmed emptying end in a reload
 * that rebuilds the tree, so item pointers do not outlive them.
 */
#include "companies/ui/TrashFrm.h"

#include "ui/MessageBox.h"
#include "ui/WaitCursor.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace torvane {

namespace {

// A removal row keeps its removal; a record row its record id.
constexpr int kRemovedAtRole = Qt::UserRole;
// The cause as stored, since column 1 shows only its display text.
constexpr int kCauseRole = Qt::UserRole + 1;
constexpr int kRecordRole = Qt::UserRole + 2;
// Set on a removal row once its records were asked for, so that collapsing and opening it again
// does not add them twice.
constexpr int kFilledRole = Qt::UserRole + 3;

QString timeText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

TfrmTrash::TfrmTrash(Database& main, Database& company, QWidget* parent)
    : QDialog(parent), m_mainDb(main), m_company(company)
{
    setObjectName(QStringLiteral("frmTrash"));
    setWindowTitle(QStringLiteral("回收站"));
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lsvTrash"));
    m_list->setHeaderLabels({QStringLiteral("删除时间"), QStringLiteral("原因"), QStringLiteral("记录"), QStringLiteral("公司名称")});
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setRootIsDecorated(true);
    m_list->header()->setStretchLastSection(true);
    // A removal's records are read when it is opened: a bin may hold a great many.
    connect(m_list, &QTreeWidget::itemExpanded, this, &TfrmTrash::fillRecords);
    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("lblTrashTotal"));

    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // Push buttons in a dialog are auto-default otherwise, and Enter could then press one of
        // them, emptying included.
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* restoreSelected = button("btnRestore", QStringLiteral("恢复所选(&R)"));
    QPushButton* restoreAll = button("btnRestoreAll", QStringLiteral("全部恢复(&A)"));
    QPushButton* empty = button("btnEmpty", QStringLiteral("清空回收站(&E)"));
    QPushButton* close = button("btnClose", QStringLiteral("关闭(&C)"));
    connect(restoreSelected, &QPushButton::clicked, this, &TfrmTrash::restoreSelected);
    connect(restoreAll, &QPushButton::clicked, this, &TfrmTrash::restoreAll);
    connect(empty, &QPushButton::clicked, this, &TfrmTrash::emptyBin);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_total, 1);
    buttons->addWidget(restoreSelected);
    buttons->addWidget(restoreAll);
    buttons->addWidget(empty);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(720, 420);
    // Needs the list and the total label, so it comes after both are created.
    reload();
    m_list->setColumnWidth(0, 170);
    m_list->setColumnWidth(1, 120);
    m_list->setColumnWidth(2, 90);
}

void TfrmTrash::reload()
{
    m_list->clear();
    bool ok = false;
    const QList<TrashRemoval> removals = ListTrashRemovals(m_company, &ok);
    if (!ok)
        WarnBox(this, QStringLiteral("读取回收站失败：") + m_company.lastError());
    qint64 total = 0;
    for (const TrashRemoval& r : removals) {
        auto* item = new QTreeWidgetItem(m_list, {timeText(r.removedAt), TrashCauseText(r.cause), QStringLiteral("%1 条").arg(r.count)});
        item->setData(0, kRemovedAtRole, r.removedAt);
        item->setData(0, kCauseRole, r.cause);
        // A row without children has no expander by default, and the user could not open it to
        // have fillRecords run.
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        total += r.count;
    }
    m_total->setText(QStringLiteral("回收站中共有 %1 条记录").arg(total));
}

void TfrmTrash::fillRecords(QTreeWidgetItem* removal)
{
    if (removal->parent() || removal->data(0, kFilledRole).toBool())
        return;
    removal->setData(0, kFilledRole, true);
    // Time and cause name the removal; the count is not kept in the row's data, so 0 stands in its
    // place.
    const TrashRemoval r{removal->data(0, kRemovedAtRole).toLongLong(), removal->data(0, kCauseRole).toString(), 0};
    WaitCursor wait;
    QList<QTreeWidgetItem*> rows;
    for (const TrashEntry& e : ListTrash(m_company, nullptr, &r)) {
        auto* item = new QTreeWidgetItem({QString(), QString(), QString::number(e.recordId), e.name});
        item->setData(0, kRecordRole, e.recordId);
        rows << item;
    }
    removal->addChildren(rows);
}

void TfrmTrash::restoreSelected()
{
    TrashPick pick;
    for (QTreeWidgetItem* item : m_list->selectedItems()) {
        // A selected removal already covers its records, so a record counts by itself only while
        // its removal is unselected: a removal picked along with two of its records gives one
        // removal and no record ids.
        if (!item->parent())
            pick.removals.append({item->data(0, kRemovedAtRole).toLongLong(), item->data(0, kCauseRole).toString(), 0});
        else if (!item->parent()->isSelected())
            pick.recordIds << item->data(0, kRecordRole).toLongLong();
    }
    if (pick.empty()) {
        InfoBox(this, QStringLiteral("请选择要恢复的记录"));
        return;
    }
    restore(pick);
}

void TfrmTrash::restoreAll()
{
    TrashPick pick;
    pick.all = true;
    restore(pick);
}

// Remembers any restored record, even from a run that reports failure, and reloads before a
// message opens so the list behind the box is current.
void TfrmTrash::restore(const TrashPick& pick)
{
    TrashRestore r;
    {
        // Ends with the inner block, before any message box waits for the user.
        WaitCursor wait;
        r = RestoreFromTrash(m_mainDb, m_company, pick);
    }
    if (r.restored > 0)
        m_restoredAny = true;
    reload();
    if (!r.ok) {
        WarnBox(this, r.notes().join(QLatin1Char('\n')));
        return;
    }
    const QString text = (QStringList{QStringLiteral("已恢复 %1 条记录").arg(r.restored)} + r.notes()).join(QLatin1Char('\n'));
    // The same text is a plain notice only if the restore was complete and the counts were stored;
    // otherwise it is a warning.
    if (r.complete() && r.countsStored)
        InfoBox(this, text);
    else
        WarnBox(this, text);
}

void TfrmTrash::emptyBin()
{
    const qint64 count = TrashCount(m_company);
    if (count == 0) {
        InfoBox(this, QStringLiteral("回收站是空的"));
        return;
    }
    if (!ConfirmBox(this, QStringLiteral("确定要清空回收站中的 %1 条记录吗？清空后将无法恢复。").arg(count)))
        return;
    if (!EmptyTrash(m_company))
        WarnBox(this, QStringLiteral("清空回收站失败：") + m_company.lastError());
    // Runs after a failed emptying too, so the list is read again either way.
    reload();
}

} // namespace torvane
