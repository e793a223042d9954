#pragma once
// The updater's window: a progress bar, a status text and the buttons "立即升级" (start the
// upgrade on a worker thread) and "停止" (stop it; a partial download stays for a later resume).

#include "updater/Upgrade.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QCoreApplication;
class QLabel;
class QProgressBar;
class QPushButton;

namespace torvane::updater {

// Readies the updater's application as the desktop program readies its own: Qt's texts (the
// buttons of the question and message boxes) in Chinese, from the catalogues of the installation
// the program directory belongs to, or from Qt's folder.
void PrepareTorvupApplication(QCoreApplication* app, const QString& programDir);

class TfrmTorvup : public QWidget {
    Q_OBJECT
public:
    explicit TfrmTorvup(const QString& programDir, QWidget* parent = nullptr);
    ~TfrmTorvup() override;

    QPushButton* upgradeButton() const { return m_btnUpgrade; }
    QPushButton* stopButton() const { return m_btnStop; }
    QLabel* statusLabel() const { return m_status; }
    QProgressBar* progressBar() const { return m_progress; }
    bool busy() const;

    // Message and question boxes (tests replace them; the default shows the real boxes).
    std::function<void(const QString&)> showMessage;
    std::function<bool(const QString&)> askQuestion;
    // How the running main program is ended (tests replace it).
    std::function<EndOutcome(const QString&)> endProgram;

public Q_SLOTS:
    void upgradeNow();
    void stop();

Q_SIGNALS:
    void finished(int result);

private:
    class WindowUi;
    void finish(int runId, UpgradeResult result);
    void joinWorker();

    QString m_programDir;
    QProgressBar* m_progress;
    QLabel* m_status;
    QPushButton* m_btnUpgrade;
    QPushButton* m_btnStop;
    std::thread m_worker;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    int m_runId = 0;
    bool m_busy = false;
};

} // namespace torvane::updater
