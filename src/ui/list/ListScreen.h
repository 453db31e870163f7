#pragma once
// The record list page (PageHome): the search box over the list of a view,
// the record menu with its versions, the favourite mark, deletion by menu,
// by swipe and of the checked rows, multiple selection with its footer, and
// the row updates after the store changed a record. The store fills the list
// through QuStoreView. What the page needs of the window beyond the frame
// (the current record, the view button and chooser, the other pages, the
// store job) it asks of its host.
#include "store/QuStoreView.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QToolButton;

namespace quillo {

class QuData;
class QuFrame;
class QuRecordListModel;
class QuRecordListView;
class TaskHost;
struct QuRecord;
struct QuRecordRow;
struct QuRowHit;
struct QuUiState;

// What the record list and tags pages ask of the window that holds them.
class QuListHost {
public:
    // The window's current record: the open or last clicked one; empty for
    // a new note or none.
    virtual QString CurrentUuid() const = 0;
    virtual void SetCurrentUuid(const QString& uuid) = 0;
    // A record row was clicked: a password typed for another record is
    // forgotten.
    virtual void ForgetRecordPassword() = 0;
    virtual void OpenRecordOfRow(const QString& uuid) = 0;
    virtual void OpenLink(const QString& address) = 0;
    // The store changed: the needs-sync dot follows.
    virtual void StoreChanged() = 0;
    // The questions whose yes deletes the current record, deletes the
    // checked rows (DeleteCheckedRecords), or puts the version of
    // VersionId back.
    virtual void AskToDeleteRecord(const QString& text) = 0;
    virtual void AskToDeleteChecked(const QString& text) = 0;
    virtual void AskToRestoreVersion(const QString& text) = 0;
    // The record-password page for the current record, titled by its title;
    // askOld shows the old password's edit.
    virtual void ShowLockPage(bool askOld, const QString& title) = 0;
    // The tags page for the current record.
    virtual void ShowTagsPage() = 0;
    // The head toolbar's view button shows title; the text it shows.
    virtual void ShowViewCaption(const QString& title) = 0;
    virtual QString ViewCaption() const = 0;
    // The drawer's view chooser: the name of a view (0..5), and the view it
    // shows.
    virtual QString ViewName(int32_t view) const = 0;
    virtual void ChooseView(int32_t view) = 0;
    // The head toolbar's title as shown.
    virtual QString TitleText() const = 0;
    // The delete of checked rows as a store job: its start (the guard and
    // the overlay; the worker writes its progress into what it gives), its
    // hand-back (the guard goes), a save the job refused made now, and the
    // end told to those who wait for store jobs.
    virtual std::shared_ptr<std::atomic<int>> BeginDeleteJob() = 0;
    virtual void EndDeleteJob() = 0;
    virtual void SaveRefusedNote() = 0;
    virtual void DeleteJobEnded() = 0;

protected:
    ~QuListHost() = default;
};

class QuListScreen : public QWidget, public QuStoreView {
    Q_OBJECT

public:
    QuListScreen(QuFrame& frame, QuListHost& host, QuData& data, QuUiState& uiState,
                 TaskHost& tasks, QWidget* parent);
    ~QuListScreen() override;

    // The multiple-selection footer: the window lays it out under its pages;
    // every page change hides it.
    QWidget* FootToolbar() const;
    void HideFootToolbar();
    // A footer control by its object name, for the window's tool hints.
    QWidget* FootControl(const char* name) const;
    // The list itself, as a drop target.
    QWidget* DropTarget() const;
    // The captions that are no translation key of a control.
    void ApplyCaptions(const QuFrame& frame);
    // The version the last restore question named.
    int32_t VersionId() const { return m_versionId; }

    // Lists a view (0..6; any other value lists view 0); text is the tag of
    // view 6. Ends multiple selection.
    void ListRecords(int32_t view, const QString& text);
    // Lists the current view again, the one-tag view with its tag.
    void ListCurrentView();
    void UpdateViewTitle();
    void ComboBoxViewChange(int index);
    void FilterByTag(const QString& tag);
    // A click on a shown row, on the part of it that was hit.
    void ListViewRecordsItemClickEx(int row, const QuRowHit& hit);
    // The pointer over the list (viewport coordinates): the hand over a link.
    void ListViewRecordsMouseMove(int x, int y);
    // Swipe deletion: true when the store deleted the row's record, and then
    // the row is gone; the count and the title follow.
    bool ListViewRecordsDeletingItem(int row);
    void ListViewRecordsDeleteItem();
    void PopupMenuRecordPopup();
    void ButtonFavoriteClick();
    void MenuItemDeleteClick();
    void ButtonLockClick();
    void RecordVersionClick(QAction* item);
    void ListBoxItemMultiSelClick();
    void ButtonAllSelectClick();
    void ButtonAllFavoriteClick();
    void ButtonAllUnFavoriteClick();
    void ButtonAllDeleteClick();
    bool IsListEditMode() const;
    // Multiple selection on or off; off also clears every check mark.
    void SetListEditMode(bool on);
    // Leaves multiple selection: footer hidden, checks cleared and, on the
    // list page, the head toolbar and title of the view.
    void LeaveMultipleSelection();
    // The flag bit of a record's row, and its picture with it.
    void SetItemFlag(const QString& uuid, int32_t flag, bool on);
    // The uuid of a shown row.
    QString GetItemUuid(int row) const;
    // A record's row shows these tags from now on.
    void SetItemTagButtons(const QString& uuid, const QString& tags);
    // A record's row (null when the list has none), and whether it has one.
    const QuRecordRow* FindRow(const QString& uuid) const;
    bool HasRow(const QString& uuid) const;
    // The record rows the list holds, the search box's hidden ones too.
    int RowCount() const;
    // A record's row, when the search box shows it, becomes the list's
    // current row.
    void MakeRowCurrent(const QString& uuid);
    void DeleteRecord(const QString& uuid);
    // The checked rows' records go in one store job; the rows leave the
    // list when it has ended (the host's DeleteJobEnded).
    void DeleteCheckedRecords();
    void SetCheckedFavorite(bool favorite);
    // After the store changed a record behind the list (a version put
    // back): its row takes the stored title, flags and tags, or leaves a
    // view that no longer lists it; a record without a row is put first when
    // the view lists it. One row is read, never the view's listing. The
    // count and the title follow.
    void UpdateRecordRow(const QString& uuid);
    // After the editor stored a record (created: a new note), from what it
    // stored: the row shows its title and link bit, or leaves a view that
    // no longer lists it; a new note's row comes first where the view lists
    // it. The count and the title follow.
    void UpdateSavedRecordRow(const QuRecord& stored, bool created);
    // A record's row leaves the list; the count and the view's title follow.
    void DropRecordRow(const QString& uuid);

    // QuStoreView: the store fills the list and the version menu.
    void ClearRecordItems() override;
    void AddRecordItem(const QString& uuid, const QString& title, bool insertAtTop,
                       bool locked, bool favorite, const QString& time,
                       const QString& tags, const QString& url) override;
    void AddTagItem(const QString& uuid, const QString& title) override;
    void AddNoTagsItem() override;
    void createRecordVersionItem(const QString& time, int32_t id) override;

private:
    void BuildRecordList();
    void BuildFootToolbar();
    void ConnectListHandlers();
    // The view the list shows (an edited settings file's other value lists
    // view 0); a row put first, with the count and the view's title
    // (ShowRecordCount).
    int32_t ListedView() const;
    void ShowRecordCount();
    void PutRecordRowFirst(const QuRecordRow& row);
    // The delete of these records as a store job; its hand-back takes their
    // rows out of the list.
    void StartDeleteTask(const QStringList& uuids);

    QuFrame& m_frame;
    QuListHost& m_host;
    QuData& m_data;
    QuUiState& m_uiState;
    TaskHost& m_tasks;

    int32_t m_versionId = 0;
    // The pointer shows the hand over a link picture.
    bool m_linkCursor = false;

    QLineEdit* SearchBoxRecords = nullptr;
    QuRecordListView* ListViewRecords = nullptr;
    QuRecordListModel* RecordListModel = nullptr;
    QMenu* PopupMenuRecord = nullptr;
    QAction* MenuItemFavorite = nullptr;
    QAction* MenuItemLock = nullptr;
    QAction* MenuItemTag = nullptr;
    QAction* MenuItemDelete = nullptr;
    QMenu* MenuItemVersion = nullptr;
    // The multiple-selection footer
    QWidget* ToolBarFoot = nullptr;
    QToolButton* ButtonAllSelect = nullptr;
    QCheckBox* CheckBoxAllSelect = nullptr;
    QToolButton* ButtonAllFavorite = nullptr;
    QToolButton* ButtonAllUnFavorite = nullptr;
    QToolButton* ButtonAllDelete = nullptr;
};

} // namespace quillo
