/*
 * Implements the window's dialogs: confirmation, message, text input and notice boxes, file
 * choosers for open and save, and loading Qt's own Chinese translations. Each dialog runs modally
 * through exec. Those given a parent hand the keyboard back to the parent's window through
 * ReturnFocus once they close. Confirmation and message boxes take the parent window's title as
 * their caption and show their text as plain text. The notice box has no parent and takes the
 * window style sheet itself.
 */
#include "Prompts.h"

#include "QuStyle.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTranslator>

#include <memory>

namespace quillo {

namespace {

// Gives the keyboard back to the window that asked, so that the field its
// next step needs (which the window focuses) takes the first keys typed.
void ReturnFocus(QWidget* parent)
{
    if (!parent)
        return;
    QWidget* window = parent->window();
    window->activateWindow();
    window->raise();
}

QString RunFileDialog(QWidget* parent, const QuFileQuestion& question, bool save)
{
    QFileDialog dialog(parent);
    dialog.setNameFilter(question.filter);
    dialog.setDefaultSuffix(question.defaultSuffix);
    if (!question.folder.isEmpty())
        dialog.setDirectory(question.folder);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // When saving with existingFileText set, Qt's overwrite question is turned off and the loop
    // below refuses existing files instead.
    const bool refuseExisting = save && !question.existingFileText.isEmpty();
    dialog.setOption(QFileDialog::DontConfirmOverwrite, refuseExisting);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    QString chosen;
    // Cancelling, or accepting with no selection, returns an empty string. A refused existing file
    // shows the warning and reopens the dialog, which keeps its folder.
    while (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        const QString file = dialog.selectedFiles().first();
        if (refuseExisting && QFileInfo::exists(file)) {
            QMessageBox::warning(&dialog, dialog.windowTitle(), question.existingFileText);
            continue;
        }
        chosen = file;
        break;
    }
    ReturnFocus(parent);
    return chosen;
}

} // namespace

void QuPrompts::PopupMenu(QMenu* menu, const QPoint& globalPos)
{
    menu->popup(globalPos);
}

bool QuQtPrompts::Confirm(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Question, parent ? parent->window()->windowTitle() : QString(),
                    text, QMessageBox::Ok | QMessageBox::Cancel, parent ? parent->window() : nullptr);
    // Questions quote record titles: user text, never markup.
    box.setTextFormat(Qt::PlainText);
    // Cancel is the default, so pressing Enter does not confirm.
    box.setDefaultButton(QMessageBox::Cancel);
    const bool ok = box.exec() == QMessageBox::Ok;
    ReturnFocus(parent);
    return ok;
}

QString QuQtPrompts::OpenFileName(QWidget* parent, const QuFileQuestion& question)
{
    return RunFileDialog(parent, question, false);
}

QString QuQtPrompts::SaveFileName(QWidget* parent, const QuFileQuestion& question)
{
    return RunFileDialog(parent, question, true);
}

bool UseQtTranslations(const QString& language)
{
    // One translator for the program's lifetime, loaded anew per language.
    static QPointer<QTranslator> translator;
    // Without an application object there is nowhere to install a translator, and the call reports
    // failure.
    if (!qApp)
        return false;
    // The current translator is removed for every language before anything new is loaded, so a
    // language other than "cn" leaves Qt's texts untranslated.
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    if (language != QLatin1String("cn"))
        return true;
    auto loaded = std::make_unique<QTranslator>(qApp);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // "qt" names the catalogue that pulls in the others (qtbase, ...).
    if (!loaded->load(chinese, QStringLiteral("qt"), QStringLiteral("_"), folder)
        && !loaded->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), folder))
        return false;
    QCoreApplication::installTranslator(loaded.get());
    // The QPointer lets the next call tell whether the translator still exists before removing it.
    translator = loaded.release(); // owned by the application object
    return true;
}

std::unique_ptr<QMessageBox> MakeNoticeBox(const QString& caption, const QString& text)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, caption, text,
                                             QMessageBox::NoButton);
    box->setObjectName(QStringLiteral("NoticeBox"));
    // It has no parent to take the window's look from; the buttons come
    // after the style sheet, which keeps icons off them.
    box->setStyleSheet(WindowStyleSheet());
    box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box->setTextFormat(Qt::PlainText);
    // Application modality plus stay-on-top keeps the notice in front and blocks every window
    // until it is answered.
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box->setDefaultButton(QMessageBox::Ok);
    return box;
}

bool QuQtPrompts::Notice(const QString& caption, const QString& text)
{
    const std::unique_ptr<QMessageBox> box = MakeNoticeBox(caption, text);
    // Only OK returns true; Cancel or closing the box returns false.
    return box->exec() == QMessageBox::Ok;
}

bool QuQtPrompts::InputText(QWidget* parent, const QString& caption, const QString& prompt,
                            const QString& okText, const QString& cancelText, QString& text)
{
    // The dialog belongs to the parent's window and stays on top of it.
    QInputDialog dialog(parent ? parent->window() : nullptr);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Normal);
    // Empty button texts keep Qt's default labels.
    if (!okText.isEmpty())
        dialog.setOkButtonText(okText);
    if (!cancelText.isEmpty())
        dialog.setCancelButtonText(cancelText);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    ReturnFocus(parent);
    // On cancel, text keeps its previous value.
    if (!accepted)
        return false;
    text = dialog.textValue();
    return true;
}

void QuQtPrompts::Message(QWidget* parent, const QString& text, const QString& okText)
{
    QMessageBox box(QMessageBox::Information, parent ? parent->window()->windowTitle() : QString(), text,
                    QMessageBox::Ok, parent ? parent->window() : nullptr);
    // Above the window, which itself stays on top; the text may come from a
    // server and is never read as markup.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setTextFormat(Qt::PlainText);
    // An empty okText keeps the standard OK label.
    if (!okText.isEmpty())
        box.button(QMessageBox::Ok)->setText(okText);
    box.exec();
    ReturnFocus(parent);
}

} // namespace quillo
