#pragma once
// The environment the program runs in under these tests: the temporary home
// the test set (inherited), the offscreen platform, and no way off this
// machine.
#include <QProcessEnvironment>
#include <QString>

namespace quillo::test {

inline QProcessEnvironment ProgramEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
    // The start-up request to the device service must stay on this machine:
    // every HTTPS request goes to a closed loopback port instead.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
        env.insert(QLatin1String(name), QStringLiteral("http://127.0.0.1:9"));
    env.remove(QStringLiteral("no_proxy"));
    env.remove(QStringLiteral("NO_PROXY"));
    return env;
}

} // namespace quillo::test
