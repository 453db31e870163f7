#pragma once
// The rows of the record list: records, or in the tag view the tag rows
// headed by the no-tags row. The model keeps every row of the listing and
// shows those whose title holds the search text; each record row can carry
// a check mark in multiple selection.
#include <QAbstractListModel>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace quillo {

// Flag bits of a record row.
constexpr int32_t kFlagLink = 1;
constexpr int32_t kFlagFavorite = 2;
constexpr int32_t kFlagLocked = 4;

enum class QuRowKind { Record, Tag, NoTags };

struct QuRecordRow {
    QuRowKind kind = QuRowKind::Record;
    QString uuid;   // record uuid, tag uuid, or empty for the no-tags row
    QString title;  // the record's title or the tag's title
    QString detail; // the creation time as the store formats it
    QString tags;   // each tag followed by ","
    int32_t flags = 0;
    bool checked = false;
};

// A record id has 22 characters; nothing else may reach a record write.
bool IsRecordUuid(const QString& uuid);

// The image of a row: the record images by the three flags, then the tag.
enum class QuListImage {
    Note, NoteLock, NoteFavorite, NoteFavoriteLock,
    Link, LinkLock, LinkFavorite, LinkFavoriteLock,
    Tag, Notebook,
};
QuListImage ImageOfFlags(int32_t flags);
QuListImage ImageOfRow(const QuRecordRow& row);
// "ImageNote", "ImageLinkFavoriteLock", "ImageTag", ...
QString ImageName(QuListImage image);

class QuRecordListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        RoleUuid = Qt::UserRole + 20,
        RoleDetail,
        RoleFlags,
        RoleTags,
        RoleKind,
        RoleChecked,
        RoleImage, // the image name
    };

    explicit QuRecordListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // A listing: between BeginBatch and EndBatch, Clear and Append change
    // the rows without a signal; EndBatch resets the views once.
    void BeginBatch();
    void EndBatch();
    void Clear();
    // Appends a row, or puts it first; outside a batch the views hear of it.
    void Append(const QuRecordRow& row);
    void Prepend(const QuRecordRow& row);

    // Every row of the listing, shown or not.
    int TotalCount() const { return static_cast<int>(m_rows.size()); }
    int RecordCount() const;
    // A shown row (0 <= shownRow < rowCount()).
    const QuRecordRow& Row(int shownRow) const;
    // The shown row of a record uuid, -1 when it is not shown.
    int ShownRowOf(const QString& uuid) const;
    bool Contains(const QString& uuid) const;
    // The row of a record uuid, shown or not; null when the listing has none.
    const QuRecordRow* Find(const QString& uuid) const;

    // Changes of the row of a record uuid; false when the listing has none.
    bool SetFlags(const QString& uuid, int32_t flags);
    bool SetTags(const QString& uuid, const QString& tags);
    bool UpdateRecord(const QString& uuid, const QString& title, const QString& detail,
                      int32_t flags, const QString& tags);
    bool Remove(const QString& uuid);
    // Removes the rows of these uuids in one change; the number removed.
    int RemoveAll(const QStringList& uuids);

    // Check marks, on shown record rows only.
    void SetChecked(int shownRow, bool checked);
    void SetAllChecked(bool checked);
    void ClearChecks();
    QStringList CheckedUuids() const;
    int CheckedCount() const;

    // Shows the rows whose title holds text (case-insensitive); every check
    // mark is cleared.
    void SetFilter(const QString& text);
    QString Filter() const { return m_filter; }

private:
    bool Matches(const QuRecordRow& row) const;
    void Refilter();
    int IndexOf(const QString& uuid) const; // in m_rows
    void RowChanged(int rowIndex);

    std::vector<QuRecordRow> m_rows;
    // Indexes into m_rows of the shown rows; identity while no filter is set.
    std::vector<int> m_shown;
    QString m_filter;
    bool m_batch = false;
};

} // namespace quillo
