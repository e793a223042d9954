/*
 * Leads the user through removing duplicate records in three pages: choice, progress, total.
 * next() checks the choice, moves to the progress page and calls run(), which counts the
 * duplicates, asks for consent, removes them and reports through step(). Everything runs on the
 * calling thread within the button click. m_finished is the shared switch: once run() sets it, the
 * Next button accepts the dialog and reject() stops working. The stack index decides what Next may
 * do before that.
 */
#include "companies/ui/GLFrm.h"

#include "ui/MessageBox.h"
#include "ui/WaitCursor.h"
#include "companies/ui/CleanupScopeBox.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace torvane {

TfrmGL::TfrmGL(Database& main, Database& company, int engineId, int tradeId, int regionId, QWidget* parent)
    : QDialog(parent), m_mainDb(main), m_company(company)
{
    setObjectName(QStringLiteral("frmGL"));
    setWindowTitle(QStringLiteral("过滤重复数据"));
    m_scope.engineId = engineId;
    m_scope.tradeId = tradeId;
    m_scope.regionId = regionId;

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("imgWizard"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(96, 96));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    picture->setMinimumWidth(120);

    // The order in which pages are added fixes their indexes: 0 for the choice, 1 for the
    // progress, 2 for the total. next() and run() switch pages by these numbers.
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("pgWizard"));

    // Page 1: the field and the scope.
    auto* first = new QWidget(m_pages);
    auto* firstLayout = new QVBoxLayout(first);
    firstLayout->addWidget(new QLabel(QStringLiteral("请选择过滤重复字段："), first));
    m_fields = new QListWidget(first);
    m_fields->setObjectName(QStringLiteral("lstField"));
    // Entry i of m_fieldColumns belongs to list row i, and run() finds the column through the
    // current row. The list must therefore keep this order and must not be sorted or filtered on
    // its own.
    m_fieldColumns = DedupFields(main);
    for (const DedupField& f : m_fieldColumns)
        m_fields->addItem(f.caption);
    // The first field is chosen for real, as it looks.
    if (m_fields->count() > 0)
        m_fields->setCurrentRow(0);
    firstLayout->addWidget(m_fields, 1);
    QGroupBox* scopeGroup = BuildCleanupScopeBox(QStringLiteral("过滤范围"), m_scope, m_scopes, first);
    firstLayout->addWidget(scopeGroup);
    firstLayout->addWidget(new QLabel(QStringLiteral("点击\"下一步\"开始过滤"), first));
    m_pages->addWidget(first);

    // Page 2: progress.
    auto* second = new QWidget(m_pages);
    auto* secondLayout = new QVBoxLayout(second);
    m_progress = new QLabel(QStringLiteral("完成：0/0"), second);
    m_progress->setObjectName(QStringLiteral("lblProgress"));
    m_bar = new QProgressBar(second);
    m_bar->setObjectName(QStringLiteral("pbGL"));
    // A range of 0 to 0 makes the bar a busy indicator until step() gets a maximum above zero.
    m_bar->setRange(0, 0);
    m_bar->setValue(0);
    secondLayout->addStretch(1);
    secondLayout->addWidget(m_progress);
    secondLayout->addWidget(m_bar);
    secondLayout->addStretch(1);
    m_pages->addWidget(second);

    // Page 3: done.
    auto* third = new QWidget(m_pages);
    auto* thirdLayout = new QVBoxLayout(third);
    auto* done = new QLabel(QStringLiteral("过滤重复操作完成，请点击\"完成\"按钮."), third);
    done->setObjectName(QStringLiteral("lblDone"));
    m_total = new QLabel(third);
    m_total->setObjectName(QStringLiteral("lblTotal"));
    thirdLayout->addStretch(1);
    thirdLayout->addWidget(done);
    thirdLayout->addWidget(m_total);
    thirdLayout->addStretch(1);
    m_pages->addWidget(third);

    m_next = new QPushButton(QStringLiteral("下一步(&N)>"), this);
    m_next->setObjectName(QStringLiteral("btnNext"));
    m_next->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(m_next, &QPushButton::clicked, this, &TfrmGL::next);
    // Escape and the window's close button also end up in reject(), so the question there covers
    // them too.
    connect(cancel, &QPushButton::clicked, this, &TfrmGL::reject);

    auto* body = new QHBoxLayout;
    body->addWidget(picture);
    body->addWidget(m_pages, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_next);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
    resize(520, 360);
}

// Counts from 1, so stack index 0 is page 1.
int TfrmGL::page() const
{
    return m_pages->currentIndex() + 1;
}

QRadioButton* TfrmGL::scopeButton(CleanupScope::Range range) const
{
    return m_scopes[range];
}

void TfrmGL::next()
{
    // Has to come before the page check: the finished wizard stands on page 3, where the check
    // below would swallow the click.
    if (m_finished) {
        accept();
        return;
    }
    if (page() != 1)
        return;
    const int row = m_fields->currentRow();
    // The row test comes first because currentItem() is null when there is no current row. A row
    // can also be current without being selected, and that does not count as a choice.
    if (row < 0 || !m_fields->currentItem()->isSelected()) {
        InfoBox(this, QStringLiteral("请选择过滤字段"));
        m_fields->setFocus();
        return;
    }
    m_pages->setCurrentIndex(1);
    // Stays off during the run; it comes back when the user declines the removal or when the
    // removal succeeds.
    m_next->setEnabled(false);
    run();
}

void TfrmGL::step(const QString& label, qint64 value, qint64 maximum)
{
    m_progress->setText(label);
    // Without a positive maximum just the label changes and the bar keeps its last state.
    if (maximum > 0) {
        // The bar works with int, so larger values are capped at INT_MAX: 5000000000 becomes
        // 2147483647.
        m_bar->setRange(0, int(qMin<qint64>(maximum, INT_MAX)));
        m_bar->setValue(int(qMin<qint64>(value, INT_MAX)));
    }
    // Painted at once: the removal runs on this thread and takes no input meanwhile.
    m_progress->repaint();
    m_bar->repaint();
}

// Checks, counts, asks, then removes, in that order. Declining the question leads back to page 1;
// the other early exits leave page 2 showing with Next disabled.
void TfrmGL::run()
{
    m_scope.range = CheckedCleanupScope(m_scopes, m_scope.range);
    // next() has made sure that a row is current, so the index is valid here.
    const QString column = m_fieldColumns.at(m_fields->currentRow()).column;
    const QString condition = CleanupCondition(m_mainDb, m_scope);
    bool read = false;
    const QList<EngineHold> held = HeldEnginesInCleanup(m_mainDb, m_scope, &read);
    if (!read || !held.isEmpty()) {
        // A harvest stores and counts the records of its engine meanwhile: nothing is removed.
        WarnBox(this, read ? HeldEnginesMessage(held) : QStringLiteral("过滤重复数据失败，没有删除任何记录：") + m_mainDb.lastError());
        return;
    }
    // The user sees how many records will go before any does.
    DedupResult count;
    {
        // The inner block ends the wait cursor before a message box or the question appears.
        WaitCursor wait;
        count = CountDuplicates(m_company, column, condition);
    }
    if (!count.ok) {
        WarnBox(this, QStringLiteral("过滤重复数据失败，没有删除任何记录：") + count.error);
        return;
    }
    // With a count of 0 there is nothing to ask, and the removal still runs so that the wizard
    // reaches its last page with a total of 0 or whatever it finds.
    if (count.removed > 0 && !ConfirmBox(this, QStringLiteral("将删除 %1 条重复记录，是否继续？").arg(count.removed))) {
        // Back to the choice of field and scope.
        m_pages->setCurrentIndex(0);
        m_next->setEnabled(true);
        return;
    }
    {
        WaitCursor wait;
        m_result = RemoveDuplicates(m_mainDb, m_company, column, condition,
                                    [this](const QString& label, qint64 value, qint64 maximum) {
                                        step(label, value, maximum);
                                    });
    }
    if (!m_result.ok) {
        // Nothing was deleted; the wizard stays on its progress page and Cancel leaves it.
        WarnBox(this, QStringLiteral("过滤重复数据失败，没有删除任何记录：") + m_result.error);
        return;
    }
    // The total comes from the removal itself and not from the earlier count.
    m_total->setText(QStringLiteral("共删除[%1]条重复记录").arg(m_result.removed));
    m_pages->setCurrentIndex(2);
    m_finished = true;
    m_next->setText(QStringLiteral("完成(&F)"));
    m_next->setEnabled(true);
    // Failing to store the counts does not undo the removal, so the wizard is already in its
    // finished state when this warning appears.
    if (!m_result.countsStored)
        WarnBox(this, QStringLiteral("重复记录已删除，但引擎的名录数量未能更新：") + m_result.error);
}

void TfrmGL::reject()
{
    if (m_finished)
        return;
    // Calls the base version explicitly, as a plain reject() would land here again. The question
    // also appears on page 1, before a removal has been started.
    if (ConfirmBox(this, QStringLiteral("过滤操作尚未完成，您确定要退出吗?")))
        QDialog::reject();
}

} // namespace torvane
