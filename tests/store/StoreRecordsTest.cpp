// Records, locks, favourites, deletion journal and saved versions.
#include "StoreTestSupport.h"

#include "codec/CodecAdapters.h"

#include <QSet>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <vector>

namespace quillo::test {
namespace {

using RecordsTest = StoreTest;

// Builds a record carrying only the uuid and password, lets ReadRecord fill the rest in place, and
// returns it. The result code is written through result only when a pointer is passed, so callers
// that want just the fields can leave it out.
QuRecord Read(QuData& data, const QString& uuid, const QString& password = QString(), int* result = nullptr)
{
    QuRecord record;
    record.uuid = uuid;
    record.password = password;
    const int rc = data.ReadRecord(record);
    if (result) {
        *result = rc;
    }
    return record;
}

// Checks the result codes in order of precedence. Before CreateAndOpen every call gives
// QuResultNotOpen. After it, an empty note is refused before anything is written. A uuid must be
// exactly 22 characters: 21, 23 or none gives QuResultBadUuid, while a well-formed but unknown one
// gives QuResultNotFound.
TEST_F(RecordsTest, ResultCodes)
{
    QuRecord notOpen;
    notOpen.doc = "x";
    // A uuid of valid length, so the only thing wrong with this record is that the store is not
    // open yet.
    notOpen.uuid = QString(22, 'A');
    EXPECT_EQ(m_data.CreateRecord(notOpen), QuResultNotOpen);
    EXPECT_EQ(m_data.UpdateRecord(notOpen), QuResultNotOpen);
    EXPECT_EQ(m_data.ReadRecord(notOpen), QuResultNotOpen);
    EXPECT_EQ(m_data.SetRecordLock(notOpen.uuid, "", "pw", ""), QuResultNotOpen);

    CreateAndOpen();
    QuRecord empty;
    // A record with no doc is refused outright, and the following count shows that no row reached
    // the table.
    EXPECT_EQ(m_data.CreateRecord(empty), QuResultEmptyNote);
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 0);

    // Each case pairs a uuid with the code that update, read and lock must all return for it, so
    // the three paths share one uuid check.
    struct Case {
        QString uuid;
        int expected;
    } cases[] = {{QString(21, 'A'), QuResultBadUuid}, {QString(23, 'A'), QuResultBadUuid},
                 {QString(), QuResultBadUuid}, {QString(22, 'A'), QuResultNotFound}};
    for (const Case& item : cases) {
        QuRecord record;
        record.uuid = item.uuid;
        record.doc = "text";
        EXPECT_EQ(m_data.UpdateRecord(record), item.expected) << S(item.uuid);
        EXPECT_EQ(m_data.ReadRecord(record), item.expected) << S(item.uuid);
        EXPECT_EQ(m_data.SetRecordLock(item.uuid, "", "pw", ""), item.expected) << S(item.uuid);
    }
    // None of these calls, failed or not, leaves the shared connection open behind it.
    EXPECT_FALSE(m_connection.Connected());
}

TEST_F(RecordsTest, CreatedRecordReadsBack)
{
    CreateAndOpen();
    // 32 random hex digits: the stored ciphertext cannot hold them by chance.
    const QString marker = QUuid::createUuid().toString(QUuid::Id128);
    // The marker goes into doc and url_account so the test can search the raw columns for it and
    // prove neither is stored in the clear.
    QuRecord record;
    record.doc = "# Groceries\r\nmilk, eggs " + marker;
    record.url = "https://shop.example/cart";
    record.url_account = marker + "@example.com";
    record.url_password = "p\"w'd";
    // CreateRecord fills record.uuid and record.title in place; the read back and the title check
    // below depend on both.
    ASSERT_EQ(m_data.CreateRecord(record), QuResultDone);
    EXPECT_EQ(record.title, TitleFromNote(record.doc));

    // A record created without a password reads back with an empty one and comes back unlocked
    // with no tags.
    QuRecord back = Read(m_data, record.uuid);
    EXPECT_EQ(back.doc, record.doc);
    EXPECT_EQ(back.url, record.url);
    EXPECT_EQ(back.url_account, record.url_account);
    EXPECT_EQ(back.url_password, record.url_password);
    EXPECT_EQ(back.tags, "");
    EXPECT_FALSE(back.locked);
    // Nothing of it is stored in the clear; the digest is over the plain values.
    EXPECT_EQ(Count("SELECT count(*) FROM records WHERE instr(doc, '" + marker + "') > 0 OR instr(url_account, '" + marker
                    + "') > 0"),
              0);
    EXPECT_EQ(Scalar("SELECT record_md5 FROM records"), RecordMd5(record.doc, record.url_account, record.url_password));
    // doc_size holds the length of the plain note in characters, not the length of its stored
    // form.
    EXPECT_EQ(Count("SELECT doc_size FROM records"), record.doc.size());
    EXPECT_EQ(Count("SELECT count(*) FROM record_backups"), 0); // creating saves no version
    // The header's visit time is set (greater than zero) once the record has been created and read
    // back.
    EXPECT_GT(Count("SELECT visited_at FROM record_headers"), 0);
}

// An edit to the note clears the record's synced flag, but it clears the header's flag only when
// the url changes.
TEST_F(RecordsTest, UpdateMarksTheHeaderOnlyWhenTheAddressChanges)
{
    CreateAndOpen();
    QuRecord record;
    record.doc = "note";
    record.url = "https://a.example";
    ASSERT_EQ(m_data.CreateRecord(record), QuResultDone);
    // Marks both tables synced first, so each following update shows which synced flag it clears.
    Exec("UPDATE records SET synced = 1; UPDATE record_headers SET synced = 1;");

    record.doc = "note, edited";
    ASSERT_EQ(m_data.UpdateRecord(record), QuResultDone);
    // Changing only the doc leaves the header synced (1) and clears the record's flag (0).
    EXPECT_EQ(Count("SELECT synced FROM record_headers"), 1);
    EXPECT_EQ(Count("SELECT synced FROM records"), 0);

    record.url = "https://b.example";
    ASSERT_EQ(m_data.UpdateRecord(record), QuResultDone);
    // A new url is part of the header, so now the header's synced flag is cleared as well.
    EXPECT_EQ(Count("SELECT synced FROM record_headers"), 0);

    record.doc = "";
    ASSERT_EQ(m_data.UpdateRecord(record), QuResultDone); // an empty note is accepted by the update
    EXPECT_EQ(record.title, "");
    // The digest is recomputed from the three columns as the table now holds them and must match
    // the stored record_md5.
    const QString stored = Scalar("SELECT record_md5 FROM records");
    EXPECT_EQ(stored, RecordMd5(Scalar("SELECT doc FROM records"), Scalar("SELECT url_account FROM records"),
                                Scalar("SELECT url_password FROM records")));
}

// LockTransition sorts a lock request by the current mask and the two passwords. With no mask, any
// old password is ignored: no new password gives 0 and a new one gives 2. With a mask, only the
// right old password passes: an empty new password gives 4 and a new one gives 3. A wrong or empty
// old password gives 1, even when the new one is empty too.
TEST_F(RecordsTest, LockTransitionCodes)
{
    // The mask is built from "right", so only that password matches it in the cases below.
    const QString mask = MakePasswordMask("right");
    struct Case {
        QString oldPassword, newPassword, mask;
        int expected;
    } cases[] = {
        {"", "", "", 0},          {"ignored", "", "", 0}, {"", "new", "", 2},   {"ignored", "new", "", 2},
        {"right", "", mask, 4},   {"right", "new", mask, 3}, {"wrong", "new", mask, 1},
        {"", "new", mask, 1},     {"", "", mask, 1},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(QuData::LockTransition(item.oldPassword, item.newPassword, item.mask), item.expected)
            << S(item.oldPassword) << "/" << S(item.newPassword) << "/" << S(item.mask);
    }
    // CheckRecordPassword returns 0 when there is no mask, whatever the password, 1 on a match and
    // 2 on a mismatch.
    EXPECT_EQ(QuData::CheckRecordPassword("any", ""), 0);
    EXPECT_EQ(QuData::CheckRecordPassword("right", mask), 1);
    EXPECT_EQ(QuData::CheckRecordPassword("wrong", mask), 2);
}

TEST_F(RecordsTest, LockChangeAndUnlockKeepTheContents)
{
    CreateAndOpen();
    const QString uuid = AddRecord("secret plans", "https://vault.example", "agent", "hunter2");
    // Keeps the doc as it is stored under the session key, so the test can show that locking
    // re-encodes it.
    const QString underSessionKey = Scalar("SELECT doc FROM records");
    // Neither an old nor a new password means there is nothing to do: the call succeeds and saves
    // no version.
    EXPECT_EQ(m_data.SetRecordLock(uuid, "", "", "no hint"), QuResultDone); // nothing to do
    EXPECT_EQ(Count("SELECT count(*) FROM record_backups"), 0);

    ASSERT_EQ(m_data.SetRecordLock(uuid, "", "first", "the dog"), QuResultDone);
    EXPECT_EQ(Count("SELECT locked FROM record_headers"), 1);
    EXPECT_NE(Scalar("SELECT doc FROM records"), underSessionKey);
    int rc = 0;
    // A wrong password reads nothing of the content but still returns the hint.
    QuRecord wrong = Read(m_data, uuid, "nope", &rc);
    EXPECT_EQ(rc, QuResultWrongPassword);
    EXPECT_EQ(wrong.password_tip, "the dog");
    EXPECT_TRUE(wrong.doc.isEmpty());
    // An empty password does not open a locked record either.
    EXPECT_EQ(Read(m_data, uuid, "", &rc).doc, "");
    EXPECT_EQ(rc, QuResultWrongPassword);
    QuRecord right = Read(m_data, uuid, "first", &rc);
    ASSERT_EQ(rc, QuResultDone);
    EXPECT_TRUE(right.locked);
    EXPECT_EQ(right.doc, "secret plans");
    EXPECT_EQ(right.url_password, "hunter2");

    // Changing the password needs the current one; a wrong one is refused before anything changes.
    EXPECT_EQ(m_data.SetRecordLock(uuid, "wrong", "second", "h"), QuResultWrongPassword);
    ASSERT_EQ(m_data.SetRecordLock(uuid, "first", "second", "the cat"), QuResultDone);
    // After the change the former password no longer opens the record, and the new one opens it
    // with the content intact.
    EXPECT_EQ(Read(m_data, uuid, "first", &rc).doc, "");
    EXPECT_EQ(rc, QuResultWrongPassword);
    EXPECT_EQ(Read(m_data, uuid, "second", &rc).url_account, "agent");

    // Updating a locked record needs its password and keeps the lock.
    QuRecord edit;
    edit.uuid = uuid;
    edit.doc = "new plans";
    edit.url_account = "agent";
    edit.password = "first";
    // The password that opened the record before the change is now refused for updates too.
    EXPECT_EQ(m_data.UpdateRecord(edit), QuResultWrongPassword);
    edit.password = "";
    EXPECT_EQ(m_data.UpdateRecord(edit), QuResultWrongPassword);
    edit.password = "second";
    ASSERT_EQ(m_data.UpdateRecord(edit), QuResultDone);
    EXPECT_EQ(Read(m_data, uuid, "second").doc, "new plans");
    EXPECT_EQ(Read(m_data, uuid, "", &rc).doc, "");

    ASSERT_EQ(m_data.SetRecordLock(uuid, "second", "", ""), QuResultDone);
    // Unlocking clears the header's locked flag and empties the stored mask, so an empty password
    // reads the record again.
    EXPECT_EQ(Count("SELECT locked FROM record_headers"), 0);
    EXPECT_EQ(Scalar("SELECT password_mask FROM records"), "");
    QuRecord open = Read(m_data, uuid, "", &rc);
    ASSERT_EQ(rc, QuResultDone);
    EXPECT_FALSE(open.locked);
    EXPECT_EQ(open.doc, "new plans");
    EXPECT_EQ(open.url_account, "agent");
    EXPECT_EQ(Count("SELECT count(*) FROM record_backups"), 4); // lock, change, update, unlock
}

// Creating saves no version, and each update saves the content it writes. Seven updates give seven
// saves, but only six versions are kept, so the first save (v1) is dropped and v2 through v7
// remain.
TEST_F(RecordsTest, SixVersionsKeptTheOldestReplaced)
{
    CreateAndOpen();
    QuRecord record;
    record.doc = "v0";
    ASSERT_EQ(m_data.CreateRecord(record), QuResultDone);
    const QString created = Scalar("SELECT created_at FROM records");
    for (int i = 1; i <= 7; ++i) {
        record.doc = QStringLiteral("v%1").arg(i);
        ASSERT_EQ(m_data.UpdateRecord(record), QuResultDone);
    }
    RecordingView view;
    // LoadVersions fills view.versions with pairs: a 19-character label as first and the version's
    // row id as second, which is the id RestoreVersion takes.
    ASSERT_TRUE(m_data.LoadVersions(record.uuid, &view));
    ASSERT_EQ(view.versions.size(), 6u);
    // Newest first; v1 was the oldest and is gone.
    QStringList docs;
    for (const auto& version : view.versions) {
        docs << Scalar("SELECT doc FROM record_backups WHERE id = :id", {{":id", version.second}});
        EXPECT_EQ(version.first.size(), 19);
    }
    QStringList plain;
    for (const QString& doc : docs) {
        // The versions are stored under the session key, like the record itself, and are decoded
        // with it here to compare the plain text.
        plain << CryptContent(doc, m_data.GetConfig()->session_key, false, true);
    }
    EXPECT_EQ(plain, (QStringList{"v7", "v6", "v5", "v4", "v3", "v2"}));

    // Restore v3: the record, its header's title and the unsynced marks follow.
    Exec("UPDATE records SET synced = 1; UPDATE config SET value = '1' WHERE name = 'synced';");
    ASSERT_TRUE(Open());
    ASSERT_FALSE(m_data.NeedsSync());
    // The list is newest first: index 0 is v7, 1 is v6, 2 is v5, 3 is v4 and 4 is v3.
    ASSERT_TRUE(m_data.RestoreVersion(record.uuid, view.versions[4].second));
    EXPECT_EQ(Read(m_data, record.uuid).doc, "v3");
    // A restore replaces the content but keeps the record's original creation time.
    EXPECT_EQ(Scalar("SELECT created_at FROM records"), created);
    EXPECT_EQ(Count("SELECT synced FROM records"), 0);
    EXPECT_TRUE(m_data.NeedsSync());
    EXPECT_EQ(Scalar("SELECT value FROM config WHERE name = 'synced'"), "0");
    RecordingView list;
    ASSERT_TRUE(m_data.LoadRecordList(QuSearch{QuViewAll, {}}, &list));
    ASSERT_EQ(list.records.size(), 1u);
    EXPECT_EQ(list.records[0].title, "v3");
    // The header's title search key is rewritten from the restored title under the session key.
    EXPECT_EQ(Scalar("SELECT titleex FROM record_headers"), TitleSearchKey("v3", m_data.GetConfig()->session_key));

    EXPECT_FALSE(m_data.RestoreVersion(record.uuid, 999999)); // no such version: nothing changes
    EXPECT_EQ(Read(m_data, record.uuid).doc, "v3");
    // A malformed uuid is refused even with a valid version id.
    EXPECT_FALSE(m_data.RestoreVersion("short", view.versions[0].second));
}

// Each SetRecordLock saves a version of the state it writes. Newest first, versions[1] is the
// locked state, so restoring it must bring back both the lock and the password "pw".
TEST_F(RecordsTest, RestoringAVersionBringsBackItsLock)
{
    CreateAndOpen();
    const QString uuid = AddRecord("plain text");
    ASSERT_EQ(m_data.SetRecordLock(uuid, "", "pw", "hint"), QuResultDone); // version 1: locked
    ASSERT_EQ(m_data.SetRecordLock(uuid, "pw", "", ""), QuResultDone);     // version 2: unlocked
    RecordingView view;
    ASSERT_TRUE(m_data.LoadVersions(uuid, &view));
    ASSERT_EQ(view.versions.size(), 2u);
    ASSERT_TRUE(m_data.RestoreVersion(uuid, view.versions[1].second));
    EXPECT_EQ(Count("SELECT locked FROM record_headers"), 1);
    int rc = 0;
    EXPECT_EQ(Read(m_data, uuid, "pw", &rc).doc, "plain text");
    EXPECT_EQ(rc, QuResultDone);
}

// Versions saved before a lock must not bring the record back in the clear.
TEST_F(RecordsTest, LockingPutsTheSavedVersionsUnderTheNewLock)
{
    CreateAndOpen();
    QuRecord record;
    record.doc = "v0";
    record.url_password = "p0";
    ASSERT_EQ(m_data.CreateRecord(record), QuResultDone);
    const QString uuid = record.uuid;
    // Each save gives url_password a value derived from the doc, so a restored version shows
    // whether both fields came from the same save.
    auto save = [&](const QString& doc, const QString& password) {
        record.doc = doc;
        record.url_password = doc + "-secret";
        record.password = password;
        ASSERT_EQ(m_data.UpdateRecord(record), QuResultDone);
    };
    save("v1", "");
    save("v2", "");
    // Locking puts every saved version under the new mask; none is left without one.
    ASSERT_EQ(m_data.SetRecordLock(uuid, "", "pw", "h"), QuResultDone);
    ASSERT_EQ(Count("SELECT count(*) FROM record_backups WHERE password_mask = ''"), 0);

    ASSERT_EQ(m_data.SetRecordLock(uuid, "pw", "", ""), QuResultDone); // unlock: versions stay as they are
    EXPECT_EQ(Count("SELECT count(*) FROM record_backups WHERE password_mask = ''"), 1); // the unlock's own
    save("v3", "");
    // The saves are update v1, update v2, lock pw, unlock, update v3, lock pw2 and change to pw3:
    // seven in all, so the oldest (v1) is dropped.
    ASSERT_EQ(m_data.SetRecordLock(uuid, "", "pw2", "h2"), QuResultDone);
    ASSERT_EQ(m_data.SetRecordLock(uuid, "pw2", "pw3", "h3"), QuResultDone);

    // Oldest first: v1 fell out at the seventh save. The versions of the
    // first lock stay under it; the rest follow the lock to pw3.
    struct Expected {
        const char* doc;
        const char* opensWith;
        const char* hint;
    };
    // Traced oldest first: the v2 update and the first lock's own version stayed under pw. The
    // unlock's version was unmasked, so the pw2 lock took it and the change moved it on to pw3.
    // The v3 update, the pw2 lock's version and the change's version are all under pw3.
    const Expected expected[] = {{"v2", "pw", "h"},   {"v2", "pw", "h"},   {"v2", "pw3", "h3"},
                                 {"v3", "pw3", "h3"}, {"v3", "pw3", "h3"}, {"v3", "pw3", "h3"}};
    RecordingView view;
    ASSERT_TRUE(m_data.LoadVersions(uuid, &view));
    ASSERT_EQ(view.versions.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const Expected& want = expected[i];
        // expected is listed oldest first and view.versions newest first, so entry i is the
        // version at index size − 1 − i; for i = 0 that is versions[5].
        ASSERT_TRUE(m_data.RestoreVersion(uuid, view.versions[std::size(expected) - 1 - i].second));
        QStringList opening;
        QuRecord opened;
        // Tries every candidate, an empty password included, and collects those that open the
        // restored record; exactly the one expected password may open it.
        for (const QString password : {"", "pw", "pw2", "pw3"}) {
            int rc = 0;
            QuRecord read = Read(m_data, uuid, password, &rc);
            if (rc == QuResultDone) {
                opening << password;
                opened = read;
            }
        }
        EXPECT_EQ(opening, QStringList{want.opensWith});
        EXPECT_TRUE(opened.locked);
        EXPECT_EQ(opened.doc, want.doc);
        EXPECT_EQ(opened.url_password, QString(want.doc) + "-secret");
        EXPECT_EQ(opened.password_tip, want.hint);
        EXPECT_EQ(Count("SELECT locked FROM record_headers"), 1);
    }
}

// Locking must re-encode every saved version. One stored form that cannot be decoded makes the
// whole lock fail with QuResultNotFound: the record keeps no mask, no version is added and the
// content still reads in the clear.
TEST_F(RecordsTest, AVersionThatCannotBeReEncodedFailsTheLockAsAWhole)
{
    CreateAndOpen();
    QuRecord record;
    record.doc = "v0";
    ASSERT_EQ(m_data.CreateRecord(record), QuResultDone);
    record.doc = "v1";
    ASSERT_EQ(m_data.UpdateRecord(record), QuResultDone);
    // Overwrites the only version's doc with text that is not in any stored form.
    Exec("UPDATE record_backups SET doc = 'not a stored form'");
    EXPECT_EQ(m_data.SetRecordLock(record.uuid, "", "pw", "h"), QuResultNotFound);
    EXPECT_EQ(Scalar("SELECT password_mask FROM records"), "");
    EXPECT_EQ(Count("SELECT count(*) FROM record_backups"), 1);
    EXPECT_EQ(Read(m_data, record.uuid).doc, "v1");
}

TEST_F(RecordsTest, FavouritesAndDeletionJournal)
{
    CreateAndOpen();
    const QString a = AddRecord("a");
    const QString b = AddRecord("b");
    const QString c = AddRecord("c");
    // Marks every header synced so the rows whose favourite flag changes show up with synced
    // cleared.
    Exec("UPDATE record_headers SET synced = 1;");
    EXPECT_TRUE(m_data.SetFavorite(true, a));
    EXPECT_TRUE(m_data.SetFavorites({b, c}, true));
    EXPECT_TRUE(m_data.SetFavorites({c}, false));
    // An empty list changes nothing and returns false.
    EXPECT_FALSE(m_data.SetFavorites({}, true));
    // Rows are ordered a, b, then c, and each entry is favorited followed by synced. a and b give
    // "10". c was set and then unset, so it gives "00", with synced cleared by the change.
    EXPECT_EQ(Scalar("SELECT group_concat(favorited || synced) FROM (SELECT * FROM record_headers ORDER BY uuid = :a DESC,"
                     " uuid = :b DESC)", {{":a", a}, {":b", b}}),
              "10,10,00");

    // Never synced: no journal.
    EXPECT_TRUE(m_data.DeleteRecord(a));
    EXPECT_EQ(Count("SELECT count(*) FROM deletes"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 2);

    // After a first sync every deletion is journalled, once per uuid, even
    // when a bulk delete names a record twice.
    m_data.GetConfig()->synced_at = 1700000000;
    // An older journal row for b (deleted_at 1) shows that a deletion refreshes an existing entry
    // rather than adding a second one: there are two type-0 rows, for b and c, and the smallest
    // time is above 1.
    Exec("INSERT INTO deletes (uuid, type, deleted_at) VALUES (:u, 0, 1)", {{":u", b}});
    EXPECT_TRUE(m_data.DeleteRecords({b, c, c}));
    EXPECT_EQ(Count("SELECT count(*) FROM records") + Count("SELECT count(*) FROM record_headers"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM deletes WHERE type = 0"), 2);
    EXPECT_GT(Count("SELECT min(deleted_at) FROM deletes"), 1);
    // An empty list deletes nothing and returns false.
    EXPECT_FALSE(m_data.DeleteRecords({}));
}

TEST_F(RecordsTest, DeletingARecordThatIsNotThereFailsAndJournalsNothing)
{
    CreateAndOpen();
    const QString kept = AddRecord("kept");
    const QString gone = AddRecord("gone");
    // Deleted before the store counts as synced, so this deletion leaves no journal row.
    ASSERT_TRUE(m_data.DeleteRecord(gone));
    // Synced since: deletions are journalled now.
    Exec("UPDATE config SET value = '1' WHERE name = 'synced';");
    Exec("UPDATE config SET value = '1700000000' WHERE name = 'synced_at';");
    ASSERT_TRUE(Open());
    ASSERT_EQ(m_data.GetConfig()->synced_at, 1700000000);
    const struct {
        const char* what;
        QString uuid;
    } cases[] = {
        {"an empty uuid", ""},
        {"a uuid of 21 characters", kept.left(21)},
        {"a uuid that was never stored", QString(22, 'A')},
        {"a record deleted before", gone},
    };
    // Each bad uuid fails without journalling, without deleting the kept record and without
    // marking the notebook as needing a sync.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(m_data.DeleteRecord(c.uuid));
        EXPECT_EQ(Count("SELECT count(*) FROM deletes"), 0);
        EXPECT_EQ(Count("SELECT count(*) FROM records"), 1);
        EXPECT_FALSE(m_data.NeedsSync());
    }
    // A real deletion after a sync adds exactly one journal row and sets NeedsSync.
    EXPECT_TRUE(m_data.DeleteRecord(kept));
    EXPECT_EQ(Count("SELECT count(*) FROM deletes"), 1);
    EXPECT_TRUE(m_data.NeedsSync());
}

// A notebook of n records with uuids "0000000000000000000001" and on, each
// with its header and one version.
class BulkDeleteTest : public StoreTest {
protected:
    // The recursive CTE counts i from 1 to n, and printf('%022d', i) pads each number to 22
    // digits; for i = 7 that is 21 zeros followed by 7. The header and version rows carry only the
    // uuid.
    void SeedRecordRows(int n)
    {
        Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + QString::number(n) +
             ") INSERT INTO records (uuid, doc) SELECT printf('%022d', i), 'x' FROM n");
        Exec("INSERT INTO record_headers (uuid) SELECT uuid FROM records");
        Exec("INSERT INTO record_backups (uuid) SELECT uuid FROM records");
    }
    // Pads i the same way as the seeding SQL, so each uuid built here names a seeded row.
    static QString SeededUuid(int i) { return QStringLiteral("%1").arg(i, 22, 10, QLatin1Char('0')); }
};

TEST_F(BulkDeleteTest, ABulkDeleteRemovesExactlyItsRecordsAcrossItsBatchesAndTellsItsProgress)
{
    CreateAndOpen();
    // 1300 records; the multiples of 3 from 3 to 1299 make 433 doomed ones, the count gone holds
    // below.
    constexpr int kRecords = 1300;
    SeedRecordRows(kRecords);
    m_data.GetConfig()->synced_at = 1700000000;
    // Every third record, listed from the last one down, one of them twice.
    QStringList doomed;
    for (int i = kRecords; i >= 1; --i) {
        if (i % 3 == 0)
            doomed << SeededUuid(i);
    }
    // Lists record 3 a second time; it must still be deleted and journalled only once.
    doomed << SeededUuid(3);
    std::vector<int> seen;
    // The progress callback records each percentage and returns true to let the delete go on.
    EXPECT_TRUE(m_data.DeleteRecords(doomed, [&seen](int percent) {
        seen.push_back(percent);
        return true;
    }));
    const int gone = kRecords / 3;
    for (const char* table : {"records", "record_headers", "record_backups"}) {
        SCOPED_TRACE(table);
        const QString from = QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table);
        EXPECT_EQ(Count(from), kRecords - gone);
        // CAST to INTEGER drops the zero padding, so % 3 picks out exactly the doomed uuids.
        EXPECT_EQ(Count(from + " WHERE CAST(uuid AS INTEGER) % 3 = 0"), 0);
    }
    EXPECT_EQ(Count("SELECT count(*) FROM deletes WHERE type = 0 AND CAST(uuid AS INTEGER) % 3 = 0"), gone);
    EXPECT_EQ(Count("SELECT count(*) FROM deletes"), gone);
    // Progress must come at least twice, never go down, start above 0 and end at 100.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);

    // A stop half-way (the program quits) deletes nothing at all.
    QStringList rest;
    for (int i = 1; i <= kRecords; ++i) {
        if (i % 3 != 0)
            rest << SeededUuid(i);
    }
    int calls = 0;
    // The callback returns true on its first call and false on its second, so the delete stops
    // there and returns false. The three tables still hold 3 × (1300 − 433) = 2601 rows, and the
    // journal still holds 433.
    EXPECT_FALSE(m_data.DeleteRecords(rest, [&calls](int) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Count("SELECT count(*) FROM records") + Count("SELECT count(*) FROM record_headers") +
                  Count("SELECT count(*) FROM record_backups"),
              3 * (kRecords - gone));
    EXPECT_EQ(Count("SELECT count(*) FROM deletes"), gone);
}

// Where a bulk delete finds the rows of each uuid: a uuid may name a record
// row, a header row, both or neither, and the versions may be one for each
// record, fewer than the uuids (found through a walk over the versions), or
// of a uuid that names no record. Each selection leaves exactly the rows it
// did not name, and journals exactly the uuids that named a record.
TEST_F(BulkDeleteTest, EachSelectionDeletesExactlyItsRowsAndJournalsTheUuidsThatNamedARecord)
{
    CreateAndOpen();
    m_data.GetConfig()->synced_at = 1700000000;
    constexpr int kRecords = 700;
    // Uuids 701 and 702 lie outside the seeded range.
    const QString orphan = SeededUuid(kRecords + 1); // versions, and no record
    const QString nothing = SeededUuid(kRecords + 2); // no row at all
    const QString headerOnly = SeededUuid(2);
    const QString recordOnly = SeededUuid(4);
    // Reads the uuid column of a query over a raw connection into a set, so whole selections can
    // be compared regardless of order.
    const auto uuidsIn = [&](const QString& sql) {
        QSet<QString> uuids;
        auto raw = Raw();
        db::Query query(*raw, sql);
        query.Open();
        for (; !query.Eof(); query.Next())
            uuids.insert(query.FieldText("uuid"));
        return uuids;
    };
    const struct {
        const char* what;
        std::function<bool(int)> picked; // of the records 1 to kRecords
        bool versionEach;                // else two versions of every 50th record
    } cases[] = {
        {"all, few versions", [](int) { return true; }, false},
        {"every other row, few versions", [](int i) { return i % 2 == 0; }, false},
        {"every other row, a version of each", [](int i) { return i % 2 == 0; }, true},
        {"the first and the last", [](int i) { return i == 1 || i == kRecords; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from empty tables so its seeding and its expectations are independent.
        for (const char* table : {"records", "record_headers", "record_backups", "deletes"})
            Exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        SeedRecordRows(kRecords);
        // Keeps only the versions of every 50th record (14 of 700) and then copies each of them,
        // so those 14 uuids have two versions each.
        if (!c.versionEach) {
            Exec("DELETE FROM record_backups WHERE CAST(uuid AS INTEGER) % 50 <> 0");
            Exec("INSERT INTO record_backups (uuid) SELECT uuid FROM record_backups");
        }
        // The orphan gets a version with no record or header row.
        Exec("INSERT INTO record_backups (uuid) VALUES (:u)", {{":u", orphan}});
        // Record 2 keeps only its header and record 4 keeps only its record row.
        Exec("DELETE FROM records WHERE uuid = :u", {{":u", headerOnly}});
        Exec("DELETE FROM record_headers WHERE uuid = :u", {{":u", recordOnly}});
        // Journalled once before (deleted between syncs, and back since).
        Exec("INSERT INTO deletes (uuid, type, deleted_at) VALUES (:u, 0, 1)", {{":u", SeededUuid(kRecords)}});

        // The selection starts with the orphan and the uuid with no rows, neither of which may be
        // journalled.
        QStringList doomed{orphan, nothing};
        QSet<QString> picked, records, headers, versions;
        // Walks every record to split it into picked uuids and the rows expected to survive,
        // skipping the rows that the seeding adjustments removed.
        for (int i = kRecords; i >= 1; --i) {
            const QString uuid = SeededUuid(i);
            if (c.picked(i)) {
                doomed << uuid;
                picked.insert(uuid);
                continue;
            }
            if (uuid != headerOnly)
                records.insert(uuid);
            if (uuid != recordOnly)
                headers.insert(uuid);
            if (c.versionEach || i % 50 == 0)
                versions.insert(uuid);
        }
        EXPECT_TRUE(m_data.DeleteRecords(doomed));
        EXPECT_EQ(uuidsIn("SELECT uuid FROM records"), records);
        EXPECT_EQ(uuidsIn("SELECT uuid FROM record_headers"), headers);
        EXPECT_EQ(uuidsIn("SELECT uuid FROM record_backups"), versions);
        EXPECT_EQ(uuidsIn("SELECT uuid FROM deletes WHERE type = 0"), picked);
        // The journal holds one row per picked uuid, so record 700's earlier entry was not
        // duplicated; the smallest deleted_at above 1 shows it was refreshed.
        EXPECT_EQ(Count("SELECT count(*) FROM deletes"), picked.size());
        EXPECT_GT(Count("SELECT min(deleted_at) FROM deletes"), 1);
    }
}

// Bulk jobs over a large share of the notebook build the search indexes
// anew: afterwards the indexes are the ones a new notebook has, they hold
// exactly the rows that are there, and the title and address searches find
// what they found before; a job stopped half-way leaves the old ones.
TEST_F(BulkDeleteTest, BulkJobsLeaveTheSearchIndexesWholeAndAsANewNotebookHasThem)
{
    CreateAndOpen();
    // Joins each index's name and SQL, in name order, into one string, so any missing, extra or
    // altered index changes it.
    const QString indexSql = QStringLiteral(
        "SELECT group_concat(name || ':' || ifnull(sql, ''), ';') FROM"
        " (SELECT name, sql FROM sqlite_master WHERE type = 'index' ORDER BY name)");
    // The index set of a freshly created notebook, which every step must leave unchanged.
    const QString schema = Scalar(indexSql);
    ASSERT_NE(schema.indexOf(QLatin1String("searchs_idx_tsearch")), -1);
    const auto expectWhole = [&] {
        EXPECT_EQ(Scalar(indexSql), schema);
        // Also runs SQLite's integrity check, which must report just "ok".
        EXPECT_EQ(Scalar("PRAGMA integrity_check"), "ok");
    };
    constexpr int kRecords = 600; // about 900 KB of CSV
    const QString csv = Path("bulk.csv");
    ASSERT_NO_FATAL_FAILURE(WriteCsv(csv, kRecords));
    m_data.GetConfig()->synced_at = 1700000000;
    const auto uuidsOf = [&](const QString& sql) {
        QStringList uuids;
        auto raw = Raw();
        db::Query query(*raw, sql);
        query.Open();
        for (; !query.Eof(); query.Next())
            uuids << query.FieldText("uuid");
        return uuids;
    };
    // The rows of the first import have the first row ids, in the file's
    // order.
    const QString firstImport = QStringLiteral("SELECT uuid FROM records WHERE rowid <= %1").arg(kRecords);
    const struct {
        const char* what;
        std::function<void()> job;
        int records; // left in the notebook
        int copies;  // of the file's records that the searches find
    } steps[] = {
        {"an import into an empty notebook", [&] { EXPECT_TRUE(m_data.ImportCsv(csv)); }, kRecords, 1},
        {"the same file again", [&] { EXPECT_TRUE(m_data.ImportCsv(csv)); }, 2 * kRecords, 2},
        {"a delete of one record, through the indexes as they are",
         [&] {
             // Deletes only the row with rowid 600, a job small enough to go through the indexes
             // as they are.
             EXPECT_TRUE(m_data.DeleteRecords(uuidsOf(firstImport + QStringLiteral(" AND rowid = %1").arg(kRecords))));
         },
         2 * kRecords - 1, 2},
        {"a delete of the rest of the first import", [&] { EXPECT_TRUE(m_data.DeleteRecords(uuidsOf(firstImport))); },
         kRecords, 1},
        {"a delete of all but one, stopped half-way",
         [&] {
             // All records but one, with the delete stopped at its second progress report, so the
             // notebook must keep all 600 and its old indexes.
             QStringList most = uuidsOf("SELECT uuid FROM records");
             most.removeLast();
             int calls = 0;
             EXPECT_FALSE(m_data.DeleteRecords(most, [&calls](int) { return ++calls < 2; }));
         },
         kRecords, 1},
    };
    // Lookups through each search index of one record of the file.
    const auto lookups = [&] {
        // The search keys are derived with the session key, as the store itself derives them.
        const QString& sk = m_data.GetConfig()->session_key;
        // INDEXED BY makes SQLite fail a query whose named index is missing, so each count also
        // proves that its index exists and is used.
        return QStringList{
            Scalar("SELECT count(*) FROM record_headers INDEXED BY searchs_idx_tsearch WHERE titleex = :k",
                   {{":k", TitleSearchKey("Title 9", sk)}}),
            Scalar("SELECT count(*) FROM record_headers INDEXED BY searchs_idx_usearch WHERE urlex = :k",
                   {{":k", UrlSearchKey("https://9.example", sk)}}),
            Scalar("SELECT count(*) FROM records INDEXED BY searchs_idx_record_md5 WHERE record_md5 = :k",
                   {{":k", RecordMd5("Body 9 " + QString(1500, 'j'), "user9", "pw9")}}),
        }.join(' ');
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.job();
        expectWhole();
        EXPECT_EQ(Count("SELECT count(*) FROM records"), step.records);
        // Every remaining record has exactly one header, so the distinct header uuids match the
        // record count.
        EXPECT_EQ(Count("SELECT count(DISTINCT uuid) FROM record_headers"), step.records);
        const QString n = QString::number(step.copies);
        // Each of the three lookups must find the record as many times as it was imported and not
        // deleted.
        EXPECT_EQ(lookups(), QStringList({n, n, n}).join(' '));
    }
}

TEST_F(RecordsTest, DeleteRemovesVersionsToo)
{
    CreateAndOpen();
    QuRecord record;
    record.doc = "x";
    // Creating saves no version and the one update saves one, which the deletion must then remove.
    ASSERT_EQ(m_data.CreateRecord(record), QuResultDone);
    ASSERT_EQ(m_data.UpdateRecord(record), QuResultDone);
    ASSERT_EQ(Count("SELECT count(*) FROM record_backups"), 1);
    EXPECT_TRUE(m_data.DeleteRecord(record.uuid));
    EXPECT_EQ(Count("SELECT count(*) FROM record_backups"), 0);
}

TEST_F(RecordsTest, GetRecordUrl)
{
    // Before the store is open the url lookup returns an empty string rather than failing.
    EXPECT_EQ(m_data.GetRecordUrl(QString(22, 'A')), "");
    CreateAndOpen();
    const QString uuid = AddRecord("n", "https://x.example/path?q=1");
    EXPECT_EQ(m_data.GetRecordUrl(uuid), "https://x.example/path?q=1");
    EXPECT_EQ(m_data.GetRecordUrl(QString(22, 'A')), "");
    EXPECT_FALSE(m_connection.Connected());
}

// A refused save says why: the record is no longer there (another program
// or a sync deleted it), or another program holds the notebook.
TEST_F(RecordsTest, ARefusedUpdateTellsItsCause)
{
    CreateAndOpen();
    const QString gone = AddRecord("deleted meanwhile");
    ASSERT_TRUE(m_data.DeleteRecord(gone));
    QuRecord record;
    record.uuid = gone;
    record.doc = "typed";
    // A record deleted since it was loaded gives QuResultNotFound, and LastFault tells it apart as
    // QuFaultNoRecord.
    EXPECT_EQ(m_data.UpdateRecord(record), QuResultNotFound);
    EXPECT_EQ(m_data.LastFault(), QuFaultNoRecord);
    EXPECT_EQ(m_data.ReadRecord(record), QuResultNotFound);
    EXPECT_EQ(m_data.LastFault(), QuFaultNoRecord);
    // The refused update does not bring the deleted record back.
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 0);

    const QString held = AddRecord("held by another program");
    {
        db::ConnectionLock lock;
        // A second connection to the same file, with the same key and parameters, stands in for
        // another program.
        db::Connection other(m_keys, lock);
        other.SetParam("DriverID", "SQLite");
        other.SetParam("Database", m_file);
        other.SetParam("Encrypt", "aes-256");
        other.SetParam("Password", QuBase::BuildDbPassword(m_password));
        // BEGIN IMMEDIATE takes SQLite's write lock at once, so the store cannot write until this
        // connection rolls back.
        other.ExecSQL("BEGIN IMMEDIATE;");
        QuRecord update;
        update.uuid = held;
        update.doc = "typed";
        EXPECT_EQ(m_data.UpdateRecord(update), QuResultNotFound);
        // The same result code as a missing record, but LastFault reports QuFaultBusy.
        EXPECT_EQ(m_data.LastFault(), QuFaultBusy);
        other.ExecSQL("ROLLBACK;");
        other.Close();
    }
    EXPECT_EQ(Read(m_data, held).doc, "held by another program");
}

TEST_F(RecordsTest, AFailedWriteRollsBackAndReportsZero)
{
    CreateAndOpen();
    const QString uuid = AddRecord("before", "https://before.example");
    // The trigger aborts every update of records, which lets the test see what a failed write
    // leaves behind.
    Exec("CREATE TRIGGER refuse BEFORE UPDATE ON records BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    QuRecord record;
    record.uuid = uuid;
    record.doc = "after";
    record.url = "https://changed.example";
    m_log.clear();
    EXPECT_EQ(m_data.UpdateRecord(record), QuResultNotFound);
    EXPECT_EQ(m_log.size(), 1);
    // The failure is logged once, with the method name in the message.
    EXPECT_TRUE(m_log.value(0).startsWith("Database error when call UpdateRecord: "));
    EXPECT_EQ(m_data.GetRecordUrl(uuid), "https://before.example"); // the header update was rolled back with it
    EXPECT_EQ(Read(m_data, uuid).doc, "before");
    // The lock path writes to records too, so it hits the same trigger and fails.
    EXPECT_EQ(m_data.SetRecordLock(uuid, "", "pw", ""), QuResultNotFound);
    EXPECT_FALSE(m_connection.Connected());
}

// A NUL at the start, middle or end of any of the four text fields makes both create and update
// fail with QuResultNotFound. Create leaves the uuid empty, no rows are added, and no version is
// saved.
TEST_F(RecordsTest, ATextWithANulIsRefusedAndNothingIsStored)
{
    CreateAndOpen();
    const QString uuid = AddRecord("stored note", "https://stored.example", "stored login", "stored password");
    const QString nul(QChar(0));
    const struct {
        const char* where;
        QString text;
    } texts[] = {
        {"start", nul + "after the NUL"},
        {"middle", "before" + nul + "after"},
        {"end", "before the NUL" + nul},
    };
    const struct {
        const char* name;
        // A pointer to a member, so one loop can put the NUL text into each field in turn.
        QString QuRecord::*field;
    } fields[] = {
        {"doc", &QuRecord::doc},
        {"url", &QuRecord::url},
        {"url_account", &QuRecord::url_account},
        {"url_password", &QuRecord::url_password},
    };
    for (const auto& text : texts) {
        for (const auto& field : fields) {
            SCOPED_TRACE(std::string(field.name) + " with a NUL at the " + text.where);
            QuRecord created;
            created.doc = "new note";
            created.*field.field = text.text;
            EXPECT_EQ(m_data.CreateRecord(created), QuResultNotFound);
            EXPECT_TRUE(created.uuid.isEmpty());
            EXPECT_EQ(Count("SELECT count(*) FROM records"), 1);
            EXPECT_EQ(Count("SELECT count(*) FROM record_headers"), 1);

            QuRecord updated;
            updated.uuid = uuid;
            updated.doc = "changed note";
            updated.url = "https://changed.example";
            updated.url_account = "changed login";
            updated.url_password = "changed password";
            updated.*field.field = text.text;
            EXPECT_EQ(m_data.UpdateRecord(updated), QuResultNotFound);
            const QuRecord back = Read(m_data, uuid);
            EXPECT_EQ(back.doc, "stored note");
            EXPECT_EQ(back.url, "https://stored.example");
            EXPECT_EQ(back.url_account, "stored login");
            EXPECT_EQ(back.url_password, "stored password");
            EXPECT_EQ(Count("SELECT count(*) FROM record_backups"), 0);
        }
        SCOPED_TRACE(std::string("hint with a NUL at the ") + text.where);
        // A NUL in the hint makes the lock fail and leaves the record unlocked; a tag with a NUL
        // is refused as well.
        EXPECT_EQ(m_data.SetRecordLock(uuid, "", "pw", text.text), QuResultNotFound);
        EXPECT_FALSE(Read(m_data, uuid).locked);
        EXPECT_FALSE(m_data.SetRecordTag(uuid, text.text, true));
        EXPECT_EQ(Read(m_data, uuid).tags, "");
    }
    EXPECT_FALSE(m_connection.Connected());
}

// Lock passwords that the stored form would not keep exactly are refused with QuFaultTextNotKept,
// and the record stays unlocked.
TEST_F(RecordsTest, ALockPasswordTheEnvelopeWouldSeeChangedIsRefused)
{
    CreateAndOpen();
    const QString uuid = AddRecord("note", "", "login", "secret");
    const struct {
        const char* what;
        QString password;
        QString opensToo; // what would open the lock if it were taken
    } cases[] = {
        {"a NUL", QStringLiteral("pass") + QChar(0) + QStringLiteral("word"), QStringLiteral("pass")},
        {"a lone surrogate", QStringLiteral("pass") + QChar(0xD800), QStringLiteral("pass?")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_data.SetRecordLock(uuid, "", c.password, ""), QuResultNotFound);
        EXPECT_EQ(m_data.LastFault(), QuFaultTextNotKept);
        const QuRecord back = Read(m_data, uuid);
        EXPECT_FALSE(back.locked);
        EXPECT_EQ(back.url_password, "secret");
        // CheckRecordPassword returns 0 only when there is no mask, so this shows that no mask was
        // stored for the shortened password to match.
        EXPECT_EQ(m_data.CheckRecordPassword(c.opensToo,
                                             Scalar("SELECT password_mask FROM records WHERE uuid = :u", {{":u", uuid}})),
                  0);
    }
}

TEST_F(RecordsTest, AVersionThatCannotBeSavedDoesNotFailTheSave)
{
    CreateAndOpen();
    const QString uuid = AddRecord("v0");
    // The trigger aborts every insert of a version; the saves themselves must still go through.
    Exec("CREATE TRIGGER refuse BEFORE INSERT ON record_backups BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    QuRecord record;
    record.uuid = uuid;
    record.doc = "v1";
    EXPECT_EQ(m_data.UpdateRecord(record), QuResultDone);
    EXPECT_EQ(m_data.SetRecordLock(uuid, "", "pw", ""), QuResultDone);
    EXPECT_EQ(Read(m_data, uuid, "pw").doc, "v1");
    // Each lost version is logged once, for the update and for the lock, two lines in all.
    EXPECT_EQ(m_log.size(), 2);
}

TEST_F(RecordsTest, ReadSucceedsWhenTheVisitTimeCannotBeWritten)
{
    CreateAndOpen();
    const QString uuid = AddRecord("readable");
    // Zeroes visited_at so the read tries to write a new one, which the trigger then refuses.
    Exec("UPDATE record_headers SET visited_at = 0;");
    Exec("CREATE TRIGGER refuse BEFORE UPDATE OF visited_at ON record_headers"
         " BEGIN SELECT RAISE(ABORT, 'attempt to write a readonly database'); END;");
    int rc = 0;
    EXPECT_EQ(Read(m_data, uuid, "", &rc).doc, "readable");
    EXPECT_EQ(rc, QuResultDone);
    // The refused visit time costs one log line but not the read.
    EXPECT_EQ(m_log.size(), 1);
    EXPECT_FALSE(m_connection.Connected());
}

TEST_F(RecordsTest, ReadPathsReportFailureInsteadOfThrowing)
{
    CreateAndOpen();
    const QString uuid = AddRecord("x");
    // Dropping the version and header tables makes each of the read paths below fail in the
    // database.
    Exec("DROP TABLE record_backups; DROP TABLE record_headers;");
    m_log.clear();
    int rc = -1;
    Read(m_data, uuid, "", &rc);
    EXPECT_EQ(rc, QuResultNotFound);
    RecordingView view;
    EXPECT_FALSE(m_data.LoadVersions(uuid, &view));
    EXPECT_FALSE(m_data.RestoreVersion(uuid, 1));
    EXPECT_FALSE(m_data.LoadRecordList(QuSearch{QuViewAll, {}}, &view));
    // The view was cleared exactly once across the calls that were given it.
    EXPECT_EQ(view.clears, 1);
    // Each of the four failing calls logs exactly one line.
    EXPECT_EQ(m_log.size(), 4);
    EXPECT_FALSE(m_connection.Connected());
}

} // namespace
} // namespace quillo::test
