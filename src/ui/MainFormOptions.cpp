// The options and about pages and the launch task.
#include "MainForm.h"

namespace quillo {

void TMainForm::StartLaunch() {}

QString TMainForm::VersionText() const
{
    return GetApplicationVersion();
}

} // namespace quillo
