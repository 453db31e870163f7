// Every text that reaches a record field, typed, imported from a CSV file
// or merged from the server, is stored and read back exactly, or the write
// is refused and nothing of it is stored: one table of texts over every
// field and every road that writes it.
#include "SyncFixture.h"

#include "codec/CodecAdapters.h"

#include <QFile>

#include <functional>
#include <memory>
#include <optional>

using namespace quillo;
using namespace quillo::test;

namespace {

// What the stored forms can keep of a text: under the content codec (note,
// login, password), under the field cipher (title, address, hint, tag
// title, a tag list as the server sends it), and as a tag the store's tag
// search still finds once it stands in the record's list ("tag,").
struct TextCase {
    const char* what;
    QString text;
    bool content;
    bool field;
    bool tag;
};

QString Hex(int digits, char16_t first = u'A')
{
    QString text;
    for (int i = 0; i < digits; ++i)
        text += QChar(i % 2 ? u'0' + i % 10 : first + i % 6);
    return text;
}

std::vector<TextCase> Texts()
{
    const QString lower = Hex(1000, u'a');
    return {
        {"a leading U+FEFF", QStringLiteral(u"\uFEFFSecret1"), true, true, true},
        {"U+FEFF inside", QStringLiteral(u"Sec\uFEFFret1"), true, true, true},
        {"the noncharacters U+FFFE and U+FFFF", QStringLiteral(u"\uFFFEa\uFFFF"), true, true, true},
        {"a lone high surrogate", QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"), false, false, false},
        {"a lone low surrogate", QStringLiteral("a") + QChar(0xDFFF), false, false, false},
        {"a NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false, false, false},
        {"998 upper-case hex digits", Hex(998), true, true, true},
        {"1,000 upper-case hex digits", Hex(1000), true, false, false},
        {"2,046 upper-case hex digits", Hex(2046), true, false, false},
        {"2,047 upper-case hex digits", Hex(2047), true, true, false},
        {"2,048 upper-case hex digits", Hex(2048), true, true, false},
        {"1,000 lower-case hex digits", lower, true, true, false},
    };
}

enum class Keeps { Content, Field, Tag };

enum RecordField { Note, Title, Address, Login, Password, Hint, Tags, TagTitle };

// One road that writes one field.
struct Road {
    const char* name;
    RecordField field;
    Keeps keeps;
    // The stored value as it reads back when the text is kept.
    QString (*expected)(const QString& text);
    // A UTF-8 file cannot hold a lone surrogate: the CSV road never meets one.
    bool carriesInvalidUtf16 = true;
};

QString Same(const QString& text) { return text; }
QString InTagList(const QString& text) { return text + QLatin1Char(','); }

// A JSON string literal: every character outside printable ASCII escaped
// per UTF-16 code unit, as a server may send it.
std::string JsonString(const QString& text)
{
    std::string out = "\"";
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\') {
            out += '\\';
            out += char(u);
        } else if (u >= 0x20 && u < 0x7F) {
            out += char(u);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(u));
            out += escaped;
        }
    }
    return out + "\"";
}

class TextRoadsTest : public SyncTest {
public:
    TextRoadsTest() : m_book(FilePath(QStringLiteral("book.qudbx"))) {}

    QuData& Data() { return m_book.Data(); }
    const QString& Key() { return m_book.Key(); }

    // The plain value of one field of a record, nullopt when the record (or,
    // for a tag title, the tag the merge sent) is not stored.
    std::optional<QString> Read(const QString& uuid, RecordField field)
    {
        if (field == TagTitle) {
            const QVariant title = m_book.Connection().ExecSQLScalar(
                QStringLiteral("SELECT title FROM tags WHERE uuid=:t"), {{":t", m_tagUuid}});
            m_book.Connection().Close();
            if (title.isNull())
                return std::nullopt;
            return CryptField(title.toString(), Key(), false);
        }
        QuRecord record;
        record.uuid = uuid;
        record.password = m_lockPassword;
        if (uuid.isEmpty() || Data().ReadRecord(record) != QuResultDone)
            return std::nullopt;
        switch (field) {
        case Note:
            return record.doc;
        case Title:
            return CryptField(m_book.Scalar(QStringLiteral("SELECT title FROM records WHERE uuid=:u"), {{":u", uuid}}),
                              Key(), false);
        case Address:
            return record.url;
        case Login:
            return record.url_account;
        case Password:
            return record.url_password;
        case Hint:
            return record.password_tip;
        case Tags:
            return record.tags;
        case TagTitle:
            break;
        }
        return std::nullopt;
    }

    QStringList Uuids()
    {
        QStringList uuids;
        db::Query query(m_book.Connection(), QStringLiteral("SELECT uuid FROM records"));
        query.Open();
        for (; !query.Eof(); query.Next())
            uuids << query.FieldText(QStringLiteral("uuid"));
        query.Close();
        m_book.Connection().Close();
        return uuids;
    }

    // The typed record of a store road: the field holds the text, the others
    // plain values.
    static QuRecord Typed(RecordField field, const QString& text)
    {
        QuRecord record;
        record.doc = QStringLiteral("note");
        record.url = QStringLiteral("https://example.org/");
        record.url_account = QStringLiteral("login");
        record.url_password = QStringLiteral("password");
        if (field == Note)
            record.doc = text;
        else if (field == Address)
            record.url = text;
        else if (field == Login)
            record.url_account = text;
        else if (field == Password)
            record.url_password = text;
        return record;
    }

    // Each road writes the text and gives the uuid of the record that should
    // hold it ("" when none does); *reported is what the road told.
    QString Create(RecordField field, const QString& text, bool* reported)
    {
        QuRecord record = Typed(field, text);
        *reported = Data().CreateRecord(record) == QuResultDone;
        return record.uuid;
    }

    // The record an update road changes, made before the notebook's state
    // is taken.
    void Prepare() { m_updated = m_book.Add(QStringLiteral("before")); }

    QString Update(RecordField field, const QString& text, bool* reported)
    {
        if (field == Hint) {
            m_lockPassword = QStringLiteral("lock");
            *reported = Data().SetRecordLock(m_updated, QString(), m_lockPassword, text) == QuResultDone;
            if (!*reported)
                m_lockPassword.clear();
        } else if (field == Tags) {
            *reported = Data().SetRecordTag(m_updated, text, true);
        } else {
            QuRecord record = Typed(field, text);
            record.uuid = m_updated;
            *reported = Data().UpdateRecord(record) == QuResultDone;
        }
        return m_updated;
    }

    QString ImportCsv(RecordField field, const QString& text, bool* reported)
    {
        QString values[] = {QStringLiteral("title"), QStringLiteral("https://example.org/"), QStringLiteral("hint"),
                            QStringLiteral("login"), QStringLiteral("password"), QStringLiteral("note")};
        const std::pair<RecordField, int> columns[] = {{Title, 0}, {Address, 1}, {Hint, 2},
                                                      {Login, 3}, {Password, 4}, {Note, 5}};
        for (const auto& [which, column] : columns)
            if (which == field)
                values[column] = text;
        QString line = QStringLiteral("quillo,version:18, 1 items\r\n"
                                      "created time,title,url,favorited,mask,tip,login,password,content\r\n");
        line += QStringLiteral("\"1700000000\",\"%1\",\"%2\",\"0\",\"\",\"%3\",\"%4\",\"%5\",\"%6\"\r\n")
                    .arg(QuData::EscapeCsvField(values[0]), QuData::EscapeCsvField(values[1]),
                         QuData::EscapeCsvField(values[2]), QuData::EscapeCsvField(values[3]),
                         QString(values[4]).replace(QLatin1Char('"'), QStringLiteral("\"\"")),
                         QuData::EscapeCsvField(values[5]));
        const QString path = FilePath(QStringLiteral("import.csv"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(line.toUtf8());
        file.close();
        const QStringList before = Uuids();
        *reported = Data().ImportCsv(path, &m_csvReport);
        for (const QString& uuid : Uuids())
            if (!before.contains(uuid))
                return uuid;
        return QString();
    }

    QString Merge(RecordField field, const QString& text, bool* reported)
    {
        const QString uuid = NewRecordId();
        m_tagUuid = NewRecordId();
        auto value = [&](RecordField which, const char* plain) {
            return which == field ? JsonString(text) : std::string("\"") + plain + "\"";
        };
        const std::string answer =
            "{\"is_writeable\":1,\"synced_at\":77,\"records\":[{\"uuid\":\"" + S(uuid) + "\",\"title\":"
            + value(Title, "title") + ",\"password_mask\":\"\",\"password_tip\":" + value(Hint, "hint")
            + ",\"url_account\":" + value(Login, "login") + ",\"url_password\":" + value(Password, "password")
            + ",\"doc\":" + value(Note, "note")
            + ",\"doc_size\":4,\"created_at\":1600000000,\"record_md5\":\"SERVERMD5SERVERMD5SERV\"}],"
              "\"searchs\":[{\"uuid\":\""
            + S(uuid) + "\",\"favorited\":0,\"open_url_key\":0,\"paste_key\":0,\"browser\":0,\"tags\":"
            + value(Tags, "") + ",\"url\":" + value(Address, "https://example.org/")
            + "}],\"tags\":[{\"uuid\":\"" + S(m_tagUuid) + "\",\"counts\":1,\"title\":"
            + value(TagTitle, "tag") + "}]}";
        auto sync = std::make_unique<QuDataSync>(&m_book.Connection(), &m_book.Security());
        EXPECT_TRUE(sync->CopyConfig(Data().GetConfig()));
        EXPECT_TRUE(sync->QueryClientUpdate());
        // As the session does: a merge that throws commits nothing.
        try {
            *reported = sync->ParseServerUpdate(answer, 203, nullptr) == 6666 && sync->CommitSync(++m_syncedAt);
        } catch (const std::exception&) {
            *reported = false;
        }
        return uuid;
    }

    ClientNotebook m_book;
    QString m_updated;
    QString m_tagUuid; // of the tag a merge sends
    QString m_lockPassword;
    QuCsvReport m_csvReport;
    int32_t m_syncedAt = 1000;
};

} // namespace

TEST_F(TextRoadsTest, EveryTextIsKeptWholeOrRefusedOnEveryRoad)
{
    struct Writer {
        Road road;
        QString (TextRoadsTest::*write)(RecordField, const QString&, bool*);
    };
    const Writer writers[] = {
        {{"create: note", Note, Keeps::Content, Same}, &TextRoadsTest::Create},
        {{"create: address", Address, Keeps::Field, Same}, &TextRoadsTest::Create},
        {{"create: login", Login, Keeps::Content, Same}, &TextRoadsTest::Create},
        {{"create: password", Password, Keeps::Content, Same}, &TextRoadsTest::Create},
        {{"update: note", Note, Keeps::Content, Same}, &TextRoadsTest::Update},
        {{"update: address", Address, Keeps::Field, Same}, &TextRoadsTest::Update},
        {{"update: login", Login, Keeps::Content, Same}, &TextRoadsTest::Update},
        {{"update: password", Password, Keeps::Content, Same}, &TextRoadsTest::Update},
        {{"update: hint (lock)", Hint, Keeps::Field, Same}, &TextRoadsTest::Update},
        {{"update: tag", Tags, Keeps::Tag, InTagList}, &TextRoadsTest::Update},
        {{"CSV import: note", Note, Keeps::Content, Same, false}, &TextRoadsTest::ImportCsv},
        {{"CSV import: title", Title, Keeps::Field, Same, false}, &TextRoadsTest::ImportCsv},
        {{"CSV import: address", Address, Keeps::Field, Same, false}, &TextRoadsTest::ImportCsv},
        {{"CSV import: login", Login, Keeps::Content, Same, false}, &TextRoadsTest::ImportCsv},
        {{"CSV import: password", Password, Keeps::Content, Same, false}, &TextRoadsTest::ImportCsv},
        {{"CSV import: hint", Hint, Keeps::Field, Same, false}, &TextRoadsTest::ImportCsv},
        {{"sync merge: note", Note, Keeps::Content, Same}, &TextRoadsTest::Merge},
        {{"sync merge: title", Title, Keeps::Field, Same}, &TextRoadsTest::Merge},
        {{"sync merge: address", Address, Keeps::Field, Same}, &TextRoadsTest::Merge},
        {{"sync merge: login", Login, Keeps::Content, Same}, &TextRoadsTest::Merge},
        {{"sync merge: password", Password, Keeps::Content, Same}, &TextRoadsTest::Merge},
        {{"sync merge: hint", Hint, Keeps::Field, Same}, &TextRoadsTest::Merge},
        {{"sync merge: tag list", Tags, Keeps::Field, Same}, &TextRoadsTest::Merge},
        {{"sync merge: tag title", TagTitle, Keeps::Field, Same}, &TextRoadsTest::Merge},
    };
    for (const TextCase& c : Texts()) {
        for (const Writer& w : writers) {
            if (!w.road.carriesInvalidUtf16 && !c.text.isValidUtf16())
                continue;
            SCOPED_TRACE(std::string(w.road.name) + " of " + c.what);
            const bool kept = w.road.keeps == Keeps::Content ? c.content
                              : w.road.keeps == Keeps::Field ? c.field
                                                             : c.tag;
            m_lockPassword.clear();
            if (w.write == &TextRoadsTest::Update)
                Prepare();
            // What a refused store write or import must leave as it was.
            const bool compare = !kept && w.write != &TextRoadsTest::Merge;
            const QString before = compare ? m_book.Dump() : QString();
            bool reported = false;
            const QString uuid = (this->*w.write)(w.road.field, c.text, &reported);
            // Taken before the read, which sets the visit time and the fault.
            const QString after = compare ? m_book.Dump() : QString();
            const QuFault fault = Data().LastFault();
            const std::optional<QString> back = Read(uuid, w.road.field);
            if (kept) {
                EXPECT_TRUE(reported);
                if (!back.has_value())
                    ADD_FAILURE() << "not stored";
                else if (*back != w.road.expected(c.text))
                    ADD_FAILURE() << "read back changed: " << back->size() << " code units, "
                                  << S(back->left(24).toHtmlEscaped());
                continue;
            }
            if (w.write == &TextRoadsTest::Merge) {
                // The merge fails, or leaves the server's record (or entry)
                // out: nothing of it is stored changed.
                EXPECT_TRUE(!back.has_value() || back->isEmpty()) << S(back.value_or(QString()).left(80));
                continue;
            }
            EXPECT_FALSE(reported);
            EXPECT_TRUE(after == before) << "the refused write changed the notebook";
            // The window tells why a store write or an import was refused.
            if (w.write == &TextRoadsTest::ImportCsv)
                EXPECT_NE(m_csvReport.refusal, QuCsvAccepted);
            else
                EXPECT_NE(fault, QuFaultNone);
        }
    }
}
