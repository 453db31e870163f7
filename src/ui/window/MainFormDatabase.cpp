// The notebook's opening and creation: the file opened at start, the
// schema-version question, the options page's header, the drawer's open and
// create buttons and the recent-files list.
#include "MainForm.h"

#include "ui/widgets/Widgets.h"

#include "store/SqlScripts.h"

#include <QComboBox>
#include <QFileInfo>
#include <QListWidget>

namespace quillo {

namespace {

// The notebook filter shows the default notebook (db.qu) beside the files
// of the notebook extension.
const char* const kOpenFilter = "Quillo database (*.qudbx db.qu);;All files (*)";
const char* const kDefaultSuffix = "qudbx";

bool FileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

void TMainForm::SetDatabasePath(const QString& path)
{
    m_keepView = (path == m_uiState.Path);
    m_uiState.Path = path;
}

void TMainForm::OpenStartupDatabase()
{
    Guarded("OpenStartupDatabase", [this] {
        RefreshDatabaseUi();
        if (!FileExists(m_uiState.Path)) {
            SetDatabasePath(GetDocumentPath(QStringLiteral("db.qu")));
            if (!FileExists(m_uiState.Path)) {
                ShowPage(QuPageCreateDatabase);
                return;
            }
        }
        if (!OpenDatabase(m_uiState.Path, QString()))
            ShowPage(QuPageOpenDatabase);
    });
}

QString TMainForm::OldVersionText(int32_t fileVersion) const
{
    if (m_translation.Language() == QLatin1String("cn")) {
        return QStringLiteral(
                   "数据库的版本是 %1，但本程序只能处理版本 %2 的数据库。\n\n"
                   "请用与该数据库版本相符的 Quillo 打开它，导出全部数据到 CSV 文件，"
                   "再在这里导入这个 CSV 文件。\n\n"
                   "点击“确定”将仍然打开这个数据库，可能会丢失数据，确定要继续吗？")
            .arg(fileVersion)
            .arg(kSchemaVersion);
    }
    return QStringLiteral("The database version is %1 , but the program could deel with %2.\n\n%3")
        .arg(fileVersion)
        .arg(kSchemaVersion)
        .arg(QStringLiteral("Please export CSV file with the right version, then import the CSV to "
                            "the current one.\n\nIt may be lost data for opening the database "
                            "with the program, are you sure to continue ?"));
}

QString TMainForm::StoreFailureKey(const QString& fallback) const
{
    switch (m_data.LastFault()) {
    case QuFaultDamaged:
        return QStringLiteral("msgDatabaseDamaged");
    case QuFaultKeyRefused:
        return QStringLiteral("password-needed");
    case QuFaultBusy:
        return QStringLiteral("msgDatabaseBusy");
    case QuFaultDiskFull:
        return QStringLiteral("msgDiskFull");
    case QuFaultReadOnly:
        return QStringLiteral("msgDatabaseReadOnly");
    case QuFaultTextNotKept:
        return QStringLiteral("msgTextNotKept");
    default:
        return fallback;
    }
}

bool TMainForm::OpenDatabase(const QString& path, const QString& password)
{
    // The remembered view belongs to the file it was left in; the roads
    // that change Path note whether it named the same file before.
    const bool sameFile = (path == m_uiState.Path) && m_keepView;
    if (!m_data.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), path, password)) {
        // A failed open leaves no notebook open, whatever was open before.
        const bool damaged = m_data.LastFault() == QuFaultDamaged;
        if (m_data.IsOpen())
            m_data.CloseDatabase();
        RefreshDatabaseUi();
        // A file that cannot be a notebook is told, not asked a password for.
        if (damaged)
            ShowToast(QStringLiteral("msgDatabaseDamaged"));
        return false;
    }

    m_oldVersionAccepted = false;
    const int32_t version = m_data.GetConfig()->db_ver;
    if (version != kSchemaVersion) {
        // The question belongs to the window: at start the window shows
        // first, then the question over it.
        if (!isVisible())
            show();
        Confirm(ConfirmOldVersion, OldVersionText(version));
        // Nothing writes into a file the user turned down: the store held
        // its upgrade back until now.
        if (!m_oldVersionAccepted || !m_data.AcceptSchemaVersion()) {
            m_data.CloseDatabase();
            RefreshDatabaseUi();
            return false;
        }
    }

    int32_t view = sameFile ? m_uiState.ViewIndex : 0;
    m_keepView = true;
    UpdateRecentFiles(path, true);
    const QString fileName = GetFileName(path);
    setWindowTitle(QStringLiteral("%1 %2").arg(Tr(QStringLiteral("Caption")), fileName));
    ShowDatabaseHeader(fileName);
    CheckServerChanges();
    UpdateSyncDot();
    if (view == 7)
        view = 0;
    ListRecords(view, m_uiState.TagTitle);
    if (view >= 0 && view < 6)
        ComboBoxView->setCurrentIndex(view);
    RefreshDatabaseUi();
    ShowPage(QuPageList);
    return true;
}

void TMainForm::ShowDatabaseHeader(const QString& fileName)
{
    if (!m_data.IsOpen()) {
        m_options->ShowDatabaseHeader(Caption(QStringLiteral("Database")), false);
        return;
    }
    QString text = Caption(QStringLiteral("Database")) + QStringLiteral(" : ") + fileName;
    const QuDbConfig* config = m_data.GetConfig();
    const bool signedIn = !config->server.isEmpty() && !config->token.isEmpty();
    if (signedIn)
        text += QStringLiteral(" -> ") + config->notebook_title;
    m_options->ShowDatabaseHeader(text, signedIn);
}

bool TMainForm::CreateAndOpenDatabase(const QString& password)
{
    if (!m_data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), m_uiState.Path, password)) {
        RefreshDatabaseUi();
        ShowToast(QStringLiteral("msgCreateDbFailed"));
        return false;
    }
    if (!OpenDatabase(m_uiState.Path, password)) {
        ShowToast(QStringLiteral("unknown-error"));
        return false;
    }
    return true;
}

QString TMainForm::ChooseDatabaseFile(bool create)
{
    HideDrawer();
    if (IsSyncing())
        return QString();
    QuFileQuestion question;
    question.filter = QLatin1String(kOpenFilter);
    question.defaultSuffix = QLatin1String(kDefaultSuffix);
    question.folder = QFileInfo(GetDocumentPath(QStringLiteral("db.qu"))).absolutePath();
    const auto ask = [this, create, &question] {
        if (!create)
            return m_prompts->OpenFileName(this, question);
        // A new notebook never replaces a file: an existing one is refused
        // and the question is asked again, until a new name or Cancel.
        question.existingFileText = Tr(QStringLiteral("msgSameFile"));
        for (;;) {
            const QString chosen = m_prompts->SaveFileName(this, question);
            if (chosen.isEmpty() || !QFileInfo::exists(chosen))
                return chosen;
            ShowToast(QStringLiteral("msgSameFile"));
            question.folder = QFileInfo(chosen).absolutePath();
        }
    };
    const QString chosen = ask();
    // A sync may have started while the dialog was up.
    if (chosen.isEmpty() || IsSyncing())
        return QString();
    return chosen;
}

void TMainForm::OpenDatabaseFile(const QString& path)
{
    SetDatabasePath(path);
    if (!OpenDatabase(m_uiState.Path, QString()))
        ShowPage(QuPageOpenDatabase);
}

void TMainForm::ListBoxItemOpenClick()
{
    Guarded("ListBoxItemOpenClick", [this] {
        const QString chosen = ChooseDatabaseFile(false);
        if (!chosen.isEmpty())
            OpenDatabaseFile(chosen);
    });
}

void TMainForm::ListBoxItemCreateClick()
{
    Guarded("ListBoxItemCreateClick", [this] {
        const QString chosen = ChooseDatabaseFile(true);
        if (chosen.isEmpty())
            return;
        SetDatabasePath(chosen);
        ShowPage(QuPageCreateDatabase);
    });
}

void TMainForm::FillRecentList()
{
    for (int i = ListBoxRecent->count() - 1; i >= 0; --i) {
        if (ListBoxRecent->item(i)->data(kRoleTag).toInt() == kRecentItemTag)
            delete ListBoxRecent->takeItem(i);
    }
    const QStringList paths = GetRecentFiles();
    for (const QString& path : paths) {
        auto* item = new QListWidgetItem(GetFileName(path), ListBoxRecent);
        item->setData(kRoleTag, kRecentItemTag);
        item->setData(kRolePath, path);
        item->setToolTip(path);
        item->setSizeHint(QSize(0, 44));
    }
    ListBoxGroupHeaderRecent->setHidden(paths.isEmpty());
}

void TMainForm::ListBoxRecentItemClick(QListWidgetItem* item)
{
    Guarded("ListBoxRecentItemClick", [this, item] {
        HideDrawer();
        if (!item || item->data(kRoleTag).toInt() != kRecentItemTag)
            return;
        if (IsSyncing())
            return;
        const QString path = item->data(kRolePath).toString();
        if (FileExists(path)) {
            OpenDatabaseFile(path);
            return;
        }
        UpdateRecentFiles(path, false);
        delete ListBoxRecent->takeItem(ListBoxRecent->row(item));
        ListBoxGroupHeaderRecent->setHidden(GetRecentFiles().isEmpty());
    });
}

} // namespace quillo
