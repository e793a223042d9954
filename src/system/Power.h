#pragma once
// After-run power actions: shut down, restart, hibernate, stand by, monitor off. The real actions
// go through the system's service manager and the X display; tests install a recording stand-in,
// and with TORVANE_POWER_DRYRUN set in the environment the actions are only reported.

#include <QString>

namespace torvane {

enum PowerAction { PowerShutdown = 0, PowerRestart = 1, PowerHibernate = 2, PowerStandBy = 3, PowerMonitorOff = 4 };

class PowerActions {
public:
    virtual ~PowerActions() = default;
    // Performs the action of an index; other indexes do nothing. False when nothing was done.
    virtual bool perform(int action);
};

// The command line of an action ("systemctl poweroff" ...), empty for an unknown index.
QStringList PowerCommand(int action);

PowerActions& Power();
// Replaces the power actions (nullptr restores the real ones). The caller keeps ownership.
void SetPower(PowerActions* power);

} // namespace torvane
