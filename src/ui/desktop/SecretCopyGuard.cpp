#include "SecretCopyGuard.h"

#include "settings/Settings.h"
#include "ui/widgets/Widgets.h"

#include <QAction>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>

#include <memory>

namespace quillo {

const char* const kPasswordHintFormat = "x-kde-passwordManagerHint";
const char* const kPasswordHintSecret = "secret";

QuSecretCopyGuard::QuSecretCopyGuard(QLineEdit* edit) : QObject(edit), m_edit(edit)
{
    for (QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        Copy& copy = Of(mode);
        copy.timer.setSingleShot(true);
        connect(&copy.timer, &QTimer::timeout, this, [this, mode] { Expire(mode); });
    }
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this,
            [this](QClipboard::Mode mode) { ClipboardChanged(mode); });
}

QuSecretCopyGuard::~QuSecretCopyGuard()
{
    // A copy that would have been cleared soon does not outlive the window
    // (nor go to a clipboard manager that keeps the data of a closing
    // program).
    if (!QGuiApplication::instance())
        return;
    // The clearing below is no copy to look at, and the edit is going.
    disconnect(QGuiApplication::clipboard(), nullptr, this, nullptr);
    for (QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        if (Of(mode).timer.isActive() && Holds(mode, Of(mode).text))
            QGuiApplication::clipboard()->clear(mode);
    }
}

bool QuSecretCopyGuard::Holds(QClipboard::Mode mode, const QString& text)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
    return data && data->data(QLatin1String(kPasswordHintFormat)) == kPasswordHintSecret
           && data->text() == text;
}

void QuSecretCopyGuard::ClipboardChanged(QClipboard::Mode mode)
{
    if (m_marking || mode == QClipboard::FindBuffer)
        return;
    // Only a password its reveal button shows can be copied from the edit:
    // QLineEdit copies nothing from a masked edit, the same edit in clear
    // without that button holds plain text (a file name), and a copy or a
    // cut goes into the clipboard while the selection is still there.
    const QAction* reveal = RevealActionOf(m_edit);
    if (!reveal || !reveal->isChecked() || !m_edit->hasSelectedText())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData(mode);
    if (!data || data->hasFormat(QLatin1String(kPasswordHintFormat)))
        return;
    const QString text = m_edit->selectedText();
    if (data->text() != text)
        return;
    auto marked = std::make_unique<QMimeData>();
    marked->setText(text);
    marked->setData(QLatin1String(kPasswordHintFormat), kPasswordHintSecret);
    m_marking = true;
    clipboard->setMimeData(marked.release(), mode); // the clipboard owns it
    m_marking = false;
    Copy& copy = Of(mode);
    copy.text = text;
    copy.timer.start(GetClipboardClearSeconds() * 1000);
}

void QuSecretCopyGuard::Expire(QClipboard::Mode mode)
{
    Copy& copy = Of(mode);
    const bool held = Holds(mode, copy.text);
    if (held)
        QGuiApplication::clipboard()->clear(mode);
    copy.text.clear();
    emit CopyExpired(mode, held);
}

} // namespace quillo
