/*
 * Runs one QuSync on a worker of a TaskHost and hands it back on the host's thread; the session is
 * shared with the task, so it lives until the hand-off ends.
 */
#include "SyncTask.h"

#include "platform/core/DebugLog.h"
#include "platform/core/Task.h"
#include "store/QuData.h"

#include <memory>

namespace quillo {

namespace {

// On the UI thread: whether data still has the session's notebook open.
bool StillOpen(const QuData* data, const QString& path)
{
    return data && data->IsOpen() && data->OpenPath() == path;
}

} // namespace

void StartSyncTask(TaskHost& host, QuSyncSink& sink, QuData* data, int32_t kind, const QuSyncOptions& options)
{
    auto session = std::make_shared<QuSync>(data, options);
    QuSyncSink* target = &sink;
    host.Start([session, target, data, kind](TaskContext& context) {
        // Any exception from Execute marks the session 5, so the sink still gets a result.
        try {
            session->Execute(kind);
        } catch (...) {
            session->Fail(QuSync::kFailed);
        }
        context.Synchronize([&] {
            // Only checks are dropped when the notebook was closed or changed; a full sync's
            // result always reaches the sink.
            if (session->Kind() == QuSync::kCheck && !StillOpen(data, session->NotebookPath())) {
                DebugLog(QStringLiteral("A check result for a notebook that is no longer open was dropped"));
                return;
            }
            target->HandleSyncResult(*session);
        });
    });
}

} // namespace quillo
