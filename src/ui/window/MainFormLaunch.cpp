// The launch task: the device service's answer at start, the update it
// names and the notice it may carry.
#include "MainForm.h"

#include "account/UpdateTask.h"

#include "platform/core/DebugLog.h"

#include <QUrl>

namespace quillo {

void TMainForm::StartLaunch()
{
    if (m_launchTaskEnabled)
        StartLaunchTask(*m_tasks, *this);
}

void TMainForm::HandleLaunchResult(const LAUNCH_RESULT& result)
{
    Guarded("HandleLaunchResult", [this, &result] {
        // Two characters are an empty JSON array: nothing to fetch.
        if (result.updateList.size() > 2)
            StartUpdateTask(*m_tasks, result.updateList);
        if (result.noticeFlag) {
            m_noticeUrl = result.noticeLink;
            ShowNotice(result.noticeTitle, result.noticeLink);
        }
    });
}

void TMainForm::ShowNotice(const QString& title, const QString& link)
{
    (void)link; // OK opens m_noticeUrl, which the caller has set
    const QString text = QStringLiteral("%1\r\n\r\n\r\n%2").arg(title, Tr(QStringLiteral("NotifyPrompt")));
    if (m_prompts->Notice(Tr(QStringLiteral("NotifyTitle")), text))
        OpenNoticeLink();
}

void TMainForm::OpenNoticeLink()
{
    const QString link = m_noticeUrl.trimmed();
    m_noticeUrl.clear();
    if (link.isEmpty())
        return;
    // The link comes from the device service: only a web address opens.
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        DebugLog(QStringLiteral("Notice link refused: not an http or https address"));
        return;
    }
    OpenUrl(url.toString());
}

} // namespace quillo
