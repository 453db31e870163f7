/*
 * Test support for the store: a view that records what the store calls back, a fixture that owns a
 * notebook in a temporary folder, and helpers that read it over separate raw connections. It also
 * kills a process partway through a write. At static start a copy of SQLite's default file layer
 * is registered as the new default, with hooks that pass every call to the system's layer.
 * KillMidWrite arms those hooks inside a forked child. When the armed notebook or its journal
 * reaches the chosen point, the child signals the parent over a pipe and blocks until the parent
 * sends SIGKILL. CSV and file helpers build import input.
 */
#include "StoreTestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillo::test {

// Resets everything a list load fills and counts each call in clears. The versions list is left
// untouched.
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
    // The store is expected to append in order. A top insertion fails the test, but the item is
    // still appended at the end.
    EXPECT_FALSE(insertAtTop);
    ListItem item{uuid, title, time, tagList, url, locked, favorite};
    records.push_back(item);
    // Lets a test act once per item while the list is still loading.
    if (onRecord) {
        onRecord(item);
    }
}

void RecordingView::AddNoTagsItem()
{
    // The no-tags entry must come before every tag item. It is counted, not stored, so a duplicate
    // call shows up as noTagsItems == 2.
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

// Initialisation follows the header's declaration order: the key cache with the cheap derivation
// parameters first, then a connection and security object sharing it. m_data gets pointers to
// those two members.
StoreTest::StoreTest()
    : m_keys(std::make_shared<db::KeyCache>(kTestKdf)),
      m_connection(m_keys),
      m_security(m_keys),
      m_data(&m_connection, &m_security)
{
}

void StoreTest::SetUp()
{
    // The temporary folder must exist before Path is used. The capture appends every debug log
    // line to m_log, which failing assertions print.
    ASSERT_TRUE(m_dir.isValid());
    m_capture = std::make_unique<DebugLogCapture>([this](const QString& line) { m_log << line; });
}

void StoreTest::CreateAndOpen(const QString& name, const QString& password)
{
    // Creation runs the create script. Opening then runs the upgrade script, the same path a real
    // open takes.
    ASSERT_TRUE(m_data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), Path(name), password)) << S(m_log.join('\n'));
    ASSERT_TRUE(Open(name, password)) << S(m_log.join('\n'));
}

bool StoreTest::Open(const QString& name, const QString& password)
{
    // The path and password are stored even if opening fails, because Raw builds its connection
    // from them.
    m_file = Path(name);
    m_password = password;
    return m_data.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), m_file, password);
}

std::unique_ptr<db::Connection> StoreTest::Raw()
{
    // Each call builds a new connection that shares the fixture's key cache. Its parameters
    // describe the encrypted SQLite notebook last passed to Open, with the password put through
    // BuildDbPassword.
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
    // A result that is not a number gives 0 through QVariant::toLongLong.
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
    // With no parameters, the overload without a parameter list is used.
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
    // CreateRecord fills record.uuid, which is checked to be 22 characters. EXPECT does not stop
    // the test, so a refused record still returns whatever uuid holds.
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
    // A fresh view per call, so the result holds only this load's records, in the order the store
    // reported them.
    RecordingView view;
    QuSearch search;
    search.type = type;
    search.text = text;
    EXPECT_TRUE(m_data.LoadRecordList(search, &view));
    return view.Uuids();
}

namespace {

// Every notebook the tests open goes through this file layer over the
// system's: it passes each call on, and in a child that KillMidWrite armed it
// also watches the writes to one notebook and its journal. When they reach the
// armed point, the child writes a byte to the reached pipe and waits on the
// hold pipe, which only the parent's end (or death) ends.
struct Armed {
    // Cleared by Reach when the point fires, so each arming stops the child at most once.
    bool on = false;
    KillPoint point = KillPoint::JournalOpened;
    std::string name;    // the notebook's file name, or the start of it
    bool prefix = false; // whether name is the start of the file name
    // Set by any successful sync of the armed journal. DatabaseWritten fires only on notebook
    // writes after it.
    bool journalSynced = false;
    std::function<void()> stop; // tells the parent, then waits to be killed
};
Armed g_armed;
sqlite3_vfs* g_system = nullptr;

struct WatchedFile {
    sqlite3_file base;
    const char* name; // kept by the library until the file is closed
    int flags;
    // The system's own file object sits right after this struct in the block the library
    // allocates. That works because szOsFile is set to sizeof(WatchedFile) plus the system's size.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

// base is the first member, so the library's sqlite3_file pointer is also the WatchedFile.
WatchedFile* Watched(sqlite3_file* file) { return reinterpret_cast<WatchedFile*>(file); }

// The armed notebook's file name, or a file name with the armed start, with
// the tail after it.
bool IsArmedName(const char* path, const std::string& tail)
{
    // Only the part after the last slash is compared, and a path without a slash never matches. In
    // prefix mode ".book.qudbx.rekey-" with tail "-journal" matches
    // "/t/.book.qudbx.rekey-x1-journal". The length check keeps the start and the tail from
    // overlapping.
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    if (slash == nullptr) {
        return false;
    }
    const std::string name(slash + 1);
    if (!g_armed.prefix) {
        return name == g_armed.name + tail;
    }
    return name.size() >= g_armed.name.size() + tail.size() && name.compare(0, g_armed.name.size(), g_armed.name) == 0
           && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// Whether the file is the armed notebook (or its journal).
bool IsNotebook(const WatchedFile* w)
{
    return g_armed.on && (w->flags & SQLITE_OPEN_MAIN_DB) && IsArmedName(w->name, std::string());
}
bool IsJournal(const WatchedFile* w)
{
    return g_armed.on && (w->flags & SQLITE_OPEN_MAIN_JOURNAL) && IsArmedName(w->name, "-journal");
}

void Reach(KillPoint point)
{
    // on is cleared before stop runs, so no later hook in the child can fire a second time.
    if (!g_armed.on || g_armed.point != point) {
        return;
    }
    g_armed.on = false;
    g_armed.stop();
}

int FileClose(sqlite3_file* f) { return Watched(f)->real()->pMethods->xClose(Watched(f)->real()); }
int FileRead(sqlite3_file* f, void* out, int n, sqlite3_int64 at)
{
    return Watched(f)->real()->pMethods->xRead(Watched(f)->real(), out, n, at);
}
int FileWrite(sqlite3_file* f, const void* in, int n, sqlite3_int64 at)
{
    WatchedFile* w = Watched(f);
    // Every hook runs the real operation first and counts a point as reached only if it succeeded.
    const int rc = w->real()->pMethods->xWrite(w->real(), in, n, at);
    if (rc == SQLITE_OK && IsNotebook(w)) {
        // AnyDatabaseWrite fires on the first successful notebook write. DatabaseWritten waits
        // until the journal has synced.
        Reach(KillPoint::AnyDatabaseWrite);
        if (g_armed.journalSynced) {
            Reach(KillPoint::DatabaseWritten);
        }
    }
    // A write at offset 0 made entirely of zero bytes is taken as the journal's header being
    // zeroed, one of the three ways the journal ends.
    if (rc == SQLITE_OK && at == 0 && IsJournal(w)) {
        const char* bytes = static_cast<const char*>(in);
        if (std::all_of(bytes, bytes + n, [](char c) { return c == 0; })) {
            Reach(KillPoint::JournalEnded);
        }
    }
    return rc;
}
int FileTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    WatchedFile* w = Watched(f);
    const int rc = w->real()->pMethods->xTruncate(w->real(), size);
    // Cutting the journal to zero length is another way the journal ends.
    if (rc == SQLITE_OK && size == 0 && IsJournal(w)) {
        Reach(KillPoint::JournalEnded);
    }
    return rc;
}
int FileSync(sqlite3_file* f, int flags)
{
    WatchedFile* w = Watched(f);
    const int rc = w->real()->pMethods->xSync(w->real(), flags);
    // Syncs are recorded even when a different point is armed, so DatabaseWritten can still tell
    // writes before the sync from writes after it.
    if (rc == SQLITE_OK && IsJournal(w)) {
        g_armed.journalSynced = true;
        Reach(KillPoint::JournalSynced);
    }
    return rc;
}
int FileGetSize(sqlite3_file* f, sqlite3_int64* size)
{
    return Watched(f)->real()->pMethods->xFileSize(Watched(f)->real(), size);
}
int FileLock(sqlite3_file* f, int level) { return Watched(f)->real()->pMethods->xLock(Watched(f)->real(), level); }
int FileUnlock(sqlite3_file* f, int level) { return Watched(f)->real()->pMethods->xUnlock(Watched(f)->real(), level); }
int FileCheckReservedLock(sqlite3_file* f, int* out)
{
    return Watched(f)->real()->pMethods->xCheckReservedLock(Watched(f)->real(), out);
}
int FileControl(sqlite3_file* f, int op, void* arg)
{
    return Watched(f)->real()->pMethods->xFileControl(Watched(f)->real(), op, arg);
}
int FileSectorSize(sqlite3_file* f) { return Watched(f)->real()->pMethods->xSectorSize(Watched(f)->real()); }
int FileDeviceCharacteristics(sqlite3_file* f)
{
    return Watched(f)->real()->pMethods->xDeviceCharacteristics(Watched(f)->real());
}
int FileShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return Watched(f)->real()->pMethods->xShmMap(Watched(f)->real(), region, size, extend, out);
}
int FileShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return Watched(f)->real()->pMethods->xShmLock(Watched(f)->real(), offset, n, flags);
}
void FileShmBarrier(sqlite3_file* f) { Watched(f)->real()->pMethods->xShmBarrier(Watched(f)->real()); }
int FileShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return Watched(f)->real()->pMethods->xShmUnmap(Watched(f)->real(), deleteFlag);
}
int FileFetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out)
{
    return Watched(f)->real()->pMethods->xFetch(Watched(f)->real(), at, n, out);
}
int FileUnfetch(sqlite3_file* f, sqlite3_int64 at, void* p)
{
    return Watched(f)->real()->pMethods->xUnfetch(Watched(f)->real(), at, p);
}

// Passed on to the system's layer, with its own object.
int VfsFullPathname(sqlite3_vfs*, const char* name, int n, char* out)
{
    return g_system->xFullPathname(g_system, name, n, out);
}
int VfsDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    // Deletion has no file object, so the journal is recognised by its name alone.
    const int rc = g_system->xDelete(g_system, name, syncDir);
    if (rc == SQLITE_OK && g_armed.on && IsArmedName(name, "-journal")) {
        Reach(KillPoint::JournalEnded);
    }
    return rc;
}
int VfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return g_system->xAccess(g_system, name, flags, out); }
void* VfsDlOpen(sqlite3_vfs*, const char* name) { return g_system->xDlOpen(g_system, name); }
void VfsDlError(sqlite3_vfs*, int n, char* out) { g_system->xDlError(g_system, n, out); }
void (*VfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return g_system->xDlSym(g_system, handle, symbol); }
void VfsDlClose(sqlite3_vfs*, void* handle) { g_system->xDlClose(g_system, handle); }
int VfsRandomness(sqlite3_vfs*, int n, char* out) { return g_system->xRandomness(g_system, n, out); }
int VfsSleepFor(sqlite3_vfs*, int microseconds) { return g_system->xSleep(g_system, microseconds); }
int VfsCurrentTime(sqlite3_vfs*, double* out) { return g_system->xCurrentTime(g_system, out); }
int VfsGetLastError(sqlite3_vfs*, int n, char* out) { return g_system->xGetLastError(g_system, n, out); }
int VfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_system->xCurrentTimeInt64(g_system, out); }

// Version 3 of the method table, so the shared-memory and fetch calls are passed on as well.
sqlite3_io_methods g_methods = {3,
                                FileClose,
                                FileRead,
                                FileWrite,
                                FileTruncate,
                                FileSync,
                                FileGetSize,
                                FileLock,
                                FileUnlock,
                                FileCheckReservedLock,
                                FileControl,
                                FileSectorSize,
                                FileDeviceCharacteristics,
                                FileShmMap,
                                FileShmLock,
                                FileShmBarrier,
                                FileShmUnmap,
                                FileFetch,
                                FileUnfetch};

int VfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    WatchedFile* w = Watched(file);
    // pMethods starts null. If the system open leaves its methods unset, the library then sees the
    // wrapper as unopened too and does not call its close.
    w->base.pMethods = nullptr;
    w->name = name;
    w->flags = flags;
    const int rc = g_system->xOpen(g_system, name, w->real(), flags, outFlags);
    if (w->real()->pMethods == nullptr) {
        return rc;
    }
    w->base.pMethods = &g_methods;
    // The armed journal opening successfully means a transaction has begun.
    if (rc == SQLITE_OK && IsJournal(w)) {
        Reach(KillPoint::JournalOpened);
    }
    return rc;
}

// The layer goes in as the default before the first notebook opens.
const bool g_installed = [] {
    // Runs during static initialisation. It copies the current default layer and registers the
    // copy as the new default, since the second argument of register is 1.
    g_system = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs watched;
    watched = *g_system;
    // Version 2 limits the library to the entries set here; no version 3 system-call entries are
    // forwarded.
    watched.iVersion = 2;
    // Gives each file room for the wrapper followed by the system's own file object.
    watched.szOsFile = int(sizeof(WatchedFile)) + g_system->szOsFile;
    watched.zName = "quillo-test-kill-points";
    watched.pNext = nullptr;
    watched.pAppData = nullptr;
    watched.xOpen = VfsOpen;
    watched.xDelete = VfsDelete;
    watched.xAccess = VfsAccess;
    watched.xFullPathname = VfsFullPathname;
    watched.xDlOpen = VfsDlOpen;
    watched.xDlError = VfsDlError;
    watched.xDlSym = VfsDlSym;
    watched.xDlClose = VfsDlClose;
    watched.xRandomness = VfsRandomness;
    watched.xSleep = VfsSleepFor;
    watched.xCurrentTime = VfsCurrentTime;
    watched.xGetLastError = VfsGetLastError;
    watched.xCurrentTimeInt64 = VfsCurrentTimeInt64;
    return sqlite3_vfs_register(&watched, 1) == SQLITE_OK;
}();

} // namespace

// Only these three are run by the bulk-job kill tests; the other two points are used on their own.
const KillPoint kKillPoints[3] = {KillPoint::JournalOpened, KillPoint::JournalSynced, KillPoint::DatabaseWritten};

const char* KillPointName(KillPoint point)
{
    switch (point) {
    case KillPoint::JournalOpened:
        return "journal opened";
    case KillPoint::JournalSynced:
        return "journal synced";
    case KillPoint::DatabaseWritten:
        return "database written";
    case KillPoint::AnyDatabaseWrite:
        return "any database write";
    case KillPoint::JournalEnded:
        return "journal ended";
    }
    // Reached only for a value outside the listed cases.
    return "?";
}

bool KillAtStop(const std::function<void(const std::function<void()>& stop)>& work)
{
    int reached[2];
    int hold[2];
    // O_CLOEXEC keeps these pipe ends out of any program the process starts.
    if (::pipe2(reached, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return false;
    }
    if (::pipe2(hold, O_CLOEXEC) != 0) {
        ::close(reached[0]);
        ::close(reached[1]);
        ADD_FAILURE() << "no pipe";
        return false;
    }
    const pid_t child = fork();
    // The child closes the parent's ends. stop writes one byte, then blocks reading hold. Only the
    // parent holds the write end of hold, so that read returns only once the parent closes it or
    // dies, and the child then exits with 3.
    if (child == 0) {
        ::close(reached[0]);
        ::close(hold[1]);
        const int reachedFd = reached[1];
        const int holdFd = hold[0];
        work([reachedFd, holdFd] {
            const char byte = 1;
            while (::write(reachedFd, &byte, 1) < 0 && errno == EINTR) {
            }
            char ignored = 0;
            while (::read(holdFd, &ignored, 1) < 0 && errno == EINTR) {
            }
            _exit(3); // the parent went away without killing
        });
        // work returned without stopping. Exiting closes the child's write end, so the parent
        // reads end of file.
        _exit(0);
    }
    ::close(reached[1]);
    ::close(hold[0]);
    // If fork failed (-1), the parent has already closed the only write end, so the read below
    // returns 0 and the call returns false.
    EXPECT_GT(child, 0);
    // One byte when the child got to the point; end of file when it ended
    // without getting there.
    char byte = 0;
    ssize_t n = 0;
    do {
        n = ::read(reached[0], &byte, 1);
    } while (n < 0 && errno == EINTR);
    // A byte means the child is blocked inside stop, so it is killed right there.
    if (n == 1 && child > 0) {
        kill(child, SIGKILL);
    }
    int status = 0;
    if (child > 0) {
        waitpid(child, &status, 0);
    }
    ::close(reached[0]);
    ::close(hold[1]);
    // True only if a byte arrived and the child died by SIGKILL. A child that exited with 0 or 3
    // gives false.
    return n == 1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool KillMidWrite(const QString& notebook, KillPoint point, const std::function<void()>& work, KillFile file)
{
    // The layer must be the default before any notebook opens, or the hooks never see its files.
    EXPECT_TRUE(g_installed);
    return KillAtStop([&](const std::function<void()>& stop) {
        // Arming happens only in the child, so the parent's g_armed stays off. on is set last,
        // after every other field.
        g_armed.point = point;
        // Only the file name is compared, so the notebook's folder does not matter.
        g_armed.name = QFileInfo(notebook).fileName().toStdString();
        g_armed.prefix = file == KillFile::NameStart;
        g_armed.journalSynced = false;
        g_armed.stop = stop;
        g_armed.on = true;
        work();
    });
}

QByteArray CsvOf(int count)
{
    // A header line with the count, a column line, then one row per record. Each row has created
    // time 1600000000+i and a 1500-character filler. The filler letter cycles a to z, so i=27
    // gives 'b'.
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

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // A failed open is reported, and the empty bytes read from the unopened file are returned.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << S(path);
    return file.readAll();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // The assertions return from this void function early, leaving the rest of the write undone.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << S(path);
    ASSERT_EQ(file.write(bytes), bytes.size()) << S(path);
}

void WriteCsv(const QString& path, int count) { WriteFile(path, CsvOf(count)); }

} // namespace quillo::test
