#pragma once
// What the store calls back while it fills the main window's record list and
// version menu. The main window implements it; the store holds no UI code.
// Every call comes after the store has finished with the database, so an
// implementation may call the store again.
#include <QString>

#include <cstdint>

namespace quillo {

class QuStoreView {
public:
    virtual ~QuStoreView() = default;

    // The list is about to be filled anew: remove its items.
    virtual void ClearRecordItems() = 0;
    // One record of the list (TMainForm::AddRecordItem).
    virtual void AddRecordItem(const QString& uuid, const QString& title, bool insertAtTop,
                               bool locked, bool favorite, const QString& time,
                               const QString& tags, const QString& url) = 0;
    // The "no tags" entry that heads the tag list (TMainForm::AddNoTagsItem).
    virtual void AddNoTagsItem() = 0;
    // One tag of the tag list (TMainForm::AddTagItem).
    virtual void AddTagItem(const QString& uuid, const QString& title) = 0;
    // One saved version of a record, newest first
    // (TMainForm::createRecordVersionItem).
    virtual void createRecordVersionItem(const QString& time, int32_t id) = 0;
};

} // namespace quillo
