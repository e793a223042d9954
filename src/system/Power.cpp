/*
 * Maps an action index to a command line and starts it detached, or just prints it in a dry run.
 * Callers go through Power(), which hands out the replacement set by SetPower() or else the
 * built-in object.
 */
#include "system/Power.h"

#include <QProcess>
#include <QStringList>

#include <cstdio>

namespace torvane {

namespace {
PowerActions g_real;
// Not owned; null selects g_real, so a replacement must be unset before it is destroyed.
PowerActions* g_current = nullptr;
} // namespace

QStringList PowerCommand(int action)
{
    switch (action) {
    case PowerShutdown: return {QStringLiteral("systemctl"), QStringLiteral("poweroff")};
    case PowerRestart: return {QStringLiteral("systemctl"), QStringLiteral("reboot")};
    case PowerHibernate: return {QStringLiteral("systemctl"), QStringLiteral("hibernate")};
    case PowerStandBy: return {QStringLiteral("systemctl"), QStringLiteral("suspend")};
    case PowerMonitorOff:
        return {QStringLiteral("xset"), QStringLiteral("dpms"), QStringLiteral("force"), QStringLiteral("off")};
    default: return {};
    }
}

bool PowerActions::perform(int action)
{
    QStringList cmd = PowerCommand(action);
    if (cmd.isEmpty())
        return false;
    // Tested after the lookup, so an unknown index gives false in a dry run too.
    if (!qEnvironmentVariableIsEmpty("TORVANE_POWER_DRYRUN")) {
        std::fprintf(stderr, "power action (not performed): %s\n", qPrintable(cmd.join(QLatin1Char(' '))));
        return true;
    }
    const QString program = cmd.takeFirst();
    // True means the process was started, not that the system carried out the action.
    return QProcess::startDetached(program, cmd);
}

PowerActions& Power()
{
    return g_current ? *g_current : g_real;
}

void SetPower(PowerActions* power)
{
    g_current = power;
}

} // namespace torvane
