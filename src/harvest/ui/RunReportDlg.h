#pragma once
// The report of a harvest run in the window: one row per engine (the engines that lost something
// first) with how the engine ended, its records, its failed pages by status, its list pages without
// company links, its company pages without a name, the pages the user skipped and the share of
// records that have each field. Shown when a run ends with a problem; also the short text of the
// desktop notification at the end of a run.

#include "harvest/RunReport.h"

#include <QDialog>

class QLabel;
class QTreeWidget;

namespace torvane {

// The columns of the report's list.
enum RunReportColumn {
    ReportEngine,
    ReportEnd,
    ReportRecords,
    ReportFailed,
    ReportEmptyLists,
    ReportWithoutName,
    ReportSkipped,
    ReportFields, // the first of the field columns, one per field in kReportFields order
    ReportColumnCount = ReportFields + kReportFieldCount
};

// "搜索完成：N 条记录" for a clean run; otherwise the problem ("搜索结束：2 个引擎有问题").
QString RunNotificationText(const RunReport& report);

class TfrmRunReport : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRunReport(QWidget* parent = nullptr);

    // Fills the list from a report (replacing what it showed).
    void setReport(const RunReport& report);
    QTreeWidget* list() const { return m_list; }
    QLabel* summary() const { return m_summary; }

private:
    QLabel* m_summary;
    QTreeWidget* m_list;
};

} // namespace torvane
