// A process killed in the middle of a sync's commit (the upload's marks, the
// merge of the server's records) leaves a notebook that opens, passes the
// integrity check and holds all or none of that commit.
#include "SyncFixture.h"

#include <cstdio>

using namespace quillo;
using namespace quillo::test;

namespace {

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
    // Enough records for a commit of many pages; where the kill lands does
    // not depend on how long the commit takes.
    constexpr int kRecords = 120;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientNotebook book(FilePath(QString::fromLatin1(c.name) + QStringLiteral(".qudbx")));
        book.Add(QStringLiteral("Already there"));
        std::string answer = "{\"is_writeable\":1}";
        qint64 all = 1;
        if (c.upload) {
            const QString csv = FilePath(QStringLiteral("bulk.csv"));
            ASSERT_NO_FATAL_FAILURE(WriteCsv(csv, kRecords));
            ASSERT_TRUE(book.Data().ImportCsv(csv));
            all += kRecords;
        } else {
            answer = ServerRecords(kRecords);
        }
        ASSERT_EQ(book.Count(QStringLiteral("SELECT count(*) FROM records WHERE synced=0")), all);

        // Opening again rolls back what a killed child left.
        auto check = [&](bool whole, int32_t syncedAt) {
            book.Reopen();
            EXPECT_EQ(book.Scalar(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
            const qint64 records = book.Count(QStringLiteral("SELECT count(*) FROM records"));
            EXPECT_EQ(records, book.Count(QStringLiteral("SELECT count(*) FROM record_headers")));
            EXPECT_EQ(records, whole && !c.upload ? all + kRecords : all);
            EXPECT_EQ(book.Count(QStringLiteral("SELECT count(*) FROM records WHERE synced=0")), whole ? 0 : all);
            EXPECT_EQ(book.ConfigValue(QStringLiteral("synced_at")), whole ? QString::number(syncedAt) : QStringLiteral("0"));
            if (whole) {
                EXPECT_EQ(book.ConfigValue(QStringLiteral("synced")), QStringLiteral("1"));
            }
        };
        int32_t syncedAt = 500;
        for (const KillPoint point : kKillPoints) {
            SCOPED_TRACE(KillPointName(point));
            ++syncedAt;
            EXPECT_TRUE(KillMidWrite(book.Path(), point, [&] { Commit(book, answer, syncedAt); }))
                << "the child was not killed inside its commit";
            check(false, syncedAt);
        }
        // What the kills left takes the whole commit.
        Commit(book, answer, ++syncedAt);
        check(true, syncedAt);
    }
}
