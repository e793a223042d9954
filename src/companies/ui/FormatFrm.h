#pragma once
// The record formatting dialog: telephone and fax layouts, lower-case e-mail addresses and
// homepages, the scope; a counter and a bar below the form show the progress.

#include "companies/Cleanup.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace torvane {

class TfrmFormat : public QDialog {
    Q_OBJECT
public:
    TfrmFormat(Database& main, Database& company, int engineId, int tradeId, int regionId, QWidget* parent = nullptr);

    QComboBox* telLayout() const { return m_tel; }
    QComboBox* faxLayout() const { return m_fax; }
    QCheckBox* lowerEmail() const { return m_email; }
    QCheckBox* lowerUrl() const { return m_url; }
    QRadioButton* scopeButton(CleanupScope::Range range) const { return m_scopes[range]; }
    QLabel* counter() const { return m_counter; }
    QProgressBar* bar() const { return m_bar; }
    const FormatResult& formatResult() const { return m_result; }

public Q_SLOTS:
    void tryAccept();

private:
    Database& m_mainDb;
    Database& m_company;
    CleanupScope m_scope;
    QComboBox* m_tel;
    QComboBox* m_fax;
    QCheckBox* m_email;
    QCheckBox* m_url;
    QRadioButton* m_scopes[3];
    QWidget* m_progressPanel;
    QLabel* m_counter;
    QProgressBar* m_bar;
    QPushButton* m_ok;
    FormatResult m_result;
};

} // namespace torvane
