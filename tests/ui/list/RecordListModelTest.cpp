// The record list's rows when several leave at once: whatever order the
// uuids come in, the rows left, the rows shown under the search text and the
// count removed are those of the uuids the listing holds.
#include "ui/list/RecordListModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace quillo::test {
namespace {

// A record uuid of 22 characters.
QString Uuid(int n)
{
    return QStringLiteral("record%1").arg(n, 16, 10, QLatin1Char('0'));
}

// Ten records titled "note 0" ... "note 9", a tag row between them.
void Fill(QuRecordListModel& model)
{
    model.BeginBatch();
    for (int n = 0; n < 10; ++n) {
        if (n == 5) {
            QuRecordRow tag;
            tag.kind = QuRowKind::Tag;
            tag.uuid = Uuid(5); // a tag row never leaves with the records
            tag.title = QStringLiteral("tag");
            model.Append(tag);
        }
        QuRecordRow row;
        row.uuid = Uuid(n);
        row.title = QStringLiteral("note %1").arg(n);
        model.Append(row);
    }
    model.EndBatch();
}

QStringList AllUuids(const QuRecordListModel& model)
{
    QStringList uuids;
    for (int n = 0; n < 10; ++n) {
        if (model.Contains(Uuid(n)))
            uuids << Uuid(n);
    }
    return uuids;
}

QStringList ShownTitles(const QuRecordListModel& model)
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(); ++row)
        titles << model.Row(row).title;
    return titles;
}

TEST(RecordListModelTest, RemovingSeveralRowsKeepsTheOthersInOrderAndShownAsTheFilterSays)
{
    struct Case {
        const char* name;
        const char* filter;
        std::vector<int> gone; // the uuids asked for, in this order
        std::vector<int> left;
        int removed;
    };
    const Case cases[] = {
        {"in the listing's order", "", {1, 4, 5, 8}, {0, 2, 3, 6, 7, 9}, 4},
        {"backwards", "", {8, 5, 4, 1}, {0, 2, 3, 6, 7, 9}, 4},
        {"first and last", "", {0, 9}, {1, 2, 3, 4, 5, 6, 7, 8}, 2},
        {"one unknown among them", "", {2, 42, 7}, {0, 1, 3, 4, 5, 6, 8, 9}, 2},
        {"one asked twice", "", {3, 3, 6}, {0, 1, 2, 4, 5, 7, 8, 9}, 2},
        {"only unknown ones", "", {42, 43}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
        {"one", "", {6}, {0, 1, 2, 3, 4, 5, 7, 8, 9}, 1},
        {"all", "", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, 10},
        {"shown ones under a search", "note", {0, 2, 6}, {1, 3, 4, 5, 7, 8, 9}, 3},
        {"hidden ones under a search", "tag", {4, 5, 6}, {0, 1, 2, 3, 7, 8, 9}, 3},
        {"some shown, some hidden", "1", {1, 2, 3}, {0, 4, 5, 6, 7, 8, 9}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuRecordListModel model;
        Fill(model);
        model.SetFilter(QLatin1String(c.filter));
        QStringList gone;
        for (int n : c.gone)
            gone << Uuid(n);
        QStringList left;
        for (int n : c.left)
            left << Uuid(n);

        EXPECT_EQ(model.RemoveAll(gone), c.removed);
        EXPECT_EQ(AllUuids(model), left);
        EXPECT_EQ(model.RecordCount(), static_cast<int>(c.left.size()));
        EXPECT_EQ(model.TotalCount(), static_cast<int>(c.left.size()) + 1); // the tag row stays
        // The shown rows are those the search would show of what is left.
        const QStringList shown = ShownTitles(model);
        model.SetFilter(QLatin1String(c.filter));
        EXPECT_EQ(shown, ShownTitles(model));
    }
}

TEST(RecordListModelTest, RemovingRowsTellsTheViewsOnceAndNotAtAllWhenNoneGoes)
{
    struct Case {
        const char* name;
        std::vector<int> gone;
        int resets;
        int rowRemovals;
    };
    const Case cases[] = {
        {"several", {2, 3, 7}, 1, 0},
        {"one", {4}, 0, 1},
        {"none of the listing's", {42}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuRecordListModel model;
        Fill(model);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        QStringList gone;
        for (int n : c.gone)
            gone << Uuid(n);
        model.RemoveAll(gone);
        EXPECT_EQ(resets.size(), c.resets);
        EXPECT_EQ(removals.size(), c.rowRemovals);
    }
}

} // namespace
} // namespace quillo::test
