// The tags page: its widgets, the fill for the current record, and the
// handlers that take a tag off, put one on or add a new one.
#include "TagsScreen.h"

#include "ui/list/FlowLayout.h"
#include "ui/list/ListScreen.h"
#include "ui/list/RecordListModel.h"
#include "ui/widgets/Frame.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Widgets.h"

#include "store/QuData.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillo {

namespace {

QLabel* KeyedLabel(QWidget* parent, const char* name, const char* key)
{
    auto* label = new QLabel(QLatin1String(key), parent);
    label->setObjectName(QLatin1String(name));
    label->setProperty("quKey", QLatin1String(key));
    return label;
}

// A row of the record box: a caption and, at its right, the value.
QLabel* AddInfoRow(QWidget* box, QVBoxLayout* layout, const char* name, const char* key)
{
    // The returned value label is the caller's to fill; the caption stays the fixed key text.
    auto* row = new QWidget(box);
    row->setObjectName(QStringLiteral("%1Row").arg(QLatin1String(name)));
    row->setAttribute(Qt::WA_StyledBackground, true);
    row->setProperty("quStyle", QStringLiteral("TagInfoRow"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(14, 0, 14, 0);
    rowLayout->addWidget(KeyedLabel(row, "caption", key));
    auto* value = new QLabel(row);
    value->setObjectName(QLatin1String(name));
    // The value is shown as plain text, so record data is never read as markup.
    value->setTextFormat(Qt::PlainText);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setProperty("quStyle", QStringLiteral("TagInfoDetail"));
    rowLayout->addWidget(value, 1);
    // Each info row is 48 pixels high, a number the fixed box height below depends on.
    row->setFixedHeight(48);
    layout->addWidget(row);
    return value;
}

} // namespace

QuTagsScreen::QuTagsScreen(QuFrame& frame, QuListHost& host, QuListScreen& list, QuData& data,
                           QWidget* parent)
    : QWidget(parent), m_frame(frame), m_host(host), m_list(list), m_data(data)
{
    setObjectName(QStringLiteral("PageTag"));
    // The edit comes first, as the window's other edits are made.
    EditAddTag = new QLineEdit(this);
    EditAddTag->setObjectName(QStringLiteral("EditAddTag"));
    EditAddTag->setProperty("quPromptKey", QStringLiteral("Input a new tag"));
    EditAddTag->setPlaceholderText(QStringLiteral("Input a new tag"));
    EditAddTag->setMinimumHeight(38);
    EditAddTag->setProperty("quStyle", QStringLiteral("EditStyleQuRoundCorner"));
    // BuildTagsPage moves EditAddTag into LayoutAddTag, so the edit must already exist; the panels
    // are bound only after it, since the flow widgets are made there.
    BuildTagsPage();
    m_recordTagsPanel.Init(FlowLayoutTags, false);
    m_availableTagsPanel.Init(FlowLayoutAvailableTags, true);
    ConnectTagHandlers();
}

QuTagsScreen::~QuTagsScreen() = default;

void QuTagsScreen::BuildTagsPage()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("LineTag"));
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground, true);
    layout->addWidget(line);

    ListBoxTag = new QWidget(this);
    ListBoxTag->setObjectName(QStringLiteral("ListBoxTag"));
    ListBoxTag->setAttribute(Qt::WA_StyledBackground, true);
    auto* box = new QVBoxLayout(ListBoxTag);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    ListBoxGroupHeaderTag = new QLabel(ListBoxTag);
    ListBoxGroupHeaderTag->setObjectName(QStringLiteral("ListBoxGroupHeaderTag"));
    // The record's title: user text, shown as it is.
    ListBoxGroupHeaderTag->setTextFormat(Qt::PlainText);
    ListBoxGroupHeaderTag->setAlignment(Qt::AlignCenter);
    ListBoxGroupHeaderTag->setFixedHeight(48);
    ListBoxGroupHeaderTag->setProperty("quStyle", QStringLiteral("GroupHeader"));
    box->addWidget(ListBoxGroupHeaderTag);
    ListBoxItemCreatedAt = AddInfoRow(ListBoxTag, box, "ListBoxItemCreatedAt", "Created at");
    ListBoxItemSize = AddInfoRow(ListBoxTag, box, "ListBoxItemSize", "Size");
    // 144 is the 48-pixel header plus two 48-pixel info rows, with no margins or spacing in
    // between; another row needs this number raised.
    ListBoxTag->setFixedHeight(144);
    layout->addWidget(ListBoxTag);

    auto* existed = KeyedLabel(this, "LabelExistedTags", "Existed tags");
    existed->setProperty("quStyle", QStringLiteral("TagSection"));
    layout->addWidget(existed);
    FlowLayoutTags = new QWidget(this);
    // Giving the widget its QuFlowLayout here means the panel's Init finds this layout instead of
    // making a new one.
    auto* recordFlow = new QuFlowLayout(FlowLayoutTags);
    FlowLayoutTags->setObjectName(QStringLiteral("FlowLayoutTags"));
    recordFlow->setContentsMargins(10, 4, 10, 4);
    FlowLayoutTags->setMinimumHeight(64);
    layout->addWidget(FlowLayoutTags);

    auto* available = KeyedLabel(this, "LabelAvailableTags", "Available tags");
    available->setProperty("quStyle", QStringLiteral("TagSection"));
    layout->addWidget(available);
    // The available tags scroll vertically only, and the scroll area takes the stretch, so it gets
    // the page's spare height.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ScrollAvailableTags"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FlowLayoutAvailableTags = new QWidget(scroll);
    FlowLayoutAvailableTags->setObjectName(QStringLiteral("FlowLayoutAvailableTags"));
    auto* availableFlow = new QuFlowLayout(FlowLayoutAvailableTags);
    availableFlow->setContentsMargins(10, 10, 10, 10);
    scroll->setWidget(FlowLayoutAvailableTags);
    layout->addWidget(scroll, 1);

    LayoutAddTag = new QWidget(this);
    LayoutAddTag->setObjectName(QStringLiteral("LayoutAddTag"));
    auto* add = new QHBoxLayout(LayoutAddTag);
    add->setContentsMargins(10, 8, 10, 10);
    add->setSpacing(6);
    EditAddTag->setParent(LayoutAddTag);
    add->addWidget(EditAddTag, 1);
    EditButtonAddTag = new QToolButton(LayoutAddTag);
    EditButtonAddTag->setObjectName(QStringLiteral("EditButtonAddTag"));
    EditButtonAddTag->setIcon(MakeIcon(QuIcon::Add, QColor(0xff, 0xff, 0xff)));
    EditButtonAddTag->setIconSize(QSize(20, 20));
    EditButtonAddTag->setFixedSize(38, 38);
    EditButtonAddTag->setCursor(Qt::PointingHandCursor);
    add->addWidget(EditButtonAddTag);
    layout->addWidget(LayoutAddTag);
}

void QuTagsScreen::ConnectTagHandlers()
{
    // Every handler of the page runs through m_frame.Guarded under its own name, the clicks of
    // both rows included.
    m_recordTagsPanel.SetClickHandler([this](QPushButton* sender) {
        m_frame.Guarded("RecordTagClick", [this, sender] { RecordTagClick(sender); });
    });
    m_availableTagsPanel.SetClickHandler([this](QPushButton* sender) {
        m_frame.Guarded("AvailableTagClick", [this, sender] { AvailableTagClick(sender); });
    });
    ConnectGuarded(m_frame, "EditButtonAddTagClick", EditButtonAddTag, &QToolButton::clicked, this,
                   [this](bool) { EditButtonAddTagClick(); });
    // Enter in the edit and a click on the add button both end in EditButtonAddTagClick.
    OnEnterPressed(EditAddTag, [this] {
        m_frame.Guarded("EditAddTagKeyUp", [this] { EditAddTagKeyUp(); });
    });
}

void QuTagsScreen::PrepareForShow()
{
    EditAddTag->clear();
}

void QuTagsScreen::ButtonTagClick()
{
    const QString uuid = m_host.CurrentUuid();
    const QuRecordRow* row = m_list.FindRow(uuid);
    // No page is filled for a uuid that is no record, has no row in the list or comes while a sync
    // runs.
    if (!row || !IsRecordUuid(uuid) || m_frame.IsSyncing())
        return;
    ListBoxGroupHeaderTag->setText(row->title);
    QuRecordTagsInfo info;
    // When the store gives no tags info the page is not shown; only the title label has been set.
    if (!m_data.GetRecordTagsInfo(&info, uuid))
        return;
    ListBoxItemCreatedAt->setText(FormatUnixTime(info.created_at));
    // The size is shown as a plain count, for example 2048 as "2048 bytes".
    ListBoxItemSize->setText(QStringLiteral("%1 bytes").arg(info.doc_size));
    m_recordTagsPanel.SetTags(info.tags);
    m_availableTagsPanel.SetTags(info.otherTags);
    m_frame.ShowPage(QuPageTags);
}

bool QuTagsScreen::ToggleTag(const QString& tag, bool add)
{
    const QString uuid = m_host.CurrentUuid();
    // Returns false with nothing changed for a current uuid that is no record or no longer has a
    // list row.
    if (!IsRecordUuid(uuid) || !m_list.HasRow(uuid))
        return false;
    if (m_frame.IsSyncing())
        return false;
    // add is true to put the tag on, false to take it off; the store decides whether the change is
    // made.
    if (!m_data.SetRecordTag(uuid, tag, add)) {
        // A tag the store cannot keep findable is told; other refusals
        // (a tag there already, no such record) change nothing quietly.
        switch (m_data.LastFault()) {
        case QuFaultTagComma:
            m_frame.ShowToast(QStringLiteral("msgTagComma"));
            break;
        case QuFaultTagListFull:
            m_frame.ShowToast(QStringLiteral("msgTagListFull"));
            break;
        case QuFaultTextNotKept:
            m_frame.ShowToast(QStringLiteral("msgTextNotKept"));
            break;
        default:
            break;
        }
        return false;
    }
    // A moved tag changes both rows, so both are rebuilt from a fresh read: taking off "work"
    // moves it from the record row to the available row.
    QuRecordTagsInfo info;
    if (!m_data.GetRecordTagsInfo(&info, uuid))
        return false;
    // This may run inside the clicked button's own click; SetTags only schedules that button's
    // deletion, so it still exists when its click returns.
    m_recordTagsPanel.SetTags(info.tags);
    m_availableTagsPanel.SetTags(info.otherTags);
    // The list page's row shows the same tags, so it is updated from the same text.
    m_list.SetItemTagButtons(uuid, info.tags);
    m_host.StoreChanged();
    return true;
}

void QuTagsScreen::RecordTagClick(QPushButton* sender)
{
    // A missing sender or a button without a quTag gives an empty tag, and nothing happens.
    const QString tag = sender ? sender->property("quTag").toString() : QString();
    if (!tag.isEmpty())
        ToggleTag(tag, false);
}

void QuTagsScreen::AvailableTagClick(QPushButton* sender)
{
    const QString tag = sender ? sender->property("quTag").toString() : QString();
    if (!tag.isEmpty())
        ToggleTag(tag, true);
}

void QuTagsScreen::EditButtonAddTagClick()
{
    const QString tag = EditAddTag->text();
    // Only an empty text is turned away here; every other check on a new tag is the store's, told
    // through the faults in ToggleTag.
    if (tag.isEmpty()) {
        m_frame.ShowToast(QStringLiteral("msgInputEmpty"));
        return;
    }
    // The edit is cleared only when the tag was put on, so a refused text stays there to be
    // changed.
    if (ToggleTag(tag, true))
        EditAddTag->clear();
}

void QuTagsScreen::EditAddTagKeyUp()
{
    // Pressing Enter does exactly what the add button does.
    EditButtonAddTagClick();
}

} // namespace quillo
