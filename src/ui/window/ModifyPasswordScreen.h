#pragma once
// The page that sets or changes a password (PageModifyPwd): the lock of the
// current record (its old password asked only of a locked record, with a
// hint) or the notebook's password (the old one always, no hint).
#include "ui/widgets/Frame.h"

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillo {

class QuData;

// What the page asks of the window beyond the frame's services.
class QuModifyPasswordHost {
public:
    // The uuid of the record whose lock is set.
    virtual QString CurrentRecordUuid() const = 0;
    // The record's lock was stored: locked when it has a password now.
    virtual void RecordLockChanged(const QString& uuid, bool locked) = 0;

protected:
    ~QuModifyPasswordHost() = default;
};

class QuModifyPasswordScreen : public QWidget {
    Q_OBJECT

public:
    QuModifyPasswordScreen(QuFrame& frame, QuModifyPasswordHost& host, QuData& data,
                           QWidget* parent);

    // The rows of the record-lock page: emptied, the hint shown, the focus
    // in the first field shown. Whether the old password is asked
    // (AskOldPassword, before) and the heading (SetHeading) are the caller's.
    void ShowRecordLock();
    void AskOldPassword(bool asked);
    // The heading of the record-lock page: the record's title, plain text.
    void SetHeading(const QString& title);
    // The rows of the notebook-password page: all of them asked, emptied,
    // no hint, the heading its own.
    void ShowDatabasePassword();
    // What the done button and the page's OK do on its two pages.
    void toolDoneClick();

private:
    // The record's lock from the typed passwords and hint.
    void StoreRecordLock(const QString& oldPassword, const QString& newPassword);
    void StoreDatabasePassword(QString& oldPassword, QString& newPassword, QString& confirm);

    QuFrame& m_frame;
    QuModifyPasswordHost& m_host;
    QuData& m_data;

    QLabel* labelTitlePageModifyPwd = nullptr;
    QLineEdit* EditPwdOld = nullptr;
    QLineEdit* EditPwdNew = nullptr;
    QLineEdit* EditPwdConfirm = nullptr;
    QLineEdit* EditPwdTip = nullptr;
    QPushButton* Button1 = nullptr;
};

} // namespace quillo
