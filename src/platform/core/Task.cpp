/*
 * Runs each task on a std::thread of its own, tracked as a Worker in a list under one mutex. One
 * condition variable wakes waiters when a worker ends, a hand-back has run, or a stop is asked
 * for. A worker's Synchronize posts fn to a QObject created on the owner thread and blocks until
 * fn has run or the host stops; the stop flag is what lets StopAll join workers that are blocked
 * there. Finished workers are joined by the next Start, WaitIdle or StopAll.
 */
#include "Task.h"

#include "DebugLog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <chrono>
#include <exception>

namespace quillo {

namespace {
// Shared by the waiting worker and the posted lambda, so it stays valid whichever of the two
// finishes last; both flags are read and written under the host's mutex.
struct PendingCall {
    bool done = false;
    bool abandoned = false;
};

void RunGuarded(const std::function<void()>& fn, const char* where)
{
    try {
        fn();
    } catch (const std::exception& e) {
        DebugLog(QStringLiteral("%1: %2").arg(QLatin1String(where), QString::fromUtf8(e.what())));
    } catch (...) {
        DebugLog(QStringLiteral("%1: unknown exception").arg(QLatin1String(where)));
    }
}
} // namespace

bool TaskContext::Synchronize(const std::function<void()>& fn)
{
    TaskHost& host = m_host;
    // On the owner thread fn runs at once: posting it and then waiting would block the very event
    // loop that has to run it.
    if (std::this_thread::get_id() == host.m_ownerThread) {
        RunGuarded(fn, "Task hand-back");
        return true;
    }
    auto call = std::make_shared<PendingCall>();
    {
        std::lock_guard<std::mutex> lock(host.m_mutex);
        if (host.m_stop)
            return false;
    }
    // m_target was created on the owner thread, so the queued lambda runs there; fn is captured by
    // value because the worker's reference may be gone once the waiter has returned false.
    QMetaObject::invokeMethod(host.m_target.get(), [&host, call, fn]() {
        {
            std::lock_guard<std::mutex> lock(host.m_mutex);
            // The waiter has already returned false for this call, so fn is skipped rather than
            // run after the worker has moved on.
            if (call->abandoned)
                return;
        }
        RunGuarded(fn, "Task hand-back");
        {
            std::lock_guard<std::mutex> lock(host.m_mutex);
            call->done = true;
        }
        host.m_cv.notify_all();
    }, Qt::QueuedConnection);

    std::unique_lock<std::mutex> lock(host.m_mutex);
    // Woken either by this call's completion or by StopAll; the predicate guards against spurious
    // wakeups and against wakeups meant for other calls.
    host.m_cv.wait(lock, [&] { return call->done || host.m_stop; });
    if (!call->done) {
        // Set under the same lock that the posted lambda checks, so a hand-back that has not
        // started yet is skipped.
        call->abandoned = true;
        return false;
    }
    return true;
}

bool TaskContext::StopRequested() const
{
    return m_host.m_stop.load();
}

TaskHost::TaskHost()
    : m_target(std::make_unique<QObject>()), m_ownerThread(std::this_thread::get_id())
{
}

TaskHost::~TaskHost()
{
    StopAll();
}

void TaskHost::Start(std::function<void(TaskContext&)> work)
{
    // Threads that ended since the last call are joined here, so the list does not grow with dead
    // workers.
    JoinFinished();
    auto worker = std::make_unique<Worker>();
    Worker* raw = worker.get();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_workers.push_back(std::move(worker));
    }
    // The thread starts only after its Worker is in the list, so Running and StopAll see it from
    // the start; raw stays valid because the list owns the Worker until it is joined.
    raw->thread = std::thread([this, raw, work = std::move(work)]() {
        TaskContext context(*this);
        RunGuarded([&] { work(context); }, "Task");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            raw->finished = true;
        }
        m_cv.notify_all();
    });
}

// Tasks end only by their own checks of StopRequested, or when Synchronize returns false; StopAll
// itself interrupts nothing and only waits.
void TaskHost::StopAll()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    // The list is taken out under the lock and joined outside it: a finishing worker takes the
    // same lock to set finished, so joining under the lock would never return.
    std::list<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        workers.swap(m_workers);
    }
    for (auto& w : workers) {
        if (w->thread.joinable())
            w->thread.join();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared only after every thread is joined, so no old task sees the flag drop and no new task
    // starts with it set.
    m_stop = false;
}

void TaskHost::WaitIdle()
{
    while (Running() > 0) {
        // Hand-backs are queued events on the owner thread; running them here lets workers that
        // are blocked in Synchronize go on and finish.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::unique_lock<std::mutex> lock(m_mutex);
        // A 5 ms bound per round; a finishing worker's notify ends the wait earlier.
        m_cv.wait_for(lock, std::chrono::milliseconds(5));
    }
    JoinFinished();
}

int TaskHost::Running() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& w : m_workers)
        if (!w->finished)
            ++n;
    return n;
}

// Finished workers move out under the lock and are joined after it is released, since join may
// wait for a thread that still has to release the lock.
void TaskHost::JoinFinished()
{
    std::list<std::unique_ptr<Worker>> done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if ((*it)->finished) {
                done.push_back(std::move(*it));
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& w : done)
        if (w->thread.joinable())
            w->thread.join();
}

} // namespace quillo
