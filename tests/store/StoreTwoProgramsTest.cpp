// Two programs on one notebook: a password change in one keeps every save
// that the other was told had succeeded, and the other's saves after the
// change fail with the fault that its window shows as a wrong password.
#include "StoreTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillo::test {
namespace {

constexpr char kMarker[] = "two-programs-save-marker-0042";
// How many lines the other program may write after the change has returned:
// a save already under way, and the two refused ones.
constexpr qsizetype kLinesAfterTheChange = 100;

QString SavedText(int n)
{
    return QStringLiteral("%1 save %2").arg(QLatin1String(kMarker)).arg(n);
}

void Report(int out, const QByteArray& line)
{
    const QByteArray text = line + '\n'; // far below PIPE_BUF: each line arrives whole
    if (::write(out, text.constData(), static_cast<size_t>(text.size())) != text.size()) {
        _exit(3);
    }
}

bool StopAsked(int stop)
{
    pollfd wait{stop, POLLIN, 0};
    return ::poll(&wait, 1, 0) != 0; // the parent wrote or closed its end
}

// The other program: its own connection, lock and key cache on the notebook,
// saving (an update of uuid, or a new note when uuid is empty) until two
// saves have failed because the notebook no longer opens with its password.
// Reports "ok <n> <uuid>" for every save that returned success and
// "fail <result> <fault>" for every other.
[[noreturn]] void SaveInALoop(const QString& file, const QString& uuid, int out, int stop)
{
    auto keys = std::make_shared<db::KeyCache>(kTestKdf);
    db::ConnectionLock lock;
    db::Connection connection(keys, lock);
    db::Security security(keys, lock);
    QuData data(&connection, &security);
    if (!data.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), file, QStringLiteral("old"))) {
        Report(out, "cannot open");
        _exit(2);
    }
    int refused = 0;
    for (int n = 1; refused < 2 && !StopAsked(stop); ++n) {
        QuRecord record;
        record.uuid = uuid;
        record.doc = SavedText(n);
        const int result = uuid.isEmpty() ? data.CreateRecord(record) : data.UpdateRecord(record);
        if (result == QuResultDone) {
            Report(out, "ok " + QByteArray::number(n) + ' ' + record.uuid.toLatin1());
            continue;
        }
        const int fault = data.LastFault();
        refused += fault == QuFaultKeyRefused ? 1 : 0;
        Report(out, "fail " + QByteArray::number(result) + ' ' + QByteArray::number(fault));
    }
    _exit(0);
}

// Reads whole lines from the child until want says stop or the child ends.
class ChildLines {
public:
    explicit ChildLines(int in) : m_in(in) {}

    // False when the child ended first (or nothing came for a long time,
    // which only a broken build shows: the child saves without pause).
    template <typename Want>
    bool ReadUntil(Want&& want)
    {
        for (;;) {
            for (int at; (at = m_pending.indexOf('\n')) >= 0;) {
                lines << QString::fromLatin1(m_pending.left(at));
                m_pending.remove(0, at + 1);
                if (want()) {
                    return true;
                }
            }
            pollfd wait{m_in, POLLIN, 0};
            const int ready = ::poll(&wait, 1, 120000);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                return false;
            }
            char buffer[4096];
            const ssize_t got = ::read(m_in, buffer, sizeof(buffer));
            if (got <= 0) {
                return false;
            }
            m_pending.append(buffer, static_cast<qsizetype>(got));
        }
    }

    // The lines the child has written so far: those read, and those still
    // in the pipe (read here, and left for ReadUntil to split).
    qsizetype Written()
    {
        int waiting = 0;
        while (::ioctl(m_in, FIONREAD, &waiting) == 0 && waiting > 0) {
            char buffer[4096];
            const ssize_t got = ::read(m_in, buffer, std::min(sizeof(buffer), static_cast<size_t>(waiting)));
            if (got <= 0) {
                break;
            }
            m_pending.append(buffer, static_cast<qsizetype>(got));
            waiting -= static_cast<int>(got);
        }
        return lines.size() + m_pending.count('\n');
    }

    int Successes() const
    {
        int count = 0;
        for (const QString& line : lines) {
            count += line.startsWith(QLatin1String("ok ")) ? 1 : 0;
        }
        return count;
    }

    QStringList lines;

private:
    int m_in;
    QByteArray m_pending;
};

using TwoProgramsTest = StoreTest;

TEST_F(TwoProgramsTest, PasswordChangeKeepsEverySaveTheOtherProgramWasToldOf)
{
    struct Case {
        const char* what;
        bool update; // saves of one note, else new notes
    };
    const Case cases[] = {{"one note saved again and again", true}, {"new notes", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = c.update ? QStringLiteral("update.qudbx") : QStringLiteral("create.qudbx");
        CreateAndOpen(name, "old");
        // A notebook of some size, so that copying it takes long enough for
        // many saves of the other program to land in the middle of it.
        const QString csv = Path("bulk.csv");
        ASSERT_NO_FATAL_FAILURE(WriteCsv(csv, 3000));
        ASSERT_TRUE(m_data.ImportCsv(csv));
        const QString uuid = c.update ? AddRecord(SavedText(0)) : QString();

        int report[2];
        int stop[2];
        ASSERT_EQ(::pipe(report), 0);
        ASSERT_EQ(::pipe(stop), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            ::close(stop[1]);
            SaveInALoop(m_file, uuid, report[1], stop[0]);
        }
        ::close(report[1]);
        ::close(stop[0]);
        ChildLines child_lines(report[0]);
        // The other program is saving before the change starts...
        const bool saving = child_lines.ReadUntil([&] { return child_lines.Successes() >= 3; });
        const bool changed = saving && m_data.ChangeDbPassword("old", "new");
        // ... and goes on until its saves are refused: after what it wrote
        // while the change ran, within a few lines. One that goes on saving
        // is stopped there, and the checks below show its saves.
        if (changed) {
            const qsizetype bound = child_lines.Written() + kLinesAfterTheChange;
            child_lines.ReadUntil([&] { return child_lines.lines.size() >= bound; });
        }
        ::close(stop[1]); // ends the child where the steps above failed
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(saving) << S(child_lines.lines.join('\n'));
        ASSERT_TRUE(changed) << S(m_log.join('\n'));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << S(child_lines.lines.join('\n'));

        // Every save that returned success is in the re-keyed notebook.
        m_keys->ForgetAll();
        ASSERT_TRUE(Open(name, "new"));
        int lastSaved = 0;
        int checked = 0;
        for (const QString& line : child_lines.lines) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.value(0) != QLatin1String("ok")) {
                continue;
            }
            lastSaved = parts.value(1).toInt();
            if (!c.update) {
                QuRecord record;
                record.uuid = parts.value(2);
                EXPECT_EQ(m_data.ReadRecord(record), QuResultDone) << S(line);
                EXPECT_EQ(S(record.doc), S(SavedText(lastSaved))) << S(line);
                ++checked;
            }
        }
        if (c.update) {
            QuRecord record;
            record.uuid = uuid;
            ASSERT_EQ(m_data.ReadRecord(record), QuResultDone);
            EXPECT_EQ(S(record.doc), S(SavedText(lastSaved))) << "the last save that returned success is lost";
            ++checked;
        }
        EXPECT_GT(checked, 0);
        // The saves after the change failed, as with a wrong password.
        ASSERT_GE(child_lines.lines.size(), 2);
        const QString refused = QStringLiteral(" %1").arg(int(QuFaultKeyRefused));
        EXPECT_TRUE(child_lines.lines.last().startsWith(QLatin1String("fail ")));
        EXPECT_TRUE(child_lines.lines.last().endsWith(refused)) << S(child_lines.lines.last());
        m_data.CloseDatabase();
    }
}

} // namespace
} // namespace quillo::test
