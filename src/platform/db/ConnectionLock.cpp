#include "db/ConnectionLock.h"

namespace quillo::db {

ConnectionLock& ConnectionLock::Process()
{
    static ConnectionLock lock;
    return lock;
}

void ConnectionLock::lock()
{
    m_mutex.lock();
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
