#pragma once
// The process-wide lock of the shared notebook connection. Every statement
// takes it; a store operation keeps it from its first statement to the close
// of the connection, and a holder (the sync) keeps it across several
// operations. It is recursive: the thread that holds it may take it again.
#include <atomic>
#include <mutex>
#include <thread>

namespace quillo::db {

class ConnectionLock {
public:
    ConnectionLock() = default;
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

    // The one lock of the process.
    static ConnectionLock& Process();

    void lock();
    bool try_lock();
    void unlock();

    // For tests: the calling thread never waits for any ConnectionLock. A
    // lock() that would wait throws DbError instead and is counted.
    static void RefuseWaitsOnThisThread(bool on);
    static int RefusedWaits();

    // True while some thread holds the lock.
    bool IsHeld() const;
    // True while a thread other than the calling one holds the lock.
    bool IsHeldByOtherThread() const;

private:
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0; // touched by the owner only
};

// Takes the lock and keeps it until Release or destruction.
class ConnectionLockHolder {
public:
    explicit ConnectionLockHolder(ConnectionLock& lock = ConnectionLock::Process());
    ~ConnectionLockHolder();
    ConnectionLockHolder(const ConnectionLockHolder&) = delete;
    ConnectionLockHolder& operator=(const ConnectionLockHolder&) = delete;

    void Release();
    bool Holds() const { return m_holds; }

private:
    ConnectionLock& m_lock;
    bool m_holds = false;
};

} // namespace quillo::db
