#pragma once
// Copies of a password shown in clear: marked secret for clipboard managers
// and taken back out of the clipboard after a delay.
#include <QClipboard>
#include <QObject>
#include <QString>
#include <QTimer>

class QLineEdit;

namespace quillo {

// The format clipboard managers honour: data that carries it with the
// value below is kept out of their history.
extern const char* const kPasswordHintFormat; // "x-kde-passwordManagerHint"
extern const char* const kPasswordHintSecret; // "secret"

// Watches one password edit. Whatever goes into the clipboard or the X
// selection from it while it shows its text (copy, cut, or selecting on
// X11) is put back there marked secret, and cleared after the delay the
// settings give (GetClipboardClearSeconds) when the clipboard still holds
// that marked copy then; whatever was copied after it is left alone. A
// copy still held when the guard ends (the window closes) is cleared then.
// The guard is a child of the edit and lives as long as it.
class QuSecretCopyGuard : public QObject {
    Q_OBJECT
public:
    explicit QuSecretCopyGuard(QLineEdit* edit);
    ~QuSecretCopyGuard() override;

signals:
    // The delay of the copy in mode ran out; cleared tells whether the
    // clipboard still held it and was cleared.
    void CopyExpired(QClipboard::Mode mode, bool cleared);

private:
    struct Copy {
        QTimer timer;
        QString text;
    };
    void ClipboardChanged(QClipboard::Mode mode);
    void Expire(QClipboard::Mode mode);
    // True when the clipboard in mode holds the marked copy of text.
    static bool Holds(QClipboard::Mode mode, const QString& text);
    Copy& Of(QClipboard::Mode mode) { return mode == QClipboard::Selection ? m_selection : m_clipboard; }

    QLineEdit* m_edit;
    Copy m_clipboard;
    Copy m_selection;
    bool m_marking = false;
};

} // namespace quillo
