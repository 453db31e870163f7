#pragma once
// Background tasks: each request runs on a thread of its own and hands its
// result back to the thread that owns the host (the UI thread), blocking
// until that thread has run the hand-back. The host joins every thread it
// started before it goes, so no worker outlives what it uses.
#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace quillo {

class TaskHost;

class TaskContext {
public:
    // Runs fn on the host's thread and waits until it has run. Returns false
    // and runs nothing when the host is shutting down. Exceptions from fn are
    // caught on the host's thread and written to the debug log.
    bool Synchronize(const std::function<void()>& fn);
    bool StopRequested() const;

private:
    friend class TaskHost;
    explicit TaskContext(TaskHost& host) : m_host(host) {}
    TaskHost& m_host;
};

class TaskHost {
public:
    TaskHost();
    ~TaskHost();
    TaskHost(const TaskHost&) = delete;
    TaskHost& operator=(const TaskHost&) = delete;

    // Starts work on a new thread. An exception that escapes work is caught
    // on the worker and written to the debug log.
    void Start(std::function<void(TaskContext&)> work);

    // Asks the running tasks to stop, releases their waiting hand-backs and
    // joins them. The host can start tasks again afterwards.
    void StopAll();

    // Waits until every started task has ended, running hand-backs meanwhile
    // (for tests and orderly shutdown on the host's thread).
    void WaitIdle();

    bool StopRequested() const { return m_stop.load(); }
    int Running() const;

private:
    friend class TaskContext;
    struct Worker {
        std::thread thread;
        std::atomic<bool> finished{false};
    };
    void JoinFinished();

    std::unique_ptr<QObject> m_target;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::list<std::unique_ptr<Worker>> m_workers;
    std::thread::id m_ownerThread;
};

} // namespace quillo
