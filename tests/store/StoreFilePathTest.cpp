// Where and how the store writes whole files (a new notebook, a re-keyed
// one, a CSV export): through symbolic links to their target, synced before
// and after the rename that puts them in place, and the leftovers of an
// interrupted write cleared the next time, unless a program still uses them.
#include "StoreTestSupport.h"
#include "TracedRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillo::test {
namespace {

QString LinkText(const QString& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof(buffer));
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(n)));
}

// The files in a folder, hidden ones too, in name order.
std::string FilesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return S(names.join(QLatin1Char(' ')));
}

class FilePathTest : public StoreTest {
protected:
    QString Folder(const QString& name)
    {
        const QString path = Path(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    void Link(const QString& link, const QString& target)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    }
    void Plant(const QString& path) { WriteFile(path, "left over by a killed program"); }
};

TEST_F(FilePathTest, WritesThroughASymbolicLinkChangeItsTargetAndKeepTheLink)
{
    struct Case {
        const char* what;
        const char* link;   // in the test folder
        const char* target; // the link's text, relative to the test folder
        std::function<void()> before;
        std::function<bool()> write;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"a new notebook", "new.qudbx", "synced/new-real.qudbx", [] {},
         [this] {
             return m_data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), Path("new.qudbx"), "pw");
         },
         [this] {
             EXPECT_TRUE(Open("synced/new-real.qudbx", "pw"));
             EXPECT_TRUE(Open("new.qudbx", "pw"));
         }},
        {"a password change", "rekey.qudbx", "synced/rekey-real.qudbx",
         [this] {
             ASSERT_TRUE(m_data.CreateDatabase(QString::fromUtf8(sql::kCreateScript),
                                                 Path("synced/rekey-real.qudbx"), "old"));
         },
         [this] { return Open("rekey.qudbx", "old") && m_data.ChangeDbPassword("old", "new"); },
         [this] {
             m_keys->ForgetAll();
             EXPECT_FALSE(Open("synced/rekey-real.qudbx", "old")); // no copy keeps the old password
             EXPECT_TRUE(Open("synced/rekey-real.qudbx", "new"));
             EXPECT_TRUE(Open("rekey.qudbx", "new"));
         }},
        {"a CSV export", "export.csv", "synced/export-real.csv",
         [this] {
             CreateAndOpen("export-book.qudbx");
             AddRecord("exported through the link 7f3a9c2e51d04b68");
             Plant(Path("synced/export-real.csv"));
         },
         [this] { return m_data.ExportCsv(Path("export.csv")); },
         [this] {
             EXPECT_TRUE(ReadFile(Path("synced/export-real.csv")).contains("exported through the link 7f3a9c2e51d04b68"));
         }},
    };
    const QString synced = Folder("synced");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        Link(Path(c.link), QLatin1String(c.target));
        if (!c.write()) {
            ADD_FAILURE() << "the write failed: " << S(m_log.join('\n'));
            continue;
        }
        EXPECT_EQ(LinkText(Path(c.link)), QLatin1String(c.target)) << "the link was replaced";
        EXPECT_TRUE(QFileInfo(Path(c.target)).isFile());
        EXPECT_FALSE(QFileInfo(Path(c.target)).isSymLink());
        c.check();
        m_data.CloseDatabase();
    }
    // Nothing was left beside the links or their targets.
    EXPECT_EQ(FilesIn(synced), "export-real.csv new-real.qudbx rekey-real.qudbx");
    EXPECT_EQ(FilesIn(m_dir.path()), "export-book.qudbx export.csv new.qudbx rekey.qudbx");
}

// One system call of the tool's run, as strace shows it.
struct Call {
    QString name;
    QStringList paths; // quoted path arguments, or the path of a descriptor
    bool ok = false;
    bool injected = false; // a failure strace made up instead of running the call
};

std::vector<Call> ReadTrace(const QString& log)
{
    static const QRegularExpression line(QStringLiteral(R"(^(\w+)\((.*)\)\s+=\s+(-?\d+))"));
    static const QRegularExpression quoted(QStringLiteral(R"("((?:[^"\\]|\\.)*)\")"));
    static const QRegularExpression descriptor(QStringLiteral(R"(^\d+<([^>]*)>)"));
    std::vector<Call> calls;
    for (const QByteArray& raw : ReadFile(log).split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(raw));
        if (!m.hasMatch()) {
            continue;
        }
        Call call;
        call.name = m.captured(1);
        call.ok = m.captured(3) == QLatin1String("0");
        call.injected = raw.endsWith("(INJECTED)");
        const QString args = m.captured(2);
        const QRegularExpressionMatch fd = descriptor.match(args);
        if (fd.hasMatch()) {
            call.paths << fd.captured(1);
        }
        for (auto it = quoted.globalMatch(args); it.hasNext();) {
            call.paths << it.next().captured(1);
        }
        calls.push_back(call);
    }
    return calls;
}

// A run of the file operations tool under strace.
struct ToolRun {
    QString folder; // where the tool worked, as the trace names it
    int exitCode = -1;
    QByteArray errors; // what the tool wrote to stderr (its debug log)
    std::vector<Call> calls;
};

// The calls the tool's runs are traced for.
constexpr const char* kTracedCalls = "trace=fsync,fdatasync,rename,renameat,renameat2,link,linkat,unlink";

// Whether a call is the tool's marker of an operation's end.
bool IsOperationEnd(const Call& call)
{
    return call.name == QLatin1String("unlink") && call.paths.value(0).contains(QLatin1String("/done-"));
}

// Whether a call moved a file into place at one of targets.
bool IsMoveTo(const Call& call, const QStringList& targets)
{
    const bool move = call.name.startsWith(QLatin1String("rename")) || call.name.startsWith(QLatin1String("link"));
    return move && call.ok && call.paths.size() >= 2 && targets.contains(call.paths[1]);
}

// The files the tool moves into place in a folder: the notebook and the export.
QStringList TargetsIn(const QString& folder)
{
    return {folder + QStringLiteral("/book.qudbx"), folder + QStringLiteral("/export.csv")};
}

class FileOpsTraceTest : public FilePathTest {
protected:
    // Runs the tool on create, note, re-key and export in a new folder
    // named name, under strace with the extra options given (a fault to
    // inject); the test fails when strace cannot run it.
    ToolRun Run(const QString& name, const QStringList& extra = {})
    {
        ToolRun run;
        run.folder = QDir(Folder(name)).canonicalPath();
        const QString log = Path(name + QStringLiteral(".log"));
        const TracedRun traced = RunTraced(
            QStringList{QStringLiteral("-y"), QStringLiteral("-o"), log, QStringLiteral("-e"), QLatin1String(kTracedCalls)}
                + extra,
            QStringLiteral(QUILLO_FILE_OPS_TOOL),
            {run.folder, QStringLiteral("create"), QStringLiteral("note"), QStringLiteral("rekey"), QStringLiteral("export")});
        run.exitCode = traced.exitCode;
        run.errors = traced.errors;
        run.calls = ReadTrace(log);
        return run;
    }
};

TEST_F(FileOpsTraceTest, EveryFileMovedIntoPlaceIsSyncedBeforeAndItsFolderAfter)
{
    const ToolRun run = Run(QStringLiteral("traced"));
    ASSERT_EQ(run.exitCode, 0) << run.errors.constData();
    const QString folder = run.folder;
    const std::vector<Call>& calls = run.calls;
    const QStringList targets = TargetsIn(folder);
    QStringList moved;
    std::size_t opStart = 0; // the first call of the operation under way
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& call = calls[i];
        if (IsOperationEnd(call)) {
            opStart = i + 1;
            continue;
        }
        if (!IsMoveTo(call, targets)) {
            continue;
        }
        const QString from = call.paths[0];
        const QString to = call.paths[1];
        moved << QFileInfo(to).fileName();
        SCOPED_TRACE(S(from + QStringLiteral(" -> ") + to));
        bool fileSynced = false;
        for (std::size_t j = opStart; j < i; ++j) {
            fileSynced |= calls[j].name.contains(QLatin1String("sync")) && calls[j].paths.value(0) == from;
        }
        EXPECT_TRUE(fileSynced) << "the new file was not synced before its rename";
        bool folderSynced = false;
        for (std::size_t j = i + 1; j < calls.size(); ++j) {
            if (IsOperationEnd(calls[j])) {
                break; // the operation has returned
            }
            folderSynced |= calls[j].name.contains(QLatin1String("sync")) && calls[j].paths.value(0) == folder;
        }
        EXPECT_TRUE(folderSynced) << "the folder was not synced after the rename";
    }
    EXPECT_EQ(moved, (QStringList{"book.qudbx", "book.qudbx", "export.csv"})) << "create, re-key and export";
}

TEST_F(FileOpsTraceTest, AFolderSyncThatFailsAfterTheRenameFailsNoOperation)
{
    // Where each operation syncs the folder after its rename: the how-manyth
    // fsync of the run. The run does the same calls in the same order each
    // time, so a second run can have that one fail.
    const ToolRun traced = Run(QStringLiteral("counted"));
    ASSERT_EQ(traced.exitCode, 0) << traced.errors.constData();
    std::vector<int> folderSyncs; // 1 for the first fsync of the run
    int fsyncs = 0;
    bool moved = false;
    for (const Call& call : traced.calls) {
        if (call.name != QLatin1String("fsync")) {
            moved |= IsMoveTo(call, TargetsIn(traced.folder));
            continue;
        }
        ++fsyncs;
        if (moved && call.paths.value(0) == traced.folder) {
            folderSyncs.push_back(fsyncs);
            moved = false;
        }
    }
    ASSERT_EQ(folderSyncs.size(), 3u) << "create, re-key and export each sync the folder after their rename";

    struct Case {
        const char* what;
        int move; // which of the run's moves into place
        const char* target;
    };
    const Case cases[] = {
        {"create", 0, "book.qudbx"},
        {"password change", 1, "book.qudbx"},
        {"export", 2, "export.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-'));
        const ToolRun run = Run(name, {QStringLiteral("-e"), QStringLiteral("inject=fsync:error=EIO:when=%1")
                                                                 .arg(folderSyncs[static_cast<std::size_t>(c.move)])});
        // The failure fell on the folder sync after that operation's rename.
        std::vector<Call> moves;
        std::vector<Call> injected;
        for (const Call& call : run.calls) {
            if (call.injected) {
                injected.push_back(call);
            } else if (IsMoveTo(call, TargetsIn(run.folder)) && injected.empty()) {
                moves.push_back(call);
            }
        }
        ASSERT_EQ(injected.size(), 1u);
        ASSERT_EQ(injected[0].name, QLatin1String("fsync"));
        ASSERT_EQ(injected[0].paths.value(0), run.folder);
        ASSERT_EQ(moves.size(), static_cast<std::size_t>(c.move + 1));
        ASSERT_EQ(moves.back().paths.value(1), run.folder + QLatin1Char('/') + QLatin1String(c.target));

        // Every operation reports success, the failed sync goes to the
        // debug log, and what they made is there to use: the notebook opens
        // with the changed password, the export holds the note.
        EXPECT_EQ(run.exitCode, 0) << run.errors.constData();
        EXPECT_TRUE(run.errors.contains("cannot sync the folder")) << run.errors.constData();
        m_keys->ForgetAll();
        if (Open(name + QStringLiteral("/book.qudbx"), QStringLiteral("first+"))) {
            EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM records")), 1);
            m_data.CloseDatabase();
        } else {
            ADD_FAILURE() << "the notebook does not open with the changed password";
        }
        EXPECT_TRUE(ReadFile(run.folder + QStringLiteral("/export.csv")).contains("a note"));
    }
}

// A temporary held by another program: it holds an exclusive advisory lock
// on the file until the test lets it go.
class HoldingProgram {
public:
    explicit HoldingProgram(const QString& path)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_release) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
            char byte = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
            ::close(ready[0]);
            ::close(m_release[1]);
            if (::write(ready[1], &byte, 1) != 1) {
                _exit(1);
            }
            ::read(m_release[0], &byte, 1); // until the test closes its end
            _exit(0);
        }
        ::close(ready[1]);
        ::close(m_release[0]);
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        EXPECT_EQ(byte, 'y') << "the other program could not lock " << S(path);
        ::close(ready[0]);
    }
    ~HoldingProgram()
    {
        ::close(m_release[1]);
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    HoldingProgram(const HoldingProgram&) = delete;
    HoldingProgram& operator=(const HoldingProgram&) = delete;

private:
    pid_t m_pid = -1;
    int m_release[2] = {-1, -1};
};

TEST_F(FilePathTest, LeftoversOfAnInterruptedWriteGoUnlessAProgramStillHoldsThem)
{
    struct Case {
        const char* what;
        bool notebookExists; // else the leftovers of a killed create beside no notebook yet
        std::function<bool(const QString& name)> run;
    };
    const Case cases[] = {
        {"create", false,
         [this](const QString& name) {
             return m_data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), Path(name), "");
         }},
        {"open", true, [this](const QString& name) { return Open(name); }},
        {"password change", true, [this](const QString&) { return m_data.ChangeDbPassword("", "new"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_data.CloseDatabase();
        const QString sub = QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString folder = Folder(sub);
        const QString name = sub + QStringLiteral("/book.qudbx");
        if (c.notebookExists) {
            CreateAndOpen(name);
        }
        const QString at = folder + QLatin1Char('/');
        // What killed creates and password changes leave: the partial copy
        // and its journal, or a journal alone.
        for (const char* leftover : {".book.qudbx.new-00112233aabb", ".book.qudbx.new-00112233aabb-journal",
                                     ".book.qudbx.rekey-a1b2c3d4e5f6", ".book.qudbx.rekey-a1b2c3d4e5f6-journal",
                                     ".book.qudbx.rekey-0f0e0d0c0b0a-journal"}) {
            Plant(at + QLatin1String(leftover));
        }
        // Temporaries in use, by another program and by another file
        // descriptor of this one, and files that are no leftovers of it.
        const QStringList kept{".book.qudbx.new-ffeeddccbbaa", ".book.qudbx.new-ffeeddccbbaa-journal",
                               ".book.qudbx.rekey-0a0b0c0d0e0f", ".other.qudbx.new-00112233aabb",
                               ".book.qudbx.new-0011", "book.qudbx.new-00112233aabb"};
        for (const QString& name : kept) {
            Plant(at + name);
        }
        HoldingProgram other(at + kept[0]);
        const int own = ::open(QFile::encodeName(at + kept[2]).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(own, 0);
        ASSERT_EQ(::flock(own, LOCK_EX), 0);

        ASSERT_TRUE(c.run(name)) << S(m_log.join('\n'));
        QStringList expected = kept;
        expected << QStringLiteral("book.qudbx");
        expected.sort();
        EXPECT_EQ(FilesIn(folder), S(expected.join(QLatin1Char(' '))));
        ::close(own);
    }
}

TEST_F(FilePathTest, AKilledPasswordChangeLeavesNothingAfterTheNextOpen)
{
    CreateAndOpen("book.qudbx", "old");
    const QString csv = Path("bulk.csv");
    ASSERT_NO_FATAL_FAILURE(WriteCsv(csv, 3000));
    ASSERT_TRUE(m_data.ImportCsv(csv));
    ASSERT_TRUE(QFile::remove(csv));
    // Killed once its partial copy under the new password has data.
    ASSERT_TRUE(KillMidWrite(Path(".book.qudbx.rekey-"), KillPoint::DatabaseWritten,
                             [this] { m_data.ChangeDbPassword("old", "new"); }, KillFile::NameStart))
        << "the password change finished before its copy was written";
    ASSERT_NE(FilesIn(m_dir.path()), "book.qudbx") << "the killed change left nothing to clear";
    m_keys->ForgetAll();
    ASSERT_TRUE(Open("book.qudbx", "old"));
    EXPECT_EQ(FilesIn(m_dir.path()), "book.qudbx");
}

} // namespace
} // namespace quillo::test
