/*
 * Hands each dialog to the handler held in one global, or to QDialog::exec while that is empty.
 */
#include "ui/Dialogs.h"

#include <QDialog>

namespace torvane {

namespace {
DialogHandler g_handler;
} // namespace

int ExecDialog(QDialog* dialog)
{
    if (g_handler)
        return g_handler(dialog);
    return dialog->exec();
}

void SetDialogHandler(DialogHandler handler)
{
    g_handler = std::move(handler);
}

} // namespace torvane
