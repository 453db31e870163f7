// The sync session end to end against the loopback data server: every
// result code in scripted mode, the hello byte for byte, the task hand-back,
// and two notebooks converging through the model server.
#include "SyncFixture.h"

#include "codec/CodecAdapters.h"
#include "codec/JsonFields.h"
#include "store/SqlScripts.h"
#include "sync/QuSyncSettings.h"

#include <rapidjson/document.h>

#include <QCoreApplication>
#include <QFile>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <set>

using namespace quillo;
using namespace quillo::test;

namespace {

// Wraps a brace list of bytes as a payload, for the truncated answers that the scripted rows send
// as they are.
ByteArray Bytes(std::initializer_list<uint8_t> list) { return ByteArray(list); }

// The 8-byte head of an answer: status, then count, each a little-endian 32-bit word, with nothing
// after it. AnswerHead(6666, 1) gives 0A 1A 00 00 01 00 00 00, and the first four of those bytes
// are the "answer of 4 bytes" row.
ByteArray AnswerHead(int32_t status, int32_t count)
{
    ByteArray out;
    PutLe32(out, static_cast<uint32_t>(status));
    PutLe32(out, static_cast<uint32_t>(count));
    return out;
}

// An acknowledgement payload of exactly size bytes: first as a little-endian word, then 0xEE up to
// size. Ack(31, 602) gives 5A 02 00 00 followed by 27 bytes of 0xEE. Under 4 bytes the word itself
// is cut short, so Ack(3, 0) is 00 00 00.
ByteArray Ack(std::size_t size, uint32_t first)
{
    ByteArray out;
    PutLe32(out, first);
    out.resize(size, 0xEE);
    if (size < 4)
        out.resize(size);
    return out;
}

// A full sync's server update for a writeable notebook with no entries to hand down, so the client
// goes on to upload.
const std::string kWriteable = "{\"is_writeable\":1,\"synced_at\":3}";

// One scripted case: the kind the client runs (202 in the check rows, 203 in the full-sync rows)
// and the server's script. It also gives what must follow: the outcome's status and changes flag,
// whether the server records an upload, and whether the pending note ends with synced = 1.
struct Row {
    const char* name;
    int32_t kind;
    Script script;
    int32_t status;
    int32_t flag;
    bool upload;
    bool committed;
};

// Answer A is raw, sent as it is instead of being built from status, count and flag. An empty
// ByteArray gives the rows that answer with 0 bytes.
Script Answer(std::optional<ByteArray> raw)
{
    Script s;
    s.answerA = std::move(raw);
    return s;
}

// Answer A is built by the server from these three values; the flag is the one a check reports.
Script Check(int32_t status, int32_t count, uint8_t flag)
{
    Script s;
    s.status = status;
    s.count = count;
    s.flag = flag;
    return s;
}

// A full sync: json becomes the server update in answer A. Answer B is ack as it is when one is
// given, else ackSyncedAt as 4 little-endian bytes. Passing 0 for ackSyncedAt is how the "refused
// upload" row is made.
Script Full(const std::string& json, std::optional<ByteArray> ack = std::nullopt, uint32_t ackSyncedAt = 500)
{
    Script s;
    s.json = json;
    s.ack = std::move(ack);
    s.ackSyncedAt = ackSyncedAt;
    return s;
}

// Returns a copy of s changed by a captureless lambda, so that a table row can set one field of a
// script inline.
Script With(Script s, void (*change)(Script&))
{
    change(s);
    return s;
}

// In the check rows the outcome's flag is 1 only when status is 6666, count is above 0 and the
// server's flag is 1. A count of 0 hides the flag, and any other status reports 0.
std::vector<Row> ScriptedRows()
{
    // A read-only update that still carries a synced_at. It must succeed without an upload, while
    // the same update without synced_at fails with 1007.
    const std::string readOnly = "{\"is_writeable\":0,\"synced_at\":4000}";
    // Reading down the table: server codes other than 6666 come back as they are. Answers too
    // short for their kind give 5, and so do integers sent as strings or as true. Stalls, closes
    // and frame length words of 2097152 or 0x80000000 give 7. A success with count 0 on a full
    // sync, an answer that does not decrypt and JSON that is not an object give 1007.
    // Acknowledgements of 4 to 31 bytes commit, while 3 and 32 bytes give 1007.
    return {
        {"check with changes", 202, Check(6666, 1, 1), 6666, 1, false, false},
        {"check without changes", 202, Check(6666, 1, 0), 6666, 0, false, false},
        {"check of count 0", 202, Check(6666, 0, 1), 6666, 0, false, false},
        {"check server code", 202, Check(1010, 1, 1), 1010, 0, false, false},
        {"check answer of 8 bytes", 202, Answer(AnswerHead(6666, 1)), 5, 0, false, false},
        {"check empty answer", 202, Answer(ByteArray{}), 5, 0, false, false},
        {"answer of 0 bytes", 203, Answer(ByteArray{}), 5, 0, false, false},
        {"answer of 4 bytes", 203, Answer(Bytes({0x0a, 0x1a, 0, 0})), 5, 0, false, false},
        {"answer of 7 bytes", 203, Answer(Bytes({0x0a, 0x1a, 0, 0, 1, 0, 0})), 5, 0, false, false},
        {"answer of 8 bytes", 203, Answer(AnswerHead(6666, 1)), 5, 0, false, false},
        {"server code 1003", 203, Check(1003, 1, 0), 1003, 0, false, false},
        {"server code 1010", 203, Check(1010, 1, 0), 1010, 0, false, false},
        {"server code 1016", 203, Check(1016, 0, 0), 1016, 0, false, false},
        {"server code 42", 203, Check(42, 3, 0), 42, 0, false, false},
        {"success without records", 203, Check(6666, 0, 0), 1007, 0, false, false},
        {"message that does not decrypt", 203, With(Full(kWriteable), [](Script& s) { s.corruptMessage = true; }),
         1007, 0, false, false},
        {"JSON that is not an object", 203, Full("[\"is_writeable\",1]"), 1007, 0, false, false},
        {"quoted number where an integer is read", 203, Full("{\"is_writeable\":\"1\"}"), 5, 0, false, false},
        {"literal true where an integer is read", 203, Full("{\"is_writeable\":true,\"synced_at\":9}"), 5, 0, false,
         false},
        {"quoted number in a record", 203,
         Full("{\"is_writeable\":1,\"records\":[{\"uuid\":\"SSSSSSSSSSSSSSSSSSSSSS\",\"doc_size\":\"3\"}]}"), 5, 0,
         false, false},
        {"read-only with synced_at", 203, Full(readOnly), 6666, 0, false, false},
        {"read-only without synced_at", 203, Full("{\"is_writeable\":0}"), 1007, 0, false, false},
        {"refused upload", 203, Full(kWriteable, std::nullopt, 0), 1009, 0, true, false},
        {"acknowledgement of 3 bytes", 203, Full(kWriteable, Ack(3, 0)), 1007, 0, true, false},
        {"acknowledgement of 4 bytes", 203, Full(kWriteable, Ack(4, 601)), 6666, 0, true, true},
        {"acknowledgement of 31 bytes", 203, Full(kWriteable, Ack(31, 602)), 6666, 0, true, true},
        {"acknowledgement of 32 bytes", 203, Full(kWriteable, Ack(32, 603)), 1007, 0, true, false},
        {"server stalls before answering", 203, With(Script{}, [](Script& s) { s.onHello = Act::Stall; }), 7, 0,
         false, false},
        {"server stalls after the upload", 203,
         With(Full(kWriteable), [](Script& s) { s.onUpload = Act::Stall; }), 7, 0, true, false},
        {"server closes after the hello", 203, With(Script{}, [](Script& s) { s.onHello = Act::Close; }), 7, 0,
         false, false},
        {"server closes after the upload", 203,
         With(Full(kWriteable), [](Script& s) { s.onUpload = Act::Close; }), 7, 0, true, false},
        {"frame length 0x80000000", 203, With(Script{}, [](Script& s) { s.answerALength = 0x80000000u; }), 7, 0,
         false, false},
        {"frame length 2097152", 203, With(Script{}, [](Script& s) { s.answerALength = 2097152u; }), 7, 0, false,
         false},
    };
}

// Fixture for the scripted tests: its notebook starts with one pending note, whose uuid m_record
// holds.
class ScriptedSession : public SyncTest {
protected:
    // Opens client.qudbx under the test's file path and adds the note, which is not marked synced
    // until a session commits.
    ScriptedSession() : m_book(FilePath(QStringLiteral("client.qudbx")))
    {
        m_record = m_book.Add(QStringLiteral("Pending note"));
    }

    // True only when the note's synced column reads back as the text "1".
    bool RecordSynced()
    {
        return m_book.Scalar(QStringLiteral("SELECT synced FROM records WHERE uuid=:u"), {{":u", m_record}})
            == QStringLiteral("1");
    }

    ClientNotebook m_book;
    QString m_record;
};

} // namespace

// Each row runs on a notebook of its own, named after the row, so that a failed or half-written
// session cannot carry over into the next row.
TEST_F(ScriptedSession, EveryPathEndsWithItsCode)
{
    for (const Row& row : ScriptedRows()) {
        SCOPED_TRACE(row.name);
        ClientNotebook book(FilePath(QString::fromLatin1(row.name) + QStringLiteral(".qudbx")));
        const QString uuid = book.Add(QStringLiteral("Pending note"));
        // Check rows start from a synced notebook. A check of a notebook with local changes ends
        // with 6666 without connecting (see SessionsThatNeverConnect), which would leave no server
        // session to inspect.
        book.Data().GetConfig()->synced = row.kind == 202 ? 1 : 0;
        // Taken before the run, so that a failed session can be shown to have written nothing.
        const QString before = book.Dump();
        // Waits until every connection made so far has its record, so this count leaves out only
        // the session about to start. Without the wait, a previous row's late record could be read
        // as this row's.
        const std::size_t sessions = m_server.WaitSessions(m_server.Connections()).size();
        m_server.Push(row.script);

        const SyncOutcome outcome = Run(book, row.kind);
        EXPECT_EQ(outcome.status, row.status);
        EXPECT_EQ(outcome.kind, row.kind);
        EXPECT_EQ(outcome.serverChanges, row.flag);
        // The outcome names the notebook's file and arrives on the host thread whatever the
        // result.
        EXPECT_EQ(outcome.path, book.Path());
        EXPECT_TRUE(outcome.onHostThread);
        // Only a successful full sync reports a synced_at; failures and checks report 0.
        if (row.status != 6666 || row.kind == 202) {
            EXPECT_EQ(outcome.syncedAt, 0u);
        }

        // A session is recorded only once the client has gone, so this also waits for the client
        // to close its side.
        const auto all = m_server.WaitSessions(sessions + 1);
        ASSERT_EQ(all.size(), sessions + 1);
        const SessionRecord seen = all.back();
        // Every row's hello must open and be right byte for byte, whatever the server does next.
        EXPECT_TRUE(seen.hello.opened);
        EXPECT_EQ(seen.hello.problem, "");
        EXPECT_EQ(seen.hello.kind, row.kind);
        // Only rows that get as far as an upload set upload, and the uploaded JSON must then name
        // this row's note.
        EXPECT_EQ(seen.uploaded, row.upload);
        if (row.upload) {
            EXPECT_NE(seen.uploadJson.find(S(uuid)), std::string::npos);
        }

        const bool synced = book.Scalar(QStringLiteral("SELECT synced FROM records WHERE uuid=:u"), {{":u", uuid}})
            == QStringLiteral("1");
        EXPECT_EQ(synced, row.committed);
        // A failed session leaves the whole file as it was, not only the note's synced mark.
        if (row.status != 6666) {
            EXPECT_EQ(book.Dump(), before) << "nothing is written by a failed session";
        }
        // Every path, success or not, ends with the notebook's connection closed.
        EXPECT_FALSE(book.Connection().Connected());
    }
}

TEST_F(ScriptedSession, ReadOnlyNotebookTakesTheServersChangesAndKeepsItsOwn)
{
    // A read-only notebook still stores the server's record and takes its synced_at. It sends
    // nothing, though, so the pending note stays unsynced and the config's synced stays 0.
    const std::string json = "{\"is_writeable\":0,\"synced_at\":4000,\"records\":[{\"uuid\":"
                             "\"SSSSSSSSSSSSSSSSSSSSSS\",\"title\":\"From the server\",\"doc\":\"text\"}]}";
    m_server.Push(Full(json));
    const SyncOutcome outcome = Run(m_book, 203);
    EXPECT_EQ(outcome.status, 6666);
    EXPECT_EQ(outcome.syncedAt, 4000u);
    EXPECT_TRUE(outcome.pending);
    EXPECT_FALSE(m_server.WaitSessions(m_server.Connections()).back().uploaded);
    EXPECT_FALSE(RecordSynced());
    EXPECT_EQ(m_book.Notes().count(QStringLiteral("From the server")), 1u);
    EXPECT_EQ(m_book.ConfigValue(QStringLiteral("synced")), QStringLiteral("0"));
    EXPECT_EQ(m_book.ConfigValue(QStringLiteral("synced_at")), QStringLiteral("4000"));

    // Writeable again: the same change goes out.
    m_server.Push(Full(kWriteable, std::nullopt, 4100));
    // This sync's hello carries the 4000 taken from the read-only one, and the note left behind
    // now goes up and is marked synced.
    const SyncOutcome next = Run(m_book, 203);
    EXPECT_EQ(next.status, 6666);
    // WaitSessions(Connections()) returns every recorded session once all connections so far are
    // in; back() is this sync's session.
    EXPECT_NE(m_server.WaitSessions(m_server.Connections()).back().uploadJson.find(S(m_record)), std::string::npos);
    EXPECT_EQ(m_server.WaitSessions(m_server.Connections()).back().hello.syncedAt, 4000u);
    EXPECT_TRUE(RecordSynced());
    EXPECT_EQ(m_book.ConfigValue(QStringLiteral("synced")), QStringLiteral("1"));
}

TEST_F(ScriptedSession, SessionsThatNeverConnect)
{
    // A check of a notebook with local changes.
    m_book.Data().GetConfig()->synced = 0;
    // A check of a notebook with local changes needs no server: it returns 6666 with no changes
    // flag. The Connections check further down shows that it made no connection.
    SyncOutcome outcome = Run(m_book, 202);
    EXPECT_EQ(outcome.status, 6666);
    EXPECT_EQ(outcome.serverChanges, 0);

    // No data object.
    StartSyncTask(m_host, m_sink, nullptr, 203, Options());
    m_host.WaitIdle();
    // A null data object still gets an outcome through the sink, with status 3 and no session.
    EXPECT_EQ(m_sink.outcomes.back().status, 3);

    // A token longer than the hello allows.
    ClientNotebook longToken(FilePath(QStringLiteral("long.qudbx")), QStringLiteral("127.0.0.1"),
                             QString(248, QLatin1Char('t')));
    // 248 one-byte characters are one more than the 247 token bytes the hello holds (see
    // HelloCarriesTheConfigByteForByte), so the session ends with 0 before connecting.
    EXPECT_EQ(Run(longToken, 203).status, 0);
    EXPECT_EQ(longToken.Scalar(QStringLiteral("SELECT count(*) FROM records WHERE synced=0")), "0");
    // None of the three sessions above reached the server.
    EXPECT_EQ(m_server.Connections(), 0u);

    // Nothing listens: the connection attempt fails with 5.
    QuSyncOptions closed = Options();
    closed.port = 1;
    EXPECT_EQ(Run(m_book, 203, closed).status, 5);
    // The failed connection changes nothing: the pending note is still unsynced.
    EXPECT_FALSE(RecordSynced());
}

TEST_F(ScriptedSession, HelloCarriesTheConfigByteForByte)
{
    // The longest token the hello takes: 245 one-byte characters plus é, which is two bytes in
    // UTF-8, make 247 bytes.
    ClientNotebook edge(FilePath(QStringLiteral("edge.qudbx")), QStringLiteral("127.0.0.1"),
                        QString(245, QLatin1Char('x')) + QChar(0x00e9));
    // Four distinct bytes, so a field written in the wrong byte order would not read back as
    // 0x01020304.
    edge.Data().SetSyncedAt(0x01020304);
    // A server code ends the session right after answer A, which is all this test needs, since the
    // hello is already recorded by then.
    m_server.Push(Check(1010, 1, 0));
    EXPECT_EQ(Run(edge, 203).status, 1010);
    const HelloFields h = m_server.WaitSessions(m_server.Connections()).back().hello;
    EXPECT_EQ(h.problem, "");
    // An RSA-4096 seal is 512 bytes, which the server opens to the 400-byte hello.
    EXPECT_EQ(h.sealedBytes, 512u);
    EXPECT_EQ(h.marker, sync_settings::kHelloMarker);
    EXPECT_EQ(h.version, 1);
    EXPECT_EQ(h.fieldsEnd, 304);
    EXPECT_EQ(h.syncedAt, 0x01020304u);
    EXPECT_EQ(h.kind, 203);
    EXPECT_EQ(h.dbVer, 18);
    // 247 bytes of token: its zero byte is the hello's byte 303.
    EXPECT_EQ(h.token.size(), 247u);
    // The token goes up as UTF-8, so reading it back as UTF-8 must give the same string.
    EXPECT_EQ(QString::fromStdString(h.token), QString(245, QLatin1Char('x')) + QChar(0x00e9));

    // A fresh session key every time.
    m_server.Push(Check(1010, 1, 0));
    Run(edge, 203);
    // Returns all sessions once at least two are in; the last two are this test's two runs.
    const auto all = m_server.WaitSessions(2);
    EXPECT_NE(0, std::memcmp(all[all.size() - 1].hello.key, all[all.size() - 2].hello.key, 32));
}

TEST_F(ScriptedSession, ServerChoiceAndTimeOuts)
{
    // The notebook's server wins over the settings host; without one the
    // settings host is used.
    QuSyncOptions elsewhere = Options();
    // Run(unbound, 203, elsewhere) further down shows that nothing answers at 127.0.0.2. The 1010
    // here therefore shows that the notebook's own server was used, not the settings host.
    elsewhere.host = QStringLiteral("127.0.0.2");
    m_server.Push(Check(1010, 1, 0));
    EXPECT_EQ(Run(m_book, 203, elsewhere).status, 1010);

    ClientNotebook unbound(FilePath(QStringLiteral("unbound.qudbx")), QString());
    EXPECT_EQ(unbound.Data().GetConfig()->server, QString());
    m_server.Push(Check(1016, 1, 0));
    EXPECT_EQ(Run(unbound, 203).status, 1016);
    EXPECT_EQ(Run(unbound, 203, elsewhere).status, 5);

    // A silent server holds the session no longer than the read time-out.
    Script stall;
    stall.onHello = Act::Stall;
    m_server.Push(stall);
    // The stalled server keeps the connection open, so the session must end with 7 on its own read
    // time-out, well inside 4 seconds.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(m_book, 203).status, 7);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(ScriptedSession, ARecordLargerThanAFrameStaysBehindAndIsNamed)
{
    // Incompressible text: this note's message alone is larger than a frame.
    QString noise;
    // 36 rounds of 64 KiB of random bytes make 2.25 MiB, which base64url turns into about 3 MiB of
    // text. Random data does not compress, so the note cannot shrink into one frame.
    uint8_t bytes[1 << 16];
    for (int i = 0; i < 36; ++i) {
        ASSERT_TRUE(RandomBytes(bytes, sizeof(bytes)));
        noise += QString::fromLatin1(Base64UrlEncode(bytes, sizeof(bytes)).c_str());
    }
    // Added after the fixture's pending note, so the upload still has that small note to carry.
    const QString big = m_book.Add(QStringLiteral("Big note\n") + noise);
    m_server.Push(Full(kWriteable));
    const SyncOutcome outcome = Run(m_book, 203);
    EXPECT_EQ(outcome.status, 6666);
    // The large note is named in tooLarge and not left for a later round: moreToSend is false, yet
    // pending stays true.
    EXPECT_EQ(outcome.tooLarge, QStringList{big});
    EXPECT_FALSE(outcome.moreToSend);
    // The rest went up and is synced; the large one waits, unsynced.
    const SessionRecord session = m_server.WaitSessions(m_server.Connections()).back();
    ASSERT_TRUE(session.uploaded);
    // The upload that did go stayed within the frame limit, and it carries the small note but not
    // the large one.
    EXPECT_LE(session.uploadBytes, QuSync::kMaxSendFrame);
    EXPECT_NE(session.uploadJson.find(S(m_record)), std::string::npos);
    EXPECT_EQ(session.uploadJson.find(S(big)), std::string::npos);
    EXPECT_TRUE(RecordSynced());
    EXPECT_EQ(m_book.Scalar(QStringLiteral("SELECT synced FROM records WHERE uuid=:u"), {{":u", big}}),
              QStringLiteral("0"));
    EXPECT_TRUE(outcome.pending);
    EXPECT_EQ(m_book.ConfigValue(QStringLiteral("synced")), QStringLiteral("0"));
}

TEST_F(ScriptedSession, AServerRecordHoldingANulIsLeftOutAndLaterSyncsGoOn)
{
    const QString bad = QStringLiteral("NNNNNNNNNNNNNNNNNNNNN1");
    const QString good1 = QStringLiteral("GGGGGGGGGGGGGGGGGGGGG1");
    const QString good2 = QStringLiteral("HHHHHHHHHHHHHHHHHHHHH2");
    const QString later = QStringLiteral("LLLLLLLLLLLLLLLLLLLLL1");
    // A server record whose title is the first four characters of its uuid, so each note can be
    // looked up by that title in Notes().
    auto record = [](const QString& uuid, const char* doc) {
        return "{\"uuid\":\"" + S(uuid) + "\",\"title\":\"" + S(uuid).substr(0, 4) + "\",\"doc\":\"" + doc
            + "\",\"doc_size\":4,\"created_at\":1600000000,\"record_md5\":\"SERVERMD5SERVERMD5SERV\"}";
    };
    m_server.Push(Full("{\"is_writeable\":1,\"records\":[" + record(good1, "one") + "," + record(bad, "b\\u0000d") + ","
                           + record(good2, "two") + "]}",
                       std::nullopt, 500));
    const SyncOutcome first = Run(m_book, 203);
    ASSERT_EQ(first.status, 6666);
    EXPECT_EQ(first.syncedAt, 500u);
    // One record is left out and counted, yet the session succeeds and commits synced_at 500.
    EXPECT_EQ(first.notStored, 1u);
    EXPECT_TRUE(RecordSynced());
    const auto notes = m_book.Notes();
    EXPECT_EQ(notes.at(QStringLiteral("GGGG")), QStringLiteral("one"));
    EXPECT_EQ(notes.at(QStringLiteral("HHHH")), QStringLiteral("two"));
    EXPECT_EQ(notes.count(QStringLiteral("NNNN")), 0u);
    // The two stored server notes plus the fixture's pending note.
    EXPECT_EQ(notes.size(), 3u); // with the pending note
    // The uuid of the left-out record appears in the log.
    EXPECT_TRUE(Log().join(QLatin1Char('\n')).contains(bad));

    // The next sync starts from the new synced_at and goes on as usual.
    m_server.Push(Full("{\"is_writeable\":1,\"records\":[" + record(later, "later") + "]}", std::nullopt, 600));
    const SyncOutcome second = Run(m_book, 203);
    EXPECT_EQ(second.status, 6666);
    EXPECT_EQ(second.syncedAt, 600u);
    EXPECT_EQ(second.notStored, 0u);
    // The second hello carries 500, the synced_at that the first sync committed.
    EXPECT_EQ(m_server.WaitSessions(2).back().hello.syncedAt, 500u);
    EXPECT_EQ(m_book.Notes().at(QStringLiteral("LLLL")), QStringLiteral("later"));
    EXPECT_EQ(m_book.ConfigValue(QStringLiteral("synced_at")), QStringLiteral("600"));
}

TEST_F(ScriptedSession, CommitThatFailsReportsAFailure)
{
    // Any update of the config row named synced_at aborts, so the session cannot store its new
    // synced_at.
    m_book.Exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON config WHEN NEW.name='synced_at' "
                               "BEGIN SELECT RAISE(ABORT,'refused by the test'); END"));
    const QString before = m_book.Dump();
    m_server.Push(Full(kWriteable));
    const SyncOutcome outcome = Run(m_book, 203);
    EXPECT_EQ(outcome.status, 5);
    EXPECT_EQ(outcome.syncedAt, 0u);
    // The Dump comparison needs every write of the session, the pending note's synced mark
    // included, to be undone along with the refused synced_at.
    EXPECT_EQ(m_book.Dump(), before);
}

TEST_F(ScriptedSession, ServerDataIsValidatedBeforeItIsWritten)
{
    // Of the server's records only the first is sound. A 21-character uuid, one with '/' and '=',
    // a numeric uuid, null and 7 are all dropped, as is a tags value that is not an array, and the
    // session still succeeds.
    const std::string json = "{\"is_writeable\":1,\"records\":[{\"uuid\":\"RRRRRRRRRRRRRRRRRRRRRR\",\"title\":\"Ok\","
                             "\"doc\":\"fine\"},{\"uuid\":\"RRRRRRRRRRRRRRRRRRRRR\",\"title\":\"Short\"},"
                             "{\"uuid\":\"RRRRRRRRRRRRRRRRRRRR/=\",\"title\":\"Slash\"},{\"uuid\":12,\"title\":\"Nr\"},"
                             "null,7],\"tags\":5}";
    m_server.Push(Full(json));
    EXPECT_EQ(Run(m_book, 203).status, 6666);
    const auto notes = m_book.Notes();
    EXPECT_EQ(notes.count(QStringLiteral("Ok")), 1u);
    // The sound record plus the fixture's pending note.
    EXPECT_EQ(notes.size(), 2u);

    // created_at written as 1e3 is a number but not an integer literal. Unlike the dropped entries
    // above, it fails the whole session with 5, and the record is not stored.
    m_server.Push(Full("{\"is_writeable\":1,\"records\":[{\"uuid\":\"QQQQQQQQQQQQQQQQQQQQQQ\",\"title\":\"X\","
                       "\"created_at\":1e3}]}"));
    m_book.Add(QStringLiteral("Another pending note"));
    EXPECT_EQ(Run(m_book, 203).status, 5);
    EXPECT_EQ(m_book.Notes().count(QStringLiteral("X")), 0u);
}

TEST_F(ScriptedSession, CheckStaysOffTheConnectionAndIsDroppedForAClosedNotebook)
{
    // A synced notebook, so the check goes to the server instead of ending early.
    m_book.Data().GetConfig()->synced = 1;
    // The test's thread holds the notebook's connection lock: a check must
    // finish all the same.
    {
        // While this holder is alive, the test thread holds the notebook's connection lock, and a
        // check that waited for the lock would never finish.
        db::ConnectionLockHolder hold(m_book.Lock());
        m_server.Push(Check(6666, 1, 1));
        const std::size_t before = m_sink.outcomes.size();
        StartSyncTask(m_host, m_sink, &m_book.Data(), 202, Options());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The loop is pumped here, while the lock is still held, so that the outcome can reach the
        // sink; ten seconds bound the wait.
        while (m_sink.outcomes.size() == before && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(m_sink.outcomes.size(), before + 1);
        EXPECT_EQ(m_sink.outcomes.back().serverChanges, 1);
    }
    // Lets the task finish before the next check starts.
    m_host.WaitIdle();

    // The notebook closes before the check's answer is handed back.
    m_server.Push(Check(6666, 1, 1));
    const std::size_t before = m_sink.outcomes.size();
    StartSyncTask(m_host, m_sink, &m_book.Data(), 202, Options());
    // Closed right after the start, before the server's answer can come back. The check's outcome
    // is then dropped, and the sink gains nothing.
    m_book.Data().CloseDatabase();
    m_host.WaitIdle();
    EXPECT_EQ(m_sink.outcomes.size(), before);
}

TEST_F(SyncTest, TwoNotebooksConvergeThroughTheModelServer)
{
    ModelNotebook model;
    // Model mode: the server answers from this local model and applies uploads to it, until
    // UseModel(nullptr) at the end of the test.
    m_server.UseModel(&model);
    ClientNotebook a(FilePath(QStringLiteral("a.qudbx")));
    ClientNotebook b(FilePath(QStringLiteral("b.qudbx")));

    const QString plan = a.Add(QStringLiteral("Plan"), QStringLiteral("https://plan.example/"), QStringLiteral("me"),
                               QStringLiteral("secret"));
    const QString other = a.Add(QStringLiteral("Other\nbody"));
    a.Tag(plan, QStringLiteral("work"));
    // a's first upload gives the model both notes.
    ASSERT_EQ(Run(a, 203).status, 6666);
    EXPECT_EQ(model.Records().size(), 2u);
    ASSERT_EQ(Run(b, 203).status, 6666);
    EXPECT_EQ(b.Notes(), a.Notes());
    EXPECT_EQ(b.TagTitles(), QStringList{QStringLiteral("work")});
    QuRecord copy;
    copy.uuid = plan;
    // ReadRecord fills the record by uuid, showing that the url and password came down to b
    // intact.
    ASSERT_EQ(b.Data().ReadRecord(copy), QuResultDone);
    EXPECT_EQ(copy.url_password, QStringLiteral("secret"));
    EXPECT_EQ(copy.url, QStringLiteral("https://plan.example/"));

    // A check sees the server's changes only when there are any.
    b.Reopen();
    // Nothing has changed on the server since b's last sync, so the check reports 0. Once a
    // uploads a third note, b's check reports 1.
    EXPECT_EQ(Run(b, 202).serverChanges, 0);
    a.Add(QStringLiteral("Third"));
    ASSERT_EQ(Run(a, 203).status, 6666);
    EXPECT_EQ(Run(b, 202).serverChanges, 1);

    // Changed on both sides: the first upload wins, the other side keeps its
    // version as a local copy and sends it next time.
    a.Edit(plan, QStringLiteral("Plan A"));
    b.Edit(plan, QStringLiteral("Plan B"));
    ASSERT_EQ(Run(a, 203).status, 6666);
    const SyncOutcome merged = Run(b, 203);
    ASSERT_EQ(merged.status, 6666);
    EXPECT_TRUE(merged.pending);
    // b's edit survives as a separate note titled "Plan B(Local copy)", while the shared note now
    // reads Plan A.
    EXPECT_EQ(b.Notes().count(QStringLiteral("Plan B(Local copy)")), 1u);
    EXPECT_EQ(b.Notes().at(QStringLiteral("Plan A")), QStringLiteral("Plan A"));
    // This run uploads b's local copy.
    ASSERT_EQ(Run(b, 203).status, 6666);

    // Deleted on one side.
    a.Delete(other);
    ASSERT_EQ(Run(a, 203).status, 6666);
    ASSERT_EQ(Run(b, 203).status, 6666);
    // a runs once more to take b's local copy. After it, both notebooks hold Plan A, Third and the
    // copy.
    ASSERT_EQ(Run(a, 203).status, 6666);

    // The model keeps the deleted note as a tombstone.
    EXPECT_TRUE(model.RecordDeleted(S(other)));
    const auto notesA = a.Notes();
    EXPECT_EQ(notesA, b.Notes());
    EXPECT_EQ(notesA.count(QStringLiteral("Other")), 0u);
    EXPECT_EQ(notesA.count(QStringLiteral("Plan B(Local copy)")), 1u);
    EXPECT_EQ(notesA.size(), 3u);
    EXPECT_EQ(a.TagTitles(), b.TagTitles());
    // Both sides end with no unsynced record, an empty deletions journal and the notebook marked
    // synced.
    for (ClientNotebook* book : {&a, &b}) {
        EXPECT_EQ(book->Count(QStringLiteral("SELECT count(*) FROM records WHERE synced=0")), 0);
        EXPECT_EQ(book->Count(QStringLiteral("SELECT count(*) FROM deletes")), 0);
        EXPECT_EQ(book->ConfigValue(QStringLiteral("synced")), QStringLiteral("1"));
    }
    m_server.UseModel(nullptr);
}

TEST_F(SyncTest, AnUploadWhoseAcknowledgementWasLostMakesNoDuplicates)
{
    ModelNotebook model;
    m_server.UseModel(&model);
    ClientNotebook a(FilePath(QStringLiteral("a.qudbx")));
    const QString plan = a.Add(QStringLiteral("Plan"), QStringLiteral("https://plan.example/"), QStringLiteral("me"),
                               QStringLiteral("secret"));
    a.Add(QStringLiteral("Other\nbody"));
    a.Tag(plan, QStringLiteral("work"));
    // The server applies the upload; its acknowledgement never arrives.
    model.lostAcks = 1;
    // The model applies the upload but closes instead of acknowledging, so the client sees 7.
    EXPECT_EQ(Run(a, 203).status, 7);
    EXPECT_EQ(model.Records().size(), 2u);
    const auto before = a.Notes();

    // The next sync gets its own changes back as the server's: the same
    // records, so no copies; everything ends synced.
    const SyncOutcome again = Run(a, 203);
    ASSERT_EQ(again.status, 6666);
    EXPECT_FALSE(again.pending);
    EXPECT_EQ(a.Notes(), before);
    EXPECT_EQ(a.Count(QStringLiteral("SELECT count(*) FROM records WHERE synced=0")), 0);
    EXPECT_EQ(a.ConfigValue(QStringLiteral("synced")), QStringLiteral("1"));
    // The retried upload replaced the model's two records; it did not add to them.
    EXPECT_EQ(model.Records().size(), 2u);
    // A fresh notebook pulls exactly the same notes.
    ClientNotebook b(FilePath(QStringLiteral("b.qudbx")));
    ASSERT_EQ(Run(b, 203).status, 6666);
    EXPECT_EQ(b.Notes(), before);
    m_server.UseModel(nullptr);
}

TEST_F(SyncTest, ChangesLargerThanAFrameGoUpOverSeveralSyncs)
{
    // 30,000 records at the real frame limit: each note carries 96 random
    // bytes, so that the upload takes three frames or so. Written directly
    // in their stored forms, in one transaction, to keep the test quick.
    ModelNotebook model;
    m_server.UseModel(&model);
    ClientNotebook book(FilePath(QStringLiteral("large.qudbx")));
    // 96 random bytes give exactly 128 base64url characters per note, and 30,000 such notes cannot
    // go up in one frame.
    constexpr int kRecords = 30000;
    constexpr int kDeletes = 300;
    std::map<std::string, QString> docs;
    // The notebook key, used to encrypt titles and bodies in the form the store keeps them.
    const QString& k = book.Key();
    db::RunInTransaction(book.Connection(), [&] {
        uint8_t bytes[96];
        for (int i = 0; i < kRecords; ++i) {
            ASSERT_TRUE(RandomBytes(bytes, sizeof(bytes)));
            const QString uuid = NewRecordId();
            const QString doc = QStringLiteral("Note %1\n").arg(i)
                + QString::fromLatin1(Base64UrlEncode(bytes, sizeof(bytes)).c_str());
            // Each note's plain text, to check the model's copy against.
            docs[S(uuid)] = doc;
            const QString title = CryptField(TitleFromNote(doc), k, true);
            book.Connection().ExecSQL(
                QStringLiteral("INSERT INTO records (uuid,created_at,doc_size,record_md5,title,doc) "
                               "VALUES (:u,1700000000,:s,:m,:t,:d)"),
                {{":u", uuid},
                 {":s", int(doc.size())},
                 {":m", RecordMd5(doc, QString(), QString())},
                 {":t", title},
                 {":d", CryptContent(doc, k, true, true)}});
            book.Connection().ExecSQL(
                QStringLiteral("INSERT INTO record_headers (uuid,created_at,title,titleex) VALUES (:u,1700000000,:t,:te)"),
                {{":u", uuid}, {":t", title}, {":te", TitleSearchKey(TitleFromNote(doc), k)}});
        }
        // 300 journalled deletions of uuids that were never records; the journal must be empty at
        // the end.
        for (int i = 0; i < kDeletes; ++i)
            book.Connection().ExecSQL(QStringLiteral("INSERT INTO deletes (uuid,type) VALUES (:u,0)"),
                                      {{":u", NewRecordId()}});
    });
    // The test's own connection closes before the session opens the file, and MarkUnsynced makes
    // the config say there are changes to send.
    book.Connection().Close();
    book.Data().MarkUnsynced();

    // Collecting and sealing this many records is slow under the sanitizers
    // on a loaded machine: the time-outs are the program's own.
    QuSyncOptions options = Options();
    // Both time-outs from Options() are replaced with the defaults of QuSyncOptions.
    options.readTimeoutMs = QuSyncOptions().readTimeoutMs;
    options.sessionTimeoutMs = QuSyncOptions().sessionTimeoutMs;
    const std::vector<SyncOutcome> rounds = RunRounds(book, options);
    ASSERT_EQ(rounds.back().status, 6666);
    EXPECT_FALSE(rounds.back().moreToSend);
    EXPECT_FALSE(rounds.back().pending);
    // The upload cannot fit in one frame, so there must be at least two rounds.
    EXPECT_GE(rounds.size(), 2u);
    const std::vector<SessionRecord> sessions = m_server.WaitSessions(rounds.size());
    ASSERT_EQ(sessions.size(), rounds.size());
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(sessions[i].uploaded);
        EXPECT_LE(sessions[i].uploadBytes, QuSync::kMaxSendFrame);
        // Each round after the first starts from the synced_at of the one before.
        if (i > 0) {
            // Each round committed its synced_at before the next one began.
            EXPECT_EQ(sessions[i].hello.syncedAt, rounds[i - 1].syncedAt);
        }
    }
    EXPECT_EQ(book.Count(QStringLiteral("SELECT count(*) FROM records WHERE synced=0")), 0);
    EXPECT_EQ(book.Count(QStringLiteral("SELECT count(*) FROM record_headers WHERE synced=0")), 0);
    EXPECT_EQ(book.Count(QStringLiteral("SELECT count(*) FROM deletes")), 0);
    EXPECT_EQ(book.ConfigValue(QStringLiteral("synced")), QStringLiteral("1"));

    // The server's notebook holds every record whole, each with its header.
    const auto records = model.Records();
    ASSERT_EQ(records.size(), docs.size());
    // Every record's header went up too.
    EXPECT_EQ(model.Searchs().size(), docs.size());
    // Each record's JSON must carry the note text exactly as it was written.
    for (const auto& [uuid, json] : records) {
        rapidjson::Document d;
        d.Parse(json.data(), json.size());
        ASSERT_TRUE(d.IsObject());
        ASSERT_EQ(docs.count(uuid), 1u);
        ASSERT_EQ(GetJsonString(&d, "doc"), docs.at(uuid)) << uuid;
    }
    m_server.UseModel(nullptr);
}

TEST_F(SyncTest, EveryChangeGoesUpInExactlyOneRoundWhateverTheUploadLimit)
{
    // Records of mixed sizes (a third of them random text, which does not
    // compress), some changed only in their record or only in their header,
    // tags and journalled deletions; one record too large for the smallest
    // frame. Each round must send what the last one left, never an entry
    // twice and never one that went already.
    struct Case {
        const char* name;
        uint32_t maxUploadBytes; // 0: the real frame
        // Whether note 7, the 9000-byte one, is too large for this frame.
        bool hugeTooLarge;
        // The fewest rounds this frame can take.
        std::size_t leastRounds;
    };
    // Note 7's 9000 random bytes make 12,000 base64url characters: more than 6 KiB and less than
    // 24 KiB, so only the smallest frame leaves it behind.
    const Case cases[] = {
        {"a 6 KiB frame", 6 * 1024, true, 4},
        {"a 24 KiB frame", 24 * 1024, false, 2},
        {"the real frame", 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelNotebook model;
        m_server.UseModel(&model);
        ClientNotebook book(FilePath(QString::fromLatin1(c.name) + QStringLiteral(".qudbx")));
        const QString& k = book.Key();
        std::set<std::string> records;  // records to go up
        std::set<std::string> searchs;  // headers to go up
        std::set<std::string> deletes;
        std::string huge;
        db::RunInTransaction(book.Connection(), [&] {
            uint8_t bytes[9000];
            for (int i = 0; i < 160; ++i) {
                const QString uuid = NewRecordId();
                QString doc = QStringLiteral("Note %1\n").arg(i);
                // Note 7 takes all 9000 bytes. Every third other note takes 200 + (i*37)%900
                // random bytes, so i = 3 gives 311. The rest get a run of one letter that
                // compresses well, so i = 1 gives 11 'b's.
                const std::size_t random = i == 7 ? sizeof(bytes) : i % 3 == 0 ? 200 + (i * 37) % 900 : 0;
                if (random > 0) {
                    ASSERT_TRUE(RandomBytes(bytes, random));
                    doc += QString::fromLatin1(Base64UrlEncode(bytes, random).c_str());
                } else {
                    doc += QString(i % 50 + 10, QLatin1Char('a' + i % 26));
                }
                // Every fifth only in its header, every seventh only in its record.
                const int recordSynced = i % 5 == 4 ? 1 : 0;
                const int headerSynced = i % 7 == 6 ? 1 : 0;
                if (i == 7)
                    huge = S(uuid);
                if (recordSynced == 0)
                    records.insert(S(uuid));
                if (headerSynced == 0)
                    searchs.insert(S(uuid));
                const QString title = CryptField(TitleFromNote(doc), k, true);
                book.Connection().ExecSQL(
                    QStringLiteral("INSERT INTO records (uuid,created_at,doc_size,record_md5,title,doc,synced) "
                                   "VALUES (:u,1700000000,:s,:m,:t,:d,:synced)"),
                    {{":u", uuid},
                     {":s", int(doc.size())},
                     {":m", RecordMd5(doc, QString(), QString())},
                     {":t", title},
                     {":d", CryptContent(doc, k, true, true)},
                     {":synced", recordSynced}});
                book.Connection().ExecSQL(
                    QStringLiteral("INSERT INTO record_headers (uuid,created_at,title,titleex,favorited,synced) "
                                   "VALUES (:u,1700000000,:t,:te,:f,:synced)"),
                    {{":u", uuid},
                     {":t", title},
                     {":te", TitleSearchKey(TitleFromNote(doc), k)},
                     {":f", i % 2},
                     {":synced", headerSynced}});
            }
            // 40 journalled deletions and three unsynced tags, each expected exactly once across
            // the rounds.
            for (int i = 0; i < 40; ++i) {
                const QString uuid = NewRecordId();
                deletes.insert(S(uuid));
                book.Connection().ExecSQL(QStringLiteral("INSERT INTO deletes (uuid,type) VALUES (:u,0)"),
                                          {{":u", uuid}});
            }
            for (const char* tag : {"home", "work", "later"}) {
                book.Connection().ExecSQL(
                    QStringLiteral("INSERT INTO tags (uuid,synced,counts,title) VALUES (:u,0,1,:t)"),
                    {{":u", NewRecordId()}, {":t", CryptField(QString::fromLatin1(tag), k, true)}});
            }
        });
        book.Connection().Close();
        book.Data().MarkUnsynced();
        // With the 6 KiB frame, the huge note's record and header both stay behind, so neither is
        // expected.
        if (c.hugeTooLarge) {
            records.erase(huge);
            searchs.erase(huge);
        }

        QuSyncOptions options = Options();
        // 0 keeps the real frame in force.
        options.maxUploadBytes = c.maxUploadBytes;
        // The rounds hand the rows still to send on, as the window's do.
        options.pendingRows = std::make_shared<QuPendingRows>();
        // The sessions recorded by earlier cases; this case's sessions are the ones after them.
        const std::size_t before = m_server.WaitSessions(m_server.Connections()).size();
        const std::vector<SyncOutcome> rounds = RunRounds(book, options, 200);
        ASSERT_EQ(rounds.back().status, 6666);
        EXPECT_FALSE(rounds.back().moreToSend);
        // The notebook stays pending only when the huge note was held back.
        EXPECT_EQ(rounds.back().pending, c.hugeTooLarge);
        EXPECT_GE(rounds.size(), c.leastRounds);
        std::set<QString> named;
        for (const SyncOutcome& round : rounds)
            named.insert(round.tooLarge.begin(), round.tooLarge.end());
        // Across all rounds, only the huge note is named too large, and only with the 6 KiB frame.
        EXPECT_EQ(named.size(), c.hugeTooLarge ? 1u : 0u);
        if (c.hugeTooLarge) {
            EXPECT_EQ(named.count(QString::fromStdString(huge)), 1u);
        }

        const std::vector<SessionRecord> sessions = m_server.WaitSessions(before + rounds.size());
        ASSERT_EQ(sessions.size(), before + rounds.size());
        // For each uuid, how often each array carried it over all of this case's uploads, with one
        // map per array name.
        std::map<std::string, int> sent[4];
        const char* arrays[4] = {"records", "searchs", "deleted_records", "tags"};
        for (std::size_t i = before; i < sessions.size(); ++i) {
            SCOPED_TRACE(i - before);
            ASSERT_TRUE(sessions[i].uploaded);
            EXPECT_LE(sessions[i].uploadBytes, c.maxUploadBytes > 0 ? c.maxUploadBytes : QuSync::kMaxSendFrame);
            rapidjson::Document d;
            d.Parse(sessions[i].uploadJson.data(), sessions[i].uploadJson.size());
            ASSERT_TRUE(d.IsObject());
            // Every upload must carry all four arrays, even the ones with no entries.
            for (int a = 0; a < 4; ++a) {
                const rapidjson::Value* array = GetJsonArray(&d, arrays[a]);
                ASSERT_NE(array, nullptr);
                for (const auto& entry : array->GetArray())
                    ++sent[a][S(GetJsonString(&entry, "uuid"))];
            }
        }
        auto once = [](const std::set<std::string>& uuids) {
            std::map<std::string, int> counts;
            for (const std::string& uuid : uuids)
                counts[uuid] = 1;
            return counts;
        };
        // Equal to a map of ones over the expected set: each expected uuid went up exactly once,
        // and nothing else went up.
        EXPECT_EQ(sent[0], once(records));
        EXPECT_EQ(sent[1], once(searchs));
        EXPECT_EQ(sent[2], once(deletes));
        // The tag uuids were not kept, so only their number and that each was sent once are
        // checked.
        EXPECT_EQ(sent[3].size(), 3u);
        for (const auto& [uuid, n] : sent[3])
            EXPECT_EQ(n, 1) << uuid;
        // Only the huge note stays unsynced, and only when it was held back.
        EXPECT_EQ(book.Count(QStringLiteral("SELECT count(*) FROM records WHERE synced=0")), c.hugeTooLarge ? 1 : 0);
        EXPECT_EQ(book.Count(QStringLiteral("SELECT count(*) FROM deletes")), 0);
        EXPECT_EQ(book.ConfigValue(QStringLiteral("synced")), QString::fromLatin1(c.hugeTooLarge ? "0" : "1"));
        m_server.UseModel(nullptr);
    }
}

TEST_F(SyncTest, RowsChangedBetweenRoundsGoUpInTheSameSync)
{
    // A sync whose upload takes several rounds hands the rows still to send
    // from one round to the next. Whatever writes to the notebook between
    // two rounds (this program or another) must not be missed: the changed
    // and the new rows go up before the sync ends.
    struct Case {
        const char* name;
        bool otherProgram;
        bool add; // a new record instead of an edit of one that went up
    };
    const Case cases[] = {
        {"nothing changes", false, false},
        {"this program edits a record that went up", false, false},
        {"another program edits a record that went up", true, false},
        {"this program adds a record", false, true},
        {"another program adds a record", true, true},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.name);
        // Case 0 makes no change; every other case edits or adds one row between the first round
        // and the rest.
        const bool changes = n > 0;
        ModelNotebook model;
        m_server.UseModel(&model);
        const QString path = FilePath(QStringLiteral("rounds-%1.qudbx").arg(n));
        ClientNotebook book(path);
        uint8_t bytes[600];
        // 60 notes with 600 random bytes each, 800 base64url characters apiece, cannot all fit in
        // an 8 KiB upload.
        for (int i = 0; i < 60; ++i) {
            ASSERT_TRUE(RandomBytes(bytes, sizeof(bytes)));
            book.Add(QStringLiteral("Note %1\n").arg(i) + QString::fromLatin1(Base64UrlEncode(bytes, sizeof(bytes)).c_str()));
        }
        QuSyncOptions options = Options();
        options.maxUploadBytes = 8 * 1024;
        options.pendingRows = std::make_shared<QuPendingRows>();
        // The first round leaves rows behind and records them in pendingRows.
        const SyncOutcome first = Run(book, QuSync::kFullSync, options);
        ASSERT_EQ(first.status, 6666);
        ASSERT_TRUE(first.moreToSend);
        EXPECT_TRUE(options.pendingRows->valid) << "the first round leaves the rest for the next";

        // The other program: the same file opened by a store of its own.
        db::ConnectionLock otherLock;
        db::Connection otherConnection(std::make_shared<db::KeyCache>(kTestKdf), otherLock);
        db::Security otherSecurity(otherConnection.SharedKeys(), otherLock);
        QuData other(&otherConnection, &otherSecurity);
        ASSERT_TRUE(other.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), path, QString()));
        // The cases that are not another program's write through the book's own QuData instead.
        QuData& writer = c.otherProgram ? other : book.Data();
        // A text unique to this run, so the model's copy can hold it only if the change itself
        // went up.
        const QString marker = QStringLiteral("changed between rounds %1").arg(QUuid::createUuid().toString(QUuid::Id128));
        QString changed;
        if (changes && c.add) {
            changed = AddTestRecord(writer, marker);
        } else if (changes) {
            // A row the first round already sent and marked synced, so the edit must reopen it.
            changed = book.Scalar(QStringLiteral("SELECT uuid FROM records WHERE synced=1 LIMIT 1"));
            ASSERT_FALSE(changed.isEmpty());
            QuRecord record;
            record.uuid = changed;
            ASSERT_EQ(writer.ReadRecord(record), QuResultDone);
            record.doc = marker;
            ASSERT_EQ(writer.UpdateRecord(record), QuResultDone);
        }
        // Both stores close before the remaining rounds open the file.
        other.CloseDatabase();
        book.Connection().Close();

        const std::vector<SyncOutcome> rest = RunRounds(book, options, 100);
        ASSERT_EQ(rest.back().status, 6666);
        EXPECT_FALSE(rest.back().moreToSend);
        EXPECT_EQ(book.Count(QStringLiteral("SELECT count(*) FROM records WHERE synced=0")), 0);
        EXPECT_EQ(book.Count(QStringLiteral("SELECT count(*) FROM record_headers WHERE synced=0")), 0);
        const auto records = model.Records();
        // Still one record per note: an edited note replaces its earlier upload, and an added one
        // makes 61.
        EXPECT_EQ(records.size(), 60u + (changes && c.add ? 1u : 0u));
        if (changes) {
            const auto sent = records.find(S(changed));
            ASSERT_NE(sent, records.end());
            rapidjson::Document d;
            d.Parse(sent->second.data(), sent->second.size());
            ASSERT_TRUE(d.IsObject());
            // The server's copy holds the text written between rounds, so the change went up
            // within the same sync.
            EXPECT_EQ(GetJsonString(&d, "doc"), marker);
        }
        m_server.UseModel(nullptr);
    }
}

TEST_F(SyncTest, RowsAnotherProgramChangesDuringASyncKeepTheirUnsyncedMark)
{
    // Another program writes to the notebook after the collection read the
    // rows and before the commit: what it changed went up in its older form
    // and must go up again; what it left alone is marked synced.
    struct Case {
        const char* name;
        std::function<void(QuData&, const QString& uuid)> change;
        bool record; // the record's row is the one changed, else its header
    };
    const Case cases[] = {
        {"its note text", [](QuData& other, const QString& uuid) {
             QuRecord record;
             record.uuid = uuid;
             ASSERT_EQ(other.ReadRecord(record), QuResultDone);
             record.doc = QStringLiteral("Changed by the other program");
             ASSERT_EQ(other.UpdateRecord(record), QuResultDone);
         }, true},
        {"its lock", [](QuData& other, const QString& uuid) {
             ASSERT_EQ(other.SetRecordLock(uuid, QString(), QStringLiteral("lock-pw"), QStringLiteral("hint")),
                       int(QuResultDone));
         }, true},
        {"its favourite mark", [](QuData& other, const QString& uuid) {
             ASSERT_TRUE(other.SetFavorite(true, uuid));
         }, false},
        {"its tags", [](QuData& other, const QString& uuid) {
             ASSERT_TRUE(other.SetRecordTag(uuid, QStringLiteral("later"), true));
         }, false},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.name);
        const QString path = FilePath(QStringLiteral("meanwhile-%1.qudbx").arg(n));
        ClientNotebook book(path);
        const QString changed = book.Add(QStringLiteral("Changed later"), QStringLiteral("https://example.org/a"));
        const QString kept = book.Add(QStringLiteral("Left alone"), QStringLiteral("https://example.org/b"),
                                      QStringLiteral("login"), QStringLiteral("secret"));
        // Locked before the sync, so its lock goes up now; since nothing touches it afterwards, it
        // must end synced.
        const QString locked = book.Add(QStringLiteral("Locked before"));
        ASSERT_EQ(book.Data().SetRecordLock(locked, QString(), QStringLiteral("pw"), QString()), int(QuResultDone));
        // A tag that goes up with this sync; the tags case gives it a second record.
        book.Tag(kept, QStringLiteral("later"));
        book.Connection().Close();

        db::ConnectionLock otherLock;
        db::Connection otherConnection(std::make_shared<db::KeyCache>(kTestKdf), otherLock);
        db::Security otherSecurity(otherConnection.SharedKeys(), otherLock);
        QuData other(&otherConnection, &otherSecurity);
        ASSERT_TRUE(other.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), path, QString()));
        Script script = Full(kWriteable);
        bool ran = false;
        // Runs on the server's thread after the upload has arrived and before the acknowledgement,
        // after the client collected its rows and before it commits. ran shows that the change
        // really happened inside the session.
        script.beforeAck = [&] {
            c.change(other, changed);
            other.CloseDatabase();
            ran = true;
        };
        m_server.Push(script);
        const SyncOutcome outcome = Run(book, QuSync::kFullSync);
        ASSERT_EQ(outcome.status, 6666);
        ASSERT_TRUE(ran);
        EXPECT_TRUE(outcome.pending) << "a change waits for the next sync";
        EXPECT_EQ(book.ConfigValue(QStringLiteral("synced")), QStringLiteral("0"));
        auto synced = [&](const char* table, const QString& uuid) {
            return book.Scalar(QStringLiteral("SELECT synced FROM %1 WHERE uuid=:u").arg(QLatin1String(table)),
                               {{":u", uuid}});
        };
        // The changed row keeps synced = 0, while the note's other row is marked synced. The
        // record row is the changed one in the text and lock cases, and the record_headers row in
        // the favourite and tags cases.
        EXPECT_EQ(synced("records", changed), QString::fromLatin1(c.record ? "0" : "1"));
        EXPECT_EQ(synced("record_headers", changed), QString::fromLatin1(c.record ? "1" : "0"));
        // The untouched notes, including the one locked before the sync, end fully synced.
        for (const QString& uuid : {kept, locked}) {
            EXPECT_EQ(synced("records", uuid), QStringLiteral("1")) << S(uuid);
            EXPECT_EQ(synced("record_headers", uuid), QStringLiteral("1")) << S(uuid);
        }
        // Relies on the tags case being fourth in the table. Only there does the other program tag
        // a second note with later, which changes the tag row.
        const bool tagsCase = n == 3;
        EXPECT_EQ(book.Scalar(QStringLiteral("SELECT synced FROM tags WHERE title=:t"),
                              {{":t", CryptField(QStringLiteral("later"), book.Key(), true)}}),
                  QString::fromLatin1(tagsCase ? "0" : "1"))
            << "the tag row, whose count the other program changed";
    }
}

TEST_F(ScriptedSession, FullSyncHoldsTheConnectionUntilItsCommitAndWorksOnItsOwnConfigCopy)
{
    // The server takes its time over the acknowledgement.
    Script slow = Full(kWriteable);
    // The acknowledgement never comes, so the session ends with 7 on its read time-out while the
    // server waits for the client to go.
    slow.onUpload = Act::Stall;
    m_server.Push(slow);
    const std::size_t before = m_sink.outcomes.size();
    StartSyncTask(m_host, m_sink, &m_book.Data(), 203, Options());
    // The window changes its config after the start: the session does not
    // see it.
    m_book.Data().SetSyncedAt(777);
    // Sampled while the session runs: the notebook's connection must show busy at some point, and
    // be free once the outcome is in.
    bool sawBusy = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_sink.outcomes.size() == before && std::chrono::steady_clock::now() < deadline) {
        sawBusy = sawBusy || m_book.Data().IsConnectionBusy();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    m_host.WaitIdle();
    ASSERT_EQ(m_sink.outcomes.size(), before + 1);
    EXPECT_EQ(m_sink.outcomes.back().status, 7);
    EXPECT_TRUE(sawBusy);
    EXPECT_FALSE(m_book.Data().IsConnectionBusy());
    // The hello carried 0, the synced_at from before the start, not the 777 written afterwards.
    EXPECT_EQ(m_server.WaitSessions(1).back().hello.syncedAt, 0u);
}

TEST_F(ScriptedSession, CollectionThatFailsEndsBeforeConnecting)
{
    // With the file gone the collection fails, giving 5, and the server sees no connection.
    QFile::remove(m_book.Path());
    EXPECT_EQ(Run(m_book, 203).status, 5);
    EXPECT_EQ(m_server.Connections(), 0u);
}

TEST_F(SyncTest, ARowTheCollectionSkipsKeepsTheNotebookUnsynced)
{
    struct Case {
        const char* name;
        // Spoils the notebook after two notes were added (the second one's uuid).
        void (*spoil)(ClientNotebook& book, const QString& second);
    };
    const Case cases[] = {
        {"a body that does not decode",
         [](ClientNotebook& book, const QString& second) {
             book.Exec(QStringLiteral("UPDATE records SET doc='not-a-content-form' WHERE uuid=:u"), {{":u", second}});
         }},
        {"a header column that is not a number",
         [](ClientNotebook& book, const QString& second) {
             book.Exec(QStringLiteral("UPDATE record_headers SET favorited='x' WHERE uuid=:u"), {{":u", second}});
         }},
        {"a tag collection that fails",
         [](ClientNotebook& book, const QString&) { book.Exec(QStringLiteral("DROP TABLE tags")); }},
        {"a journal collection that fails",
         [](ClientNotebook& book, const QString&) { book.Exec(QStringLiteral("DROP TABLE deletes")); }},
    };
    // Each case spoils one kind of row. The session must still succeed, commit synced_at 700 and
    // mark the sound first note synced, while the notebook as a whole stays unsynced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientNotebook book(FilePath(QString::fromLatin1(c.name) + QStringLiteral(".qudbx")));
        const QString first = book.Add(QStringLiteral("First"));
        const QString second = book.Add(QStringLiteral("Second"));
        c.spoil(book, second);
        m_server.Push(Full(kWriteable, std::nullopt, 700));
        const SyncOutcome outcome = Run(book, 203);
        EXPECT_EQ(outcome.status, 6666);
        EXPECT_EQ(outcome.syncedAt, 700u);
        EXPECT_TRUE(outcome.pending) << "the skipped change still waits";
        EXPECT_EQ(book.ConfigValue(QStringLiteral("synced")), QStringLiteral("0"));
        EXPECT_EQ(book.ConfigValue(QStringLiteral("synced_at")), QStringLiteral("700"));
        EXPECT_EQ(book.Scalar(QStringLiteral("SELECT synced FROM records WHERE uuid=:u"), {{":u", first}}),
                  QStringLiteral("1"));
        // After Reopen the config still says unsynced.
        book.Reopen();
        EXPECT_EQ(book.Data().GetConfig()->synced, 0);
    }

    // Nothing skipped: the notebook is marked synced.
    ClientNotebook clean(FilePath(QStringLiteral("clean.qudbx")));
    clean.Add(QStringLiteral("Only"));
    m_server.Push(Full(kWriteable, std::nullopt, 701));
    const SyncOutcome outcome = Run(clean, 203);
    EXPECT_EQ(outcome.status, 6666);
    EXPECT_FALSE(outcome.pending);
    // With no row skipped, the same path marks the notebook synced.
    EXPECT_EQ(clean.ConfigValue(QStringLiteral("synced")), QStringLiteral("1"));
}

TEST_F(ScriptedSession, PacedServersEndAtTheFrameAndSessionDeadlines)
{
    struct Case {
        const char* name;
        int answerADelayMs;
        int ackDelayMs;
        int dripMs;
        // The client's read time-out for one frame; 0 means no frame bound, as in the second case.
        int frameMs;
        // The client's bound on the whole session.
        int sessionMs;
        int32_t status;
        int minMs;
        int maxMs;
    };
    // Every byte of a dripping server comes well inside the frame time-out,
    // so only a bound on the whole frame ends the session; a slow server
    // that stays inside the bounds is served. A dripped answer takes many
    // seconds, so a session without the bound under test would be served
    // (status 6666); the upper bounds only tell the frame deadline from the
    // session deadline, and the bounds a session must stay inside are wide,
    // so a loaded machine cannot end it early.
    const Case cases[] = {
        {"one byte per 300 ms ends at the frame deadline", 0, 0, 300, 1000, 60000, 7, 900, 30000},
        {"one byte per 300 ms, no frame bound, ends at the session deadline", 0, 0, 300, 0, 1500, 7, 1400, 30000},
        {"answers 700 ms late, twice", 700, 700, 0, 5000, 60000, 6666, 1350, 30000},
        {"drips quickly", 0, 0, 2, 5000, 60000, 6666, 0, 30000},
        {"each frame in time, the session not", 700, 700, 0, 5000, 1200, 7, 1100, 30000},
    };
    // The frame bound ends the first case after about 1 s. With frameMs 0, only the 1.5 s session
    // bound ends the second. Two 700 ms waits, 1.4 s in all, each pass a 5 s frame bound, which
    // gives at least 1350 ms. The last case fails because those 1.4 s exceed its 1.2 s session
    // bound.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientNotebook book(FilePath(QString::fromLatin1(c.name) + QStringLiteral(".qudbx")));
        const QString uuid = book.Add(QStringLiteral("Pending note"));
        // Acknowledges with synced_at 900, so a session that is served commits and marks the note
        // synced.
        Script script = Full(kWriteable, std::nullopt, 900);
        script.answerADelayMs = c.answerADelayMs;
        script.ackDelayMs = c.ackDelayMs;
        script.dripMs = c.dripMs;
        // Every earlier session is recorded before this one starts, so the count afterwards is
        // exactly one more.
        const std::size_t sessions = m_server.WaitSessions(m_server.Connections()).size();
        m_server.Push(script);
        QuSyncOptions options = Options();
        options.readTimeoutMs = c.frameMs;
        options.sessionTimeoutMs = c.sessionMs;
        const QString before = book.Dump();

        const auto start = std::chrono::steady_clock::now();
        const SyncOutcome outcome = Run(book, 203, options);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(outcome.status, c.status);
        // The lower bounds show the session lasted as long as the pacing required; the 30 s upper
        // bound is loose.
        EXPECT_GE(took.count(), c.minMs);
        EXPECT_LE(took.count(), c.maxMs);
        const bool synced = book.Scalar(QStringLiteral("SELECT synced FROM records WHERE uuid=:u"), {{":u", uuid}})
            == QStringLiteral("1");
        // The note ends synced only when the session succeeds; a session cut off at a deadline
        // writes nothing.
        EXPECT_EQ(synced, c.status == 6666);
        if (c.status != 6666) {
            EXPECT_EQ(book.Dump(), before);
        }
        // The connection is free again even when a deadline ended the session.
        EXPECT_FALSE(book.Data().IsConnectionBusy());
        // The server has let the session go before the next case starts.
        EXPECT_EQ(m_server.WaitSessions(sessions + 1).size(), sessions + 1);
    }
}
