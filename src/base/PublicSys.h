#pragma once
// Small helpers shared by every subsystem.

#include <QString>

namespace torvane {

// The directory of the running program with a trailing separator; every file name of the
// program is built from it.
QString ProgramDir();

// Digit value: every character that is not 0-9 is dropped and the remaining digits are read as a
// decimal integer; no digit left, or a number beyond 32 bits, gives 1.
int DigitsToInt(const QString& text);

// Trims blanks and control characters at both ends (codes 0-32).
QString TrimControls(const QString& text);

} // namespace torvane
