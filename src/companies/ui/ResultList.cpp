/*
 * Fills the result list with pages of stored records or with single harvest rows, and drives the
 * pager, the row menu, the detail tab and the two working modes around it. LoadResultPage()
 * remembers what it shows in m_source, and the pager and recordsRemoved() load again from there.
 * Each row carries its whole CompanyRecord in the user data of column 0, which the detail tab,
 * currentRecord() and openSource() read back. m_lastRow holds the index of the row last handled,
 * so code that replaces or reorders rows has to reset it. m_loading keeps rowChanged() from
 * showing details halfway through a load.
 */
#include "companies/ui/ResultList.h"

#include "ui/Dialogs.h"
#include "ui/WindowHost.h"
#include "ui/SelectionHost.h"
#include "ui/MessageBox.h"
#include "ui/StatusBar.h"
#include "ui/WaitCursor.h"
#include "companies/ui/BrowserFrm.h"
#include "system/Shell.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace torvane {

namespace {

// Even rows (counted from 0) on a light blue, odd rows on the window colour; every cell is
// ruled off by grid lines.
class StripeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool* bulkChange = nullptr;

    // The lines go on top of the finished cell. Each cell draws just its right and bottom edge, so
    // neighbours share one line instead of doubling it; save() and restore() keep the pen from
    // leaking into the next cell.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base class sets the background brush from the model, so the stripe colour has to be
        // assigned after this call or it would be overwritten.
        QStyledItemDelegate::initStyleOption(option, index);
        // A null pointer means that no bulk change is tracked, and the stripes are then drawn.
        if (bulkChange && *bulkChange)
            return;
        option->backgroundBrush = index.row() % 2 == 0 ? QBrush(QColor(0xE9, 0xF2, 0xFC))
                                                       : option->palette.base();
    }
};

// Fields of the detail tab and the record value each shows.
struct DetailField {
    // Becomes the object name of the edit field, which detailText() searches for.
    const char* name;
    const char* caption;
    QString CompanyRecord::*value;
};
// The order matters twice: buildDetailTab() places two entries per grid row, and showDetail()
// pairs entry i with m_fields[i].
const DetailField kFields[] = {
    {"edtName", "公司名称", &CompanyRecord::name}, {"edtLxr", "联系人", &CompanyRecord::lxr},
    {"edtZw", "职务", &CompanyRecord::zw},            {"edtTel", "联系电话", &CompanyRecord::tel},
    {"edtMobile", "手机", &CompanyRecord::mobile},     {"edtFax", "传真号码", &CompanyRecord::fax},
    {"edtEmail", "电子邮件", &CompanyRecord::email},   {"edtUrl", "公司主页", &CompanyRecord::url},
    {"edtPostcode", "邮政编码", &CompanyRecord::postcode}, {"edtAddress", "通信地址", &CompanyRecord::address},
};

// Clears the loading state and the progress bar however a page load ends.
struct LoadGuard {
    // A reference to the list's own flag, so the guard must not outlive the list object.
    bool& loading;
    TStatusBar* status;
    WaitCursor wait;
    LoadGuard(bool& l, TStatusBar* s) : loading(l), status(s) { loading = true; }
    // Runs on the early return after a failed load too, so rowChanged() cannot stay muted.
    ~LoadGuard()
    {
        status->endProgress();
        loading = false;
    }
};

} // namespace

TResultList::TResultList(TWindowHost* main) : QObject(main->hostWindow()), m_main(main), m_list(main->parts().lsvResult)
{
    setObjectName(QStringLiteral("resultList"));
    m_first = main->parts().btnFirst;
    m_prev = main->parts().btnPrv;
    m_next = main->parts().btnNext;
    m_last = main->parts().btnLast;
    m_pageLabel = main->parts().lblPage;

    // Sorting is done by sortByColumn() on a header click. With the tree's own sorting on, added
    // rows would be put in sorted order instead of keeping the order they arrive in.
    m_list->setSortingEnabled(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* delegate = new StripeDelegate(m_list);
    m_list->setItemDelegate(delegate);
    // QHeaderView sends sectionClicked for clickable sections, so the sort depends on this.
    m_list->header()->setSectionsClickable(true);
    connect(m_list->header(), &QHeaderView::sectionClicked, this, &TResultList::sortByColumn);
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* cur) { rowChanged(cur); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* row) { openSource(row); });

    connect(m_first, &QToolButton::clicked, this, [this] { pagerClicked(1); });
    // The target is read at click time, so updatePager() can change it without a new connection.
    connect(m_prev, &QToolButton::clicked, this, [this] { pagerClicked(m_prevTarget); });
    connect(m_next, &QToolButton::clicked, this, [this] { pagerClicked(m_nextTarget); });
    connect(m_last, &QToolButton::clicked, this, [this] { pagerClicked(m_pageCount); });

    // Row menu: the favourites commands live here; the favourites part connects them.
    m_rowMenu = new QMenu(main->hostWindow());
    m_rowMenu->setObjectName(QStringLiteral("pmResult"));
    m_addFav = m_rowMenu->addAction(QStringLiteral("收藏这条信息(&F)"));
    m_addFav->setObjectName(QStringLiteral("dxmiAddFav"));
    m_delFav = m_rowMenu->addAction(QStringLiteral("从收藏夹中删除(&D)"));
    m_delFav->setObjectName(QStringLiteral("dxmiDelFav"));
    // customContextMenuRequested is sent under this policy only.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // The caption is chosen each time the menu opens. Favourites category 5 without a
        // condition offers to move the record; with a condition, or with favId 0, the entry offers
        // to file it.
        m_addFav->setText(m_source.favId > 0 && m_source.condition.isEmpty() ? QStringLiteral("移动该信息到...")
                                                                             : QStringLiteral("收藏这条信息(&F)"));
        m_delFav->setVisible(true);
        // The position arrives in viewport coordinates, so it is mapped through the viewport and
        // not through the list.
        m_rowMenu->popup(m_list->viewport()->mapToGlobal(p));
    });

    buildDetailTab();

    // Working modes: the two groups of the left bar and the two view buttons.
    QAction* viewSearch = main->parts().viewSearch;
    QAction* viewGL = main->parts().viewGL;
    // The group is exclusive: checking one view action unchecks the other.
    auto* group = new QActionGroup(this);
    for (QAction* a : {viewSearch, viewGL}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    viewSearch->setChecked(true);
    // triggered follows a user action and not setChecked(), so setCustomerMode() can set the check
    // marks without calling itself.
    connect(viewSearch, &QAction::triggered, this, [this] { setCustomerMode(false); });
    connect(viewGL, &QAction::triggered, this, [this] { setCustomerMode(true); });
    // Page 1 of the left bar is customer management. currentChanged also fires when code switches
    // the page, which is why setCustomerMode() blocks the bar's signals.
    connect(main->parts().groupBar, &QToolBox::currentChanged, this, [this](int index) { setCustomerMode(index == 1); });
}

// Returns a copy of the record stored by makeRow(), or nullopt when no row is current.
std::optional<CompanyRecord> TResultList::currentRecord() const
{
    const QTreeWidgetItem* row = m_list->currentItem();
    if (!row)
        return std::nullopt;
    return row->data(0, Qt::UserRole).value<CompanyRecord>();
}

// Connected straight to the list, so the notifier also hears changes that rowChanged() skips, such
// as those during a load.
void TResultList::announceTo(TSelectionNotifier* n)
{
    connect(m_list, &QTreeWidget::currentItemChanged, n, &TSelectionNotifier::currentRecordChanged);
}

// Lays out label and field pairs in four grid columns. The ten entries of kFields fill rows 0 to
// 4, the two text boxes follow in row 5, the source in row 6 and the mail button in row 7.
void TResultList::buildDetailTab()
{
    QWidget* page = m_main->parts().tabDetail;
    auto* grid = new QGridLayout(page);
    int row = 0, col = 0;
    for (const DetailField& f : kFields) {
        auto* edit = new QLineEdit(page);
        edit->setObjectName(QLatin1String(f.name));
        edit->setReadOnly(true);
        grid->addWidget(new QLabel(QString::fromUtf8(f.caption) + QStringLiteral("："), page), row, col * 2);
        grid->addWidget(edit, row, col * 2 + 1);
        m_fields << edit;
        if (++col == 2) {
            col = 0;
            ++row;
        }
    }
    // An odd number of entries would leave a row half filled; the text boxes then start on the
    // next one.
    if (col != 0)
        ++row;
    m_jyfw = new QPlainTextEdit(page);
    m_jyfw->setObjectName(QStringLiteral("mmoJyfw"));
    m_jyfw->setReadOnly(true);
    m_jj = new QPlainTextEdit(page);
    m_jj->setObjectName(QStringLiteral("mmoJj"));
    m_jj->setReadOnly(true);
    grid->addWidget(new QLabel(QStringLiteral("经营范围："), page), row, 0);
    grid->addWidget(m_jyfw, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("公司简介："), page), row, 2);
    grid->addWidget(m_jj, row, 3);
    ++row;
    grid->addWidget(new QLabel(QStringLiteral("信息来源："), page), row, 0);
    m_sourceLabel = new QLabel(page);
    m_sourceLabel->setObjectName(QStringLiteral("lblSource"));
    m_sourceLabel->setCursor(Qt::PointingHandCursor);
    m_sourceLabel->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    m_sourceLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    // QLabel has no clicked signal, so eventFilter() watches for the mouse release.
    m_sourceLabel->installEventFilter(this);
    grid->addWidget(m_sourceLabel, row, 1, 1, 2);
    m_engineIdLabel = new QLabel(page);
    m_engineIdLabel->setObjectName(QStringLiteral("lblEngineId"));
    m_engineIdLabel->setVisible(false);
    grid->addWidget(m_engineIdLabel, row, 3);
    auto* send = new QPushButton(QStringLiteral("发送邮件"), page);
    m_sendMail = send;
    send->setObjectName(QStringLiteral("btnSendMail"));
    grid->addWidget(send, row + 1, 3);
}

// Looks up an edit field by its object name, for example edtTel. An unknown name gives the same
// empty string as an empty field, and the two multi-line boxes are not searched.
QString TResultList::detailText(const QString& fieldName) const
{
    for (const QLineEdit* edit : m_fields)
        if (edit->objectName() == fieldName)
            return edit->text();
    return QString();
}

// Opens the source address on a mouse release over the label, unless the label is empty. The event
// is passed on to the base class and not consumed.
bool TResultList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_sourceLabel && event->type() == QEvent::MouseButtonRelease && !m_sourceLabel->text().isEmpty())
        Shell().open(m_sourceLabel->text());
    return QObject::eventFilter(watched, event);
}

// Reads the page first and replaces the rows only once the data has arrived. page counts from 1.
// The source is stored before the query because the query is built from it.
void TResultList::LoadResultPage(int engineId, int page, const QString& condition, int favId)
{
    m_source = {engineId, condition, favId};
    m_list->setProperty("favId", favId);
    // Has to exist before the list is cleared and stay until the rows are in, as both can change
    // the current row.
    LoadGuard guard(m_loading, m_main->statusPanels());

    // A setting of 0 or less is raised to 1, so a page holds at least one record.
    const int pageSize = qMax(1, m_main->settings().maxPerPage.load());
    const ResultPage data = LoadResultPageData(m_main->connections().company, m_source, page, pageSize);
    if (!data.ok)
        return; // the list keeps its rows
    m_page = page;
    // An empty result is still one (empty) page.
    m_pageCount = qMax(1, data.pageCount);
    updatePager();

    m_list->clear();
    // rowChanged() compares indexes, and the same index now means another company.
    m_lastRow = -1;
    m_main->ShowStatus(QStringLiteral("导入分类公司信息"), 0);
    QProgressBar* bar = m_main->statusPanels()->beginProgress(pageSize);

    QList<QTreeWidgetItem*> rows;
    rows.reserve(data.rows.size());
    // Row numbers run on across pages: page 3 with 50 rows per page has base 100, and its first
    // row is number 101.
    const int base = (page - 1) * pageSize;
    for (int i = 0; i < data.rows.size(); ++i) {
        rows << makeRow(base + i + 1, data.rows.at(i));
        bar->setValue(i + 1);
    }
    // Inserted in one call instead of row by row; the tree owns the rows from here on.
    m_list->addTopLevelItems(rows);
    m_main->ShowStatus(QStringLiteral("共找到 [%1] 条记录").arg(data.total), 0);
}

// Returns a row without an owner, which the caller has to hand to the tree. Column 0 takes the
// number and the values start at column 1; values beyond the last column are not displayed but
// remain in the stored record.
QTreeWidgetItem* TResultList::makeRow(int number, const CompanyRecord& record) const
{
    auto* row = new QTreeWidgetItem;
    row->setText(0, QString::number(number));
    const QStringList values = record.columns();
    for (int i = 0; i < values.size() && i + 1 < m_list->columnCount(); ++i)
        row->setText(i + 1, values.at(i));
    row->setData(0, Qt::UserRole, QVariant::fromValue(record));
    return row;
}

// On page 2 of 5 the four buttons are on and the targets are 1 and 3. On page 1 of 1 all are off,
// and the targets 0 and 2 lie outside the range.
void TResultList::updatePager()
{
    m_pageLabel->setText(QStringLiteral("第 %1/%2 页").arg(m_page).arg(m_pageCount));
    m_first->setEnabled(m_page >= 2);
    m_prev->setEnabled(m_page >= 2);
    m_next->setEnabled(m_page < m_pageCount);
    m_last->setEnabled(m_page < m_pageCount);
    m_prevTarget = m_page - 1;
    m_nextTarget = m_page + 1;
}

// Does nothing before a source has been set. The upper limit is not tested here; updatePager()
// keeps it by disabling Next and Last on the final page.
void TResultList::pagerClicked(int target)
{
    if (!m_source.isSet() || target <= 0)
        return;
    LoadResultPage(m_source.engineId, target, m_source.condition, m_source.favId);
}

void TResultList::addHarvestRow(const CompanyRecord& record)
{
    // The number is the row count plus one, so after clearRows() a harvest starts again at 1.
    m_list->addTopLevelItem(makeRow(m_list->topLevelItemCount() + 1, record));
}

void TResultList::clearRows()
{
    m_list->clear();
    m_lastRow = -1;
    // The rows a harvest adds from now on are one page; the stored source stays for the exports.
    m_page = 1;
    m_pageCount = 1;
    updatePager();
}

// Reloads from page 1, since the page shown before may no longer exist. While a harvest is running
// the list is just emptied and the status text stays as it is.
void TResultList::recordsRemoved()
{
    if (m_main->isRunning() || !m_source.isSet()) {
        clearRows();
        if (!m_main->isRunning())
            m_main->ShowStatus(QStringLiteral("共找到 [0] 条记录"), 0);
        return;
    }
    // LoadResultPage() keeps the old rows when it fails, so clearing first prevents removed
    // records from staying on screen.
    clearRows();
    LoadResultPage(m_source.engineId, 1, m_source.condition, m_source.favId);
}

int TResultList::rowCount() const
{
    return m_list->topLevelItemCount();
}

void TResultList::rowChanged(QTreeWidgetItem* current)
{
    // Tested before m_loading, because clearing the list during a load must still empty the detail
    // tab.
    if (!current) {
        // The list was emptied or reloaded: the detail tab no longer shows a company of it.
        m_lastRow = -1;
        clearDetail();
        return;
    }
    if (m_loading)
        return;
    const int index = m_list->indexOfTopLevelItem(current);
    // Returning to the row handled last does not fill the tab again.
    if (index == m_lastRow)
        return;
    m_lastRow = index;
    if (m_customerMode)
        showDetail(current);
}

void TResultList::clearDetail()
{
    for (QLineEdit* field : m_fields)
        field->clear();
    m_jyfw->clear();
    m_jj->clear();
    m_engineIdLabel->clear();
    // An empty source label also switches off the click handled in eventFilter().
    m_sourceLabel->clear();
}

void TResultList::showDetail(QTreeWidgetItem* row)
{
    // Brings the detail tab, index 2, to the front whenever a row is shown.
    m_main->parts().pageControl->setCurrentIndex(2);
    const CompanyRecord r = row->data(0, Qt::UserRole).value<CompanyRecord>();
    for (int i = 0; i < m_fields.size(); ++i)
        m_fields[i]->setText(r.*kFields[i].value);
    m_jyfw->setPlainText(r.jyfw);
    m_jj->setPlainText(r.jj);
    m_engineIdLabel->setText(r.engineId);
    m_sourceLabel->setText(r.source);
}

// Sorts the rows now in the list, not the whole stored result, in ascending order on every click.
// Displayed text is compared without regard to case, so 10 comes before 9; rows with equal text
// keep their order and all rows keep their numbers.
void TResultList::sortByColumn(int column)
{
    QList<QTreeWidgetItem*> rows;
    // takeTopLevelItem() releases a row without deleting it, so the local list is responsible for
    // the rows until they are added back.
    while (m_list->topLevelItemCount() > 0)
        rows << m_list->takeTopLevelItem(0);
    std::stable_sort(rows.begin(), rows.end(), [column](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        // Equal texts must yield false here, as std::stable_sort requires a strict ordering.
        return a->text(column).compare(b->text(column), Qt::CaseInsensitive) < 0;
    });
    m_list->addTopLevelItems(rows);
    m_lastRow = -1;
}

// Tries the system shell first and falls back to the built-in browser window when that reports
// failure. Sources that do not start with http are ignored; https passes the same test.
void TResultList::openSource(QTreeWidgetItem* row)
{
    if (!row || m_list->columnCount() <= 2)
        return;
    const QString source = row->data(0, Qt::UserRole).value<CompanyRecord>().source;
    if (!source.startsWith(QLatin1String("http")))
        return;
    if (Shell().open(source))
        return;
    TfrmBrowser browser(source, m_main->hostWindow());
    ExecDialog(&browser);
}

void TResultList::setCustomerMode(bool on)
{
    QToolBox* groups = m_main->parts().groupBar;
    QAction* viewSearch = m_main->parts().viewSearch;
    QAction* viewGL = m_main->parts().viewGL;
    // The click has already moved the left bar or the check mark, so a refused switch puts both
    // back. It returns before m_customerMode is touched.
    if (on && m_main->isRunning()) {
        InfoBox(m_main->hostWindow(), QStringLiteral("正在搜索中，不能切换到客户管理模式"));
        const QSignalBlocker block(groups);
        groups->setCurrentIndex(0);
        viewSearch->setChecked(true);
        return;
    }
    {
        // Without the blocker the page change would come back here through currentChanged. The
        // inner block ends it as soon as the page is set.
        const QSignalBlocker block(groups);
        groups->setCurrentIndex(on ? 1 : 0);
    }
    (on ? viewGL : viewSearch)->setChecked(true);
    QTabWidget* tabs = m_main->parts().pageControl;
    QTabBar* bar = tabs->tabBar();
    if (on) {
        // The tab that stays is shown before the others are hidden, so the bar has a visible tab
        // to move to. The other branch keeps the same order and hides tab 3 as well.
        bar->setTabVisible(2, true);
        bar->setTabVisible(0, false);
        bar->setTabVisible(1, false);
        tabs->setCurrentIndex(2);
    } else {
        bar->setTabVisible(0, true);
        bar->setTabVisible(1, true);
        bar->setTabVisible(2, false);
        bar->setTabVisible(3, false);
        tabs->setCurrentIndex(0);
    }
    // rowChanged() fills the detail tab only while this is true, so choosing a row in search mode
    // does not switch tabs.
    m_customerMode = on;
}

} // namespace torvane
