#pragma once
// The query tab "数据查询" of the main window: ten fields with a tick box each and the harvest-date
// range. A query turns the form into a where-clause (BuildQueryCondition) and shows its first page
// in the result list; the pager then pages through it. The tab also starts the separate
// comprehensive-query program of the program directory.

#include "companies/DataQuery.h"

#include <QList>
#include <QObject>

class QAction;
class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;

namespace torvane {

class TResultList;
class TWindowHost;

class TDataQueryTab : public QObject {
    Q_OBJECT
public:
    // results: the list that shows the query's records.
    TDataQueryTab(TWindowHost* main, TResultList* results);

    // The form as the user filled it.
    QueryForm form() const;
    // Runs the query: clears the mark, loads page 1 of the condition, sets the mark.
    void runQuery();
    // Empties the ten edit boxes; ticks and dates stay.
    void clearFields();
    // Shows the query tab (tab index 3) and brings it to the front.
    void showQueryTab();
    // Starts the comprehensive-query program; without it, says so and offers the query tab.
    void runComprehensiveQuery();

    // Set after a query, cleared when a new query starts or the upper tab changes.
    bool hasQueryResult() const { return m_queryResult; }
    // The condition of the current query result; empty when the mark is not set or the query tab
    // is not the active tab (what the export dialog takes over).
    QString exportCondition() const;

    QCheckBox* dateBox() const { return m_chkDate; }
    QDateEdit* startDate() const { return m_dtpStart; }
    QDateEdit* endDate() const { return m_dtpEnd; }

private:
    void buildTab();

    TWindowHost* m_main;
    TResultList* m_results;
    QList<QCheckBox*> m_checks;   // in the order of QueryFields()
    QList<QLineEdit*> m_edits;
    QCheckBox* m_chkDate = nullptr;
    QDateEdit* m_dtpStart = nullptr;
    QDateEdit* m_dtpEnd = nullptr;
    bool m_queryResult = false;
};

} // namespace torvane
