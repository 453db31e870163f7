#pragma once
// The real program started by these tests: in the temporary home the test
// set (inherited), on the offscreen platform, with no way off this machine.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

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

// Starts the program (output and errors merged) in that environment; false
// when it did not start.
inline bool StartProgram(QProcess& program)
{
    program.setProcessEnvironment(ProgramEnvironment());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(QUILLO_EXE), QStringList());
    return program.waitForStarted(10000);
}

} // namespace quillo::test
