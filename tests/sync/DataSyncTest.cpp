// QuDataSync on a real notebook: collecting the local changes, the
// client-update JSON byte for byte, the merge rules and the commit.
#include "SyncFixture.h"

#include "codec/CodecAdapters.h"
#include "codec/JsonFields.h"

#include <memory>

using namespace quillo;
using namespace quillo::test;

namespace {

const QString U1 = QStringLiteral("AAAAAAAAAAAAAAAAAAAAA1");
const QString U2 = QStringLiteral("BBBBBBBBBBBBBBBBBBBBB2");
const QString U3 = QStringLiteral("CCCCCCCCCCCCCCCCCCCCC3");
const QString T1 = QStringLiteral("TTTTTTTTTTTTTTTTTTTTT1");
const QString T2 = QStringLiteral("TTTTTTTTTTTTTTTTTTTTT2");

class DataSyncTest : public SyncTest {
protected:
    DataSyncTest() : m_book(FilePath(QStringLiteral("book.qudbx"))) {}

    std::unique_ptr<QuDataSync> Collect()
    {
        auto sync = std::make_unique<QuDataSync>(&m_book.Connection(), &m_book.Security());
        EXPECT_TRUE(sync->CopyConfig(m_book.Data().GetConfig()));
        EXPECT_TRUE(sync->QueryClientUpdate());
        return sync;
    }

    // A records row and its header, written directly in their stored forms.
    void PutRecord(const QString& uuid, const QString& title, const QString& doc, int synced = 0,
                   const QString& mask = QString(), const QString& login = QString(), int headerSynced = 1)
    {
        const QString& k = m_book.Key();
        const bool locked = !mask.isEmpty();
        m_book.Exec(QStringLiteral("INSERT INTO records (uuid,created_at,doc_size,synced,record_md5,password_mask,"
                                   "title,password_tip,url_account,url_password,doc) VALUES (:u,1700000000,:size,"
                                   ":synced,'MD5MD5MD5MD5MD5MD5MD5M',:mask,:title,:tip,:login,:pw,:doc)"),
                    {{":u", uuid},
                     {":size", int(doc.size())},
                     {":synced", synced},
                     {":mask", mask},
                     {":title", CryptField(title, k, true)},
                     {":tip", CryptField(QStringLiteral("hint"), k, true)},
                     {":login", locked ? login : CryptContent(login, k, true, false)},
                     {":pw", locked ? QStringLiteral("sealedpw") : CryptContent(QString(), k, true, false)},
                     {":doc", locked ? doc : CryptContent(doc, k, true, true)}});
        m_book.Exec(QStringLiteral("INSERT INTO record_headers (uuid,created_at,synced,locked,title,titleex) "
                                   "VALUES (:u,1700000000,:synced,:locked,:title,:titleex)"),
                    {{":u", uuid},
                     {":synced", headerSynced},
                     {":locked", locked ? 1 : 0},
                     {":title", CryptField(title, k, true)},
                     {":titleex", TitleSearchKey(title, k)}});
    }

    QString PlainTitle(const QString& uuid)
    {
        return CryptField(m_book.Scalar(QStringLiteral("SELECT title FROM records WHERE uuid=:u"), {{":u", uuid}}),
                          m_book.Key(), false);
    }

    ClientNotebook m_book;
};

} // namespace

TEST_F(DataSyncTest, NoPendingChangesGivesTheExactEmptyDocument)
{
    auto sync = Collect();
    EXPECT_EQ(sync->GetClientUpdateJson(),
              "{\"checksum\":\"Quillo\",\"records\":[],\"searchs\":[],\"tags\":[],\"deleted_tags\":[],"
              "\"deleted_records\":[]}");
    EXPECT_FALSE(Log().contains(QStringLiteral("GetClientUpdateJson get problem here!")));
}

TEST_F(DataSyncTest, ClientJsonIsWrittenByteForByte)
{
    const QString& k = m_book.Key();
    // Inserted out of uuid order; U3 is locked, U1 has an empty login and a
    // title that needs escaping, U2 changed only in its header.
    PutRecord(U3, QStringLiteral("Locked"), QStringLiteral("SEALEDDOC"), 0, QStringLiteral("MASKMASKMASKMASKMASKMA"),
              QStringLiteral("SEALEDLOGIN"));
    PutRecord(U1, QStringLiteral("Say \"hi\"\\\n"), QStringLiteral("body \x01 text"), 0);
    PutRecord(U2, QStringLiteral("Header only"), QStringLiteral("x"), 1, QString(), QString(), 0);
    m_book.Exec(QStringLiteral("UPDATE record_headers SET browser=300,favorited=1,open_url_key=2,paste_key=3,"
                               "tags=:tags,url=:url WHERE uuid=:u"),
                {{":tags", CryptField(QStringLiteral("a,b,"), k, true)},
                 {":url", CryptField(QStringLiteral("https://x.example/"), k, true)},
                 {":u", U2}});
    m_book.Exec(QStringLiteral("INSERT INTO tags (uuid,synced,counts,title) VALUES (:t,0,4,:title)"),
                {{":t", T1}, {":title", CryptField(QStringLiteral("work"), k, true)}});
    m_book.Exec(QStringLiteral("INSERT INTO deletes (uuid,type) VALUES ('DDDDDDDDDDDDDDDDDDDDD0',0),"
                               "('DDDDDDDDDDDDDDDDDDDDD2',2),('DDDDDDDDDDDDDDDDDDDDD5',5)"));
    auto sync = Collect();
    const std::string want =
        "{\"checksum\":\"Quillo\","
        "\"records\":["
        "{\"uuid\":\"AAAAAAAAAAAAAAAAAAAAA1\",\"title\":\"Say \\\"hi\\\"\\\\\\n\",\"password_mask\":\"\","
        "\"password_tip\":\"hint\",\"url_account\":\"\",\"url_password\":\"\",\"doc\":\"body \\u0001 text\","
        "\"doc_size\":11,\"created_at\":1700000000,\"record_md5\":\"MD5MD5MD5MD5MD5MD5MD5M\"},"
        "{\"uuid\":\"CCCCCCCCCCCCCCCCCCCCC3\",\"title\":\"Locked\",\"password_mask\":\"MASKMASKMASKMASKMASKMA\","
        "\"password_tip\":\"hint\",\"url_account\":\"SEALEDLOGIN\",\"url_password\":\"sealedpw\","
        "\"doc\":\"SEALEDDOC\",\"doc_size\":9,\"created_at\":1700000000,\"record_md5\":\"MD5MD5MD5MD5MD5MD5MD5M\"}],"
        "\"searchs\":[{\"uuid\":\"BBBBBBBBBBBBBBBBBBBBB2\",\"open_url_key\":2,\"paste_key\":3,\"browser\":44,"
        "\"favorited\":1,\"tags\":\"a,b,\",\"url\":\"https://x.example/\"}],"
        "\"tags\":[{\"uuid\":\"TTTTTTTTTTTTTTTTTTTTT1\",\"counts\":4,\"title\":\"work\"}],"
        "\"deleted_tags\":[{\"uuid\":\"DDDDDDDDDDDDDDDDDDDDD2\"}],"
        "\"deleted_records\":[{\"uuid\":\"DDDDDDDDDDDDDDDDDDDDD0\"}]}";
    EXPECT_EQ(sync->GetClientUpdateJson(), want);
}

TEST_F(DataSyncTest, CollectionProblemsKeepWhatWasRead)
{
    // A body that does not decode is not sent as an empty note: the row stays
    // for a later sync.
    PutRecord(U1, QStringLiteral("Good"), QStringLiteral("fine"));
    PutRecord(U2, QStringLiteral("Broken"), QStringLiteral("x"));
    m_book.Exec(QStringLiteral("UPDATE records SET doc='not-a-content-form' WHERE uuid=:u"), {{":u", U2}});
    m_book.Exec(QStringLiteral("UPDATE record_headers SET synced=0"));
    // The tag collector fails; what came before it stays.
    m_book.Exec(QStringLiteral("DROP TABLE tags"));
    auto sync = Collect();
    EXPECT_EQ(sync->ClientRecords().size(), 1u);
    EXPECT_EQ(sync->ClientRecords().count(U1), 1u);
    EXPECT_EQ(sync->ClientSearchs().size(), 2u);
    bool logged = false;
    for (const QString& line : Log())
        logged = logged || line.startsWith(QStringLiteral("Database error when call QueryClientUpdateTag: "));
    EXPECT_TRUE(logged);
}

TEST_F(DataSyncTest, ParseRefusesWhatIsNoServerUpdate)
{
    struct Case {
        const char* name;
        std::string json;
        int32_t kind;
        int32_t want;
    };
    const std::string bad = "BBBBBBBBBBBBBBBBBBBBB2";
    const std::vector<Case> cases = {
        {"not JSON", "garbage", 203, 1007},
        {"array", "[1,2]", 203, 1007},
        {"check kind", "{\"is_writeable\":1}", 202, 1007},
        {"invalid UTF-8", "{\"is_writeable\":1,\"x\":\"\xff\"}", 203, 1007},
        {"empty object", "{}", 203, 6667},
        {"writeable", "{\"is_writeable\":1}", 203, 6666},
    };
    for (const Case& c : cases) {
        QuDataSync sync(&m_book.Connection(), &m_book.Security());
        int32_t syncedAt = -1;
        EXPECT_EQ(sync.ParseServerUpdate(c.json, c.kind, &syncedAt), c.want) << c.name;
        if (c.want == 6667) {
            EXPECT_EQ(syncedAt, 0) << c.name;
        }
    }

    // A number member that is not a JSON integer is a conversion error, which
    // the session turns into a failed session.
    const std::vector<std::pair<const char*, std::string>> conversions = {
        {"literal true", "{\"is_writeable\":true}"},
        {"quoted synced_at", "{\"is_writeable\":0,\"synced_at\":\"4000\"}"},
        {"quoted number", "{\"is_writeable\":1,\"records\":[{\"uuid\":\"" + bad + "\",\"doc_size\":\"12\"}]}"},
        {"fraction", "{\"is_writeable\":1,\"tags\":[{\"uuid\":\"" + bad + "\",\"counts\":1.5}]}"},
        {"literal false in a header", "{\"is_writeable\":1,\"searchs\":[{\"uuid\":\"" + bad + "\",\"favorited\":false}]}"},
    };
    for (const auto& [name, json] : conversions) {
        QuDataSync sync(&m_book.Connection(), &m_book.Security());
        int32_t syncedAt = -1;
        EXPECT_THROW(sync.ParseServerUpdate(json, 203, &syncedAt), JsonConvertError) << name;
        EXPECT_EQ(syncedAt, -1) << name;
    }
}

TEST_F(DataSyncTest, MergeAndCommitFollowTheConflictRules)
{
    const QString& k = m_book.Key();
    const QString U4 = QStringLiteral("EEEEEEEEEEEEEEEEEEEEE4");
    const QString U5 = QStringLiteral("FFFFFFFFFFFFFFFFFFFFF5");
    const QString U6 = QStringLiteral("GGGGGGGGGGGGGGGGGGGGG6");
    // U1 changed on both sides; U2 changed locally, deleted on the server;
    // U3 deleted locally and changed on the server; U4 deleted on both sides;
    // U5 sent and deleted by the server; U6 has an empty local title and
    // changed on both sides.
    PutRecord(U1, QStringLiteral("Plan"), QStringLiteral("local plan"));
    PutRecord(U2, QStringLiteral("Mine"), QStringLiteral("local mine"));
    PutRecord(U6, QString(), QStringLiteral("untitled"));
    m_book.Exec(QStringLiteral("INSERT INTO deletes (uuid,type) VALUES (:a,0),(:b,0)"), {{":a", U3}, {":b", U4}});
    m_book.Exec(QStringLiteral("INSERT INTO tags (uuid,synced,counts,title) VALUES (:t,0,1,:title)"),
                {{":t", T2}, {":title", CryptField(QStringLiteral("work"), k, true)}});
    auto sync = Collect();

    auto record = [](const QString& uuid, const char* title, const char* doc, const char* mask = "") {
        return "{\"uuid\":\"" + S(uuid) + "\",\"title\":\"" + title + "\",\"password_mask\":\"" + mask
            + "\",\"password_tip\":\"tip\",\"url_account\":\"me\",\"url_password\":\"pw\",\"doc\":\"" + doc
            + "\",\"doc_size\":5,\"created_at\":1600000000,\"record_md5\":\"SERVERMD5SERVERMD5SERV\"}";
    };
    const std::string answer = "{\"is_writeable\":1,\"synced_at\":77,"
                               "\"deleted_records\":[{\"uuid\":\""
        + S(U2) + "\"},{\"uuid\":\"" + S(U4) + "\"},{\"uuid\":\"" + S(U5)
        + "\"},{\"uuid\":\"short\"}],"
          "\"tags\":[{\"uuid\":\""
        + S(T1) + "\",\"counts\":2,\"title\":\"work\"}],"
                  "\"searchs\":[{\"uuid\":\""
        + S(U1) + "\",\"favorited\":257,\"open_url_key\":1,\"paste_key\":2,\"browser\":3,\"tags\":\"work,\",\"url\":"
                  "\"https://plan.example/\"},{\"uuid\":\"ZZZZZZZZZZZZZZZZZZZZZ9\",\"favorited\":1}],"
                  "\"records\":["
        + record(U1, "Plan", "server plan") + "," + record(U3, "Back", "server back") + ","
        + record(U5, "Gone", "gone") + "," + record(U6, "Named", "server named") + ","
        + record(QStringLiteral("HHHHHHHHHHHHHHHHHHHHH7"), "Secret", "SEALED", "MASKMASKMASKMASKMASKMA") + ","
        + record(QStringLiteral("bad+uuid+bad+uuid+bad+"), "Bad", "bad") + "]}";
    int32_t syncedAt = 0;
    ASSERT_EQ(sync->ParseServerUpdate(answer, 203, &syncedAt), 6666);

    // What goes up: U2 (changed here, deleted there) and the deletion of U3;
    // not U1 or U6 (the server's versions win), not U4 (deleted on both
    // sides). The local tag goes out too: the server's tag of the same title
    // replaces its row only when the commit writes it.
    const std::string json = sync->GetClientUpdateJson();
    EXPECT_NE(json.find(S(U2)), std::string::npos);
    EXPECT_NE(json.find("\"deleted_records\":[{\"uuid\":\"" + S(U3) + "\"}]"), std::string::npos);
    EXPECT_EQ(json.find(S(U1)), std::string::npos);
    EXPECT_EQ(json.find(S(U6)), std::string::npos);
    EXPECT_EQ(json.find(S(U4)), std::string::npos);
    EXPECT_NE(json.find(S(T2)), std::string::npos);

    ASSERT_TRUE(sync->CommitSync(1234));

    // U1 holds the server's version; its local version lives on as a copy.
    EXPECT_EQ(PlainTitle(U1), QStringLiteral("Plan"));
    QuRecord r1;
    r1.uuid = U1;
    ASSERT_EQ(m_book.Data().ReadRecord(r1), QuResultDone);
    EXPECT_EQ(r1.doc, QStringLiteral("server plan"));
    EXPECT_EQ(r1.url_account, QStringLiteral("me"));
    const std::map<QString, QString> notes = m_book.Notes();
    ASSERT_EQ(notes.count(QStringLiteral("Plan(Local copy)")), 1u);
    EXPECT_EQ(notes.at(QStringLiteral("Plan(Local copy)")), QStringLiteral("local plan"));
    ASSERT_EQ(notes.count(QStringLiteral("(Local copy)")), 1u);
    EXPECT_EQ(notes.at(QStringLiteral("(Local copy)")), QStringLiteral("untitled"));
    // The copies wait for the next upload.
    EXPECT_EQ(m_book.Count(QStringLiteral("SELECT count(*) FROM records WHERE synced=0")), 2);
    EXPECT_EQ(m_book.ConfigValue(QStringLiteral("synced")), QStringLiteral("0"));
    EXPECT_TRUE(sync->HasPendingChanges());
    // Deletions: U2 and U5 gone (U5 although it was also sent), U3 back.
    for (const QString& gone : {U2, U5})
        EXPECT_EQ(m_book.Count(QStringLiteral("SELECT count(*) FROM records WHERE uuid=:u"), {{":u", gone}}), 0);
    EXPECT_EQ(PlainTitle(U3), QStringLiteral("Back"));
    EXPECT_EQ(m_book.Scalar(QStringLiteral("SELECT synced FROM records WHERE uuid=:u"), {{":u", U3}}),
              QStringLiteral("1"));
    // The journal rows that went out or were settled are gone.
    EXPECT_EQ(m_book.Count(QStringLiteral("SELECT count(*) FROM deletes")), 0);
    // The header of U1: favourite 257 kept as 1, the url and its search key.
    EXPECT_EQ(m_book.Scalar(QStringLiteral("SELECT favorited FROM record_headers WHERE uuid=:u"), {{":u", U1}}),
              QStringLiteral("1"));
    EXPECT_EQ(m_book.Scalar(QStringLiteral("SELECT urlex FROM record_headers WHERE uuid=:u"), {{":u", U1}}),
              UrlSearchKey(QStringLiteral("https://plan.example/"), k));
    // A header entry without a record writes nothing; a bad uuid is skipped.
    EXPECT_EQ(m_book.Count(QStringLiteral("SELECT count(*) FROM record_headers WHERE uuid LIKE 'ZZZ%'")), 0);
    EXPECT_EQ(m_book.Count(QStringLiteral("SELECT count(*) FROM records WHERE uuid LIKE 'bad%'")), 0);
    // The locked record is stored as sent, its header marked locked.
    const QString u7 = QStringLiteral("HHHHHHHHHHHHHHHHHHHHH7");
    EXPECT_EQ(m_book.Scalar(QStringLiteral("SELECT doc FROM records WHERE uuid=:u"), {{":u", u7}}),
              QStringLiteral("SEALED"));
    EXPECT_EQ(m_book.Scalar(QStringLiteral("SELECT locked FROM record_headers WHERE uuid=:u"), {{":u", u7}}),
              QStringLiteral("1"));
    // The server's tag replaced the local one of the same title.
    EXPECT_EQ(m_book.Count(QStringLiteral("SELECT count(*) FROM tags")), 1);
    EXPECT_EQ(m_book.Scalar(QStringLiteral("SELECT uuid FROM tags")), T1);
    EXPECT_EQ(m_book.ConfigValue(QStringLiteral("synced_at")), QStringLiteral("1234"));
}

TEST_F(DataSyncTest, ServerEntryWithATextTheNotebookCannotKeepIsLeftOutAndTheRestMerged)
{
    // JSON may escape a NUL into a string; the notebook's text fields cannot
    // hold one. Such an entry is not stored, cut or whole, with the rest of
    // its record; the other entries of the answer are, and the sync commits.
    const auto record = [](const QString& uuid, const char* title, const char* login, const char* doc,
                           const char* mask = "") {
        return "{\"uuid\":\"" + S(uuid) + "\",\"title\":\"" + title + "\",\"password_mask\":\"" + mask
            + "\",\"password_tip\":\"tip\",\"url_account\":\"" + login + "\",\"url_password\":\"pw\",\"doc\":\""
            + doc + "\",\"doc_size\":5,\"created_at\":1600000000,\"record_md5\":\"SERVERMD5SERVERMD5SERV\"}";
    };
    const std::string good = record(U3, "Good", "me", "good body");
    struct Case {
        const char* what;
        std::string members; // members of the answer beside the good record U3
        QString refused;
    };
    const Case cases[] = {
        {"note body", "\"records\":[" + record(U2, "Title", "me", "kept\\u0000cut off") + "," + good + "]", U2},
        {"note title", "\"records\":[" + record(U2, "Ti\\u0000tle", "me", "body") + "," + good + "]", U2},
        {"login", "\"records\":[" + record(U2, "Title", "m\\u0000e", "body") + "," + good + "]", U2},
        {"locked record's body", "\"records\":[" + record(U2, "Title", "me", "SEA\\u0000LED", "MASKMASKMASKMASKMASKMA")
                                     + "," + good + "]", U2},
        {"header of a record that is fine itself",
         "\"searchs\":[{\"uuid\":\"" + S(U2) + "\",\"favorited\":1,\"url\":\"https://a\\u0000b/\"}],\"records\":["
             + record(U2, "Title", "me", "body") + "," + good + "]", U2},
        {"tag title", "\"tags\":[{\"uuid\":\"" + S(T1) + "\",\"counts\":1,\"title\":\"wo\\u0000rk\"}],\"records\":["
                          + good + "]", T1},
    };
    PutRecord(U2, QStringLiteral("Local"), QStringLiteral("local"), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sync = Collect();
        const std::string answer = "{\"is_writeable\":1,\"synced_at\":77," + c.members + "}";
        ASSERT_EQ(sync->ParseServerUpdate(answer, 203, nullptr), 6666);
        EXPECT_EQ(sync->NotStored(), 1u);
        ASSERT_TRUE(sync->CommitSync(88));
        EXPECT_EQ(m_book.ConfigValue(QStringLiteral("synced_at")), QStringLiteral("88"));
        // U2 as it was here, header and all; U3 stored; no tag.
        EXPECT_EQ(m_book.Notes().at(QStringLiteral("Local")), QStringLiteral("local"));
        EXPECT_EQ(m_book.Notes().at(QStringLiteral("Good")), QStringLiteral("good body"));
        EXPECT_EQ(m_book.Scalar(QStringLiteral("SELECT favorited FROM record_headers WHERE uuid=:u"), {{":u", U2}}),
                  QStringLiteral("0"));
        EXPECT_EQ(m_book.Count(QStringLiteral("SELECT count(*) FROM tags")), 0);
        EXPECT_TRUE(Log().join(QLatin1Char('\n')).contains(c.refused));
        m_book.Exec(QStringLiteral("DELETE FROM records WHERE uuid=:u"), {{":u", U3}});
        m_book.Exec(QStringLiteral("DELETE FROM record_headers WHERE uuid=:u"), {{":u", U3}});
    }
}

TEST_F(DataSyncTest, ARecordTheServerHoldsAlreadyMakesNoLocalCopy)
{
    // The local change of U1 as collected: title "Title", hint "hint", login
    // "me", an empty password, the body, its size, created_at and digest.
    struct Case {
        const char* what;
        const char* title;
        const char* login;
        const char* doc;
        unsigned docSize;
        const char* md5;
        bool copy;
    } cases[] = {
        {"the same record", "Title", "me", "local body", 10, "MD5MD5MD5MD5MD5MD5MD5M", false},
        {"another body", "Title", "me", "server body", 10, "MD5MD5MD5MD5MD5MD5MD5M", true},
        {"another login", "Title", "you", "local body", 10, "MD5MD5MD5MD5MD5MD5MD5M", true},
        {"another title", "Other", "me", "local body", 10, "MD5MD5MD5MD5MD5MD5MD5M", true},
        {"another size", "Title", "me", "local body", 11, "MD5MD5MD5MD5MD5MD5MD5M", true},
        {"another digest", "Title", "me", "local body", 10, "OTHEROTHEROTHEROTHEROT", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_book.Exec(QStringLiteral("DELETE FROM records"));
        m_book.Exec(QStringLiteral("DELETE FROM record_headers"));
        PutRecord(U1, QStringLiteral("Title"), QStringLiteral("local body"), 0, QString(), QStringLiteral("me"));
        auto sync = Collect();
        const std::string answer = std::string("{\"is_writeable\":1,\"records\":[{\"uuid\":\"") + S(U1)
            + "\",\"title\":\"" + c.title + "\",\"password_mask\":\"\",\"password_tip\":\"hint\",\"url_account\":\""
            + c.login + "\",\"url_password\":\"\",\"doc\":\"" + c.doc + "\",\"doc_size\":" + std::to_string(c.docSize)
            + ",\"created_at\":1700000000,\"record_md5\":\"" + c.md5 + "\"}]}";
        ASSERT_EQ(sync->ParseServerUpdate(answer, 203, nullptr), 6666);
        EXPECT_EQ(sync->LocalCopies().size(), c.copy ? 1u : 0u);
        // The local version is not sent either way: the server's is stored.
        EXPECT_EQ(sync->GetClientUpdateJson().find(S(U1)), std::string::npos);
        ASSERT_TRUE(sync->CommitSync(90));
        EXPECT_EQ(m_book.Count(QStringLiteral("SELECT count(*) FROM records")), c.copy ? 2 : 1);
        EXPECT_EQ(m_book.Count(QStringLiteral("SELECT count(*) FROM records WHERE synced=0")), c.copy ? 1 : 0);
        EXPECT_EQ(m_book.ConfigValue(QStringLiteral("synced")), QString::fromLatin1(c.copy ? "0" : "1"));
    }
}

TEST_F(DataSyncTest, CommitDeletesOnlyTheJournalRowsItSent)
{
    m_book.Exec(QStringLiteral("INSERT INTO deletes (uuid,type) VALUES (:a,0),(:b,5)"), {{":a", U1}, {":b", U3}});
    auto sync = Collect();
    ASSERT_EQ(sync->ParseServerUpdate(std::string("{\"is_writeable\":1}"), 203, nullptr), 6666);
    // A deletion journalled after the collection is not part of this sync.
    m_book.Exec(QStringLiteral("INSERT INTO deletes (uuid,type) VALUES (:u,0)"), {{":u", U2}});
    ASSERT_TRUE(sync->CommitSync(50));
    EXPECT_EQ(m_book.Count(QStringLiteral("SELECT count(*) FROM deletes WHERE uuid=:u"), {{":u", U1}}), 0);
    EXPECT_EQ(m_book.Count(QStringLiteral("SELECT count(*) FROM deletes WHERE uuid=:u"), {{":u", U2}}), 1);
    EXPECT_EQ(m_book.Count(QStringLiteral("SELECT count(*) FROM deletes WHERE uuid=:u"), {{":u", U3}}), 1);
}

TEST_F(DataSyncTest, CommitMarksTheRowsItSentWhereverTheyAreStored)
{
    const QString& k = m_book.Key();
    // More rows than one marking statement takes, stored in the reverse of
    // their uuid order; two tags likewise.
    constexpr int kRows = 450;
    for (const char* table : {"records", "record_headers"}) {
        m_book.Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<:rows) "
                                   "INSERT INTO ")
                        + QLatin1String(table)
                        + QStringLiteral(" (uuid,synced) SELECT printf('R%021d',:rows-i),0 FROM n"),
                    {{":rows", kRows}});
    }
    m_book.Exec(QStringLiteral("INSERT INTO tags (uuid,synced,counts,title) VALUES (:b,0,1,:tb),(:a,0,1,:ta)"),
                {{":b", T2},
                 {":tb", CryptField(QStringLiteral("two"), k, true)},
                 {":a", T1},
                 {":ta", CryptField(QStringLiteral("one"), k, true)}});
    auto sync = Collect();
    ASSERT_EQ(sync->ClientRecords().size(), std::size_t(kRows));
    ASSERT_EQ(sync->ClientSearchs().size(), std::size_t(kRows));
    ASSERT_EQ(sync->ClientTags().size(), 2u);
    ASSERT_EQ(sync->ParseServerUpdate(std::string("{\"is_writeable\":1}"), 203, nullptr), 6666);

    // Between the collection and the commit the first stored row of each
    // table moves to the end, and a row written meanwhile takes its old
    // rowid: the commit marks the rows it sent, not what lies where they lay.
    const QString late = QStringLiteral("LATELATELATELATELATE01");
    struct Case {
        const char* table;
        const char* insertLate;
    };
    const Case cases[] = {
        {"records", "INSERT INTO records (rowid,uuid,synced) VALUES (:rowid,:late,0)"},
        {"record_headers", "INSERT INTO record_headers (rowid,uuid,synced) VALUES (:rowid,:late,0)"},
        {"tags", "INSERT INTO tags (rowid,uuid,synced,title) VALUES (:rowid,:late,0,'late')"},
    };
    for (const Case& c : cases) {
        const QString table = QLatin1String(c.table);
        const qint64 first = m_book.Count(QStringLiteral("SELECT min(rowid) FROM %1").arg(table));
        m_book.Exec(QStringLiteral("UPDATE %1 SET rowid=(SELECT max(rowid)+1 FROM %1) WHERE rowid=:rowid").arg(table),
                    {{":rowid", first}});
        m_book.Exec(QString::fromLatin1(c.insertLate), {{":rowid", first}, {":late", late}});
    }

    ASSERT_TRUE(sync->CommitSync(60));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const QString table = QLatin1String(c.table);
        EXPECT_EQ(m_book.Count(QStringLiteral("SELECT count(*) FROM %1 WHERE synced=0").arg(table)), 1);
        EXPECT_EQ(m_book.Scalar(QStringLiteral("SELECT uuid FROM %1 WHERE synced=0").arg(table)), late);
    }
}

TEST_F(DataSyncTest, CollectionReadsOnlyTheRowsItReachedWhateverLiesBetweenThem)
{
    // Stored in this order: U1 (changed, with a body larger than the
    // collection reads ahead), U2 (only its header changed), then more
    // changed records than one read takes. The collection reads the first
    // of the records with their headers and stops there: U2's header, stored
    // between theirs, is read later as a header of its own, once.
    PutRecord(U1, QStringLiteral("Big"), QString(3 << 20, QLatin1Char('x')), 0, QString(), QString(), 0);
    PutRecord(U2, QStringLiteral("Header"), QStringLiteral("same"), 1, QString(), QString(), 0);
    for (int i = 0; i < 250; ++i)
        PutRecord(QStringLiteral("R%1").arg(i, 21, 10, QLatin1Char('0')), QStringLiteral("Small"),
                  QStringLiteral("small"), 0, QString(), QString(), 0);
    auto sync = Collect();
    EXPECT_EQ(sync->ClientRecords().count(U1), 1u);
    EXPECT_EQ(sync->ClientSearchs().count(QStringLiteral("R%1").arg(0, 21, 10, QLatin1Char('0'))), 1u);
    EXPECT_EQ(sync->ClientSearchs().count(U2), 0u);
    ASSERT_EQ(sync->ParseServerUpdate(std::string("{\"is_writeable\":1}"), 203, nullptr), 6666);
    const std::string json = sync->GetClientUpdateJson();
    const std::string header = "\"uuid\":\"" + S(U2) + "\"";
    const std::size_t at = json.find(header);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(json.find(header, at + 1), std::string::npos);
    ASSERT_TRUE(sync->CommitSync(70));
    EXPECT_EQ(m_book.Count(QStringLiteral("SELECT count(*) FROM records WHERE synced=0")), 0);
    EXPECT_EQ(m_book.Count(QStringLiteral("SELECT count(*) FROM record_headers WHERE synced=0")), 0);
}

TEST_F(DataSyncTest, ReadOnlyNotebookKeepsTheLocalChangesPending)
{
    PutRecord(U1, QStringLiteral("Local"), QStringLiteral("local"));
    m_book.Exec(QStringLiteral("INSERT INTO deletes (uuid,type) VALUES (:a,0)"), {{":a", U3}});
    auto sync = Collect();
    int32_t syncedAt = 0;
    const std::string answer = "{\"is_writeable\":0,\"synced_at\":900,\"records\":[{\"uuid\":\"" + S(U2)
        + "\",\"title\":\"From server\",\"doc\":\"server\",\"doc_size\":6,\"created_at\":5}]}";
    ASSERT_EQ(sync->ParseServerUpdate(answer, 203, &syncedAt), 6667);
    EXPECT_EQ(syncedAt, 900);
    ASSERT_TRUE(sync->CommitSync(syncedAt));
    EXPECT_EQ(PlainTitle(U2), QStringLiteral("From server"));
    EXPECT_EQ(m_book.Scalar(QStringLiteral("SELECT synced FROM records WHERE uuid=:u"), {{":u", U1}}),
              QStringLiteral("0"));
    EXPECT_EQ(m_book.Scalar(QStringLiteral("SELECT synced FROM record_headers WHERE uuid=:u"), {{":u", U1}}),
              QStringLiteral("1"));
    EXPECT_EQ(m_book.Count(QStringLiteral("SELECT count(*) FROM deletes")), 1);
    EXPECT_EQ(m_book.ConfigValue(QStringLiteral("synced")), QStringLiteral("0"));
    EXPECT_EQ(m_book.ConfigValue(QStringLiteral("synced_at")), QStringLiteral("900"));
    EXPECT_TRUE(sync->HasPendingChanges());
}

TEST_F(DataSyncTest, FailedCommitLeavesTheNotebookExactlyAsBefore)
{
    PutRecord(U1, QStringLiteral("Local"), QStringLiteral("local"));
    m_book.Exec(QStringLiteral("INSERT INTO deletes (uuid,type) VALUES (:a,0)"), {{":a", U3}});
    auto sync = Collect();
    const std::string answer = "{\"is_writeable\":1,\"records\":[{\"uuid\":\"" + S(U2)
        + "\",\"title\":\"New\",\"doc\":\"n\"}],\"tags\":[{\"uuid\":\"" + S(T1) + "\",\"title\":\"t\"}]}";
    ASSERT_EQ(sync->ParseServerUpdate(answer, 203, nullptr), 6666);
    // The last statement of the commit fails.
    m_book.Exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON config WHEN NEW.name='synced_at' "
                               "BEGIN SELECT RAISE(ABORT,'refused by the test'); END"));
    const QString before = m_book.Dump();
    EXPECT_FALSE(sync->CommitSync(88));
    EXPECT_EQ(m_book.Dump(), before);
    EXPECT_FALSE(m_book.Connection().Connected());
    bool logged = false;
    for (const QString& line : Log())
        logged = logged || line.startsWith(QStringLiteral("Database error when call synced_at: "));
    EXPECT_TRUE(logged);
    // synced_at 0 writes nothing.
    EXPECT_FALSE(sync->CommitSync(0));
    EXPECT_EQ(m_book.Dump(), before);
}
