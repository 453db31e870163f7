// The options and about pages and the launch task.
#include "MainForm.h"

namespace quillo {

void TMainForm::StartLaunch()
{
    if (m_launchTaskEnabled)
        StartLaunchTask(*m_tasks, *this);
}

void TMainForm::HandleLaunchResult(const LAUNCH_RESULT& result)
{
    // The notice and the update download come with the about and options
    // pages.
    (void)result;
}

QString TMainForm::VersionText() const
{
    return GetApplicationVersion();
}

void TMainForm::NewNoteFromText(const QString& text)
{
    (void)text;
}

} // namespace quillo
