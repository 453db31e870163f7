// A process killed in the middle of a bulk write leaves a notebook that
// opens, passes the integrity check and holds all or none of that write.
#include "StoreTestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstring>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillo::test {
namespace {

using CrashTest = StoreTest;

const Kill kKills[] = {{KillPoint::JournalOpened, 0}, {KillPoint::JournalSynced, 0}, {KillPoint::JournalSynced, 30}};

void CheckIntact(db::Connection& raw)
{
    EXPECT_EQ(raw.ExecSQLScalar("PRAGMA integrity_check").toString(), "ok");
}

TEST_F(CrashTest, KilledBulkImportLeavesAllOrNone)
{
    CreateAndOpen();
    AddRecord("already there");
    const QString csv = Path("bulk.csv");
    {
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(CsvOf(3000));
    }
    int killed = 0;
    qint64 expected = 1;
    for (const Kill& at : kKills) {
        const bool wasKilled =
            KillMidWrite(m_file, at.point, std::chrono::milliseconds(at.delayMs), [&] { m_data.ImportCsv(csv); });
        killed += wasKilled ? 1 : 0;
        // A wrong password first: the attempt must neither open the file nor
        // spoil the rollback of what the killed writer left.
        EXPECT_FALSE(Open("book.qudbx", "wrong password"));
        ASSERT_TRUE(Open()) << "the notebook no longer opens: " << S(m_log.join(QChar(10)));
        auto raw = Raw();
        CheckIntact(*raw);
        const qint64 records = raw->ExecSQLScalar("SELECT count(*) FROM records").toLongLong();
        const qint64 headers = raw->ExecSQLScalar("SELECT count(*) FROM record_headers").toLongLong();
        EXPECT_EQ(records, headers);
        EXPECT_TRUE(records == expected || records == expected + 3000) << records;
        expected = records;
        raw->Close();
    }
    EXPECT_GT(killed, 0) << "no child was killed inside its transaction";
}

TEST_F(CrashTest, KilledBulkDeleteLeavesAllOrNone)
{
    CreateAndOpen();
    const QString csv = Path("bulk.csv");
    {
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(CsvOf(4000));
    }
    ASSERT_TRUE(m_data.ImportCsv(csv));
    m_data.GetConfig()->synced_at = 1700000000; // deletions are journalled
    const QStringList uuids = List(QuViewAll);
    ASSERT_EQ(uuids.size(), 4000);
    int killed = 0;
    for (const Kill& at : kKills) {
        const bool wasKilled =
            KillMidWrite(m_file, at.point, std::chrono::milliseconds(at.delayMs), [&] { m_data.DeleteRecords(uuids); });
        killed += wasKilled ? 1 : 0;
        ASSERT_TRUE(Open());
        m_data.GetConfig()->synced_at = 1700000000;
        auto raw = Raw();
        CheckIntact(*raw);
        const qint64 records = raw->ExecSQLScalar("SELECT count(*) FROM records").toLongLong();
        const qint64 headers = raw->ExecSQLScalar("SELECT count(*) FROM record_headers").toLongLong();
        const qint64 journal = raw->ExecSQLScalar("SELECT count(*) FROM deletes").toLongLong();
        EXPECT_TRUE((records == 4000 && headers == 4000 && journal == 0) || (records == 0 && headers == 0 && journal == 4000))
            << records << " " << headers << " " << journal;
        raw->Close();
        if (records == 0) {
            break; // the delete got through; nothing left to interrupt
        }
    }
    EXPECT_GT(killed, 0) << "no child was killed inside its transaction";
}

} // namespace
} // namespace quillo::test
