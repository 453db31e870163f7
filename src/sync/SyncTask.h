#pragma once
// The sync task: runs one QuSync on a worker of the window's task host and
// hands the finished session to the window on the UI thread.
#include "QuSync.h"

#include <cstdint>

namespace quillo {

class QuData;
class TaskHost;

// What receives finished sync sessions (the main window:
// TMainForm::HandleSyncResult). Called on the host's thread while the worker
// waits; the session belongs to the task and lives only for the call.
class QuSyncSink {
public:
    virtual ~QuSyncSink() = default;
    virtual void HandleSyncResult(const QuSync& session) = 0;
};

// Starts a session of the given kind (202 check, 203 full sync) for the
// window's store object. Runs on the UI thread: the session takes its copy of
// the config and the notebook's path here, and the worker never reads data.
// The result is handed to sink on the host's thread, tagged with its kind and
// notebook path; a check's result for a notebook that is no longer open (or
// no longer the one it was started for) is dropped. The sink must outlive
// the host's tasks (the host joins them when it goes).
void StartSyncTask(TaskHost& host, QuSyncSink& sink, QuData* data, int32_t kind,
                   const QuSyncOptions& options = QuSyncOptions());

} // namespace quillo
