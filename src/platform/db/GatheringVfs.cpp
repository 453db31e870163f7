#include "GatheringVfs.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace quillo::db {

namespace {

// Large enough that a bulk write costs a few hundred calls, small enough to
// keep for every open database file; and below 128 KiB, the most the
// system's layer writes in one call.
constexpr int kGatherBytes = 124 * 1024;
constexpr char kJournalTail[] = "-journal";

sqlite3_vfs* g_system = nullptr;

struct GatheringFile;

// The open database files and journals of one database (by its file name).
struct Family {
    std::mutex mutex;
    std::vector<GatheringFile*> members;
};

std::mutex g_familiesMutex;
std::map<std::string, std::weak_ptr<Family>> g_families;

struct GatheringFile {
    sqlite3_file base; // must come first: the engine sees this
    sqlite3_file* real = nullptr;
    bool gathers = false;
    bool journal = false;
    std::shared_ptr<Family> family;
    std::mutex mutex; // guards what follows
    char* buffer = nullptr; // sqlite3_malloc'd, kGatherBytes
    sqlite3_int64 at = 0;   // where the gathered bytes go
    int held = 0;           // how many are gathered
    int failed = SQLITE_OK; // a hand-on that failed, until the lock goes
};

GatheringFile* Of(sqlite3_file* file) { return reinterpret_cast<GatheringFile*>(file); }

size_t RealOffset()
{
    constexpr size_t align = alignof(std::max_align_t);
    return (sizeof(GatheringFile) + align - 1) / align * align;
}

std::string FamilyName(const char* name, bool journal)
{
    std::string family(name);
    if (journal) {
        const size_t tail = sizeof(kJournalTail) - 1;
        if (family.size() <= tail || family.compare(family.size() - tail, tail, kJournalTail) != 0) {
            return std::string();
        }
        family.resize(family.size() - tail);
    }
    return family;
}

std::shared_ptr<Family> JoinFamily(const std::string& name, GatheringFile* file)
{
    std::shared_ptr<Family> family;
    {
        std::lock_guard<std::mutex> lock(g_familiesMutex);
        std::weak_ptr<Family>& slot = g_families[name];
        family = slot.lock();
        if (!family) {
            family = std::make_shared<Family>();
            slot = family;
        }
        for (auto it = g_families.begin(); it != g_families.end();) {
            it = it->second.expired() ? g_families.erase(it) : std::next(it);
        }
    }
    std::lock_guard<std::mutex> lock(family->mutex);
    family->members.push_back(file);
    return family;
}

void LeaveFamily(GatheringFile* file)
{
    if (!file->family) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(file->family->mutex);
        auto& members = file->family->members;
        for (auto it = members.begin(); it != members.end(); ++it) {
            if (*it == file) {
                members.erase(it);
                break;
            }
        }
    }
    file->family.reset();
}

// Hands the gathered bytes on; the file's mutex is held.
int HandOn(GatheringFile* file)
{
    if (file->failed != SQLITE_OK) {
        file->held = 0;
        return file->failed;
    }
    if (file->held == 0) {
        return SQLITE_OK;
    }
    const int rc = file->real->pMethods->xWrite(file->real, file->buffer, file->held, file->at);
    file->held = 0;
    if (rc != SQLITE_OK) {
        file->failed = rc;
    }
    return rc;
}

// Hands on what the family holds: its journals first, then its database
// files (whose bytes must not reach the system before the journal that
// undoes them). The caller holds none of the members' mutexes. When one
// fails, what the others hold is dropped and fails with it: the engine
// undoes the write from the journal, and a database page handed on later
// would change the file without its journal.
int HandOnFamily(const std::shared_ptr<Family>& family)
{
    if (!family) {
        return SQLITE_OK;
    }
    std::lock_guard<std::mutex> lock(family->mutex);
    int rc = SQLITE_OK;
    for (const bool journals : {true, false}) {
        for (GatheringFile* member : family->members) {
            if (member->journal != journals) {
                continue;
            }
            std::lock_guard<std::mutex> own(member->mutex);
            if (rc == SQLITE_OK) {
                rc = HandOn(member);
            } else if (member->held > 0) {
                member->held = 0;
                member->failed = rc;
            }
        }
    }
    return rc;
}

// Everything this file holds handed on, for a call that must see the file
// as the engine wrote it; a database's journal goes first, and a call that
// ends a journal (its header, its truncation) has the database's bytes go
// before it. The file's mutex is held by lock afterwards.
int Settle(GatheringFile* file, std::unique_lock<std::mutex>& lock, bool endsJournal = false)
{
    if (!file->journal || endsJournal) {
        const int rc = HandOnFamily(file->family);
        lock = std::unique_lock<std::mutex>(file->mutex);
        return rc != SQLITE_OK ? rc : file->failed;
    }
    lock = std::unique_lock<std::mutex>(file->mutex);
    return HandOn(file);
}

int Close(sqlite3_file* f)
{
    GatheringFile* file = Of(f);
    int rc = SQLITE_OK;
    if (file->gathers) {
        std::unique_lock<std::mutex> lock;
        rc = Settle(file, lock);
        if (lock.owns_lock()) {
            lock.unlock();
        }
        LeaveFamily(file);
    }
    const int closed = file->real->pMethods ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
    sqlite3_free(file->buffer);
    file->~GatheringFile();
    return rc != SQLITE_OK ? rc : closed;
}

int Read(sqlite3_file* f, void* out, int n, sqlite3_int64 offset)
{
    GatheringFile* file = Of(f);
    if (!file->gathers) {
        return file->real->pMethods->xRead(file->real, out, n, offset);
    }
    std::unique_lock<std::mutex> lock(file->mutex);
    if (file->failed != SQLITE_OK) {
        return file->failed;
    }
    // A read that reaches the gathered bytes, or lies past them (where the
    // file may end), sees the file with them.
    if (file->held > 0 && offset + n > file->at) {
        lock.unlock();
        const int rc = Settle(file, lock);
        if (rc != SQLITE_OK) {
            return rc;
        }
    }
    return file->real->pMethods->xRead(file->real, out, n, offset);
}

int Write(sqlite3_file* f, const void* in, int n, sqlite3_int64 offset)
{
    GatheringFile* file = Of(f);
    if (!file->gathers) {
        return file->real->pMethods->xWrite(file->real, in, n, offset);
    }
    std::unique_lock<std::mutex> lock(file->mutex);
    if (file->failed != SQLITE_OK) {
        return file->failed;
    }
    const bool header = file->journal && offset == 0;
    if (!header && file->held > 0 && offset == file->at + file->held && file->held + n <= kGatherBytes) {
        std::memcpy(file->buffer + file->held, in, size_t(n));
        file->held += n;
        return SQLITE_OK;
    }
    // What is gathered goes first; then this write starts a new run, or
    // goes straight on (a journal's header, or more than a run holds).
    lock.unlock();
    const int rc = Settle(file, lock, header);
    if (rc != SQLITE_OK) {
        return rc;
    }
    if (!header && n < kGatherBytes) {
        if (!file->buffer) {
            file->buffer = static_cast<char*>(sqlite3_malloc(kGatherBytes));
        }
        if (file->buffer) {
            std::memcpy(file->buffer, in, size_t(n));
            file->at = offset;
            file->held = n;
            return SQLITE_OK;
        }
    }
    const int written = file->real->pMethods->xWrite(file->real, in, n, offset);
    if (written != SQLITE_OK) {
        file->failed = written;
    }
    return written;
}

// Calls that need the file as the engine wrote it: everything gathered
// goes first.
template <typename Call>
int Settled(sqlite3_file* f, bool endsJournal, Call&& call)
{
    GatheringFile* file = Of(f);
    if (!file->gathers) {
        return call(file->real);
    }
    std::unique_lock<std::mutex> lock;
    const int rc = Settle(file, lock, endsJournal);
    if (rc != SQLITE_OK) {
        return rc;
    }
    return call(file->real);
}

int Truncate(sqlite3_file* f, sqlite3_int64 size)
{
    // A database cut short changes it as a write does; a journal cut short
    // ends its transaction.
    return Settled(f, true, [&](sqlite3_file* real) { return real->pMethods->xTruncate(real, size); });
}

int Sync(sqlite3_file* f, int flags)
{
    return Settled(f, false, [&](sqlite3_file* real) { return real->pMethods->xSync(real, flags); });
}

int FileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return Settled(f, false, [&](sqlite3_file* real) { return real->pMethods->xFileSize(real, size); });
}

int Lock(sqlite3_file* f, int level)
{
    sqlite3_file* real = Of(f)->real;
    return real->pMethods->xLock(real, level);
}

int Unlock(sqlite3_file* f, int level)
{
    GatheringFile* file = Of(f);
    int rc = SQLITE_OK;
    if (file->gathers) {
        std::unique_lock<std::mutex> lock;
        rc = Settle(file, lock);
        if (level == SQLITE_LOCK_NONE) {
            // The engine starts afresh from the file (and its journal)
            // once it holds no lock.
            file->failed = SQLITE_OK;
        }
    }
    const int unlocked = file->real->pMethods->xUnlock(file->real, level);
    return rc != SQLITE_OK ? rc : unlocked;
}

int CheckReservedLock(sqlite3_file* f, int* out)
{
    sqlite3_file* real = Of(f)->real;
    return real->pMethods->xCheckReservedLock(real, out);
}

int FileControl(sqlite3_file* f, int op, void* arg)
{
    GatheringFile* file = Of(f);
    if (op == SQLITE_FCNTL_VFSNAME || op == SQLITE_FCNTL_LOCKSTATE) {
        return file->real->pMethods->xFileControl(file->real, op, arg);
    }
    return Settled(f, false, [&](sqlite3_file* real) { return real->pMethods->xFileControl(real, op, arg); });
}

int SectorSize(sqlite3_file* f)
{
    sqlite3_file* real = Of(f)->real;
    return real->pMethods->xSectorSize(real);
}

int DeviceCharacteristics(sqlite3_file* f)
{
    sqlite3_file* real = Of(f)->real;
    return real->pMethods->xDeviceCharacteristics(real);
}

// The shared memory of a write-ahead log tells other connections what the
// database file holds: what is gathered goes first.
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return Settled(f, false,
                   [&](sqlite3_file* real) { return real->pMethods->xShmMap(real, region, size, extend, out); });
}

int ShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return Settled(f, false, [&](sqlite3_file* real) { return real->pMethods->xShmLock(real, offset, n, flags); });
}

void ShmBarrier(sqlite3_file* f)
{
    Settled(f, false, [&](sqlite3_file* real) {
        real->pMethods->xShmBarrier(real);
        return SQLITE_OK;
    });
}

int ShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return Settled(f, false, [&](sqlite3_file* real) { return real->pMethods->xShmUnmap(real, deleteFlag); });
}

// Without the memory-mapped reads of version 3: those would not see what
// is gathered.
const sqlite3_io_methods kMethods = {2,          Close,          Read,   Write,   Truncate,   Sync,
                                     FileSize,   Lock,           Unlock, CheckReservedLock, FileControl,
                                     SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier,
                                     ShmUnmap,   nullptr,        nullptr};
const sqlite3_io_methods kMethodsNoShm = {1,          Close,          Read,    Write,   Truncate, Sync,
                                          FileSize,   Lock,           Unlock,  CheckReservedLock, FileControl,
                                          SectorSize, DeviceCharacteristics, nullptr, nullptr, nullptr,
                                          nullptr,    nullptr,        nullptr};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    GatheringFile* file = new (f) GatheringFile;
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + RealOffset());
    file->real->pMethods = nullptr;
    const int rc = g_system->xOpen(g_system, name, file->real, flags, outFlags);
    if (rc != SQLITE_OK || !file->real->pMethods) {
        if (file->real->pMethods) {
            file->real->pMethods->xClose(file->real);
        }
        file->~GatheringFile();
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    const bool journal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
    if (name && (journal || (flags & SQLITE_OPEN_MAIN_DB))) {
        const std::string family = FamilyName(name, journal);
        if (!family.empty()) {
            try {
                file->family = JoinFamily(family, file);
                file->gathers = true;
                file->journal = journal;
            } catch (...) {
                file->family.reset(); // not gathered: passes straight through
            }
        }
    }
    file->base.pMethods = file->real->pMethods->iVersion >= 2 ? &kMethods : &kMethodsNoShm;
    return SQLITE_OK;
}

// A journal deleted ends its transaction: its database's gathered writes
// reach the file first.
int Delete(sqlite3_vfs*, const char* name, int syncDir)
{
    const std::string family = name ? FamilyName(name, true) : std::string();
    if (!family.empty()) {
        std::shared_ptr<Family> found;
        {
            std::lock_guard<std::mutex> lock(g_familiesMutex);
            const auto it = g_families.find(family);
            if (it != g_families.end()) {
                found = it->second.lock();
            }
        }
        const int rc = HandOnFamily(found);
        if (rc != SQLITE_OK) {
            return rc;
        }
    }
    return g_system->xDelete(g_system, name, syncDir);
}

int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_system->xAccess(g_system, name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out)
{
    return g_system->xFullPathname(g_system, name, n, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return g_system->xDlOpen(g_system, name); }
void DlError(sqlite3_vfs*, int n, char* out) { g_system->xDlError(g_system, n, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return g_system->xDlSym(g_system, handle, symbol); }
void DlClose(sqlite3_vfs*, void* handle) { g_system->xDlClose(g_system, handle); }
int Randomness(sqlite3_vfs*, int n, char* out) { return g_system->xRandomness(g_system, n, out); }
int SleepFor(sqlite3_vfs*, int microseconds) { return g_system->xSleep(g_system, microseconds); }
int CurrentTime(sqlite3_vfs*, double* out) { return g_system->xCurrentTime(g_system, out); }
int GetLastError(sqlite3_vfs*, int n, char* out) { return g_system->xGetLastError(g_system, n, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_system->xCurrentTimeInt64(g_system, out); }

} // namespace

const char* GatheringVfsName()
{
    static const char* const name = [] {
        static sqlite3_vfs vfs;
        sqlite3_initialize();
        g_system = sqlite3_vfs_find(nullptr);
        vfs = *g_system;
        vfs.iVersion = 2; // no system-call overrides of version 3
        vfs.szOsFile = int(RealOffset()) + g_system->szOsFile;
        vfs.zName = "quillo-gathering";
        vfs.pNext = nullptr;
        vfs.pAppData = nullptr;
        vfs.xOpen = Open;
        vfs.xDelete = Delete;
        vfs.xAccess = Access;
        vfs.xFullPathname = FullPathname;
        vfs.xDlOpen = DlOpen;
        vfs.xDlError = DlError;
        vfs.xDlSym = DlSym;
        vfs.xDlClose = DlClose;
        vfs.xRandomness = Randomness;
        vfs.xSleep = SleepFor;
        vfs.xCurrentTime = CurrentTime;
        vfs.xGetLastError = GetLastError;
        vfs.xCurrentTimeInt64 = g_system->iVersion >= 2 ? CurrentTimeInt64 : nullptr;
        sqlite3_vfs_register(&vfs, 0);
        return vfs.zName;
    }();
    return name;
}

} // namespace quillo::db
