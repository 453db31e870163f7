#pragma once
// Everything the main window asks of the user or shows in passing goes
// through this interface: the OK/Cancel question, the file choosers and the
// toast notification. The program uses the Qt dialogs (QuQtPrompts); tests
// install a scripted implementation.
#include <QPoint>
#include <QString>

#include <memory>

class QMenu;
class QMessageBox;
class QWidget;

namespace quillo {

// What a file chooser offers and where it starts.
struct QuFileQuestion {
    // Qt name filters, ";;" between them; the first is the one chosen.
    QString filter;
    QString defaultSuffix;
    // The folder the chooser opens in.
    QString folder;
    // Save only. Empty: choosing an existing file asks whether to replace
    // it. Otherwise no replacing is offered: an existing file is refused
    // with this text and the chooser stays open.
    QString existingFileText;
};

class QuPrompts {
public:
    virtual ~QuPrompts() = default;
    // OK/Cancel question; true for OK. Modal: returns after the user answered.
    virtual bool Confirm(QWidget* parent, const QString& text) = 0;
    // An existing file to open; "" when the user cancelled.
    virtual QString OpenFileName(QWidget* parent, const QuFileQuestion& question) = 0;
    // A file name to create (the file need not exist); "" when cancelled.
    virtual QString SaveFileName(QWidget* parent, const QuFileQuestion& question) = 0;
    // The launch notice: an information box with OK and Cancel whose text
    // is plain text; true for OK. Modal: returns after the user answered.
    virtual bool Notice(const QString& caption, const QString& text) = 0;
    // Told of every toast the window shows (key and its text).
    virtual void ToastShown(const QString& key, const QString& text)
    {
        (void)key;
        (void)text;
    }
    // Opens a popup menu at a screen point; returns at once.
    virtual void PopupMenu(QMenu* menu, const QPoint& globalPos);
    // One line of text asked under caption with prompt, the buttons named
    // okText and cancelText; false when cancelled (text is then untouched).
    // This base answers every question as cancelled.
    virtual bool InputText(QWidget* parent, const QString& caption, const QString& prompt,
                           const QString& okText, const QString& cancelText, QString& text)
    {
        (void)parent, (void)caption, (void)prompt, (void)okText, (void)cancelText, (void)text;
        return false;
    }
    // A message with one button named okText, shown as plain text above the
    // window. This base shows nothing.
    virtual void Message(QWidget* parent, const QString& text, const QString& okText)
    {
        (void)parent, (void)text, (void)okText;
    }
};

// The real dialogs. Each is a child of the parent's window and gives the
// keyboard back to that window when it closes.
class QuQtPrompts : public QuPrompts {
public:
    bool Confirm(QWidget* parent, const QString& text) override;
    QString OpenFileName(QWidget* parent, const QuFileQuestion& question) override;
    QString SaveFileName(QWidget* parent, const QuFileQuestion& question) override;
    bool Notice(const QString& caption, const QString& text) override;
    bool InputText(QWidget* parent, const QString& caption, const QString& prompt,
                   const QString& okText, const QString& cancelText, QString& text) override;
    void Message(QWidget* parent, const QString& text, const QString& okText) override;
};

// The box Notice shows: no owner window, yet kept above the window (which
// stays on top of others), application-modal, OK and Cancel, the
// information icon, the text never read as rich text.
std::unique_ptr<QMessageBox> MakeNoticeBox(const QString& caption, const QString& text);

// Makes Qt's own texts (stock buttons, file dialogs, context menus) speak
// the window's language: "cn" loads Qt's Chinese translations, any other
// language leaves Qt's English. False when the translations are missing.
bool UseQtTranslations(const QString& language);

} // namespace quillo
