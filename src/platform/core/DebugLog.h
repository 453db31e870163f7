#pragma once
// The program's debug log: plain lines, no levels. Lines go to stderr
// through Qt's message handler; tests can capture them.
#include <QString>
#include <functional>

namespace quillo {

// Writes one line to the debug log.
void DebugLog(const QString& line);

// Replaces the sink for the lifetime of the returned guard (tests).
class DebugLogCapture {
public:
    explicit DebugLogCapture(std::function<void(const QString&)> sink);
    ~DebugLogCapture();
    DebugLogCapture(const DebugLogCapture&) = delete;
    DebugLogCapture& operator=(const DebugLogCapture&) = delete;
private:
    std::function<void(const QString&)> m_previous;
};

} // namespace quillo
