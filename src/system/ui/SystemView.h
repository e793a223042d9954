#pragma once
// The system commands of the main window: the system parameters dialog, the scheduled run's timer
// and the online indicator with its check.

#include <QObject>

class QTreeWidgetItem;

namespace torvane {

class TWindowHost;
class TOnlineIndicator;
class TOnlineMonitor;
class TScheduler;

class TSystemView : public QObject {
    Q_OBJECT
public:
    explicit TSystemView(TWindowHost* main);

    // Once the settings are loaded: the first online check and the online timer, and the
    // scheduling timer when scheduled runs are on.
    void start();

    TScheduler* scheduler() const { return m_scheduler; }
    TOnlineMonitor* onlineMonitor() const { return m_online; }
    TOnlineIndicator* onlineIndicator() const { return m_indicator; }

public Q_SLOTS:
    // "参数设置(&S)": the system parameters dialog.
    void showSettingsDialog();
    // Selects the scheduled-task node of the category tree and gives the start command.
    void startScheduledRun();

private:
    // The proxy and the addresses of the online check, from the settings.
    void applyOnlineSettings();
    // Makes a category node current again, so its engine list is filled anew.
    void selectAgain(QTreeWidgetItem* node);

    TWindowHost* m_main;
    TScheduler* m_scheduler;
    TOnlineMonitor* m_online = nullptr;
    TOnlineIndicator* m_indicator;
};

} // namespace torvane
