#pragma once
// Everything the main window asks of the user or shows in passing goes
// through this interface: the OK/Cancel question, the file choosers and the
// toast notification. The program uses the Qt dialogs (QuQtPrompts); tests
// install a scripted implementation.
#include <QString>

class QWidget;

namespace quillo {

class QuPrompts {
public:
    virtual ~QuPrompts() = default;
    // OK/Cancel question; true for OK. Modal: returns after the user answered.
    virtual bool Confirm(QWidget* parent, const QString& text) = 0;
    // An existing file to open; "" when the user cancelled.
    virtual QString OpenFileName(QWidget* parent, const QString& filter,
                                 const QString& defaultSuffix) = 0;
    // A file name to create (the file need not exist); "" when cancelled.
    virtual QString SaveFileName(QWidget* parent, const QString& filter,
                                 const QString& defaultSuffix) = 0;
    // Told of every toast the window shows (key and its text).
    virtual void ToastShown(const QString& key, const QString& text)
    {
        (void)key;
        (void)text;
    }
};

// The real dialogs.
class QuQtPrompts : public QuPrompts {
public:
    bool Confirm(QWidget* parent, const QString& text) override;
    QString OpenFileName(QWidget* parent, const QString& filter,
                         const QString& defaultSuffix) override;
    QString SaveFileName(QWidget* parent, const QString& filter,
                         const QString& defaultSuffix) override;
};

} // namespace quillo
