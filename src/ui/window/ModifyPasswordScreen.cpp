/*
 * Sets or changes a password on one page that has two roles, chosen by the frame's current page
 * code: a record's lock or the notebook's password. The caller prepares the rows first, with
 * AskOldPassword, SetHeading and ShowRecordLock for a lock or with ShowDatabasePassword for the
 * notebook, and then shows the page. The OK button runs toolDoneClick, which checks the typed
 * fields and passes them to StoreRecordLock or StoreDatabasePassword. Both write through QuData;
 * the lock path reports back to the host, and the notebook path wipes the typed passwords once the
 * new one is stored.
 */
#include "ModifyPasswordScreen.h"
#include "PasswordScreen.h"

#include "ui/widgets/Builders.h"

#include "platform/core/SecretMemory.h"
#include "store/QuData.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillo {

namespace {


} // namespace

QuModifyPasswordScreen::QuModifyPasswordScreen(QuFrame& frame, QuModifyPasswordHost& host,
                                               QuData& data, QWidget* parent)
    : QWidget(parent), m_frame(frame), m_host(host), m_data(data)
{
    setObjectName(QStringLiteral("PageModifyPwd"));
    auto* layout = PageLayout(this, 24);
    layout->setSpacing(10);
    labelTitlePageModifyPwd = Make<QLabel>(this, "labelTitlePageModifyPwd");
    labelTitlePageModifyPwd->setAlignment(Qt::AlignCenter);
    labelTitlePageModifyPwd->setWordWrap(true);
    EditPwdOld = MakeEdit(this, "EditPwdOld", "Old password", true);
    EditPwdNew = MakeEdit(this, "EditPwdNew", "New password", true);
    EditPwdConfirm = MakeEdit(this, "EditPwdConfirm", "Confirm password", true);
    EditPwdTip = MakeEdit(this, "EditPwdTip", "Password tip", false);
    Button1 = MakeButton(this, "Button1", "Ok", "ButtonStyleQuGreen");
    layout->addWidget(labelTitlePageModifyPwd);
    layout->addWidget(EditPwdOld);
    layout->addWidget(EditPwdNew);
    layout->addWidget(EditPwdConfirm);
    layout->addWidget(EditPwdTip);
    layout->addWidget(Button1);
    layout->addStretch(1);
    connect(Button1, &QPushButton::clicked, this, [this] { toolDoneClick(); });
}

void QuModifyPasswordScreen::AskOldPassword(bool asked)
{
    EditPwdOld->setVisible(asked);
}

void QuModifyPasswordScreen::SetHeading(const QString& title)
{
    // The heading carries a record's title, so it is set as plain text.
    labelTitlePageModifyPwd->setTextFormat(Qt::PlainText);
    labelTitlePageModifyPwd->setText(title);
}

void QuModifyPasswordScreen::ShowRecordLock()
{
    EditPwdOld->clear();
    EditPwdNew->clear();
    EditPwdTip->clear();
    EditPwdConfirm->clear();
    EditPwdTip->show();
    (EditPwdOld->isHidden() ? EditPwdNew : EditPwdOld)->setFocus(Qt::OtherFocusReason);
}

void QuModifyPasswordScreen::ShowDatabasePassword()
{
    // The record-lock road may have hidden the old password and named a
    // record in the heading: this page always asks all of them.
    labelTitlePageModifyPwd->setText(m_frame.Caption(QStringLiteral("Modify password")));
    EditPwdOld->show();
    EditPwdOld->clear();
    EditPwdNew->clear();
    EditPwdTip->clear();
    EditPwdConfirm->clear();
    EditPwdTip->hide();
    EditPwdOld->setFocus(Qt::OtherFocusReason);
}

// An empty uuid returns silently. On QuResultDone the host is told the record is locked exactly
// when the new password is non-empty, so an empty new password means unlock. Any other result
// gives the password-needed toast.
void QuModifyPasswordScreen::StoreRecordLock(const QString& oldPassword, const QString& newPassword)
{
    const QString uuid = m_host.CurrentRecordUuid();
    if (uuid.isEmpty())
        return;
    const int result = m_data.SetRecordLock(uuid, oldPassword, newPassword, EditPwdTip->text());
    if (result == QuResultDone) {
        m_host.RecordLockChanged(uuid, !newPassword.isEmpty());
        m_frame.ShowPage(QuPageList);
    } else {
        m_frame.ShowToast(QStringLiteral("password-needed"));
    }
}

// The parameters are non-const so they can be wiped in place. On failure nothing is wiped, and the
// edits keep their text for another try.
void QuModifyPasswordScreen::StoreDatabasePassword(QString& oldPassword, QString& newPassword,
                                                   QString& confirm)
{
    if (m_data.ChangeDbPassword(oldPassword, newPassword)) {
        // The notebook keeps its new key; the passwords go.
        for (QLineEdit* edit : {EditPwdOld, EditPwdNew, EditPwdConfirm})
            WipeEditText(edit);
        for (QString* text : {&oldPassword, &newPassword, &confirm})
            WipeText(*text);
        m_frame.ShowPage(QuPageOptionsAfterDatabase);
        m_frame.ShowToast(QStringLiteral("msgChangePasswordSuccess"));
    } else {
        m_frame.ShowToast(QStringLiteral("password-needed"));
    }
}

void QuModifyPasswordScreen::toolDoneClick()
{
    m_frame.Guarded("toolDoneClick", [this] {
        // Only the two password page codes are acted on, and nothing happens while syncing.
        const int32_t page = m_frame.CurrentPageCode();
        if (page != QuPageLockPassword && page != QuPageDatabasePassword)
            return;
        if (m_frame.IsSyncing())
            return;
        QString oldPassword = EditPwdOld->text();
        QString newPassword = EditPwdNew->text();
        QString confirm = EditPwdConfirm->text();
        if (newPassword != confirm) {
            m_frame.ShowToast(QStringLiteral("msgPasswordDifferent"));
            return;
        }
        // Only the new password's length is checked against kMaxPasswordLength.
        if (newPassword.size() > kMaxPasswordLength) {
            m_frame.ShowToast(QStringLiteral("msgPasswordLong"));
            return;
        }
        // Only all three empty is refused. For example, old "a" with new and confirm empty passes
        // every check and goes to the store, where it means removing the password.
        if (oldPassword.isEmpty() && newPassword.isEmpty() && confirm.isEmpty()) {
            m_frame.ShowToast(QStringLiteral("msgPasswordEmpty"));
            return;
        }
        if (page == QuPageLockPassword)
            StoreRecordLock(oldPassword, newPassword);
        else
            StoreDatabasePassword(oldPassword, newPassword, confirm);
    });
}

} // namespace quillo
