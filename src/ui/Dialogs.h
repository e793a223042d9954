#pragma once
// Every modal dialog of the program is run through ExecDialog, so tests can fill in and close a
// dialog without a modal loop.

#include <functional>

class QDialog;

namespace torvane {

using DialogHandler = std::function<int(QDialog*)>;

// Runs the dialog modally (or hands it to the installed handler) and returns its result.
int ExecDialog(QDialog* dialog);
// Installs a handler (an empty one restores the modal loop).
void SetDialogHandler(DialogHandler handler);

} // namespace torvane
