#pragma once
// File dialogs of the program. Every window asks for file names through these calls, so tests
// can supply the names without a dialog.

#include <QString>

#include <functional>

class QWidget;

namespace torvane {

enum class FileDialogKind { Open, Save };

// Receives the kind, the caption, the proposed file name and the filter; returns the chosen
// file, or an empty text for cancel.
using FileDialogHandler =
    std::function<QString(FileDialogKind kind, const QString& caption, const QString& proposed, const QString& filter)>;

// The name of a file to read; empty on cancel.
QString GetOpenFileName(QWidget* owner, const QString& caption, const QString& filter);
// The name of a file to write, starting from a proposed name; empty on cancel.
QString GetSaveFileName(QWidget* owner, const QString& caption, const QString& proposed, const QString& filter);

// Installs a handler (an empty one restores the real dialogs).
void SetFileDialogHandler(FileDialogHandler handler);

} // namespace torvane
