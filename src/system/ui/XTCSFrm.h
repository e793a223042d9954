#pragma once
// The system parameters dialog "选项": harvest, proxy, start-up and after-run settings on one
// page, the scheduled run on the other. OK checks the values, stores every setting and updates the
// process-wide settings at once; Cancel changes nothing.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QTreeWidget;

namespace torvane {

class TWindowHost;
class TScheduler;

class TfrmXTCS : public QDialog {
    Q_OBJECT
public:
    // scheduler: its mark is cleared and its timer set on confirmation (may be null).
    TfrmXTCS(TWindowHost* main, TScheduler* scheduler, QWidget* parent = nullptr);

    // The engine ids of the scheduled run as edited so far.
    QString engineIds() const { return m_engineIds; }

public Q_SLOTS:
    void addEngines();
    void deleteEngine();
    void clearEngines();
    // OK: refused during a run, then the checks, then every setting stored.
    void confirm();

private:
    void buildGeneralPage(QWidget* page);
    void buildSchedulePage(QWidget* page);
    void buildSitesPage(QWidget* page);
    void fill();
    void loadEngineList();
    void store();
    QWidget* controlOf(const QString& key) const;

    TWindowHost* m_main;
    TScheduler* m_scheduler;
    QString m_engineIds;

    QTabWidget* m_pages = nullptr;
    QCheckBox* m_chkAutoStart = nullptr;
    QCheckBox* m_chkAutoGJ = nullptr;
    QComboBox* m_cbAutoGJIndex = nullptr;
    QCheckBox* m_chkQYSLXZ = nullptr;
    QSpinBox* m_seSearchSLXZ = nullptr;
    QSpinBox* m_seSearchTopSecond = nullptr;
    QSpinBox* m_seMaxThread = nullptr;
    QSpinBox* m_seMaxSearch = nullptr;
    QSpinBox* m_seSiteConnections = nullptr;
    QSpinBox* m_seSiteDelayMs = nullptr;
    QLineEdit* m_edtCaFile = nullptr;
    QSpinBox* m_seSearchTimeOut = nullptr;
    QComboBox* m_cbAutoSave = nullptr;
    QSpinBox* m_seMaxPerPage = nullptr;
    QCheckBox* m_chkPory = nullptr;
    QLineEdit* m_edtPoryAddress = nullptr;
    QLineEdit* m_edtPoryPort = nullptr;

    QCheckBox* m_chkTeskAuto = nullptr;
    QTimeEdit* m_dtpStartTime = nullptr;
    QCheckBox* m_chkTeskAutoEnd = nullptr;
    QTimeEdit* m_dtpEndTime = nullptr;
    QCheckBox* m_chkWeek[7] = {};
    QTreeWidget* m_lsvEngine = nullptr;
};

} // namespace torvane
