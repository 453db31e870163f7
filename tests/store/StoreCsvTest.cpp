// CSV export and import.
#include "StoreTestSupport.h"

#include "codec/CodecAdapters.h"
#include "store/CsvTextReader.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

namespace quillo::test {
namespace {

// Fixture for tests that compare note texts; SortedDocs lists every record with QuViewAll, reads
// each with ReadRecord, and fails the test on any result other than QuResultDone.
class CsvTest : public StoreTest {
protected:
    // The note texts of every record of the open notebook, sorted.
    QStringList SortedDocs()
    {
        QStringList docs;
        for (const QString& uuid : List(QuViewAll)) {
            QuRecord record;
            record.uuid = uuid;
            EXPECT_EQ(m_data.ReadRecord(record), QuResultDone);
            docs << record.doc;
        }
        // Sorting makes the list comparable with a fixed expected list whatever order the listing
        // returns.
        docs.sort();
        return docs;
    }
};

// The writing end of a FIFO, opened each time a reader opens the FIFO and
// closed at once: a reader that opened it (waiting for a writer, as an open
// without O_NONBLOCK does) reads its end instead of waiting for good.
class FifoWriter {
public:
    // The thread starts from the member initializer list. It reads m_fifo and m_stop, which are
    // declared before m_thread and so are constructed before the thread runs.
    explicit FifoWriter(const QString& fifo)
        : m_fifo(QFile::encodeName(fifo)), m_thread([this] {
              for (;;) {
                  // Without O_NONBLOCK this open blocks until some reader opens the FIFO, so the
                  // loop wakes once for each reader.
                  const int fd = ::open(m_fifo.constData(), O_WRONLY | O_CLOEXEC);
                  // The flag is read only after open returns. The destructor's own reader open is
                  // what releases the last blocked open, so the thread can see the flag and
                  // return.
                  if (m_stop) {
                      if (fd >= 0) {
                          ::close(fd);
                      }
                      return;
                  }
                  // Closing at once gives the reader end-of-file instead of a wait. An open
                  // interrupted by a signal is retried; any other failure ends the thread.
                  if (fd >= 0) {
                      ::close(fd);
                  } else if (errno != EINTR) {
                      return;
                  }
              }
          })
    {
    }
    // The writer's open ends when the reader here opens the FIFO.
    ~FifoWriter()
    {
        // The flag must be set before the reader opens. Otherwise the woken writer would loop back
        // and block again, and join would never return.
        m_stop = true;
        // O_NONBLOCK lets this read-only open return at once while the writer thread is still
        // blocked in its own open.
        const int reader = ::open(m_fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_thread.join();
        if (reader >= 0) {
            ::close(reader);
        }
    }
    // Not copyable: the thread's lambda captures this, so a copy would leave the thread bound to
    // the old object.
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

private:
    QByteArray m_fifo;
    // Atomic because the destructor's thread writes it while the writer thread reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Plain values of one record, built from both the list item and the read record, so records can be
// compared across two notebooks.
struct Plain {
    QString title, url, tip, login, password, doc;
    bool favorite = false;
    bool locked = false;
    qint64 created = 0;
};

// Fixture for round trips; Records maps every record of the open notebook by title.
class CsvRoundTrip : public StoreTest {
protected:
    // Every record of the open notebook by title, read with password for
    // the locked ones.
    std::map<QString, Plain> Records(const QString& password = QString())
    {
        std::map<QString, Plain> out;
        RecordingView view;
        // The RecordingView collects the list items, which give title, url, favorite and locked.
        EXPECT_TRUE(m_data.LoadRecordList(QuSearch{QuViewAll, {}}, &view));
        for (const ListItem& item : view.records) {
            QuRecord record;
            record.uuid = item.uuid;
            record.password = password;
            // The given password is tried first. On QuResultWrongPassword the read is repeated
            // with no password, so one call serves a notebook that mixes locked and open records.
            int rc = m_data.ReadRecord(record);
            if (rc == QuResultWrongPassword) {
                record.password.clear();
                rc = m_data.ReadRecord(record);
            }
            EXPECT_EQ(rc, QuResultDone) << S(item.title);
            Plain plain{item.title, item.url, record.password_tip, record.url_account, record.url_password,
                        record.doc, item.favorite, item.locked, 0};
            // created_at is read straight from the records table.
            plain.created = Scalar("SELECT created_at FROM records WHERE uuid = :u", {{":u", item.uuid}}).toLongLong();
            // Keyed by title, so a later record with the same title replaces an earlier one; the
            // callers use distinct titles.
            out[item.title] = plain;
        }
        return out;
    }
};

// Fixes the exact bytes of an export: quoting, escapes, line ends and column order.
TEST_F(CsvTest, ExportIsByteExact)
{
    CreateAndOpen();
    QuRecord record;
    // The note holds a CRLF, a quote and a final backslash, which exercise every escape rule at
    // once.
    record.doc = "Line1\r\nSay \"hi\"\\";
    record.url = "https://x.example";
    record.url_account = "log\\";
    record.url_password = "pa\"ss\\";
    ASSERT_EQ(m_data.CreateRecord(record), QuResultDone);
    // Locking with "pw", then unlocking with the hint changed, leaves an open record that still
    // has a tip. The expected mask column is therefore empty.
    ASSERT_EQ(m_data.SetRecordLock(record.uuid, "", "pw", "h"), QuResultDone);
    ASSERT_EQ(m_data.SetRecordLock(record.uuid, "pw", "", "kept \"hint\""), QuResultDone);
    ASSERT_TRUE(m_data.SetFavorite(true, record.uuid));
    // A fixed creation time makes the first column predictable.
    Exec("UPDATE records SET created_at = 1700000000;");

    const QString out = Path("out.csv");
    ASSERT_TRUE(m_data.ExportCsv(out));
    // Every field is quoted and inner quotes are doubled. A final backslash gains a space. The
    // title is the note's first line, and the CRLF inside the content is kept as it is.
    const QByteArray expected =
        "quillo,version:18, 1 items\r\n"
        "created time,title,url,favorited,mask,tip,login,password,content\r\n"
        "\"1700000000\",\"Line1\",\"https://x.example\",\"1\",\"\",\"kept \"\"hint\"\"\",\"log\\ \",\"pa\"\"ss\\\","
        "\"Line1\r\nSay \"\"hi\"\"\\ \"\r\n";
    EXPECT_EQ(ReadFile(out), expected);
    // The test expects the export to leave m_connection disconnected.
    EXPECT_FALSE(m_connection.Connected());
}

// The export finds each record's header however the two tables store their
// rows: headers rewritten by a sync come later than their records, a record
// may have lost its header, a header may have no record.
TEST_F(CsvTest, ExportPairsEveryRecordWithItsOwnHeaderInTheRecordsOrder)
{
    CreateAndOpen();
    const char* urls[] = {"https://one.example", "", "https://three.example", "https://four.example", ""};
    QStringList uuids;
    for (int i = 0; i < 5; ++i) {
        uuids << AddTestRecord(m_data, QStringLiteral("Note %1").arg(i + 1), QString::fromLatin1(urls[i]));
        // Notes 1, 3 and 5 are favorited.
        if (i % 2 == 0) {
            ASSERT_TRUE(m_data.SetFavorite(true, uuids.back()));
        }
    }
    Exec("UPDATE records SET created_at = 1700000000;");
    // Records stored in the order 5, 2, 4, 1, 3; headers in the reverse of
    // their creation; record 3 without a header; a header without a record
    // first of all.
    Exec("UPDATE records SET rowid = 500 + (rowid * 3) % 5;");
    // 1000 - rowid reverses the headers' order.
    Exec("UPDATE record_headers SET rowid = 1000 - rowid;");
    Exec("DELETE FROM record_headers WHERE uuid = :uuid;", {{":uuid", uuids[2]}});
    // Rowid 1 puts this orphan header before all the others. The expected output has no line for
    // it.
    Exec("INSERT INTO record_headers (rowid, uuid, url, favorited) VALUES (1, 'OrphanOrphanOrphanOrph', 'x', 1);");

    const QString out = Path("out.csv");
    ASSERT_TRUE(m_data.ExportCsv(out));
    QByteArray expected = "quillo,version:18, 5 items\r\n"
                          "created time,title,url,favorited,mask,tip,login,password,content\r\n";
    // The records' rowid order, 0-based: notes 5, 2, 4, 1, 3.
    for (int i : {4, 1, 3, 0, 2}) {
        // Note 3 lost its header, so its url is empty and favorited is "0" even though it was
        // favorited.
        const bool header = i != 2;
        expected += "\"1700000000\",\"Note " + QByteArray::number(i + 1) + "\",\""
                    + QByteArray(header ? urls[i] : "") + "\",\"" + (header && i % 2 == 0 ? "1" : "0")
                    + "\",\"\",\"\",\"\",\"\",\"Note " + QByteArray::number(i + 1) + "\"\r\n";
    }
    EXPECT_EQ(ReadFile(out), expected);
}

TEST_F(CsvTest, EscapeAndTruncate)
{
    // A quote is doubled. A final backslash gets one space. A backslash already followed by spaces
    // gets one more space, while a plain final space is left alone.
    EXPECT_EQ(QuData::EscapeCsvField("a\"b"), "a\"\"b");
    EXPECT_EQ(QuData::EscapeCsvField("ends\\"), "ends\\ ");
    EXPECT_EQ(QuData::EscapeCsvField("ends\\ "), "ends\\  ");
    EXPECT_EQ(QuData::EscapeCsvField("ends "), "ends ");
    EXPECT_EQ(QuData::EscapeCsvField(""), "");
    // TruncateText keeps at most the given count of characters and leaves shorter text unchanged.
    EXPECT_EQ(QuData::TruncateText("abcdef", 3), "abc");
    EXPECT_EQ(QuData::TruncateText("ab", 3), "ab");
}

TEST_F(CsvTest, LayoutDetection)
{
    // Expected layouts: 9 for this program's column line with CRLF or LF ends, 11 for a first line
    // of eleven fields, and 0 for anything else, including an empty text.
    struct Case {
        QString text;
        int layout;
    } cases[] = {
        {"quillo,version:18, 2 items\r\ncreated time,title,url,favorited,mask,tip,login,password,content\r\n", 9},
        {"quillo,version:18, 2 items\ncreated time,title,url,favorited,mask,tip,login,password,content\n", 9},
        {"a,b,c,d,e,f,g,h,i,j,k\r\n", 11},
        {"quillo,version:18, 2 items\r\ntoo,few\r\n", 0},
        {"one line without commas", 0},
        {"", 0},
    };
    for (const Case& item : cases) {
        CsvTextReader reader(item.text);
        EXPECT_EQ(QuData::DetectCsvLayout(reader), item.layout) << S(item.text);
    }
}

TEST_F(CsvRoundTrip, ExportThenImportIntoAnotherNotebook)
{
    CreateAndOpen("a.qudbx");
    struct Source {
        QString doc, url, login, password, hint;
        bool favorite;
        QString lock;
        qint64 created;
    } sources[] = {
        {"Plain note", "", "", "", "", false, "", 1600000001},
        {"Quotes \"inside\" here", "https://q.example/?a=\"b\"", "user \"x\"", "pw\"1", "a \"hint\"", true, "",
         1600000002},
        {"Ends with backslash\\", "https://b.example\\", "login\\", "secret\\", "hint\\", false, "", 1600000003},
        {"Multi\r\nline\r\nnote, with commas, and \u00e9\u4e2d", "", "", "", "", true, "", 1600000004},
        {"Locked body text", "https://locked.example", "agent", "hunter2", "the dog", false, "lockpw", 1600000005},
    };
    for (const Source& source : sources) {
        const QString uuid = AddRecord(source.doc, source.url, source.login, source.password);
        // A hint without a lock is set by locking with "tmp" and then unlocking with the same
        // hint, which leaves an open record with a tip.
        if (!source.hint.isEmpty() || !source.lock.isEmpty()) {
            ASSERT_EQ(m_data.SetRecordLock(uuid, "", source.lock.isEmpty() ? "tmp" : source.lock, source.hint),
                      QuResultDone);
            if (source.lock.isEmpty()) {
                ASSERT_EQ(m_data.SetRecordLock(uuid, "tmp", "", source.hint), QuResultDone);
            }
        }
        ASSERT_TRUE(m_data.SetFavorite(source.favorite, uuid));
        // The tag is set here, but the check further down expects no header with tags after the
        // import.
        ASSERT_TRUE(m_data.SetRecordTag(uuid, "tagged", true));
        Exec("UPDATE records SET created_at = :c WHERE uuid = :u", {{":c", source.created}, {":u", uuid}});
    }
    // The stored mask of the one locked record, compared after the import to show it arrives
    // unchanged.
    const QString lockedMask = Scalar("SELECT password_mask FROM records WHERE password_mask != ''");
    const auto before = Records("lockpw");
    const QString csv = Path("all.csv");
    ASSERT_TRUE(m_data.ExportCsv(csv));

    // The second notebook has another password, yet Records("lockpw") still opens the locked
    // record there.
    CreateAndOpen("b.qudbx", "other");
    ASSERT_TRUE(m_data.ImportCsv(csv)) << S(m_log.join('\n'));
    // An import marks the notebook as needing a sync, while every imported record still has synced
    // = 0.
    EXPECT_TRUE(m_data.NeedsSync());
    const auto after = Records("lockpw");
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [title, was] : before) {
        ASSERT_TRUE(after.count(title)) << S(title);
        const Plain& now = after.at(title);
        EXPECT_EQ(now.url, was.url) << S(title);
        EXPECT_EQ(now.tip, was.tip) << S(title);
        EXPECT_EQ(now.favorite, was.favorite) << S(title);
        EXPECT_EQ(now.locked, was.locked) << S(title);
        EXPECT_EQ(now.created, was.created) << S(title);
        // Locked records' stored forms travel as they are and open with the
        // old password.
        EXPECT_EQ(now.login, was.login) << S(title);
        EXPECT_EQ(now.password, was.password) << S(title);
        EXPECT_EQ(now.doc, was.doc) << S(title);
    }
    EXPECT_EQ(Scalar("SELECT password_mask FROM records WHERE password_mask != ''", {}), lockedMask);
    EXPECT_EQ(Count("SELECT count(*) FROM record_headers WHERE tags != ''"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM records WHERE synced != 0"), 0);

    // The same file with LF line ends imports the same records again.
    QByteArray lf = ReadFile(csv);
    lf.replace("\r\n", "\n");
    WriteFile(Path("lf.csv"), lf);
    ASSERT_TRUE(m_data.ImportCsv(Path("lf.csv")));
    // The import does not merge duplicates: each import of the same file adds every record again.
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 2 * static_cast<qint64>(before.size()));
    // And with a byte-order mark.
    WriteFile(Path("bom.csv"), "\xEF\xBB\xBF" + ReadFile(csv));
    ASSERT_TRUE(m_data.ImportCsv(Path("bom.csv")));
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 3 * static_cast<qint64>(before.size()));
}

TEST_F(CsvRoundTrip, ElevenColumnLayout)
{
    CreateAndOpen();
    // The mask and the stored forms made with "pw" let the second row arrive as a locked record
    // that opens with "pw".
    const QString mask = MakePasswordMask("pw");
    const QString sk = "not the session key";
    // Columns as this test reads them: time, title, url, favorite, an unused column, a size, mask,
    // tip, login, password, content.
    const QByteArray file =
        "c0,c1,c2,c3,c4,c5,c6,c7,c8,c9,c10\r\n"
        "\"1500000000\",\"Eleven\",\"https://e.example\",\"1\",\"x\",\"999\",\"\",\"tip\",\"login\",\"pw\",\"eleven body\"\r\n"
        "\"1500000001\",\"Shut\",\"\",\"0\",\"x\",\"5\",\"" + mask.toUtf8() + "\",\"h\",\""
        + CryptContent("l", "pw", true, false).toUtf8() + "\",\"" + CryptContent("p", "pw", true, false).toUtf8()
        + "\",\"" + CryptContent("shut body", "pw", true, true).toUtf8() + "\"\r\n";
    WriteFile(Path("eleven.csv"), file);
    ASSERT_TRUE(m_data.ImportCsv(Path("eleven.csv"))) << S(m_log.join('\n'));
    const auto records = Records("pw");
    ASSERT_EQ(records.size(), 2u);
    const Plain& open = records.at("Eleven");
    EXPECT_EQ(open.doc, "eleven body");
    EXPECT_EQ(open.login, "login");
    EXPECT_TRUE(open.favorite);
    EXPECT_EQ(open.created, 1500000000);
    // doc_size is 11, the length of "eleven body", not the 999 the row gives.
    EXPECT_EQ(Count("SELECT doc_size FROM records WHERE created_at = 1500000000"), 11); // column 5 ignored
    const Plain& shut = records.at("Shut");
    EXPECT_TRUE(shut.locked);
    EXPECT_EQ(shut.doc, "shut body");
    EXPECT_EQ(shut.password, "p");
    // The locked row's doc_size is 5, the value in its sixth column, not the 9 characters of its
    // body.
    EXPECT_EQ(Count("SELECT doc_size FROM records WHERE created_at = 1500000001"), 5);
}

TEST_F(CsvRoundTrip, RowsAreCutSkippedOrFilledIn)
{
    CreateAndOpen();
    const QString longDoc(102500, QChar('x'));
    // A file of another writer: its first line is not the one this program
    // writes.
    const QByteArray head = "notes,version:3, 9 items\r\ncreated time,title,url,favorited,mask,tip,login,password,content\r\n";
    // Six rows arrive as four records. "Twenty-one" is dropped for its 21-character mask and "Few"
    // for having only three values.
    const QByteArray rows =
        "\"1\",\"Long\",\"\",\"0\",\"\",\"\",\"\",\"\",\"" + longDoc.toUtf8() + "\"\r\n"
        "\"2\",\"Twenty-one\",\"\",\"0\",\"" + QByteArray(21, 'A') + "\",\"\",\"\",\"\",\"skipped\"\r\n"
        "\"3\",\"From title\",\"\",\"0\",\"\",\"\",\"\",\"\",\"\"\r\n"
        "\"4\",\"\",\"https://only.example\",\"0\",\"\",\"\",\"\",\"\",\"\"\r\n"
        "\"5\",\"Few\",\"values\"\r\n"
        "\"6\",\"" + QByteArray(130, 't') + "\",\"\",\"0\",\"\",\"" + QByteArray(70, 'h') + "\",\"" + QByteArray(70, 'l')
        + "\",\"" + QByteArray(70, 'p') + "\",\"  trimmed  \"\r\n";
    WriteFile(Path("rows.csv"), head + rows);
    ASSERT_TRUE(m_data.ImportCsv(Path("rows.csv")));
    const auto records = Records();
    ASSERT_EQ(records.size(), 4u);
    // A 102,500-character note is cut to 102,400.
    EXPECT_EQ(records.at("Long").doc.size(), 102400);
    // An empty note takes the title as its text. With the title also empty, the url serves as both
    // title and note.
    EXPECT_EQ(records.at("From title").doc, "From title");
    EXPECT_EQ(records.at("https://only.example").doc, "https://only.example");
    // The title is cut from 130 to 127 characters; tip, login and password are cut from 70 to 63,
    // and the note is trimmed.
    const Plain& cut = records.at(QString(127, 't'));
    EXPECT_EQ(cut.tip, QString(63, 'h'));
    EXPECT_EQ(cut.login, QString(63, 'l'));
    EXPECT_EQ(cut.password, QString(63, 'p'));
    EXPECT_EQ(cut.doc, "trimmed");
    // The digest is over the plain values as stored.
    EXPECT_EQ(Scalar("SELECT record_md5 FROM records WHERE created_at = 6"),
              RecordMd5("trimmed", QString(63, 'l'), QString(63, 'p')));
}

TEST_F(CsvTest, ImportFailures)
{
    CreateAndOpen();
    // Marking the notebook synced and reopening makes NeedsSync start false, so the final check
    // shows that failed imports leave it unmarked.
    Exec("UPDATE config SET value = '1' WHERE name = 'synced';");
    ASSERT_TRUE(Open());
    const QByteArray head = "quillo,version:18, 1 items\r\ncreated time,title,url,favorited,mask,tip,login,password,content\r\n";
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", ""},
        {"other layout", "just,one\r\nline\r\n"},
        {"bad number", head + "\"1\",\"ok\",\"\",\"0\",\"\",\"\",\"\",\"\",\"ok\"\r\n"
                              "\"12x\",\"bad\",\"\",\"0\",\"\",\"\",\"\",\"\",\"bad\"\r\n"},
        {"nothing storable", head + "\"1\",\"short mask\",\"\",\"0\",\"abc\",\"\",\"\",\"\",\"x\"\r\n"},
        {"header only", head},
    };
    for (const Case& item : cases) {
        const QString path = Path(QString::fromLatin1(item.name) + ".csv");
        WriteFile(path, item.bytes);
        EXPECT_FALSE(m_data.ImportCsv(path)) << item.name;
    }
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM record_headers"), 0);
    EXPECT_FALSE(m_data.NeedsSync());
    m_log.clear();
    // A missing file fails with exactly one log line and leaves the connection closed.
    EXPECT_FALSE(m_data.ImportCsv(Path("missing.csv")));
    EXPECT_EQ(m_log.size(), 1);
    EXPECT_FALSE(m_connection.Connected());
}

TEST_F(CsvTest, EmptyNotebookExportsAnEmptyFile)
{
    CreateAndOpen();
    // An empty notebook exports a zero-byte file, with not even the header lines, and that file is
    // refused on import.
    ASSERT_TRUE(m_data.ExportCsv(Path("empty.csv")));
    EXPECT_TRUE(ReadFile(Path("empty.csv")).isEmpty());
    EXPECT_FALSE(m_data.ImportCsv(Path("empty.csv")));
}

TEST_F(CsvTest, AFailedExportKeepsTheEarlierFile)
{
    CreateAndOpen();
    AddRecord("good");
    const QString out = Path("backup.csv");
    ASSERT_TRUE(m_data.ExportCsv(out));
    const QByteArray good = ReadFile(out);
    // A note that is no stored form makes the export fail.
    Exec("UPDATE records SET doc = 'not-a-stored-form';");
    EXPECT_FALSE(m_data.ExportCsv(out));
    // The failed export leaves the earlier file's bytes as they were and no other file whose name
    // starts with backup.
    EXPECT_EQ(ReadFile(out), good);
    EXPECT_EQ(QDir(m_dir.path()).entryList({"backup*"}, QDir::Files | QDir::Hidden), QStringList{"backup.csv"});
    EXPECT_FALSE(m_data.ExportCsv(Path("no/such/folder/out.csv")));
}

TEST_F(CsvTest, WhatIsNoRegularTextFileWithinTheLimitIsRefusedUnread)
{
    CreateAndOpen();
    const QByteArray csv = "quillo,version:18, 1 items\r\ncreated time,title,url,favorited,mask,tip,login,password,content\r\n"
                           "\"1\",\"t\",\"\",\"0\",\"\",\"\",\"\",\"\",\"imported\"\r\n";
    const QString fifo = Path("pipe.csv");
    // A FIFO, a link to it and a folder, each with a .csv name, test the refusal of anything but a
    // regular file.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString linkToFifo = Path("link.csv");
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    QDir().mkpath(Path("folder.csv"));
    WriteFile(Path("limit.csv"), csv);
    // One byte more than the limit.
    WriteFile(Path("over.csv"), csv + " ");
    QByteArray wide;
    // Interleaving NULs after each ASCII byte yields UTF-16LE without a byte-order mark; the next
    // file adds the FF FE mark.
    for (const char c : csv) {
        wide += c;
        wide += '\0';
    }
    WriteFile(Path("utf16.csv"), wide);
    WriteFile(Path("utf16-mark.csv"), "\xFF\xFE" + wide);
    WriteFile(Path("binary.csv"), csv + QByteArray("\0\x01\x02", 3));
    // The limit is the exact size of csv. The roomy limit of four times that size passes every
    // other file, including the UTF-16 ones at about twice the size.
    const qint64 limit = csv.size();
    const qint64 roomy = 4 * limit;
    // Any open of the FIFO gets a writer that closes at once, so the test cannot hang if the
    // import opens it.
    const FifoWriter writer(fifo);
    const struct {
        const char* what;
        QString path;
        qint64 limit;
        int refusal;
    } cases[] = {
        {"a FIFO without a writer", fifo, roomy, QuCsvNotAFile},
        {"a link to a FIFO", linkToFifo, roomy, QuCsvNotAFile},
        {"an endless device", "/dev/urandom", roomy, QuCsvNotAFile},
        {"an empty device", "/dev/null", roomy, QuCsvNotAFile},
        {"a folder", Path("folder.csv"), roomy, QuCsvNotAFile},
        {"a file over the limit", Path("over.csv"), limit, QuCsvTooLarge},
        {"UTF-16 without its mark", Path("utf16.csv"), roomy, QuCsvNotText},
        {"a file with NUL bytes", Path("binary.csv"), roomy, QuCsvNotText},
        {"a file at the limit", Path("limit.csv"), limit, QuCsvAccepted},
        {"UTF-16 with its mark", Path("utf16-mark.csv"), roomy, QuCsvAccepted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets its own limit before importing.
        m_data.SetCsvImportLimit(c.limit);
        QuCsvReport report;
        const qint64 before = Count("SELECT count(*) FROM records");
        EXPECT_EQ(m_data.ImportCsv(c.path, &report), c.refusal == QuCsvAccepted);
        EXPECT_EQ(report.refusal, c.refusal);
        // Only an accepted file adds a record, and exactly one.
        EXPECT_EQ(Count("SELECT count(*) FROM records"), before + (c.refusal == QuCsvAccepted ? 1 : 0));
    }
    EXPECT_FALSE(m_connection.Connected());
}

TEST_F(CsvTest, ADamagedRecordIsLeftOutOfTheExportAndCounted)
{
    CreateAndOpen("a.qudbx");
    AddRecord("first good");
    const QString damaged = AddRecord("damaged", "https://damaged.example", "login");
    AddRecord("second good");
    // A login that is no stored form damages this one record only.
    Exec("UPDATE records SET url_account = 'not-a-stored-form' WHERE uuid = :u", {{":u", damaged}});
    const QString out = Path("backup.csv");
    QuCsvReport report;
    m_log.clear();
    // The export still succeeds. It counts the damaged record in report.unreadable, logs one line,
    // and writes a header counting the 2 records it kept.
    ASSERT_TRUE(m_data.ExportCsv(out, &report));
    EXPECT_EQ(report.unreadable, 1);
    EXPECT_EQ(m_log.size(), 1);
    const QByteArray bytes = ReadFile(out);
    EXPECT_TRUE(bytes.startsWith("quillo,version:18, 2 items\r\n")) << bytes.left(40).toStdString();
    EXPECT_FALSE(bytes.contains("damaged"));
    // No temporary or other file with backup in its name remains beside the export.
    EXPECT_EQ(QDir(m_dir.path()).entryList({"*backup*"}, QDir::Files | QDir::Hidden), QStringList{"backup.csv"});

    CreateAndOpen("b.qudbx");
    ASSERT_TRUE(m_data.ImportCsv(out));
    EXPECT_EQ(SortedDocs(), QStringList({"first good", "second good"}));
    // A notebook without damage reports none.
    ASSERT_TRUE(m_data.ExportCsv(out, &report));
    EXPECT_EQ(report.unreadable, 0);
}

TEST_F(CsvTest, WhatTheProgramStoresComesBackFromItsExportExactly)
{
    CreateAndOpen("a.qudbx");
    const struct Source {
        const char* what;
        QString doc, url, login, password, hint, lock;
    } sources[] = {
        {"a line ending in a quote before a line beginning with one", "first \"part\"\r\n\"second\" part\r\n\",\"\r\n\"",
         "https://q.example/\"", "\"login\"", "\"pw\"\r\n\"", "", ""},
        {"the record after it", "after the quotes", "", "", "", "", ""},
        {"an 80-character login and password", "long login", "https://login.example", QString(80, 'l'),
         QString(80, 'p'), "", ""},
        {"a 150,000-character note", QString(150000, 'n'), QString(300, 'u'), "", "", QString(100, 'h'), ""},
        {"a title, link, login and hint ending in a backslash", "Title ends\\", "https://b.example\\", "login\\",
         "secret\\", "hint\\", ""},
        {"values ending in a backslash and blanks", "Title ends\\ ", "https://b.example\\  ", "login\\ ", "secret\\ ",
         "hint\\  ", ""},
        {"blanks and line breaks around the note", "  \r\n padded note \r\n", "", " login ", " pw ", " hint ", ""},
        {"a locked record with a long hint", "locked \"note\"\\", "https://locked.example", "agent\\", "hunter2",
         QString(90, 't') + "\\", "lockpw"},
    };
    qint64 created = 1600000000;
    for (const Source& source : sources) {
        const QString uuid = AddRecord(source.doc, source.url, source.login, source.password);
        ASSERT_FALSE(uuid.isEmpty()) << source.what;
        if (!source.hint.isEmpty() || !source.lock.isEmpty()) {
            const QString lock = source.lock.isEmpty() ? QStringLiteral("tmp") : source.lock;
            ASSERT_EQ(m_data.SetRecordLock(uuid, "", lock, source.hint), QuResultDone) << source.what;
            if (source.lock.isEmpty()) {
                ASSERT_EQ(m_data.SetRecordLock(uuid, lock, "", source.hint), QuResultDone) << source.what;
            }
        }
        Exec("UPDATE records SET created_at = :c WHERE uuid = :u", {{":c", ++created}, {":u", uuid}});
    }
    // A note emptied by an update keeps no text of its own.
    {
        // Updating with only a url and no note empties the note.
        QuRecord emptied;
        emptied.uuid = AddRecord("to be emptied", "https://emptied.example");
        emptied.url = "https://emptied.example";
        ASSERT_EQ(m_data.UpdateRecord(emptied), QuResultDone);
        Exec("UPDATE records SET created_at = :c WHERE uuid = :u", {{":c", ++created}, {":u", emptied.uuid}});
    }
    // Records are keyed by creation time, because the titles are not distinct here. Each is read
    // with "lockpw" first and with no password on a wrong-password result.
    auto records = [&] {
        std::map<qint64, QuRecord> out;
        for (const QString& uuid : List(QuViewAll)) {
            QuRecord record;
            record.uuid = uuid;
            record.password = "lockpw";
            if (m_data.ReadRecord(record) == QuResultWrongPassword) {
                record.password.clear();
                EXPECT_EQ(m_data.ReadRecord(record), QuResultDone);
            }
            out[Scalar("SELECT created_at FROM records WHERE uuid = :u", {{":u", uuid}}).toLongLong()] = record;
        }
        return out;
    };
    const auto before = records();
    ASSERT_TRUE(m_data.ExportCsv(Path("backup.csv")));

    CreateAndOpen("b.qudbx", "other");
    ASSERT_TRUE(m_data.ImportCsv(Path("backup.csv"))) << S(m_log.join('\n'));
    const auto after = records();
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [time, was] : before) {
        // Sources get times 1600000001 to 1600000008 and the emptied note 1600000009. Time
        // 1600000003, for example, gives sources[2], the 80-character login.
        SCOPED_TRACE(time - 1600000000 <= qint64(std::size(sources)) ? sources[time - 1600000001].what
                                                                     : "an emptied note");
        ASSERT_TRUE(after.count(time));
        const QuRecord& now = after.at(time);
        EXPECT_EQ(now.doc, was.doc);
        EXPECT_EQ(now.url, was.url);
        EXPECT_EQ(now.url_account, was.url_account);
        EXPECT_EQ(now.url_password, was.url_password);
        EXPECT_EQ(now.password_tip, was.password_tip);
        EXPECT_EQ(now.locked, was.locked);
        // The title column holds the note's first-line title encrypted with the new notebook's
        // session key, so the import derives titles rather than copying them. For the locked
        // record the plain note text is given directly.
        EXPECT_EQ(Scalar("SELECT title FROM records WHERE created_at = :c", {{":c", time}}),
                  CryptField(TitleFromNote(was.locked ? QStringLiteral("locked \"note\"\\") : was.doc),
                             m_data.GetConfig()->session_key, true));
    }
}

TEST_F(CsvTest, ADamagedRowOfAFileCostsThatRowOnly)
{
    CreateAndOpen();
    const QByteArray head = "quillo,version:18, 4 items\r\ncreated time,title,url,favorited,mask,tip,login,password,content\r\n";
    const struct {
        const char* what;
        QByteArray row;
    } damages[] = {
        {"a quote inside a value that is not doubled",
         "\"2\",\"bad\",\"\",\"0\",\"\",\"\",\"lo\"gin\",\"\",\"damaged\"\r\n"},
        {"a value whose closing quote is missing", "\"2\",\"bad\",\"\",\"0\",\"\",\"\",\"\",\"\",\"no end\r\n"},
        {"too few values", "\"2\",\"bad\",\"\"\r\n"},
    };
    // In each case rows 1 and 3 are sound and only row 2 is damaged; a successful import that
    // keeps "first" and "third" shows the damage stays within its row.
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        const QString path = Path("damaged.csv");
        WriteFile(path, head + "\"1\",\"one\",\"\",\"0\",\"\",\"\",\"\",\"\",\"first\"\r\n" + damage.row
                            + "\"3\",\"three\",\"\",\"0\",\"\",\"\",\"\",\"\",\"third\"\r\n");
        // Clearing both tables lets each case start from an empty notebook.
        Exec("DELETE FROM records; DELETE FROM record_headers;");
        ASSERT_TRUE(m_data.ImportCsv(path));
        EXPECT_EQ(SortedDocs(), QStringList({"first", "third"}));
    }
}

} // namespace
} // namespace quillo::test
