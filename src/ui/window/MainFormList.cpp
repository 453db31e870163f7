// The window's side of the record list and tags pages: the view button it
// widens to its title, the list's methods for the window's other areas, and
// what the pages ask of the window (QuListHost).
#include "MainForm.h"

#include "ui/list/ListScreen.h"
#include "ui/list/TagsScreen.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QToolButton>

namespace quillo {

// Widens the view button to fit its caption and arrow, plus the layout's margins and spacing, but
// no further than the space left before the add button, and never below 100. For example, wanted
// 180 with room 150 gives 150, and room 80 gives 100.
void TMainForm::FitViewButton()
{
    // Polishing first makes the label's size hint use its styled font before it is measured.
    LabelView->ensurePolished();
    const QMargins margins = toolView->layout()->contentsMargins();
    const int wanted = margins.left() + LabelView->sizeHint().width() +
                       toolView->layout()->spacing() + ImageView->sizeHint().width() +
                       margins.right();
    // The room runs from the view button's left edge to the add button's, minus a 4-pixel gap.
    const int room = toolAdd->x() - toolView->x() - 4;
    toolView->setFixedWidth(qMax(100, qMin(wanted, room)));
}

// ------------------------------------------------------- the list's methods

void TMainForm::ListRecords(int32_t view, const QString& text)
{
    m_list->ListRecords(view, text);
}

void TMainForm::ListCurrentView()
{
    m_list->ListCurrentView();
}

void TMainForm::SetItemFlag(const QString& uuid, int32_t flag, bool on)
{
    m_list->SetItemFlag(uuid, flag, on);
}

void TMainForm::UpdateRecordRow(const QString& uuid)
{
    m_list->UpdateRecordRow(uuid);
}

void TMainForm::UpdateSavedRecordRow(const QuRecord& stored, bool created)
{
    m_list->UpdateSavedRecordRow(stored, created);
}

void TMainForm::DropRecordRow(const QString& uuid)
{
    m_list->DropRecordRow(uuid);
}

// --------------------------------------------------------------- QuListHost

void TMainForm::ForgetRecordPassword()
{
    m_note->ClearRecordPassword();
}

void TMainForm::OpenRecordOfRow(const QString& uuid)
{
    OpenRecord(uuid);
}

void TMainForm::OpenLink(const QString& address)
{
    OpenUrl(address);
}

void TMainForm::StoreChanged()
{
    UpdateSyncDot();
}

void TMainForm::AskToDeleteRecord(const QString& text)
{
    Confirm(ConfirmDelete, text);
}

void TMainForm::AskToDeleteChecked(const QString& text)
{
    Confirm(ConfirmDeleteChecked, text);
}

void TMainForm::AskToRestoreVersion(const QString& text)
{
    Confirm(ConfirmRestoreVersion, text);
}

void TMainForm::ShowLockPage(bool askOld, const QString& title)
{
    // Page 11 empties the edits, shows the hint and starts in the first
    // field it shows.
    m_modifyPassword->AskOldPassword(askOld);
    // The old-password choice is set before the page shows, so the page picks its first field from
    // the fields that are visible.
    ShowPage(QuPageLockPassword);
    m_modifyPassword->SetHeading(title);
}

void TMainForm::ShowTagsPage()
{
    m_tags->ButtonTagClick();
}

void TMainForm::ShowViewCaption(const QString& title)
{
    // The button's width follows the caption, so each new caption refits it.
    LabelView->setText(title);
    FitViewButton();
}

QString TMainForm::ViewCaption() const
{
    return LabelView->text();
}

QString TMainForm::ViewName(int32_t view) const
{
    // An index outside the combo box gives an empty name.
    return ComboBoxView->itemText(view);
}

void TMainForm::ChooseView(int32_t view)
{
    ComboBoxView->setCurrentIndex(view);
}

QString TMainForm::TitleText() const
{
    return LabelTitle->text();
}

std::shared_ptr<std::atomic<int>> TMainForm::BeginDeleteJob()
{
    // A delete uses the same overlay, timer and percent counter as a CSV job, and the worker
    // writes its progress into the returned counter.
    return BeginStoreJob(QuStoreJob::Delete);
}

void TMainForm::EndDeleteJob()
{
    EndStoreJob();
}

void TMainForm::SaveRefusedNote()
{
    SaveDeferredNote();
}

void TMainForm::DeleteJobEnded()
{
    // A delete's end emits the same signal as the end of a CSV task.
    emit StoreJobEnded();
}

} // namespace quillo
