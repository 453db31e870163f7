// The settings file, the program folder and the key store entries.
#include "Settings.h"

#include "platform/core/DebugLog.h"
#include "platform/env/IniFile.h"
#include "platform/env/KeyStore.h"
#include "platform/env/UserFolders.h"

#include "settings/SettingsBuild.h"

#include <QDir>
#include <QFileInfo>

namespace quillo {

using env::IniDocument;

namespace {

// These section names are shared by every read and write below, so a key always lands in the same
// section of quillo.ini.
const QString kUiState = QStringLiteral("UiState");
const QString kConfig = QStringLiteral("Config");
const QString kRecent = QStringLiteral("Recent");
const QString kNotify = QStringLiteral("Notify");

// There are five recent slots, db0 to db4. The load loop, the add/remove keep counts and
// GetRecentFiles all use this bound.
constexpr int kRecentSlots = 5;

QString ProgramFolder()
{
    return env::UserDocumentsFolder() + QStringLiteral("/quillo");
}

QString RecentKey(int i)
{
    return QStringLiteral("db%1").arg(i);
}

// A text that fits on one line of the settings file.
bool Storable(const QString& text)
{
    // A line break or NUL would split or cut the line in the settings file, so such texts are
    // refused before any write.
    return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) &&
           !text.contains(QChar(0));
}

// WriteString's false is logged and the edit goes on, so the other keys of the same IniEdit are
// still written.
void WriteText(IniDocument& doc, const QString& section, const QString& key,
               const QString& value)
{
    if (!doc.WriteString(section, key, value))
        DebugLog(QStringLiteral("Settings: %1/%2 not stored, the text holds a line break")
                     .arg(section, key));
}

} // namespace

void EnsureDocumentsFolder()
{
    const QString folder = ProgramFolder();
    // mkpath also makes missing parents and succeeds when the folder already exists. A failure is
    // only logged, and the key store step still runs.
    if (!QDir().mkpath(folder))
        DebugLog(QStringLiteral("Cannot create the folder ") + folder);
    CreateRegistryKeys();
}

void CreateRegistryKeys()
{
    if (!env::KeyStoreOpenForWrite(QStringLiteral("Software")))
        return;
    // The parent key is created before its child, Updater.
    env::KeyStoreCreateKey(QStringLiteral("Software/Quillo"));
    env::KeyStoreCreateKey(QStringLiteral("Software/Quillo/Updater"));
}

QString GetDocumentPath(const QString& fileName)
{
    return QDir(ProgramFolder()).filePath(fileName);
}

QString GetIniPath()
{
    return GetDocumentPath(QStringLiteral("quillo.ini"));
}

QString GetFileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

void LoadSaveUiState(QuUiState& state, bool load)
{
    const QString ini = GetIniPath();
    if (load) {
        // The default database path is built before the read, so it is ready inside the callback
        // when Config/Path is absent.
        const QString defaultPath = GetDocumentPath(QStringLiteral("db.qu"));
        env::IniRead(ini, [&](const IniDocument& doc) {
            state.Top = doc.ReadInt(kUiState, QStringLiteral("Top"), 100);
            state.Left = doc.ReadInt(kUiState, QStringLiteral("Left"), 100);
            state.Width = doc.ReadInt(kUiState, QStringLiteral("Width"), 360);
            state.Height = doc.ReadInt(kUiState, QStringLiteral("Height"), 560);
            state.ViewIndex = doc.ReadInt(kUiState, QStringLiteral("ViewIndex"), 0);
            state.DocUiProject = doc.ReadInt(kUiState, QStringLiteral("DocUiProject"), 1);
            // The cast to unsigned turns negatives into huge values, so one test catches both
            // ends. -1 becomes 4294967295, which is over 7, so it resets to 1; 0 through 7 are
            // kept.
            if (uint32_t(state.DocUiProject) > 7)
                state.DocUiProject = 1;
            // The default -1 cast to uint32_t is 0xFFFFFFFF, opaque white. Colours are stored as
            // signed ints and cast back here, which keeps the ARGB bits unchanged.
            state.DocBkColor = uint32_t(doc.ReadInt(kUiState, QStringLiteral("DocBkColor"), -1));
            state.DocFontColor = uint32_t(doc.ReadInt(kUiState, QStringLiteral("DocFontColor"), int32_t(0xFF000000u)));
            state.DocFontSize = doc.ReadInt(kUiState, QStringLiteral("DocFontSize"), 14);
            // One unsigned test checks the range 1..300. 0 gives 0xFFFFFFFF, over 299, so it
            // becomes 14. 300 gives 299 and is kept. 301 gives 300 and becomes 14.
            if (uint32_t(state.DocFontSize) - 1u > 299u)
                state.DocFontSize = 14;
            state.DisableMarkdown = doc.ReadBool(kUiState, QStringLiteral("DisableMarkdown"), false);
            state.DetailExtend = doc.ReadBool(kUiState, QStringLiteral("DetailExtend"), false);
            state.TagTitle = doc.ReadString(kUiState, QStringLiteral("TagTitle"), QString());
            state.FirstRun = doc.ReadBool(kConfig, QStringLiteral("FirstRun"), true);
            state.Path = doc.ReadString(kConfig, QStringLiteral("Path"), defaultPath);
        });
        return;
    }
    // Every key is written inside one IniEdit, so the file is rewritten once and a failure is
    // reported once.
    const bool saved = env::IniEdit(ini, [&](IniDocument& doc) {
        doc.WriteInt(kUiState, QStringLiteral("Top"), state.Top);
        doc.WriteInt(kUiState, QStringLiteral("Left"), state.Left);
        doc.WriteInt(kUiState, QStringLiteral("Width"), state.Width);
        doc.WriteInt(kUiState, QStringLiteral("Height"), state.Height);
        doc.WriteInt(kUiState, QStringLiteral("ViewIndex"), state.ViewIndex);
        doc.WriteInt(kUiState, QStringLiteral("DocUiProject"), state.DocUiProject);
        doc.WriteInt(kUiState, QStringLiteral("DocBkColor"), int32_t(state.DocBkColor));
        doc.WriteInt(kUiState, QStringLiteral("DocFontColor"), int32_t(state.DocFontColor));
        doc.WriteInt(kUiState, QStringLiteral("DocFontSize"), state.DocFontSize);
        doc.WriteBool(kUiState, QStringLiteral("DisableMarkdown"), state.DisableMarkdown);
        doc.WriteBool(kUiState, QStringLiteral("DetailExtend"), state.DetailExtend);
        // The two free texts go through WriteText, so a refused text is logged instead of silently
        // missing.
        WriteText(doc, kUiState, QStringLiteral("TagTitle"), state.TagTitle);
        doc.WriteBool(kConfig, QStringLiteral("FirstRun"), state.FirstRun);
        WriteText(doc, kConfig, QStringLiteral("Path"), state.Path);
    });
    if (!saved)
        DebugLog(QStringLiteral("Cannot write the settings file ") + ini);
}

void UpdateRecentFiles(const QString& path, bool add)
{
    // An empty path never touches the file.
    if (path.isEmpty())
        return;
    // Only adding needs the check. A path that cannot be stored cannot equal any stored entry, so
    // removing it just rewrites the list unchanged.
    if (add && !Storable(path)) {
        DebugLog(QStringLiteral("Settings: recent file not stored, its path holds a line break"));
        return;
    }
    const QString ini = GetIniPath();
    const bool saved = env::IniEdit(ini, [&](IniDocument& doc) {
        // Adding keeps four others behind the new entry; removing keeps all
        // five slots, so an entry that is not there costs no other one. The
        // entries kept move with their bytes as the file holds them: a path
        // that is not UTF-8 still names its file afterwards.
        const int keep = add ? kRecentSlots - 1 : kRecentSlots;
        QList<QByteArray> files;
        // Worked cases, with slots A,B,C,D,E. Adding C keeps A,B,D,E and writes C,A,B,D,E. Adding
        // F keeps A,B,C,D, drops E, and writes F,A,B,C,D. Removing C keeps A,B,D,E in db0..db3.
        for (int i = 0; i < kRecentSlots && files.size() < keep; ++i) {
            const QString value = doc.ReadString(kRecent, RecentKey(i), QString());
            QByteArray stored;
            // The decoded text decides emptiness and equality with path. The raw bytes are what
            // gets copied, so empty slots and copies of path drop out and gaps close up.
            if (!value.isEmpty() && value != path && doc.ReadRaw(kRecent, RecentKey(i), stored))
                files.append(stored);
        }
        // The section is cleared first, so keys beyond the new count (db4 after a removal) do not
        // survive.
        doc.EraseSection(kRecent);
        const int first = add ? 1 : 0;
        if (add)
            doc.WriteString(kRecent, RecentKey(0), path);
        for (int i = 0; i < files.size(); ++i)
            doc.WriteRaw(kRecent, RecentKey(first + i), files[i]);
    });
    if (!saved)
        DebugLog(QStringLiteral("Cannot write the settings file ") + ini);
}

QStringList GetRecentFiles()
{
    QStringList files;
    env::IniRead(GetIniPath(), [&](const IniDocument& doc) {
        // Empty slots are skipped, so a gap in the keys never yields an empty entry.
        for (int i = 0; i < kRecentSlots; ++i) {
            const QString value = doc.ReadString(kRecent, RecentKey(i), QString());
            if (!value.isEmpty())
                files.append(value);
        }
    });
    return files;
}

QString GetSyncServerHost()
{
    return env::IniReadString(GetIniPath(), kConfig, QStringLiteral("Ip"),
                              QString::fromLatin1(settings_build::kDefaultSyncServerHost));
}

int32_t GetClipboardClearSeconds()
{
    constexpr int32_t kDefault = 30;
    const int32_t seconds = env::IniReadInt(GetIniPath(), kConfig, QStringLiteral("ClipboardClearSeconds"), kDefault);
    // For example, 0, -5, 90000 or a non-number all give 30.
    return (seconds >= 1 && seconds <= 86400) ? seconds : kDefault;
}

int32_t GetCsvImportLimitMiB()
{
    constexpr int32_t kDefaultMiB = 512;
    const int32_t limit = env::IniReadInt(GetIniPath(), kConfig, QStringLiteral("CsvImportLimitMiB"), kDefaultMiB);
    // Only the lower bound is checked: any value of 1 or more is returned as it is.
    return limit < 1 ? kDefaultMiB : limit;
}

int32_t GetLastMessageAt()
{
    return env::IniReadInt(GetIniPath(), kNotify, QStringLiteral("LastMessageAt"), 0);
}

void SetLastMessageAt(int32_t time)
{
    if (!env::IniWriteInt(GetIniPath(), kNotify, QStringLiteral("LastMessageAt"), time))
        DebugLog(QStringLiteral("Cannot write the settings file ") + GetIniPath());
}

QString GetQuitNotice(int32_t* arg)
{
    // arg may be null, and then its key is not read.
    if (arg)
        *arg = env::IniReadInt(GetIniPath(), kNotify, QStringLiteral("QuitNoticeArg"), -1);
    return env::IniReadString(GetIniPath(), kNotify, QStringLiteral("QuitNotice"), QString());
}

void SetQuitNotice(const QString& key, int32_t arg)
{
    // The || stops at the first failure, so when the key cannot be written the argument is not
    // written either. An empty key stores -1 as its argument.
    if (!env::IniWriteString(GetIniPath(), kNotify, QStringLiteral("QuitNotice"), key) ||
        !env::IniWriteInt(GetIniPath(), kNotify, QStringLiteral("QuitNoticeArg"), key.isEmpty() ? -1 : arg))
        DebugLog(QStringLiteral("Cannot write the settings file ") + GetIniPath());
}

} // namespace quillo
