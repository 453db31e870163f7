/*
 * Runs one password page in seven roles, each tied to a page code by kRolePages: creating or
 * opening a notebook, opening a locked record, naming a new file and then giving its password, and
 * choosing or renewing a notebook from the server. The window shows a role's rows with ShowRole,
 * after setting the label for the two notebook roles, and then shows the page. The button or Enter
 * calls ButtonInputPwdClick, which maps the current page code back to a role and hands the typed
 * text to QuData or the host. Creating asks for the password twice, and once a notebook has its
 * key the typed password is wiped from both edits and from the local copy.
 */
#include "PasswordScreen.h"


#include "ui/widgets/Builders.h"
#include "ui/widgets/Widgets.h"

#include "platform/core/SecretMemory.h"
#include "settings/Settings.h"
#include "store/QuData.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillo {

namespace {

// A name longer than this is refused with no toast.
constexpr int kMaxFileNameLength = 100;

bool FileExists(const QString& path)
{
    // An empty path is false without touching the file system; only a regular file counts, so a
    // directory of that name does not.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

// Empties the edit and then wipes the copy that was taken of its text.
void WipeEditText(QLineEdit* edit)
{
    QString held = edit->text();
    edit->setText(QString());
    WipeText(held);
}

namespace {

// The page code of each role.
constexpr struct {
    QuPasswordScreen::Role role;
    int32_t page;
} kRolePages[] = {
    {QuPasswordScreen::Role::CreateDatabase, QuPageCreateDatabase},
    {QuPasswordScreen::Role::OpenDatabase, QuPageOpenDatabase},
    {QuPasswordScreen::Role::RecordPassword, QuPageRecordPassword},
    {QuPasswordScreen::Role::NewFileName, QuPageNewFileName},
    {QuPasswordScreen::Role::NewFilePassword, QuPageNewFilePassword},
    {QuPasswordScreen::Role::ChooseNotebook, QuPageChooseNotebook},
    {QuPasswordScreen::Role::RenewNotebook, QuPageRenewNotebook},
};

} // namespace

// A linear search over the seven rows. A code not in the table gives nullopt, and
// ButtonInputPwdClick then does nothing.
std::optional<QuPasswordScreen::Role> QuPasswordScreen::RoleOfPage(int32_t code)
{
    for (const auto& row : kRolePages) {
        if (row.page == code)
            return row.role;
    }
    return std::nullopt;
}

QuPasswordScreen::QuPasswordScreen(QuFrame& frame, QuPasswordHost& host, QuData& data,
                                   QuUiState& state, QWidget* parent)
    : QWidget(parent), m_frame(frame), m_host(host), m_data(data), m_uiState(state)
{
    setObjectName(QStringLiteral("PageInputPwd"));
    auto* layout = PageLayout(this, 30);
    layout->addSpacing(30);
    LabelInputPwd = Make<QLabel>(this, "LabelInputPwd");
    LabelInputPwd->setAlignment(Qt::AlignCenter);
    LabelInputPwd->setWordWrap(true);
    // It may name a notebook from the server or a record's hint.
    LabelInputPwd->setTextFormat(Qt::PlainText);
    EditInputPwd = MakeEdit(this, "EditInputPwd", "Password", true);
    EditInputPwdConfirm = MakeEdit(this, "EditInputPwdConfirm", "Confirm password", true);
    // The confirm edit shows only while a notebook is being created.
    EditInputPwdConfirm->hide();
    ButtonInputPwd = MakeButton(this, "ButtonInputPwd", "Open", "ButtonStyleQuGreen");
    layout->addWidget(LabelInputPwd);
    layout->addWidget(EditInputPwd);
    layout->addWidget(EditInputPwdConfirm);
    layout->addWidget(ButtonInputPwd);
    layout->addStretch(1);
    ConnectHandlers();
}

void QuPasswordScreen::ConnectHandlers()
{
    connect(ButtonInputPwd, &QPushButton::clicked, this, [this] { ButtonInputPwdClick(); });
    // While creating, Enter in the password goes on to its second typing.
    OnEnterPressed(EditInputPwd, [this] {
        // When the confirm edit is visible, Enter moves focus to it; otherwise Enter submits.
        if (!EditInputPwdConfirm->isHidden())
            EditInputPwdConfirm->setFocus(Qt::OtherFocusReason);
        else
            EditInputPwdKeyUp();
    });
    OnEnterPressed(EditInputPwdConfirm, [this] { EditInputPwdKeyUp(); });
}

void QuPasswordScreen::EditInputPwdKeyUp()
{
    ButtonInputPwdClick();
}

void QuPasswordScreen::ShowRowInputPwd(const QString& label, const QString& button, bool masked,
                                       const QString& prompt)
{
    LabelInputPwd->setText(label);
    ButtonInputPwd->setText(button);
    // Every road to these rows sets the echo mode and the prompt, so a
    // password never shows in clear after the file-name row.
    MaskPasswordEdit(EditInputPwd, masked);
    EditInputPwd->setPlaceholderText(prompt);
    EditInputPwd->clear();
    // Only creating asks twice; the creating rows show it again.
    MaskPasswordEdit(EditInputPwdConfirm, true);
    EditInputPwdConfirm->clear();
    EditInputPwdConfirm->hide();
    // What the page asks for is typed next.
    EditInputPwd->setFocus(Qt::OtherFocusReason);
}

void QuPasswordScreen::ShowRole(Role role)
{
    const auto caption = [this](const char* key) { return m_frame.Caption(QLatin1String(key)); };
    switch (role) {
    case Role::CreateDatabase:
        ShowRowInputPwd(caption("Create database"), caption("Create"), true, caption("Password"));
        EditInputPwdConfirm->show();
        break;
    case Role::OpenDatabase:
        // Opening names the notebook by the file name of the current path.
        ShowRowInputPwd(GetFileName(m_uiState.Path), caption("Open"), true, caption("Password"));
        break;
    case Role::RecordPassword:
        // The label starts empty; a wrong password later fills it with the record's hint.
        ShowRowInputPwd(QString(), caption("Open"), true, caption("Password"));
        break;
    case Role::NewFileName:
        // Unmasked, because a file name is being typed.
        ShowRowInputPwd(caption("Create database"), caption("Next"), false, caption("File name"));
        break;
    case Role::NewFilePassword:
        // Nothing is done here: TakeNewFileName has already turned the rows into password rows in
        // place.
        break;
    case Role::ChooseNotebook:
    case Role::RenewNotebook: {
        // The label names the notebook; its caller sets it.
        const QString label = LabelInputPwd->text();
        ShowRowInputPwd(label, caption("Open"), true, caption("Password"));
        break;
    }
    }
}

bool QuPasswordScreen::CreatePasswordTypedTwice(const QString& password)
{
    // A typing slip here would lock the user out of all the new notebook
    // will hold: the password must be typed the same twice.
    if (password == EditInputPwdConfirm->text())
        return true;
    m_frame.ShowToast(QStringLiteral("msgPasswordDifferent"));
    return false;
}

void QuPasswordScreen::OpenRecordWithPassword(const QString& typed)
{
    QuRecord record;
    record.uuid = m_host.CurrentRecordUuid();
    record.password = typed;
    // The typed text is used as the record's password for the read. On a wrong password the label
    // becomes e.g. "Password tip :  my hint", taken from the record's password_tip, and the edit
    // is cleared for another try.
    const int result = m_data.ReadRecord(record);
    if (result == QuResultDone) {
        m_host.RecordOpenedWithPassword(record, typed);
    } else if (result == QuResultWrongPassword) {
        LabelInputPwd->setText(QStringLiteral("%1 :  %2")
                                   .arg(m_frame.Caption(QStringLiteral("Password tip")), record.password_tip));
        EditInputPwd->clear();
    } else {
        m_frame.ShowToast(QStringLiteral("unknown-error"));
    }
}

// On a valid name, only the bare name is stored in m_uiState.Path; the page turns into the
// password rows, the confirm edit shows, and the host is told.
bool QuPasswordScreen::TakeNewFileName(const QString& name)
{
    if (name.isEmpty()) {
        m_frame.ShowToast(QStringLiteral("msgInputEmpty"));
        return false;
    }
    // A name over kMaxFileNameLength is refused with no toast, and the edit keeps its text.
    if (name.size() > kMaxFileNameLength)
        return false;
    // A file of that name already in the documents folder is refused and the edit is cleared.
    if (FileExists(GetDocumentPath(name))) {
        m_frame.ShowToast(QStringLiteral("msgSameFile"));
        EditInputPwd->clear();
        return false;
    }
    m_uiState.Path = name;
    ButtonInputPwd->setText(m_frame.Caption(QStringLiteral("Create")));
    EditInputPwd->setPlaceholderText(m_frame.Caption(QStringLiteral("Password")));
    EditInputPwd->clear();
    MaskPasswordEdit(EditInputPwd, true);
    EditInputPwdConfirm->clear();
    EditInputPwdConfirm->show();
    m_host.NewFilePasswordAsked();
    return true;
}

void QuPasswordScreen::ButtonInputPwdClick()
{
    m_frame.Guarded("ButtonInputPwdClick", [this] {
        if (m_frame.IsSyncing())
            return;
        const std::optional<Role> role = RoleOfPage(m_frame.CurrentPageCode());
        if (!role)
            return;
        // This copy is wiped only on the paths that run dropNotebookPassword.
        QString typed = EditInputPwd->text();
        // Once the notebook has its key, neither the edits nor this copy
        // keep its password.
        const auto dropNotebookPassword = [&] {
            WipeEditText(EditInputPwd);
            WipeEditText(EditInputPwdConfirm);
            WipeText(typed);
        };
        switch (*role) {
        case Role::CreateDatabase:
            // The password is wiped only after creation succeeds; on a mismatch or failure the
            // edits keep it for another try.
            if (CreatePasswordTypedTwice(typed) && m_host.CreateAndOpenDatabase(typed))
                dropNotebookPassword();
            break;
        case Role::OpenDatabase:
            // The password is wiped whether or not the open succeeds. A damaged-file fault gets no
            // password-needed toast here.
            if (!m_host.OpenDatabase(m_uiState.Path, typed)) {
                if (m_data.LastFault() != QuFaultDamaged)
                    m_frame.ShowToast(QStringLiteral("password-needed"));
            } else {
                m_host.DatabaseOpenedWithPassword();
            }
            dropNotebookPassword();
            break;
        case Role::RecordPassword:
            OpenRecordWithPassword(typed);
            break;
        case Role::NewFileName:
            TakeNewFileName(typed);
            break;
        case Role::NewFilePassword:
            // The name becomes the path only with the password settled, so
            // a retyped password finds no earlier file's view under it.
            if (!CreatePasswordTypedTwice(typed))
                break;
            // The full document path is formed only now, from the name stored by TakeNewFileName.
            m_host.SetDatabasePath(GetDocumentPath(m_uiState.Path));
            if (m_host.CreateAndOpenDatabase(typed))
                dropNotebookPassword();
            break;
        case Role::ChooseNotebook:
            // The typed password is handed to the host and is not wiped here.
            m_host.NotebookChoicePassword(typed);
            break;
        case Role::RenewNotebook:
            m_host.NotebookRenewalPassword(typed);
            break;
        }
    });
}

void QuPasswordScreen::SetLabel(const QString& text)
{
    // The label can carry a server notebook's name or a hint, so it is set as plain text.
    LabelInputPwd->setTextFormat(Qt::PlainText);
    LabelInputPwd->setText(text);
}

void QuPasswordScreen::SetInput(const QString& text)
{
    EditInputPwd->setText(text);
}

void QuPasswordScreen::ClearInput()
{
    EditInputPwd->clear();
}

// The raw edit and button are handed out as plain widgets.
QWidget* QuPasswordScreen::InputEdit() const
{
    return EditInputPwd;
}

QWidget* QuPasswordScreen::InputButton() const
{
    return ButtonInputPwd;
}

} // namespace quillo
