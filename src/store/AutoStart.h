#pragma once
// The log-on start entry: an XDG autostart file "torvane.desktop" in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart). Written when the user turns automatic
// start on, removed when it is turned off; never read back.

#include <QString>

namespace torvane {

QString AutoStartFile();
// on: writes the entry running programPath with the argument "aa"; off: removes it if present.
bool SetAutoStart(bool on, const QString& programPath);

} // namespace torvane
