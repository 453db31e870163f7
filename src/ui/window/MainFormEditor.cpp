// The window's side of the note page (ui/note/NoteScreen): the add button,
// the save before a quit or a hide, what the other pages call on the
// screen, and what the screen asks of the list, the password page, the
// sync dot and the desktop (QuNoteHost).
#include "MainForm.h"

#include "ui/list/ListScreen.h"
#include "ui/list/RecordListModel.h"
#include "ui/note/NoteScreen.h"
#include "ui/widgets/Drawer.h"
#include "ui/widgets/Widgets.h"

#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>

namespace quillo {

// ---------------------------------------------------------------- wiring

void TMainForm::BuildPageDetail()
{
    m_note = new QuNoteScreen(*this, *this, m_data, m_uiState, TabControl1);
    TabControl1->addWidget(m_note);
    ConnectGuarded(*this, "ButtonEditClick", toolEdit, &QToolButton::clicked, this,
                   [this](bool) { m_note->ButtonEditClick(); });
}

void TMainForm::hideEvent(QHideEvent* event)
{
    // Text typed and never left is saved when the window goes away.
    Guarded("FormHide", [this] { m_note->SaveOpenNote(); });
    QWidget::hideEvent(event);
}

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
        m_note->NewNote();
        break;
    default:
        break;
    }
}

void TMainForm::SaveBeforeQuit()
{
    // A sync or CSV job holding the store would refuse the note's save.
    EndRunningJobs();
    FormSaveState();
    Guarded("SaveBeforeQuit", [this] { m_note->SaveOpenNote(); });
}

// ---------------------------------------------------------------- for the other pages

void TMainForm::OpenRecord(const QString& uuid)
{
    m_note->OpenRecord(uuid);
}

void TMainForm::ShowRecord(const QuRecord& record)
{
    m_note->ShowRecord(record);
}

void TMainForm::RestoreVersion(const QString& uuid, int32_t versionId)
{
    m_note->RestoreVersion(uuid, versionId);
}

bool TMainForm::SettleOpenNote(bool quitting)
{
    return m_note->SettleOpenNote(quitting);
}

void TMainForm::SaveNoteAfterPassword()
{
    m_note->SaveNoteAfterPassword();
}

// ---------------------------------------------------------------- QuNoteHost

std::optional<QuNoteRow> TMainForm::NoteRow(const QString& uuid) const
{
    const QuRecordRow* row = m_list->FindRow(uuid);
    if (!row)
        return std::nullopt;
    QuNoteRow note;
    note.title = row->title;
    note.tags = row->tags;
    note.locked = row->flags & kFlagLocked;
    note.favorite = row->flags & kFlagFavorite;
    return note;
}

void TMainForm::RecordStored(const QuRecord& stored, bool created)
{
    UpdateSavedRecordRow(stored, created);
}

void TMainForm::RecordChanged(const QString& uuid)
{
    UpdateRecordRow(uuid);
}

void TMainForm::RecordGone(const QString& uuid)
{
    DropRecordRow(uuid);
}

void TMainForm::SelectRecordRow(const QString& uuid)
{
    m_list->MakeRowCurrent(uuid);
}

void TMainForm::SetCurrentRecord(const QString& uuid)
{
    m_currentUuid = uuid;
}

void TMainForm::AskRecordPassword(const QString& title)
{
    ShowPage(QuPageRecordPassword);
    SetTitle(Caption(QStringLiteral("Record")));
    m_password->SetLabel(title);
}

void TMainForm::NotebookClosed()
{
    RefreshDatabaseUi();
}

void TMainForm::BringWindowUp()
{
    MenuItemMainClick();
}

void TMainForm::SetEditTool(const QIcon& icon, const QString& toolTip)
{
    toolEdit->setIcon(icon);
    toolEdit->setToolTip(toolTip);
}

} // namespace quillo
