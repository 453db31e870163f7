#pragma once
// The program's entries in the user's desktop folders: the start-at-login
// entry in the autostart folder, and the notebook file type (a
// shared-mime-info package and a desktop entry that opens the type). Paths
// of the folders are passed in, so that tests can point them anywhere.
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace quillo {

// The notebook file type.
extern const char* const kNotebookMimeType;   // "application/x-quillo-database"
extern const char* const kNotebookExtension;  // ".qudbx"
extern const char* const kNotebookIconName;   // the type's icon in the icon theme
extern const char* const kNotebookTypeText;   // "Quillo database"
// The program's desktop entry id and icon name.
extern const char* const kDesktopId;          // "quillo.desktop"
extern const char* const kProgramIconName;    // "quillo"

// One argument of an Exec line: quoted with the desktop-entry quoting rules
// (with `"`, `` ` ``, `$` and `\` escaped inside the quotes and `%` doubled),
// then escaped as a string value (`\` doubled, line breaks and tabs escaped).
QString QuoteExecArgument(const QString& argument);
// The arguments of an Exec value as written in the file: string escapes
// undone, quoted arguments unquoted, `%%` read as `%`; field codes such as
// %f are kept as they stand.
QStringList SplitExecValue(const QString& value);

// The keys of the [Desktop Entry] group of a desktop-entry file; empty when
// the file cannot be read. Values stay as written (not unescaped).
QHash<QString, QString> ReadDesktopEntry(const QString& path);

// --- start at login
// $XDG_CONFIG_HOME/autostart/quillo.desktop.
QString AutostartEntryPath();
// True when the entry exists, its Exec runs program (the same path exactly)
// and it is neither hidden nor disabled.
bool IsAutostartEntryEnabled(const QString& entryPath, const QString& program);
// Writes the entry that runs program (on) or removes it (off); 0 on success,
// else a nonzero error code (a QFileDevice::FileError value).
int32_t WriteAutostartEntry(const QString& entryPath, const QString& program, bool on);

// --- the notebook file type
struct QuDesktopFolders {
    QString dataHome;      // $XDG_DATA_HOME
    QStringList dataDirs;  // $XDG_DATA_DIRS
    // The folders from the environment, with their standard defaults.
    static QuDesktopFolders FromEnvironment();
};

// What the user's data folder lacks for the notebook type: its definition
// (package: no MIME package in any data folder defines the type, whoever
// installed it) and a desktop entry that opens it (entry: our own entry in
// the user's data folder is missing or runs another program, and no other
// entry, the user's or the system's, claims the type; another program's
// entry is left as it is).
struct QuNotebookTypeNeeds {
    bool package = false;
    bool entry = false;
};
QuNotebookTypeNeeds NotebookTypeNeeds(const QuDesktopFolders& folders, const QString& program);
// True when nothing is lacking.
bool IsNotebookTypeAssociated(const QuDesktopFolders& folders, const QString& program);
// Writes what NotebookTypeNeeds names into the user's data folder: the MIME
// package with the type's icons, and our desktop entry for program with the
// program's icons; true when every file needed was written. The desktop
// databases are refreshed with update-mime-database (for the package),
// update-desktop-database and xdg-mime (for our entry) when they are
// installed (started, not waited for). Each file is written whole or not at
// all; any thread may call it.
bool WriteNotebookTypeFiles(const QuDesktopFolders& folders, const QString& program,
                            bool runTools = true);
// The same for needs already found by NotebookTypeNeeds, without looking
// again. When stopped says so (asked before each file and before the tools)
// the rest is left for the next start, and the result is false.
bool WriteNotebookTypeFiles(const QuDesktopFolders& folders, const QString& program,
                            const QuNotebookTypeNeeds& needs, bool runTools = true,
                            const std::function<bool()>& stopped = {});

// The text of the MIME package and of the desktop entry that opens the type.
QString NotebookMimePackage();
QString ProgramDesktopEntry(const QString& program, bool ownedMark);

} // namespace quillo
