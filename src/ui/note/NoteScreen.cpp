// The note page: its widgets and their wiring, new notes, opening and
// showing a record, the editor and the rendered view, the note appearance
// with its dialog and the memo's menu. Saving is in NoteScreenSave.cpp.
#include "NoteScreen.h"

#include "ui/note/QuMarkdownView.h"
#include "ui/note/TFormDocOption.h"
#include "ui/widgets/Builders.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Widgets.h"

#include "codec/CodecAdapters.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextDocument>
#include <QVBoxLayout>

#include <limits>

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
// holds the screen's editor token weakly: once the window has begun to go,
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

// The link field's button: an arrow leaving a box, "open this address".
QIcon OpenLinkIcon(const QColor& colour)
{
    QIcon icon;
    for (int scale : {1, 2, 3}) {
        QPixmap pixmap(24 * scale, 24 * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(6, 6), QPointF(6, 18), QPointF(18, 18),
                                  QPointF(18, 13)}));
        p.drawLine(QPointF(11, 13), QPointF(19, 5));
        p.drawPolyline(QPolygonF({QPointF(14, 5), QPointF(19, 5), QPointF(19, 10)}));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

// ---------------------------------------------------------------- widgets

QuNoteScreen::QuNoteScreen(QuFrame& frame, QuNoteHost& host, QuData& data, QuUiState& state,
                           QWidget* parent)
    : QWidget(parent), m_frame(frame), m_host(host), m_data(data), m_uiState(state)
{
    setObjectName(QStringLiteral("PageDetail"));
    BuildPage();
    ConnectEditorHandlers();
}

QuNoteScreen::~QuNoteScreen() = default;

void QuNoteScreen::Retire()
{
    m_editorToken.reset();
}

void QuNoteScreen::BuildPage()
{
    // The editor (PanelDetailRight: the memo over the link fields of
    // PanelDetailInput) or the rendered view (WebBrowserMd).
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PanelDetailRight = Make<QWidget>(this, "PanelDetailRight");
    auto* editor = new QVBoxLayout(PanelDetailRight);
    editor->setContentsMargins(8, 8, 8, 8);
    editor->setSpacing(6);
    MemoDoc = Make<QPlainTextEdit>(PanelDetailRight, "MemoDoc");
    MemoDoc->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MemoDoc->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    MemoDoc->setProperty("quStyle", QStringLiteral("MemoStyleQu"));
    MemoDoc->setContextMenuPolicy(Qt::CustomContextMenu);
    LabelDoc = MakePassiveLabel(MemoDoc->viewport(), "LabelDoc");
    LabelDoc->setProperty("quKey", QStringLiteral("Content"));
    LabelDoc->setText(QStringLiteral("Content"));
    LabelDoc->move(6, 4);
    LabelDoc->setStyleSheet(QStringLiteral("color: #a0a0a0;"));
    editor->addWidget(MemoDoc, 1);

    PanelDetailInput = Make<QWidget>(PanelDetailRight, "PanelDetailInput");
    auto* inputs = new QVBoxLayout(PanelDetailInput);
    inputs->setContentsMargins(0, 0, 0, 0);
    inputs->setSpacing(6);
    EditUrl = MakeEdit(PanelDetailInput, "EditUrl", "URL", false);
    SearchEditButton1 = EditUrl->addAction(OpenLinkIcon(QColor(0x2e, 0x8b, 0x57)),
                                           QLineEdit::TrailingPosition);
    SearchEditButton1->setObjectName(QStringLiteral("SearchEditButton1"));
    EditLogin = MakeEdit(PanelDetailInput, "EditLogin", "Login", false);
    EditPwd = MakeEdit(PanelDetailInput, "EditPwd", "Password", true);
    // The fields hold whatever the store gave them, however long.
    for (QLineEdit* edit : {EditUrl, EditLogin, EditPwd}) {
        edit->setMaxLength(std::numeric_limits<int>::max());
        inputs->addWidget(edit);
    }
    editor->addWidget(PanelDetailInput);
    layout->addWidget(PanelDetailRight, 1);

    WebBrowserMd = new QuMarkdownView(this);
    WebBrowserMd->setObjectName(QStringLiteral("WebBrowserMd"));
    WebBrowserMd->hide();
    layout->addWidget(WebBrowserMd, 1);

    PopupMenuDoc = new QMenu(MemoDoc);
    PopupMenuDoc->setObjectName(QStringLiteral("PopupMenuDoc"));
    MenuItemUndo = MakeKeyedAction(PopupMenuDoc, "MenuItemUndo", "Undo");
    MenuItemCut = MakeKeyedAction(PopupMenuDoc, "MenuItemCut", "Cut");
    MenuItemCopy = MakeKeyedAction(PopupMenuDoc, "MenuItemCopy", "Copy");
    MenuItemPaste = MakeKeyedAction(PopupMenuDoc, "MenuItemPaste", "Paste");
    MenuItemSelectAll = MakeKeyedAction(PopupMenuDoc, "MenuItemSelectAll", "Select all");
    PopupMenuDoc->addSeparator();
    MenuItemUi = MakeKeyedMenu(PopupMenuDoc, "MenuItemUi", "UI project");
    MenuItemCustom = MakeKeyedAction(MenuItemUi, "MenuItemCustom", "Custom");
    MenuItemWhite = MakeKeyedAction(MenuItemUi, "MenuItemWhite", "White");
    MenuItemBlack = MakeKeyedAction(MenuItemUi, "MenuItemBlack", "Black");
    MenuItemBlue = MakeKeyedAction(MenuItemUi, "MenuItemBlue", "Blue");
    MenuItemGreen = MakeKeyedAction(MenuItemUi, "MenuItemGreen", "Green");
    MenuItemPink = MakeKeyedAction(MenuItemUi, "MenuItemPink", "Pink");
    MenuItemYellow = MakeKeyedAction(MenuItemUi, "MenuItemYellow", "Yellow");
    MenuItemGrey = MakeKeyedAction(MenuItemUi, "MenuItemGrey", "Grey");
    for (QAction* preset : MenuItemUi->actions())
        preset->setCheckable(true);
    MenuItemFontSize = MakeKeyedAction(PopupMenuDoc, "MenuItemFontSize", "Font size");
    PopupMenuDoc->addSeparator();
    MenuItemDocMore = MakeKeyedAction(PopupMenuDoc, "MenuItemDocMore", "More");
    MenuItemDocMore->setCheckable(true);
    MenuItemDocMore->setChecked(true);
}

// ---------------------------------------------------------------- wiring

void QuNoteScreen::ConnectEditorHandlers()
{
    const std::weak_ptr<int> token = m_editorToken;
    const auto leave = [this] {
        if (!m_askingAboutNote)
            m_frame.Guarded("AutoSave", [this] { AutoSave(); });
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
    ConnectGuarded(m_frame, "SearchEditButton1Click", SearchEditButton1, &QAction::triggered, this,
                   [this](bool) { SearchEditButton1Click(); });
    WebBrowserMd->SetLinkHandler([this](const QUrl& link) { m_host.OpenLink(link.toString()); });
    connect(MemoDoc, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        m_frame.Guarded("PopupMenuDocPopup", [this] { PopupMenuDocPopup(); });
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
        ConnectGuarded(m_frame, "MenuItemPresetClick", preset.item, &QAction::triggered, this,
                       [this, project](bool) { SetDocUiProject(project); });
    }
    ConnectGuarded(m_frame, "MenuItemCustomClick", MenuItemCustom, &QAction::triggered, this,
                   [this](bool) { ShowDocOption(true); });
    ConnectGuarded(m_frame, "MenuItemFontSizeClick", MenuItemFontSize, &QAction::triggered, this,
                   [this](bool) { ShowDocOption(false); });
    // Whatever road ends the event loop, the note typed is saved first.
    ConnectGuarded(m_frame, "SaveOpenNote", qApp, &QCoreApplication::aboutToQuit, this,
                   [this] { SaveOpenNote(); });
    ConnectGuarded(m_frame, "MenuItemDocMoreClick", MenuItemDocMore, &QAction::triggered, this,
                   [this](bool) { MenuItemDocMoreClick(); });
}

void QuNoteScreen::PrepareForShow(int32_t code)
{
    if (code == QuPageNewRecord) {
        SetEditMode(true);
        return;
    }
    MaskPasswordEdit(EditPwd, true);
    // Only a warning here: the page shows whatever the guard answers.
    if (!m_recordEdit.uuid.isEmpty())
        m_frame.IsSyncing();
}

QWidget* QuNoteScreen::DropTarget() const
{
    return MemoDoc;
}

void QuNoteScreen::SetupDesktopUi()
{
    for (QLineEdit* edit : {EditUrl, EditLogin, EditPwd}) {
        edit->setProperty("quStyle", QStringLiteral("EditStyleQuRoundCorner"));
        const QMargins margins = edit->contentsMargins();
        edit->setContentsMargins(margins.left(), 0, margins.right(), margins.bottom());
    }
}

void QuNoteScreen::InitDocView()
{
    MemoDoc->setPlainText(QStringLiteral("."));
    ApplyDocUi();
}

// ---------------------------------------------------------------- new note

void QuNoteScreen::ClearEditor()
{
    m_recordEdit = QuRecordEdit();
    m_recordPassword.clear();
    m_host.SetCurrentRecord(QString());
    MaskPasswordEdit(EditPwd, true);
    EditPwd->clear();
    EditLogin->clear();
    EditUrl->clear();
}

void QuNoteScreen::NewNote()
{
    if (!SettleOpenNote())
        return;
    ClearEditor();
    MemoDoc->clear();
    LabelDoc->show();
    m_frame.ShowPage(QuPageNewRecord);
    // What the user types next goes into the new note.
    MemoDoc->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- open, show

void QuNoteScreen::OpenRecord(const QString& uuid)
{
    if (uuid.isEmpty() || m_frame.IsSyncing())
        return;
    // The note in the editor is saved before another one replaces it.
    if (!SettleOpenNote())
        return;
    // The editor and its copy keep the note they hold until the record has
    // been read (ShowRecord): an open that fails, or a password page left
    // by back, leaves no other record's uuid under that note's text.
    m_host.SetCurrentRecord(uuid);
    const std::optional<QuNoteRow> row = m_host.NoteRow(uuid);
    const QString title = row ? row->title : QString();
    if (row && row->locked) {
        m_host.AskRecordPassword(title);
        return;
    }
    QuRecord record;
    record.uuid = uuid;
    record.favorite = row && row->favorite;
    const int result = m_data.ReadRecord(record);
    if (result == QuResultDone) {
        m_recordPassword.clear();
        ShowRecord(record);
    } else if (result == QuResultWrongPassword) {
        // A lock the row did not know of: the record-password page.
        m_host.AskRecordPassword(title);
    } else if (m_data.LastFault() == QuFaultNoRecord) {
        // Deleted by another program or a sync: its row goes.
        m_host.RecordGone(uuid);
        m_frame.ShowToast(QStringLiteral("unknown-error"));
    } else {
        m_frame.ShowToast(m_host.FailureKey(QStringLiteral("unknown-error")));
    }
}

void QuNoteScreen::ShowRecord(const QuRecord& record)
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
    m_frame.ShowPage(QuPageRecord);
    SetEditMode(m_uiState.DisableMarkdown);
}

QString QuNoteScreen::MemoText() const
{
    QString text = MemoDoc->document()->toRawText();
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    }
    return text;
}

// ---------------------------------------------------------------- editor, view

QString QuNoteScreen::DocPage(const QString& doc) const
{
    QuDocUi ui;
    GetDocUi(ui);
    return kPageHead.arg(ColorText(ui.bkColor), ColorText(ui.fontColor)) + MarkdownToHtml(doc) +
           kPageTail;
}

void QuNoteScreen::SetEditMode(bool edit)
{
    m_editorPath = m_uiState.Path;
    if (edit) {
        WebBrowserMd->hide();
        PanelDetailRight->show();
        m_host.SetEditTool(MakeIcon(QuIcon::Done, QColor(0xff, 0xff, 0xff)),
                           m_frame.Caption(QStringLiteral("Fold")));
        return;
    }
    PanelDetailRight->hide();
    QuDocUi ui;
    GetDocUi(ui);
    // The page shows the note as last stored, not unsaved text.
    WebBrowserMd->ShowPage(DocPage(m_recordEdit.doc), QColor::fromRgba(ui.bkColor | 0xFF000000u),
                           QColor::fromRgb(ui.fontColor));
    WebBrowserMd->show();
    m_host.SetEditTool(MakeIcon(QuIcon::Edit, QColor(0xff, 0xff, 0xff)),
                       m_frame.Caption(QStringLiteral("Expand")));
}

void QuNoteScreen::ButtonEditClick()
{
    const bool viewShown = !WebBrowserMd->isHidden();
    // A save that was refused keeps the editor up with the text in it.
    if (!viewShown && !AutoSave())
        return;
    SetEditMode(viewShown);
    if (viewShown)
        MemoDoc->setFocus(Qt::OtherFocusReason);
}

void QuNoteScreen::SearchEditButton1Click()
{
    m_host.OpenLink(EditUrl->text());
}

// ---------------------------------------------------------------- appearance

void QuNoteScreen::GetDocUi(QuDocUi& ui) const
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

QString QuNoteScreen::ColorText(uint32_t argb)
{
    return QStringLiteral("#%1%2%3")
        .arg((argb >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((argb >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(argb & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

void QuNoteScreen::SetDocBackground(uint32_t argb)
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

void QuNoteScreen::ApplyDocUi()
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

void QuNoteScreen::SetDocUiProject(int32_t project)
{
    m_uiState.DocUiProject = project;
    ApplyDocUi();
}

void QuNoteScreen::ShowDocOption(bool colours)
{
    TFormDocOption dialog(m_uiState, [this](const QString& key) { return m_frame.Caption(key); },
                          window());
    dialog.SetPanelType(colours);
    if (QScreen* where = window()->screen()) {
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

void QuNoteScreen::PopupMenuDocPopup()
{
    const bool selection = MemoDoc->textCursor().hasSelection();
    MenuItemCopy->setEnabled(selection);
    MenuItemCut->setEnabled(selection && !MemoDoc->isReadOnly());
    MenuItemSelectAll->setEnabled(!MemoDoc->document()->isEmpty());
    MenuItemUndo->setEnabled(true);
    MenuItemPaste->setEnabled(true);
}

void QuNoteScreen::MenuItemDocMoreClick()
{
    PanelDetailInput->setVisible(PanelDetailInput->isHidden());
}

} // namespace quillo
