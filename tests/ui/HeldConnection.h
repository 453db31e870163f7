#pragma once
// The process's connection lock held on another thread, as the sync task
// holds it for the length of a sync: the window sees the store as busy.
#include "db/ConnectionLock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillo::test {

// Takes the lock on its own thread before the constructor returns, and
// gives it back when it goes.
class ConnectionHeldElsewhere {
public:
    ConnectionHeldElsewhere()
    {
        m_thread = std::thread([this] {
            db::ConnectionLockHolder hold;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_held = true;
            m_cv.notify_all();
            m_cv.wait(lock, [this] { return m_release; });
        });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_held; });
    }
    ~ConnectionHeldElsewhere()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_release = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    ConnectionHeldElsewhere(const ConnectionHeldElsewhere&) = delete;
    ConnectionHeldElsewhere& operator=(const ConnectionHeldElsewhere&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_held = false;
    bool m_release = false;
    std::thread m_thread;
};

} // namespace quillo::test
