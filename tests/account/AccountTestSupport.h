#pragma once
// Common set-up of the account tests: a loopback service, the tasks pointed
// at it with short time-outs, and a sink that records what the tasks hand
// back and on which thread.
#include "LoopbackAccountSettings.h"
#include "LoopbackService.h"
#include "account/LoginSettings.h"
#include "TempHome.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <vector>

namespace quillo::test {

// Points HOME and the XDG folders into a fresh temporary folder while it
// lives (child processes started meanwhile inherit it), so the settings file
// and the update staging folder are the test's own; makes the program folder.
class ScopedHome {
public:
    ScopedHome();
    QString Path() const { return m_home.Home(); }

private:
    TempHome m_home;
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

// Waits until the service has recorded count requests (it records each one
// before it answers, so a delayed answer is still to come); false when they
// do not come within a minute.
bool WaitForRequests(const LoopbackService& service, int count);

// One file of an update list.
// A listed size that leaves the "size" member out of the list.
inline constexpr int kNoListedSize = -2;

struct Listed {
    QString name;
    QByteArray content = {}; // what the service serves
    QString md5 = {};        // what the list says; empty: the content's digest
    QString path = {};       // served path; empty: "/files/" + name
    int size = -1;           // listed size; -1: the content's size; kNoListedSize: none
    bool served = true;      // false: the service answers 404 for it
};

// Serves the files on service and gives the update list naming them; with
// inLaunchAnswer the service also answers the launch task's device record
// with that list as the answer's "update".
QString ServeUpdateFiles(LoopbackService& service, const std::vector<Listed>& files, bool inLaunchAnswer = false);

// An account test with a home of its own and the update staging folder in it.
class UpdateTest : public AccountTest {
protected:
    void SetUp() override;

    QString Staged(const QString& name) const;
    // The settings file marks a staged update as ready.
    bool Ready() const;

    ScopedHome home;
    QString staging;
};

} // namespace quillo::test
