/*
 * Presents a RunReport in two forms: a single line for a notification, and a window with a summary
 * above a table of one row per engine. Both forms count the engines with problems in the same way,
 * so their numbers agree. The constructor builds the empty table once; setReport fills it and may
 * be called again on an open window, since it clears the old rows first.
 */
#include "harvest/ui/RunReportDlg.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace torvane {

namespace {

// The fields in the order of kReportFields, as the result list names them.
const char* const kFieldNames[kReportFieldCount] = {"名称", "电话", "手机", "邮件", "地址", "联系人"};

// Gives the total followed by the count for each status: three pages failed with 404 read
// "3（404×3）". Without failures it is a plain "0", with no empty brackets.
QString failedText(const EngineReport& e)
{
    if (e.failedPages() == 0)
        return QStringLiteral("0");
    QStringList by;
    for (auto it = e.failedByStatus.begin(); it != e.failedByStatus.end(); ++it)
        by << QStringLiteral("%1×%2").arg(it.key()).arg(it.value());
    return QStringLiteral("%1（%2）").arg(e.failedPages()).arg(by.join(QStringLiteral("，")));
}

// The share of the records that have the field, "90%"; empty without records.
QString fieldShareText(const EngineReport& e, int field)
{
    // Guards the division below; an engine without records gets a blank cell, not "0%".
    if (e.records == 0)
        return QString();
    // Rounded to whole percent: 2 of 3 records give "67%", and 199 of 200 already give "100%", so
    // "100%" does not prove that every record has the field.
    return QStringLiteral("%1%").arg(qRound(100.0 * e.fieldCounts[field] / e.records));
}

int problemEngines(const RunReport& report)
{
    return int(std::count_if(report.engines.begin(), report.engines.end(), [](const EngineReport& e) { return !e.clean(); }));
}

} // namespace

// Engine problems come before a failed save: when both occurred, only the number of engines is
// told. The record count appears only when neither did.
QString RunNotificationText(const RunReport& report)
{
    const int problems = problemEngines(report);
    if (problems > 0)
        return QStringLiteral("搜索结束：%1 个引擎有问题").arg(problems);
    if (report.saveFailed)
        return QStringLiteral("搜索结束：记录未能保存");
    return QStringLiteral("搜索完成：%1 条记录").arg(report.savedRecords);
}

TfrmRunReport::TfrmRunReport(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("runReportDialog"));
    setWindowTitle(QStringLiteral("搜索报告"));
    auto* layout = new QVBoxLayout(this);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lblReportSummary"));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lsvReport"));
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(ReportColumnCount);
    // The order must follow the Report... column constants, because setReport writes cells by
    // those constants. The field names come last, starting at column ReportFields.
    QStringList headers{QStringLiteral("引擎"), QStringLiteral("结束情况"), QStringLiteral("记录数"),
                        QStringLiteral("失败页面"), QStringLiteral("空列表页"), QStringLiteral("无名称页"),
                        QStringLiteral("跳过页面")};
    for (const char* field : kFieldNames)
        headers << QString::fromUtf8(field);
    m_list->setHeaderLabels(headers);
    for (int i = 0; i < kReportFieldCount; ++i)
        m_list->headerItem()->setToolTip(ReportFields + i, QStringLiteral("含有%1的记录所占比例").arg(headers[ReportFields + i]));
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("btnClose"));
    // The close button has the reject role, so it ends the dialog the same way as the Escape key.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 320);
}

void TfrmRunReport::setReport(const RunReport& report)
{
    // Removes the rows only; the header labels and their tooltips stay.
    m_list->clear();
    const int problems = problemEngines(report);
    QString summary = QStringLiteral("共保存 %1 条记录，下载 %2 个页面，失败 %3 个。")
                          .arg(report.savedRecords)
                          .arg(report.pagesFetched)
                          .arg(report.pagesFailed);
    if (problems > 0)
        summary += QStringLiteral("%1 个引擎有问题，见下表。").arg(problems);
    summary += QStringLiteral("名称至联系人各栏为含有该字段的记录所占比例。");
    if (report.saveFailed)
        summary += QStringLiteral("部分记录未能保存。");
    m_summary->setText(summary);

    // The engines that lost something first, each group in the order the run took them.
    QList<const EngineReport*> order;
    // The pointers refer to the caller's report and are used only within this call, so nothing is
    // copied or kept.
    for (const EngineReport& e : report.engines)
        order << &e;
    // The comparison only separates engines with problems from clean ones, and the stable sort
    // keeps the rest: clean A, problem B, clean C, problem D become B, D, A, C.
    std::stable_sort(order.begin(), order.end(),
                     [](const EngineReport* a, const EngineReport* b) { return !a->clean() && b->clean(); });
    for (const EngineReport* e : order) {
        auto* row = new QTreeWidgetItem(m_list);
        row->setText(ReportEngine, QStringLiteral("%1 %2").arg(e->engineId).arg(e->engineName));
        QString end = EngineEndText(*e);
        if (!e->problemAddress.isEmpty())
            end += QStringLiteral("（%1）").arg(e->problemAddress);
        row->setText(ReportEnd, end);
        row->setText(ReportRecords, QString::number(e->records));
        row->setText(ReportFailed, failedText(*e));
        row->setText(ReportEmptyLists, QString::number(e->emptyListPages));
        row->setText(ReportWithoutName, QString::number(e->pagesWithoutName));
        row->setText(ReportSkipped, e->skippedPages.isEmpty() ? QStringLiteral("0") : e->skippedPages.join(QStringLiteral("，")));
        for (int i = 0; i < kReportFieldCount; ++i)
            row->setText(ReportFields + i, fieldShareText(*e, i));
        // Copied after all texts of the row are set, so that a cell cut off by a narrow column can
        // still be read in full.
        for (int c = 0; c < ReportColumnCount; ++c)
            row->setToolTip(c, row->text(c));
        if (!e->clean())
            for (int c = 0; c < ReportColumnCount; ++c)
                row->setForeground(c, QColor(0xb0, 0x00, 0x00));
    }
    // Wide enough for every column (the field shares are the last and longest), within the screen.
    int width = 0;
    for (int c = 0; c < ReportColumnCount; ++c) {
        m_list->resizeColumnToContents(c);
        width += m_list->columnWidth(c);
    }
    width += 2 * m_list->frameWidth() + layout()->contentsMargins().left() + layout()->contentsMargins().right() + 24;
    const QScreen* screen = this->screen();
    // Without a screen the limit equals the wanted width and has no effect. On a screen 1920 wide
    // it is 1728.
    const int most = screen ? screen->availableGeometry().width() * 9 / 10 : width;
    // The window only grows: columns needing 500 leave a window of 640 as it is, and columns
    // needing 2000 on that screen widen it to 1728. The height is kept.
    resize(qMax(this->width(), qMin(width, most)), height());
}

} // namespace torvane
