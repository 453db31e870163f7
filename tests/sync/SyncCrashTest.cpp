// A process killed in the middle of a sync's commit (the upload's marks, the
// merge of the server's records) leaves a notebook that opens, passes the
// integrity check and holds all or none of that commit.
#include "SyncFixture.h"

#include <QFile>

#include <cstdio>

using namespace quillo;
using namespace quillo::test;

namespace {

const Kill kSyncKills[] = {{KillPoint::JournalOpened, 0}, {KillPoint::JournalSynced, 0},
                           {KillPoint::JournalSynced, 30}};

// The server's answer with count records of about 1.5 KB each.
std::string ServerRecords(int count)
{
    std::string json = "{\"is_writeable\":1,\"records\":[";
    for (int i = 0; i < count; ++i) {
        char uuid[23];
        std::snprintf(uuid, sizeof(uuid), "SRV%019d", i);
        json += i > 0 ? "," : "";
        json += std::string("{\"uuid\":\"") + uuid + "\",\"title\":\"Server " + std::to_string(i)
            + "\",\"doc\":\"Body " + std::to_string(i) + " " + std::string(1500, char('a' + i % 26))
            + "\",\"doc_size\":1500,\"created_at\":1600000000}";
    }
    return json + "]}";
}

// The collection, the merge of answer and the commit, as a full sync runs
// them once the server has acknowledged.
void Commit(ClientNotebook& book, const std::string& answer, int32_t syncedAt)
{
    QuDataSync sync(&book.Connection(), &book.Security());
    sync.CopyConfig(book.Data().GetConfig());
    sync.QueryClientUpdate();
    sync.ParseServerUpdate(answer, QuSync::kFullSync, nullptr);
    sync.CommitSync(syncedAt);
}

} // namespace

TEST_F(SyncTest, ACommitKilledMidwayLeavesAllOrNone)
{
    struct Case {
        const char* name;
        bool upload; // the local records go up and get their marks; else the server's come down
    };
    const Case cases[] = {{"upload", true}, {"merge", false}};
    constexpr int kRecords = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientNotebook book(FilePath(QString::fromLatin1(c.name) + QStringLiteral(".qudbx")));
        book.Add(QStringLiteral("Already there"));
        std::string answer = "{\"is_writeable\":1}";
        qint64 all = 1;
        if (c.upload) {
            const QString csv = FilePath(QStringLiteral("bulk.csv"));
            QFile file(csv);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(CsvOf(kRecords));
            file.close();
            ASSERT_TRUE(book.Data().ImportCsv(csv));
            all += kRecords;
        } else {
            answer = ServerRecords(kRecords);
        }
        ASSERT_EQ(book.Count(QStringLiteral("SELECT count(*) FROM records WHERE synced=0")), all);

        int killed = 0;
        int32_t syncedAt = 500;
        for (const Kill& at : kSyncKills) {
            ++syncedAt;
            const bool wasKilled = KillMidWrite(book.Path(), at.point, std::chrono::milliseconds(at.delayMs),
                                                [&] { Commit(book, answer, syncedAt); });
            killed += wasKilled ? 1 : 0;
            // Opening again rolls back what the killed child left.
            book.Reopen();
            EXPECT_EQ(book.Scalar(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
            const qint64 records = book.Count(QStringLiteral("SELECT count(*) FROM records"));
            const qint64 headers = book.Count(QStringLiteral("SELECT count(*) FROM record_headers"));
            const qint64 unsynced = book.Count(QStringLiteral("SELECT count(*) FROM records WHERE synced=0"));
            const QString stamp = book.ConfigValue(QStringLiteral("synced_at"));
            const bool none = stamp == QStringLiteral("0") && unsynced == all
                && records == (c.upload ? all : 1);
            const bool whole = stamp == QString::number(syncedAt) && unsynced == 0
                && records == (c.upload ? all : all + kRecords)
                && book.ConfigValue(QStringLiteral("synced")) == QStringLiteral("1");
            EXPECT_EQ(records, headers);
            EXPECT_TRUE(none || whole) << "records " << records << ", unsynced " << unsynced << ", synced_at "
                                       << S(stamp);
            if (whole) {
                break; // the commit got through; nothing left to interrupt
            }
        }
        EXPECT_GT(killed, 0) << "no child was killed inside its commit";
    }
}
