/*
 * Wraps a recursive mutex as the process-wide connection lock and records the outermost holder's
 * thread id atomically, so any thread can ask who holds it without taking it. ConnectionLockHolder
 * takes the lock when built and lets it go once, on Release or on destruction.
 */
#include "ConnectionLock.h"

#include "DbError.h"

namespace quillo::db {

namespace {

thread_local bool t_refuseWaits = false;
std::atomic<int> g_refusedWaits{0};

} // namespace

ConnectionLock& ConnectionLock::Process()
{
    static ConnectionLock lock;
    return lock;
}

void ConnectionLock::RefuseWaitsOnThisThread(bool on)
{
    t_refuseWaits = on;
}

int ConnectionLock::RefusedWaits()
{
    return g_refusedWaits.load();
}

void ConnectionLock::lock()
{
    // In refusing mode the thread only tries the mutex. Because the mutex is recursive, a thread
    // that already holds it still gets in, so only a wait on another thread's hold throws and is
    // counted.
    if (t_refuseWaits) {
        if (!try_lock()) {
            g_refusedWaits.fetch_add(1);
            throw DbError(std::string("the connection lock is held by another thread"));
        }
        return;
    }
    m_mutex.lock();
    // m_depth counts nested takes. Only the outermost take records the owner, and only the
    // matching last unlock clears it, so IsHeld stays true across nested takes.
    if (m_depth++ == 0) {
        m_owner.store(std::this_thread::get_id());
    }
}

bool ConnectionLock::try_lock()
{
    if (!m_mutex.try_lock()) {
        return false;
    }
    if (m_depth++ == 0) {
        m_owner.store(std::this_thread::get_id());
    }
    return true;
}

void ConnectionLock::unlock()
{
    if (--m_depth == 0) {
        m_owner.store(std::thread::id());
    }
    m_mutex.unlock();
}

bool ConnectionLock::IsHeld() const
{
    return m_owner.load() != std::thread::id();
}

bool ConnectionLock::IsHeldByOtherThread() const
{
    const std::thread::id owner = m_owner.load();
    return owner != std::thread::id() && owner != std::this_thread::get_id();
}

ConnectionLockHolder::ConnectionLockHolder(ConnectionLock& lock) : m_lock(lock)
{
    m_lock.lock();
    m_holds = true;
}

ConnectionLockHolder::~ConnectionLockHolder()
{
    Release();
}

void ConnectionLockHolder::Release()
{
    if (m_holds) {
        m_holds = false;
        m_lock.unlock();
    }
}

} // namespace quillo::db
