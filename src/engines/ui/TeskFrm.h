#pragma once
// The engine editor: one engine created or changed, its templates tried on a live page, filled in
// automatically from a sample page, and the site's login cookies captured.

#include "engines/EngineEditor.h"
#include "base/BackgroundJob.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace torvane {

class Database;

class TfrmTesk : public QDialog {
    Q_OBJECT
public:
    struct Context {
        Database* main = nullptr;
        Database* company = nullptr; // settings (maxpagecs)
        QString templateKey;
        QString programDir;          // with a trailing separator (help file)
        bool debugMode = false;
    };
    explicit TfrmTesk(const Context& context, QWidget* parent = nullptr);

    // A new engine for the category values handed over by the main window; kind 1 when the
    // keyword list is active.
    void openNew(const NewEngineTarget& target, int kind);
    // An existing engine; kind as above.
    void openEdit(int engineId, int kind);

    // After OK: the engine's id and its final kind.
    int engineId() const { return m_engineId; }
    int kind() const;
    bool isNew() const { return m_isNew; }
    // Engines that received this editor's templates through the template copy.
    const QList<int>& templatesCopiedTo() const { return m_copiedTo; }

    // Shows a cookie text (as the site login captured it) whole in the cookie box.
    void setCookieText(const QString& text);

    // The form as the controls hold it.
    EngineForm form() const;

    // Controls, for the main window's tests.
    QTabWidget* tabs() const { return m_tabs; }
    QTreeWidget* templateList() const { return m_lsvTemplates; }
    QTreeWidget* testList() const { return m_lsvTest; }
    // A match test or an automatic setup is fetching its pages (the window stays usable).
    bool busy() const { return m_job.running(); }

public Q_SLOTS:
    void tryAccept();
    void runTest();
    void autoSetup();
    void siteLogin();
    void showHelp();
    void saveTemplate();
    void insertSp();
    void clearTemplates();
    void openWizard();
    void batchUrls();
    void copyTemplates();

private:
    void setJobRunning(bool on);
    void buildEngineTab();
    void buildTemplateTab();
    void buildTestTab();
    void setKind(int kind);
    void fillTemplateRows();
    void loadEngine();
    void testTabShown();
    void failCheck(const QString& message, QWidget* field);
    QString templateText(int row) const;

    Context m_ctx;
    QList<TCom> m_fields;
    bool m_isNew = true;
    int m_engineId = 0;
    int m_openedKind = 0;
    NewEngineTarget m_target;
    bool m_templatesGenerated = false;
    QList<int> m_copiedTo;

    QTabWidget* m_tabs = nullptr;
    QRadioButton* m_rbCategory = nullptr;
    QRadioButton* m_rbKeyword = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_encoding = nullptr;
    QPlainTextEdit* m_note = nullptr;
    QLineEdit* m_indexUrl = nullptr;
    QLineEdit* m_listUrl = nullptr;
    QLineEdit* m_tableTemplate = nullptr;
    QLineEdit* m_nextUrl = nullptr;
    QLabel* m_pageLabel = nullptr;
    QLineEdit* m_pageCount = nullptr; // digits only, may be empty
    QLineEdit* m_pageParams = nullptr;
    QSpinBox* m_startPage = nullptr;
    QCheckBox* m_referer = nullptr;
    QCheckBox* m_pageNoReferer = nullptr;
    QLabel* m_cookieLabel = nullptr;
    QPlainTextEdit* m_cookie = nullptr;

    QTreeWidget* m_lsvTemplates = nullptr;
    QPlainTextEdit* m_template = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_clearAll = nullptr;

    QLineEdit* m_testUrl = nullptr;
    QTreeWidget* m_lsvTest = nullptr;
    QPlainTextEdit* m_testResult = nullptr;
    QPushButton* m_testButton = nullptr;
    QPushButton* m_autoButton = nullptr;
    BackgroundJob m_job; // the fetches of the match test and the automatic setup
};

} // namespace torvane
