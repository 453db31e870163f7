// The tags page: the current record's title, creation time and size, its
// tags as one row of buttons (a click takes the tag off), the notebook's
// other tags as a second row (a click puts it on), and an edit that adds a
// new tag.
#include "MainForm.h"

#include "ui/list/FlowLayout.h"
#include "ui/list/RecordListModel.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillo {

namespace {

// The label first shows the key itself; the key stored in the quKey property is the text the
// window's caption pass looks up and replaces.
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
    // Builds one 48-pixel row owned by box, with a keyed caption at the left and a right-aligned
    // value label that takes the rest of the width. Only the value label is returned, so the
    // caller sets its text later. The row's name is the value's name with "Row" appended, e.g.
    // "ListBoxItemSize" gives "ListBoxItemSizeRow".
    auto* row = new QWidget(box);
    row->setObjectName(QStringLiteral("%1Row").arg(QLatin1String(name)));
    row->setAttribute(Qt::WA_StyledBackground, true);
    row->setProperty("quStyle", QStringLiteral("TagInfoRow"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(14, 0, 14, 0);
    rowLayout->addWidget(KeyedLabel(row, "caption", key));
    auto* value = new QLabel(row);
    value->setObjectName(QLatin1String(name));
    // The value is record data, so it is shown as plain text and never read as markup.
    value->setTextFormat(Qt::PlainText);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setProperty("quStyle", QStringLiteral("TagInfoDetail"));
    rowLayout->addWidget(value, 1);
    row->setFixedHeight(48);
    layout->addWidget(row);
    return value;
}

} // namespace

// Stacks the page from top to bottom: a 1-pixel rule, the fixed record box, the record's tags, a
// scrolled list of the notebook's other tags that takes all leftover height, and the add row.
// EditAddTag must already exist here, because it is only moved into the add row.
void TMainForm::BuildTagsPage()
{
    auto* layout = new QVBoxLayout(PageTag);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* line = new QFrame(PageTag);
    line->setObjectName(QStringLiteral("LineTag"));
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground, true);
    layout->addWidget(line);

    ListBoxTag = new QWidget(PageTag);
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
    // 144 = the 48-pixel title plus the two 48-pixel info rows, so the box fits its three parts
    // exactly.
    ListBoxTag->setFixedHeight(144);
    layout->addWidget(ListBoxTag);

    auto* existed = KeyedLabel(PageTag, "LabelExistedTags", "Existed tags");
    existed->setProperty("quStyle", QStringLiteral("TagSection"));
    layout->addWidget(existed);
    FlowLayoutTags = new QWidget(PageTag);
    auto* recordFlow = new QuFlowLayout(FlowLayoutTags);
    FlowLayoutTags->setObjectName(QStringLiteral("FlowLayoutTags"));
    recordFlow->setContentsMargins(10, 4, 10, 4);
    FlowLayoutTags->setMinimumHeight(64);
    layout->addWidget(FlowLayoutTags);

    auto* available = KeyedLabel(PageTag, "LabelAvailableTags", "Available tags");
    available->setProperty("quStyle", QStringLiteral("TagSection"));
    layout->addWidget(available);
    auto* scroll = new QScrollArea(PageTag);
    scroll->setObjectName(QStringLiteral("ScrollAvailableTags"));
    // The inner widget follows the viewport's width and horizontal scrolling is off, so a long tag
    // list can only grow downward.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FlowLayoutAvailableTags = new QWidget(scroll);
    FlowLayoutAvailableTags->setObjectName(QStringLiteral("FlowLayoutAvailableTags"));
    auto* availableFlow = new QuFlowLayout(FlowLayoutAvailableTags);
    availableFlow->setContentsMargins(10, 10, 10, 10);
    scroll->setWidget(FlowLayoutAvailableTags);
    layout->addWidget(scroll, 1);

    LayoutAddTag = new QWidget(PageTag);
    LayoutAddTag->setObjectName(QStringLiteral("LayoutAddTag"));
    auto* add = new QHBoxLayout(LayoutAddTag);
    add->setContentsMargins(10, 8, 10, 10);
    add->setSpacing(6);
    // The edit is created elsewhere and only reparented here, so it keeps any settings it was made
    // with.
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

// Each handler runs inside Guarded under its own name. The two panels call back with the button
// that was clicked.
void TMainForm::ConnectTagHandlers()
{
    m_recordTagsPanel.SetClickHandler([this](QPushButton* sender) {
        Guarded("RecordTagClick", [this, sender] { RecordTagClick(sender); });
    });
    m_availableTagsPanel.SetClickHandler([this](QPushButton* sender) {
        Guarded("AvailableTagClick", [this, sender] { AvailableTagClick(sender); });
    });
    connect(EditButtonAddTag, &QToolButton::clicked, this, [this] {
        Guarded("EditButtonAddTagClick", [this] { EditButtonAddTagClick(); });
    });
    OnEnterPressed(EditAddTag, [this] {
        Guarded("EditAddTagKeyUp", [this] { EditAddTagKeyUp(); });
    });
}

// The page opens only for a record uuid that is in the list, and never while syncing. The title is
// set before the store read, and if that read fails the page is simply not shown.
void TMainForm::ButtonTagClick()
{
    const QuRecordRow* row = RecordListModel->Find(m_currentUuid);
    if (!row || !IsRecordUuid(m_currentUuid) || IsSyncing())
        return;
    ListBoxGroupHeaderTag->setText(row->title);
    QuRecordTagsInfo info;
    if (!m_data.GetRecordTagsInfo(&info, m_currentUuid))
        return;
    // The size is the store's doc_size as a bare count, e.g. 2048 shows as "2048 bytes".
    ListBoxItemCreatedAt->setText(FormatUnixTime(info.created_at));
    ListBoxItemSize->setText(QStringLiteral("%1 bytes").arg(info.doc_size));
    // Both panels come from the same read: tags are on the record, otherTags are the notebook's
    // remaining tags.
    m_recordTagsPanel.SetTags(info.tags);
    m_availableTagsPanel.SetTags(info.otherTags);
    ShowPage(QuPageTags);
}

// Puts the tag on when add is true and takes it off when add is false. Returns true only when the
// store accepted the change and the re-read also succeeded; the add button relies on this result
// to decide whether to clear the edit.
bool TMainForm::ToggleTag(const QString& tag, bool add)
{
    if (!IsRecordUuid(m_currentUuid) || !RecordListModel->Contains(m_currentUuid))
        return false;
    if (IsSyncing())
        return false;
    // The uuid is copied so the store call, the re-read and the list row all name the same record.
    const QString uuid = m_currentUuid;
    if (!m_data.SetRecordTag(uuid, tag, add)) {
        // A tag the store cannot keep findable is told; other refusals
        // (a tag there already, no such record) change nothing quietly.
        switch (m_data.LastFault()) {
        case QuFaultTagComma:
            ShowToast(QStringLiteral("msgTagComma"));
            break;
        case QuFaultTagListFull:
            ShowToast(QStringLiteral("msgTagListFull"));
            break;
        case QuFaultTextNotKept:
            ShowToast(QStringLiteral("msgTextNotKept"));
            break;
        default:
            break;
        }
        return false;
    }
    // The panels are refilled from a fresh read rather than edited in place, so they always show
    // the store's own lists.
    QuRecordTagsInfo info;
    if (!m_data.GetRecordTagsInfo(&info, uuid))
        return false;
    m_recordTagsPanel.SetTags(info.tags);
    m_availableTagsPanel.SetTags(info.otherTags);
    // The list row's tag buttons follow the new tags, and the sync indicator is refreshed after
    // the store changed.
    SetItemTagButtons(uuid, info.tags);
    UpdateSyncDot();
    return true;
}

void TMainForm::RecordTagClick(QPushButton* sender)
{
    // The tag comes from the button's quTag property, not its caption. A null sender, or a button
    // without that property, gives an empty tag and nothing happens.
    const QString tag = sender ? sender->property("quTag").toString() : QString();
    if (!tag.isEmpty())
        ToggleTag(tag, false);
}

void TMainForm::AvailableTagClick(QPushButton* sender)
{
    // Same as RecordTagClick, but the tag is put on the record.
    const QString tag = sender ? sender->property("quTag").toString() : QString();
    if (!tag.isEmpty())
        ToggleTag(tag, true);
}

// The text goes to the store exactly as typed, with no trimming. It stays in the edit on failure
// so it can be corrected, and is cleared only when ToggleTag returns true.
void TMainForm::EditButtonAddTagClick()
{
    const QString tag = EditAddTag->text();
    if (tag.isEmpty()) {
        ShowToast(QStringLiteral("msgInputEmpty"));
        return;
    }
    if (ToggleTag(tag, true))
        EditAddTag->clear();
}

// Enter in the edit does exactly what the add button does.
void TMainForm::EditAddTagKeyUp()
{
    EditButtonAddTagClick();
}

} // namespace quillo
