#pragma once
// Where the account client and the launch and update tasks connect to, and
// the limits of their HTTPS exchanges. The values come from the build's
// deployment settings; a test may replace them for its process to point the
// tasks at a loopback service with its own CA and short time-outs.
#include "platform/https/HttpsClient.h"

#include <QString>

#include <cstdint>

namespace quillo {

struct ACCOUNT_SETTINGS {
    QString accountHost; // host[:port] of the account service
    QString deviceHost;  // host[:port] of the device service
    QString webHost;     // host of the account web application
    QString caBundle;    // trusted CAs (PEM file); empty: the system's
    long connectTimeoutMs = 0;
    long requestTimeoutMs = 0;     // overall, account and device requests
    long accountReadTimeoutMs = 0; // account requests
    long updateTimeoutMs = 0;      // overall, one update download
    std::uint64_t maxAnswerBytes = 0;
    std::uint64_t updateSizeMarginBytes = 0;  // over the size an update list names
    std::uint64_t updateUnsizedMaxBytes = 0;  // an update file listed without a size
};

// The settings in force (the build's values unless a test replaced them).
ACCOUNT_SETTINGS GetAccountSettings();
// Replaces the settings for the rest of the process. Tests only.
void OverrideAccountSettingsForTest(const ACCOUNT_SETTINGS& settings);
// Host of the account web application (registration and password pages).
QString GetWebHost();

// HTTPS options of an account or device request, with the given cancel test.
HttpsOptions AccountRequestOptions(const ACCOUNT_SETTINGS& settings, long readTimeoutMs,
                                   std::function<bool()> cancelled);

} // namespace quillo
