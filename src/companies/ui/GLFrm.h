#pragma once
// The duplicate removal wizard: page 1 chooses the field and the scope, page 2 shows the
// progress, page 3 the number of records deleted.

#include "companies/Cleanup.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace torvane {

class TfrmGL : public QDialog {
    Q_OBJECT
public:
    // The engine and category ids the main window hands over (0 when none).
    TfrmGL(Database& main, Database& company, int engineId, int tradeId, int regionId, QWidget* parent = nullptr);

    int page() const;
    QListWidget* fieldList() const { return m_fields; }
    QRadioButton* scopeButton(CleanupScope::Range range) const;
    QLabel* progressLabel() const { return m_progress; }
    QLabel* totalLabel() const { return m_total; }
    const DedupResult& dedupResult() const { return m_result; }

public Q_SLOTS:
    void next();
    // Cancel: asks while the removal is not finished; does nothing once it is.
    void reject() override;

private:
    void run();
    void step(const QString& label, qint64 value, qint64 maximum);

    Database& m_mainDb;
    Database& m_company;
    CleanupScope m_scope;
    QList<DedupField> m_fieldColumns;
    QStackedWidget* m_pages;
    QListWidget* m_fields;
    QRadioButton* m_scopes[3];
    QLabel* m_progress;
    QProgressBar* m_bar;
    QLabel* m_total;
    QPushButton* m_next;
    bool m_finished = false;
    DedupResult m_result;
};

} // namespace torvane
