#pragma once
// The engine wizard's window: the analysis of a category page runs off the window's thread, its
// log lines and progress arrive as it goes, and "确定(&C)" hands the results to the editor. Once
// the templates are made, the window shows the engine's check: per field the sample pages where
// its template found a value, and which template failed when the check did not pass.
// Also the small dialog that asks for the address of the next list page.

#include "base/BackgroundJob.h"
#include "harvest/EngineWizard.h"

#include <QDialog>

#include <atomic>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QLabel;
class QTableWidget;
class QPushButton;

namespace torvane {

class TfrmInput : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInput(QWidget* parent = nullptr);
    QString address() const;
    QLineEdit* edit() const { return m_edit; }

public Q_SLOTS:
    void tryAccept();

private:
    QLineEdit* m_edit = nullptr;
};

class TfrmTaskGuid : public QDialog {
    Q_OBJECT
public:
    TfrmTaskGuid(const QList<TCom>& fields, const WizardKeywords& keywords, QWidget* parent = nullptr);
    ~TfrmTaskGuid() override;

    // The results "确定(&C)" hands over (read after the dialog was accepted).
    QString listTemplate() const { return m_wizard.listTemplate(); }
    QString detailPattern() const { return m_wizard.detailPattern(); }
    QStringList fieldResults() const { return m_wizard.fieldResults(); }
    bool verified() const { return m_wizard.verified(); }
    // The check of the engine the analysis made (ran only when the analysis ended).
    const WizardCheck& check() const { return m_wizard.check(); }
    int siteEncoding() const { return m_wizard.siteEncoding(); }

    // The analysis is running.
    bool busy() const { return m_job.running(); }
    QString logText() const;

public Q_SLOTS:
    void browse();
    void done(int result) override;

private:
    void startJob(std::function<TEngineWizard::Outcome(const WizardHooks&)> step);
    void stepEnded(TEngineWizard::Outcome outcome);
    void showCheck();
    void stop();

    TEngineWizard m_wizard;
    QLineEdit* m_url = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_checkText = nullptr;
    QTableWidget* m_checkTable = nullptr;
    QCheckBox* m_debug = nullptr;
    QCheckBox* m_referer = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_ok = nullptr;
    BackgroundJob m_job;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

} // namespace torvane
