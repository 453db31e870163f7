#pragma once
// The settings unit: everything the program keeps outside a notebook
// database. Its folder under the user's Documents folder, the settings file
// quillo.ini there, the program's key in the key store, the recent database
// files, the window and note-view state, the data server's host, the device
// id, the time of the last notice, the update staging folder, file digests,
// opening web addresses and the program's version text.
//
// Free functions without state between calls: every read or write of the
// settings file opens it anew. Writes are atomic (temporary file and rename)
// and every read-modify-write of the file runs whole under one process-wide
// lock, so the UI thread and the background tasks may call these functions
// at the same time without losing each other's writes.
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace quillo {

// The window and note-view state, kept in the sections UiState and Config
// of the settings file (RecordCount and PrevViewIndex are not kept). The
// defaults are the ones the main window starts with before the first load.
struct QuUiState {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t RecordCount = 0;      // records in the current listing
    uint8_t PrevViewIndex = 0;    // view type shown before the current one
    bool FirstRun = false;        // the first-run page has not been shown yet
    bool DetailExtend = false;    // carried through load and save only
    bool DisableMarkdown = false; // note view shows the plain editor
    int32_t ViewIndex = 0;        // current view type of the record list
    int32_t DocUiProject = 1;     // colour preset 1..7, 0 = the colours below
    int32_t DocFontSize = 14;     // 1..300
    uint32_t DocFontColor = 0xFF000000u; // ARGB, for preset 0
    uint32_t DocBkColor = 0xFFFFFFFFu;   // ARGB, for preset 0
    QString TagTitle;             // tag listed by the one-tag view
    QString Path;                 // database file opened last
};

// ---- Program folder and paths -------------------------------------------

// Creates the program folder (with missing parents) when it does not exist,
// then CreateRegistryKeys. The first thing the program does at start.
void EnsureDocumentsFolder();
// Creates the program's keys Software/Quillo/Updater in the user's key
// store (under the XDG config folder). Does nothing when "Software" cannot
// be opened for writing; other failures are not looked at.
void CreateRegistryKeys();
// Path of a file name in the program folder (the folder "quillo" under the
// user's Documents folder); the folder is not created here. An absolute
// file name is returned as it is.
QString GetDocumentPath(const QString& fileName);
// Path of "quillo.ini" in the program folder.
QString GetIniPath();
// Last component of a path, extension included ("" for a path ending in /).
QString GetFileName(const QString& path);

// ---- Window state and recent files ----------------------------------------

// load true: reads the fourteen kept keys into the state (defaults for
// absent keys or texts that are no number; DocUiProject outside 0..7 becomes
// 1, DocFontSize outside 1..300 becomes 14). load false: writes them from
// the state in one write of the file.
void LoadSaveUiState(QuUiState& state, bool load);
// Recent database files (section Recent, keys db0..db4, newest first, each
// once, at most five). add true moves or puts path in front; add false
// removes every entry exactly equal to path (case-sensitive). An empty path
// does nothing.
void UpdateRecentFiles(const QString& path, bool add);
// The recent files in key order, empty entries skipped.
QStringList GetRecentFiles();

// ---- Web addresses and dropped files ----------------------------------------

// Opens a web address with the desktop's handler: trims blanks and control
// characters at both ends (empty: nothing happens) and puts "http://" in
// front unless the text begins "http://" or "https:/". False when the
// address could not be handed on: no handler, or the handler refused it
// (a handler may also report a failure later, through its own road).
// Called on the UI thread.
bool OpenUrl(const QString& address);
// The handler OpenUrl hands the finished address to; it returns false when
// the desktop cannot open it. The program supplies one at start (the
// window's desktop launcher); without one OpenUrl only writes a debug log
// line. Returns the handler it replaces, so a test can put a recording
// stand-in in place and restore the old one.
using UrlOpener = std::function<bool(const QString& address)>;
UrlOpener SetUrlOpener(UrlOpener opener);
// True for an existing regular file of 1..102400 bytes whose name has no
// extension or one of .bat .md .txt .sh .text .h .c .cpp .js .java .php
// .json .html .xml .lua .hpp .ini (case-sensitive).
bool IsTextFile(const QString& path);

// Config key ClipboardClearSeconds: how long a password copied from a
// revealed password field stays in the clipboard (default 30; a value
// outside 1..86400 or no number gives the default).
int32_t GetClipboardClearSeconds();

// ---- Values read by the background tasks -----------------------------------

// Config key Ip, or the deployment's data-server host when it is absent.
QString GetSyncServerHost();
// The code of this desktop client at the device service: always 1.
int32_t GetPlatformCode();
// Record digest (22 characters) of "qu-<MAC text>-1" and two empty texts.
QString GetDeviceId();
// Return codes of GetMacAddress.
constexpr int32_t kMacOk = 0;
constexpr int32_t kMacNoAdapter = 1;     // no physical adapter found
constexpr int32_t kMacBufferTooSmall = 2;
// Writes the first physical network adapter's address as
// "XX-XX-XX-XX-XX-XX" (upper-case hex, NUL-terminated, 18 bytes) into
// buffer; kMacOk on success, the buffer untouched otherwise.
int32_t GetMacAddress(char* buffer, std::size_t size);
// GetMacAddress as text; "" when it failed.
QString GetMacText();
// Config key CsvImportLimitMiB: the largest CSV file an import reads, in
// MiB (default 512; a value below 1 counts as the default).
int32_t GetCsvImportLimitMiB();

// Notify key LastMessageAt (seconds since 1970, default 0).
int32_t GetLastMessageAt();
void SetLastMessageAt(int32_t time);
// Notify keys QuitNotice and QuitNoticeArg: what a job ended by the last
// quit did, as a translation key and the number its text takes (-1: none);
// "" when there is nothing to tell. An empty key clears them.
QString GetQuitNotice(int32_t* arg);
void SetQuitNotice(const QString& key, int32_t arg);
// The per-user staging folder for program updates: "quillo_updater" under
// the user's cache folder, without a separator at the end. Made here when
// missing; it is always a real folder (not a link) owned by the user with
// mode 0700. "" when no such folder can be had: stage nothing then.
QString GetUpdaterFolder();
// MD5 of the file's bytes as 32 lower-case hex digits; "" when the file
// cannot be read.
QString GetFileMd5(const QString& path);
// The program's version "a.b.c.d" from the build; "?" when the build
// carries none.
QString GetApplicationVersion();

} // namespace quillo
