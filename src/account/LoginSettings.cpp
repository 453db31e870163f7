/*
 * Holds one process-wide ACCOUNT_SETTINGS, built from the login_deployment constants on first use
 * and guarded by one mutex. Readers get a copy taken under the lock, so a test's override replaces
 * the whole record at once and is never seen half-written. AccountRequestOptions turns such a copy
 * into the HttpsOptions of one request.
 */
#include "LoginSettings.h"

#include "account/LoginDeployment.h"

#include <mutex>

namespace quillo {

namespace {

ACCOUNT_SETTINGS BuildDefaults()
{
    ACCOUNT_SETTINGS s;
    s.accountHost = QString::fromLatin1(login_deployment::kAccountHost);
    s.deviceHost = QString::fromLatin1(login_deployment::kDeviceHost);
    s.webHost = QString::fromLatin1(login_deployment::kWebHost);
    s.caBundle = QString::fromUtf8(login_deployment::kCaBundle);
    s.connectTimeoutMs = login_deployment::kConnectTimeoutMs;
    s.requestTimeoutMs = login_deployment::kRequestTimeoutMs;
    s.accountReadTimeoutMs = login_deployment::kAccountReadTimeoutMs;
    s.updateTimeoutMs = login_deployment::kUpdateTimeoutMs;
    s.maxAnswerBytes = login_deployment::kMaxAnswerBytes;
    s.updateSizeMarginBytes = login_deployment::kUpdateSizeMarginBytes;
    s.updateUnsizedMaxBytes = login_deployment::kUpdateUnsizedMaxBytes;
    return s;
}

std::mutex g_mutex;

ACCOUNT_SETTINGS& Current()
{
    // A function-local static, built on the first call; GetAccountSettings and
    // OverrideAccountSettingsForTest make that call only while holding g_mutex.
    static ACCOUNT_SETTINGS settings = BuildDefaults();
    return settings;
}

} // namespace

ACCOUNT_SETTINGS GetAccountSettings()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return Current();
}

void OverrideAccountSettingsForTest(const ACCOUNT_SETTINGS& settings)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Current() = settings;
}

QString GetWebHost()
{
    return GetAccountSettings().webHost;
}

HttpsOptions AccountRequestOptions(const ACCOUNT_SETTINGS& settings, long readTimeoutMs,
                                   std::function<bool()> cancelled)
{
    HttpsOptions options;
    options.caBundle = settings.caBundle.toStdString();
    options.connectTimeoutMs = settings.connectTimeoutMs;
    // The overall and connect limits always come from the settings, but the read limit comes from
    // the caller: the launch task passes 0 and the login requests pass accountReadTimeoutMs.
    options.totalTimeoutMs = settings.requestTimeoutMs;
    options.readTimeoutMs = readTimeoutMs;
    options.maxAnswerBytes = settings.maxAnswerBytes;
    options.cancelled = std::move(cancelled);
    return options;
}

} // namespace quillo
