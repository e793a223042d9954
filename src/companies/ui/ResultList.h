#pragma once
// The result list of the main window: stored records page by page with the pager bar, the
// customer-information tab filled from the selected row, sorting, opening a record's source
// address, row painting, and the switch between search mode and customer management mode.
//
// A harvest run adds its rows with addHarvestRow() and empties the list with clearRows(), both
// on the window's thread.

#include "companies/ResultPage.h"
#include "store/CompanyRecord.h"

#include <QObject>

#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace torvane {

class TSelectionNotifier;
class TWindowHost;

class TResultList : public QObject {
    Q_OBJECT
public:
    explicit TResultList(TWindowHost* main);

    // Fills the list with one page of records of an engine, a favourites category or a query
    // condition (the first non-empty of condition, favourites category, engine).
    void LoadResultPage(int engineId, int page, const QString& condition, int favId);

    // Rows found by a harvest run (values in result-column order; the record id is empty until
    // the row is saved).
    void addHarvestRow(const CompanyRecord& record);
    void clearRows();
    // Records were removed from the store: the list shows its source again from page 1, so its
    // rows and the count in the status bar are what is stored now (during a run only the rows go).
    void recordsRemoved();
    int rowCount() const;

    const ResultSource& source() const { return m_source; }
    int currentPage() const { return m_page; }
    int pageCount() const { return m_pageCount; }
    bool loading() const { return m_loading; }
    bool customerMode() const { return m_customerMode; }
    int lastSelectedRow() const { return m_lastRow; }
    // The record of the current row; none without one.
    std::optional<CompanyRecord> currentRecord() const;
    // Tells a selection notifier when the current row changes.
    void announceTo(TSelectionNotifier* notifier);

    // Switches the working mode; the customer management mode is refused during a run.
    void setCustomerMode(bool on);

    QMenu* rowMenu() const { return m_rowMenu; }
    // The customer information tab's send button and the text of one of its fields (by the
    // field's object name, e.g. edtName; empty for an unknown name).
    QPushButton* sendMailButton() const { return m_sendMail; }
    QString detailText(const QString& fieldName) const;
    QAction* addFavouriteAction() const { return m_addFav; }
    QAction* deleteFavouriteAction() const { return m_delFav; }

    // Sorts by a column's text, case-insensitively, ascending.
    void sortByColumn(int column);
    // Opens the source address of a row (double click).
    void openSource(QTreeWidgetItem* row);

protected:
    // A click on the source label opens its address.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildDetailTab();
    void rowChanged(QTreeWidgetItem* current);
    void showDetail(QTreeWidgetItem* row);
    void clearDetail();
    void pagerClicked(int target);
    void updatePager();
    QTreeWidgetItem* makeRow(int number, const CompanyRecord& record) const;

    TWindowHost* m_main;
    QTreeWidget* m_list;
    QToolButton* m_first;
    QToolButton* m_prev;
    QToolButton* m_next;
    QToolButton* m_last;
    QLabel* m_pageLabel;
    QMenu* m_rowMenu;
    QAction* m_addFav;
    QAction* m_delFav;
    QLabel* m_sourceLabel = nullptr;
    QLabel* m_engineIdLabel = nullptr;
    QList<QLineEdit*> m_fields;
    QPlainTextEdit* m_jyfw = nullptr;
    QPlainTextEdit* m_jj = nullptr;
    QPushButton* m_sendMail = nullptr;

    ResultSource m_source;
    int m_page = 1;
    int m_pageCount = 1;
    int m_prevTarget = 0;
    int m_nextTarget = 0;
    bool m_loading = false;
    bool m_customerMode = false;
    int m_lastRow = -1;
};

} // namespace torvane
