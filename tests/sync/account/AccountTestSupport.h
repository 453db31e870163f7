#pragma once
// Common set-up of the account tests: a loopback service, the tasks pointed
// at it with short time-outs, and a sink that records what the tasks hand
// back and on which thread.
#include "LoopbackService.h"
#include "LoginSettings.h"

#include <gtest/gtest.h>

namespace quillo::test {

// Points every task at service (account and device host alike), trusting
// its CA, with time-outs short enough for tests.
ACCOUNT_SETTINGS LoopbackSettings(const LoopbackService& service);

class AccountTest : public ::testing::Test {
protected:
    void SetUp() override;

    LoopbackService service;
    ACCOUNT_SETTINGS settings;
};

} // namespace quillo::test
