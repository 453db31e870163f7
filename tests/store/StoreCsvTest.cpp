// CSV export and import.
#include "StoreTestSupport.h"

#include "CodecAdapters.h"
#include "CsvTextReader.h"

#include <QFile>

#include <map>

namespace quillo::test {
namespace {

using CsvTest = StoreTest;

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << S(path);
    return file.readAll();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

struct Plain {
    QString title, url, tip, login, password, doc;
    bool favorite = false;
    bool locked = false;
    qint64 created = 0;
};

class CsvRoundTrip : public StoreTest {
protected:
    // Every record of the open notebook by title, read with password for
    // the locked ones.
    std::map<QString, Plain> Records(const QString& password = QString())
    {
        std::map<QString, Plain> out;
        RecordingView view;
        EXPECT_TRUE(m_data.LoadRecordList(QuSearch{QuViewAll, {}}, &view));
        for (const ListItem& item : view.records) {
            QuRecord record;
            record.uuid = item.uuid;
            record.password = password;
            int rc = m_data.ReadRecord(record);
            if (rc == QuResultWrongPassword) {
                record.password.clear();
                rc = m_data.ReadRecord(record);
            }
            EXPECT_EQ(rc, QuResultDone) << S(item.title);
            Plain plain{item.title, item.url, record.password_tip, record.url_account, record.url_password,
                        record.doc, item.favorite, item.locked, 0};
            plain.created = Scalar("SELECT created_at FROM records WHERE uuid = :u", {{":u", item.uuid}}).toLongLong();
            out[item.title] = plain;
        }
        return out;
    }
};

TEST_F(CsvTest, ExportIsByteExact)
{
    CreateAndOpen();
    QuRecord record;
    record.doc = "Line1\r\nSay \"hi\"\\";
    record.url = "https://x.example";
    record.url_account = "log\\";
    record.url_password = "pa\"ss\\";
    ASSERT_EQ(m_data.CreateRecord(record), QuResultDone);
    ASSERT_EQ(m_data.SetRecordLock(record.uuid, "", "pw", "h"), QuResultDone);
    ASSERT_EQ(m_data.SetRecordLock(record.uuid, "pw", "", "kept \"hint\""), QuResultDone);
    ASSERT_TRUE(m_data.SetFavorite(true, record.uuid));
    Exec("UPDATE records SET created_at = 1700000000;");

    const QString out = Path("out.csv");
    ASSERT_TRUE(m_data.ExportCsv(out));
    const QByteArray expected =
        "quillo,version:18, 1 items\r\n"
        "created time,title,url,favorited,mask,tip,login,password,content\r\n"
        "\"1700000000\",\"Line1\",\"https://x.example\",\"1\",\"\",\"kept \"\"hint\"\"\",\"log\\ \",\"pa\"\"ss\\\","
        "\"Line1\r\nSay \"\"hi\"\"\\ \"\r\n";
    EXPECT_EQ(ReadFile(out), expected);
    EXPECT_FALSE(m_connection.Connected());
}

TEST_F(CsvTest, EscapeAndTruncate)
{
    EXPECT_EQ(QuData::EscapeCsvField("a\"b"), "a\"\"b");
    EXPECT_EQ(QuData::EscapeCsvField("ends\\"), "ends\\ ");
    EXPECT_EQ(QuData::EscapeCsvField(""), "");
    EXPECT_EQ(QuData::TruncateText("abcdef", 3), "abc");
    EXPECT_EQ(QuData::TruncateText("ab", 3), "ab");
}

TEST_F(CsvTest, LayoutDetection)
{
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
        if (!source.hint.isEmpty() || !source.lock.isEmpty()) {
            ASSERT_EQ(m_data.SetRecordLock(uuid, "", source.lock.isEmpty() ? "tmp" : source.lock, source.hint),
                      QuResultDone);
            if (source.lock.isEmpty()) {
                ASSERT_EQ(m_data.SetRecordLock(uuid, "tmp", "", source.hint), QuResultDone);
            }
        }
        ASSERT_TRUE(m_data.SetFavorite(source.favorite, uuid));
        ASSERT_TRUE(m_data.SetRecordTag(uuid, "tagged", true));
        Exec("UPDATE records SET created_at = :c WHERE uuid = :u", {{":c", source.created}, {":u", uuid}});
    }
    const QString lockedMask = Scalar("SELECT password_mask FROM records WHERE password_mask != ''");
    const auto before = Records("lockpw");
    const QString csv = Path("all.csv");
    ASSERT_TRUE(m_data.ExportCsv(csv));

    CreateAndOpen("b.qudbx", "other");
    ASSERT_TRUE(m_data.ImportCsv(csv)) << S(m_log.join('\n'));
    EXPECT_TRUE(m_data.NeedsSync());
    const auto after = Records("lockpw");
    ASSERT_EQ(after.size(), before.size());
    auto appended = [](const QString& value) { return value.endsWith('\\') ? value + ' ' : value; };
    for (const auto& [title, was] : before) {
        ASSERT_TRUE(after.count(appended(title))) << S(title);
        const Plain& now = after.at(appended(title));
        EXPECT_EQ(now.url, appended(was.url)) << S(title);
        EXPECT_EQ(now.tip, appended(was.tip)) << S(title);
        EXPECT_EQ(now.favorite, was.favorite) << S(title);
        EXPECT_EQ(now.locked, was.locked) << S(title);
        EXPECT_EQ(now.created, was.created) << S(title);
        if (was.locked) {
            // Stored forms travel as they are and open with the old password.
            EXPECT_EQ(now.login, was.login);
            EXPECT_EQ(now.password, was.password);
            EXPECT_EQ(now.doc, was.doc);
        } else {
            EXPECT_EQ(now.login, appended(was.login)) << S(title);
            EXPECT_EQ(now.password, was.password) << S(title); // quote doubling only
            EXPECT_EQ(now.doc, appended(was.doc).trimmed()) << S(title); // content is trimmed on import
        }
    }
    EXPECT_EQ(Scalar("SELECT password_mask FROM records WHERE password_mask != ''", {}), lockedMask);
    EXPECT_EQ(Count("SELECT count(*) FROM record_headers WHERE tags != ''"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM records WHERE synced != 0"), 0);

    // The same file with LF line ends imports the same records again.
    QByteArray lf = ReadFile(csv);
    lf.replace("\r\n", "\n");
    WriteFile(Path("lf.csv"), lf);
    ASSERT_TRUE(m_data.ImportCsv(Path("lf.csv")));
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 2 * static_cast<qint64>(before.size()));
    // And with a byte-order mark.
    WriteFile(Path("bom.csv"), "\xEF\xBB\xBF" + ReadFile(csv));
    ASSERT_TRUE(m_data.ImportCsv(Path("bom.csv")));
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 3 * static_cast<qint64>(before.size()));
}

TEST_F(CsvRoundTrip, ElevenColumnLayout)
{
    CreateAndOpen();
    const QString mask = MakePasswordMask("pw");
    const QString sk = "not the session key";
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
    EXPECT_EQ(Count("SELECT doc_size FROM records WHERE created_at = 1500000000"), 11); // column 5 ignored
    const Plain& shut = records.at("Shut");
    EXPECT_TRUE(shut.locked);
    EXPECT_EQ(shut.doc, "shut body");
    EXPECT_EQ(shut.password, "p");
    EXPECT_EQ(Count("SELECT doc_size FROM records WHERE created_at = 1500000001"), 5);
}

TEST_F(CsvRoundTrip, RowsAreCutSkippedOrFilledIn)
{
    CreateAndOpen();
    const QString longDoc(102500, QChar('x'));
    const QByteArray head = "quillo,version:18, 9 items\r\ncreated time,title,url,favorited,mask,tip,login,password,content\r\n";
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
    EXPECT_EQ(records.at("Long").doc.size(), 102400);
    EXPECT_EQ(records.at("From title").doc, "From title");
    EXPECT_EQ(records.at("https://only.example").doc, "https://only.example");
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
    EXPECT_FALSE(m_data.ImportCsv(Path("missing.csv")));
    EXPECT_EQ(m_log.size(), 1);
    EXPECT_FALSE(m_connection.Connected());
}

TEST_F(CsvTest, EmptyNotebookExportsAnEmptyFile)
{
    CreateAndOpen();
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
    Exec("UPDATE records SET doc = 'not-a-stored-form';");
    EXPECT_FALSE(m_data.ExportCsv(out));
    EXPECT_EQ(ReadFile(out), good);
    EXPECT_EQ(QDir(m_dir.path()).entryList({"backup*"}, QDir::Files | QDir::Hidden), QStringList{"backup.csv"});
    EXPECT_FALSE(m_data.ExportCsv(Path("no/such/folder/out.csv")));
}

TEST_F(CsvTest, ALineEndingInAQuoteSplitsTheNote)
{
    CreateAndOpen("a.qudbx");
    AddRecord("first \"part\"\r\n\"second part");
    ASSERT_TRUE(m_data.ExportCsv(Path("split.csv")));
    CreateAndOpen("b.qudbx");
    ASSERT_TRUE(m_data.ImportCsv(Path("split.csv")));
    QuRecord record;
    const QStringList uuids = List(QuViewAll);
    ASSERT_EQ(uuids.size(), 1);
    record.uuid = uuids[0];
    ASSERT_EQ(m_data.ReadRecord(record), QuResultDone);
    EXPECT_EQ(record.doc, "first \"part");
}

} // namespace
} // namespace quillo::test
