#pragma once
// The harvest run in the main window: the start and stop commands, the run's rows, records and
// status texts, debug mode with its log, the after-run countdown, and the run's report when it
// ends with a problem.

#include "ui/WaitCursor.h"
#include "harvest/MainThread.h"
#include "harvest/ui/RunReportDlg.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QAction;
class QTreeWidget;

namespace torvane {

class TEngineLibrary;
class TResultList;
class TWindowHost;

class THarvestView : public QObject, public HarvestOwner {
    Q_OBJECT
public:
    // engines: the engine lists a run starts from; results: the list that shows the run's rows.
    THarvestView(TWindowHost* main, TEngineLibrary* engines, TResultList* results);
    ~THarvestView() override;

    THarvestRun& run() { return *m_run; }
    // The start command: checks the keyword on the keyword tab, then starts a run over the
    // checked rows of the current engine list. False when nothing started.
    bool startSearch();
    void stopSearch();
    void setDebugMode(bool on);

    // HarvestOwner
    void showStatus(const QString& text, int panel) override;
    void runStateChanged(bool running) override;
    void debugLog(const QString& line) override;
    void saveProgress(int done, int total) override;
    void busy(bool on) override;
    void runStopped(bool natural) override;
    void closeSys(int action, int seconds) override;
    void closeSysSkipped(int action, const QString& error) override;

    // The report window of the last run that ended with a problem (null when none is shown).
    TfrmRunReport* reportDialog() const { return m_reportDialog; }

Q_SIGNALS:
    // A run ended; text says how ("搜索完成：N 条记录" or the problem), for a desktop notification.
    void runEnded(const QString& text);

private:
    // An engine of the run changed: its entry and its status and page texts; shown in the row of
    // the run's list that holds that engine.
    void showEngine(const TEngine& engine, const QString& statusText, const QString& pagesText);

    TWindowHost* m_main;
    TEngineLibrary* m_engines;
    TResultList* m_results;
    QAction* m_debugAction = nullptr;
    THarvestRun* m_run;
    QTreeWidget* m_runList = nullptr;
    std::optional<WaitCursor> m_wait; // while the run saves
    QPointer<TfrmRunReport> m_reportDialog;
};

} // namespace torvane
