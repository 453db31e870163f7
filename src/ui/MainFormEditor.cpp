// The record view and the note editor.
#include "MainForm.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace quillo {

void TMainForm::ApplyDocUi() {}

void TMainForm::SetEditMode(bool edit)
{
    MemoDoc->setReadOnly(!edit);
}

void TMainForm::ShowRecord(const QuRecord& record)
{
    m_recordEdit.uuid = record.uuid;
    m_recordEdit.doc = record.doc;
    m_recordEdit.url = record.url;
    m_recordEdit.login = record.url_account;
    m_recordEdit.password = record.url_password;
    EditUrl->setText(record.url);
    EditLogin->setText(record.url_account);
    EditPwd->setText(record.url_password);
    MemoDoc->setPlainText(record.doc);
    // A record always opens read-only; SetEditMode only toggles the note editor's read-only flag.
    SetEditMode(false);
    ShowPage(8);
}

void TMainForm::OpenRecord(const QString& uuid)
{
    if (uuid.isEmpty() || IsSyncing())
        return;
    QuRecord record;
    record.uuid = uuid;
    record.password = m_recordPassword;
    // The current uuid is set before the read, so it stays set even when the read does not return
    // QuResultDone and nothing is shown.
    m_currentUuid = uuid;
    if (m_data.ReadRecord(record) == QuResultDone)
        ShowRecord(record);
}

void TMainForm::RestoreVersion(const QString& uuid, int32_t versionId)
{
    m_data.RestoreVersion(uuid, versionId);
    // Reopening shows the restored content, but OpenRecord does nothing while syncing.
    OpenRecord(uuid);
}

void TMainForm::toolAddClick()
{
    if (IsSyncing())
        return;
    // Resetting the edit state and the current uuid makes the page start an empty record instead
    // of editing the last one.
    m_recordEdit = QuRecordEdit();
    m_currentUuid.clear();
    MemoDoc->clear();
    ShowPage(9);
}

bool TMainForm::AutoSave()
{
    return true;
}

void TMainForm::SaveBeforeQuit()
{
    // The form state is saved before AutoSave runs.
    FormSaveState();
    AutoSave();
}

} // namespace quillo
