/*
 * Builds the query form on the host's query page and turns the filled form into a condition whose
 * first page the result list loads. QueryFields() supplies columns, captions and edit names;
 * m_checks and m_edits are filled in its order, which lets form() pair them by index. The mark
 * m_queryResult ties the list's condition to this tab: runQuery() sets it after loading, a new
 * query or a change of the upper tab clears it, and exportCondition() returns nothing without it.
 */
#include "companies/ui/DataQueryTab.h"

#include "ui/WindowHost.h"
#include "ui/MessageBox.h"
#include "ui/WaitCursor.h"
#include "companies/ui/ResultList.h"
#include "system/Shell.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

namespace torvane {

namespace {
// Must equal the position of the query page in the host's page control; showing the tab and the
// export check both depend on it.
constexpr int kQueryTab = 3;
} // namespace

TDataQueryTab::TDataQueryTab(TWindowHost* main, TResultList* results)
    : QObject(main->hostWindow()), m_main(main), m_results(results)
{
    setObjectName(QStringLiteral("dataQuery"));
    // The date widgets are null until this has run, so it comes before anything that could call
    // form() or runQuery().
    buildTab();

    // The "查询条件" item of the customer management bar.
    {
        auto* item = new QToolButton;
        item->setObjectName(QStringLiteral("btnQueryCondition"));
        item->setText(QStringLiteral("查询条件"));
        item->setAutoRaise(true);
        item->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        item->setIcon(main->hostWindow()->style()->standardIcon(QStyle::SP_FileDialogContentsView));
        main->addCustomerBarItem(item);
        connect(item, &QToolButton::clicked, this, &TDataQueryTab::showQueryTab);
    }

    // The comprehensive query: a menu item and a toolbar button.
    auto* menuItem = new QAction(QStringLiteral("综合查询(&Q)"), main->hostWindow());
    menuItem->setObjectName(QStringLiteral("dxmiZenquery"));
    connect(menuItem, &QAction::triggered, this, &TDataQueryTab::runComprehensiveQuery);
    if (QMenu* tools = main->hostMenu(HostMenu::Tools))
        tools->addAction(menuItem);
    auto* button = new QAction(main->hostWindow()->style()->standardIcon(QStyle::SP_FileDialogDetailedView), QStringLiteral("查询"), main->hostWindow());
    button->setObjectName(QStringLiteral("dxZenquery"));
    connect(button, &QAction::triggered, this, &TDataQueryTab::runComprehensiveQuery);
    main->addToolAction(button);

    // Any change of the upper tab ends the query result.
    connect(main->parts().pageControl, &QTabWidget::currentChanged, this, [this] { m_queryResult = false; });
}

void TDataQueryTab::buildTab()
{
    QWidget* page = m_main->parts().tabQuery;
    auto* grid = new QGridLayout(page);
    const QList<QueryField>& fields = QueryFields();
    for (int i = 0; i < fields.size(); ++i) {
        const QueryField& f = fields.at(i);
        auto* check = new QCheckBox(f.caption, page);
        // The first three characters of the edit's name are replaced: an edit named edtXyz would
        // get a box named chkXyz.
        check->setObjectName(QStringLiteral("chk") + f.editName.mid(3));
        auto* edit = new QLineEdit(page);
        edit->setObjectName(f.editName);
        // Two fields share a row and each takes two columns. Field 3 lands in row 1 with its box
        // in column 2 and its edit in column 3.
        const int row = i / 2, col = (i % 2) * 2;
        grid->addWidget(check, row, col);
        grid->addWidget(edit, row, col + 1);
        m_checks << check;
        m_edits << edit;
        // A text typed into a field is meant as a condition: its box is ticked, so the query
        // never passes over it and shows every record instead.
        connect(edit, &QLineEdit::textEdited, check, [check](const QString& text) {
            // Emptied or blank text does not untick the box; only the user does that.
            if (!text.trimmed().isEmpty())
                check->setChecked(true);
        });
    }
    // Rounds up, so a last row holding a single field is not overlaid: 10 fields fill rows 0 to 4
    // and give 5, while 11 fields give 6.
    const int dateRow = (int(fields.size()) + 1) / 2;
    m_chkDate = new QCheckBox(QStringLiteral("搜索时间"), page);
    m_chkDate->setObjectName(QStringLiteral("chkComDate"));
    grid->addWidget(m_chkDate, dateRow, 0);
    auto* range = new QHBoxLayout;
    m_dtpStart = new QDateEdit(QDate::currentDate(), page);
    m_dtpStart->setObjectName(QStringLiteral("dtpStart"));
    m_dtpStart->setCalendarPopup(true);
    m_dtpStart->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_dtpEnd = new QDateEdit(QDate::currentDate(), page);
    m_dtpEnd->setObjectName(QStringLiteral("dtpEnd"));
    m_dtpEnd->setCalendarPopup(true);
    m_dtpEnd->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    range->addWidget(m_dtpStart);
    range->addWidget(new QLabel(QStringLiteral("至"), page));
    range->addWidget(m_dtpEnd);
    range->addStretch(1);
    grid->addLayout(range, dateRow, 1, 1, 3);

    auto* buttons = new QHBoxLayout;
    auto* query = new QPushButton(QStringLiteral("查询(&S)"), page);
    query->setObjectName(QStringLiteral("btnQuery"));
    auto* clear = new QPushButton(QStringLiteral("清空(&C)"), page);
    clear->setObjectName(QStringLiteral("btnClear"));
    buttons->addStretch(1);
    buttons->addWidget(query);
    buttons->addWidget(clear);
    grid->addLayout(buttons, dateRow + 1, 0, 1, 4);
    // The empty row below the buttons takes the spare height and keeps the form together at the
    // top.
    grid->setRowStretch(dateRow + 2, 1);
    connect(query, &QPushButton::clicked, this, &TDataQueryTab::runQuery);
    connect(clear, &QPushButton::clicked, this, &TDataQueryTab::clearFields);
}

// Texts are passed as typed, and a ticked field with an empty edit is still included. The two
// dates are filled in even when their box is not ticked, so a reader must look at dateTicked
// before using them.
QueryForm TDataQueryTab::form() const
{
    QueryForm f;
    const QList<QueryField>& fields = QueryFields();
    for (int i = 0; i < fields.size(); ++i)
        if (m_checks.at(i)->isChecked())
            f.ticked.append({fields.at(i).column, m_edits.at(i)->text()});
    f.dateTicked = m_chkDate->isChecked();
    f.from = m_dtpStart->date();
    f.to = m_dtpEnd->date();
    return f;
}

// Equal start and end dates pass, since only a start after the end is refused. With the date box
// unticked the order of the dates does not matter.
void TDataQueryTab::runQuery()
{
    // A reversed range would silently find nothing; the last result stays as it was.
    if (m_chkDate->isChecked() && m_dtpStart->date() > m_dtpEnd->date()) {
        InfoBox(m_main->hostWindow(), QStringLiteral("开始日期不能晚于结束日期"));
        m_dtpStart->setFocus();
        return;
    }
    // Cleared before loading, so exportCondition() offers nothing while the list changes from one
    // source to the next.
    m_queryResult = false;
    {
        WaitCursor wait;
        // Engine and category are 0, which leaves the condition as the only source. The LIKE
        // operator and escape come from the connection, so the clause suits the database that will
        // run it.
        m_results->LoadResultPage(0, 1, BuildQueryCondition(form(), m_main->connections().company.likeOperator(),
                                                                        m_main->connections().company.likeEscape()), 0);
    }
    m_queryResult = true;
}

// Ticks are left alone, so a field that stays ticked is handed on by form() with an empty text.
void TDataQueryTab::clearFields()
{
    for (QLineEdit* e : m_edits)
        e->clear();
}

void TDataQueryTab::showQueryTab()
{
    QTabWidget* tabs = m_main->parts().pageControl;
    // The tab may be hidden, so it is made visible before it becomes the current one.
    tabs->tabBar()->setTabVisible(kQueryTab, true);
    tabs->setCurrentIndex(kQueryTab);
}

void TDataQueryTab::runComprehensiveQuery()
{
    // The name is appended without a separator, so the program directory must already end with
    // one. A directory called zenquery does not pass the isFile() test.
    const QString path = m_main->programDir() + QStringLiteral("zenquery");
    if (QFileInfo(path).isFile())
        Shell().start(path);
    else if (ConfirmBox(m_main->hostWindow(), QStringLiteral("没有安装综合查询程序。\n是否打开“数据查询”页，按条件查询已搜索到的记录？")))
        // The query tab answers the same need inside the window.
        showQueryTab();
}

// The condition is read from the list at the time of the call; no copy is kept here that could
// differ from what the list shows.
QString TDataQueryTab::exportCondition() const
{
    if (!m_queryResult || m_main->parts().pageControl->currentIndex() != kQueryTab)
        return QString();
    return m_results->source().condition;
}

} // namespace torvane
