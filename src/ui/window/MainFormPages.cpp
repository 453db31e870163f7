// The page switch, the head toolbar, the drawer, back and the hardware-back
// key.
#include "MainForm.h"

#include "ui/list/RecordListView.h"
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
#include <QTextBrowser>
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
    case 0:
        m_drawerMaster = toolView;
        toolMore->hide();
        toolAdd->show();
        toolView->setEnabled(true);
        toolView->show();
        LabelView->show();
        ImageView->show();
        toolSync->show();
        break;
    case 1:
        toolBack->show();
        LabelTitle->show();
        toolDone->show();
        toolDone->setEnabled(false);
        ImageDone->hide();
        break;
    case 2:
        toolBack->show();
        LabelTitle->show();
        toolDone->show();
        toolDone->setEnabled(true);
        ImageDone->show();
        break;
    case 3:
        toolBack->show();
        LabelTitle->show();
        toolEdit->setVisible(!m_uiState.DisableMarkdown);
        break;
    case 4:
        m_drawerMaster = toolMore;
        toolMore->show();
        LabelTitle->show();
        toolDone->show();
        toolDone->setEnabled(false);
        ImageDone->hide();
        break;
    case 5:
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
    ToolBarFoot->hide();
    ToolBarHead->hide();
    ChangeTab(PageAbout);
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
        ClearRecordItems();
        m_currentUuid.clear();
    }
    FillRecentList();
}

void TMainForm::ShowRowInputPwd(const QString& label, const QString& button, bool masked,
                                const QString& prompt)
{
    LabelInputPwd->setText(label);
    ButtonInputPwd->setText(button);
    // Every road to these rows sets the echo mode and the prompt, so a
    // password never shows in clear after the file-name row.
    MaskPasswordEdit(EditInputPwd, masked);
    EditInputPwd->setPlaceholderText(prompt);
    EditInputPwd->clear();
    // Only creating asks twice; the creating rows show it again.
    MaskPasswordEdit(EditInputPwdConfirm, true);
    EditInputPwdConfirm->clear();
    EditInputPwdConfirm->hide();
    ChangeTab(PageInputPwd);
    // What the page asks for is typed next.
    EditInputPwd->setFocus(Qt::OtherFocusReason);
}

void TMainForm::ShowPage(int32_t code)
{
    m_prevPageCode = m_pageCode;
    ToolBarFoot->hide();
    ToolBarHead->show();
    HideHeadTools();

    switch (code) {
    case 0:
        SetHeadToolbarMode(4);
        SetTitle(Caption(QStringLiteral("Create database")));
        ShowRowInputPwd(Caption(QStringLiteral("Create database")), Caption(QStringLiteral("Create")), true,
                        Caption(QStringLiteral("Password")));
        EditInputPwdConfirm->show();
        break;
    case 1:
        SetHeadToolbarMode(4);
        SetTitle(Caption(QStringLiteral("Open")));
        ShowRowInputPwd(GetFileName(m_uiState.Path), Caption(QStringLiteral("Open")), true,
                        Caption(QStringLiteral("Password")));
        if (m_notePendingPassword) {
            // Asked for the editor's note: back returns to it, and no other
            // notebook is opened meanwhile.
            toolMore->hide();
            toolBack->show();
        }
        break;
    case 2:
        SetHeadToolbarMode(1);
        SetTitle(Caption(QStringLiteral("Password")));
        ShowRowInputPwd(QString(), Caption(QStringLiteral("Open")), true, Caption(QStringLiteral("Password")));
        break;
    case 3:
        SetHeadToolbarMode(1);
        SetTitle(Caption(QStringLiteral("Back")));
        ShowRowInputPwd(Caption(QStringLiteral("Create database")), Caption(QStringLiteral("Next")), false,
                        Caption(QStringLiteral("File name")));
        break;
    case 4:
        // Every head tool stays hidden; tab and title stay as they are.
        break;
    case 5:
    case 6: {
        SetHeadToolbarMode(1);
        SetTitle(QStringLiteral("远程数据库需要密码"));
        // The label names the notebook; its caller sets it.
        const QString label = LabelInputPwd->text();
        ShowRowInputPwd(label, Caption(QStringLiteral("Open")), true, Caption(QStringLiteral("Password")));
        break;
    }
    case 7:
        // The list never comes back in a mode without a way out, nor with
        // another page's title in the one-tag view.
        SetListEditMode(false);
        SetHeadToolbarMode(m_uiState.ViewIndex == 6 ? 1 : 0);
        if (m_uiState.ViewIndex == 6)
            UpdateViewTitle();
        ChangeTab(PageHome);
        break;
    case 8:
        SetHeadToolbarMode(3);
        SetTitle(Caption(QStringLiteral("Record")));
        MaskPasswordEdit(EditPwd, true);
        ChangeTab(PageDetail);
        // Only a warning here: the page shows whatever the guard answers.
        if (!m_recordEdit.uuid.isEmpty())
            IsSyncing();
        break;
    case 9:
        SetHeadToolbarMode(1);
        SetTitle(Caption(QStringLiteral("Record")));
        ChangeTab(PageDetail);
        SetEditMode(true);
        break;
    case 10:
        SetHeadToolbarMode(1);
        SetTitle(Caption(QStringLiteral("Tags")));
        EditAddTag->clear();
        ChangeTab(PageTag);
        break;
    case 11:
        SetHeadToolbarMode(1);
        SetTitle(Caption(QStringLiteral("Password")));
        EditPwdOld->clear();
        EditPwdNew->clear();
        EditPwdTip->clear();
        EditPwdConfirm->clear();
        EditPwdTip->show();
        ChangeTab(PageModifyPwd);
        (EditPwdOld->isHidden() ? EditPwdNew : EditPwdOld)->setFocus(Qt::OtherFocusReason);
        break;
    case 12:
        SetHeadToolbarMode(1);
        SetTitle(Caption(QStringLiteral("Password")));
        // The record-lock road may have hidden the old password and named a
        // record in the heading: this page always asks all of them.
        labelTitlePageModifyPwd->setText(Caption(QStringLiteral("Modify password")));
        EditPwdOld->show();
        EditPwdOld->clear();
        EditPwdNew->clear();
        EditPwdTip->clear();
        EditPwdConfirm->clear();
        EditPwdTip->hide();
        ChangeTab(PageModifyPwd);
        EditPwdOld->setFocus(Qt::OtherFocusReason);
        break;
    case 13:
        SetHeadToolbarMode(5);
        SetTitle(Caption(QStringLiteral("Notebooks")));
        ChangeTab(PageNotebooksSel);
        break;
    case 14:
    case 15:
    case 16:
    case 17:
        SetHeadToolbarMode(1);
        SetTitle(Caption(QStringLiteral("Setting")));
        ListBoxItemPassword->setVisible(m_data.IsOpen());
        ChangeTab(PageOption);
        break;
    case 18:
        ChangeTab(PageAbout);
        break;
    case 19:
        SetHeadToolbarMode(1);
        SetTitle(Caption(QStringLiteral("Synchronize")));
        if (!LayoutWechat->isHidden()) {
            RequestQrLogin();
        } else if (m_data.IsConnectionBusy()) {
            // The sync holds the connection and waits for this thread: no
            // store call may wait for it here.
            LabelSync->hide();
        } else {
            const int count = m_data.CountUnsynced();
            LabelSync->setText(QStringLiteral("%1 %2").arg(count).arg(Tr(QStringLiteral("SyncItems"))));
            LabelSync->setVisible(count > 0);
        }
        ChangeTab(PageSync);
        break;
    case 20:
        break;
    case 21:
        SetHeadToolbarMode(1);
        SetTitle(Caption(QStringLiteral("Back")));
        WebBrowserQu->show();
        ChangeTab(PageWeb);
        break;
    case 22:
        SetHeadToolbarMode(1);
        SetTitle(Caption(QStringLiteral("About")));
        ChangeTab(PageAbout);
        break;
    default:
        break;
    }
    m_pageCode = code;
}

int32_t TMainForm::BackTarget(int32_t code, int32_t prevCode)
{
    switch (code) {
    case 2: case 7: case 8: case 9: case 10: case 11: case 13: case 14: case 19:
    case 20: case 21: case 22:
        return 7;
    case 3: case 12:
        return 15;
    case 4:
        return 3;
    case 5: case 6:
        // Never back and forth between the two notebook-password pages.
        return (prevCode == 5 || prevCode == 6) ? 7 : prevCode;
    case 15:
        return 14;
    case 16:
        return 1;
    case 17:
        return 0;
    default:
        return -1;
    }
}

void TMainForm::toolBackClick()
{
    HideDrawer();
    switch (m_pageCode) {
    case 1:
        // The password asked for the editor's note: the note comes back,
        // as typed.
        if (m_notePendingPassword) {
            m_notePendingPassword = false;
            ShowEditorAgain();
        }
        break;
    case 0:
    case 18:
        break;
    case 4: {
        const QString typed = m_uiState.Path;
        ShowPage(3);
        EditInputPwd->setText(typed);
        break;
    }
    case 5:
    case 6:
        ShowPage(BackTarget(m_pageCode, m_prevPageCode));
        break;
    case 7:
        if (IsListEditMode()) {
            LeaveMultipleSelection();
        } else if (m_uiState.ViewIndex == 6) {
            ListRecords(m_uiState.PrevViewIndex, QString());
            ShowPage(7);
        }
        break;
    case 8:
    case 9:
        // The note leaves the editor stored, kept as a new one, or given up
        // by the user; a sync's refusal lets the list show meanwhile.
        if (!SettleOpenNote() && m_noteRefusal != NoteRefusal::Syncing)
            break;
        if (m_uiState.ViewIndex == 6) {
            HideHeadTools();
            SetHeadToolbarMode(1);
            const QString tag = m_uiState.TagTitle.isEmpty() ? Tr(QStringLiteral("NoTags"))
                                                             : m_uiState.TagTitle;
            SetTitle(QStringLiteral("%1(%2)").arg(tag, QString::number(ListViewRecords->count())));
            ChangeTab(PageHome);
            m_pageCode = 7;
        } else {
            ShowPage(7);
        }
        break;
    case 10:
    case 11:
        UpdateViewTitle();
        ShowPage(7);
        break;
    case 19:
        TimerQrcode->stop();
        ShowPage(7);
        break;
    case 21:
        WebBrowserQu->hide();
        ShowPage(7);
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
    ShowPage(14);
}

void TMainForm::ListBoxItemPasswordClick()
{
    ShowPage(12);
}

void TMainForm::ListBoxItemAboutClick()
{
    ShowPage(22);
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
