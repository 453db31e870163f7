// The record list page: its widgets and their connections, the listing of a
// view and its title, the store's callbacks that fill it, and the rows kept
// in step with the store after a record changed behind the list.
#include "ListScreen.h"

#include "ui/list/RecordListModel.h"
#include "ui/list/RecordListView.h"
#include "ui/widgets/Builders.h"
#include "ui/widgets/Frame.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Widgets.h"

#include "settings/Settings.h"
#include "store/QuData.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillo {

namespace {

// Packs the three marks into the row's flag bits, each bit set only when its argument is true.
int32_t RowFlags(bool link, bool favorite, bool locked)
{
    return (link ? kFlagLink : 0) | (favorite ? kFlagFavorite : 0) | (locked ? kFlagLocked : 0);
}

// Looks for one record in the store's listing of a view, so that the list
// holds a row exactly when the view's own listing would.
class ListingProbe : public QuStoreView {
public:
    // Takes the uuid to look for; found stays false until the store lists that record.
    explicit ListingProbe(const QString& uuid) : m_uuid(uuid) {}

    bool found = false;
    QuRecordRow row;

    // A listing that starts again forgets any earlier match.
    void ClearRecordItems() override { found = false; }
    void AddRecordItem(const QString& uuid, const QString& title, bool, bool locked,
                       bool favorite, const QString& time, const QString& tags,
                       const QString& url) override
    {
        // Only the first row with the wanted uuid is kept. The position flag is ignored, as only
        // the row's contents matter here.
        if (found || uuid != m_uuid)
            return;
        found = true;
        row.uuid = uuid;
        row.title = title;
        row.detail = time;
        row.tags = tags;
        row.flags = RowFlags(!url.isEmpty(), favorite, locked);
    }
    // Tag, no-tags and version callbacks carry no record row, so the probe ignores them.
    void AddNoTagsItem() override {}
    void AddTagItem(const QString&, const QString&) override {}
    void createRecordVersionItem(const QString&, int32_t) override {}

private:
    QString m_uuid;
};

} // namespace

// ------------------------------------------------------------------ building

QuListScreen::QuListScreen(QuFrame& frame, QuListHost& host, QuData& data, QuUiState& uiState,
                           TaskHost& tasks, QWidget* parent)
    : QWidget(parent), m_frame(frame), m_host(host), m_data(data), m_uiState(uiState), m_tasks(tasks)
{
    setObjectName(QStringLiteral("PageHome"));
    // The widgets are built before ConnectListHandlers, which connects to them; the select-all
    // check box that it changes comes from BuildFootToolbar.
    BuildRecordList();
    BuildFootToolbar();
    ConnectListHandlers();
}

QuListScreen::~QuListScreen() = default;

void QuListScreen::BuildRecordList()
{
    // The search row sits on top and the list below, edge to edge, with no margins or spacing.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* searchRow = new QWidget(this);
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

    // The model is a child of the screen; the view shows it through SetRecordModel.
    RecordListModel = new QuRecordListModel(this);
    RecordListModel->setObjectName(QStringLiteral("RecordListModel"));
    ListViewRecords = new QuRecordListView(this);
    ListViewRecords->setObjectName(QStringLiteral("ListViewRecords"));
    ListViewRecords->setFrameShape(QFrame::NoFrame);
    ListViewRecords->SetRecordModel(RecordListModel);
    // Stretch 1 gives the list all the height the search row leaves.
    layout->addWidget(ListViewRecords, 1);

    PopupMenuRecord = new QMenu(this);
    PopupMenuRecord->setObjectName(QStringLiteral("PopupMenuRecord"));
    MenuItemFavorite = MakeKeyedAction(PopupMenuRecord, "MenuItemFavorite", "Sign for favorite");
    MenuItemFavorite->setCheckable(true);
    MenuItemLock = MakeKeyedAction(PopupMenuRecord, "MenuItemLock", "Password");
    MenuItemTag = MakeKeyedAction(PopupMenuRecord, "MenuItemTag", "Tags");
    MenuItemDelete = MakeKeyedAction(PopupMenuRecord, "MenuItemDelete", "Delete");
    PopupMenuRecord->addSeparator();
    // The versions submenu starts empty and is filled by createRecordVersionItem.
    MenuItemVersion = MakeKeyedMenu(PopupMenuRecord, "MenuItemVersion", "version");
}

void QuListScreen::BuildFootToolbar()
{
    // Built here, laid out by the window under its pages.
    ToolBarFoot = Make<QWidget>(this, "ToolBarFoot");
    ToolBarFoot->setAttribute(Qt::WA_StyledBackground, true);
    ToolBarFoot->setFixedHeight(44);
    auto* bar = new QHBoxLayout(ToolBarFoot);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    ButtonAllSelect = Make<QToolButton>(ToolBarFoot, "ButtonAllSelect");
    // A layout inside the tool button centres the check box in the cell.
    auto* selectLayout = new QHBoxLayout(ButtonAllSelect);
    selectLayout->setContentsMargins(0, 0, 0, 0);
    CheckBoxAllSelect = Make<QCheckBox>(ButtonAllSelect, "CheckBoxAllSelect");
    selectLayout->addWidget(CheckBoxAllSelect, 0, Qt::AlignCenter);
    ButtonAllFavorite = Make<QToolButton>(ToolBarFoot, "ButtonAllFavorite");
    // A filled star marks, an empty one unmarks; both in the tools' own
    // colour, as a grey one would look disabled.
    ButtonAllFavorite->setIcon(MakeIcon(QuIcon::FavoriteFilled));
    ButtonAllUnFavorite = Make<QToolButton>(ToolBarFoot, "ButtonAllUnFavorite");
    ButtonAllUnFavorite->setIcon(MakeIcon(QuIcon::Favorite));
    ButtonAllDelete = Make<QToolButton>(ToolBarFoot, "ButtonAllDelete");
    ButtonAllDelete->setIcon(MakeIcon(QuIcon::Delete));
    // The four cells share the bar's width equally, because each one expands with stretch 1.
    for (QToolButton* cell : {ButtonAllSelect, ButtonAllFavorite, ButtonAllUnFavorite,
                              ButtonAllDelete}) {
        cell->setAutoRaise(true);
        cell->setIconSize(QSize(22, 22));
        cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        bar->addWidget(cell, 1);
    }
    // The bar starts hidden; HideFootToolbar hides it again.
    ToolBarFoot->hide();
}

void QuListScreen::ConnectListHandlers()
{
    // A click anywhere on the select-all cell is the cell's.
    CheckBoxAllSelect->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    ConnectGuarded(m_frame, "ListViewRecordsItemClickEx", ListViewRecords, &QuRecordListView::ItemClickEx,
                   this, [this](int row, const QuRowHit& hit) { ListViewRecordsItemClickEx(row, hit); });
    ConnectGuarded(m_frame, "ListViewRecordsDeletingItem", ListViewRecords,
                   &QuRecordListView::DeleteButtonClicked, this, [this](int row) {
                       // The item is deleted only when ListViewRecordsDeletingItem returns true.
                       if (ListViewRecordsDeletingItem(row))
                           ListViewRecordsDeleteItem();
                   });
    // Pointer moves are passed on as plain coordinates through a plain connect, not through
    // ConnectGuarded.
    connect(ListViewRecords, &QuRecordListView::MouseMoved, this, [this](const QPoint& point) {
        ListViewRecordsMouseMove(point.x(), point.y());
    });
    connect(SearchBoxRecords, &QLineEdit::textChanged, this, [this](const QString& text) {
        // A new filter changes the shown rows, so an open swipe is closed first.
        ListViewRecords->ClearSwipe();
        // The checks apply to the rows the box shows: a new text clears them.
        RecordListModel->SetFilter(text);
        CheckBoxAllSelect->setChecked(false);
    });
    ConnectGuarded(m_frame, "PopupMenuRecordPopup", PopupMenuRecord, &QMenu::aboutToShow, this,
                   [this] { PopupMenuRecordPopup(); });
    ConnectGuarded(m_frame, "ButtonFavoriteClick", MenuItemFavorite, &QAction::triggered, this,
                   [this](bool) { ButtonFavoriteClick(); });
    ConnectGuarded(m_frame, "ButtonLockClick", MenuItemLock, &QAction::triggered, this,
                   [this](bool) { ButtonLockClick(); });
    ConnectGuarded(m_frame, "ButtonTagClick", MenuItemTag, &QAction::triggered, this,
                   [this](bool) { m_host.ShowTagsPage(); });
    ConnectGuarded(m_frame, "MenuItemDeleteClick", MenuItemDelete, &QAction::triggered, this,
                   [this](bool) { MenuItemDeleteClick(); });
    ConnectGuarded(m_frame, "ButtonAllSelectClick", ButtonAllSelect, &QToolButton::clicked, this,
                   [this](bool) { ButtonAllSelectClick(); });
    ConnectGuarded(m_frame, "ButtonAllFavoriteClick", ButtonAllFavorite, &QToolButton::clicked, this,
                   [this](bool) { ButtonAllFavoriteClick(); });
    ConnectGuarded(m_frame, "ButtonAllUnFavoriteClick", ButtonAllUnFavorite, &QToolButton::clicked,
                   this, [this](bool) { ButtonAllUnFavoriteClick(); });
    ConnectGuarded(m_frame, "ButtonAllDeleteClick", ButtonAllDelete, &QToolButton::clicked, this,
                   [this](bool) { ButtonAllDeleteClick(); });
}

QWidget* QuListScreen::FootToolbar() const
{
    return ToolBarFoot;
}

void QuListScreen::HideFootToolbar()
{
    ToolBarFoot->hide();
}

QWidget* QuListScreen::FootControl(const char* name) const
{
    // Looks a control up by the object name that Make gave it; the result is null when no child
    // has that name.
    return ToolBarFoot->findChild<QWidget*>(QLatin1String(name));
}

QWidget* QuListScreen::DropTarget() const
{
    return ListViewRecords;
}

void QuListScreen::ApplyCaptions(const QuFrame& frame)
{
    // The list's delete button takes its text from the frame's captions.
    ListViewRecords->SetDeleteText(frame.Caption(QStringLiteral("Delete")));
}

// ------------------------------------------------------------ listing, title

void QuListScreen::ListRecords(int32_t view, const QString& text)
{
    // While a sync runs, nothing changes, not even the view index, which ComboBoxViewChange checks
    // afterwards.
    if (m_frame.IsSyncing())
        return;
    // Only an edited settings file can hold another view.
    if (view < QuViewAll || view > QuViewTag)
        view = QuViewAll;
    QuSearch search;
    search.type = view;
    // PrevViewIndex moves only on a real change, so listing the same view again keeps the view to
    // go back to.
    if (view != m_uiState.ViewIndex) {
        m_uiState.PrevViewIndex = static_cast<uint8_t>(m_uiState.ViewIndex);
        m_uiState.ViewIndex = view;
    }
    // Only the one-tag view searches by text; the other views keep the last TagTitle.
    if (view == QuViewTag) {
        search.text = text;
        m_uiState.TagTitle = text;
    }
    // Edit mode is left before the rows are replaced; LeaveMultipleSelection runs after the
    // listing only when edit mode was on.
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
    if (!RecordListModel->Contains(m_host.CurrentUuid()))
        m_host.SetCurrentUuid(QString());
    // The tags view counts one row less: 5 rows give 4, and an empty listing gives -1, which max
    // turns into 0.
    int count = RecordListModel->TotalCount();
    if (view == QuViewTags)
        --count;
    m_uiState.RecordCount = std::max(0, count);
    // The one-tag view has no place in the chooser, so it is not chosen there.
    if (view < QuViewTag)
        m_host.ChooseView(view);
    UpdateViewTitle();
    if (wasEditing)
        LeaveMultipleSelection();
}

void QuListScreen::UpdateViewTitle()
{
    const int32_t view = m_uiState.ViewIndex;
    const QString count = QString::number(m_uiState.RecordCount);
    // For the views from all to tags, both the caption and the title read name(count), so 12
    // records give name(12). An empty tags view shows only its name.
    if (view >= QuViewAll && view <= QuViewTags) {
        const QString name = m_host.ViewName(view);
        const QString title = (view == QuViewTags && m_uiState.RecordCount <= 0)
                                  ? name
                                  : QStringLiteral("%1(%2)").arg(name, count);
        m_host.ShowViewCaption(title);
        m_frame.SetTitle(title);
    } else if (view == QuViewTag) {
        // The one-tag view sets only the frame title; an empty tag title shows the translated
        // NoTags text instead.
        const QString tag = m_uiState.TagTitle.isEmpty() ? m_frame.Tr(QStringLiteral("NoTags"))
                                                         : m_uiState.TagTitle;
        m_frame.SetTitle(QStringLiteral("%1(%2)").arg(tag, count));
    }
}

void QuListScreen::ComboBoxViewChange(int index)
{
    // Only a new index lists anew; choosing the view already shown does nothing but close the
    // drawer.
    if (index != m_uiState.ViewIndex)
        ListRecords(index, QString());
    // A refused change (a sync holds the store) leaves the chooser on the
    // view the list shows; in the one-tag view that is the view back leads to.
    if (index != m_uiState.ViewIndex) {
        // Example: in the one-tag view reached from the notes, a refused change puts the chooser
        // back on the notes.
        const int32_t shown = m_uiState.ViewIndex == QuViewTag ? m_uiState.PrevViewIndex : m_uiState.ViewIndex;
        if (shown >= QuViewAll && shown < QuViewTag)
            m_host.ChooseView(shown);
    }
    // The drawer closes whether or not the list changed.
    m_frame.HideDrawer();
}

void QuListScreen::ListCurrentView()
{
    const int32_t view = m_uiState.ViewIndex;
    // The one-tag view is listed again with its own tag.
    ListRecords(view, view == QuViewTag ? m_uiState.TagTitle : QString());
}

void QuListScreen::FilterByTag(const QString& tag)
{
    if (m_frame.IsSyncing())
        return;
    // The head switches to sub-page mode before the tag's records are listed.
    m_frame.HideHeadTools();
    m_frame.SetHeadToolbarMode(QuHeadSubPage);
    ListRecords(QuViewTag, tag);
}

// ----------------------------------------------------- the store's callbacks

void QuListScreen::ClearRecordItems()
{
    // A swiped row is closed before the rows it belongs to are cleared.
    ListViewRecords->ClearSwipe();
    RecordListModel->Clear();
}

void QuListScreen::AddRecordItem(const QString& uuid, const QString& title, bool insertAtTop,
                                 bool locked, bool favorite, const QString& time,
                                 const QString& tags, const QString& url)
{
    QuRecordRow row;
    row.kind = QuRowKind::Record;
    row.uuid = uuid;
    row.title = title;
    row.detail = time;
    row.tags = tags;
    // A record with a non-empty address counts as a link.
    row.flags = RowFlags(!url.isEmpty(), favorite, locked);
    // The store says where the row goes: at the top or at the end.
    if (insertAtTop)
        RecordListModel->Prepend(row);
    else
        RecordListModel->Append(row);
}

void QuListScreen::AddTagItem(const QString& uuid, const QString& title)
{
    QuRecordRow row;
    row.kind = QuRowKind::Tag;
    row.uuid = uuid;
    row.title = title;
    RecordListModel->Append(row);
}

void QuListScreen::AddNoTagsItem()
{
    QuRecordRow row;
    row.kind = QuRowKind::NoTags;
    // The no-tags row has no uuid and carries a translated title.
    row.title = m_frame.Tr(QStringLiteral("NoTags"));
    RecordListModel->Append(row);
}

void QuListScreen::createRecordVersionItem(const QString& time, int32_t id)
{
    QAction* item = MenuItemVersion->addAction(m_frame.Tr(QStringLiteral("Saved")) + QLatin1Char(' ') + time);
    // The action's data keeps the version id for RecordVersionClick.
    item->setData(id);
    ConnectGuarded(m_frame, "RecordVersionClick", item, &QAction::triggered, this,
                   [this, item](bool) { RecordVersionClick(item); });
}

// ------------------------------------------------------------------ the rows

QString QuListScreen::GetItemUuid(int row) const
{
    // An out-of-range row gives an empty string; otherwise the row's uuid is cut to
    // kRecordIdLength characters.
    if (row < 0 || row >= RecordListModel->rowCount())
        return QString();
    return RecordListModel->Row(row).uuid.left(kRecordIdLength);
}

void QuListScreen::SetItemFlag(const QString& uuid, int32_t flag, bool on)
{
    const QuRecordRow* row = RecordListModel->Find(uuid);
    if (!row)
        return;
    // The one bit is set or cleared and the others are kept: Favorite with Locked, cleared of
    // Favorite, leaves Locked. An unknown uuid changes nothing.
    RecordListModel->SetFlags(uuid, on ? (row->flags | flag) : (row->flags & ~flag));
}

void QuListScreen::SetItemTagButtons(const QString& uuid, const QString& tags)
{
    // The row keeps the tags, so every later layout draws these buttons.
    RecordListModel->SetTags(uuid, tags);
}

const QuRecordRow* QuListScreen::FindRow(const QString& uuid) const
{
    return RecordListModel->Find(uuid);
}

bool QuListScreen::HasRow(const QString& uuid) const
{
    return RecordListModel->Contains(uuid);
}

int QuListScreen::RowCount() const
{
    return ListViewRecords->count();
}

void QuListScreen::MakeRowCurrent(const QString& uuid)
{
    // A uuid with no shown row gives a negative index, and the current row stays as it is.
    const int shown = RecordListModel->ShownRowOf(uuid);
    if (shown >= 0)
        ListViewRecords->setCurrentIndex(RecordListModel->index(shown));
}

int32_t QuListScreen::ListedView() const
{
    const int32_t view = m_uiState.ViewIndex;
    // Clamped the way ListRecords clamps, so an edited settings value reads as the all view.
    return (view < QuViewAll || view > QuViewTag) ? QuViewAll : view;
}

void QuListScreen::ShowRecordCount()
{
    // Under the note page the view's name follows the count and the page
    // keeps its own title.
    const QString pageTitle = m_host.TitleText();
    // The page title is read first, since UpdateViewTitle overwrites the frame's title.
    UpdateViewTitle();
    if (m_frame.CurrentPageCode() != QuPageList)
        m_frame.SetTitle(pageTitle);
}

void QuListScreen::PutRecordRowFirst(const QuRecordRow& row)
{
    RecordListModel->Prepend(row);
    // One more row means one more in the count and in the title.
    m_uiState.RecordCount = m_uiState.RecordCount + 1;
    ShowRecordCount();
}

void QuListScreen::DropRecordRow(const QString& uuid)
{
    // The count drops only when a row really went, and never below 0.
    if (RecordListModel->Remove(uuid))
        m_uiState.RecordCount = std::max(0, m_uiState.RecordCount - 1);
    // A current record that is no longer listed stops being current, as after a listing.
    if (m_host.CurrentUuid() == uuid)
        m_host.SetCurrentUuid(QString());
    ShowRecordCount();
}

void QuListScreen::UpdateRecordRow(const QString& uuid)
{
    // A busy store is never waited for: the row stays as it is.
    if (!IsRecordUuid(uuid) || !m_data.IsOpen() || m_data.IsConnectionBusy())
        return;
    const int32_t view = ListedView();
    // The tag view's rows are tags, never records.
    if (view == QuViewTags)
        return;
    // The search is built the way ListRecords builds it, so the probe sees the view's own test.
    QuSearch search;
    search.type = view;
    if (view == QuViewTag)
        search.text = m_uiState.TagTitle;
    ListingProbe probe(uuid);
    // A failed load leaves the row as it is.
    if (!m_data.LoadRecordItem(search, uuid, &probe))
        return;
    // The record no longer passes the view's test, so its row goes, if it was there.
    if (!probe.found) {
        if (RecordListModel->Contains(uuid))
            DropRecordRow(uuid);
        return;
    }
    const QuRecordRow& row = probe.row;
    // A listed record is updated in place; a record that newly matches goes to the top.
    if (RecordListModel->Contains(uuid))
        RecordListModel->UpdateRecord(uuid, row.title, row.detail, row.flags, row.tags);
    else
        PutRecordRowFirst(row);
}

void QuListScreen::UpdateSavedRecordRow(const QuRecord& stored, bool created)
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
        // Time and tags stay as the row had them; only the link bit follows the save. Favorite
        // with Link, saved without an address, becomes Favorite.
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
    // The time shown is the save's own, now, in the list's time format.
    row.detail = FormatUnixTime(static_cast<int32_t>(QDateTime::currentSecsSinceEpoch()));
    row.flags = link ? kFlagLink : 0;
    // PutRecordRowFirst also counts the new row and renews the title.
    PutRecordRowFirst(row);
}

} // namespace quillo
