// The record list page's actions: clicks on the parts of a row, the link
// pointer, the record menu with its versions, the favourite mark, deletion
// by menu and by swipe, and multiple selection with its footer.
#include "ListScreen.h"

#include "ui/list/RecordListModel.h"
#include "ui/list/RecordListView.h"
#include "ui/widgets/Frame.h"
#include "ui/widgets/Prompts.h"

#include "platform/core/Task.h"
#include "settings/Settings.h"
#include "store/QuData.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>

#include <algorithm>
#include <memory>

namespace quillo {

// --------------------------------------------------------------------- clicks

void QuListScreen::ListViewRecordsItemClickEx(int row, const QuRowHit& hit)
{
    // While the frame syncs or the list is in multiple selection, a click opens, filters and
    // changes nothing here.
    if (m_frame.IsSyncing() || IsListEditMode())
        return;
    // An index outside the model's rows is dropped before Row is read.
    if (row < 0 || row >= RecordListModel->rowCount())
        return;
    // A copy: the store calls below may change the rows.
    const QuRecordRow item = RecordListModel->Row(row);
    // A record row whose uuid IsRecordUuid rejects is handled like any other row: it becomes no
    // current record and opens nothing.
    const bool record = item.kind == QuRowKind::Record && IsRecordUuid(item.uuid);
    // Record actions act on record rows only.
    m_host.SetCurrentUuid(record ? item.uuid : QString());
    m_host.ForgetRecordPassword();

    // The hit part decides first: a tag button, the link picture and the accessory each end the
    // click; every other part falls through to the view-dependent handling below.
    switch (hit.part) {
    case QuRowPart::TagButton:
        // The filter takes the tag the button carries, whatever the row's kind, not the row's
        // title.
        FilterByTag(hit.tag);
        return;
    case QuRowPart::Image:
        // HitTestRecordRow reports Image only for a record row with kFlagLink; this check still
        // keeps out rows whose uuid fails IsRecordUuid.
        if (record)
            m_host.OpenLink(m_data.GetRecordUrl(item.uuid));
        return;
    case QuRowPart::Accessory: {
        if (!record)
            return;
        // The row's rectangles in viewport coordinates; only the accessory is used, to place the
        // menu.
        const QuRowLayout layout = ListViewRecords->RowLayout(row);
        // The version submenu is emptied and refilled through this QuStoreView's
        // createRecordVersionItem, so it never shows another record's versions;
        // PopupMenuRecordPopup then enables it only when it holds entries.
        MenuItemVersion->clear();
        m_data.LoadVersions(item.uuid, this);
        // Under the accessory, its right edge on the accessory's, so the
        // menu opens inside the window.
        const QPoint corner(layout.accessory.right() + 1 - PopupMenuRecord->sizeHint().width(),
                            layout.accessory.bottom() + 1);
        // Example: an accessory with right edge 291 and a menu 150 wide gives corner x 292 - 150 =
        // 142, so the menu's right edge meets the accessory's.
        m_frame.Prompts().PopupMenu(PopupMenuRecord, ListViewRecords->viewport()->mapToGlobal(corner));
        return;
    }
    default:
        break;
    }
    // In the tags view a tag row filters by its title, and any other row filters by an empty tag.
    if (m_uiState.ViewIndex == QuViewTags) {
        FilterByTag(item.kind == QuRowKind::Tag ? item.title : QString());
        return;
    }
    // In the other views only a valid record row opens; other rows do nothing.
    if (record)
        m_host.OpenRecordOfRow(item.uuid);
}

// The viewport cursor is set only when the link state flips, not on every move.
void QuListScreen::ListViewRecordsMouseMove(int x, int y)
{
    bool onLink = false;
    if (!IsListEditMode()) {
        const QModelIndex index = ListViewRecords->indexAt(QPoint(x, y));
        if (index.isValid()) {
            const QuRecordRow& row = RecordListModel->Row(index.row());
            // The hand needs a record with the link flag and the point inside linkBand, which
            // LayoutRecordRow sets only outside multiple selection; in multiple selection onLink
            // stays false and the arrow comes back.
            onLink = row.kind == QuRowKind::Record && (row.flags & kFlagLink) &&
                     ListViewRecords->RowLayout(index.row()).linkBand.contains(x, y);
        }
    }
    if (onLink == m_linkCursor)
        return;
    m_linkCursor = onLink;
    ListViewRecords->viewport()->setCursor(onLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// ---------------------------------------------------------------- record menu

void QuListScreen::PopupMenuRecordPopup()
{
    m_host.ForgetRecordPassword();
    const QuRecordRow* row = RecordListModel->Find(m_host.CurrentUuid());
    // With no row for the current uuid the favourite item shows unchecked.
    MenuItemFavorite->setChecked(row && (row->flags & kFlagFavorite));
    MenuItemVersion->menuAction()->setEnabled(!MenuItemVersion->isEmpty());
}

void QuListScreen::ButtonFavoriteClick()
{
    const QString uuid = m_host.CurrentUuid();
    const QuRecordRow* row = RecordListModel->Find(uuid);
    const bool was = row && (row->flags & kFlagFavorite);
    // The menu item toggles itself; it shows the stored mark.
    MenuItemFavorite->setChecked(was);
    // A missing row, a non-record uuid or a running sync leaves the mark as stored; the store is
    // not touched.
    if (!row || !IsRecordUuid(uuid) || m_frame.IsSyncing())
        return;
    const bool mark = !was;
    // A refused store write leaves the row and the item with the old mark; only a stored change is
    // announced and drawn.
    if (!m_data.SetFavorite(mark, uuid))
        return;
    m_host.StoreChanged();
    SetItemFlag(uuid, kFlagFavorite, mark);
    MenuItemFavorite->setChecked(mark);
}

void QuListScreen::MenuItemDeleteClick()
{
    // An empty or non-record current uuid, or a running sync, asks nothing.
    if (!IsRecordUuid(m_host.CurrentUuid()) || m_frame.IsSyncing())
        return;
    m_host.AskToDeleteRecord(m_frame.Tr(QStringLiteral("msgDeleteRecord")));
}

void QuListScreen::ButtonLockClick()
{
    const QuRecordRow* row = RecordListModel->Find(m_host.CurrentUuid());
    if (!row)
        return;
    const bool locked = row->flags & kFlagLocked;
    const QString title = row->title;
    // The old password is asked only of a locked record.
    m_host.ShowLockPage(locked, title);
}

void QuListScreen::RecordVersionClick(QAction* item)
{
    const QuRecordRow* row = RecordListModel->Find(m_host.CurrentUuid());
    if (!item || !row)
        return;
    // The id is kept for the host, which reads it back through VersionId when the restore question
    // is answered yes.
    m_versionId = item->data().toInt();
    // The question reads the record's title, the translated restore text and the chosen version's
    // caption, separated by blank lines.
    m_host.AskToRestoreVersion(
        QStringLiteral("%1\n\n%2\n\n%3")
            .arg(row->title, m_frame.Tr(QStringLiteral("msgBackRecordVersion")), item->text()));
}

// ------------------------------------------------------------------- deleting

void QuListScreen::DeleteRecord(const QString& uuid)
{
    // Empty and non-record uuids are ignored.
    if (!IsRecordUuid(uuid))
        return;
    if (!m_data.DeleteRecord(uuid)) {
        // A record another program deleted meanwhile leaves the list.
        UpdateRecordRow(uuid);
        return;
    }
    // DropRecordRow takes the row out and updates the count and title before the host hears that
    // the store changed.
    DropRecordRow(uuid);
    m_host.StoreChanged();
}

bool QuListScreen::ListViewRecordsDeletingItem(int row)
{
    // Each early false leaves the row in place: a sync, an index out of range, or a row that is no
    // valid record.
    if (m_frame.IsSyncing())
        return false;
    if (row < 0 || row >= RecordListModel->rowCount())
        return false;
    const QString uuid = RecordListModel->Row(row).uuid;
    if (RecordListModel->Row(row).kind != QuRowKind::Record || !IsRecordUuid(uuid))
        return false;
    if (!m_data.DeleteRecord(uuid)) {
        // The row stays (unless another program deleted its record
        // meanwhile); its delete button goes.
        ListViewRecords->ClearSwipe();
        UpdateRecordRow(uuid);
        return false;
    }
    // Only the row leaves here; the count and title are left to ListViewRecordsDeleteItem.
    RecordListModel->Remove(uuid);
    // The deleted record stops being current, so record actions can no longer name it.
    if (m_host.CurrentUuid() == uuid)
        m_host.SetCurrentUuid(QString());
    return true;
}

void QuListScreen::ListViewRecordsDeleteItem()
{
    // Clamped at 0: a RecordCount already at 0 stays 0 instead of going to -1.
    m_uiState.RecordCount = std::max(0, m_uiState.RecordCount - 1);
    UpdateViewTitle();
    m_host.StoreChanged();
}

// -------------------------------------------------------- multiple selection

bool QuListScreen::IsListEditMode() const
{
    return ListViewRecords->EditMode();
}

void QuListScreen::SetListEditMode(bool on)
{
    ListViewRecords->SetEditMode(on);
    if (!on) {
        RecordListModel->ClearChecks();
        // The select-all box is cleared too, so the next select-all click checks rather than
        // unchecks.
        CheckBoxAllSelect->setChecked(false);
    }
}

void QuListScreen::LeaveMultipleSelection()
{
    SetListEditMode(false);
    ToolBarFoot->hide();
    // Off the list page only the footer and the checks change; the head toolbar is left to the
    // page shown.
    if (m_frame.CurrentPageCode() != QuPageList)
        return;
    m_frame.HideHeadTools();
    // The one-tag view returns to the sub-page toolbar with its tag title; every other view
    // returns to the list toolbar.
    if (m_uiState.ViewIndex == QuViewTag) {
        m_frame.SetHeadToolbarMode(QuHeadSubPage);
        UpdateViewTitle();
    } else {
        m_frame.SetHeadToolbarMode(QuHeadList);
    }
}

void QuListScreen::ListBoxItemMultiSelClick()
{
    if (m_frame.IsSyncing())
        return;
    // The drawer closes whether multiple selection starts or ends.
    m_frame.HideDrawer();
    if (IsListEditMode()) {
        LeaveMultipleSelection();
        return;
    }
    SetListEditMode(true);
    ToolBarFoot->show();
    // The one-tag view keeps its tag title; the others show the view's.
    const QString title = m_uiState.ViewIndex == QuViewTag ? m_host.TitleText() : m_host.ViewCaption();
    m_frame.HideHeadTools();
    m_frame.SetHeadToolbarMode(QuHeadSubPage);
    m_frame.SetTitle(title);
    // The box starts cleared, matching the check marks the last leave cleared.
    CheckBoxAllSelect->setChecked(false);
}

void QuListScreen::ButtonAllSelectClick()
{
    if (!IsListEditMode())
        return;
    // Each click flips the box and gives that state to every shown row.
    const bool checked = !CheckBoxAllSelect->isChecked();
    CheckBoxAllSelect->setChecked(checked);
    // Only the rows the search box shows.
    RecordListModel->SetAllChecked(checked);
}

void QuListScreen::SetCheckedFavorite(bool favorite)
{
    if (m_frame.IsSyncing())
        return;
    // Checked uuids that IsRecordUuid rejects are dropped; with none left nothing is stored.
    QStringList uuids = RecordListModel->CheckedUuids();
    uuids.erase(std::remove_if(uuids.begin(), uuids.end(),
                               [](const QString& uuid) { return !IsRecordUuid(uuid); }),
                uuids.end());
    if (uuids.isEmpty())
        return;
    // One store call covers all records; if it fails no row changes, otherwise every row takes the
    // flag.
    if (!m_data.SetFavorites(uuids, favorite))
        return;
    for (const QString& uuid : uuids)
        SetItemFlag(uuid, kFlagFavorite, favorite);
    m_host.StoreChanged();
}

void QuListScreen::ButtonAllFavoriteClick()
{
    SetCheckedFavorite(true);
}

void QuListScreen::ButtonAllUnFavoriteClick()
{
    SetCheckedFavorite(false);
}

void QuListScreen::ButtonAllDeleteClick()
{
    if (m_frame.IsSyncing())
        return;
    const int checked = RecordListModel->CheckedCount();
    if (checked <= 0)
        return;
    // Example: three checked rows give the text of msgDeleteRecords, then 3, then
    // msgDeleteRecords2, joined by single spaces.
    m_host.AskToDeleteChecked(QStringLiteral("%1 %2 %3")
                                  .arg(m_frame.Tr(QStringLiteral("msgDeleteRecords")),
                                       QString::number(checked),
                                       m_frame.Tr(QStringLiteral("msgDeleteRecords2"))));
}

void QuListScreen::DeleteCheckedRecords()
{
    QStringList uuids = RecordListModel->CheckedUuids();
    uuids.erase(std::remove_if(uuids.begin(), uuids.end(),
                               [](const QString& uuid) { return !IsRecordUuid(uuid); }),
                uuids.end());
    // With nothing to delete no job starts; only the view's title is shown again.
    if (uuids.isEmpty()) {
        UpdateViewTitle();
        return;
    }
    StartDeleteTask(uuids);
}

void QuListScreen::StartDeleteTask(const QStringList& uuids)
{
    // Shared by the worker and the hand-back: the worker writes ok, the hand-back reads it
    // together with the uuids.
    struct DeleteJob {
        QStringList uuids;
        bool ok = false;
    };
    auto job = std::make_shared<DeleteJob>();
    job->uuids = uuids;
    // The host's counter that the worker's progress is written into while the job runs.
    const auto percent = m_host.BeginDeleteJob();
    QuData* data = &m_data;
    m_tasks.Start([this, job, percent, data](TaskContext& context) {
        // The store catches what its operations raise; nothing may leave
        // the worker in any case. A stop (the program quits) rolls the
        // whole delete back.
        try {
            // The progress callback stores the done count DeleteRecords reports and returns false
            // once a stop is requested.
            job->ok = data->DeleteRecords(job->uuids, [&context, percent](int done) {
                percent->store(done);
                return !context.StopRequested();
            });
        } catch (...) {
            job->ok = false;
        }
        // DeleteJobEnded runs after Guarded returns, outside it, so the end is told after the rows
        // were handled.
        context.Synchronize([this, job] {
            m_frame.Guarded("DeleteTaskResult", [this, job] {
                // The guard goes first, so the refused save that follows can reach the store.
                m_host.EndDeleteJob();
                // A save refused while the delete held the store.
                m_host.SaveRefusedNote();
                if (!job->ok) {
                    // The rows, the count and the title stay as they were.
                    ShowRecordCount();
                    return;
                }
                // RemoveAll returns how many rows actually left. Example: RecordCount 10 and three
                // uuids of which two still had rows leave a count of 8.
                const int removed = RecordListModel->RemoveAll(job->uuids);
                m_uiState.RecordCount = std::max(0, m_uiState.RecordCount - removed);
                const QString current = m_host.CurrentUuid();
                if (!current.isEmpty() && job->uuids.contains(current))
                    m_host.SetCurrentUuid(QString());
                // With no row removed there is no store-changed call and the select-all box keeps
                // its state.
                if (removed > 0) {
                    m_host.StoreChanged();
                    CheckBoxAllSelect->setChecked(false);
                }
                ShowRecordCount();
            });
            m_host.DeleteJobEnded();
        });
    });
}

} // namespace quillo
