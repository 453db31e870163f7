#pragma once
// The note page (PageDetail): new notes, opening and showing a record, the
// editor (the memo over the link fields) and the rendered view, saving on
// leave, versions put back and the note appearance with its dialog. The
// screen is the page widget; it builds and owns its widgets and asks the
// frame and its host for what lies outside the page.
#include "ui/widgets/Frame.h"

#include "settings/Settings.h"
#include "store/QuData.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QAction;
class QIcon;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;

namespace quillo {

class QuMarkdownView;

// The note appearance in effect: font size and ARGB colours.
struct QuDocUi {
    int32_t fontSize = 14;
    uint32_t fontColor = 0xFF000000u;
    uint32_t bkColor = 0xFFFFFFFFu;
};

// The screen's copy of the open record as last stored or loaded; an empty
// uuid means a new note not stored yet.
struct QuRecordEdit {
    QString uuid;
    QString doc;
    QString url;
    QString login;
    QString password;
};

// What the note page knows of a record's row in the list.
struct QuNoteRow {
    QString title;
    QString tags; // comma separated
    bool locked = false;
    bool favorite = false;
};

// What the note page needs from the rest of the window: the record list,
// the password page, the sync dot, the link opener and the desktop.
class QuNoteHost {
public:
    // The list's row of a record; none when the list shows no row for it.
    virtual std::optional<QuNoteRow> NoteRow(const QString& uuid) const = 0;
    // The editor stored a record (created: a new note): its row follows.
    virtual void RecordStored(const QuRecord& stored, bool created) = 0;
    // The store changed a record behind the list: its row is read again.
    virtual void RecordChanged(const QString& uuid) = 0;
    // The record is gone from the store: its row leaves the list.
    virtual void RecordGone(const QString& uuid) = 0;
    // The list's current row is the record's row, when it is shown.
    virtual void SelectRecordRow(const QString& uuid) = 0;
    // The record the window's record actions act on; empty for a new note.
    virtual void SetCurrentRecord(const QString& uuid) = 0;
    // The record-password page for a locked record with this title.
    virtual void AskRecordPassword(const QString& title) = 0;
    // The toast key of a failed store operation (fallback when the store
    // tells nothing more).
    virtual QString FailureKey(const QString& fallback) const = 0;
    // The notebook was closed: the window's notebook controls follow.
    virtual void NotebookClosed() = 0;
    // The store holds a change not synced yet.
    virtual void StoreChanged() = 0;
    virtual void OpenLink(const QString& address) = 0;
    // Shows the window (from the tray) before a question is asked over it.
    virtual void BringWindowUp() = 0;
    // The head toolbar's edit button shows the editor's state.
    virtual void SetEditTool(const QIcon& icon, const QString& toolTip) = 0;

protected:
    ~QuNoteHost() = default;
};

class QuNoteScreen : public QWidget {
    Q_OBJECT

public:
    QuNoteScreen(QuFrame& frame, QuNoteHost& host, QuData& data, QuUiState& state,
                 QWidget* parent);
    ~QuNoteScreen() override;
    // The window goes: the editor's focus watchers do nothing from now on.
    void Retire();

    // The page's part of a page switch to code (QuPageRecord or
    // QuPageNewRecord), after the page was made current.
    void PrepareForShow(int32_t code);
    // The memo of the page, the target of drops.
    QWidget* DropTarget() const;
    // The link fields as the desktop shows them.
    void SetupDesktopUi();
    // The memo's first text and the appearance from the state.
    void InitDocView();

    // ==== new note, open, show
    // An empty new note in the editor, once the open one is settled.
    void NewNote();
    // Makes a new note of text and opens it in the editor; the open note is
    // saved first, and a refused save refuses the drop.
    void NewNoteFromText(const QString& text);
    void OpenRecord(const QString& uuid);
    void ShowRecord(const QuRecord& record);
    void RestoreVersion(const QString& uuid, int32_t versionId);
    // The password the open locked record was opened with on its password
    // page; its saves store the note under it.
    void SetRecordPassword(const QString& password) { m_recordPassword = password; }
    void ClearRecordPassword() { m_recordPassword.clear(); }
    QuRecordEdit& RecordEdit() { return m_recordEdit; }

    // ==== editor and view
    void ButtonEditClick();
    // The memo's text as the widget gives it back (line breaks as LF).
    QString MemoText() const;
    // The HTML page of the rendered view for a note's text.
    QString DocPage(const QString& doc) const;

    // ==== saving
    // Stores the open note when it differs from its stored form; false when
    // the save was refused (its toast told why) and the text is kept.
    bool AutoSave();
    // AutoSave when the editor holds a note of the open notebook; run before
    // anything replaces the editor's note (another record, a new note, a
    // drop) and when the window hides or the program quits. False when a
    // changed note of the editor's notebook could not be stored (also when
    // that notebook is no longer open): its toast told why.
    bool SaveOpenNote();
    // Why the editor's last save was refused.
    enum class NoteRefusal {
        None,
        Syncing,       // a sync or a CSV job holds the store; it clears by itself
        Empty,         // a stored note emptied: never stored, its stored text stays
        NeedsPassword, // the notebook no longer opens with its password
        Other,         // the store refused (locked, damaged, full, read-only)
    };
    NoteRefusal LastNoteRefusal() const { return m_noteRefusal; }
    // Every road that takes the note out of the editor (back, another
    // record, a new note, a version put back, quit) runs this first; true
    // when the road may go on. The note is stored when it can be (a record
    // deleted meanwhile is kept as a new one). Otherwise nothing is lost:
    // for a notebook whose password changed the password page asks for it
    // (back there returns to the note); for a refusal that does not clear
    // the user is asked once whether to discard the text, and keeping it
    // shows the editor with it. A refusal during a sync ends the road here
    // with its toast. quitting: the question is asked for the password too,
    // since the program ends.
    bool SettleOpenNote(bool quitting = false);
    // A save refused while the store was busy is made once the sync or CSV
    // job that held it has ended.
    void SaveDeferredNote();
    void SaveNoteAfterPassword();
    // The password page is up for the editor's note.
    bool NotePendingPassword() const { return m_notePendingPassword; }
    // Back from that password page: the note comes back, as typed.
    void CancelNotePassword();

    // ==== appearance and the memo's menu
    void ApplyDocUi();
    void GetDocUi(QuDocUi& ui) const;
    static QString ColorText(uint32_t argb);
    void SetDocUiProject(int32_t project);
    void PopupMenuDocPopup();

private:
    void BuildPage();
    void ConnectEditorHandlers();
    // The editor (edit) or the rendered view of the note as last stored.
    void SetEditMode(bool edit);
    void SearchEditButton1Click();
    // The editor's page with the note as typed, the cursor in the memo.
    void ShowEditorAgain();
    // The notebook's password page for the editor's note: the notebook is
    // closed until it opens with its password, and then the note is saved.
    void AskPasswordForNote();
    void SetDocBackground(uint32_t argb);
    void ShowDocOption(bool colours);
    void MenuItemDocMoreClick();
    // A save refused because the record is gone stores the text as a new
    // record; true when it was stored.
    bool KeepAsNewNote(QuRecord& record);
    // The editor's fields take the note as last stored again.
    void DiscardNoteText();
    // The copy, the record password, the current record and the link
    // fields emptied for a new note (the memo is the caller's).
    void ClearEditor();
    QuFrame& m_frame;
    QuNoteHost& m_host;
    QuData& m_data;
    QuUiState& m_uiState;

    QuRecordEdit m_recordEdit;
    QString m_recordPassword;
    NoteRefusal m_noteRefusal = NoteRefusal::None;
    // The message that named the cause of the last refusal.
    QString m_noteRefusalKey;
    // The password page was shown for the editor's note.
    bool m_notePendingPassword = false;
    // The question whether to discard the note is up.
    bool m_askingAboutNote = false;
    // A save of the open note was refused because the store was busy.
    bool m_saveAfterJobs = false;
    // The notebook whose note the editor holds ("" for none), and a token
    // its focus watchers hold weakly, gone before the widgets are.
    QString m_editorPath;
    std::shared_ptr<int> m_editorToken = std::make_shared<int>(0);
    // The memo's font size last applied (a size of 0 is not applied).
    int32_t m_memoFontSize = 14;

    // The editor: the memo over the link fields; the rendered view.
    QLineEdit* EditUrl = nullptr;
    QLineEdit* EditLogin = nullptr;
    QLineEdit* EditPwd = nullptr;
    QPlainTextEdit* MemoDoc = nullptr;
    QWidget* PanelDetailRight = nullptr;
    QWidget* PanelDetailInput = nullptr;
    QLabel* LabelDoc = nullptr;
    QuMarkdownView* WebBrowserMd = nullptr;
    QAction* SearchEditButton1 = nullptr;
    // The memo's menu
    QMenu* PopupMenuDoc = nullptr;
    QAction* MenuItemUndo = nullptr;
    QAction* MenuItemCut = nullptr;
    QAction* MenuItemCopy = nullptr;
    QAction* MenuItemPaste = nullptr;
    QAction* MenuItemSelectAll = nullptr;
    QMenu* MenuItemUi = nullptr;
    QAction* MenuItemCustom = nullptr;
    QAction* MenuItemWhite = nullptr;
    QAction* MenuItemBlack = nullptr;
    QAction* MenuItemBlue = nullptr;
    QAction* MenuItemGreen = nullptr;
    QAction* MenuItemPink = nullptr;
    QAction* MenuItemYellow = nullptr;
    QAction* MenuItemGrey = nullptr;
    QAction* MenuItemFontSize = nullptr;
    QAction* MenuItemDocMore = nullptr;
};

} // namespace quillo
