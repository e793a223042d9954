#pragma once
// The export dialog "导出数据": which records (by engines and date range, or the handed-over query
// result), which fields, and the file. OK writes the file through ExportRecords; the dialog stays
// open for another export.

#include "export/Export.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace torvane {

class Database;

// The message after an export that wrote its files: the files by their full names, one a line
// (every part of a split), and the record count, with the offer to open their folder (through
// the system's shell) on Yes.
QString ExportDoneText(const QStringList& files, qint64 records);
void ReportExportDone(QWidget* owner, const QStringList& files, qint64 records);

class TfrmExport : public QDialog {
    Q_OBJECT
public:
    // handed: the engine id, the category ids and the query condition of the main window; the
    // choices themselves are made in the dialog.
    TfrmExport(Database& main, Database& company, const ExportChoice& handed, QWidget* parent = nullptr);

    bool queryMode() const { return !m_handed.queryCondition.isEmpty(); }
    // The file box, the field box and the choices as the user set them.
    ExportChoice choice() const;
    QString fieldChoice() const;
    QLineEdit* fileBox() const { return m_edtFile; }
    QComboBox* fieldBox() const { return m_cboField; }
    QProgressBar* progressBar() const { return m_progress; }

    // The file box is read-only to the user; tests and the browse button fill it.
    void setFileName(const QString& path);

public Q_SLOTS:
    void browse();
    void customFields();
    void chooseEngines();
    // The checks, then the export.
    void runExport();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildDialog();
    void exportTo(const QString& path, const QString& columns, const QString& condition);

    Database& m_mainDb;
    Database& m_company;
    ExportChoice m_handed;

    QLineEdit* m_edtFile = nullptr;
    QComboBox* m_cboField = nullptr;
    QGroupBox* m_grpEngines = nullptr;
    QGroupBox* m_grpRange = nullptr;
    QGroupBox* m_grpQuery = nullptr;
    QRadioButton* m_rbAllEngines = nullptr;
    QRadioButton* m_rbCategory = nullptr;
    QRadioButton* m_rbEngine = nullptr;
    QRadioButton* m_rbSpecified = nullptr;
    QLineEdit* m_edtSpecified = nullptr;
    QPushButton* m_btnChoose = nullptr;
    QRadioButton* m_rbAllData = nullptr;
    QRadioButton* m_rbNewest = nullptr;
    QRadioButton* m_rbToday = nullptr;
    QRadioButton* m_rbQueryResult = nullptr;
    QRadioButton* m_rbFavourites = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QProgressBar* m_progress = nullptr;
};

} // namespace torvane
