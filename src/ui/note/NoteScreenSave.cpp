// The note page's saves: the open note stored on leave, what a refused save
// does (a record gone kept as a new one, the notebook's password asked, the
// user asked whether to discard), a save deferred while the store is busy,
// a drop made a new note and a version put back.
#include "NoteScreen.h"

#include "ui/widgets/Prompts.h"

#include "codec/CodecAdapters.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace quillo {

namespace {

// The text as the editor gives it back after holding it.
QString EditorForm(const QString& text)
{
    QTextDocument document;
    document.setPlainText(text);
    return document.toPlainText();
}

} // namespace

bool QuNoteScreen::SaveOpenNote()
{
    if (m_editorPath.isEmpty() || m_editorPath != m_uiState.Path)
        return true;
    return AutoSave();
}

bool QuNoteScreen::SettleOpenNote(bool quitting)
{
    if (SaveOpenNote())
        return true;
    switch (m_noteRefusal) {
    case NoteRefusal::Empty:
        // An emptied note never holds the editor; its stored text stays.
        return true;
    case NoteRefusal::Syncing:
        return false;
    case NoteRefusal::NeedsPassword:
        if (!quitting) {
            AskPasswordForNote();
            return false;
        }
        break;
    case NoteRefusal::None:
    case NoteRefusal::Other:
        break;
    }
    // One question for this road: the text is the user's to keep or drop.
    const QString cause =
        m_frame.Tr(m_noteRefusalKey.isEmpty() ? QStringLiteral("unknown-error") : m_noteRefusalKey);
    // The question belongs to the window, shown first when it was hidden;
    // the memo losing the focus to it is no leave.
    if (!window()->isVisible())
        m_host.BringWindowUp();
    m_askingAboutNote = true;
    const bool discard = m_frame.Prompts().Confirm(
        window(), cause + QStringLiteral("\n\n") + m_frame.Tr(QStringLiteral("msgDiscardNote")));
    m_askingAboutNote = false;
    if (discard) {
        DiscardNoteText();
        return true;
    }
    if (m_noteRefusal == NoteRefusal::NeedsPassword)
        AskPasswordForNote();
    else
        ShowEditorAgain();
    return false;
}

void QuNoteScreen::DiscardNoteText()
{
    MemoDoc->setPlainText(m_recordEdit.doc);
    EditUrl->setText(m_recordEdit.url);
    EditLogin->setText(m_recordEdit.login);
    EditPwd->setText(m_recordEdit.password);
    LabelDoc->setVisible(m_recordEdit.doc.isEmpty());
    m_noteRefusal = NoteRefusal::None;
}

void QuNoteScreen::ShowEditorAgain()
{
    const int32_t page = m_frame.CurrentPageCode();
    if (page != QuPageRecord && page != QuPageNewRecord) {
        if (m_recordEdit.uuid.isEmpty()) {
            m_frame.ShowPage(QuPageNewRecord);
        } else {
            m_frame.ShowPage(QuPageRecord);
            SetEditMode(true);
        }
    } else if (PanelDetailRight->isHidden()) {
        SetEditMode(true);
    }
    MemoDoc->setFocus(Qt::OtherFocusReason);
}

void QuNoteScreen::AskPasswordForNote()
{
    // Nothing is read or written under the old password any more; the list
    // comes back when the notebook opens with the new one.
    m_notePendingPassword = true;
    if (m_data.IsOpen()) {
        m_data.CloseDatabase();
        m_host.NotebookClosed();
    }
    m_frame.ShowPage(QuPageOpenDatabase);
}

void QuNoteScreen::SaveNoteAfterPassword()
{
    m_notePendingPassword = false;
    if (!m_data.IsOpen() || m_editorPath != m_uiState.Path)
        return;
    if (!AutoSave())
        ShowEditorAgain();
}

void QuNoteScreen::CancelNotePassword()
{
    if (!m_notePendingPassword)
        return;
    m_notePendingPassword = false;
    ShowEditorAgain();
}

bool QuNoteScreen::KeepAsNewNote(QuRecord& record)
{
    const QString gone = record.uuid;
    const std::optional<QuNoteRow> row = m_host.NoteRow(gone);
    const bool favorite = row && row->favorite;
    const QString tags = row ? row->tags : QString();
    QuRecord copy = record;
    copy.uuid.clear();
    if (m_data.CreateRecord(copy) != QuResultDone)
        return false;
    // The copy keeps what the user gave the record: its lock first, so
    // that its text is never readable without the password for longer
    // than this step.
    if (!m_recordPassword.isEmpty() &&
        m_data.SetRecordLock(copy.uuid, QString(), m_recordPassword, QString()) != QuResultDone)
        m_recordPassword.clear();
    if (favorite)
        m_data.SetFavorite(true, copy.uuid);
    for (const QString& tag : tags.split(QLatin1Char(','), Qt::SkipEmptyParts))
        m_data.SetRecordTag(copy.uuid, tag, true);
    m_host.RecordGone(gone);
    m_host.RecordChanged(copy.uuid);
    record = copy;
    m_frame.ShowToast(QStringLiteral("msgNoteSavedAsNew"));
    return true;
}

bool QuNoteScreen::AutoSave()
{
    m_noteRefusal = NoteRefusal::None;
    if (m_frame.IsSyncing()) {
        // Made when the job that holds the store ends.
        m_saveAfterJobs = true;
        m_noteRefusal = NoteRefusal::Syncing;
        return false;
    }
    const QString doc = MemoText();
    const QString url = EditUrl->text();
    const QString login = EditLogin->text();
    const QString password = EditPwd->text();
    if (doc == m_recordEdit.doc && url == m_recordEdit.url && login == m_recordEdit.login &&
        password == m_recordEdit.password)
        return true;
    if (doc.isEmpty()) {
        // Nothing is stored without a body; a body emptied, or link fields
        // typed under no body, are told rather than dropped.
        if (!m_recordEdit.doc.isEmpty() || !url.isEmpty() || !login.isEmpty() ||
            !password.isEmpty()) {
            m_frame.ShowToast(QStringLiteral("msgNoteEmpty"));
            m_noteRefusal = NoteRefusal::Empty;
            return false;
        }
        return true;
    }
    if (!m_data.IsOpen()) {
        // The notebook was closed under the note (its password is asked).
        m_noteRefusal = m_editorPath == m_uiState.Path ? NoteRefusal::NeedsPassword : NoteRefusal::Other;
        m_noteRefusalKey = QStringLiteral("password-needed");
        m_frame.ShowToast(m_noteRefusalKey);
        return false;
    }
    QuRecord record;
    record.uuid = m_recordEdit.uuid;
    record.doc = doc;
    record.url = url;
    record.url_account = login;
    record.url_password = password;
    record.title = TitleFromNote(doc);
    record.password = m_recordPassword;
    const bool create = record.uuid.isEmpty();
    int result = create ? m_data.CreateRecord(record) : m_data.UpdateRecord(record);
    // Deleted by another program or a sync while it was open: the text is
    // kept as a new record, as a sync keeps both sides of a conflict.
    const bool keptAsNew = result == QuResultNotFound && !create &&
                           m_data.LastFault() == QuFaultNoRecord && KeepAsNewNote(record);
    if (keptAsNew)
        result = QuResultDone;
    if (result != QuResultDone) {
        const QuFault fault = m_data.LastFault();
        m_noteRefusal = (fault == QuFaultKeyRefused && m_editorPath == m_uiState.Path)
                            ? NoteRefusal::NeedsPassword
                            : NoteRefusal::Other;
        m_noteRefusalKey = result == QuResultWrongPassword
                               ? QStringLiteral("password-needed")
                               : m_host.FailureKey(QStringLiteral("unknown-error"));
        m_frame.ShowToast(m_noteRefusalKey);
        return false;
    }
    // The record's row takes the stored title and link bit; a new note's
    // row comes first when the view lists it (a copy's row is in already).
    if (!keptAsNew)
        m_host.RecordStored(record, create);
    if (create || keptAsNew) {
        m_recordEdit.uuid = record.uuid;
        // The new note's row is the current one, so later saves update it.
        m_host.SetCurrentRecord(record.uuid);
        m_host.SelectRecordRow(record.uuid);
    }
    m_recordEdit.doc = doc;
    m_recordEdit.url = url;
    m_recordEdit.login = login;
    m_recordEdit.password = password;
    m_host.StoreChanged();
    return true;
}

void QuNoteScreen::SaveDeferredNote()
{
    if (!m_saveAfterJobs)
        return;
    m_saveAfterJobs = false;
    SaveOpenNote();
}

// ---------------------------------------------------------------- drop

void QuNoteScreen::NewNoteFromText(const QString& text)
{
    if (text.isEmpty() || !m_data.IsOpen())
        return;
    // The note in the editor is saved before the drop replaces it; when
    // that save is refused, so is the drop, and the note stays as it is.
    const int32_t page = m_frame.CurrentPageCode();
    const bool noteShown = page == QuPageRecord || page == QuPageNewRecord || !m_recordEdit.uuid.isEmpty();
    const bool changed = MemoDoc->toPlainText() != EditorForm(m_recordEdit.doc) ||
                         EditUrl->text() != m_recordEdit.url ||
                         EditLogin->text() != m_recordEdit.login ||
                         EditPwd->text() != m_recordEdit.password;
    if (noteShown && changed && !AutoSave())
        return;

    ClearEditor();
    MemoDoc->setPlainText(text);
    AutoSave();
    m_frame.ShowPage(QuPageRecord);
    SetEditMode(true);
}

// ---------------------------------------------------------------- versions

void QuNoteScreen::RestoreVersion(const QString& uuid, int32_t versionId)
{
    if (uuid.isEmpty())
        return;
    // The editor's note is saved first, so the restore is not overwritten
    // by a later leave of the editor.
    if (!SettleOpenNote())
        return;
    if (!m_data.RestoreVersion(uuid, versionId)) {
        m_frame.ShowToast(m_host.FailureKey(QStringLiteral("unknown-error")));
        return;
    }
    m_host.StoreChanged();
    m_host.RecordChanged(uuid);
    m_editorPath.clear();
    OpenRecord(uuid);
}

} // namespace quillo
