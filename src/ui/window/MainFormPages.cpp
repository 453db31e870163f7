// The page switch, the head toolbar, the drawer, back and the hardware-back
// key.
#include "MainForm.h"
#include "AboutScreen.h"

#include "ui/list/TagsScreen.h"
#include "ui/widgets/Drawer.h"
#include "ui/widgets/Widgets.h"

#include "platform/core/DebugLog.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

namespace quillo {

namespace {

constexpr int kHardwareBackKey = Qt::Key_Back;

bool TakesText(QWidget* widget)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return !edit->isReadOnly();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
        return !edit->isReadOnly();
    if (auto* edit = qobject_cast<QTextEdit*>(widget))
        return !edit->isReadOnly();
    if (auto* box = qobject_cast<QComboBox*>(widget))
        return box->isEditable();
    return qobject_cast<QAbstractSpinBox*>(widget) != nullptr;
}

// The window's control that has (or, while the window is not active, will
// get) the keyboard, when it is one that takes typed text.
QWidget* TextEntryWithFocus(const QWidget* window)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !window->isAncestorOf(focus))
        focus = window->focusWidget();
    if (focus && focus->isVisibleTo(window) && TakesText(focus))
        return focus;
    return nullptr;
}

uint32_t TickCount()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    // Never 0, so that 0 can mean "no press yet".
    return static_cast<uint32_t>(clock.elapsed()) + 1u;
}

} // namespace

void TMainForm::HideHeadTools()
{
    for (QWidget* tool : std::initializer_list<QWidget*>{
             toolBack, toolAdd, toolMore, toolEdit, LabelTitle, toolDone, ImageLogo, toolView,
             toolSync, LabelView, ImageView, toolNotebook})
        tool->hide();
    toolView->setEnabled(false);
}

void TMainForm::SetHeadToolbarMode(int32_t mode)
{
    switch (mode) {
    case QuHeadList:
        m_drawerMaster = toolView;
        toolMore->hide();
        toolAdd->show();
        toolView->setEnabled(true);
        toolView->show();
        LabelView->show();
        ImageView->show();
        toolSync->show();
        break;
    case QuHeadSubPage:
        toolBack->show();
        LabelTitle->show();
        toolDone->show();
        toolDone->setEnabled(false);
        ImageDone->hide();
        break;
    case QuHeadSubPageDone:
        toolBack->show();
        LabelTitle->show();
        toolDone->show();
        toolDone->setEnabled(true);
        ImageDone->show();
        break;
    case QuHeadRecord:
        toolBack->show();
        LabelTitle->show();
        toolEdit->setVisible(!m_uiState.DisableMarkdown);
        break;
    case QuHeadDatabase:
        m_drawerMaster = toolMore;
        toolMore->show();
        LabelTitle->show();
        toolDone->show();
        toolDone->setEnabled(false);
        ImageDone->hide();
        break;
    case QuHeadNotebooks:
        toolBack->show();
        LabelTitle->show();
        toolNotebook->show();
        break;
    default:
        break;
    }
}

void TMainForm::ChangeTab(QWidget* page)
{
    TabControl1->setCurrentWidget(page);
}

void TMainForm::SetTitle(const QString& text)
{
    LabelTitle->setText(text);
}

void TMainForm::ShowWelcomePage()
{
    m_list->HideFootToolbar();
    ToolBarHead->hide();
    ChangeTab(m_about);
}

void TMainForm::HideDrawer()
{
    MultiViewMain->Close();
}

void TMainForm::ShowDrawer()
{
    MultiViewMain->Open();
    LayoutMessage->raise();
}

void TMainForm::RefreshDatabaseUi()
{
    const bool open = m_data.IsOpen();
    LayoutMultiHeader->setVisible(open);
    LayoutMultiFooter->setVisible(open);
    if (!open) {
        // Nothing of a notebook that is no longer open stays in sight: the
        // caption and the options header name no file, the list is empty.
        setWindowTitle(Tr(QStringLiteral("Caption")));
        ShowDatabaseHeader(QString());
        m_list->ClearRecordItems();
        m_currentUuid.clear();
    }
    FillRecentList();
}

void TMainForm::ShowPage(int32_t code)
{
    // The head toolbar's mode and the title of each code; the list's mode
    // follows its view, and the new file's password keeps page 3's.
    struct PageHead {
        int32_t code;
        int32_t mode;
        const char* title;
        bool lookedUp; // a caption key, else a text shown as it stands
    };
    static const PageHead kHeads[] = {
        {QuPageCreateDatabase, QuHeadDatabase, "Create database", true},
        {QuPageOpenDatabase, QuHeadDatabase, "Open", true},
        {QuPageRecordPassword, QuHeadSubPage, "Password", true},
        {QuPageNewFileName, QuHeadSubPage, "Back", true},
        {QuPageChooseNotebook, QuHeadSubPage, "远程数据库需要密码", false},
        {QuPageRenewNotebook, QuHeadSubPage, "远程数据库需要密码", false},
        {QuPageRecord, QuHeadRecord, "Record", true},
        {QuPageNewRecord, QuHeadSubPage, "Record", true},
        {QuPageTags, QuHeadSubPage, "Tags", true},
        {QuPageLockPassword, QuHeadSubPage, "Password", true},
        {QuPageDatabasePassword, QuHeadSubPage, "Password", true},
        {QuPageNotebooks, QuHeadNotebooks, "Notebooks", true},
        {QuPageOptions, QuHeadSubPage, "Setting", true},
        {QuPageOptionsAfterDatabase, QuHeadSubPage, "Setting", true},
        {QuPageOptionsFromOpen, QuHeadSubPage, "Setting", true},
        {QuPageOptionsFromCreate, QuHeadSubPage, "Setting", true},
        {QuPageSync, QuHeadSubPage, "Synchronize", true},
        {QuPageAbout, QuHeadSubPage, "About", true},
    };

    m_prevPageCode = m_pageCode;
    m_list->HideFootToolbar();
    ToolBarHead->show();
    HideHeadTools();
    for (const PageHead& head : kHeads) {
        if (head.code == code) {
            SetHeadToolbarMode(head.mode);
            SetTitle(head.lookedUp ? Caption(QString::fromUtf8(head.title)) : QString::fromUtf8(head.title));
            break;
        }
    }
    ShowPageInputs(code);
    m_pageCode = code;
}

void TMainForm::ShowPageInputs(int32_t code)
{
    switch (code) {
    case QuPageCreateDatabase:
    case QuPageRecordPassword:
    case QuPageNewFileName:
    case QuPageChooseNotebook:
    case QuPageRenewNotebook:
        ChangeTab(m_password);
        m_password->ShowRole(*QuPasswordScreen::RoleOfPage(code));
        break;
    case QuPageOpenDatabase:
        ChangeTab(m_password);
        m_password->ShowRole(QuPasswordScreen::Role::OpenDatabase);
        if (m_note->NotePendingPassword()) {
            // Asked for the editor's note: back returns to it, and no other
            // notebook is opened meanwhile.
            toolMore->hide();
            toolBack->show();
        }
        break;
    case QuPageNewFilePassword:
        // Every head tool stays hidden; tab and title stay as they are.
        break;
    case QuPageList:
        // The list never comes back in a mode without a way out, nor with
        // another page's title in the one-tag view.
        m_list->SetListEditMode(false);
        SetHeadToolbarMode(m_uiState.ViewIndex == QuViewTag ? QuHeadSubPage : QuHeadList);
        if (m_uiState.ViewIndex == QuViewTag)
            m_list->UpdateViewTitle();
        ChangeTab(m_list);
        break;
    case QuPageRecord:
    case QuPageNewRecord:
        ChangeTab(m_note);
        m_note->PrepareForShow(code);
        break;
    case QuPageTags:
        m_tags->PrepareForShow();
        ChangeTab(m_tags);
        break;
    case QuPageLockPassword:
        ChangeTab(m_modifyPassword);
        m_modifyPassword->ShowRecordLock();
        break;
    case QuPageDatabasePassword:
        ChangeTab(m_modifyPassword);
        m_modifyPassword->ShowDatabasePassword();
        break;
    case QuPageOptions:
    case QuPageOptionsAfterDatabase:
    case QuPageOptionsFromOpen:
    case QuPageOptionsFromCreate:
        m_options->PrepareForShow(m_data.IsOpen());
        ChangeTab(m_options);
        break;
    case QuPageSync:
        m_sync->PrepareForShow();
        ChangeTab(m_sync);
        break;
    case QuPageNotebooks:
        ChangeTab(&m_sync->Notebooks());
        break;
    case QuPageAbout:
        ChangeTab(m_about);
        break;
    default:
        break;
    }
}

int32_t TMainForm::BackTarget(int32_t code, int32_t prevCode)
{
    switch (code) {
    case QuPageRecordPassword: case QuPageList: case QuPageRecord: case QuPageNewRecord:
    case QuPageTags: case QuPageLockPassword: case QuPageNotebooks: case QuPageOptions:
    case QuPageSync: case QuPageAbout:
        return QuPageList;
    case QuPageNewFileName: case QuPageDatabasePassword:
        return QuPageOptionsAfterDatabase;
    case QuPageNewFilePassword:
        return QuPageNewFileName;
    case QuPageChooseNotebook: case QuPageRenewNotebook:
        // Never back and forth between the two notebook-password pages.
        return (prevCode == QuPageChooseNotebook || prevCode == QuPageRenewNotebook) ? QuPageList : prevCode;
    case QuPageOptionsAfterDatabase:
        return QuPageOptions;
    case QuPageOptionsFromOpen:
        return QuPageOpenDatabase;
    case QuPageOptionsFromCreate:
        return QuPageCreateDatabase;
    default:
        return -1;
    }
}

void TMainForm::toolBackClick()
{
    HideDrawer();
    switch (m_pageCode) {
    case QuPageOpenDatabase:
        // The password asked for the editor's note: the note comes back,
        // as typed.
        m_note->CancelNotePassword();
        break;
    case QuPageCreateDatabase:
        break;
    case QuPageNewFilePassword: {
        const QString typed = m_uiState.Path;
        ShowPage(QuPageNewFileName);
        m_password->SetInput(typed);
        break;
    }
    case QuPageChooseNotebook:
    case QuPageRenewNotebook:
        ShowPage(BackTarget(m_pageCode, m_prevPageCode));
        break;
    case QuPageList:
        if (m_list->IsListEditMode()) {
            m_list->LeaveMultipleSelection();
        } else if (m_uiState.ViewIndex == QuViewTag) {
            m_list->ListRecords(m_uiState.PrevViewIndex, QString());
            ShowPage(QuPageList);
        }
        break;
    case QuPageRecord:
    case QuPageNewRecord:
        // The note leaves the editor stored, kept as a new one, or given up
        // by the user; a sync's refusal lets the list show meanwhile.
        if (!SettleOpenNote() && m_note->LastNoteRefusal() != QuNoteScreen::NoteRefusal::Syncing)
            break;
        if (m_uiState.ViewIndex == QuViewTag) {
            HideHeadTools();
            SetHeadToolbarMode(QuHeadSubPage);
            const QString tag = m_uiState.TagTitle.isEmpty() ? Tr(QStringLiteral("NoTags"))
                                                             : m_uiState.TagTitle;
            SetTitle(QStringLiteral("%1(%2)").arg(tag, QString::number(m_list->RowCount())));
            ChangeTab(m_list);
            m_pageCode = QuPageList;
        } else {
            ShowPage(QuPageList);
        }
        break;
    case QuPageTags:
    case QuPageLockPassword:
        m_list->UpdateViewTitle();
        ShowPage(QuPageList);
        break;
    case QuPageSync:
        m_sync->LeavePage();
        ShowPage(QuPageList);
        break;
    default: {
        const int32_t target = BackTarget(m_pageCode, m_prevPageCode);
        if (target >= 0)
            ShowPage(target);
        break;
    }
    }
}

void TMainForm::toolOptionClick()
{
    if (IsSyncing())
        return;
    HideDrawer();
    ShowPage(QuPageOptions);
}

bool TMainForm::IsBackKey(int key, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    switch (key) {
    case kHardwareBackKey:
        return true;
    case Qt::Key_Escape:
        return held == Qt::NoModifier;
    case Qt::Key_Left:
        return held == Qt::AltModifier;
    default:
        return false;
    }
}

bool TMainForm::FormKeyUp(int key, Qt::KeyboardModifiers modifiers)
{
    if (!IsBackKey(key, modifiers))
        return false;
    // On the desktop some control always has the focus; only one that
    // takes typed text keeps the key for itself.
    if (QWidget* focus = TextEntryWithFocus(this)) {
        DebugLog(QString::fromLatin1(focus->metaObject()->className()));
        return false;
    }
    if (!toolBack->isHidden()) {
        Guarded("toolBackClick", [this] { toolBackClick(); });
        return true;
    }
    const uint32_t now = m_backClock ? m_backClock() : TickCount();
    if (m_lastBackTick != 0 && now - m_lastBackTick < 1200u) {
        // The second press within 1.2 s does what the hint says: what the
        // window's close button does (to the tray, or the end, saved first).
        m_lastBackTick = 0;
        close();
        return true;
    }
    m_lastBackTick = now;
    ShowToast(QStringLiteral("ExitApp"));
    return true;
}

} // namespace quillo
