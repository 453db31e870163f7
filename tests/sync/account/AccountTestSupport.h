#pragma once
// Common set-up of the account tests: a loopback service, the tasks pointed
// at it with short time-outs, and a sink that records what the tasks hand
// back and on which thread.
#include "LoopbackService.h"
#include "LoginSettings.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillo::test {

// Points every task at service (account and device host alike), trusting
// its CA, with time-outs short enough for tests.
ACCOUNT_SETTINGS LoopbackSettings(const LoopbackService& service);

// Points HOME and the XDG folders into a fresh temporary folder for the
// rest of the process (child processes inherit it), so the settings file and
// the update staging folder are the test's own; makes the program folder.
class ScopedHome {
public:
    ScopedHome();
    QString Path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

QByteArray Md5Hex(const QByteArray& data);
bool WriteFile(const QString& path, const QByteArray& data);
QByteArray ReadFile(const QString& path);

class AccountTest : public ::testing::Test {
protected:
    void SetUp() override;

    LoopbackService service;
    ACCOUNT_SETTINGS settings;
};

} // namespace quillo::test
