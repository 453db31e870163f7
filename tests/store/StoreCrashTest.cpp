// A process killed in the middle of a bulk write leaves a notebook that
// opens, passes the integrity check and holds all or none of that write.
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quillo::test {
namespace {

using CrashTest = StoreTest;

// Enough records for a write of many pages; where the kill lands does not
// depend on how long the write takes.
constexpr int kRecords = 120;

void CheckIntact(db::Connection& raw)
{
    EXPECT_EQ(raw.ExecSQLScalar("PRAGMA integrity_check").toString(), "ok");
}

TEST_F(CrashTest, KilledBulkImportLeavesAllOrNone)
{
    CreateAndOpen();
    AddRecord("already there");
    const QString csv = Path("bulk.csv");
    ASSERT_NO_FATAL_FAILURE(WriteCsv(csv, kRecords));
    auto check = [&](qint64 expected) {
        // A wrong password first: the attempt must neither open the file nor
        // spoil the rollback of what the killed writer left.
        EXPECT_FALSE(Open("book.qudbx", "wrong password"));
        ASSERT_TRUE(Open()) << "the notebook no longer opens: " << S(m_log.join(QChar(10)));
        auto raw = Raw();
        CheckIntact(*raw);
        EXPECT_EQ(raw->ExecSQLScalar("SELECT count(*) FROM records").toLongLong(), expected);
        EXPECT_EQ(raw->ExecSQLScalar("SELECT count(*) FROM record_headers").toLongLong(), expected);
        raw->Close();
    };
    for (const KillPoint point : kKillPoints) {
        SCOPED_TRACE(KillPointName(point));
        EXPECT_TRUE(KillMidWrite(m_file, point, [&] { m_data.ImportCsv(csv); }))
            << "the child was not killed inside its transaction";
        check(1);
    }
    // What the kills left takes the whole import.
    EXPECT_TRUE(m_data.ImportCsv(csv));
    check(1 + kRecords);
}

TEST_F(CrashTest, KilledBulkDeleteLeavesAllOrNone)
{
    CreateAndOpen();
    const QString csv = Path("bulk.csv");
    ASSERT_NO_FATAL_FAILURE(WriteCsv(csv, kRecords));
    ASSERT_TRUE(m_data.ImportCsv(csv));
    m_data.GetConfig()->synced_at = 1700000000; // deletions are journalled
    const QStringList uuids = List(QuViewAll);
    ASSERT_EQ(uuids.size(), kRecords);
    auto check = [&](qint64 records, qint64 deletes) {
        ASSERT_TRUE(Open());
        m_data.GetConfig()->synced_at = 1700000000;
        auto raw = Raw();
        CheckIntact(*raw);
        EXPECT_EQ(raw->ExecSQLScalar("SELECT count(*) FROM records").toLongLong(), records);
        EXPECT_EQ(raw->ExecSQLScalar("SELECT count(*) FROM record_headers").toLongLong(), records);
        EXPECT_EQ(raw->ExecSQLScalar("SELECT count(*) FROM deletes").toLongLong(), deletes);
        raw->Close();
    };
    for (const KillPoint point : kKillPoints) {
        SCOPED_TRACE(KillPointName(point));
        EXPECT_TRUE(KillMidWrite(m_file, point, [&] { m_data.DeleteRecords(uuids); }))
            << "the child was not killed inside its transaction";
        check(kRecords, 0);
    }
    m_data.DeleteRecords(uuids);
    check(0, kRecords);
}

// Whatever the journal mode and syncing, a write killed when its first page
// reaches the notebook file leaves none of it, and one killed once its
// journal has ended leaves all of it: the file layer hands a journal's
// gathered pages to the system before any of the notebook's, and the
// notebook's before the journal ends. (Syncing off is where the order is
// the layer's alone: no sync comes between.)
TEST_F(CrashTest, AWriteKilledAtItsFirstPageOrAtItsEndLeavesNoneOrAll)
{
    CreateAndOpen();
    const QString csv = Path("bulk.csv");
    ASSERT_NO_FATAL_FAILURE(WriteCsv(csv, kRecords));
    ASSERT_TRUE(m_data.ImportCsv(csv));
    m_data.CloseDatabase();
    const QString changed = QString(1500, QLatin1Char('z'));
    struct Case {
        const char* journal;
        const char* synchronous;
        KillPoint point;
        qint64 changedRows;
    };
    const Case cases[] = {
        {"DELETE", "FULL", KillPoint::AnyDatabaseWrite, 0},   {"DELETE", "FULL", KillPoint::JournalEnded, kRecords},
        {"DELETE", "OFF", KillPoint::AnyDatabaseWrite, 0},    {"DELETE", "OFF", KillPoint::JournalEnded, kRecords},
        {"TRUNCATE", "OFF", KillPoint::AnyDatabaseWrite, 0},  {"TRUNCATE", "OFF", KillPoint::JournalEnded, kRecords},
        {"PERSIST", "OFF", KillPoint::AnyDatabaseWrite, 0},   {"PERSIST", "OFF", KillPoint::JournalEnded, kRecords},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.journal) + " " + c.synchronous + ", killed at " + KillPointName(c.point));
        const QString text = changed + QString::number(++round);
        const QString table = QStringLiteral("added%1").arg(round);
        EXPECT_TRUE(KillMidWrite(m_file, c.point, [&] {
            auto raw = Raw();
            raw->ExecSQL(QStringLiteral("PRAGMA journal_mode = %1;").arg(c.journal));
            raw->ExecSQL(QStringLiteral("PRAGMA synchronous = %1;").arg(c.synchronous));
            // The schema last: the first page, which the notebook's first
            // write holds, is then the journal's last.
            raw->ExecSQL(QStringLiteral("BEGIN IMMEDIATE;"));
            raw->ExecSQL(QStringLiteral("UPDATE records SET doc = :doc"), {{":doc", text}});
            raw->ExecSQL(QStringLiteral("CREATE TABLE %1 (a);").arg(table));
            raw->ExecSQL(QStringLiteral("COMMIT;"));
        })) << "the child was not killed inside its write";
        auto raw = Raw();
        CheckIntact(*raw);
        EXPECT_EQ(raw->ExecSQLScalar("SELECT count(*) FROM records WHERE doc = :doc", {{":doc", text}}).toLongLong(),
                  c.changedRows);
        EXPECT_EQ(raw->ExecSQLScalar("SELECT count(*) FROM records").toLongLong(), kRecords);
        EXPECT_EQ(raw->ExecSQLScalar("SELECT count(*) FROM sqlite_master WHERE name = :name", {{":name", table}})
                      .toLongLong(),
                  c.changedRows > 0 ? 1 : 0);
        raw->Close();
    }
}

TEST_F(CrashTest, AKilledExportsPlainTemporaryGoesAtTheNextExportUnlessAProgramHoldsIt)
{
    CreateAndOpen();
    const QString marker = QStringLiteral("plain-password-marker-0123456789");
    const QString csv = Path("bulk.csv");
    ASSERT_NO_FATAL_FAILURE(WriteFile(csv, CsvOf(600).replace("\"pw", "\"" + marker.toUtf8())));
    ASSERT_TRUE(m_data.ImportCsv(csv));
    const QString exportFolder = Path("out");
    ASSERT_TRUE(QDir().mkpath(exportFolder));
    const QString target = exportFolder + QStringLiteral("/export.csv");
    const auto files = [&] {
        return QDir(exportFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name).join(' ');
    };
    // Killed while its temporary holds the first records in the clear.
    ASSERT_TRUE(KillAtStop([&](const std::function<void()>& stop) {
        m_data.ExportCsv(target, nullptr, [&](int) {
            stop();
            return true;
        });
    })) << "the export ended before it reported progress";
    const QStringList left = QDir(exportFolder).entryList({QStringLiteral(".export.csv.part-*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 1) << S(files());
    EXPECT_TRUE(ReadFile(exportFolder + '/' + left[0]).contains(marker.toUtf8()));

    // One that another export still writes stays.
    const QString held = exportFolder + QStringLiteral("/.export.csv.part-00112233aabb");
    ASSERT_NO_FATAL_FAILURE(WriteFile(held, "in use"));
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    ASSERT_TRUE(m_data.ExportCsv(target));
    EXPECT_EQ(S(files()), ".export.csv.part-00112233aabb export.csv");
    ::close(holder);
}

} // namespace
} // namespace quillo::test
