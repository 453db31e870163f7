// The record list and its views.
#include "MainForm.h"

#include "Widgets.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>

namespace quillo {

namespace {

// Item data roles above Qt::UserRole hold each row's record uuid, flag bits and tags. The flag
// bits come from AddRecordItem: 1 for a URL, 2 for a favourite, 4 for locked.
constexpr int kRoleUuid = Qt::UserRole + 10;
constexpr int kRoleFlags = Qt::UserRole + 11;
constexpr int kRoleTags = Qt::UserRole + 12;

// A linear scan that returns the first row whose uuid role matches, or nullptr when none does.
QListWidgetItem* FindItem(QListWidget* list, const QString& uuid)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(kRoleUuid).toString() == uuid)
            return list->item(i);
    }
    return nullptr;
}

} // namespace

void TMainForm::ListRecords(int32_t view, const QString& text)
{
    if (IsSyncing())
        return;
    QuSearch search;
    search.type = view;
    // The previous view is recorded only on a real change, so listing the same view again keeps
    // the earlier PrevViewIndex.
    if (view != m_uiState.ViewIndex) {
        m_uiState.PrevViewIndex = static_cast<uint8_t>(m_uiState.ViewIndex);
        m_uiState.ViewIndex = view;
    }
    // Only the single-tag view searches by text and remembers it as the tag title; every other
    // view ignores text.
    if (view == QuViewTag) {
        search.text = text;
        m_uiState.TagTitle = text;
    }
    m_data.LoadRecordList(search, this);
    // The count is read back from the list after loading. In the tags view one row is left out,
    // and an empty tags list (0 - 1) is clamped to 0.
    int count = ListViewRecords->count();
    if (view == QuViewTags)
        --count;
    m_uiState.RecordCount = count < 0 ? 0 : count;
    UpdateViewTitle();
}

void TMainForm::UpdateViewTitle()
{
    const int32_t view = m_uiState.ViewIndex;
    // Views 0 to 5 take their name from the combo box entry at the same index, giving a title such
    // as name(12); an empty tags view shows the bare name. The single-tag view sets only the
    // window title and leaves LabelView unchanged.
    if (view >= 0 && view <= 5) {
        const QString name = ComboBoxView->itemText(view);
        const QString title = (view == QuViewTags && m_uiState.RecordCount <= 0)
                                  ? name
                                  : QStringLiteral("%1(%2)").arg(name).arg(m_uiState.RecordCount);
        LabelView->setText(title);
        SetTitle(title);
    } else if (view == QuViewTag) {
        const QString tag = m_uiState.TagTitle.isEmpty() ? Tr(QStringLiteral("NoTags"))
                                                         : m_uiState.TagTitle;
        SetTitle(QStringLiteral("%1(%2)").arg(tag).arg(m_uiState.RecordCount));
    }
}

void TMainForm::ComboBoxViewChange(int index)
{
    // Choosing the current view again does not reload the list, but the drawer still closes.
    if (index != m_uiState.ViewIndex)
        ListRecords(index, QString());
    HideDrawer();
}

void TMainForm::ListBoxItemMultiSelClick()
{
    if (IsSyncing())
        return;
    HideDrawer();
    SetListEditMode(!IsListEditMode());
    // The footer toolbar is shown exactly while the list is in edit mode.
    ToolBarFoot->setVisible(IsListEditMode());
}

bool TMainForm::IsListEditMode() const
{
    // Edit mode is kept as a dynamic property of the list widget, so it reads false until it is
    // first set.
    return ListViewRecords->property("quEditMode").toBool();
}

void TMainForm::SetListEditMode(bool on)
{
    ListViewRecords->setProperty("quEditMode", on);
}

void TMainForm::SetItemFlag(const QString& uuid, int32_t flag, bool on)
{
    if (QListWidgetItem* item = FindItem(ListViewRecords, uuid)) {
        int flags = item->data(kRoleFlags).toInt();
        // Sets or clears only the given bits; a uuid that is not in the list changes nothing.
        flags = on ? (flags | flag) : (flags & ~flag);
        item->setData(kRoleFlags, flags);
    }
}

void TMainForm::DeleteRecord(const QString& uuid)
{
    if (uuid.isEmpty())
        return;
    // The row is removed only after the store reports the deletion. Deleting a Qt list item takes
    // it out of its list, and deleting nullptr does nothing.
    if (m_data.DeleteRecord(uuid)) {
        delete FindItem(ListViewRecords, uuid);
        if (m_currentUuid == uuid)
            m_currentUuid.clear();
        UpdateSyncDot();
    }
}

void TMainForm::DeleteCheckedRecords()
{
    QStringList uuids;
    for (int i = 0; i < ListViewRecords->count(); ++i) {
        if (ListViewRecords->item(i)->checkState() == Qt::Checked)
            uuids << ListViewRecords->item(i)->data(kRoleUuid).toString();
    }
    // The store is not called when no row is checked. After a successful delete the current view
    // reloads, passing the tag title, which ListRecords uses only in the single-tag view.
    if (!uuids.isEmpty() && m_data.DeleteRecords(uuids))
        ListRecords(m_uiState.ViewIndex, m_uiState.TagTitle);
}

void TMainForm::ClearRecordItems()
{
    ListViewRecords->clear();
}

void TMainForm::AddRecordItem(const QString& uuid, const QString& title, bool insertAtTop,
                              bool locked, bool favorite, const QString& time,
                              const QString& tags, const QString& url)
{
    auto* item = new QListWidgetItem(title);
    item->setData(kRoleDetail, time);
    item->setData(kRoleUuid, uuid);
    item->setData(kRoleTags, tags);
    // Example: a record with a URL that is a favourite but not locked stores 1 | 2 = 3.
    item->setData(kRoleFlags, (url.isEmpty() ? 0 : 1) | (favorite ? 2 : 0) | (locked ? 4 : 0));
    if (insertAtTop)
        ListViewRecords->insertItem(0, item);
    else
        ListViewRecords->addItem(item);
}

void TMainForm::AddTagItem(const QString& uuid, const QString& title)
{
    // Constructing the item with the list as its parent appends it at the end.
    auto* item = new QListWidgetItem(title, ListViewRecords);
    item->setData(kRoleUuid, uuid);
}

void TMainForm::AddNoTagsItem()
{
    new QListWidgetItem(Tr(QStringLiteral("NoTags")), ListViewRecords);
}

void TMainForm::createRecordVersionItem(const QString& time, int32_t id)
{
    (void)time;
    (void)id;
}

} // namespace quillo
