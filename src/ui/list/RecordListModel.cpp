/*
 * Keeps every row of a listing in m_rows and, in m_shown, the ascending indexes of the rows whose
 * title passes the case-insensitive filter; the Qt model side sees only m_shown, so view row n is
 * m_rows[m_shown[n]]. Outside a batch each change sends its own insert, remove, reset or
 * dataChanged signal; inside a batch rows change silently and EndBatch rebuilds m_shown and resets
 * once. Uuid lookups scan record rows in order, and a row's shown position is found by binary
 * search, which works only because m_shown stays ascending. Check marks are stored on the rows
 * themselves.
 */
#include "RecordListModel.h"

#include "store/QuTypes.h"

#include <QSet>

#include <algorithm>

namespace quillo {

bool IsRecordUuid(const QString& uuid)
{
    // Only the length is compared with kRecordIdLength; the characters are not looked at.
    return uuid.size() == kRecordIdLength;
}

QuListImage ImageOfFlags(int32_t flags)
{
    // The weights 4, 2 and 1 follow the enum order, not the flag bit values; flags 5 (link and
    // locked) give 4 + 1 = 5, LinkLock, and flags 3 (link and favorite) give 4 + 2 = 6,
    // LinkFavorite. Other bits are ignored.
    int index = 0;
    if (flags & kFlagLink)
        index += 4;
    if (flags & kFlagFavorite)
        index += 2;
    if (flags & kFlagLocked)
        index += 1;
    return static_cast<QuListImage>(index);
}

QuListImage ImageOfRow(const QuRecordRow& row)
{
    // Tag rows get the tag image and the no-tags row the note image; only record rows go by their
    // flags.
    switch (row.kind) {
    case QuRowKind::Tag:
        return QuListImage::Tag;
    case QuRowKind::NoTags:
        return QuListImage::Note;
    case QuRowKind::Record:
        break;
    }
    return ImageOfFlags(row.flags);
}

QString ImageName(QuListImage image)
{
    // The names are in enum order, so the enum's integer value indexes them directly.
    static const char* const names[] = {
        "ImageNote", "ImageNoteLock", "ImageNoteFavorite", "ImageNoteFavoriteLock",
        "ImageLink", "ImageLinkLock", "ImageLinkFavorite", "ImageLinkFavoriteLock",
        "ImageTag", "ImageNotebook",
    };
    return QLatin1String(names[static_cast<int>(image)]);
}

QuRecordListModel::QuRecordListModel(QObject* parent) : QAbstractListModel(parent) {}

int QuRecordListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent has no children, and the count is of shown rows, not of all
    // rows.
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

QVariant QuRecordListModel::data(const QModelIndex& index, int role) const
{
    // Row() does not check its argument, so the range is checked here.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const QuRecordRow& row = Row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case RoleUuid:
        return row.uuid;
    case RoleDetail:
        return row.detail;
    case RoleFlags:
        return row.flags;
    case RoleTags:
        return row.tags;
    case RoleKind:
        return static_cast<int>(row.kind);
    case RoleChecked:
        return row.checked;
    case RoleImage:
        return ImageName(ImageOfRow(row));
    default:
        return {};
    }
}

void QuRecordListModel::BeginBatch()
{
    // A second BeginBatch is ignored, so beginResetModel is never opened twice.
    if (m_batch)
        return;
    beginResetModel();
    m_batch = true;
}

void QuRecordListModel::EndBatch()
{
    if (!m_batch)
        return;
    m_batch = false;
    // Append and Prepend leave m_shown alone during a batch, so it is rebuilt from m_rows before
    // the views are told of the reset.
    Refilter();
    endResetModel();
}

void QuRecordListModel::Clear()
{
    // Within a batch the reset opened by BeginBatch already covers this.
    if (m_batch) {
        m_rows.clear();
        m_shown.clear();
        return;
    }
    beginResetModel();
    m_rows.clear();
    m_shown.clear();
    endResetModel();
}

void QuRecordListModel::Append(const QuRecordRow& row)
{
    if (m_batch) {
        m_rows.push_back(row);
        return;
    }
    m_rows.push_back(row);
    if (!Matches(row))
        return;
    // The new row has the highest index in m_rows, so pushing it last keeps m_shown ascending.
    const int at = rowCount();
    beginInsertRows(QModelIndex(), at, at);
    m_shown.push_back(static_cast<int>(m_rows.size()) - 1);
    endInsertRows();
}

void QuRecordListModel::Prepend(const QuRecordRow& row)
{
    if (m_batch) {
        m_rows.insert(m_rows.begin(), row);
        return;
    }
    m_rows.insert(m_rows.begin(), row);
    // Every existing row has moved down one place, so each shown index is raised by one even when
    // the new row stays hidden.
    for (int& index : m_shown)
        ++index;
    if (!Matches(row))
        return;
    beginInsertRows(QModelIndex(), 0, 0);
    m_shown.insert(m_shown.begin(), 0);
    endInsertRows();
}

int QuRecordListModel::RecordCount() const
{
    // Counts all record rows, filtered out or not.
    return static_cast<int>(std::count_if(m_rows.begin(), m_rows.end(), [](const QuRecordRow& row) {
        return row.kind == QuRowKind::Record;
    }));
}

const QuRecordRow& QuRecordListModel::Row(int shownRow) const
{
    // No range check; callers keep 0 <= shownRow < rowCount().
    return m_rows[static_cast<size_t>(m_shown[static_cast<size_t>(shownRow)])];
}

int QuRecordListModel::IndexOf(const QString& uuid) const
{
    // An empty uuid finds nothing, and only record rows match, so tag rows and the no-tags row are
    // never found here.
    if (uuid.isEmpty())
        return -1;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].kind == QuRowKind::Record && m_rows[i].uuid == uuid)
            return static_cast<int>(i);
    }
    return -1;
}

int QuRecordListModel::ShownRowOf(const QString& uuid) const
{
    const int index = IndexOf(uuid);
    if (index < 0)
        return -1;
    // Binary search, valid because m_shown is ascending.
    const auto it = std::lower_bound(m_shown.begin(), m_shown.end(), index);
    return (it != m_shown.end() && *it == index) ? static_cast<int>(it - m_shown.begin()) : -1;
}

bool QuRecordListModel::Contains(const QString& uuid) const
{
    return IndexOf(uuid) >= 0;
}

const QuRecordRow* QuRecordListModel::Find(const QString& uuid) const
{
    const int index = IndexOf(uuid);
    return index < 0 ? nullptr : &m_rows[static_cast<size_t>(index)];
}

void QuRecordListModel::RowChanged(int rowIndex)
{
    // Takes an index into m_rows; a hidden row sends no signal.
    const auto it = std::lower_bound(m_shown.begin(), m_shown.end(), rowIndex);
    if (it != m_shown.end() && *it == rowIndex) {
        const QModelIndex changed = index(static_cast<int>(it - m_shown.begin()));
        emit dataChanged(changed, changed);
    }
}

bool QuRecordListModel::SetFlags(const QString& uuid, int32_t flags)
{
    const int index = IndexOf(uuid);
    if (index < 0)
        return false;
    m_rows[static_cast<size_t>(index)].flags = flags;
    RowChanged(index);
    return true;
}

bool QuRecordListModel::SetTags(const QString& uuid, const QString& tags)
{
    const int index = IndexOf(uuid);
    if (index < 0)
        return false;
    m_rows[static_cast<size_t>(index)].tags = tags;
    RowChanged(index);
    return true;
}

bool QuRecordListModel::UpdateRecord(const QString& uuid, const QString& title,
                                     const QString& detail, int32_t flags, const QString& tags)
{
    const int index = IndexOf(uuid);
    if (index < 0)
        return false;
    QuRecordRow& row = m_rows[static_cast<size_t>(index)];
    row.title = title;
    row.detail = detail;
    row.flags = flags;
    row.tags = tags;
    // A new title may match the search text or stop matching it.
    if (!m_filter.isEmpty()) {
        // Refilter rebuilds m_shown from scratch, so the row may appear or vanish, and only a
        // reset describes that; with no filter every row is shown and its place is unchanged.
        beginResetModel();
        Refilter();
        endResetModel();
    } else {
        RowChanged(index);
    }
    return true;
}

bool QuRecordListModel::Remove(const QString& uuid)
{
    // True only when exactly one row went.
    return RemoveAll(QStringList{uuid}) == 1;
}

int QuRecordListModel::RemoveAll(const QStringList& uuids)
{
    // The uuids mostly come in the listing's order (the checked rows as
    // shown, or one uuid): one walk beside the rows finds them all. When it
    // falls short (another order, a uuid the listing lacks, one named
    // twice), a set of them says which rows go.
    std::vector<int> removed;
    removed.reserve(static_cast<size_t>(uuids.size()));
    qsizetype next = 0; // the next uuid to find
    // The walk advances only when the current row matches uuids[next]: rows A, B, C with uuids [A,
    // C] finish with next 2; uuids [C, A] find C at row 2 and then no A after it, so next stays 1.
    for (size_t i = 0; i < m_rows.size() && next < uuids.size(); ++i) {
        if (m_rows[i].kind == QuRowKind::Record && m_rows[i].uuid == uuids[next]) {
            removed.push_back(static_cast<int>(i));
            ++next;
        }
    }
    if (next < uuids.size()) {
        // The set collapses repeated uuids and also catches every row of a uuid the listing holds
        // twice; rows are still collected in ascending order.
        const QSet<QString> gone(uuids.begin(), uuids.end());
        removed.clear();
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].kind == QuRowKind::Record && gone.contains(m_rows[i].uuid))
                removed.push_back(static_cast<int>(i));
        }
    }
    // Nothing matched: no signal is sent.
    if (removed.empty())
        return 0;
    // One row outside a batch gets a precise remove signal when shown; a hidden row goes with no
    // signal, though shown indexes above it still shift.
    if (removed.size() == 1 && !m_batch) {
        const int index = removed.front();
        const auto it = std::lower_bound(m_shown.begin(), m_shown.end(), index);
        const bool shown = it != m_shown.end() && *it == index;
        // The position the index would take; used only when it is shown.
        const int shownRow = static_cast<int>(it - m_shown.begin());
        if (shown)
            beginRemoveRows(QModelIndex(), shownRow, shownRow);
        m_rows.erase(m_rows.begin() + index);
        if (shown)
            m_shown.erase(m_shown.begin() + shownRow);
        // The removed index is already gone from m_shown, so only higher indexes need lowering.
        for (int& i : m_shown) {
            if (i > index)
                --i;
        }
        if (shown)
            endRemoveRows();
        return 1;
    }
    // Several rows: one pass moves the kept rows up, another gives each
    // shown row its new index (the rows removed before it fewer), the
    // filter not asked again, and one reset has the view repaint once.
    if (!m_batch)
        beginResetModel();
    // Rows before the first removed one stay in place; removed must be ascending. With rows 0 to 5
    // and removed [1, 3], rows 2, 4 and 5 move to 1, 2 and 3 and the list is cut to 4.
    size_t kept = static_cast<size_t>(removed.front());
    size_t gone = 0; // the entries of removed passed
    for (size_t i = kept; i < m_rows.size(); ++i) {
        if (gone < removed.size() && static_cast<size_t>(removed[gone]) == i) {
            ++gone;
            continue;
        }
        m_rows[kept++] = std::move(m_rows[i]);
    }
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(kept), m_rows.end());
    size_t shown = 0;
    gone = 0;
    for (const int index : m_shown) {
        // gone counts removed rows below this index: with removed [1, 3], shown [0, 2, 3, 5]
        // become [0, 1, 3], 3 being dropped.
        while (gone < removed.size() && removed[gone] < index)
            ++gone;
        if (gone < removed.size() && removed[gone] == index)
            continue;
        m_shown[shown++] = index - static_cast<int>(gone);
    }
    m_shown.resize(shown);
    if (!m_batch)
        endResetModel();
    return static_cast<int>(removed.size());
}

void QuRecordListModel::SetChecked(int shownRow, bool checked)
{
    // Out-of-range rows are ignored, rows that are not records never carry a mark, and an
    // unchanged mark sends no signal.
    if (shownRow < 0 || shownRow >= rowCount())
        return;
    QuRecordRow& row = m_rows[static_cast<size_t>(m_shown[static_cast<size_t>(shownRow)])];
    if (row.kind != QuRowKind::Record || row.checked == checked)
        return;
    row.checked = checked;
    const QModelIndex changed = index(shownRow);
    emit dataChanged(changed, changed, {RoleChecked});
}

void QuRecordListModel::SetAllChecked(bool checked)
{
    // Only shown rows change; hidden rows keep their marks.
    for (int index : m_shown) {
        QuRecordRow& row = m_rows[static_cast<size_t>(index)];
        if (row.kind == QuRowKind::Record)
            row.checked = checked;
    }
    if (!m_shown.empty())
        emit dataChanged(index(0), index(rowCount() - 1), {RoleChecked});
}

void QuRecordListModel::ClearChecks()
{
    bool any = false;
    // Unlike SetAllChecked, this clears hidden rows too, and signals only when some row was
    // marked.
    for (QuRecordRow& row : m_rows) {
        any = any || row.checked;
        row.checked = false;
    }
    if (any && !m_shown.empty())
        emit dataChanged(index(0), index(rowCount() - 1), {RoleChecked});
}

QStringList QuRecordListModel::CheckedUuids() const
{
    QStringList uuids;
    // The uuids come in shown order; CheckedCount walks the shown rows once more just to size the
    // list.
    uuids.reserve(CheckedCount());
    for (int index : m_shown) {
        const QuRecordRow& row = m_rows[static_cast<size_t>(index)];
        if (row.kind == QuRowKind::Record && row.checked)
            uuids << row.uuid;
    }
    return uuids;
}

int QuRecordListModel::CheckedCount() const
{
    int count = 0;
    for (int index : m_shown) {
        const QuRecordRow& row = m_rows[static_cast<size_t>(index)];
        count += row.kind == QuRowKind::Record && row.checked ? 1 : 0;
    }
    return count;
}

bool QuRecordListModel::Matches(const QuRecordRow& row) const
{
    // An empty filter shows every row; otherwise only the title is searched, as a substring.
    return m_filter.isEmpty() || row.title.contains(m_filter, Qt::CaseInsensitive);
}

void QuRecordListModel::Refilter()
{
    // Building in index order keeps m_shown ascending for the binary searches.
    m_shown.clear();
    m_shown.reserve(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (Matches(m_rows[i]))
            m_shown.push_back(static_cast<int>(i));
    }
}

void QuRecordListModel::SetFilter(const QString& text)
{
    beginResetModel();
    m_filter = text;
    // Every mark is cleared before the new set of shown rows is built, so no hidden row keeps one.
    for (QuRecordRow& row : m_rows)
        row.checked = false;
    Refilter();
    endResetModel();
}

} // namespace quillo
