#pragma once
// A notebook in a temporary folder, with cheap page-key derivation, and a
// view that records what the store calls back. The sync tests use the key
// derivation and record helpers too.
#include "store/QuData.h"
#include "store/QuStoreView.h"
#include "store/SqlScripts.h"

#include "platform/core/DebugLog.h"
#include "platform/db/Connection.h"
#include "platform/db/Security.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillo::test {

inline constexpr db::KdfParams kTestKdf{1, 256, 1};

inline std::string S(const QString& text) { return text.toStdString(); }

// Creates a record in an open notebook; returns its uuid (the test fails when
// the store refuses it).
QString AddTestRecord(QuData& data, const QString& doc, const QString& url = QString(),
                      const QString& login = QString(), const QString& password = QString());

struct ListItem {
    QString uuid, title, time, tags, url;
    bool locked = false;
    bool favorite = false;
};

class RecordingView : public QuStoreView {
public:
    void ClearRecordItems() override;
    void AddRecordItem(const QString& uuid, const QString& title, bool insertAtTop, bool locked, bool favorite,
                       const QString& time, const QString& tags, const QString& url) override;
    void AddNoTagsItem() override;
    void AddTagItem(const QString& uuid, const QString& title) override;
    void createRecordVersionItem(const QString& time, int32_t id) override;

    QStringList Uuids() const;
    QStringList TagTitles() const;

    int clears = 0;
    int noTagsItems = 0;
    std::vector<ListItem> records;
    std::vector<std::pair<QString, QString>> tags; // uuid, title
    std::vector<std::pair<QString, int32_t>> versions;
    std::function<void(const ListItem&)> onRecord;
};

class StoreTest : public ::testing::Test {
protected:
    StoreTest();
    void SetUp() override;

    QString Path(const QString& name) const { return m_dir.filePath(name); }
    // Creates and opens a notebook; fails the test when either step fails.
    void CreateAndOpen(const QString& name = QStringLiteral("book.qudbx"), const QString& password = QString());
    bool Open(const QString& name = QStringLiteral("book.qudbx"), const QString& password = QString());
    // A connection of its own to the notebook last opened, for checks and
    // set-ups.
    std::unique_ptr<db::Connection> Raw();
    qint64 Count(const QString& sql);
    QString Scalar(const QString& sql, const db::Params& params = {});
    void Exec(const QString& sql, const db::Params& params = {});
    // Creates a record; returns its uuid.
    QString AddRecord(const QString& doc, const QString& url = QString(), const QString& login = QString(),
                      const QString& password = QString());
    QStringList List(int type, const QString& text = QString());

    QTemporaryDir m_dir;
    std::shared_ptr<db::KeyCache> m_keys;
    db::Connection m_connection;
    db::Security m_security;
    QuData m_data;
    QString m_file;
    QString m_password;
    QStringList m_log;
    std::unique_ptr<DebugLogCapture> m_capture;
};

// A process killed in the middle of a write. How far the write has gone when
// the child is killed:
enum class KillPoint {
    JournalOpened,   // the rollback journal exists: the transaction has begun
    JournalSynced,   // the journal is on disk: the database file itself may be changed next
    DatabaseWritten, // the first page has gone into the database file after the journal's sync
    // Not in kKillPoints (which the bulk jobs are killed at):
    AnyDatabaseWrite, // the first write reaching the database file, the journal synced or not
    JournalEnded,     // the journal deleted, cut to nothing or its header zeroed: the write is whole
};

// Every kill point, in the order a write reaches them.
extern const KillPoint kKillPoints[3];
const char* KillPointName(KillPoint point);

// Which file's write is watched: the notebook named, or any file whose
// name starts with the name given (a temporary copy of a
// notebook, such as ".book.qudbx.rekey-").
enum class KillFile { Named, NameStart };

// Runs work in a child process, which stops when its first write to the
// notebook reaches point, inside the write transaction; then kills it
// (SIGKILL). The child tells that it got there through a pipe, so the kill
// lands at the same place however slow the machine is. Returns true when the
// child was killed there rather than finished (or failed) before it.
bool KillMidWrite(const QString& notebook, KillPoint point, const std::function<void()>& work,
                  KillFile file = KillFile::Named);

// Runs work in a child process, which work stops by calling stop (which
// tells the parent and waits there); then kills the child (SIGKILL). True
// when the child was killed there rather than finished before it.
bool KillAtStop(const std::function<void(const std::function<void()>& stop)>& work);

// An import file of count records of about 1.5 KB each.
QByteArray CsvOf(int count);

// The bytes of a file; the test fails when it cannot be read.
QByteArray ReadFile(const QString& path);
// Writes a file whole; the test fails when it cannot.
void WriteFile(const QString& path, const QByteArray& bytes);
// Writes the import file of count records (CsvOf) to path.
void WriteCsv(const QString& path, int count);

} // namespace quillo::test
