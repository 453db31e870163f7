// The CSV export and import commands, and the store jobs that run on a
// worker with the store to themselves (a CSV job, a delete of checked rows).
#include "MainForm.h"

#include "account/UpdateTask.h"

#include "platform/core/DebugLog.h"

#include "ui/sync/SyncOverlay.h"
#include "ui/widgets/Widgets.h"

#include <QFileInfo>
#include <QTimer>

#include <memory>

namespace quillo {

void TMainForm::ConnectJobHandlers()
{
    ConnectGuarded(*this, "ListBoxItemExportClick", m_options, &QuOptionsScreen::ExportClicked, this,
                   [this] { ListBoxItemExportClick(); });
    ConnectGuarded(*this, "ListBoxItemImportClick", m_options, &QuOptionsScreen::ImportClicked, this,
                   [this] { ListBoxItemImportClick(); });
    TimerJobProgress = new QTimer(this);
    TimerJobProgress->setObjectName(QStringLiteral("TimerJobProgress"));
    TimerJobProgress->setInterval(100);
    ConnectGuarded(*this, "TimerJobProgressTimer", TimerJobProgress, &QTimer::timeout, this,
                   [this] { ShowJobProgress(); });
}

QuFileQuestion TMainForm::CsvQuestion()
{
    QuFileQuestion question;
    question.filter = QStringLiteral("CSV file (*.csv);;All files (*)");
    question.defaultSuffix = QStringLiteral("csv");
    question.folder = QFileInfo(GetDocumentPath(QStringLiteral("db.qu"))).absolutePath();
    return question;
}

void TMainForm::ListBoxItemExportClick()
{
    if (IsSyncing())
        return;
    const QString path = m_prompts->SaveFileName(this, CsvQuestion());
    // A sync may have started while the dialog was up.
    if (path.isEmpty() || IsSyncing())
        return;
    StartCsvTask(false, path);
}

void TMainForm::ListBoxItemImportClick()
{
    if (IsSyncing())
        return;
    const QString path = m_prompts->OpenFileName(this, CsvQuestion());
    // A sync may have started while the dialog was up.
    if (path.isEmpty() || IsSyncing())
        return;
    StartCsvTask(true, path);
}

namespace {

// One CSV export or import: what it was asked and what it found.
struct CsvJob {
    bool import = false;
    QString path;
    bool ok = false;
    QuCsvReport report;
};

// What a job's end tells: a translation key and the number its text takes
// (-1: none).
struct CsvOutcome {
    QString key;
    int32_t arg = -1;
};

CsvOutcome CsvJobOutcome(const CsvJob& job, bool stopped, int32_t limitMiB)
{
    if (!job.ok && stopped)
        return {job.import ? QStringLiteral("msgCsvImportStopped") : QStringLiteral("msgCsvExportStopped")};
    if (!job.import) {
        if (!job.ok)
            return {QStringLiteral("Failed")};
        if (job.report.unreadable > 0)
            return {QStringLiteral("ExportPartial"), job.report.unreadable};
        return {QStringLiteral("ExportSuccess")};
    }
    if (job.ok)
        return {QStringLiteral("ImportSuccess")};
    switch (job.report.refusal) {
    case QuCsvNotAFile:
        return {QStringLiteral("CsvNotAFile")};
    case QuCsvTooLarge:
        return {QStringLiteral("CsvTooLarge"), limitMiB};
    case QuCsvNotText:
        return {QStringLiteral("CsvNotText")};
    case QuCsvTextNotKept:
        return {QStringLiteral("msgTextNotKept")};
    default:
        return {QStringLiteral("Failed")};
    }
}

} // namespace

std::shared_ptr<std::atomic<int>> TMainForm::BeginStoreJob(QuStoreJob job)
{
    auto percent = std::make_shared<std::atomic<int>>(0);
    m_jobPercent = percent;
    m_jobCancel = std::make_shared<std::atomic<bool>>(false);
    m_job = job;
    // The guard stays up (m_jobPercent held) until the task has handed its
    // result back; the window keeps painting meanwhile and shows how far it
    // has come.
    LayoutOverlays();
    LayoutSyncFlag->show();
    LayoutSyncFlag->raise();
    FloatAnimationSyncPage->SetEnabled(true);
    ShowJobProgress();
    TimerJobProgress->start();
    return percent;
}

void TMainForm::EndStoreJob()
{
    m_jobPercent.reset();
    m_jobCancel.reset();
    m_job = QuStoreJob::None;
    TimerJobProgress->stop();
    LayoutSyncFlag->SetText(QString());
    FloatAnimationSyncPage->SetEnabled(false);
    LayoutSyncFlag->hide();
}

void TMainForm::ShowJobProgress()
{
    if (!m_jobPercent)
        return;
    QString key;
    switch (m_job) {
    case QuStoreJob::CsvImport:
        key = QStringLiteral("CsvImporting");
        break;
    case QuStoreJob::CsvExport:
        key = QStringLiteral("CsvExporting");
        break;
    case QuStoreJob::Delete:
        key = QStringLiteral("RecordsDeleting");
        break;
    case QuStoreJob::None:
        return;
    }
    LayoutSyncFlag->SetText(QStringLiteral("%1 %2%").arg(Tr(key)).arg(m_jobPercent->load()));
}

void TMainForm::StartCsvTask(bool import, const QString& path)
{
    const int32_t limitMiB = GetCsvImportLimitMiB();
    m_data.SetCsvImportLimit(qint64(limitMiB) << 20);
    auto job = std::make_shared<CsvJob>();
    job->import = import;
    job->path = path;
    const auto percent = BeginStoreJob(import ? QuStoreJob::CsvImport : QuStoreJob::CsvExport);
    const auto cancel = m_jobCancel;
    QuData* data = &m_data;
    m_tasks->Start([this, job, percent, cancel, data, limitMiB](TaskContext& context) {
        // The store catches what its operations raise; nothing may leave
        // the worker in any case. A stopped job leaves the notebook (an
        // import is one transaction) and the export's target as they were.
        try {
            const QuCsvProgress progress = [&context, percent, cancel](int done) {
                percent->store(done);
                return !context.StopRequested() && !cancel->load();
            };
            job->ok = job->import ? data->ImportCsv(job->path, &job->report, progress)
                                  : data->ExportCsv(job->path, &job->report, progress);
        } catch (...) {
            job->ok = false;
        }
        context.Synchronize([this, job, cancel, limitMiB] {
            Guarded("CsvTaskResult", [this, job, cancel, limitMiB] {
                EndStoreJob();
                const CsvOutcome outcome = CsvJobOutcome(*job, cancel->load(), limitMiB);
                if (m_shell->EndingJobs()) {
                    // The program is going: told at the next start.
                    SetQuitNotice(outcome.key, outcome.arg);
                    return;
                }
                const bool imported = job->import && job->ok;
                if (imported) {
                    UpdateSyncDot();
                    ListCurrentView();
                }
                if (outcome.arg >= 0)
                    ShowToastText(outcome.key, Tr(outcome.key).arg(outcome.arg));
                else
                    ShowToast(outcome.key);
                if (imported)
                    ShowPage(QuPageList);
                SaveDeferredNote();
            });
            emit StoreJobEnded();
        });
    });
}

} // namespace quillo
