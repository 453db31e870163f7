/*
 * Implements the prompts with modal Qt dialogs: a message box for the OK/Cancel question, and one
 * file-dialog helper shared by open and save. Each call returns only after the user has answered.
 */
#include "Prompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace quillo {

namespace {

QString RunFileDialog(QWidget* parent, const QString& filter,
                      const QString& defaultSuffix, bool save)
{
    QFileDialog dialog(parent);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(defaultSuffix);
    // Save mode accepts any name and asks before overwriting an existing file; open mode accepts
    // only a file that exists.
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    // A cancelled dialog or an empty selection gives an empty string, which callers read as
    // cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

} // namespace

bool QuQtPrompts::Confirm(QWidget* parent, const QString& text)
{
    // The dialog takes the parent's window title, or none without a parent.
    QMessageBox box(QMessageBox::Question, parent ? parent->windowTitle() : QString(),
                    text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    // Cancel is the default button, so pressing Enter does not confirm.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

QString QuQtPrompts::OpenFileName(QWidget* parent, const QString& filter,
                                  const QString& defaultSuffix)
{
    return RunFileDialog(parent, filter, defaultSuffix, false);
}

QString QuQtPrompts::SaveFileName(QWidget* parent, const QString& filter,
                                  const QString& defaultSuffix)
{
    return RunFileDialog(parent, filter, defaultSuffix, true);
}

} // namespace quillo
