#pragma once
// The template match test window: one extraction template tried on typed text or on a page
// fetched from the web, independently of any engine. Created once with the main window, stays
// on top, is shown again (not created again) from the tools menu and keeps its contents.

#include "base/BackgroundJob.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace torvane {

class TCommandHost;

class TfrmMBTest : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMBTest(QWidget* parent = nullptr);
    ~TfrmMBTest() override;

    // A page is being fetched.
    bool busy() const { return m_job.running(); }

public Q_SLOTS:
    void runTest();

private:
    void showResult(const QString& subject, const QString& templ);

    QRadioButton* m_textMode = nullptr;
    QRadioButton* m_pageMode = nullptr;
    QLineEdit* m_url = nullptr;
    QRadioButton* m_inet = nullptr;
    QRadioButton* m_socket = nullptr;
    QCheckBox* m_utf8 = nullptr;
    QPlainTextEdit* m_input = nullptr;
    QPlainTextEdit* m_template = nullptr;
    QPlainTextEdit* m_result = nullptr;
    QPushButton* m_test = nullptr;
    BackgroundJob m_job;
};

// Creates the test window for the host window and adds "采集模板匹配测试(&T)" to its tools menu
// of the host, which shows it.
TfrmMBTest* InstallTemplateTestTool(TCommandHost* host);

} // namespace torvane
