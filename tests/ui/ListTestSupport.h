/*
 * Helpers for the record list and tags page tests, which drive the real list with mouse events and
 * check it against the store. SendMouse builds each event with both its local point and its mapped
 * global point and delivers it at once, so the view has handled it before the next line of the
 * test runs. ListWindowTest makes records through the window's own store with Add. It then reads
 * the window's side back through the model and the view's row layout, and the store's side through
 * a StoreListing filled by LoadRecordList.
 */
#pragma once
// The record list and tags page tests: a window shown on a notebook that its
// own store fills, mouse input sent to the list's viewport at the places the
// row layout names, and the store's own listing to read the notebook back.
#include "HeldConnection.h"
#include "UiTestSupport.h"

#include "ui/list/ListScreen.h"
#include "ui/list/RecordListModel.h"
#include "ui/list/RecordListView.h"
#include "ui/list/TagsScreen.h"

#include "settings/Settings.h"
#include "store/QuStoreView.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include <map>

namespace quillo::test {

inline void SendMouse(QWidget* target, QEvent::Type type, const QPoint& point, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(point), QPointF(target->mapToGlobal(point)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

inline void ClickAt(QuRecordListView* list, const QPoint& point)
{
    SendMouse(list->viewport(), QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
    // The release names the left button as the one that changed, but the held-buttons set is
    // empty, as it is after a real release.
    SendMouse(list->viewport(), QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
}

inline void DragAcross(QuRecordListView* list, const QPoint& from, const QPoint& to)
{
    QWidget* viewport = list->viewport();
    SendMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Both moves carry the left button as held, so the view sees a drag in progress; the midpoint
    // step gives it one move between the press and the target.
    SendMouse(viewport, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    SendMouse(viewport, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    SendMouse(viewport, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

inline void HoverAt(QuRecordListView* list, const QPoint& point)
{
    // No button held, so the view sees a plain hover.
    SendMouse(list->viewport(), QEvent::MouseMove, point, Qt::NoButton, Qt::NoButton);
}

// One row of the store's own listing.
struct StoreRow {
    QString title, time, tags, url;
    bool favorite = false;
    bool locked = false;
};

class StoreListing : public QuStoreView {
public:
    std::map<QString, StoreRow> records; // by uuid
    QStringList order;
    QStringList tagTitles;
    int noTags = 0;
    std::vector<std::pair<QString, int32_t>> versions;

    // Versions are not cleared here, so they build up across listings made with the same object.
    void ClearRecordItems() override
    {
        records.clear();
        order.clear();
        tagTitles.clear();
        noTags = 0;
    }
    void AddRecordItem(const QString& uuid, const QString& title, bool, bool locked, bool favorite,
                       const QString& time, const QString& tags, const QString& url) override
    {
        // A uuid reported twice replaces its row in the map but is listed twice in order; the
        // third flag is not kept.
        records[uuid] = StoreRow{title, time, tags, url, favorite, locked};
        order << uuid;
    }
    void AddNoTagsItem() override { ++noTags; }
    void AddTagItem(const QString&, const QString& title) override { tagTitles << title; }
    void createRecordVersionItem(const QString& time, int32_t id) override { versions.emplace_back(time, id); }
};

// A window shown on an empty notebook, its list page current.
class ListWindowTest : public NotebookWindowTest {
protected:
    RecordingOpener opener;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartOnNotebook(QStringLiteral("list.qudbx")));
        // A fixed size keeps the row geometry the tests click on the same from run to run.
        f().resize(379, 564);
        f().show();
        Settle();
    }

    QuRecordListModel& model() { return *Child<QuRecordListModel>(f(), "RecordListModel"); }
    QuRecordListView* list() { return Child<QuRecordListView>(f(), "ListViewRecords"); }

    // A record made through the window's own store.
    QString Add(const QString& doc, const QString& url = QString(), bool favorite = false,
                bool locked = false, const QStringList& tags = {})
    {
        QuRecord record;
        record.doc = doc;
        record.url = url;
        // An empty uuid means creation failed; the favourite, lock and tag steps after it are not
        // checked, and every lock uses the record password "pw".
        if (f().Data().CreateRecord(record) != QuResultDone)
            return QString();
        if (favorite)
            f().Data().SetFavorite(true, record.uuid);
        if (locked)
            f().Data().SetRecordLock(record.uuid, QString(), QStringLiteral("pw"), QString());
        for (const QString& tag : tags)
            f().Data().SetRecordTag(record.uuid, tag, true);
        return record.uuid;
    }

    // Every record uuid the list shows, in order.
    QStringList Shown()
    {
        QStringList uuids;
        // Model order, which may differ from the store's own listing order.
        for (int row = 0; row < model().rowCount(); ++row)
            uuids << model().Row(row).uuid;
        return uuids;
    }
    int RowOf(const QString& uuid) { return model().ShownRowOf(uuid); }
    QuRowLayout Layout(const QString& uuid) { return list()->RowLayout(RowOf(uuid)); }

    StoreListing Listing(int view, const QString& text = QString())
    {
        StoreListing listing;
        // Queries the store directly, bypassing the window's model, so the two can be compared.
        f().Data().LoadRecordList(QuSearch{view, text}, &listing);
        return listing;
    }
};

} // namespace quillo::test
