#pragma once
// The store object of the main window: one notebook file at a time.
//
// Every operation runs on the caller's thread, takes the connection lock for
// its duration (so it waits while the sync holds the connection; the window
// asks IsConnectionBusy first and refuses with "msgSyncing") and closes the
// connection before it returns. Nothing throws to the caller: failures are
// logged and reported as false, 0 or an empty text.
#include "QuBase.h"
#include "QuStoreView.h"
#include "QuTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace quillo {

class CsvTextReader; // CsvTextReader.h

class QuData : public QuBase {
public:
    QuData(db::Connection* connection, db::Security* security);

    // ------------------------------------------------------- notebook file
    bool IsOpen() const { return m_open; }
    // The file of the open notebook ("" when none is open); read without
    // the connection lock.
    const QString& OpenPath() const { return m_openPath; }
    bool NeedsSync() const { return m_needsSync; }
    // True while another thread (the sync) holds the connection lock.
    bool IsConnectionBusy() const;

    // Creates an encrypted notebook at path (which must not exist) with the
    // create script and the config rows; does not open it. An empty password
    // stands for the default database password.
    bool CreateDatabase(const QString& createScript, const QString& path, const QString& password);
    // Opens path and loads its config; the result is the new IsOpen. The
    // upgrade script runs when the notebook has the schema version of this
    // program; for another version nothing is written until the user has
    // agreed and AcceptSchemaVersion runs it. Leftovers of interrupted
    // creates and password changes beside the file go first. A file that
    // cannot be a notebook fails with LastFault QuFaultDamaged.
    bool OpenDatabase(const QString& upgradeScript, const QString& path, const QString& password);
    // Runs the upgrade script that OpenDatabase held back for a notebook of
    // another schema version; false when it fails.
    bool AcceptSchemaVersion();
    bool ChangeDbPassword(const QString& oldPassword, const QString& newPassword);
    // Leaves the notebook: clears the open flag and the config values and
    // forgets the file's cached page key.
    void CloseDatabase();
    // Why the last store operation of the calling thread failed, where the
    // store can tell (QuFaultNone otherwise).
    QuFault LastFault() const;

    // ------------------------------------------------------------- config
    // Config synced = 0, NeedsSync true; leaves the connection open. Inside
    // the caller's transaction a failure throws (and rolls it back); called
    // on its own it is logged instead.
    void MarkUnsynced();
    // Takes in what a sync's commit wrote: its synced_at and whether local
    // changes still wait (the commit wrote the notebook's mark itself).
    void SetSyncedAt(int32_t syncedAt, bool pending = false);
    int CountUnsynced();
    bool SaveLoginToken(const QString& answer, const QString& token);
    bool BindNotebook(const QString& notebookJson, const QString& token);
    bool SetToken(const QString& token);
    void SignOut();

    // ------------------------------------------------------------ records
    int CreateRecord(QuRecord& record);
    int UpdateRecord(QuRecord& record);
    int ReadRecord(QuRecord& record);
    // 0 = not locked, 1 = the password matches the mask, 2 = wrong password.
    static int CheckRecordPassword(const QString& password, const QString& mask);
    // 0 nothing to do, 1 wrong old password, 2 lock, 3 change, 4 unlock.
    static int LockTransition(const QString& oldPassword, const QString& newPassword, const QString& mask);
    int SetRecordLock(const QString& uuid, const QString& oldPassword, const QString& newPassword,
                      const QString& hint);
    bool SetFavorite(bool favorite, const QString& uuid);
    bool SetFavorites(const QStringList& uuids, bool favorite);
    // False when no record of that uuid was deleted.
    bool DeleteRecord(const QString& uuid);
    // One transaction for every uuid; progress hears how far it has come.
    bool DeleteRecords(const QStringList& uuids, const QuJobProgress& progress = {});
    QString GetRecordUrl(const QString& uuid);
    // Calls view->createRecordVersionItem once per version, newest first.
    bool LoadVersions(const QString& uuid, QuStoreView* view);
    // Puts a saved version back in place of the record (and its header's
    // title and lock mark); true when a version was restored.
    bool RestoreVersion(const QString& uuid, int32_t id);

    // -------------------------------------------------------- lists, tags
    // Clears the view's list and fills it for the request.
    bool LoadRecordList(const QuSearch& search, QuStoreView* view);
    // The listing of one record in a view: view->AddRecordItem once when the
    // view lists the record, not at all when it does not; the list is not
    // cleared and no tag row goes. False when the store could not tell
    // (no notebook open, the tag view, a bad uuid, a database error).
    bool LoadRecordItem(const QuSearch& search, const QString& uuid, QuStoreView* view);
    // The SELECT of a view; the one-tag view binds :pattern.
    QString BuildListSql(const QuSearch& search) const;
    // Adding refuses a tag that the record's list could not keep findable
    // by the tag search: one holding the list's separator ",", a text the
    // field cipher would not give back, or one that would grow the list past
    // the cipher's bound (LastFault says which).
    bool SetRecordTag(const QString& uuid, const QString& tag, bool add);
    bool GetRecordTagsInfo(QuRecordTagsInfo* info, const QString& uuid);

    // ---------------------------------------------------------------- CSV
    // Writes every record that can be read; a record whose stored field no
    // longer decodes is left out and counted in the report. False when none
    // of the records could be read.
    bool ExportCsv(const QString& path, QuCsvReport* report = nullptr, const QuCsvProgress& progress = {});
    // Reads a regular file of at most CsvImportLimit bytes; the report
    // tells why another was refused. A file this program wrote (its header
    // lines) gives back its values exactly; a file of another writer has
    // its values cut to the field limits.
    bool ImportCsv(const QString& path, QuCsvReport* report = nullptr, const QuCsvProgress& progress = {});
    static constexpr qint64 kDefaultCsvImportLimit = qint64(512) << 20;
    void SetCsvImportLimit(qint64 bytes) { m_csvImportLimit = bytes; }
    qint64 CsvImportLimit() const { return m_csvImportLimit; }
    // The quotes doubled; a blank appended to a value that ends with a
    // backslash and blanks (the reader takes one off again).
    static QString EscapeCsvField(const QString& text);
    // 11, 9 or 0 (not a notebook CSV file), from its first lines.
    static int DetectCsvLayout(CsvTextReader& reader);
    // The same; *ownFile tells whether the header lines are the ones this
    // program writes.
    static int DetectCsvLayout(CsvTextReader& reader, bool* ownFile);
    static QString TruncateText(const QString& text, int maxChars);

protected:
    // Steps that run on the open connection inside an operation; they throw.
    QString RecordDigest(const QuRecord& record) const;
    // The rows of these records (UTF-8 uuids, sorted, each once) in every
    // table, and the journal entries of those that were there; the number of
    // record and header rows deleted. step (when given) hears the number of
    // rows walked every so often; false from it stops the delete (it throws).
    int DeleteRows(const std::vector<QByteArray>& uuids, const std::function<bool(int done)>& step);
    void SaveVersion(const QString& uuid);
    void SaveVersionKeepingTheSave(const char* operation, const QString& uuid);
    // Puts the saved versions of a record that is being locked (transition
    // 2) or whose lock password changes (3) under the new lock: a version
    // without a mask, and one under the current lock (the old password opens
    // it), get their contents re-encoded with the new password and the new
    // mask and hint; a version under an older lock stays as it is.
    void RelockVersions(const QString& uuid, int transition, const QString& oldPassword,
                        const QString& newPassword, const QString& newMask, const QString& tipCipher);
    int ImportCsv11(CsvTextReader& reader, const QuCsvProgress& progress);
    int ImportCsv9(CsvTextReader& reader, bool ownFile, const QuCsvProgress& progress);

private:
    int ImportRows(CsvTextReader& reader, int layout, bool ownFile, const QuCsvProgress& progress);
    bool WriteAccountRows(const char* operation, const QStringList& names, const QStringList& values);

    bool m_open = false;
    bool m_needsSync = false;
    QString m_heldUpgrade; // the upgrade script of a notebook of another version
    qint64 m_csvImportLimit = kDefaultCsvImportLimit;
    QString m_openPath;
};

} // namespace quillo
