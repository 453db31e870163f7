// Drag and drop: text and text files dropped onto the window become a new
// note.
#include "MainForm.h"

#include "ui/list/RecordListView.h"
#include "ui/widgets/DropFilter.h"
#include "ui/widgets/Widgets.h"

#include "platform/core/TextBytes.h"

#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

namespace quillo {

namespace {

// The largest file IsTextFile accepts.
constexpr qint64 kMaxDropFileBytes = 102400;

// The first local file a drag names; empty when it names none.
QString FirstDroppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return QString();
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return QString();
}

// A file's text (as DecodeTextBytes reads it); false when the file cannot
// be read or is no text: one that holds a NUL once decoded (a binary file,
// or UTF-16 without its byte-order mark) would be stored cut.
bool ReadTextFile(const QString& path, QString* text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *text = DecodeTextBytes(file.read(kMaxDropFileBytes));
    return !text->contains(QChar(0));
}

// Whether the file IsTextFile accepts also reads as text.
bool ReadsAsText(const QString& path, QString* text)
{
    return IsTextFile(path) && ReadTextFile(path, text);
}

// The lines of a text, split at CR LF, CR or LF; a break at the end opens
// no further line.
QStringList SplitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines << text.mid(start);
    return lines;
}

} // namespace

bool TMainForm::DropTextUsable(const QMimeData* data)
{
    if (!data)
        return false;
    const QString file = FirstDroppedFile(data);
    QString text;
    if (!file.isEmpty())
        return ReadsAsText(file, &text); // a text file never gives an empty text
    return data->hasText() && !data->text().isEmpty();
}

QString TMainForm::ReadDropText(const QMimeData* data) const
{
    if (!data)
        return QString();
    const QString file = FirstDroppedFile(data);
    if (!file.isEmpty()) {
        QString text;
        if (!ReadsAsText(file, &text))
            return QString();
        QString note = QStringLiteral("## ") + QFileInfo(file).completeBaseName() +
                       QStringLiteral("\n\r");
        for (const QString& line : SplitLines(text))
            note += line + QStringLiteral("\r\n");
        return note;
    }
    return data->hasText() ? data->text() : QString();
}

void TMainForm::NewNoteFromText(const QString& text)
{
    m_note->NewNoteFromText(text);
}

void TMainForm::InstallDropTargets()
{
    auto* filter = new QuDropFilter(
        this, [](const QMimeData* data) { return DropTextUsable(data); },
        [this](QWidget* target, const QMimeData* data) {
            Guarded("DragDrop", [this, target, data] {
                const QString text = ReadDropText(data);
                if (target == ListBoxRecent || target == ButtonCreateDb || target == ButtonOpenDb)
                    HideDrawer();
                NewNoteFromText(text);
            });
        });
    for (QWidget* target : std::initializer_list<QWidget*>{
             m_list->DropTarget(), ToolBarHead, toolAdd, toolView, m_note->DropTarget(), toolSync, toolBack,
             toolEdit, ListBoxRecent, ButtonCreateDb, ButtonOpenDb})
        filter->AddTarget(target);
    for (QWidget* target : m_options->DropTargets())
        filter->AddTarget(target);
}

} // namespace quillo
