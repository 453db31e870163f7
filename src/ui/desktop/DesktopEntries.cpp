/*
 * Registers the program with a freedesktop desktop. It reads and writes desktop entry files, the
 * per-user autostart entry, a shared-mime-info package for the notebook file type, and the icons
 * for both. Folder lookups follow the XDG base-directory variables through
 * QuDesktopFolders::FromEnvironment. NotebookTypeNeeds checks which half of the file association
 * is missing, the type definition or an entry claiming the type. WriteNotebookTypeFiles writes
 * only those halves and then starts the desktop's cache and default-handler tools. Exec values are
 * built with QuoteExecArgument and read back with SplitExecValue, so a program path survives the
 * round trip.
 */
#include "DesktopEntries.h"

#include "platform/core/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>
#include <QXmlStreamReader>

#include <cstdlib>

namespace quillo {

// These names tie the files together: the package defines kNotebookMimeType with
// kNotebookIconName, the program entry claims the same type, and WriteIcons installs icons under
// both icon names.
const char* const kNotebookMimeType = "application/x-quillo-database";
const char* const kNotebookExtension = ".qudbx";
const char* const kNotebookIconName = "application-x-quillo-database";
const char* const kNotebookTypeText = "Quillo database";
const char* const kDesktopId = "quillo.desktop";
const char* const kProgramIconName = "quillo";

namespace {

// The key that marks a desktop entry as written by this program.
const char* const kOwnedKey = "X-Quillo-Registered";

QString EnvPath(const char* name, const QString& fallback)
{
    // An unset, empty or relative value gives fallback.
    const QByteArray value = qgetenv(name);
    // The base-directory rules ignore relative paths.
    if (!value.isEmpty() && value.startsWith('/'))
        return QFile::decodeName(value);
    return fallback;
}

// Applies the desktop-entry string escapes one character at a time: a backslash becomes two
// backslashes and a newline becomes backslash-n. Each character is escaped once only.
QString EscapeStringValue(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

QString UnescapeStringValue(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A lone trailing backslash is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(++i);
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        // An unknown escape keeps both the backslash and the character that follows it.
        default: out += c; out += next;
        }
    }
    return out;
}

// Writes text whole or not at all; 0 or the file error.
int32_t WriteWholeFile(const QString& path, const QString& text)
{
    // The folder is created first. QSaveFile writes to a temporary file that replaces the target
    // only on commit, so a failed write leaves any old file whole. A failure that has no error
    // code reports 1.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.error() != QFileDevice::NoError ? int32_t(file.error()) : 1;
    file.write(text.toUtf8());
    if (!file.commit())
        return file.error() != QFileDevice::NoError ? int32_t(file.error()) : 1;
    return 0;
}

bool IsTrue(const QString& value)
{
    // Only the exact word true after trimming counts; True or 1 do not.
    return value.trimmed() == QLatin1String("true");
}

bool IsFalse(const QString& value)
{
    return value.trimmed() == QLatin1String("false");
}

QString ExecProgram(const QHash<QString, QString>& entry)
{
    // Returns the first Exec argument, the program, after unescaping and unquoting. Field codes
    // such as %f are later arguments and do not affect it.
    const QStringList args = SplitExecValue(entry.value(QStringLiteral("Exec")));
    return args.isEmpty() ? QString() : args.first();
}

bool ClaimsNotebookType(const QHash<QString, QString>& entry)
{
    // The MimeType list ends with a semicolon, which only adds an empty item. An entry with
    // Hidden=true does not count even when it names the type.
    const QStringList types = entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';'));
    return types.contains(QLatin1String(kNotebookMimeType))
           && !IsTrue(entry.value(QStringLiteral("Hidden")));
}

// Any desktop entry under folder that claims the notebook type, skipping
// the file skip.
bool FolderClaimsType(const QString& folder, const QString& skip)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("*.desktop")}, QDir::Files);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        if (path != skip && ClaimsNotebookType(ReadDesktopEntry(path)))
            return true;
    }
    return false;
}

// True when the shared-mime-info package at path defines the notebook type.
bool PackageDefinesType(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The system's packages are large: only one that names the type is read
    // as XML.
    const QByteArray text = file.readAll();
    // A file that fails to parse ends the reading loop and counts as not defining the type.
    if (!text.contains(kNotebookMimeType))
        return false;
    QXmlStreamReader xml(text);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("mime-type")
            && xml.attributes().value(QLatin1String("type")) == QLatin1String(kNotebookMimeType))
            return true;
    }
    return false;
}

// Any package under one of the data folders that defines the notebook type,
// whoever installed it.
bool TypeDefined(const QStringList& dataFolders)
{
    for (const QString& folder : dataFolders) {
        // Looks in mime/packages under each data folder in order and stops at the first package
        // that names the type.
        const QDir dir(folder + QStringLiteral("/mime/packages"));
        const QStringList names = dir.entryList({QStringLiteral("*.xml")}, QDir::Files);
        for (const QString& name : names) {
            if (PackageDefinesType(dir.filePath(name)))
                return true;
        }
    }
    return false;
}

// The bundled icons copied into the user's icon theme folder: the
// program's with its entry, the notebook type's with the type; false when
// stopped before the last.
bool WriteIcons(const QString& dataHome, bool programIcon, bool typeIcon,
                const std::function<bool()>& stopped)
{
    const QString theme = dataHome + QStringLiteral("/icons/hicolor");
    // For every size, each wanted icon is copied. A size with no bundled resource is skipped, and
    // a failed write does not change the result. The stop check runs before each copy.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString sized = QStringLiteral("%1x%1").arg(size);
        const struct { bool wanted; const char* from; QString folder; QString name; } copies[] = {
            {programIcon, "quillo", QStringLiteral("apps"), QLatin1String(kProgramIconName)},
            {typeIcon, "quillo-database", QStringLiteral("mimetypes"), QLatin1String(kNotebookIconName)},
        };
        for (const auto& copy : copies) {
            if (!copy.wanted)
                continue;
            if (stopped && stopped())
                return false;
            const QString source = QStringLiteral(":/quillo/icons/%1-%2.png")
                                       .arg(QLatin1String(copy.from)).arg(size);
            const QString target = QStringLiteral("%1/%2/%3/%4.png")
                                       .arg(theme, sized, copy.folder, copy.name);
            QFile in(source);
            if (!in.open(QIODevice::ReadOnly))
                continue;
            QDir().mkpath(QFileInfo(target).absolutePath());
            QSaveFile out(target);
            if (out.open(QIODevice::WriteOnly)) {
                out.write(in.readAll());
                out.commit();
            }
        }
    }
    return true;
}

void StartTool(const QString& name, const QStringList& args)
{
    // A tool not found on PATH is skipped silently. A tool that is found starts detached with all
    // three standard streams on the null device, so this never waits for it; only a failure to
    // start is logged.
    const QString tool = QStandardPaths::findExecutable(name);
    if (tool.isEmpty())
        return;
    QProcess process;
    process.setProgram(tool);
    process.setArguments(args);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached())
        DebugLog(QStringLiteral("Could not start %1").arg(name));
}

} // namespace

// Quotes one Exec argument. It wraps the argument in double quotes, puts a backslash before each
// double quote, backquote, dollar sign and backslash, doubles each percent sign, then applies the
// string escapes, which double those backslashes again. Example: /opt/a b$ is quoted as "/opt/a
// b\$" and written with that backslash doubled; SplitExecValue turns it back into /opt/a b$.
QString QuoteExecArgument(const QString& argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return EscapeStringValue(quoted);
}

QStringList SplitExecValue(const QString& value)
{
    // The string escapes are undone first, then the quoting rules apply: inside quotes a backslash
    // escapes only a double quote, backquote, dollar sign or backslash.
    const QString text = UnescapeStringValue(value);
    QStringList args;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < text.size()) {
                const QChar next = text.at(i + 1);
                if (next == QLatin1Char('"') || next == QLatin1Char('`')
                    || next == QLatin1Char('$') || next == QLatin1Char('\\')) {
                    current += next;
                    ++i;
                    continue;
                }
            }
            if (c == QLatin1Char('"')) {
                quoted = false;
                continue;
            }
            current += c;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArgument)
                args << current;
            current.clear();
            inArgument = false;
        } else {
            // An opening quote starts an argument even when nothing follows it, so a pair of
            // quotes yields an empty argument. A quote left open takes the rest of the text.
            inArgument = true;
            if (c == QLatin1Char('"'))
                quoted = true;
            else
                current += c;
        }
    }
    if (inArgument)
        args << current;
    // Doubled percent signs are undone last, on every argument, quoted or not.
    for (QString& arg : args)
        arg.replace(QLatin1String("%%"), QLatin1String("%"));
    return args;
}

QHash<QString, QString> ReadDesktopEntry(const QString& path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    // Only keys in the [Desktop Entry] group are read; any other group header stops reading until
    // that group appears again.
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Lines without an equals sign, or starting with one, are skipped.
        if (!inGroup || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The first value of a repeated key wins. Localised keys such as Name[fr] stay separate
        // keys, and values are kept escaped, as they are in the file.
        if (!keys.contains(key))
            keys.insert(key, line.mid(eq + 1).trimmed());
    }
    return keys;
}

QString AutostartEntryPath()
{
    const QString config = EnvPath("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
    // Gives the autostart folder under $XDG_CONFIG_HOME, or under ~/.config, plus the desktop id.
    return config + QStringLiteral("/autostart/") + QLatin1String(kDesktopId);
}

bool IsAutostartEntryEnabled(const QString& entryPath, const QString& program)
{
    if (!QFileInfo(entryPath).isFile())
        return false;
    const QHash<QString, QString> entry = ReadDesktopEntry(entryPath);
    // Enabled only when the entry's program matches program exactly, the entry is not hidden, and
    // the GNOME autostart key is not false; a missing key counts as enabled. An empty program
    // never matches.
    return !program.isEmpty() && ExecProgram(entry) == program
           && !IsTrue(entry.value(QStringLiteral("Hidden")))
           && !IsFalse(entry.value(QStringLiteral("X-GNOME-Autostart-enabled")));
}

int32_t WriteAutostartEntry(const QString& entryPath, const QString& program, bool on)
{
    if (!on) {
        QFile file(entryPath);
        // Turning autostart off succeeds when the file is already gone.
        if (!file.exists() || file.remove())
            return 0;
        return file.error() != QFileDevice::NoError ? int32_t(file.error()) : 1;
    }
    QString text;
    QTextStream out(&text);
    // The program is quoted so a path with spaces or shell characters reads back whole through
    // ExecProgram, which is what IsAutostartEntryEnabled compares.
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Quillo\n"
        << "Comment=Start Quillo at login\n"
        << "Exec=" << QuoteExecArgument(program) << "\n"
        << "Icon=" << kProgramIconName << "\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    out.flush();
    return WriteWholeFile(entryPath, text);
}

QuDesktopFolders QuDesktopFolders::FromEnvironment()
{
    QuDesktopFolders folders;
    folders.dataHome = EnvPath("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
    const QString dirs = QFile::decodeName(qgetenv("XDG_DATA_DIRS"));
    // Relative and empty entries are dropped. If none remain, the base-directory defaults
    // /usr/local/share and /usr/share are used.
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (dir.startsWith(QLatin1Char('/')))
            folders.dataDirs << dir;
    }
    if (folders.dataDirs.isEmpty())
        folders.dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    return folders;
}

QuNotebookTypeNeeds NotebookTypeNeeds(const QuDesktopFolders& folders, const QString& program)
{
    QStringList all{folders.dataHome};
    all += folders.dataDirs;
    QuNotebookTypeNeeds needs;
    // The type counts as defined when any package in the user's data folder or a system one names
    // it, whoever installed that package.
    needs.package = !TypeDefined(all);

    const QString ours = folders.dataHome + QStringLiteral("/applications/") + QLatin1String(kDesktopId);
    const QHash<QString, QString> entry = ReadDesktopEntry(ours);
    // An entry marked as ours is rewritten when it runs another program, for example after the
    // program has moved, or when it no longer claims the type.
    if (IsTrue(entry.value(QLatin1String(kOwnedKey)))) {
        needs.entry = ExecProgram(entry) != program || !ClaimsNotebookType(entry);
        return needs;
    }
    needs.entry = true;
    // Otherwise an entry is needed only when no applications folder, the user's included, has an
    // entry claiming the type.
    for (const QString& dir : all) {
        if (FolderClaimsType(dir + QStringLiteral("/applications"), QString())) {
            needs.entry = false;
            break;
        }
    }
    return needs;
}

bool IsNotebookTypeAssociated(const QuDesktopFolders& folders, const QString& program)
{
    const QuNotebookTypeNeeds needs = NotebookTypeNeeds(folders, program);
    // True only when both the type definition and an entry claiming the type are in place.
    return !needs.package && !needs.entry;
}

QString NotebookMimePackage()
{
    // The glob gives every file ending in kNotebookExtension this type.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "  <mime-type type=\"%1\">\n"
               "    <comment>%2</comment>\n"
               "    <icon name=\"%3\"/>\n"
               "    <glob pattern=\"*%4\"/>\n"
               "  </mime-type>\n"
               "</mime-info>\n")
        .arg(QLatin1String(kNotebookMimeType), QLatin1String(kNotebookTypeText),
             QLatin1String(kNotebookIconName), QLatin1String(kNotebookExtension));
}

QString ProgramDesktopEntry(const QString& program, bool ownedMark)
{
    QString text;
    QTextStream out(&text);
    // With no program path the entry runs the bare program name. The %f field code hands one file
    // to the program, and the owned mark lets NotebookTypeNeeds recognise the entry later.
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Quillo\n"
        << "GenericName=Note and password keeper\n"
        << "Comment=Markdown notes and web logins in an encrypted notebook\n"
        << "Exec=" << (program.isEmpty() ? QStringLiteral("quillo") : QuoteExecArgument(program))
        << " %f\n"
        << "Icon=" << kProgramIconName << "\n"
        << "Terminal=false\n"
        << "Categories=Utility;\n"
        << "MimeType=" << kNotebookMimeType << ";\n";
    if (ownedMark)
        out << kOwnedKey << "=true\n";
    out.flush();
    return text;
}

bool WriteNotebookTypeFiles(const QuDesktopFolders& folders, const QString& program, bool runTools)
{
    // Works out the needs at the time of the call and passes them on.
    return WriteNotebookTypeFiles(folders, program, NotebookTypeNeeds(folders, program), runTools);
}

bool WriteNotebookTypeFiles(const QuDesktopFolders& folders, const QString& program,
                            const QuNotebookTypeNeeds& needs, bool runTools,
                            const std::function<bool()>& stopped)
{
    // Stopping is checked after the icons and after each file; a stop returns false before any
    // tool runs.
    const auto stop = [&stopped] { return stopped && stopped(); };
    const QString package = folders.dataHome + QStringLiteral("/mime/packages/quillo.xml");
    const QString entry = folders.dataHome + QStringLiteral("/applications/") + QLatin1String(kDesktopId);
    // Each half only where it is missing: another program's entry for the
    // type stays as it is (and stays the default), and a definition of the
    // type installed by anyone is not written twice.
    // The icons first: a start stopped part-way finds the package or the
    // entry still missing and writes the rest then, icons and all.
    if (!WriteIcons(folders.dataHome, needs.entry, needs.package, stopped) || stop())
        return false;
    // A half that is not needed counts as written.
    const bool packageWritten = !needs.package || WriteWholeFile(package, NotebookMimePackage()) == 0;
    if (stop())
        return false;
    const bool entryWritten = !needs.entry || WriteWholeFile(entry, ProgramDesktopEntry(program, true)) == 0;
    if (stop())
        return false;
    // Each tool runs only for a half written in this call: the mime database after the package,
    // and after the entry the desktop database plus the default-handler setting, which makes this
    // entry the type's default.
    if (runTools && needs.package && packageWritten)
        StartTool(QStringLiteral("update-mime-database"), {folders.dataHome + QStringLiteral("/mime")});
    if (runTools && needs.entry && entryWritten) {
        StartTool(QStringLiteral("update-desktop-database"),
                  {folders.dataHome + QStringLiteral("/applications")});
        StartTool(QStringLiteral("xdg-mime"),
                  {QStringLiteral("default"), QLatin1String(kDesktopId),
                   QLatin1String(kNotebookMimeType)});
    }
    // Example: with only the entry needed, only the program icons are copied, the package is left
    // alone, and the result is whether the entry was written.
    return packageWritten && entryWritten;
}

} // namespace quillo
