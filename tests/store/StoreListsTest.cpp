// List views, tags with their counts and the tags page's data.
#include "StoreTestSupport.h"

#include "codec/CodecAdapters.h"

namespace quillo::test {
namespace {

using ListsTest = StoreTest;

TEST_F(ListsTest, NoNotebookEmptiesTheList)
{
    // The view is pre-filled with one record so the test can see whether the listing clears it.
    RecordingView view;
    view.records.push_back({});
    // With no notebook open the call still succeeds: it clears the view once and lists nothing.
    EXPECT_TRUE(m_data.LoadRecordList(QuSearch{QuViewAll, {}}, &view));
    EXPECT_EQ(view.clears, 1);
    EXPECT_TRUE(view.records.empty());
}

TEST_F(ListsTest, EachViewListsItsRecordsInItsOrder)
{
    CreateAndOpen();
    const QString note1 = AddRecord("note one");
    const QString link1 = AddRecord("link one", "https://one.example", "u1", "p1");
    const QString note2 = AddRecord("note two");
    const QString link2 = AddRecord("link two", "https://two.example");
    // With these creation times, newest first gives link2 (400), note2 (300), link1 (200), note1
    // (100), which is the order that All, Notes and Links expect.
    Exec("UPDATE record_headers SET created_at = 100 WHERE uuid = :u", {{":u", note1}});
    Exec("UPDATE record_headers SET created_at = 200 WHERE uuid = :u", {{":u", link1}});
    Exec("UPDATE record_headers SET created_at = 300 WHERE uuid = :u", {{":u", note2}});
    Exec("UPDATE record_headers SET created_at = 400 WHERE uuid = :u", {{":u", link2}});
    // Every visited time is zeroed so that only link1 (60) and note1 (50) rank by visit. In the
    // expected Visited list, the records tied at 0 then follow newest created first: link2, then
    // note2.
    Exec("UPDATE record_headers SET visited_at = 0;");
    Exec("UPDATE record_headers SET visited_at = 50 WHERE uuid = :u", {{":u", note1}});
    Exec("UPDATE record_headers SET visited_at = 60 WHERE uuid = :u", {{":u", link1}});
    ASSERT_TRUE(m_data.SetFavorites({note2, link1}, true));
    ASSERT_TRUE(m_data.SetRecordTag(link2, "work", true));

    struct Case {
        int type;
        QString text;
        // An empty tag text lists the untagged records, so every record except link2 appears. View
        // 42 matches no view and falls back to the All list.
        QStringList expected;
    } cases[] = {
        {QuViewAll, {}, {link2, note2, link1, note1}},
        {QuViewVisited, {}, {link1, note1, link2, note2}},
        {QuViewNotes, {}, {note2, note1}},
        {QuViewLinks, {}, {link2, link1}},
        {QuViewFavorites, {}, {note2, link1}},
        {QuViewTag, "work", {link2}},
        {QuViewTag, {}, {note2, link1, note1}},
        {42, {}, {link2, note2, link1, note1}}, // outside the views: everything
    };
    for (const Case& item : cases) {
        EXPECT_EQ(List(item.type, item.text), item.expected) << "view " << item.type;
    }

    RecordingView view;
    ASSERT_TRUE(m_data.LoadRecordList(QuSearch{QuViewLinks, {}}, &view));
    ASSERT_EQ(view.records.size(), 2u);
    const ListItem& item = view.records[1];
    EXPECT_EQ(item.title, "link one");
    EXPECT_EQ(item.url, "https://one.example");
    EXPECT_TRUE(item.favorite);
    EXPECT_FALSE(item.locked);
    // The time shown comes from created_at, which is 200 for link1.
    EXPECT_EQ(item.time, FormatUnixTime(200));
    // A record's tag list keeps a comma after each tag, even after the last one.
    EXPECT_EQ(view.records[0].tags, "work,");
    EXPECT_FALSE(m_connection.Connected());
}

TEST_F(ListsTest, OneRecordIsListedInAViewExactlyWhenTheViewsListingHoldsIt)
{
    CreateAndOpen();
    const QString note = AddRecord("note");
    const QString link = AddRecord("link", "https://one.example", "u1", "p1");
    const QString tagged = AddRecord("tagged");
    const QString longer = AddRecord("longer tag");
    ASSERT_TRUE(m_data.SetFavorite(true, link));
    ASSERT_TRUE(m_data.SetRecordTag(tagged, "ab", true));
    ASSERT_TRUE(m_data.SetRecordTag(longer, "abc", true));
    // Tag "ab" and tag "abc" are both asked for, so a record holding only abc must match the
    // listing of ab exactly as List reports it.
    const QuSearch views[] = {
        {QuViewAll, {}}, {QuViewVisited, {}}, {QuViewNotes, {}}, {QuViewLinks, {}}, {QuViewFavorites, {}},
        {QuViewTag, {}}, {QuViewTag, "ab"}, {QuViewTag, "abc"}, {QuViewTag, "nobody"}, {42, {}},
    };
    for (const QuSearch& search : views) {
        SCOPED_TRACE(QStringLiteral("view %1 %2").arg(search.type).arg(search.text).toStdString());
        const QStringList listed = List(search.type, search.text);
        for (const QString& uuid : {note, link, tagged, longer}) {
            RecordingView view;
            ASSERT_TRUE(m_data.LoadRecordItem(search, uuid, &view));
            // Loading one item never clears the view, unlike a full listing.
            EXPECT_EQ(view.clears, 0);
            EXPECT_EQ(view.Uuids(), listed.contains(uuid) ? QStringList{uuid} : QStringList{});
        }
    }
    // The row carries what the listing gives for it.
    RecordingView view;
    ASSERT_TRUE(m_data.LoadRecordItem(QuSearch{QuViewLinks, {}}, link, &view));
    ASSERT_EQ(view.records.size(), 1u);
    EXPECT_EQ(view.records[0].title, "link");
    EXPECT_EQ(view.records[0].url, "https://one.example");
    EXPECT_TRUE(view.records[0].favorite);
    // Unlike the listing of a tag nobody holds, it keeps every tag row.
    Exec("UPDATE record_headers SET tags = '' WHERE uuid = :u", {{":u", longer}});
    ASSERT_TRUE(m_data.LoadRecordItem(QuSearch{QuViewTag, "abc"}, longer, &view));
    EXPECT_EQ(Count("SELECT count(*) FROM tags"), 2);
    // Requests it cannot answer.
    EXPECT_FALSE(m_data.LoadRecordItem(QuSearch{QuViewTags, {}}, note, &view));
    // A uuid cut to 21 characters is refused, one short of the 22 used for uuids here.
    EXPECT_FALSE(m_data.LoadRecordItem(QuSearch{QuViewAll, {}}, note.left(21), &view));
    EXPECT_FALSE(m_data.LoadRecordItem(QuSearch{QuViewAll, {}}, note, nullptr));
    EXPECT_FALSE(m_connection.Connected());
}

TEST_F(ListsTest, TagListAndTheNoTagsItem)
{
    CreateAndOpen();
    RecordingView view;
    ASSERT_TRUE(m_data.LoadRecordList(QuSearch{QuViewTags, {}}, &view));
    // Even with no tags at all, the Tags view emits one no-tags item.
    EXPECT_EQ(view.noTagsItems, 1);
    EXPECT_TRUE(view.tags.empty());

    const QString a = AddRecord("a");
    ASSERT_TRUE(m_data.SetRecordTag(a, "home", true));
    ASSERT_TRUE(m_data.SetRecordTag(a, "car", true));
    ASSERT_TRUE(m_data.LoadRecordList(QuSearch{QuViewTags, {}}, &view));
    EXPECT_EQ(view.noTagsItems, 1);
    QStringList titles = view.TagTitles();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"car", "home"}));
    // The first element of each tag pair is 22 characters long, the same length as the record
    // uuids in these tests.
    EXPECT_EQ(view.tags[0].first.size(), 22);
}

TEST_F(ListsTest, TagsKeepTheirCounts)
{
    CreateAndOpen();
    const QString a = AddRecord("a");
    const QString b = AddRecord("b");
    const QString& sk = m_data.GetConfig()->session_key;
    auto counts = [&](const QString& tag) {
        // CryptField with true is compared against the stored title, so the same tag text must
        // give the same cipher text for a row lookup to find it.
        return Scalar("SELECT counts FROM tags WHERE title = :t", {{":t", CryptField(tag, sk, true)}});
    };
    // Marking the notebook synced and reopening lets the next check show that a tag change sets
    // NeedsSync again.
    Exec("UPDATE config SET value = '1' WHERE name = 'synced';");
    ASSERT_TRUE(Open());

    // Counts are refreshed for the tag that changes: with abc counted first,
    // ab then counts both records (cipher-text substring: abc holds ab).
    EXPECT_TRUE(m_data.SetRecordTag(b, "abc", true));
    EXPECT_TRUE(m_data.NeedsSync());
    EXPECT_TRUE(m_data.SetRecordTag(a, "ab", true));
    EXPECT_EQ(counts("ab"), "2");
    EXPECT_EQ(counts("abc"), "1");
    // A duplicate add, a removal of an absent tag, an empty tag and an unknown record each return
    // false and change nothing.
    EXPECT_FALSE(m_data.SetRecordTag(a, "ab", true)); // already there
    EXPECT_FALSE(m_data.SetRecordTag(a, "zz", false)); // not there
    EXPECT_FALSE(m_data.SetRecordTag(a, "", true));
    EXPECT_FALSE(m_data.SetRecordTag(QString(22, 'A'), "ab", true)); // no such record
    const QString tagUuid = Scalar("SELECT uuid FROM tags WHERE title = :t", {{":t", CryptField("ab", sk, true)}});
    // Every tag row is marked synced here, so a later change must reset the flag to 0.
    Exec("UPDATE tags SET synced = 1;");

    EXPECT_TRUE(m_data.SetRecordTag(b, "x", true));
    EXPECT_TRUE(m_data.SetRecordTag(b, "abc", false));
    // Scalar gives "" when no row matches: once abc's count falls to 0, its row is deleted rather
    // than kept at 0.
    EXPECT_EQ(counts("abc"), ""); // its count reached zero: the row went
    EXPECT_TRUE(m_data.SetRecordTag(b, "ab", true));
    // The count for ab is 2 because a has held ab since earlier and b now holds it too.
    EXPECT_EQ(counts("ab"), "2");
    // The row keeps its uuid and is uploaded again.
    EXPECT_EQ(Scalar("SELECT uuid FROM tags WHERE title = :t", {{":t", CryptField("ab", sk, true)}}), tagUuid);
    EXPECT_EQ(Scalar("SELECT synced FROM tags WHERE title = :t", {{":t", CryptField("ab", sk, true)}}), "0");
    EXPECT_TRUE(m_data.SetRecordTag(a, "ab", false));
    EXPECT_TRUE(m_data.SetRecordTag(b, "ab", false));
    // With both records untagged, the ab row is gone. The add after it shows that tagging still
    // works once rows have been deleted.
    EXPECT_EQ(counts("ab"), "");
    EXPECT_TRUE(m_data.SetRecordTag(a, "more", true));

}

TEST_F(ListsTest, ATagTheTagSearchCouldNotFindIsRefusedAndTheRowsMatchTheRecords)
{
    CreateAndOpen();
    const QString a = AddRecord("a");
    QStringList accepted;
    // What the record's list, its tags page data, the tag rows and each
    // tag's view say must agree with the tags accepted so far.
    auto expectAgreement = [&](const char* step) {
        SCOPED_TRACE(step);
        QuRecord record;
        record.uuid = a;
        ASSERT_EQ(m_data.ReadRecord(record), QuResultDone);
        // The expected list format is each tag followed by a comma, and an empty string when no
        // tag is held.
        const QString list = accepted.isEmpty() ? QString() : accepted.join(',') + ',';
        EXPECT_EQ(record.tags, list);
        QuRecordTagsInfo info;
        ASSERT_TRUE(m_data.GetRecordTagsInfo(&info, a));
        EXPECT_EQ(info.tags, list);
        EXPECT_EQ(info.otherTags, "");
        EXPECT_EQ(Count("SELECT count(*) FROM tags"), accepted.size());
        for (const QString& tag : accepted) {
            SCOPED_TRACE(S(tag.left(40)));
            EXPECT_EQ(List(QuViewTag, tag), QStringList{a});
        }
    };
    const struct {
        const char* what;
        QString tag;
        QuFault fault; // QuFaultNone: accepted
    } steps[] = {
        {"a tag holding the list's separator", "p,q", QuFaultTagComma},
        {"a first tag too long for the list", QString(999, 'L'), QuFaultTagListFull},
        {"a short tag after it", "short", QuFaultNone},
        {"a tag that fills the list to 999 bytes", QString(992, 'F'), QuFaultNone},
        {"one byte more", "x", QuFaultTagListFull},
        {"a comma alone", ",", QuFaultTagComma},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(m_data.SetRecordTag(a, step.tag, true), step.fault == QuFaultNone);
        EXPECT_EQ(m_data.LastFault(), step.fault);
        if (step.fault == QuFaultNone)
            accepted << step.tag;
        expectAgreement(step.what);
    }
    // A tag comes off whatever its list holds.
    ASSERT_TRUE(m_data.SetRecordTag(a, QString(992, 'F'), false));
    // Removing the long F tag leaves only "short" accepted.
    accepted.removeLast();
    expectAgreement("after a removal");

    // Many short tags: each one is found until the list is full.
    const QString b = AddRecord("b");
    int added = 0;
    for (int i = 0; i < 1500; ++i) {
        const QString tag = QStringLiteral("t%1").arg(i, 4, 10, QLatin1Char('0'));
        if (!m_data.SetRecordTag(b, tag, true)) {
            EXPECT_EQ(m_data.LastFault(), QuFaultTagListFull);
            break;
        }
        ++added;
    }
    // Each "t0000," entry is 6 bytes, so 166 of them make 996. A 167th would make 1002, over the
    // 999 limit.
    EXPECT_EQ(added, 166); // 166 tags of 6 bytes each fill 996 of the 999
    QuRecord record;
    record.uuid = b;
    ASSERT_EQ(m_data.ReadRecord(record), QuResultDone);
    EXPECT_EQ(record.tags.count(','), added);
    EXPECT_EQ(Count("SELECT count(*) FROM tags"), accepted.size() + added);
    // Each tag row belongs to exactly one record, so every count is 1. accepted.size() is 1 here,
    // for the row of "short".
    EXPECT_EQ(Count("SELECT count(*) FROM tags WHERE counts = 1"), accepted.size() + added);
    // Spot checks of the first, second, a middle and the last added tag show that each remains
    // findable through its view.
    for (const int i : {0, 1, 83, added - 1})
        EXPECT_EQ(List(QuViewTag, QStringLiteral("t%1").arg(i, 4, 10, QLatin1Char('0'))), QStringList{b});
}

TEST_F(ListsTest, ViewOfAnUnusedTagRemovesItsRow)
{
    CreateAndOpen();
    const QString a = AddRecord("a");
    ASSERT_TRUE(m_data.SetRecordTag(a, "old", true));
    Exec("UPDATE record_headers SET tags = '';"); // e.g. a merge dropped it
    EXPECT_EQ(Count("SELECT count(*) FROM tags"), 1);
    // Listing a tag that no record holds deletes that tag's row as a side effect.
    EXPECT_TRUE(List(QuViewTag, "old").isEmpty());
    EXPECT_EQ(Count("SELECT count(*) FROM tags"), 0);
}

TEST_F(ListsTest, SetRecordTagRollsBackAsAWhole)
{
    CreateAndOpen();
    const QString a = AddRecord("a");
    // The trigger makes every insert into tags fail, so the tag write aborts partway through.
    Exec("CREATE TRIGGER refuse BEFORE INSERT ON tags BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    EXPECT_FALSE(m_data.SetRecordTag(a, "t", true));
    // The record header's tag list is also unchanged, so the whole change was rolled back, and
    // exactly one error was logged.
    EXPECT_EQ(Scalar("SELECT tags FROM record_headers"), "");
    EXPECT_EQ(m_log.size(), 1);
}

TEST_F(ListsTest, TagsPageData)
{
    CreateAndOpen();
    const QString a = AddRecord("twelve chars");
    const QString b = AddRecord("b");
    ASSERT_TRUE(m_data.SetRecordTag(a, "A", true));
    ASSERT_TRUE(m_data.SetRecordTag(b, "B", true));
    ASSERT_TRUE(m_data.SetRecordTag(b, "C", true));
    QuRecordTagsInfo info;
    // A null out-parameter is refused.
    EXPECT_FALSE(m_data.GetRecordTagsInfo(nullptr, a));
    ASSERT_TRUE(m_data.GetRecordTagsInfo(&info, a));
    EXPECT_EQ(info.tags, "A,");
    QStringList others = info.otherTags.split(',', Qt::SkipEmptyParts);
    others.sort();
    EXPECT_EQ(others, (QStringList{"B", "C"}));
    // The order of the other tags is not fixed, hence the sort, but the list still ends in a comma
    // like the record's own list.
    EXPECT_TRUE(info.otherTags.endsWith(','));
    // The record made from a 12-character string reports a doc_size of 12.
    EXPECT_EQ(info.doc_size, 12);
    EXPECT_GT(info.created_at, 0);

    QuRecordTagsInfo untouched;
    untouched.tags = "keep";
    // For an unknown record the call fails and leaves the out-parameter exactly as it was.
    EXPECT_FALSE(m_data.GetRecordTagsInfo(&untouched, QString(22, 'A')));
    EXPECT_EQ(untouched.tags, "keep");
    EXPECT_FALSE(m_connection.Connected());
}

TEST_F(ListsTest, CallbacksMayCallTheStoreAgain)
{
    CreateAndOpen();
    const QString a = AddRecord("a", "https://a.example");
    const QString b = AddRecord("b", "https://b.example");
    RecordingView view;
    QStringList urls;
    // The callback calls back into the store while the listing is still delivering rows. Both
    // calls must work, and each record's URL must be collected.
    view.onRecord = [&](const ListItem& item) {
        urls << m_data.GetRecordUrl(item.uuid);
        QuRecord record;
        record.uuid = item.uuid;
        EXPECT_EQ(m_data.ReadRecord(record), QuResultDone);
    };
    ASSERT_TRUE(m_data.LoadRecordList(QuSearch{QuViewAll, {}}, &view));
    EXPECT_EQ(view.records.size(), 2u);
    urls.sort();
    EXPECT_EQ(urls, (QStringList{"https://a.example", "https://b.example"}));
}

} // namespace
} // namespace quillo::test
