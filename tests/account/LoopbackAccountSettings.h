#pragma once
// The account settings of a test whose tasks talk to the loopback HTTPS
// service.
#include "account/LoginSettings.h"
#include "LoopbackService.h"

namespace quillo::test {

// Points every task at service (account and device host alike), trusting
// its CA, with time-outs short enough for tests.
inline ACCOUNT_SETTINGS LoopbackSettings(const LoopbackService& service)
{
    ACCOUNT_SETTINGS s = GetAccountSettings();
    s.accountHost = service.Host();
    s.deviceHost = service.Host();
    s.caBundle = service.CaFile();
    s.connectTimeoutMs = 3000;
    s.requestTimeoutMs = 10000;
    s.accountReadTimeoutMs = 2000;
    s.updateTimeoutMs = 10000;
    return s;
}

} // namespace quillo::test
