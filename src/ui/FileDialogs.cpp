/*
 * Both questions go to one shared global handler, which tells them apart by the kind it receives,
 * or to Qt's static dialogs while it is empty.
 */
#include "ui/FileDialogs.h"

#include <QFileDialog>

namespace torvane {

namespace {
FileDialogHandler g_handler;
} // namespace

QString GetOpenFileName(QWidget* owner, const QString& caption, const QString& filter)
{
    // No name is proposed for reading, so the handler gets an empty text here.
    if (g_handler)
        return g_handler(FileDialogKind::Open, caption, QString(), filter);
    return QFileDialog::getOpenFileName(owner, caption, QString(), filter);
}

QString GetSaveFileName(QWidget* owner, const QString& caption, const QString& proposed, const QString& filter)
{
    if (g_handler)
        return g_handler(FileDialogKind::Save, caption, proposed, filter);
    return QFileDialog::getSaveFileName(owner, caption, proposed, filter);
}

void SetFileDialogHandler(FileDialogHandler handler)
{
    g_handler = std::move(handler);
}

} // namespace torvane
