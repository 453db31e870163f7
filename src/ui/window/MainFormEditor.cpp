// The note page: new notes, opening and showing a record, the editor and the
// rendered view, saving on leave, versions, the lock command and the note
// appearance with its dialog.
#include "MainForm.h"

#include "codec/CodecAdapters.h"
#include "ui/list/RecordListModel.h"
#include "ui/list/RecordListView.h"
#include "ui/note/QuMarkdownView.h"
#include "ui/note/TFormDocOption.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Widgets.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextDocument>
#include <QToolButton>

namespace quillo {

namespace {

// The memo's fonts: the note face first, then faces that carry Chinese
// glyphs on a Linux desktop.
constexpr const char* kMemoFonts =
    "\"Microsoft YaHei UI\", \"Noto Sans CJK SC\", \"WenQuanYi Micro Hei\", \"Noto Sans\", "
    "\"DejaVu Sans\", sans-serif";

const QString kPageHead = QStringLiteral("<body bgcolor=\"%1\"><font color=\"%2\" face=\"Microsoft Yahei,Arial\">");
const QString kPageTail = QStringLiteral("</font></body>");

// Runs the editor's handlers when its fields gain and lose the focus. It
// holds the window's editor token weakly: once the window has begun to go,
// the events of its dying widgets do nothing.
class EditorFocusWatcher : public QObject {
public:
    EditorFocusWatcher(QObject* parent, std::weak_ptr<int> token, std::function<void()> enter,
                       std::function<void()> leave)
        : QObject(parent), m_token(std::move(token)), m_enter(std::move(enter)),
          m_leave(std::move(leave))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_token.expired()) {
            if (event->type() == QEvent::FocusIn && m_enter) {
                m_enter();
            } else if (event->type() == QEvent::FocusOut && m_leave) {
                // A menu or drop-down (the memo's context menu) takes the
                // focus only for a moment; the note is saved when the focus
                // really leaves.
                if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason &&
                    !QApplication::activePopupWidget())
                    m_leave();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::weak_ptr<int> m_token;
    std::function<void()> m_enter;
    std::function<void()> m_leave;
};

QString RgbaText(uint32_t argb)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg((argb >> 16) & 0xFF)
        .arg((argb >> 8) & 0xFF)
        .arg(argb & 0xFF)
        .arg(argb >> 24);
}

} // namespace

// ---------------------------------------------------------------- wiring

void TMainForm::hideEvent(QHideEvent* event)
{
    // Text typed and never left is saved when the window goes away.
    Guarded("FormHide", [this] { SaveOpenNote(); });
    QWidget::hideEvent(event);
}

void TMainForm::ConnectEditorHandlers()
{
    const std::weak_ptr<int> token = m_editorToken;
    const auto leave = [this] {
        if (!m_askingAboutNote)
            Guarded("AutoSave", [this] { AutoSave(); });
    };
    MemoDoc->installEventFilter(new EditorFocusWatcher(
        MemoDoc, token, [this] { LabelDoc->hide(); }, leave));
    // The "Content" placeholder shows only over an empty memo, whatever road
    // puts a text into it (a drop, a record shown).
    connect(MemoDoc, &QPlainTextEdit::textChanged, this, [this] {
        if (!MemoDoc->document()->isEmpty())
            LabelDoc->hide();
    });
    for (QLineEdit* edit : {EditUrl, EditLogin, EditPwd})
        edit->installEventFilter(new EditorFocusWatcher(edit, token, nullptr, leave));
    connect(toolEdit, &QToolButton::clicked, this,
            [this] { Guarded("ButtonEditClick", [this] { ButtonEditClick(); }); });
    connect(SearchEditButton1, &QAction::triggered, this,
            [this] { Guarded("SearchEditButton1Click", [this] { SearchEditButton1Click(); }); });
    WebBrowserMd->SetLinkHandler([this](const QUrl& link) { OpenUrl(link.toString()); });
    connect(MemoDoc, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        Guarded("PopupMenuDocPopup", [this] { PopupMenuDocPopup(); });
        PopupMenuDoc->popup(MemoDoc->viewport()->mapToGlobal(at));
    });
    connect(MenuItemUndo, &QAction::triggered, MemoDoc, &QPlainTextEdit::undo);
    connect(MenuItemCut, &QAction::triggered, MemoDoc, &QPlainTextEdit::cut);
    connect(MenuItemCopy, &QAction::triggered, MemoDoc, &QPlainTextEdit::copy);
    connect(MenuItemPaste, &QAction::triggered, MemoDoc, &QPlainTextEdit::paste);
    connect(MenuItemSelectAll, &QAction::triggered, MemoDoc, &QPlainTextEdit::selectAll);
    const struct {
        QAction* item;
        int32_t project;
    } presets[] = {{MenuItemWhite, 1}, {MenuItemBlack, 2}, {MenuItemGreen, 3}, {MenuItemBlue, 4},
                   {MenuItemYellow, 5}, {MenuItemPink, 6}, {MenuItemGrey, 7}};
    for (const auto& preset : presets) {
        const int32_t project = preset.project;
        connect(preset.item, &QAction::triggered, this, [this, project] {
            Guarded("MenuItemPresetClick", [this, project] { SetDocUiProject(project); });
        });
    }
    connect(MenuItemCustom, &QAction::triggered, this,
            [this] { Guarded("MenuItemCustomClick", [this] { ShowDocOption(true); }); });
    connect(MenuItemFontSize, &QAction::triggered, this,
            [this] { Guarded("MenuItemFontSizeClick", [this] { ShowDocOption(false); }); });
    // Whatever road ends the event loop, the note typed is saved first.
    connect(qApp, &QCoreApplication::aboutToQuit, this,
            [this] { Guarded("SaveOpenNote", [this] { SaveOpenNote(); }); });
    connect(MenuItemDocMore, &QAction::triggered, this,
            [this] { Guarded("MenuItemDocMoreClick", [this] { MenuItemDocMoreClick(); }); });
}

// ---------------------------------------------------------------- new note

void TMainForm::toolAddClick()
{
    if (IsSyncing())
        return;
    if (MultiViewMain->isVisible()) {
        HideDrawer();
        return;
    }
    HideDrawer();
    switch (m_pageCode) {
    case QuPageCreateDatabase:
        ShowPage(QuPageOptionsFromCreate);
        break;
    case QuPageOpenDatabase:
        ShowPage(QuPageOptionsFromOpen);
        break;
    case QuPageList:
        if (!SettleOpenNote())
            return;
        m_recordEdit = QuRecordEdit();
        m_recordPassword.clear();
        MaskPasswordEdit(EditPwd, true);
        EditUrl->clear();
        EditLogin->clear();
        EditPwd->clear();
        MemoDoc->clear();
        LabelDoc->show();
        m_currentUuid.clear();
        ShowPage(QuPageNewRecord);
        // What the user types next goes into the new note.
        MemoDoc->setFocus(Qt::OtherFocusReason);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- open, show

void TMainForm::OpenRecord(const QString& uuid)
{
    if (uuid.isEmpty() || IsSyncing())
        return;
    // The note in the editor is saved before another one replaces it.
    if (!SettleOpenNote())
        return;
    // The editor and its copy keep the note they hold until the record has
    // been read (ShowRecord): an open that fails, or a password page left
    // by back, leaves no other record's uuid under that note's text.
    m_currentUuid = uuid;
    const QuRecordRow* row = RecordListModel->Find(uuid);
    const QString title = row ? row->title : QString();
    if (row && (row->flags & kFlagLocked)) {
        ShowPage(QuPageRecordPassword);
        SetTitle(Caption(QStringLiteral("Record")));
        m_password->SetLabel(title);
        return;
    }
    QuRecord record;
    record.uuid = uuid;
    record.favorite = row && (row->flags & kFlagFavorite);
    const int result = m_data.ReadRecord(record);
    if (result == QuResultDone) {
        m_recordPassword.clear();
        ShowRecord(record);
    } else if (result == QuResultWrongPassword) {
        // A lock the row did not know of: the record-password page.
        ShowPage(QuPageRecordPassword);
        SetTitle(Caption(QStringLiteral("Record")));
        m_password->SetLabel(title);
    } else if (m_data.LastFault() == QuFaultNoRecord) {
        // Deleted by another program or a sync: its row goes.
        DropRecordRow(uuid);
        ShowToast(QStringLiteral("unknown-error"));
    } else {
        ShowToast(StoreFailureKey(QStringLiteral("unknown-error")));
    }
}

void TMainForm::ShowRecord(const QuRecord& record)
{
    // The copy holds each text as its widget gives it back, so leaving the
    // note unchanged compares equal whatever line breaks it was stored with.
    m_recordEdit = QuRecordEdit();
    m_recordEdit.uuid = record.uuid;
    MemoDoc->setPlainText(record.doc);
    EditUrl->setText(record.url);
    EditLogin->setText(record.url_account);
    EditPwd->setText(record.url_password);
    m_recordEdit.doc = MemoText();
    m_recordEdit.url = EditUrl->text();
    m_recordEdit.login = EditLogin->text();
    m_recordEdit.password = EditPwd->text();
    // A long address shows from its start.
    for (QLineEdit* edit : {EditUrl, EditLogin, EditPwd})
        edit->setCursorPosition(0);
    LabelDoc->setVisible(record.doc.isEmpty());
    ShowPage(QuPageRecord);
    SetEditMode(m_uiState.DisableMarkdown);
}

QString TMainForm::MemoText() const
{
    QString text = MemoDoc->document()->toRawText();
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    }
    return text;
}

// ---------------------------------------------------------------- editor, view

QString TMainForm::DocPage(const QString& doc) const
{
    QuDocUi ui;
    GetDocUi(ui);
    return kPageHead.arg(ColorText(ui.bkColor), ColorText(ui.fontColor)) + MarkdownToHtml(doc) +
           kPageTail;
}

void TMainForm::SetEditMode(bool edit)
{
    m_editorPath = m_uiState.Path;
    if (edit) {
        WebBrowserMd->hide();
        PanelDetailRight->show();
        toolEdit->setIcon(MakeIcon(QuIcon::Done, QColor(0xff, 0xff, 0xff)));
        toolEdit->setToolTip(Caption(QStringLiteral("Fold")));
        return;
    }
    PanelDetailRight->hide();
    QuDocUi ui;
    GetDocUi(ui);
    // The page shows the note as last stored, not unsaved text.
    WebBrowserMd->ShowPage(DocPage(m_recordEdit.doc), QColor::fromRgba(ui.bkColor | 0xFF000000u),
                           QColor::fromRgb(ui.fontColor));
    WebBrowserMd->show();
    toolEdit->setIcon(MakeIcon(QuIcon::Edit, QColor(0xff, 0xff, 0xff)));
    toolEdit->setToolTip(Caption(QStringLiteral("Expand")));
}

void TMainForm::ButtonEditClick()
{
    const bool viewShown = !WebBrowserMd->isHidden();
    // A save that was refused keeps the editor up with the text in it.
    if (!viewShown && !AutoSave())
        return;
    SetEditMode(viewShown);
    if (viewShown)
        MemoDoc->setFocus(Qt::OtherFocusReason);
}

void TMainForm::SearchEditButton1Click()
{
    OpenUrl(EditUrl->text());
}

// ---------------------------------------------------------------- saving

bool TMainForm::SaveOpenNote()
{
    if (m_editorPath.isEmpty() || m_editorPath != m_uiState.Path)
        return true;
    return AutoSave();
}

bool TMainForm::SettleOpenNote(bool quitting)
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
    const QString cause = Tr(m_noteRefusalKey.isEmpty() ? QStringLiteral("unknown-error") : m_noteRefusalKey);
    // The question belongs to the window, shown first when it was hidden;
    // the memo losing the focus to it is no leave.
    if (!isVisible())
        MenuItemMainClick();
    m_askingAboutNote = true;
    const bool discard =
        m_prompts->Confirm(this, cause + QStringLiteral("\n\n") + Tr(QStringLiteral("msgDiscardNote")));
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

void TMainForm::DiscardNoteText()
{
    MemoDoc->setPlainText(m_recordEdit.doc);
    EditUrl->setText(m_recordEdit.url);
    EditLogin->setText(m_recordEdit.login);
    EditPwd->setText(m_recordEdit.password);
    LabelDoc->setVisible(m_recordEdit.doc.isEmpty());
    m_noteRefusal = NoteRefusal::None;
}

void TMainForm::ShowEditorAgain()
{
    if (m_pageCode != QuPageRecord && m_pageCode != QuPageNewRecord) {
        if (m_recordEdit.uuid.isEmpty()) {
            ShowPage(QuPageNewRecord);
        } else {
            ShowPage(QuPageRecord);
            SetEditMode(true);
        }
    } else if (PanelDetailRight->isHidden()) {
        SetEditMode(true);
    }
    MemoDoc->setFocus(Qt::OtherFocusReason);
}

void TMainForm::AskPasswordForNote()
{
    // Nothing is read or written under the old password any more; the list
    // comes back when the notebook opens with the new one.
    m_notePendingPassword = true;
    if (m_data.IsOpen()) {
        m_data.CloseDatabase();
        RefreshDatabaseUi();
    }
    ShowPage(QuPageOpenDatabase);
}

void TMainForm::SaveNoteAfterPassword()
{
    m_notePendingPassword = false;
    if (!m_data.IsOpen() || m_editorPath != m_uiState.Path)
        return;
    if (!AutoSave())
        ShowEditorAgain();
}

bool TMainForm::KeepAsNewNote(QuRecord& record)
{
    const QString gone = record.uuid;
    const QuRecordRow* row = RecordListModel->Find(gone);
    const bool favorite = row && (row->flags & kFlagFavorite);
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
    DropRecordRow(gone);
    UpdateRecordRow(copy.uuid);
    record = copy;
    ShowToast(QStringLiteral("msgNoteSavedAsNew"));
    return true;
}

bool TMainForm::AutoSave()
{
    m_noteRefusal = NoteRefusal::None;
    if (IsSyncing()) {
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
            ShowToast(QStringLiteral("msgNoteEmpty"));
            m_noteRefusal = NoteRefusal::Empty;
            return false;
        }
        return true;
    }
    if (!m_data.IsOpen()) {
        // The notebook was closed under the note (its password is asked).
        m_noteRefusal = m_editorPath == m_uiState.Path ? NoteRefusal::NeedsPassword : NoteRefusal::Other;
        m_noteRefusalKey = QStringLiteral("password-needed");
        ShowToast(m_noteRefusalKey);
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
        m_noteRefusalKey = result == QuResultWrongPassword ? QStringLiteral("password-needed")
                                                           : StoreFailureKey(QStringLiteral("unknown-error"));
        ShowToast(m_noteRefusalKey);
        return false;
    }
    // The record's row takes the stored title and link bit; a new note's
    // row comes first when the view lists it (a copy's row is in already).
    if (!keptAsNew)
        UpdateSavedRecordRow(record, create);
    if (create || keptAsNew) {
        m_recordEdit.uuid = record.uuid;
        // The new note's row is the current one, so later saves update it.
        m_currentUuid = record.uuid;
        const int shown = RecordListModel->ShownRowOf(record.uuid);
        if (shown >= 0)
            ListViewRecords->setCurrentIndex(RecordListModel->index(shown));
    }
    m_recordEdit.doc = doc;
    m_recordEdit.url = url;
    m_recordEdit.login = login;
    m_recordEdit.password = password;
    UpdateSyncDot();
    return true;
}

void TMainForm::SaveBeforeQuit()
{
    // A sync or CSV job holding the store would refuse the note's save.
    EndRunningJobs();
    FormSaveState();
    Guarded("SaveBeforeQuit", [this] { SaveOpenNote(); });
}

// ---------------------------------------------------------------- versions

void TMainForm::RestoreVersion(const QString& uuid, int32_t versionId)
{
    if (uuid.isEmpty())
        return;
    // The editor's note is saved first, so the restore is not overwritten
    // by a later leave of the editor.
    if (!SettleOpenNote())
        return;
    if (!m_data.RestoreVersion(uuid, versionId)) {
        ShowToast(StoreFailureKey(QStringLiteral("unknown-error")));
        return;
    }
    UpdateSyncDot();
    UpdateRecordRow(uuid);
    m_editorPath.clear();
    OpenRecord(uuid);
}

// ---------------------------------------------------------------- appearance

void TMainForm::GetDocUi(QuDocUi& ui) const
{
    struct Preset {
        uint32_t bk;
        uint32_t font;
    };
    static const Preset kPresets[] = {
        {0xFFFFFFFFu, 0xFF333333u}, {0xFF414858u, 0xFFFFFFFFu}, {0xFFCCE3E5u, 0xFF34621Eu},
        {0xFFCDE0E7u, 0xFF194E82u}, {0xFFF0E4CEu, 0xFF3B270Cu}, {0xFFFFF4F8u, 0xFFC64D74u},
        {0xFF393D49u, 0xFFB2A7A2u},
    };
    const int32_t project = m_uiState.DocUiProject;
    ui.fontSize = m_uiState.DocFontSize;
    if (project >= 1 && project <= 7) {
        ui.bkColor = kPresets[project - 1].bk;
        ui.fontColor = kPresets[project - 1].font;
    } else {
        ui.bkColor = m_uiState.DocBkColor;
        ui.fontColor = m_uiState.DocFontColor;
    }
}

QString TMainForm::ColorText(uint32_t argb)
{
    return QStringLiteral("#%1%2%3")
        .arg((argb >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((argb >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(argb & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

void TMainForm::SetDocBackground(uint32_t argb)
{
    QuDocUi ui;
    GetDocUi(ui);
    MemoDoc->setStyleSheet(QStringLiteral("QPlainTextEdit#MemoDoc { color: %1; background-color: %2;"
                                          " font-family: %3; font-size: %4px;"
                                          " border: 1px solid #c9d0cc; border-radius: 8px;"
                                          " padding: 6px 8px; }"
                                          " QPlainTextEdit#MemoDoc:focus { border-color: #2e8b57; }")
                               .arg(RgbaText(ui.fontColor), RgbaText(argb),
                                    QLatin1String(kMemoFonts))
                               .arg(m_memoFontSize));
}

void TMainForm::ApplyDocUi()
{
    QuDocUi ui;
    GetDocUi(ui);
    // Qt draws no font of size 0: the memo keeps the size it had.
    if (ui.fontSize > 0)
        m_memoFontSize = ui.fontSize;
    SetDocBackground(ui.bkColor);
    const int32_t project = m_uiState.DocUiProject;
    const QAction* marked = MenuItemCustom;
    const QAction* presets[] = {MenuItemWhite, MenuItemBlack, MenuItemGreen, MenuItemBlue,
                                MenuItemYellow, MenuItemPink, MenuItemGrey};
    if (project >= 1 && project <= 7)
        marked = presets[project - 1];
    for (QAction* item : MenuItemUi->actions())
        item->setChecked(item == marked);
}

void TMainForm::SetDocUiProject(int32_t project)
{
    m_uiState.DocUiProject = project;
    ApplyDocUi();
}

void TMainForm::ShowDocOption(bool colours)
{
    TFormDocOption dialog(m_uiState, [this](const QString& key) { return Caption(key); }, this);
    dialog.SetPanelType(colours);
    if (QScreen* where = screen()) {
        const QRect area = where->availableGeometry();
        dialog.move(area.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
    }
    dialog.exec();
    if (colours) {
        // The dialog's colours are the ones in effect, changed or not.
        m_uiState.DocUiProject = 0;
        ApplyDocUi();
    } else {
        if (m_uiState.DocFontSize > 0)
            m_memoFontSize = m_uiState.DocFontSize;
        QuDocUi ui;
        GetDocUi(ui);
        SetDocBackground(ui.bkColor);
    }
}

// ---------------------------------------------------------------- memo menu

void TMainForm::PopupMenuDocPopup()
{
    const bool selection = MemoDoc->textCursor().hasSelection();
    MenuItemCopy->setEnabled(selection);
    MenuItemCut->setEnabled(selection && !MemoDoc->isReadOnly());
    MenuItemSelectAll->setEnabled(!MemoDoc->document()->isEmpty());
    MenuItemUndo->setEnabled(true);
    MenuItemPaste->setEnabled(true);
}

void TMainForm::MenuItemDocMoreClick()
{
    PanelDetailInput->setVisible(PanelDetailInput->isHidden());
}

} // namespace quillo
