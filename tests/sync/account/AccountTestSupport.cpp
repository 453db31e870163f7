/*
 * Aims the account and device hosts at the loopback service, trusts its CA file and shortens every
 * time-out, then installs those settings in each AccountTest's SetUp once the service has started.
 */
#include "AccountTestSupport.h"

namespace quillo::test {

ACCOUNT_SETTINGS LoopbackSettings(const LoopbackService& service)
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

void AccountTest::SetUp()
{
    ClearProxyEnvironment();
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();
    settings = LoopbackSettings(service);
    // Reached only when Start succeeded, since ASSERT_TRUE returns from SetUp on failure before
    // any settings are built or installed.
    OverrideAccountSettingsForTest(settings);
}

} // namespace quillo::test
