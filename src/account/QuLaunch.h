#pragma once
// The launch task: once per program start it registers the device with the
// device service and reads the answer's notice and list of current program
// files, reduced to those that differ from the installed ones. The result
// goes to the window's QuLaunchSink on the UI thread.
#include <QString>

#include <rapidjson/document.h>

#include <cstdint>
#include <functional>

namespace quillo {
class TaskHost;

struct LAUNCH_RESULT {
    uint8_t noticeFlag = 0; // 1 when the answer carried a notice to show
    // Compact JSON array of the files to fetch, each {"name", "md5", "link",
    // "size"} ("size" only when the answer gives one); "[]" when the answer listed files and none needs fetching;
    // empty when it listed none (or the list was refused).
    QString updateList;
    QString noticeTitle;
    QString noticeLink;
    int32_t noticeTime = 0; // seconds since 1970
};

// Implemented by the main window; called on the UI thread.
class QuLaunchSink {
public:
    virtual void HandleLaunchResult(const LAUNCH_RESULT& result) = 0;

protected:
    ~QuLaunchSink() = default;
};

class QuLaunch {
public:
    // programFolder: the folder the listed files are compared in; empty
    // means the folder of the running program.
    explicit QuLaunch(const QString& programFolder = QString());

    // Posts the device record and reads a 200 answer into result. Network
    // failures are dropped without a log line. Never throws.
    void Execute(const std::function<bool()>& cancelled = {});
    // Reads the update list and the notice; false for an empty or
    // unparsable answer, or one whose reading ended at a malformed number
    // (result keeps what was read before it).
    bool ParseAnswer(const QString& answer);

    LAUNCH_RESULT result;

private:
    QString m_programFolder;
};

// The device record: indented JSON with "platform", "platform_aid",
// "client_version", "platform_version", "last_message_at" and "device_id".
// Empty when it could not be written.
QString BuildDeviceJson();
// The update list of an answer object (see LAUNCH_RESULT::updateList).
// Every listed name must be a plain file name and every link https, or the
// whole list is refused (empty). Throws JsonConvertError for a "size" that
// is not a JSON integer.
QString FilterUpdateList(const rapidjson::Value* answer, const QString& programFolder);
// True when the file is missing or its MD5 differs from md5 (letter case
// ignored).
bool NeedsUpdate(const QString& path, const QString& md5);

// Runs the launch task on a worker of host and hands its result to sink
// (also an empty one). The sink must outlive the host.
void StartLaunchTask(TaskHost& host, QuLaunchSink& sink);

} // namespace quillo
