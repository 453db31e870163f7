#include "StoreTestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillo::test {

void RecordingView::ClearRecordItems()
{
    ++clears;
    records.clear();
    tags.clear();
    noTagsItems = 0;
}

void RecordingView::AddRecordItem(const QString& uuid, const QString& title, bool insertAtTop, bool locked,
                                  bool favorite, const QString& time, const QString& tagList, const QString& url)
{
    EXPECT_FALSE(insertAtTop);
    ListItem item{uuid, title, time, tagList, url, locked, favorite};
    records.push_back(item);
    if (onRecord) {
        onRecord(item);
    }
}

void RecordingView::AddNoTagsItem()
{
    EXPECT_TRUE(tags.empty()) << "the no-tags item heads the tag list";
    ++noTagsItems;
}

void RecordingView::AddTagItem(const QString& uuid, const QString& title)
{
    tags.emplace_back(uuid, title);
}

void RecordingView::createRecordVersionItem(const QString& time, int32_t id)
{
    versions.emplace_back(time, id);
}

QStringList RecordingView::Uuids() const
{
    QStringList out;
    for (const auto& item : records) {
        out << item.uuid;
    }
    return out;
}

QStringList RecordingView::TagTitles() const
{
    QStringList out;
    for (const auto& tag : tags) {
        out << tag.second;
    }
    return out;
}

StoreTest::StoreTest()
    : m_keys(std::make_shared<db::KeyCache>(kTestKdf)),
      m_connection(m_keys),
      m_security(m_keys),
      m_data(&m_connection, &m_security)
{
}

void StoreTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_capture = std::make_unique<DebugLogCapture>([this](const QString& line) { m_log << line; });
}

void StoreTest::CreateAndOpen(const QString& name, const QString& password)
{
    ASSERT_TRUE(m_data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), Path(name), password)) << S(m_log.join('\n'));
    ASSERT_TRUE(Open(name, password)) << S(m_log.join('\n'));
}

bool StoreTest::Open(const QString& name, const QString& password)
{
    m_file = Path(name);
    m_password = password;
    return m_data.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), m_file, password);
}

std::unique_ptr<db::Connection> StoreTest::Raw()
{
    auto raw = std::make_unique<db::Connection>(m_keys);
    raw->SetParam("DriverID", "SQLite");
    raw->SetParam("Database", m_file);
    raw->SetParam("Encrypt", "aes-256");
    raw->SetParam("Password", QuBase::BuildDbPassword(m_password));
    return raw;
}

qint64 StoreTest::Count(const QString& sql)
{
    auto raw = Raw();
    return raw->ExecSQLScalar(sql).toLongLong();
}

QString StoreTest::Scalar(const QString& sql, const db::Params& params)
{
    auto raw = Raw();
    return raw->ExecSQLScalar(sql, params).toString();
}

void StoreTest::Exec(const QString& sql, const db::Params& params)
{
    auto raw = Raw();
    if (params.empty()) {
        raw->ExecSQL(sql);
    } else {
        raw->ExecSQL(sql, params);
    }
}

QString AddTestRecord(QuData& data, const QString& doc, const QString& url, const QString& login,
                      const QString& password)
{
    QuRecord record;
    record.doc = doc;
    record.url = url;
    record.url_account = login;
    record.url_password = password;
    EXPECT_EQ(data.CreateRecord(record), QuResultDone);
    EXPECT_EQ(record.uuid.size(), 22);
    return record.uuid;
}

QString StoreTest::AddRecord(const QString& doc, const QString& url, const QString& login, const QString& password)
{
    return AddTestRecord(m_data, doc, url, login, password);
}

QStringList StoreTest::List(int type, const QString& text)
{
    RecordingView view;
    QuSearch search;
    search.type = type;
    search.text = text;
    EXPECT_TRUE(m_data.LoadRecordList(search, &view));
    return view.Uuids();
}

namespace {

bool JournalSynced(const QString& journal)
{
    static const unsigned char magic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray head = file.read(8);
    return head.size() == 8 && std::memcmp(head.constData(), magic, 8) == 0;
}

} // namespace

// Runs work in a child process and kills it (SIGKILL) delay after the
// notebook's rollback journal reaches the kill point, i.e. inside the write
// transaction. Returns true when the child was killed rather than finished.
bool KillMidWrite(const QString& notebook, KillPoint point, std::chrono::milliseconds delay,
                  const std::function<void()>& work)
{
    const QString journal = notebook + "-journal";
    const pid_t child = fork();
    if (child == 0) {
        work();
        _exit(0);
    }
    EXPECT_GT(child, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool seen = false;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (point == KillPoint::JournalOpened ? QFileInfo::exists(journal) : JournalSynced(journal)) {
            seen = true;
            break;
        }
        if (waitpid(child, &status, WNOHANG) == child) {
            return false; // finished before the kill point
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (seen) {
        std::this_thread::sleep_for(delay);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return WIFSIGNALED(status);
}

QByteArray CsvOf(int count)
{
    QByteArray csv = "quillo,version:18, " + QByteArray::number(count) + " items\r\n"
                     "created time,title,url,favorited,mask,tip,login,password,content\r\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        csv += "\"" + QByteArray::number(1600000000 + i) + "\",\"Title " + n + "\",\"https://" + n
               + ".example\",\"0\",\"\",\"\",\"user" + n + "\",\"pw" + n + "\",\"Body " + n + " "
               + QByteArray(1500, char('a' + i % 26)) + "\"\r\n";
    }
    return csv;
}

} // namespace quillo::test
