#pragma once
// Small "profile" files of the program directory (Update.ini, ver.ini): "[section]" lines
// followed by "key=value" lines, read and written as UTF-8. Section and key names compare
// without regard to case; every other line of the file is kept as it is when a value is written.

#include <QString>

namespace torvane {

// The value of key in section; def when the file, the section or the key is missing.
QString ReadProfileString(const QString& file, const QString& section, const QString& key,
                          const QString& def = QString());

// Sets key in section, adding the section and the key when missing and creating the file when
// needed. The file is replaced as a whole (written beside it, then renamed), so a crash never
// leaves half a file. Line breaks inside the value become blanks: a value is one line.
bool WriteProfileString(const QString& file, const QString& section, const QString& key,
                        const QString& value);

} // namespace torvane
