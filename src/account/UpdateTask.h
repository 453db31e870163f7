#pragma once
// The update task: brings the private staging folder into line with the
// update list of the launch task, downloads what is missing over HTTPS,
// checks every file against its MD5 digest and, when all are staged and
// checked, marks the update ready for the hand-over at the next start.
#include <QString>

#include <cstdint>
#include <functional>

namespace quillo {
class TaskHost;

struct UPDATE_ITEM {
    QString md5;  // expected MD5, hexadecimal, either letter case
    QString link; // https download address
    // Size the list names, which caps the download with a margin; -1 when
    // the list names none (the cap is then a generous setting of its own).
    int64_t size = -1;
};

// A name the update may stage: one plain path component (not empty, no
// "/", "\", "..", NUL, and not ".").
bool IsPlainUpdateName(const QString& name);
// True for an address that begins "https://" (letter case ignored).
bool IsHttpsLink(const QString& link);

// The whole task. An unparsable or empty list, a list with a name that is
// not plain, a link that is not https or a "size" that is not an integer is
// refused before anything is touched. Returns true when the update was
// marked ready. cancelled, when given, is polled during downloads.
bool DownloadUpdates(const QString& updateList, const std::function<bool()>& cancelled = {});

// Runs DownloadUpdates on a worker of host; it hands nothing back. The
// window calls it with a list longer than "[]".
void StartUpdateTask(TaskHost& host, const QString& updateList);

} // namespace quillo
