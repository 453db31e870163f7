/*
 * Sends each debug line to a process-wide sink when one is set, else to qDebug; a DebugLogCapture
 * sets its sink for its lifetime and puts back the one it replaced.
 */
#include "DebugLog.h"

#include <QDebug>
#include <mutex>

namespace quillo {
namespace {
std::mutex g_mutex;
std::function<void(const QString&)> g_sink;
} // namespace

void DebugLog(const QString& line)
{
    std::function<void(const QString&)> sink;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The sink is copied under the lock and called outside it, so a sink may itself call
        // DebugLog without deadlocking.
        sink = g_sink;
    }
    if (sink) {
        sink(line);
        return;
    }
    qDebug().noquote() << line;
}

DebugLogCapture::DebugLogCapture(std::function<void(const QString&)> sink)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    m_previous = std::move(g_sink);
    g_sink = std::move(sink);
}

DebugLogCapture::~DebugLogCapture()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sink = std::move(m_previous);
}

} // namespace quillo
