// The record list and its views: the listing, the view title, clicks on the
// parts of a row, the link pointer, the record menu with its versions, the
// favourite mark, deletion by menu and by swipe, multiple selection with its
// footer, the search box, and the row update after the editor saved.
#include "MainForm.h"

#include "ui/list/RecordListModel.h"
#include "ui/list/RecordListView.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Widgets.h"

#include "settings/Settings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace quillo {

namespace {

int32_t RowFlags(bool link, bool favorite, bool locked)
{
    return (link ? kFlagLink : 0) | (favorite ? kFlagFavorite : 0) | (locked ? kFlagLocked : 0);
}

// Looks for one record in the store's listing of a view, so that the list
// holds a row exactly when the view's own listing would.
class ListingProbe : public QuStoreView {
public:
    explicit ListingProbe(const QString& uuid) : m_uuid(uuid) {}

    bool found = false;
    QuRecordRow row;

    void ClearRecordItems() override { found = false; }
    void AddRecordItem(const QString& uuid, const QString& title, bool, bool locked,
                       bool favorite, const QString& time, const QString& tags,
                       const QString& url) override
    {
        if (found || uuid != m_uuid)
            return;
        found = true;
        row.uuid = uuid;
        row.title = title;
        row.detail = time;
        row.tags = tags;
        row.flags = RowFlags(!url.isEmpty(), favorite, locked);
    }
    void AddNoTagsItem() override {}
    void AddTagItem(const QString&, const QString&) override {}
    void createRecordVersionItem(const QString&, int32_t) override {}

private:
    QString m_uuid;
};

} // namespace

// ------------------------------------------------------------------ building

void TMainForm::BuildRecordList(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* searchRow = new QWidget(page);
    searchRow->setObjectName(QStringLiteral("LayoutSearchRecords"));
    searchRow->setAttribute(Qt::WA_StyledBackground, true);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(8, 6, 8, 6);
    SearchBoxRecords = new QLineEdit(searchRow);
    SearchBoxRecords->setObjectName(QStringLiteral("SearchBoxRecords"));
    SearchBoxRecords->setProperty("quPromptKey", QStringLiteral("Search"));
    SearchBoxRecords->setPlaceholderText(QStringLiteral("Search"));
    SearchBoxRecords->setClearButtonEnabled(true);
    SearchBoxRecords->addAction(MakeIcon(QuIcon::Search, QColor(0x99, 0x99, 0x99)),
                                QLineEdit::LeadingPosition);
    searchLayout->addWidget(SearchBoxRecords);
    layout->addWidget(searchRow);

    RecordListModel = new QuRecordListModel(page);
    RecordListModel->setObjectName(QStringLiteral("RecordListModel"));
    ListViewRecords = new QuRecordListView(page);
    ListViewRecords->setObjectName(QStringLiteral("ListViewRecords"));
    ListViewRecords->setFrameShape(QFrame::NoFrame);
    ListViewRecords->SetRecordModel(RecordListModel);
    layout->addWidget(ListViewRecords, 1);

    PopupMenuRecord = new QMenu(this);
    PopupMenuRecord->setObjectName(QStringLiteral("PopupMenuRecord"));
    MenuItemFavorite = MakeKeyedAction(PopupMenuRecord, "MenuItemFavorite", "Sign for favorite");
    MenuItemFavorite->setCheckable(true);
    MenuItemLock = MakeKeyedAction(PopupMenuRecord, "MenuItemLock", "Password");
    MenuItemTag = MakeKeyedAction(PopupMenuRecord, "MenuItemTag", "Tags");
    MenuItemDelete = MakeKeyedAction(PopupMenuRecord, "MenuItemDelete", "Delete");
    PopupMenuRecord->addSeparator();
    MenuItemVersion = PopupMenuRecord->addMenu(QStringLiteral("version"));
    MenuItemVersion->setObjectName(QStringLiteral("MenuItemVersion"));
    MenuItemVersion->menuAction()->setProperty("quKey", QStringLiteral("version"));

    // The head toolbar shows view and tag titles: user text, never markup.
    LabelTitle->setTextFormat(Qt::PlainText);
    LabelView->setTextFormat(Qt::PlainText);
}

void TMainForm::ConnectListHandlers()
{
    // A click anywhere on the select-all cell is the cell's.
    CheckBoxAllSelect->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    connect(ListViewRecords, &QuRecordListView::ItemClickEx, this, [this](int row, const QuRowHit& hit) {
        Guarded("ListViewRecordsItemClickEx", [&] { ListViewRecordsItemClickEx(row, hit); });
    });
    connect(ListViewRecords, &QuRecordListView::DeleteButtonClicked, this, [this](int row) {
        Guarded("ListViewRecordsDeletingItem", [&] {
            if (ListViewRecordsDeletingItem(row))
                ListViewRecordsDeleteItem();
        });
    });
    connect(ListViewRecords, &QuRecordListView::MouseMoved, this, [this](const QPoint& point) {
        ListViewRecordsMouseMove(point.x(), point.y());
    });
    connect(SearchBoxRecords, &QLineEdit::textChanged, this, [this](const QString& text) {
        ListViewRecords->ClearSwipe();
        // The checks apply to the rows the box shows: a new text clears them.
        RecordListModel->SetFilter(text);
        CheckBoxAllSelect->setChecked(false);
    });
    connect(PopupMenuRecord, &QMenu::aboutToShow, this, [this] {
        Guarded("PopupMenuRecordPopup", [this] { PopupMenuRecordPopup(); });
    });
    connect(MenuItemFavorite, &QAction::triggered, this, [this] {
        Guarded("ButtonFavoriteClick", [this] { ButtonFavoriteClick(); });
    });
    connect(MenuItemLock, &QAction::triggered, this, [this] {
        Guarded("ButtonLockClick", [this] { ButtonLockClick(); });
    });
    connect(MenuItemTag, &QAction::triggered, this, [this] {
        Guarded("ButtonTagClick", [this] { ButtonTagClick(); });
    });
    connect(MenuItemDelete, &QAction::triggered, this, [this] {
        Guarded("MenuItemDeleteClick", [this] { MenuItemDeleteClick(); });
    });
    connect(ButtonAllSelect, &QToolButton::clicked, this, [this] {
        Guarded("ButtonAllSelectClick", [this] { ButtonAllSelectClick(); });
    });
    connect(ButtonAllFavorite, &QToolButton::clicked, this, [this] {
        Guarded("ButtonAllFavoriteClick", [this] { ButtonAllFavoriteClick(); });
    });
    connect(ButtonAllUnFavorite, &QToolButton::clicked, this, [this] {
        Guarded("ButtonAllUnFavoriteClick", [this] { ButtonAllUnFavoriteClick(); });
    });
    connect(ButtonAllDelete, &QToolButton::clicked, this, [this] {
        Guarded("ButtonAllDeleteClick", [this] { ButtonAllDeleteClick(); });
    });
}

// ------------------------------------------------------------ listing, title

void TMainForm::ListRecords(int32_t view, const QString& text)
{
    if (IsSyncing())
        return;
    // Only an edited settings file can hold another view.
    if (view < QuViewAll || view > QuViewTag)
        view = QuViewAll;
    QuSearch search;
    search.type = view;
    if (view != m_uiState.ViewIndex) {
        m_uiState.PrevViewIndex = static_cast<uint8_t>(m_uiState.ViewIndex);
        m_uiState.ViewIndex = view;
    }
    if (view == QuViewTag) {
        search.text = text;
        m_uiState.TagTitle = text;
    }
    const bool wasEditing = IsListEditMode();
    SetListEditMode(false);
    ListViewRecords->ClearSwipe();

    // One batch per listing: the view hears of the new rows once.
    RecordListModel->BeginBatch();
    try {
        m_data.LoadRecordList(search, this);
    } catch (...) {
        RecordListModel->EndBatch();
        throw;
    }
    RecordListModel->EndBatch();

    // The current record is one of the listing's, or none.
    if (!RecordListModel->Contains(m_currentUuid))
        m_currentUuid.clear();
    int count = RecordListModel->TotalCount();
    if (view == QuViewTags)
        --count;
    m_uiState.RecordCount = std::max(0, count);
    if (view < QuViewTag)
        ComboBoxView->setCurrentIndex(view);
    UpdateViewTitle();
    if (wasEditing)
        LeaveMultipleSelection();
}

void TMainForm::FitViewButton()
{
    LabelView->ensurePolished();
    const QMargins margins = toolView->layout()->contentsMargins();
    const int wanted = margins.left() + LabelView->sizeHint().width() +
                       toolView->layout()->spacing() + ImageView->sizeHint().width() +
                       margins.right();
    const int room = toolAdd->x() - toolView->x() - 4;
    toolView->setFixedWidth(qMax(100, qMin(wanted, room)));
}

void TMainForm::UpdateViewTitle()
{
    const int32_t view = m_uiState.ViewIndex;
    const QString count = QString::number(m_uiState.RecordCount);
    if (view >= QuViewAll && view <= QuViewTags) {
        const QString name = ComboBoxView->itemText(view);
        const QString title = (view == QuViewTags && m_uiState.RecordCount <= 0)
                                  ? name
                                  : QStringLiteral("%1(%2)").arg(name, count);
        LabelView->setText(title);
        FitViewButton();
        SetTitle(title);
    } else if (view == QuViewTag) {
        const QString tag = m_uiState.TagTitle.isEmpty() ? Tr(QStringLiteral("NoTags"))
                                                         : m_uiState.TagTitle;
        SetTitle(QStringLiteral("%1(%2)").arg(tag, count));
    }
}

void TMainForm::ComboBoxViewChange(int index)
{
    if (index != m_uiState.ViewIndex)
        ListRecords(index, QString());
    // A refused change (a sync holds the store) leaves the chooser on the
    // view the list shows; in the one-tag view that is the view back leads to.
    if (index != m_uiState.ViewIndex) {
        const int32_t shown = m_uiState.ViewIndex == QuViewTag ? m_uiState.PrevViewIndex : m_uiState.ViewIndex;
        if (shown >= QuViewAll && shown < QuViewTag)
            ComboBoxView->setCurrentIndex(shown);
    }
    HideDrawer();
}

void TMainForm::ListCurrentView()
{
    const int32_t view = m_uiState.ViewIndex;
    ListRecords(view, view == QuViewTag ? m_uiState.TagTitle : QString());
}

void TMainForm::FilterByTag(const QString& tag)
{
    if (IsSyncing())
        return;
    HideHeadTools();
    SetHeadToolbarMode(QuHeadSubPage);
    ListRecords(QuViewTag, tag);
}

// ----------------------------------------------------- the store's callbacks

void TMainForm::ClearRecordItems()
{
    ListViewRecords->ClearSwipe();
    RecordListModel->Clear();
}

void TMainForm::AddRecordItem(const QString& uuid, const QString& title, bool insertAtTop,
                              bool locked, bool favorite, const QString& time,
                              const QString& tags, const QString& url)
{
    QuRecordRow row;
    row.kind = QuRowKind::Record;
    row.uuid = uuid;
    row.title = title;
    row.detail = time;
    row.tags = tags;
    row.flags = RowFlags(!url.isEmpty(), favorite, locked);
    if (insertAtTop)
        RecordListModel->Prepend(row);
    else
        RecordListModel->Append(row);
}

void TMainForm::AddTagItem(const QString& uuid, const QString& title)
{
    QuRecordRow row;
    row.kind = QuRowKind::Tag;
    row.uuid = uuid;
    row.title = title;
    RecordListModel->Append(row);
}

void TMainForm::AddNoTagsItem()
{
    QuRecordRow row;
    row.kind = QuRowKind::NoTags;
    row.title = Tr(QStringLiteral("NoTags"));
    RecordListModel->Append(row);
}

void TMainForm::createRecordVersionItem(const QString& time, int32_t id)
{
    QAction* item = MenuItemVersion->addAction(Tr(QStringLiteral("Saved")) + QLatin1Char(' ') + time);
    item->setData(id);
    connect(item, &QAction::triggered, this, [this, item] {
        Guarded("RecordVersionClick", [this, item] { RecordVersionClick(item); });
    });
}

// ------------------------------------------------------------------ the rows

QString TMainForm::GetItemUuid(int row) const
{
    if (row < 0 || row >= RecordListModel->rowCount())
        return QString();
    return RecordListModel->Row(row).uuid.left(22);
}

void TMainForm::SetItemFlag(const QString& uuid, int32_t flag, bool on)
{
    const QuRecordRow* row = RecordListModel->Find(uuid);
    if (!row)
        return;
    RecordListModel->SetFlags(uuid, on ? (row->flags | flag) : (row->flags & ~flag));
}

void TMainForm::SetItemTagButtons(const QString& uuid, const QString& tags)
{
    // The row keeps the tags, so every later layout draws these buttons.
    RecordListModel->SetTags(uuid, tags);
}

int32_t TMainForm::ListedView() const
{
    const int32_t view = m_uiState.ViewIndex;
    return (view < QuViewAll || view > QuViewTag) ? QuViewAll : view;
}

void TMainForm::ShowRecordCount()
{
    // Under the note page the view's name follows the count and the page
    // keeps its own title.
    const QString pageTitle = LabelTitle->text();
    UpdateViewTitle();
    if (m_pageCode != QuPageList)
        SetTitle(pageTitle);
}

void TMainForm::PutRecordRowFirst(const QuRecordRow& row)
{
    RecordListModel->Prepend(row);
    m_uiState.RecordCount = m_uiState.RecordCount + 1;
    ShowRecordCount();
}

void TMainForm::DropRecordRow(const QString& uuid)
{
    if (RecordListModel->Remove(uuid))
        m_uiState.RecordCount = std::max(0, m_uiState.RecordCount - 1);
    if (m_currentUuid == uuid)
        m_currentUuid.clear();
    ShowRecordCount();
}

void TMainForm::UpdateRecordRow(const QString& uuid)
{
    // A busy store is never waited for: the row stays as it is.
    if (!IsRecordUuid(uuid) || !m_data.IsOpen() || m_data.IsConnectionBusy())
        return;
    const int32_t view = ListedView();
    // The tag view's rows are tags, never records.
    if (view == QuViewTags)
        return;
    QuSearch search;
    search.type = view;
    if (view == QuViewTag)
        search.text = m_uiState.TagTitle;
    ListingProbe probe(uuid);
    if (!m_data.LoadRecordItem(search, uuid, &probe))
        return;
    if (!probe.found) {
        if (RecordListModel->Contains(uuid))
            DropRecordRow(uuid);
        return;
    }
    const QuRecordRow& row = probe.row;
    if (RecordListModel->Contains(uuid))
        RecordListModel->UpdateRecord(uuid, row.title, row.detail, row.flags, row.tags);
    else
        PutRecordRowFirst(row);
}

void TMainForm::UpdateSavedRecordRow(const QuRecord& stored, bool created)
{
    const int32_t view = ListedView();
    if (!IsRecordUuid(stored.uuid) || view == QuViewTags)
        return;
    const bool link = !stored.url.isEmpty();
    // A save writes the body, the title and the link: of the views' tests
    // only the notes' and the links' can change.
    const bool leftByLink = (view == QuViewNotes && link) || (view == QuViewLinks && !link);
    if (const QuRecordRow* row = RecordListModel->Find(stored.uuid)) {
        if (leftByLink) {
            DropRecordRow(stored.uuid);
            return;
        }
        const QString detail = row->detail;
        const QString tags = row->tags;
        const int32_t flags = (row->flags & ~kFlagLink) | (link ? kFlagLink : 0);
        RecordListModel->UpdateRecord(stored.uuid, stored.title, detail, flags, tags);
        return;
    }
    if (!created) {
        // A record the list does not show may belong to the view now: the
        // store says, from its one row.
        if (!leftByLink)
            UpdateRecordRow(stored.uuid);
        return;
    }
    // A new note has no tags, no marks and was made now: the favourites and
    // a tag's view do not list it.
    if (leftByLink || view == QuViewFavorites || (view == QuViewTag && !m_uiState.TagTitle.isEmpty()))
        return;
    QuRecordRow row;
    row.uuid = stored.uuid;
    row.title = stored.title;
    row.detail = FormatUnixTime(static_cast<int32_t>(QDateTime::currentSecsSinceEpoch()));
    row.flags = link ? kFlagLink : 0;
    PutRecordRowFirst(row);
}

// --------------------------------------------------------------------- clicks

void TMainForm::ListViewRecordsItemClickEx(int row, const QuRowHit& hit)
{
    if (IsSyncing() || IsListEditMode())
        return;
    if (row < 0 || row >= RecordListModel->rowCount())
        return;
    // A copy: the store calls below may change the rows.
    const QuRecordRow item = RecordListModel->Row(row);
    const bool record = item.kind == QuRowKind::Record && IsRecordUuid(item.uuid);
    // Record actions act on record rows only.
    m_currentUuid = record ? item.uuid : QString();
    m_recordPassword.clear();

    switch (hit.part) {
    case QuRowPart::TagButton:
        FilterByTag(hit.tag);
        return;
    case QuRowPart::Image:
        if (record)
            OpenUrl(m_data.GetRecordUrl(item.uuid));
        return;
    case QuRowPart::Accessory: {
        if (!record)
            return;
        const QuRowLayout layout = ListViewRecords->RowLayout(row);
        MenuItemVersion->clear();
        m_data.LoadVersions(item.uuid, this);
        // Under the accessory, its right edge on the accessory's, so the
        // menu opens inside the window.
        const QPoint corner(layout.accessory.right() + 1 - PopupMenuRecord->sizeHint().width(),
                            layout.accessory.bottom() + 1);
        m_prompts->PopupMenu(PopupMenuRecord, ListViewRecords->viewport()->mapToGlobal(corner));
        return;
    }
    default:
        break;
    }
    if (m_uiState.ViewIndex == QuViewTags) {
        FilterByTag(item.kind == QuRowKind::Tag ? item.title : QString());
        return;
    }
    if (record)
        OpenRecord(item.uuid);
}

void TMainForm::ListViewRecordsMouseMove(int x, int y)
{
    bool onLink = false;
    if (!IsListEditMode()) {
        const QModelIndex index = ListViewRecords->indexAt(QPoint(x, y));
        if (index.isValid()) {
            const QuRecordRow& row = RecordListModel->Row(index.row());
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

void TMainForm::PopupMenuRecordPopup()
{
    m_recordPassword.clear();
    const QuRecordRow* row = RecordListModel->Find(m_currentUuid);
    MenuItemFavorite->setChecked(row && (row->flags & kFlagFavorite));
    MenuItemVersion->menuAction()->setEnabled(!MenuItemVersion->isEmpty());
}

void TMainForm::ButtonFavoriteClick()
{
    const QuRecordRow* row = RecordListModel->Find(m_currentUuid);
    const bool was = row && (row->flags & kFlagFavorite);
    // The menu item toggles itself; it shows the stored mark.
    MenuItemFavorite->setChecked(was);
    if (!row || !IsRecordUuid(m_currentUuid) || IsSyncing())
        return;
    const QString uuid = m_currentUuid;
    const bool mark = !was;
    if (!m_data.SetFavorite(mark, uuid))
        return;
    UpdateSyncDot();
    SetItemFlag(uuid, kFlagFavorite, mark);
    MenuItemFavorite->setChecked(mark);
}

void TMainForm::MenuItemDeleteClick()
{
    if (!IsRecordUuid(m_currentUuid) || IsSyncing())
        return;
    Confirm(ConfirmDelete, Tr(QStringLiteral("msgDeleteRecord")));
}

void TMainForm::ButtonLockClick()
{
    const QuRecordRow* row = RecordListModel->Find(m_currentUuid);
    if (!row)
        return;
    const bool locked = row->flags & kFlagLocked;
    const QString title = row->title;
    // The old password is asked only of a locked record; page 11 empties
    // the edits, shows the hint and starts in the first field it shows.
    m_modifyPassword->AskOldPassword(locked);
    ShowPage(QuPageLockPassword);
    m_modifyPassword->SetHeading(title);
}

void TMainForm::RecordVersionClick(QAction* item)
{
    const QuRecordRow* row = RecordListModel->Find(m_currentUuid);
    if (!item || !row)
        return;
    m_versionId = item->data().toInt();
    Confirm(ConfirmRestoreVersion,
            QStringLiteral("%1\n\n%2\n\n%3")
                .arg(row->title, Tr(QStringLiteral("msgBackRecordVersion")), item->text()));
}

// ------------------------------------------------------------------- deleting

void TMainForm::DeleteRecord(const QString& uuid)
{
    if (!IsRecordUuid(uuid))
        return;
    if (!m_data.DeleteRecord(uuid)) {
        // A record another program deleted meanwhile leaves the list.
        UpdateRecordRow(uuid);
        return;
    }
    DropRecordRow(uuid);
    UpdateSyncDot();
}

bool TMainForm::ListViewRecordsDeletingItem(int row)
{
    if (IsSyncing())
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
    RecordListModel->Remove(uuid);
    if (m_currentUuid == uuid)
        m_currentUuid.clear();
    return true;
}

void TMainForm::ListViewRecordsDeleteItem()
{
    m_uiState.RecordCount = std::max(0, m_uiState.RecordCount - 1);
    UpdateViewTitle();
    UpdateSyncDot();
}

// -------------------------------------------------------- multiple selection

bool TMainForm::IsListEditMode() const
{
    return ListViewRecords->EditMode();
}

void TMainForm::SetListEditMode(bool on)
{
    ListViewRecords->SetEditMode(on);
    if (!on) {
        RecordListModel->ClearChecks();
        CheckBoxAllSelect->setChecked(false);
    }
}

void TMainForm::LeaveMultipleSelection()
{
    SetListEditMode(false);
    ToolBarFoot->hide();
    if (m_pageCode != QuPageList)
        return;
    HideHeadTools();
    if (m_uiState.ViewIndex == QuViewTag) {
        SetHeadToolbarMode(QuHeadSubPage);
        UpdateViewTitle();
    } else {
        SetHeadToolbarMode(QuHeadList);
    }
}

void TMainForm::ListBoxItemMultiSelClick()
{
    if (IsSyncing())
        return;
    HideDrawer();
    if (IsListEditMode()) {
        LeaveMultipleSelection();
        return;
    }
    SetListEditMode(true);
    ToolBarFoot->show();
    // The one-tag view keeps its tag title; the others show the view's.
    const QString title = m_uiState.ViewIndex == QuViewTag ? LabelTitle->text() : LabelView->text();
    HideHeadTools();
    SetHeadToolbarMode(QuHeadSubPage);
    SetTitle(title);
    CheckBoxAllSelect->setChecked(false);
}

void TMainForm::ButtonAllSelectClick()
{
    if (!IsListEditMode())
        return;
    const bool checked = !CheckBoxAllSelect->isChecked();
    CheckBoxAllSelect->setChecked(checked);
    // Only the rows the search box shows.
    RecordListModel->SetAllChecked(checked);
}

void TMainForm::SetCheckedFavorite(bool favorite)
{
    if (IsSyncing())
        return;
    QStringList uuids = RecordListModel->CheckedUuids();
    uuids.erase(std::remove_if(uuids.begin(), uuids.end(),
                               [](const QString& uuid) { return !IsRecordUuid(uuid); }),
                uuids.end());
    if (uuids.isEmpty())
        return;
    if (!m_data.SetFavorites(uuids, favorite))
        return;
    for (const QString& uuid : uuids)
        SetItemFlag(uuid, kFlagFavorite, favorite);
    UpdateSyncDot();
}

void TMainForm::ButtonAllFavoriteClick()
{
    SetCheckedFavorite(true);
}

void TMainForm::ButtonAllUnFavoriteClick()
{
    SetCheckedFavorite(false);
}

void TMainForm::ButtonAllDeleteClick()
{
    if (IsSyncing())
        return;
    const int checked = RecordListModel->CheckedCount();
    if (checked <= 0)
        return;
    Confirm(ConfirmDeleteChecked,
            QStringLiteral("%1 %2 %3")
                .arg(Tr(QStringLiteral("msgDeleteRecords")), QString::number(checked),
                     Tr(QStringLiteral("msgDeleteRecords2"))));
}

void TMainForm::DeleteCheckedRecords()
{
    QStringList uuids = RecordListModel->CheckedUuids();
    uuids.erase(std::remove_if(uuids.begin(), uuids.end(),
                               [](const QString& uuid) { return !IsRecordUuid(uuid); }),
                uuids.end());
    if (uuids.isEmpty()) {
        UpdateViewTitle();
        return;
    }
    StartDeleteTask(uuids);
}

void TMainForm::StartDeleteTask(const QStringList& uuids)
{
    struct DeleteJob {
        QStringList uuids;
        bool ok = false;
    };
    auto job = std::make_shared<DeleteJob>();
    job->uuids = uuids;
    const auto percent = BeginStoreJob(QuStoreJob::Delete);
    QuData* data = &m_data;
    m_tasks->Start([this, job, percent, data](TaskContext& context) {
        // The store catches what its operations raise; nothing may leave
        // the worker in any case. A stop (the program quits) rolls the
        // whole delete back.
        try {
            job->ok = data->DeleteRecords(job->uuids, [&context, percent](int done) {
                percent->store(done);
                return !context.StopRequested();
            });
        } catch (...) {
            job->ok = false;
        }
        context.Synchronize([this, job] {
            Guarded("DeleteTaskResult", [this, job] {
                EndStoreJob();
                // A save refused while the delete held the store.
                SaveDeferredNote();
                if (!job->ok) {
                    // The rows, the count and the title stay as they were.
                    ShowRecordCount();
                    return;
                }
                const int removed = RecordListModel->RemoveAll(job->uuids);
                m_uiState.RecordCount = std::max(0, m_uiState.RecordCount - removed);
                if (!m_currentUuid.isEmpty() && job->uuids.contains(m_currentUuid))
                    m_currentUuid.clear();
                if (removed > 0) {
                    UpdateSyncDot();
                    CheckBoxAllSelect->setChecked(false);
                }
                ShowRecordCount();
            });
            emit StoreJobEnded();
        });
    });
}

} // namespace quillo
