// A process killed in the middle of a bulk write leaves a notebook that
// opens, passes the integrity check and holds all or none of that write.
#include "StoreTestSupport.h"

#include <QFileInfo>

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

} // namespace
} // namespace quillo::test
