// The options and about pages, the launch task and its notice, and the CSV
// export and import commands.
#include "MainForm.h"

#include "UpdateTask.h"

#include "core/DebugLog.h"

#include "Widgets.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QUrl>

namespace quillo {

void TMainForm::ConnectOptionHandlers()
{
    // Every handler runs through Guarded under its own name, so all option clicks share one
    // wrapper around the call.
    connect(SwitchMarkdown, &QCheckBox::clicked, this,
            [this] { Guarded("SwitchMarkdownSwitch", [this] { SwitchMarkdownSwitch(); }); });
    connect(SwitchStartup, &QCheckBox::clicked, this,
            [this] { Guarded("SwitchStartupSwitch", [this] { SwitchStartupSwitch(); }); });
    connect(ButtonWebsite, &QPushButton::clicked, this,
            [this] { Guarded("ButtonWebsiteClick", [this] { ButtonWebsiteClick(); }); });
    connect(ButtonHelp, &QPushButton::clicked, this,
            [this] { Guarded("ButtonHelpClick", [this] { ButtonHelpClick(); }); });
    connect(ListBoxItemExport, &QuListBoxItem::clicked, this,
            [this] { Guarded("ListBoxItemExportClick", [this] { ListBoxItemExportClick(); }); });
    connect(ListBoxItemImport, &QuListBoxItem::clicked, this,
            [this] { Guarded("ListBoxItemImportClick", [this] { ListBoxItemImportClick(); }); });
}

void TMainForm::StartLaunch()
{
    // Nothing starts when the launch task is disabled; its answer later arrives in
    // HandleLaunchResult.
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
            // The link is stored before the prompt, so either the prompt's OK or a later local
            // notification can open it through OpenNoticeLink.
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
    // The stored link is cleared before any check, so each one opens at most once, whether through
    // the prompt or the notification.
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

void TMainForm::NotificationCenterQuReceiveLocalNotification()
{
    // A local notification opens the same stored notice link as the prompt's OK does.
    Guarded("NotificationCenterQuReceiveLocalNotification", [this] { OpenNoticeLink(); });
}

QString TMainForm::VersionText() const
{
    return QStringLiteral("V %1").arg(GetApplicationVersion());
}

void TMainForm::SwitchMarkdownSwitch()
{
    // The switch shows Markdown as enabled, so the stored flag is its inverse.
    m_uiState.DisableMarkdown = !SwitchMarkdown->isChecked();
}

void TMainForm::SwitchStartupSwitch()
{
    if (SetAutoStart(SwitchStartup->isChecked()) == 0)
        return;
    // The entry could not be written or removed: the switch shows what
    // the entry still says.
    DebugLog(QStringLiteral("The autostart entry could not be changed"));
    const QSignalBlocker quiet(SwitchStartup);
    SwitchStartup->setChecked(IsAutoStartEnabled());
    ShowToast(QStringLiteral("unknown-error"));
}

void TMainForm::ButtonWebsiteClick()
{
    OpenUrl(Tr(QStringLiteral("Website")));
}

void TMainForm::ButtonHelpClick()
{
    OpenUrl(Tr(QStringLiteral("UrlHelp")));
}

QuFileQuestion TMainForm::CsvQuestion()
{
    QuFileQuestion question;
    question.filter = QStringLiteral("CSV file (*.csv);;All files (*)");
    question.defaultSuffix = QStringLiteral("csv");
    // Both file dialogs start in the folder that holds the document path of db.qu.
    question.folder = QFileInfo(GetDocumentPath(QStringLiteral("db.qu"))).absolutePath();
    return question;
}

void TMainForm::ListBoxItemExportClick()
{
    // Export is refused while the store is busy. A cancelled dialog returns an empty path and
    // nothing happens.
    if (IsSyncing())
        return;
    const QString path = m_prompts->SaveFileName(this, CsvQuestion());
    if (path.isEmpty())
        return;
    // The toast key reports success or failure; the store writes the file.
    ShowToast(m_data.ExportCsv(path) ? QStringLiteral("ExportSuccess") : QStringLiteral("Failed"));
}

void TMainForm::ListBoxItemImportClick()
{
    if (IsSyncing())
        return;
    const QString path = m_prompts->OpenFileName(this, CsvQuestion());
    if (path.isEmpty())
        return;
    // A failed import leaves the list and the page as they are. On success the sync marker and the
    // current view are refreshed before the toast and the page change.
    if (!m_data.ImportCsv(path)) {
        ShowToast(QStringLiteral("Failed"));
        return;
    }
    UpdateSyncDot();
    ListCurrentView();
    ShowToast(QStringLiteral("ImportSuccess"));
    ShowPage(7);
}

} // namespace quillo
