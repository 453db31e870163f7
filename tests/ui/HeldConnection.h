#pragma once
// The process's connection lock held on another thread, as the sync task
// holds it for the length of a sync: the window sees the store as busy. And a
// notebook file held by another program's connection.
#include "UiTestSupport.h"

#include "platform/db/Connection.h"
#include "platform/db/ConnectionLock.h"

#include <QString>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillo::test {

// Takes the lock on its own thread before the constructor returns, and
// gives it back when it goes. Meanwhile the constructing thread (the
// window's) never waits for the lock: a call that would wait throws, and the
// holder fails the test when it goes.
class ConnectionHeldElsewhere {
public:
    ConnectionHeldElsewhere()
    {
        m_refusedBefore = db::ConnectionLock::RefusedWaits();
        m_thread = std::thread([this] {
            db::ConnectionLockHolder hold;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_held = true;
            m_cv.notify_all();
            m_cv.wait(lock, [this] { return m_release; });
        });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_held; });
        db::ConnectionLock::RefuseWaitsOnThisThread(true);
    }
    ~ConnectionHeldElsewhere()
    {
        db::ConnectionLock::RefuseWaitsOnThisThread(false);
        EXPECT_EQ(db::ConnectionLock::RefusedWaits(), m_refusedBefore)
            << "a call on the window's thread would have waited for the connection lock";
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
    int m_refusedBefore = 0;
    std::thread m_thread;
};

// Another program's connection to a notebook file (a lock of its own, not the
// process's), inside a transaction that holds the file: the window's
// statements that the transaction shuts out fail with "database is locked"
// once their busy wait is over. The exclusive hold shuts out every statement;
// the write hold only writes, reads go on.
class NotebookHeld {
public:
    NotebookHeld(const QString& path, const QString& password, const QString& begin)
    {
        SetNotebookParams(m_connection, path, password);
        m_connection.ExecSQL(begin);
    }
    ~NotebookHeld()
    {
        try {
            m_connection.ExecSQL(QStringLiteral("ROLLBACK;"));
            m_connection.Close();
        } catch (...) {
        }
    }
    NotebookHeld(const NotebookHeld&) = delete;
    NotebookHeld& operator=(const NotebookHeld&) = delete;

private:
    db::ConnectionLock m_lock;
    db::Connection m_connection{db::KeyCache::Shared(), m_lock};
};

class NotebookHeldExclusively : public NotebookHeld {
public:
    explicit NotebookHeldExclusively(const QString& path, const QString& password = QString())
        : NotebookHeld(path, password, QStringLiteral("BEGIN EXCLUSIVE;"))
    {
    }
};

class NotebookHeldForWriting : public NotebookHeld {
public:
    explicit NotebookHeldForWriting(const QString& path, const QString& password = QString())
        : NotebookHeld(path, password, QStringLiteral("BEGIN IMMEDIATE;"))
    {
    }
};

} // namespace quillo::test
