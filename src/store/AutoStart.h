#pragma once
// The log-on start entry: an XDG autostart file "torvane.desktop" in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart). Written when the user turns automatic
// start on, removed when it is turned off; never read back.

#include <QString>

namespace torvane {

QString AutoStartFile();
// An argument of the entry's Exec line: quoted and escaped so the desktop reads it back as the
// same text whatever it holds (blanks, quotes, backquotes, dollar and percent signs, backslashes).
QString DesktopExecArgument(const QString& argument);
// on: writes the entry running programPath with the argument "aa"; off: removes it if present.
bool SetAutoStart(bool on, const QString& programPath);

} // namespace torvane
