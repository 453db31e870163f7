// Notebook files, config rows, account config writers, unsynced counts.
#include "StoreTestSupport.h"

#include "codec/CodecSettings.h"

#include "platform/core/SecretMemory.h"

#include <QFile>

#include <sqlite3.h>
#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace quillo::test {
namespace {

using CoreTest = StoreTest;

TEST_F(CoreTest, NewNotebookHoldsTheSchemaAndConfigRows)
{
    CreateAndOpen();
    // The ORDER BY rowid inside the subquery makes group_concat follow sqlite_master's creation
    // order. The expected string therefore also pins the order in which the create script makes
    // the tables. Filtering out 'sqlite_%' drops SQLite's internal tables.
    EXPECT_EQ(Scalar("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'table'"
                     " AND name NOT LIKE 'sqlite_%' ORDER BY rowid)"),
              "config,deletes,records,record_backups,tags,record_headers");
    EXPECT_EQ(Scalar("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'index'"
                     " AND name NOT LIKE 'sqlite_%' ORDER BY rowid)"),
              "searchs_idx_record_md5,searchs_idx_tsearch,searchs_idx_usearch,backups_idx_uuid");
    // Ordering by id pins the order in which the script inserts config rows: the four type 0 rows
    // come before the six type 1 rows, ten rows in all.
    EXPECT_EQ(Scalar("SELECT group_concat(type || ':' || name) FROM (SELECT type, name FROM config ORDER BY id)"),
              "0:created_at,0:synced_at,0:synced,0:db_ver,1:qusession,1:server,1:qutoken,1:notebook_uuid,"
              "1:notebook_title,1:nickname");
    const QuDbConfig* config = m_data.GetConfig();
    EXPECT_EQ(config->db_ver, 18);
    EXPECT_EQ(config->synced_at, 0);
    EXPECT_EQ(config->session_key.size(), 43);
    // created_at is only checked to lie past a fixed number of Unix seconds, so the test does not
    // depend on the current clock.
    EXPECT_GT(config->created_at, 1600000000);
    EXPECT_TRUE(m_data.IsOpen());
    EXPECT_TRUE(m_data.NeedsSync()); // a new notebook has never been synced
    // Open does not leave the shared connection connected when it returns.
    EXPECT_FALSE(m_connection.Connected());
    // Listing hidden files as well shows that no journal or temporary file is left beside the
    // notebook after create and open.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"book.qudbx"});
}

TEST_F(CoreTest, PasswordsAtCreateAndOpen)
{
    // The empty password and the default password spelled out both derive the same key, so either
    // one opens a notebook made with the other. A typed password must match exactly.
    const QString typedDefault = QString::fromLatin1(codec_settings::kDefaultDatabasePassword);
    struct Case {
        QString create, open;
        bool opens;
    } cases[] = {
        {"", "", true},
        {"", typedDefault, true},
        {typedDefault, "", true},
        {"typed", "typed", true},
        {"typed", "wrong", false},
        {"typed", "", false},
        {"", "typed", false},
    };
    int n = 0;
    for (const Case& item : cases) {
        // Each case gets its own file, p0 to p6, because CreateDatabase refuses a path that
        // already exists, as the next test shows.
        const QString name = QStringLiteral("p%1.qudbx").arg(n++);
        ASSERT_TRUE(m_data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), Path(name), item.create));
        // Without this, a key cached by an earlier case could open the file whatever password is
        // passed.
        m_keys->ForgetAll(); // every open derives its key
        EXPECT_EQ(Open(name, item.open), item.opens) << S(item.create) << " / " << S(item.open);
        // IsOpen follows the outcome of the last open: a failed open of an existing file leaves no
        // notebook open.
        EXPECT_EQ(m_data.IsOpen(), item.opens);
    }
}

TEST_F(CoreTest, CreateRefusesAnExistingFileAndBadInput)
{
    QFile existing(Path("book.qudbx"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    // The create must fail here, and the read that follows proves the existing bytes were not
    // overwritten.
    EXPECT_FALSE(m_data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), Path("book.qudbx"), ""));
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("keep me"));
    existing.close();

    EXPECT_FALSE(m_data.CreateDatabase(QString(), Path("none.qudbx"), ""));

    // A failed create leaves the open notebook working.
    CreateAndOpen("open.qudbx");
    const QString uuid = AddRecord("still here");
    // The appended statement makes the script fail after its earlier statements have run. The list
    // that follows shows the open notebook is untouched.
    EXPECT_FALSE(m_data.CreateDatabase(QString::fromUtf8(sql::kCreateScript) + "\nbroken;", Path("new.qudbx"), ""));
    EXPECT_EQ(List(QuViewAll), QStringList{uuid});
    // A QuData built without connection and security objects cannot create a notebook.
    QuData unconnected(nullptr, nullptr);
    EXPECT_FALSE(unconnected.CreateDatabase(QString::fromUtf8(sql::kCreateScript), Path("none.qudbx"), ""));
    EXPECT_FALSE(QFile::exists(Path("none.qudbx")));
}

TEST_F(CoreTest, FailedCreateLeavesNoFile)
{
    // The script already creates config, so this extra CREATE TABLE fails late, once the file
    // exists. The create must then remove the file, and the log must record the failure.
    const QString broken = QString::fromUtf8(sql::kCreateScript) + QStringLiteral("\nCREATE TABLE config (x);");
    EXPECT_FALSE(m_data.CreateDatabase(broken, Path("book.qudbx"), ""));
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(m_log.isEmpty());
}

TEST_F(CoreTest, FailedOpensLeaveNoNotebookOpenButAMissingFileChangesNothing)
{
    CreateAndOpen("a.qudbx", "pa");
    // A missing file is refused before anything changes.
    EXPECT_FALSE(Open("missing.qudbx", "pa"));
    EXPECT_TRUE(m_data.IsOpen()); // still the old notebook
    // The empty list shows that a.qudbx, which has no records, is still the one open.
    EXPECT_EQ(List(QuViewAll).size(), 0);

    ASSERT_TRUE(m_data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), Path("b.qudbx"), "pb"));
    // A wrong password on an existing file is different: it closes the notebook that was open.
    EXPECT_FALSE(Open("b.qudbx", "wrong"));
    EXPECT_FALSE(m_data.IsOpen());
    QuRecord record;
    record.doc = "x";
    // Writes report QuResultNotOpen, not a failure of their own, when nothing is open.
    EXPECT_EQ(m_data.CreateRecord(record), QuResultNotOpen);
}

TEST_F(CoreTest, PlainSqliteFileIsRefused)
{
    const QString plain = Path("plain.qudbx");
    sqlite3* db = nullptr;
    // This builds an unencrypted SQLite file holding the real schema, so only the missing
    // encryption can make the open fail.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(plain).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql::kCreateScript, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(Open("plain.qudbx", ""));
    EXPECT_FALSE(m_data.IsOpen());
}

TEST_F(CoreTest, FilesThatCannotBeNotebooksAreToldFromAWrongPassword)
{
    const auto write = [this](const char* name, const QByteArray& bytes) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    // Zero bytes and 4000 bytes are both too short to hold a notebook.
    write("empty.qudbx", QByteArray());
    write("short.qudbx", QByteArray(4000, 'x'));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(Path("plain.qudbx")).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql::kCreateScript, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    QByteArray noise(8192, Qt::Uninitialized);
    for (char& byte : noise) {
        byte = static_cast<char>(std::rand());
    }
    write("noise.qudbx", noise);
    ASSERT_TRUE(m_data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), Path("other.qudbx"), "other"));
    const struct {
        const char* name;
        QuFault fault;
    } cases[] = {{"empty.qudbx", QuFaultDamaged}, {"short.qudbx", QuFaultDamaged}, {"plain.qudbx", QuFaultDamaged},
                 // random bytes and another password cannot be told apart
                 {"noise.qudbx", QuFaultNone}, {"other.qudbx", QuFaultNone}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Open(c.name, "typed"));
        EXPECT_EQ(m_data.LastFault(), c.fault);
        EXPECT_FALSE(m_data.IsOpen());
    }
}

// Memory of the test's own that the scan below passes by: the text it looks
// for and the buffer it reads into.
class ScanArea {
public:
    // The first 4096 bytes hold the needle and the rest is the read buffer, all in 1 << 20 bytes.
    static constexpr std::size_t kSize = 1 << 20;
    // A private anonymous mapping shows up as its own rw-p range in /proc/self/maps, so
    // Occurrences can cut its addresses out of the scan. mmap reports failure as MAP_FAILED, not
    // null.
    ScanArea() : m_data(::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    ~ScanArea()
    {
        if (m_data != MAP_FAILED)
            ::munmap(m_data, kSize);
    }
    ScanArea(const ScanArea&) = delete;
    ScanArea& operator=(const ScanArea&) = delete;
    bool Valid() const { return m_data != MAP_FAILED; }
    char* Bytes() const { return static_cast<char*>(m_data); }

    // How many times the bytes at Bytes() (size of them) occur in this
    // process's writable private memory outside this area.
    int Occurrences(std::size_t size) const
    {
        const auto begin = reinterpret_cast<quintptr>(m_data);
        QFile maps(QStringLiteral("/proc/self/maps"));
        // /proc/self/mem is read with pread at virtual addresses. If either proc file cannot be
        // opened, the result is -1, which the test's comparison with 0 reports as a failure.
        const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        if (!maps.open(QIODevice::ReadOnly) || mem < 0)
            return -1;
        int found = 0;
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // Only writable private ranges are searched, such as the heap, the stacks and
            // anonymous maps; fields[1] is the permission column. Read-only mappings, such as the
            // program's text, are skipped.
            if (fields.size() < 2 || fields[1] != "rw-p")
                continue;
            const QList<QByteArray> range = fields[0].split('-');
            // The first field has the form from-to, in hexadecimal.
            const quintptr from = range.value(0).toULongLong(nullptr, 16);
            const quintptr to = range.value(1).toULongLong(nullptr, 16);
            // The sanitizers' shadow memory is vast and holds no text.
            if (to <= from || to - from > (quintptr(1) << 30))
                continue;
            // The kernel may have joined this area to its neighbours.
            if (from < begin + kSize && begin < to) {
                // When this area lies inside the range, the range is scanned on both sides of it.
                // For a range from..to that holds begin..begin+kSize, the scans cover from..begin
                // and begin+kSize..to. If the area starts the range, the first scan is empty.
                found += Scan(mem, from, begin, size) + Scan(mem, begin + kSize, to, size);
            } else {
                found += Scan(mem, from, to, size);
            }
        }
        ::close(mem);
        return found;
    }

private:
    // Scan counts the matches of the needle in [from, to) by reading chunks through pread into the
    // buffer at Bytes() + 4096.
    int Scan(int mem, quintptr from, quintptr to, std::size_t size) const
    {
        const char* needle = Bytes();
        char* buffer = Bytes() + 4096;
        // The buffer must hold chunk + size - 1 bytes. For a 28-byte needle, chunk is 1048576 -
        // 4096 - 28 = 1044452, so each read is at most 1044479 bytes and ends one byte before the
        // area does.
        const std::size_t chunk = kSize - 4096 - size;
        int found = 0;
        // Each read runs size - 1 bytes into the next, so that a text
        // across two reads is found; it is counted where it starts.
        for (quintptr at = from; at < to; at += chunk) {
            const std::size_t want = std::min<quintptr>(chunk + size - 1, to - at);
            const ssize_t got = ::pread(mem, buffer, want, static_cast<off_t>(at));
            // An unreadable address ends this range's scan, and the rest of the range is skipped.
            if (got <= 0)
                break;
            const char* end = buffer + got;
            for (const char* p = buffer;
                 (p = static_cast<const char*>(memmem(p, std::size_t(end - p), needle, size))) != nullptr; ++p) {
                // A match that starts in the overlap tail, at offset chunk or beyond, is skipped
                // here because the next read starts at that offset and counts it.
                if (std::size_t(p - buffer) < chunk)
                    ++found;
            }
        }
        return found;
    }

    void* m_data;
};

TEST_F(CoreTest, NoCopyOfTheNotebookPasswordStaysInMemoryOnceItsKeyIsKept)
{
    ScanArea area;
    ASSERT_TRUE(area.Valid());
    // The password exists only in this area and in what the store makes of
    // it (the program's own text holds it in lower case).
    const char* spelled = "the notebook password 7q2w9x";
    const std::size_t length = std::strlen(spelled);
    // Each byte is upper-cased through unsigned char, so that std::toupper never gets a negative
    // value. The needle then lives only in this area, which the scan passes by.
    for (std::size_t i = 0; i < length; ++i)
        area.Bytes()[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(spelled[i])));
    {
        QString password = QString::fromLatin1(area.Bytes(), static_cast<qsizetype>(length));
        ASSERT_TRUE(m_data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), Path("secret.qudbx"), password));
        ASSERT_TRUE(m_data.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), Path("secret.qudbx"), password));
        WipeText(password);
    }
    // This points the fixture at the notebook, as CreateAndOpen would, so that AddRecord and List
    // work on secret.qudbx.
    m_file = Path("secret.qudbx");
    // Later operations open the notebook again, with the key kept for it.
    const QString uuid = AddRecord("a note");
    EXPECT_EQ(List(QuViewAll), QStringList{uuid});

    // The password is Latin-1 text with no byte above 0x7F, so its UTF-8 form is the same 28
    // bytes.
    EXPECT_EQ(area.Occurrences(length), 0) << "copies of the password in UTF-8";
    // Widening in place runs from the last byte down, so byte i is read before positions 2i and
    // 2i+1 overwrite it. For example, i = 27 fills bytes 54 and 55 first. Putting the low byte
    // first matches QString's UTF-16 storage on a little-endian host.
    for (std::size_t i = length; i-- > 0;) {
        area.Bytes()[2 * i] = area.Bytes()[i];
        area.Bytes()[2 * i + 1] = '\0';
    }
    EXPECT_EQ(area.Occurrences(2 * length), 0) << "copies of the password in UTF-16";
}

TEST_F(CoreTest, ADamagedNotebookIsToldFromAWrongPasswordWhereItsPagesCanTell)
{
    // A notebook of many pages: the config near the front, records behind.
    CreateAndOpen("intact.qudbx", "right");
    // 120 records of about 1500 characters each spread the records over many pages behind the
    // config. The assertion below requires at least 40 pages of 4096 bytes.
    for (int i = 0; i < 120; ++i) {
        AddRecord(QStringLiteral("note %1 ").arg(i) + QString(1500, QLatin1Char('a' + i % 26)));
    }
    // The notebook is closed first, so the bytes on disk are complete when copied.
    m_data.CloseDatabase();
    const QByteArray intact = ReadFile(Path("intact.qudbx"));
    constexpr int kPage = 4096;
    ASSERT_GE(intact.size(), 40 * kPage);
    // Each call works on its own copy of the bytes, with the range at `at` overwritten, so intact
    // stays unchanged for the later cases.
    const auto damaged = [&](QByteArray bytes, int at, const QByteArray& with) {
        bytes.replace(at, with.size(), with);
        return bytes;
    };
    QByteArray noise(intact.size(), Qt::Uninitialized);
    for (char& byte : noise) {
        byte = static_cast<char>(std::rand());
    }
    const struct {
        const char* name;
        QByteArray bytes;
        // With the wrong password, every case must give QuFaultNone. Damage is only reported where
        // the right key lets the pages show it.
        QuFault right; // opened with the password it was made with
    } cases[] = {
        {"truncated to half", intact.left(intact.size() / 2), QuFaultDamaged},
        {"truncated inside page 2", intact.left(kPage + 1000), QuFaultDamaged},
        {"page 1 damaged, the rest intact", damaged(intact, 1000, QByteArray(64, '\xA5')), QuFaultDamaged},
        {"page 1 zero-filled", damaged(intact, 0, QByteArray(kPage, '\0')), QuFaultNone},
        // Nothing in these tells the right password from another one.
        {"zero-filled", QByteArray(intact.size(), '\0'), QuFaultNone},
        {"changed salt", damaged(intact, 3, QByteArray(1, char(intact[3] ^ 0x01))), QuFaultNone},
        {"random bytes", noise, QuFaultNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path("damaged.qudbx"), c.bytes);
        for (const bool right : {true, false}) {
            SCOPED_TRACE(right ? "right password" : "wrong password");
            // Cached keys are dropped so that each open derives its key from the password it is
            // given.
            m_keys->ForgetAll();
            EXPECT_FALSE(Open("damaged.qudbx", right ? "right" : "wrong"));
            // On failure, the log collected during this open is printed. It is cleared after each
            // open so the next open's messages stand alone.
            EXPECT_EQ(m_data.LastFault(), right ? c.right : QuFaultNone) << S(m_log.join('\n'));
            m_log.clear();
            EXPECT_FALSE(m_data.IsOpen());
        }
    }
    // The intact notebook still opens, and only with its password.
    m_keys->ForgetAll();
    EXPECT_FALSE(Open("intact.qudbx", "wrong"));
    EXPECT_EQ(m_data.LastFault(), QuFaultNone);
    EXPECT_TRUE(Open("intact.qudbx", "right"));
}

TEST_F(CoreTest, ADamagedPageFailsTheOperationsThatReadItAsDamage)
{
    CreateAndOpen();
    const QString uuid = AddRecord("on the page that breaks");
    // rootpage is 1-based, so the records table's root starts at byte (page - 1) * 4096. The write
    // lands 512 bytes into that page.
    const qint64 page = Count("SELECT rootpage FROM sqlite_master WHERE name = 'records'");
    ASSERT_GT(page, 1);
    {
        QFile file(m_file);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek((page - 1) * 4096 + 512));
        ASSERT_EQ(file.write(QByteArray(64, '\xA5')), 64);
    }
    m_keys->ForgetAll();
    // The open and the listing read only the config and the headers, so both succeed and no fault
    // is set.
    ASSERT_TRUE(Open()); // the config and the headers are on other pages
    EXPECT_EQ(List(QuViewAll), QStringList{uuid});
    EXPECT_EQ(m_data.LastFault(), QuFaultNone);
    QuRecord record;
    record.uuid = uuid;
    // The read of the broken page reports QuResultNotFound. Only LastFault tells this damage from
    // a record that is really missing.
    EXPECT_EQ(m_data.ReadRecord(record), QuResultNotFound);
    EXPECT_EQ(m_data.LastFault(), QuFaultDamaged);
    record.doc = "changed";
    EXPECT_EQ(m_data.UpdateRecord(record), QuResultNotFound);
    EXPECT_EQ(m_data.LastFault(), QuFaultDamaged);
    QuRecord fresh;
    fresh.doc = "new";
    // Creating a record also writes to the records table, so it fails as damage in the same way.
    EXPECT_EQ(m_data.CreateRecord(fresh), QuResultNotFound);
    EXPECT_EQ(m_data.LastFault(), QuFaultDamaged);
}

TEST_F(CoreTest, ChangeDbPasswordReKeysTheOpenNotebook)
{
    CreateAndOpen("book.qudbx", "old");
    const QString uuid = AddRecord("first note");
    // A wrong current password is refused, and the notebook stays usable under its old key.
    EXPECT_FALSE(m_data.ChangeDbPassword("wrong", "new"));
    EXPECT_EQ(List(QuViewAll), QStringList{uuid});

    ASSERT_TRUE(m_data.ChangeDbPassword("old", "new"));
    EXPECT_TRUE(m_data.IsOpen());
    EXPECT_EQ(List(QuViewAll), QStringList{uuid}); // the next operation works on the re-keyed file

    // With the cache cleared, only the new password derives a key that opens the file.
    m_keys->ForgetAll();
    EXPECT_FALSE(Open("book.qudbx", "old"));
    EXPECT_TRUE(Open("book.qudbx", "new"));
    QuRecord record;
    record.uuid = uuid;
    EXPECT_EQ(m_data.ReadRecord(record), QuResultDone);
    EXPECT_EQ(record.doc, "first note");

    // A QuData that never opened a notebook has nothing to re-key.
    QuData closed(&m_connection, &m_security);
    EXPECT_FALSE(closed.ChangeDbPassword("new", "newer"));
}

TEST_F(CoreTest, UpgradeScriptAddsVersionsToAnOlderFile)
{
    CreateAndOpen();
    const QString uuid = AddRecord("kept");
    // Dropping the table also drops its index, which makes the file look like an older version
    // that lacks both.
    Exec("DROP TABLE record_backups;");
    ASSERT_EQ(Count("SELECT count(*) FROM sqlite_master WHERE name IN ('record_backups', 'backups_idx_uuid')"), 0);
    // The open runs the upgrade script, which must add both objects back and keep the record.
    ASSERT_TRUE(Open());
    EXPECT_EQ(Count("SELECT count(*) FROM sqlite_master WHERE name IN ('record_backups', 'backups_idx_uuid')"), 2);
    EXPECT_EQ(List(QuViewAll), QStringList{uuid});
    // The ten config rows show that the upgrade adds no duplicates.
    EXPECT_EQ(Count("SELECT count(*) FROM config"), 10);
    // On a current file the script changes nothing.
    const QString schema = Scalar("SELECT group_concat(sql) FROM sqlite_master");
    ASSERT_TRUE(Open());
    EXPECT_EQ(Scalar("SELECT group_concat(sql) FROM sqlite_master"), schema);
}

TEST_F(CoreTest, ConfigRowsOfOtherNamesOrBadNumbers)
{
    CreateAndOpen();
    // An unknown row is only logged. A missing nickname row leaves the field empty instead of
    // failing the open.
    Exec("INSERT INTO config (type, name, value) VALUES (1, 'colour', 'blue');");
    Exec("DELETE FROM config WHERE name = 'nickname';");
    m_log.clear();
    ASSERT_TRUE(Open());
    EXPECT_TRUE(m_log.contains("The unknown field : colour"));
    EXPECT_EQ(m_data.GetConfig()->nickname, "");

    Exec("UPDATE config SET value = '1' WHERE name = 'synced';");
    ASSERT_TRUE(Open());
    EXPECT_FALSE(m_data.NeedsSync());

    // A number with trailing characters fails the whole open, not just the field.
    Exec("UPDATE config SET value = '12x' WHERE name = 'synced_at';");
    EXPECT_FALSE(Open());
    EXPECT_FALSE(m_data.IsOpen());
}

TEST_F(CoreTest, NotebookWithoutAReadableSessionKeyDoesNotOpen)
{
    CreateAndOpen();
    // An empty value and a value that does not unwrap each fail the open with exactly one log
    // line.
    for (const char* stored : {"", "not a wrapped key"}) {
        Exec("UPDATE config SET value = :v WHERE name = 'qusession'", {{":v", QString::fromLatin1(stored)}});
        m_log.clear();
        EXPECT_FALSE(Open()) << stored;
        EXPECT_FALSE(m_data.IsOpen());
        EXPECT_EQ(m_log.size(), 1);
    }
    // A missing session key row fails the open as well.
    Exec("DELETE FROM config WHERE name = 'qusession';");
    EXPECT_FALSE(Open());
}

TEST_F(CoreTest, AccountConfigWriters)
{
    CreateAndOpen();
    // An empty first argument is refused before anything is written.
    EXPECT_FALSE(m_data.SaveLoginToken("", "t0"));
    EXPECT_EQ(m_data.GetConfig()->token, "");
    EXPECT_TRUE(m_data.SaveLoginToken("{}", "t1"));
    EXPECT_EQ(Scalar("SELECT value FROM config WHERE name = 'qutoken'"), "t1");

    // A first argument that is not JSON is refused, and the token stays t1.
    EXPECT_FALSE(m_data.BindNotebook("not json", "t2"));
    EXPECT_EQ(m_data.GetConfig()->token, "t1");
    EXPECT_TRUE(m_data.BindNotebook(R"({"title":"Work","uuid":"nb-1","sync_site":"sync.example:9568"})", "t2"));
    // Ordering by id gives the config rows' creation order: server, qutoken, notebook_uuid,
    // notebook_title.
    EXPECT_EQ(Scalar("SELECT group_concat(value, '|') FROM (SELECT value FROM config WHERE name IN"
                     " ('qutoken','server','notebook_title','notebook_uuid') ORDER BY id)"),
              "sync.example:9568|t2|nb-1|Work");
    // Keys left out of the JSON clear their fields instead of keeping the earlier values.
    EXPECT_TRUE(m_data.BindNotebook(R"({"title":"Home"})", "t3"));
    EXPECT_EQ(m_data.GetConfig()->server, "");
    EXPECT_EQ(m_data.GetConfig()->notebook_uuid, "");

    // A row missing from an older file is written, not skipped.
    Exec("DELETE FROM config WHERE name = 'qutoken';");
    EXPECT_TRUE(m_data.SetToken("t4"));
    EXPECT_EQ(Scalar("SELECT value FROM config WHERE name = 'qutoken'"), "t4");

    m_data.SignOut();
    EXPECT_EQ(m_data.GetConfig()->token, "");
    EXPECT_EQ(Scalar("SELECT value FROM config WHERE name = 'qutoken'"), "");
    // Reopening shows that SignOut cleared only the token, and the title was kept.
    EXPECT_TRUE(Open());
    EXPECT_EQ(m_data.GetConfig()->notebook_title, "Home");
}

TEST_F(CoreTest, AccountWritersReportAFailedWrite)
{
    CreateAndOpen();
    // The trigger aborts every UPDATE on config, which makes each config write fail the way a full
    // disk would.
    Exec("CREATE TRIGGER refuse BEFORE UPDATE ON config BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    EXPECT_FALSE(m_data.SetToken("t"));
    EXPECT_EQ(m_data.GetConfig()->token, "t"); // the field holds the new value all the same
    EXPECT_FALSE(m_data.SaveLoginToken("{}", "t"));
    EXPECT_FALSE(m_data.BindNotebook(R"({"title":"x"})", "t"));
    m_data.SignOut();
    EXPECT_EQ(m_data.GetConfig()->token, "t"); // kept: the rows were not cleared
    EXPECT_EQ(Scalar("SELECT value FROM config WHERE name = 'qutoken'"), "");
    // At least four failures are logged, one for each writer called.
    EXPECT_GE(m_log.size(), 4);
    // The connection is closed after the failed writes as well.
    EXPECT_FALSE(m_connection.Connected());
}

TEST_F(CoreTest, CountUnsyncedCountsRecordsAndJournalledDeletions)
{
    CreateAndOpen();
    EXPECT_EQ(m_data.CountUnsynced(), 0);
    const QString a = AddRecord("a");
    const QString b = AddRecord("b");
    AddRecord("c");
    EXPECT_EQ(m_data.CountUnsynced(), 3); // both rows of a record unsynced: counted once
    // Marking every row synced brings the count to zero.
    Exec("UPDATE records SET synced = 1; UPDATE record_headers SET synced = 1;");
    EXPECT_EQ(m_data.CountUnsynced(), 0);
    Exec("UPDATE record_headers SET synced = 0 WHERE uuid = :u", {{":u", a}});
    // After this, a counts through its header, and b counts once even with a tag row as well.
    EXPECT_TRUE(m_data.SetRecordTag(b, "tag", true)); // header of b unsynced, plus a tag row
    EXPECT_EQ(m_data.CountUnsynced(), 2);
    m_data.GetConfig()->synced_at = 1000;
    EXPECT_TRUE(m_data.DeleteRecord(a));
    Exec("INSERT INTO deletes (uuid, type) VALUES ('tag-uuid', 2);");
    EXPECT_EQ(m_data.CountUnsynced(), 2); // b, and the deletion of a; not the tag deletion

    QuData closed(&m_connection, &m_security);
    // A QuData with no notebook open counts zero instead of failing.
    EXPECT_EQ(closed.CountUnsynced(), 0);
}

TEST_F(CoreTest, MarkUnsyncedAndSetSyncedAt)
{
    CreateAndOpen();
    // The value is written and then the notebook reopened, so that the in-memory config starts
    // with synced = 1.
    Exec("UPDATE config SET value = '1' WHERE name = 'synced';");
    ASSERT_TRUE(Open());
    EXPECT_FALSE(m_data.NeedsSync());
    // Any record write marks the notebook unsynced both in memory and in the config row.
    AddRecord("a");
    EXPECT_TRUE(m_data.NeedsSync());
    EXPECT_EQ(Scalar("SELECT value FROM config WHERE name = 'synced'"), "0");
    // SetSyncedAt clears NeedsSync and stores the given time.
    m_data.SetSyncedAt(1234);
    EXPECT_FALSE(m_data.NeedsSync());
    EXPECT_EQ(m_data.GetConfig()->synced_at, 1234);
}

TEST_F(CoreTest, MarkUnsyncedOnItsOwnLogsAFailedWrite)
{
    CreateAndOpen();
    Exec("UPDATE config SET value = '1' WHERE name = 'synced';");
    ASSERT_TRUE(Open());
    ASSERT_FALSE(m_data.NeedsSync());

    // The window marks the notebook when the server reports changes.
    m_data.MarkUnsynced();
    EXPECT_TRUE(m_data.NeedsSync());
    EXPECT_EQ(Scalar("SELECT value FROM config WHERE name = 'synced'"), "0");

    Exec("UPDATE config SET value = '1' WHERE name = 'synced';");
    ASSERT_TRUE(Open());
    Exec("CREATE TRIGGER refuse BEFORE UPDATE ON config BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    m_log.clear();
    // On its own, MarkUnsynced swallows the failed write: nothing is thrown, one line is logged,
    // and the in-memory flag stays 1.
    EXPECT_NO_THROW(m_data.MarkUnsynced());
    EXPECT_FALSE(m_data.NeedsSync());
    EXPECT_EQ(m_data.GetConfig()->synced, 1);
    EXPECT_EQ(m_log.size(), 1);

    // As a step of a write it still fails that write as a whole.
    QuRecord record;
    record.doc = "kept out";
    // The failed config update rolls the record's insert back with it, which the count of zero
    // shows.
    EXPECT_EQ(m_data.CreateRecord(record), QuResultNotFound);
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 0);
    EXPECT_FALSE(m_connection.Connected());
}

TEST_F(CoreTest, CloseDatabaseForgetsTheNotebook)
{
    CreateAndOpen("book.qudbx", "pw");
    // Derivations counts the key derivations done so far, so an unchanged count means the key came
    // from the cache.
    const int derivations = m_keys->Derivations();
    ASSERT_TRUE(Open("book.qudbx", "pw"));
    EXPECT_EQ(m_keys->Derivations(), derivations); // reopened from the cached key
    // Closing drops the cached key and resets the config fields, so the next open must derive
    // again.
    m_data.CloseDatabase();
    EXPECT_FALSE(m_data.IsOpen());
    EXPECT_FALSE(m_data.NeedsSync());
    EXPECT_TRUE(m_data.GetConfig()->session_key.isEmpty());
    EXPECT_EQ(m_data.GetConfig()->db_ver, 0);
    EXPECT_EQ(List(QuViewAll).size(), 0);
    ASSERT_TRUE(Open("book.qudbx", "pw"));
    EXPECT_EQ(m_keys->Derivations(), derivations + 1);
}

TEST_F(CoreTest, OpeningAnotherNotebookForgetsTheKeyOfTheOneLeft)
{
    // Opening b drops a's cached key, while b's key stays cached for its reopen.
    CreateAndOpen("a.qudbx", "pa");
    CreateAndOpen("b.qudbx", "pb");
    const int derivations = m_keys->Derivations();
    ASSERT_TRUE(Open("b.qudbx", "pb"));
    EXPECT_EQ(m_keys->Derivations(), derivations);
    ASSERT_TRUE(Open("a.qudbx", "pa"));
    EXPECT_EQ(m_keys->Derivations(), derivations + 1);
}

TEST_F(CoreTest, CopyConfigLeavesTheNotebookUuid)
{
    QuDbConfig from;
    from.server = "s";
    from.token = "t";
    from.notebook_uuid = "u";
    from.notebook_title = "n";
    from.nickname = "k";
    from.session_key = "sk";
    from.created_at = 1;
    from.db_ver = 18;
    from.synced = 1;
    from.synced_at = 7;
    QuBase copy(&m_connection, &m_security);
    // A null source is refused.
    EXPECT_FALSE(copy.CopyConfig(nullptr));
    // Every field is copied except notebook_uuid. The concatenated string and the sum below check
    // all the other fields at once.
    EXPECT_TRUE(copy.CopyConfig(&from));
    const QuDbConfig* c = copy.GetConfig();
    EXPECT_EQ(c->notebook_uuid, "");
    EXPECT_EQ(c->server + c->token + c->notebook_title + c->nickname + c->session_key, "stnksk");
    EXPECT_EQ(c->created_at + c->db_ver + c->synced + c->synced_at, 1 + 18 + 1 + 7);
}

TEST_F(CoreTest, ConnectionBusyWhileAnotherThreadHoldsTheLock)
{
    CreateAndOpen();
    EXPECT_FALSE(m_data.IsConnectionBusy());
    std::atomic<int> stage{0};
    // The thread takes the store's lock and signals stage 1. It then holds the lock until the main
    // thread sets stage 2, so the busy check runs while the lock is certainly held.
    std::thread sync([&] {
        db::ConnectionLockHolder hold(m_data.DbLock());
        stage = 1;
        while (stage.load() != 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (stage.load() != 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(m_data.IsConnectionBusy());
    stage = 2;
    sync.join();
    // join returns only after the holder has released the lock, so the connection is no longer
    // busy.
    EXPECT_FALSE(m_data.IsConnectionBusy());
}

TEST(FormatUnixTimeTest, UnsignedSecondsInLocalTime)
{
    // TZ is saved so that it can be restored afterwards; tzset makes the C library read the new
    // value.
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FormatUnixTime(0), "1970-01-01 00:00:00");
    EXPECT_EQ(FormatUnixTime(1700000000), "2023-11-14 22:13:20");
    // -1 taken as an unsigned 32-bit count is 4294967295 seconds, the largest time FormatUnixTime
    // can show.
    EXPECT_EQ(FormatUnixTime(-1), "2106-02-07 06:28:15");
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    // The zone is eight hours ahead of UTC, which shows that the time is formatted in local time.
    EXPECT_EQ(FormatUnixTime(0), "1970-01-01 08:00:00");
    // TZ is restored, or unset if it was not set before, so later tests see the original zone.
    if (previous) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

} // namespace
} // namespace quillo::test
