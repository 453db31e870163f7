#pragma once
// The types that pass between the main window, the sync and the store.
#include <QString>

#include <cstdint>
#include <functional>

namespace quillo {

// Schema version written into every new notebook.
inline constexpr int32_t kSchemaVersion = 18;

// The length of a record id.
inline constexpr int kRecordIdLength = 22;
// The longest texts the fields take (in UTF-16 units): a title, a web
// address, a login, a password or its tip (the short fields), and a note.
inline constexpr int kMaxTitleLength = 127;
inline constexpr int kMaxUrlLength = 255;
inline constexpr int kMaxPasswordLength = 63;
inline constexpr int kMaxContentLength = 102400;

// The config values of one notebook database.
struct QuDbConfig {
    QString server;         // config "server": sync data server address
    QString token;          // config "qutoken": account token
    QString notebook_uuid;  // config "notebook_uuid"
    QString notebook_title; // config "notebook_title"
    QString nickname;       // config "nickname"
    QString session_key;    // unwrapped "qusession" (43 characters, or empty)
    int32_t created_at = 0;
    int32_t db_ver = 0;
    int32_t synced = 0;     // 1 = no local change since the last sync
    int32_t synced_at = 0;  // server time of the last successful sync, 0 = never
};

// One record between the main window and the store.
struct QuRecord {
    QString uuid;         // 22 characters; empty for a note not yet stored
    QString password;     // the record password the user typed (input)
    QString password_tip; // password hint
    QString doc;          // note text (Markdown)
    QString url;          // web address
    QString url_account;  // login name
    QString url_password; // password of the login
    QString tags;         // each tag followed by a comma
    QString title;        // derived from the note text
    bool favorite = false; // kept by the window; the store neither reads nor writes it
    bool locked = false;   // set by QuData::ReadRecord
};

// Result codes of the record operations.
enum QuRecordResult : int32_t {
    QuResultNotFound = 0,      // no such record, or the database failed (logged)
    QuResultNotOpen = 1,       // no notebook open
    QuResultWrongPassword = 2, // wrong record password
    QuResultBadUuid = 3,       // uuid is not 22 characters long
    QuResultEmptyNote = 4,     // the note text is empty (create only)
    QuResultDone = 100,
};

// What the store could tell about why its last operation on this thread
// failed (QuData::LastFault).
enum QuFault : int32_t {
    QuFaultNone = 0,       // no failure, or none of those below
    QuFaultKeyRefused = 1, // the notebook no longer opens with its password: another program changed it
    QuFaultDamaged = 2,    // the file is damaged or is not a notebook
    QuFaultNoRecord = 3,   // the record is no longer in the notebook (another program or a sync deleted it)
    QuFaultBusy = 4,       // another program holds the notebook locked
    QuFaultDiskFull = 5,   // no room on the disk for the write
    QuFaultReadOnly = 6,   // the notebook file may not be written
    QuFaultTextNotKept = 7, // a field's text cannot be stored and read back as it is
                            // (a NUL, a lone surrogate, a form the reader would misread)
    QuFaultTagComma = 8,    // a tag holds the tag list's separator ","
    QuFaultTagListFull = 9, // the record's tag list would grow past what a tag search finds
};

// The views of a list request.
enum QuViewType : int32_t {
    QuViewAll = 0,       // every record, newest first
    QuViewVisited = 1,   // every record, last visited first
    QuViewNotes = 2,     // records without a web address
    QuViewLinks = 3,     // records with a web address
    QuViewFavorites = 4, // favourites
    QuViewTags = 5,      // the tag list
    QuViewTag = 6,       // the records of one tag (text), or without tags (empty text)
};

// A list request: the view and, for the one-tag view, the tag title.
struct QuSearch {
    int32_t type = QuViewAll;
    QString text;
};

// The tags page's data of one record.
struct QuRecordTagsInfo {
    QString tags;      // the record's tags, each followed by a comma
    QString otherTags; // every other tag of the notebook, each followed by a comma
    int32_t created_at = 0;
    int32_t doc_size = 0;
};

// Why a CSV import refused its file before storing anything.
enum QuCsvRefusal : int32_t {
    QuCsvAccepted = 0,
    QuCsvNotAFile = 1, // not a regular file: a folder, a FIFO, a device
    QuCsvTooLarge = 2, // larger than the import limit
    QuCsvNotText = 3,  // it holds a NUL once decoded (a binary file)
    QuCsvTextNotKept = 4, // a value of it cannot be stored and read back as it is
};

// What a CSV export or import tells beside its result.
struct QuCsvReport {
    int32_t refusal = QuCsvAccepted;
    // Export: records left out because a stored field of theirs no longer
    // decodes.
    int32_t unreadable = 0;
};

// Called now and then during a long store job (a CSV export or import, the
// delete of many records) with the share done (0..100), on the thread that
// runs it; false stops it, and then nothing is stored, deleted or written.
using QuJobProgress = std::function<bool(int percent)>;
using QuCsvProgress = QuJobProgress;

} // namespace quillo
