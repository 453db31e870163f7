#include "StoreTestSupport.h"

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

} // namespace quillo::test
