#pragma once
// The password page (PageInputPwd): one row of a label, an edit, a second
// edit for a new notebook's password typed again, and a button. It asks for
// what its role names: a notebook's password to create or open it, a
// locked record's password, a new notebook file's name and then its
// password, or the password of a remote notebook being chosen or renewed.
#include "ui/widgets/Frame.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillo {

class QuData;
struct QuRecord;
struct QuUiState;

// Empties an edit that held a secret and zeroes the buffer its text had,
// when nothing else holds that text any more: the copy shares the edit's
// buffer, and once the edit lets go of it (a new text also drops the undo
// steps) the copy alone holds it.
void WipeEditText(QLineEdit* edit);

// What the password page asks of the window beyond the frame's services.
class QuPasswordHost {
public:
    // Opens the notebook at path (an empty password for none); false when
    // it did not open (a damaged file has had its toast).
    virtual bool OpenDatabase(const QString& path, const QString& password) = 0;
    // Creates the notebook at the path with password and opens it; false,
    // with its toast, when either failed.
    virtual bool CreateAndOpenDatabase(const QString& password) = 0;
    // Sets the path, noting whether it named the same file before.
    virtual void SetDatabasePath(const QString& path) = 0;
    // The notebook of the path opened with the password typed here.
    virtual void DatabaseOpenedWithPassword() = 0;
    // The uuid of the record whose password is asked.
    virtual QString CurrentRecordUuid() const = 0;
    // The locked record opened with its password, to be shown.
    virtual void RecordOpenedWithPassword(const QuRecord& record, const QString& password) = 0;
    // The password typed for the remote notebook being chosen, or renewed.
    virtual void NotebookChoicePassword(const QString& password) = 0;
    virtual void NotebookRenewalPassword(const QString& password) = 0;
    // The page, still shown, asks for the new file's password now: the page
    // code becomes that role's while the head toolbar stays as it is.
    virtual void NewFilePasswordAsked() = 0;

protected:
    ~QuPasswordHost() = default;
};

class QuPasswordScreen : public QWidget {
    Q_OBJECT

public:
    // The roles of the page, one a page code.
    enum class Role {
        CreateDatabase,  // the password of the notebook to create at the path
        OpenDatabase,    // the password of the notebook at the path
        RecordPassword,  // the password of the locked record
        NewFileName,     // the name of a new notebook file
        NewFilePassword, // the password of the new notebook file
        ChooseNotebook,  // the password of a remote notebook being chosen
        RenewNotebook,   // the password of the remote notebook, renewed
    };
    // The role of a page code; none for a page that is not this one.
    static std::optional<Role> RoleOfPage(int32_t code);

    QuPasswordScreen(QuFrame& frame, QuPasswordHost& host, QuData& data, QuUiState& state,
                     QWidget* parent);

    // The row of a role, once the frame has made the page current; the
    // new file's password keeps the row its name left. The remote notebook's
    // roles keep the label their caller set (SetLabel).
    void ShowRole(Role role);
    // What the button and Enter do: the step of the role of the page shown.
    void ButtonInputPwdClick();

    // The label above the edit, as plain text (a notebook or record name).
    void SetLabel(const QString& text);
    // The edit's text (a new file's name given back by back).
    void SetInput(const QString& text);
    void ClearInput();
    // The edit and the button, for the window's tool hints.
    QWidget* InputEdit() const;
    QWidget* InputButton() const;

private:
    void ShowRowInputPwd(const QString& label, const QString& button, bool masked,
                         const QString& prompt);
    void ConnectHandlers();
    // False, with its toast, when the create rows' two passwords differ.
    bool CreatePasswordTypedTwice(const QString& password);
    void OpenRecordWithPassword(const QString& typed);
    // The name typed for a new notebook file; the rows then ask its
    // password. False when the name was refused.
    bool TakeNewFileName(const QString& name);
    void EditInputPwdKeyUp();

    QuFrame& m_frame;
    QuPasswordHost& m_host;
    QuData& m_data;
    QuUiState& m_uiState;

    QLabel* LabelInputPwd = nullptr;
    QLineEdit* EditInputPwd = nullptr;
    // The password typed again, shown only while creating a notebook.
    QLineEdit* EditInputPwdConfirm = nullptr;
    QPushButton* ButtonInputPwd = nullptr;
};

} // namespace quillo
